"""The scan's findings in the reader: the chains of tests/fixtures/held_by_chains.txt as --held-by
prints them (the page is checked on them too), a group's reach by the shared rule of
tests/fixtures/verdict_cases.txt, and the verdict ranking lost groups first, with their reach."""
import os
import sys
import unittest

from support import HERE, Scratch, run, shared

sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools'))
from zelvin_report.analysis.rules.held_by import group_reach  # noqa: E402
from zelvin_report.input.registry import REACHES  # noqa: E402


def chain_cases():
    """(name, address text, lines) each, as the fixture lists them."""
    out = []
    with open(shared('held_by_chains.txt'), encoding='ascii') as f:
        for line in f.read().splitlines():
            if line.startswith('# case: '):
                out.append([line[8:], None, []])
            elif line.startswith('chain\t'):
                out[-1][1] = line[6:]
            elif line.startswith('line\t'):
                out[-1][2].append(line[5:])
            elif line and not line.startswith('#'):
                raise AssertionError('held_by_chains.txt: not a case line: %r' % line)
    return out


class SharedChains(unittest.TestCase):
    def test_every_chain_of_the_shared_fixture(self):
        cases = chain_cases()
        self.assertGreaterEqual(len(cases), 10)
        for name, address, lines in cases:
            with self.subTest(name):
                code, out, err = run('--registry', shared('sessions/held_by_chains.registry'), '--held-by', address)
                self.assertEqual((code, err), (0, ''))
                self.assertEqual(out.splitlines(), lines)

    def test_held_by_reads_the_registry_alone(self):
        for args in (['--held-by', '0x10'], ['--registry', shared('sessions/held_by_chains.registry'), '--held-by', 'x1'],
                     ['--registry', shared('sessions/held_by_chains.registry'), '--held-by', '0x10', '--json']):
            with self.subTest(args):
                code, out, _ = run(*args)
                self.assertEqual((code, out), (2, ''))


class GroupReach(unittest.TestCase):
    def test_every_reach_case_of_the_shared_fixture(self):
        with open(shared('verdict_cases.txt'), encoding='ascii') as f:
            cases = [line.split('\t')[1:] for line in f.read().splitlines() if line.startswith('reach\t')]
        self.assertGreaterEqual(len(cases), 5)
        for expect, *blocks in cases:
            with self.subTest(blocks):
                bits = 0
                for b in blocks:
                    bits |= 1 << REACHES.index(b)
                self.assertEqual(group_reach(bits), None if expect == '-' else expect)


HEADER = ('#zelvin-registry 4\tsession=0123456789abcdef\tlimit=1000\tfirst=0\ttime=9.000\t'
          'marks=1:10:1.000:,2:20:2.000:,3:30:3.000:\n'
          'address\tlength\tsite\tclass\tadded\tregistered\tregister_failed\tremoved\tobject_id\tgeneration'
          '\tstate\ttime\tstack\tscript_name\tscript_class\treach\theld_by\n')


class LostFirst(unittest.TestCase):
    def test_the_verdict_ranks_lost_then_unknown_then_held_and_shows_each_reach(self):
        # Two intervals: the big held cache outgrows the lost tooltip blocks and the unscanned ones.
        rows = []
        for gen in (1, 2):
            rows.append((4096, 'game.exe+0x10', gen, 'held', 'root:game.exe .data+0x10'))
            rows.append((64, 'game.exe+0x20', gen, '-', '-'))
            rows.append((8, 'game.exe+0x30', gen, 'held' if gen == 1 else 'lost',
                         'root:game.exe .data+0x20' if gen == 1 else '-'))
        text = HEADER + ''.join('0x%08x\t%d\t%s\t\t0\t0\t0\t0\t0\t%d\tblock\t1.000\t%s\t\t\t%s\t%s\n' % (
            0x200000 + 0x100 * i, n, site, gen, site, reach, by) for i, (n, site, gen, reach, by) in enumerate(rows))
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        code, out, err = run('--registry', scratch.file('registry.tsv', text.encode('ascii')))
        self.assertEqual((code, err), (0, ''))
        lines = out.split('Likely leaks: ')[1].split('\n\n')[0].splitlines()
        self.assertEqual(lines[0], 'grew in each of the 2 intervals between marks 1 and 3, lost first, then most per interval')
        self.assertEqual([line.split()[3:5] for line in lines[2:]],   # '+8 B' is two words
                         [['block', 'lost'], ['block', '-'], ['block', 'held']])
        self.assertEqual([line.split()[-1] for line in lines[2:]], ['game.exe+0x30', 'game.exe+0x20', 'game.exe+0x10'])
        self.assertEqual(lines[1].split()[:6], ['per', 'interval', 'blocks', 'state', 'reach', 'script'])
        # leak:N is a block of the verdict's Nth likely leak: its held one where it has one, by address.
        path = scratch.file('registry.tsv', text.encode('ascii'))
        # The lost group's held block (generation 1) shows its chain before its lost one.
        for leak, first in ((1, 'held-by chain of 0x00200200, from its root (1 link):'),
                            (2, '0x00200100 block of 64 bytes from game.exe+0x20: no scan saw it (allocated since the '
                                'latest scan, or no scan yet)'),
                            (3, 'held-by chain of 0x00200000, from its root (1 link):')):
            with self.subTest(leak=leak):
                code, out, err = run('--registry', path, '--held-by', 'leak:%d' % leak)
                self.assertEqual((code, err, out.splitlines()[0]), (0, '', first))
        code, out, err = run('--registry', path, '--held-by', 'leak:4')
        self.assertEqual((code, out), (1, ''))
        self.assertIn('the verdict names 3 likely leaks: there is no leak:4', err)
        # A suppression list's verdict keeps the reach of the groups it leaves.
        code, out, err = run('--registry', scratch.file('registry.tsv', text.encode('ascii')), '--suppress',
                             scratch.file('hide.txt', ['site:game.exe+0x20']))
        self.assertEqual((code, err), (0, ''))
        lines = out.split('Likely leaks: ')[1].split('\n\n')[0].splitlines()
        self.assertEqual([line.split()[4] for line in lines[2:]], ['lost', 'held'])

    def test_leak_n_picks_among_stacks_that_show_as_one_path(self):
        # The plug-in's own frame is never shown: the two stacks are one call path, one group, whose
        # held block (the first interval's) shows its chain.
        stacks = ('game.exe+0x30 Zelvin.dll+0x73d1 game.exe+0x900', 'game.exe+0x30 game.exe+0x900')
        rows = [(8, stacks[0], 1, 'held', 'root:game.exe .data+0x20'), (8, stacks[1], 2, 'lost', '-')]
        text = HEADER + ''.join('0x%08x\t%d\tgame.exe+0x30\t\t0\t0\t0\t0\t0\t%d\tblock\t1.000\t%s\t\t\t%s\t%s\n' % (
            0x200000 + 0x100 * i, n, gen, stack, reach, by) for i, (n, stack, gen, reach, by) in enumerate(rows))
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        code, out, err = run('--registry', scratch.file('registry.tsv', text.encode('ascii')), '--held-by', 'leak:1')
        self.assertEqual((code, err), (0, ''))
        self.assertEqual(out.splitlines()[:2], ['held-by chain of 0x00200000, from its root (1 link):',
                                                '  root game.exe .data+0x20'])


if __name__ == '__main__':
    unittest.main()
