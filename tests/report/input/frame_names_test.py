"""The frames of saved stacks by the shared cases of tests/fixtures/frame_names.txt: named by a symbol
map where they are offsets of a module the map names, left as they are where the plug-in named them
from the module's exports, outside every module or past every symbol; as a site and in a stack."""
import unittest

from support import Scratch, shared, summary

SESSION = '3f09a1c2d4e5b607'
COLUMNS = ('address\tlength\tsite\tclass\tadded\tregistered\tregister_failed\tremoved\tobject_id\tgeneration\t'
           'state\ttime\tstack\tscript_name\tscript_class')


def cases():
    """(symbols as a plain list's lines, [(frame, named)])"""
    symbols, frames = [], []
    with open(shared('frame_names.txt'), encoding='ascii') as f:
        for line in f:
            if not line.strip() or line.startswith('#'):
                continue
            kind, a, b = line.rstrip('\n').split('\t')
            (symbols.append('%s %s' % (a, b)) if kind == 'symbol' else frames.append((a, b)))
    return symbols, frames


def registry(sites, stack):
    """A registry of one block per site, its stack that site alone, and one more whose stack is `stack`."""
    rows = ['#zelvin-registry 3\tsession=%s\tlimit=100\tfirst=0\ttime=9.000\tmarks=' % SESSION, COLUMNS]
    for i, site in enumerate(sites + [stack[0]]):
        frames = ' '.join(stack) if i == len(sites) else site
        state = 'removed' if i == len(sites) else 'block'   # a group of its own
        rows.append('0x%08x\t%d\t%s\t\t0\t0\t0\t0\t0\t0\t%s\t1.000\t%s\t\t'
                    % (0x00c00000 + 0x100 * i, 8 + i, site, state, frames))
    return rows


class SharedCases(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.symbols, cls.frames = cases()
        scratch = Scratch()
        cls.addClassCleanup(scratch.remove)
        frames = [f for f, _ in cls.frames]
        cls.registry = scratch.file('frames.registry', registry(frames, frames))
        cls.map = scratch.file('frames.sym', cls.symbols)

    def test_the_fixture_is_read(self):
        self.assertGreater(len(self.symbols), 2)
        self.assertGreater(len(self.frames), 10)

    def test_each_site_reads_as_named_with_the_map_and_as_saved_without(self):
        for args, column in (((), 0), (('--symbols', self.map), 1)):
            s = summary('--registry', self.registry, *args)
            by_size = {r['bytes']: r['site'] for r in s['live']['by_site']}
            for i, case in enumerate(self.frames):
                self.assertEqual(by_size.get(8 + i), case[column], (args, case))

    def test_a_stack_of_every_case_reads_each_frame_as_named(self):
        s = summary('--registry', self.registry, '--symbols', self.map)
        stacks = {r['bytes']: r['stack'] for r in s['live']['by_stack']}
        self.assertEqual(stacks[8 + len(self.frames)], [named for _, named in self.frames])


if __name__ == '__main__':
    unittest.main()
