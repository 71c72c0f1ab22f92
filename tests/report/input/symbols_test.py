"""--symbols: frames named from a GNU ld map (its code sections only, offsets from the image base)
and from a plain list of offsets and names, in the tables, stacks and folded stacks."""
import unittest

from support import Scratch, fixture, run, shared, summary

REGISTRY = shared('session_v2b.registry')
LD_MAP = fixture('zelvin_host.map')    # the layout GNU ld writes, cut to a few symbols
PLAIN = fixture('other.sym')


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
                      'zelvin_host.exe!Sim_newObject(char const*, int)+0x10;[Vector<int>] 144\n', out)


class PlainList(unittest.TestCase):
    def test_offsets_and_names_for_the_module_named(self):
        s = summary('--registry', REGISTRY, '--symbols', 'zelvin_host.exe=' + PLAIN)
        self.assertIn('zelvin_host.exe!heap_reserve', sites(s))
        self.assertIn('zelvin_host.exe!fields_alloc', sites(s))

    def test_a_list_named_after_another_module_names_nothing_here(self):
        s = summary('--registry', REGISTRY, '--symbols', PLAIN)
        self.assertEqual(sites(s), sites(summary('--registry', REGISTRY)))

    def test_a_line_that_is_not_a_symbol(self):
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        bad = scratch.file('bad.sym', ['0x10 first', 'no offset here'])
        self.assertEqual(run('--registry', REGISTRY, '--symbols', bad),
                         (1, '', "zelvin-report: %s:2: not a symbol line (offset and name): 'no offset here'\n" % bad))


if __name__ == '__main__':
    unittest.main()
