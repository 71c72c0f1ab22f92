"""The verdict: the shared cases of tests/fixtures/verdict_cases.txt (the page is checked on them too),
and the verdict the reader prints first, on a registry of five marks."""
import os
import sys
import unittest

from support import HERE, Scratch, run, shared, summary

sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools'))
from zelvin_report.analysis.rules.verdict import verdict  # noqa: E402


def cases():
    """(name, groups, expected) each, as the fixture lists them."""
    out = []
    with open(shared('verdict_cases.txt'), encoding='ascii') as f:
        for line in f.read().splitlines():
            if line.startswith('# case: '):
                groups, expect = [], {}
                out.append((line[8:], groups, expect))
            elif line.startswith('group\t'):
                _, reach, name, steps = line.split('\t')
                groups.append({'name': name, 'reach': None if reach == '-' else reach,
                               'growth': [tuple(map(int, s.split(':'))) for s in steps.split(' ')]})
            elif line.startswith('expect\t'):
                fields = line.split('\t')[1:]
                expect[fields[0]] = int(fields[1]) if fields[0] == 'marks' else fields[1:]
            elif line and not line.startswith('#') and not line.startswith('reach\t'):
                raise AssertionError('verdict_cases.txt: not a case line: %r' % line)
    return out


class SharedCases(unittest.TestCase):
    def test_every_case_of_the_shared_fixture(self):
        all_cases = cases()
        self.assertGreater(len(all_cases), 10)
        for name, groups, expect in all_cases:
            with self.subTest(name):
                intervals = len(groups[0]['growth']) if groups else 0
                v = verdict(groups, intervals)
                got = {'marks': v['marks_needed']}
                got.update({k: [g['name'] for g in v[k]] for k in ('leaks', 'sometimes', 'settled')})
                self.assertEqual(got, expect)


HEADER = ('#zelvin-registry 3\tsession=0123456789abcdef\tlimit=1000\tfirst=0\ttime=9.000\tmarks=%s\n'
          'address\tlength\tsite\tclass\tadded\tregistered\tregister_failed\tremoved\tobject_id\tgeneration'
          '\tstate\ttime\tstack\tscript_name\tscript_class\n')
TIP = ('72\tgame.exe+0x10\t.?AVScriptObject@@\t1\t1\t0\t1\t%d\t%d\tremoved\t1.000\tgame.exe+0x10 game.exe+0x99'
       '\tShopTip\tTooltip')
PATH_A = '48\tgame.exe+0x20\t\t0\t0\t0\t0\t0\t%d\tblock\t1.000\tgame.exe+0x20 game.exe+0x30 game.exe+0x40 game.exe+0x50\t\t'
PATH_B = '48\tgame.exe+0x20\t\t0\t0\t0\t0\t0\t%d\tblock\t1.000\tgame.exe+0x20 game.exe+0x31\t\t'
FONTS = '900\tgame.exe+0x60\t\t0\t0\t0\t0\t0\t%d\tblock\t1.000\tgame.exe+0x60\t\t'


def registry(marks, rows):
    """A version 3 registry with `marks` marks and rows (a row format with %d for the generation, or
    also for an object id first, and the generation)."""
    header = HEADER % ','.join('%d:%d:%d.000:' % (m, 10 * m, m) for m in range(1, marks + 1))
    lines = []
    for i, (row, gen) in enumerate(rows):
        fields = row % ((3000 + i, gen) if row.count('%d') == 2 else gen)
        lines.append('0x%08x\t%s\n' % (0x100000 + 0x100 * i, fields))
    return header + ''.join(lines)


class OnARegistry(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.remove)

    def write(self, text):
        return self.scratch.file('registry.tsv', text.encode('ascii'))

    def test_plain_blocks_of_two_paths_are_two_groups_and_objects_group_by_script_identity(self):
        # Five marks, four intervals: the tooltip and both paths leave a block in each; the font
        # cache fills in the first interval only; generation 0 (before mark 1) and 5 (after the
        # last mark) count in no interval.
        rows = [(FONTS, 0), (FONTS, 1), (TIP, 5), (PATH_A, 0)]
        rows += [(r, g) for g in range(1, 5) for r in (TIP, PATH_A, PATH_B)]
        v = summary('--registry', self.write(registry(5, rows)))['verdict']
        self.assertEqual((v['intervals'], v['marks_needed']), (4, 0))
        self.assertEqual([(g['script_class'], g['script_name'], g['readable'], g['state'], g['path'], g['growth'])
                          for g in v['leaks']],
                         [('Tooltip', 'ShopTip', 'ScriptObject', 'removed', ['game.exe+0x10', 'game.exe+0x99'], [[1, 72]] * 4),
                          ('', '', '', 'block', ['game.exe+0x20', 'game.exe+0x30', 'game.exe+0x40', 'game.exe+0x50'],
                           [[1, 48]] * 4),
                          ('', '', '', 'block', ['game.exe+0x20', 'game.exe+0x31'], [[1, 48]] * 4)])
        self.assertEqual([g['path'] for g in v['settled']], [['game.exe+0x60']])
        self.assertEqual(v['sometimes'], [])
        # First in the text, before the journal's and the registry's tables, the path shortened.
        code, out, err = run('--registry', self.write(registry(5, rows)))
        self.assertEqual((code, err), (0, ''))
        lines = out.splitlines()
        at = lines.index('Likely leaks: grew in each of the 4 intervals between marks 1 and 5, most per interval first')
        self.assertLess(at, lines.index('Live blocks in the registry: 16 blocks, 2.5 KiB'))
        self.assertEqual(lines[at + 1].split(), ['per', 'interval', 'blocks', 'state', 'script', 'class', 'script',
                                                 'name', 'class', 'top', 'path'])
        self.assertEqual(lines[at + 2].split()[:7], ['+72', 'B', '+1', 'removed', 'Tooltip', 'ShopTip', 'ScriptObject'])
        self.assertIn('game.exe+0x20 <- game.exe+0x30 <- game.exe+0x40 <- 1 more', lines[at + 3])
        self.assertIn('Settled: grew once, then held (caches)', lines)

    def test_with_fewer_than_two_intervals_the_next_step(self):
        for marks, says in ((0, 'two more marks'), (1, 'two more marks'), (2, 'one more mark')):
            with self.subTest(marks=marks):
                path = self.write(registry(marks, [(PATH_A, min(marks, 1))]))
                code, out, err = run('--registry', path)
                self.assertEqual((code, err), (0, ''))
                self.assertIn('Likely leaks: the verdict needs %s, one after each round trip' % says, out)
                self.assertEqual(summary('--registry', path)['verdict']['marks_needed'], 2 - max(0, marks - 1))


if __name__ == '__main__':
    unittest.main()
