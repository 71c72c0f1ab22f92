"""--symbols: frames named from a GNU ld map (its code sections only, offsets from the image base)
and from a plain list of offsets and names, in the tables, stacks and folded stacks."""
import unittest

from support import Scratch, fixture, run, shared, summary

REGISTRY = shared('sessions/session_v2b.registry')
LD_MAP = fixture('zelvin_host.map')    # the layout GNU ld writes, cut to a few symbols
PLAIN = fixture('other.sym')
REGISTRY_1 = 'address\tlength\tsite\tclass\tadded\tregistered\tregister_failed\tremoved\tobject_id\tgeneration'


def sites(s):
    return {r['site'] for r in s['live']['by_site']}


class LdMap(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = summary('--registry', REGISTRY, '--symbols', LD_MAP)

    def test_sites_named_by_the_symbol_below_them(self):
        self.assertEqual(sites(self.s), {
            'zelvin_host.exe!Heap_reserve',                           # at the symbol itself
            'zelvin_host.exe!Fields_alloc',
            'zelvin_host.exe!Sim_newObject(char const*, int)+0x10',   # a name with blanks in it
            'zelvin_host.exe+0x7700',     # past the end of .text: left as it is
            '0x0040a000',                 # outside any module
        })

    def test_stacks_named_in_a_section_whose_name_was_on_a_line_of_its_own(self):
        stacks = [r['stack'] for r in self.s['live']['by_stack']]
        self.assertIn(['zelvin_host.exe!Sim_newObject(char const*, int)+0x10', 'zelvin_host.exe!Script::spawn()',
                       'zelvin_host.exe!Console_eval'], stacks)

    def test_folded_stacks_use_the_names(self):
        code, out, err = run('--registry', REGISTRY, '--symbols', LD_MAP, '--folded')
        self.assertEqual((code, err), (0, ''))
        self.assertIn('zelvin_host.exe!Console_eval;zelvin_host.exe!Script::spawn();'
                      'zelvin_host.exe!Sim_newObject(char const*, int)+0x10;[Vector<int>];script - / Enemy?1;'
                      'state object 72\n', out)


# The layout of the stand-in host's own map (build/bin/zelvin_host.map) where the entries' .init
# meets the C runtime's startup code, which lists no symbol at its start, with data in a code
# output section and a data section after it.
HOST_MAP = """Linker script and memory map

                0x00400000                __image_base__ = 0x400000
.text           0x00401000     0x3000
 *(SORT_NONE(.init))
 .init          0x00401000     0x2000 host/CMakeFiles/zelvin_host.dir/entries.S.obj
                0x00401000                host_decoy_page
                0x00402b90                alt_idDictionaryTail
 *(.text)
 .text          0x00403000      0x4e0 /usr/lib/gcc/i686-w64-mingw32/12-posix/../../../../i686-w64-mingw32/lib/../lib/crt2.o
                0x004034a0                WinMainCRTStartup
 .text.startup  0x004034e0       0x20 host/CMakeFiles/zelvin_host.dir/main.cpp.obj
                0x004034e0                main
 .ctors         0x00403500        0x8 /usr/lib/gcc/i686-w64-mingw32/12-posix/crtbegin.o
                0x00403500                __CTOR_LIST__
 .text$_ZN4Host3runEv
                0x00403510       0x40 host/CMakeFiles/zelvin_host.dir/host.cpp.obj
                0x00403510                Host::run()

.data           0x00404000      0x200
 .data          0x00404000       0x20 host/CMakeFiles/zelvin_host.dir/main.cpp.obj
                0x00404000                host_table
""".split('\n')

# (frame, how it reads): a code address is named only by a symbol of the code that holds it.
CODE_ONLY = [
    ('zelvin_host.exe+0x2b9a', 'zelvin_host.exe!alt_idDictionaryTail+0xa'),
    ('zelvin_host.exe+0x338e', 'zelvin_host.exe+0x338e'),              # startup code before its first symbol
    ('zelvin_host.exe+0x34a5', 'zelvin_host.exe!WinMainCRTStartup+0x5'),
    ('zelvin_host.exe+0x34e4', 'zelvin_host.exe!main+0x4'),
    ('zelvin_host.exe+0x3504', 'zelvin_host.exe+0x3504'),              # .ctors: data among the code
    ('zelvin_host.exe+0x3520', 'zelvin_host.exe!Host::run()+0x10'),    # name on a line of its own
    ('zelvin_host.exe+0x3560', 'zelvin_host.exe+0x3560'),              # past the end of Host::run's code
    ('zelvin_host.exe+0x4000', 'zelvin_host.exe+0x4000'),              # .data
]


class CodeSymbolsOnly(unittest.TestCase):
    def test_each_frame_named_by_the_code_symbol_that_holds_it_or_by_nothing(self):
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        map_path = scratch.file('zelvin_host.map', HOST_MAP)
        # one block a frame, each of its own length to tell them apart
        rows = ['0x%08x\t%d\t%s\t\t0\t0\t0\t0\t0\t0' % (0x100000 + 16 * i, i + 1, frame)
                for i, (frame, _) in enumerate(CODE_ONLY)]
        registry = scratch.file('registry.tsv', [REGISTRY_1] + rows)
        s = summary('--registry', registry, '--symbols', map_path)
        named = {r['bytes']: r['site'] for r in s['live']['by_site']}
        self.assertEqual([(frame, named[i + 1]) for i, (frame, _) in enumerate(CODE_ONLY)], CODE_ONLY)


class PlainList(unittest.TestCase):
    def test_offsets_and_names_for_the_module_named(self):
        s = summary('--registry', REGISTRY, '--symbols', 'zelvin_host.exe=' + PLAIN)
        self.assertIn('zelvin_host.exe!heap_reserve', sites(s))
        self.assertIn('zelvin_host.exe!fields_alloc', sites(s))

    def test_a_list_named_after_another_module_names_nothing_here(self):
        s = summary('--registry', REGISTRY, '--symbols', PLAIN)
        self.assertEqual(sites(s), sites(summary('--registry', REGISTRY)))

    def test_a_module_named_with_a_blank_and_a_letter_outside_ascii(self):
        # Frames show the blank as \x20 (blanks separate them); the map's name is as written.
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        row = '0x00100000\t8\tMein\\x20Spiel_\u00e4.exe+0x1a10\t\t0\t0\t0\t0\t0\t0'
        registry = scratch.file('registry.tsv', (REGISTRY_1 + '\n' + row + '\n').encode('utf-8'))
        by_name = scratch.file('Mein Spiel_\u00e4.sym', ['0x1a00 heap_reserve'])
        for spec in (by_name, 'Mein Spiel_\u00e4.exe=' + PLAIN):
            self.assertEqual(sites(summary('--registry', registry, '--symbols', spec)),
                             {'Mein\\x20Spiel_\u00e4.exe!heap_reserve+0x10'}, spec)

    def test_a_line_that_is_not_a_symbol(self):
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        bad = scratch.file('bad.sym', ['0x10 first', 'no offset here'])
        self.assertEqual(run('--registry', REGISTRY, '--symbols', bad),
                         (1, '', "zelvin-report: %s:2: not a symbol line (offset and name): 'no offset here'\n" % bad))


if __name__ == '__main__':
    unittest.main()
