"""--diff: the groups that grew, ranked by growth in bytes and then in blocks, with the new and the
vanished ones, between two registries of one session and between two marks of one registry.

session_v2b.registry is session_v2.registry saved later: five more 24-byte blocks from
zelvin_host.exe+0x2c40 (+120 B), a new SimSet from zelvin_host.exe+0x7700 (+96 B), one more
Vector<int> (+72 B), the refused 64-byte block gone (-64 B), everything else unchanged.
"""
import unittest

from support import Scratch, run, shared, summary

OLD, NEW = shared('sessions/session_v2.registry'), shared('sessions/session_v2b.registry')


def ranking(d):
    return [(r['site'], r['readable'], r['state'], r['growth_bytes'], r['growth_blocks'], r['change'])
            for r in d['groups'] if r['change'] != 'same']


class TwoRegistries(unittest.TestCase):
    def test_groups_ranked_by_growth(self):
        d = summary('--diff', OLD, NEW)
        self.assertEqual(ranking(d), [
            ('zelvin_host.exe+0x2c40', '', 'block', 120, 5, 'grown'),
            ('zelvin_host.exe+0x7700', 'SimSet', 'object', 96, 1, 'new'),
            ('zelvin_host.exe+0x2b10', 'Vector<int>', 'object', 72, 1, 'grown'),
            ('zelvin_host.exe+0x2b10', '', 'refused', -64, -1, 'vanished'),
        ])
        self.assertEqual(sum(1 for r in d['groups'] if r['change'] == 'same'), 4)
        self.assertEqual((d['old']['blocks'], d['old']['bytes'], d['new']['blocks'], d['new']['bytes']),
                         (9, 2072, 15, 2296))

    def test_the_other_way_round_new_and_vanished_swap(self):
        d = summary('--diff', NEW, OLD)
        self.assertEqual(ranking(d)[0], ('zelvin_host.exe+0x2b10', '', 'refused', 64, 1, 'new'))
        self.assertEqual(ranking(d)[-1][3:], (-120, -5, 'shrunk'))
        self.assertIn(('zelvin_host.exe+0x7700', 'SimSet', 'object', -96, -1, 'vanished'), ranking(d))

    def test_by_class(self):
        # by class: the blocks with no class grew by 5 (+120 B) and lost the refused one (-64 B)
        d = summary('--diff', OLD, NEW, '--by', 'class')
        self.assertEqual([(r['readable'], r['state'], r['growth_bytes']) for r in d['groups'] if r['change'] != 'same'],
                         [('', 'block', 120), ('SimSet', 'object', 96), ('Vector<int>', 'object', 72),
                          ('', 'refused', -64)])

    def test_text(self):
        code, out, err = run('--diff', OLD, NEW)
        self.assertEqual((code, err), (0, ''))
        lines = out.splitlines()
        table = lines[lines.index('Groups ranked by growth') + 1:]
        self.assertEqual(table[0].split(), ['bytes', 'blocks', 'now', 'blocks', 'change', 'site', 'class', 'state'])
        self.assertEqual(table[1].split(), ['+120', 'B', '+5', '424', 'B', '8', 'zelvin_host.exe+0x2c40',
                                            '(no', 'class)', 'block'])
        self.assertEqual(table[2].split()[:6], ['+96', 'B', '+1', '96', 'B', '1'])
        self.assertEqual(table[2].split()[6], 'new')
        self.assertIn('vanished', table[4])
        self.assertIn('  growth: +224 B, +6 blocks', lines)
        self.assertIn('unchanged: 4 groups (4 blocks, 1.6 KiB)', lines)


class Ranking(unittest.TestCase):
    def test_bytes_first_then_blocks(self):
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        header = 'address\tlength\tsite\tclass\tadded\tregistered\tregister_failed\tremoved\tobject_id\tgeneration'

        def registry(name, blocks):
            rows = ['0x%08x\t%d\tgame.exe+0x%x\t\t0\t0\t0\t0\t0\t0' % (0x100000 + 16 * i, n, site)
                    for i, (site, n) in enumerate(blocks)]
            return scratch.file(name, [header] + rows)
        old = registry('old.tsv', [(0xa, 8), (0xb, 8), (0xc, 8)])
        # 0xa: one block of 1000 B more; 0xb: ten blocks of 24 B (240 B); 0xc: five of 48 B (240 B)
        new = registry('new.tsv', [(0xa, 8), (0xa, 1000), (0xb, 8), (0xc, 8)] + [(0xb, 24)] * 10 + [(0xc, 48)] * 5)
        d = summary('--diff', old, new)
        self.assertEqual([(r['site'], r['growth_bytes'], r['growth_blocks']) for r in d['groups']],
                         [('game.exe+0xa', 1000, 1), ('game.exe+0xb', 240, 10), ('game.exe+0xc', 240, 5)])


class TwoMarks(unittest.TestCase):
    def test_blocks_allocated_between_the_marks_and_still_alive(self):
        # generation 1 of the later registry: the SimGroup (the refused block is gone by then)
        d = summary('--registry', NEW, '--diff', '1', '2')
        self.assertEqual(ranking(d), [('zelvin_host.exe+0x2b10', 'SimGroup', 'object', 48, 1, 'new')])
        d = summary('--registry', NEW, '--diff', '0', 'save')
        self.assertEqual((d['old']['blocks'], d['new']['blocks'], d['new']['bytes']), (0, 15, 2296))

    def test_a_mark_the_session_does_not_have(self):
        self.assertEqual(run('--registry', NEW, '--diff', '1', '7'),
                         (1, '', 'zelvin-report: %s:1: no mark 7 in this registry (its marks: 1, 2)\n' % NEW))

    def test_a_mark_the_header_no_longer_lists(self):
        # The plug-in keeps the first and the latest marks in the header: mark 2 made, not listed.
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        with open(NEW) as f:
            lines = f.read().splitlines()
        lines[0] = lines[0].split('\tmarks=')[0] + '\tmarks=1:4:1500.250:warm%20up,3:20:4000.000:'
        capped = scratch.file('capped.registry', lines)
        d = summary('--registry', capped, '--diff', '1', '2')
        self.assertEqual(ranking(d), [('zelvin_host.exe+0x2b10', 'SimGroup', 'object', 48, 1, 'new')])
        self.assertEqual(run('--registry', capped, '--diff', '1', '4'),
                         (1, '', 'zelvin-report: %s:1: no mark 4 in this registry (its marks: 1, 3)\n' % capped))


if __name__ == '__main__':
    unittest.main()
