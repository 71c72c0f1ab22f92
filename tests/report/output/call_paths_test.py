"""Call paths in the reader's tables, --folded and --speedscope, on tests/fixtures/sessions/paths_v3.registry:
one site reached by two paths (their stacks ending in different threads' start frames), a script
object taken out of the simulation and never deleted beside a live one of the same identity, and the
plug-in's own frame of an older file in their stacks."""
import json
import os
import unittest

from support import Scratch, run, shared, summary

REGISTRY = shared('sessions/paths_v3.registry')


def h(offset):
    return 'zelvin_host.exe+0x%x' % offset


class SiteRows(unittest.TestCase):
    def test_two_paths_to_one_site_are_two_sub_rows(self):
        code, out, err = run('--registry', REGISTRY)
        self.assertEqual((code, err), (0, ''))
        lines = out.splitlines()
        at = lines.index('       5    360 B  %s  block    (no class)' % h(0x66c0))
        self.assertEqual(lines[at + 1:at + 4], [
            '       3    216 B    via %s' % h(0x5200),
            '       2    144 B    via %s' % h(0x5100),
            '       1     96 B  %s  object   ScriptObject' % h(0x2b10)])

    def test_the_json_rows_hold_every_path(self):
        rows = {(r['site'], r['state']): r for r in summary('--registry', REGISTRY)['live']['by_site']}
        self.assertEqual([(p['stack'], p['blocks'], p['bytes']) for p in rows[(h(0x66c0), 'block')]['paths']],
                         [([h(0x66c0), h(0x5200)], 3, 216), ([h(0x66c0), h(0x5100)], 2, 144)])
        self.assertEqual(rows[(h(0x2b10), 'removed')]['paths'], [{'stack': [h(0x2b10), h(0x5500)], 'blocks': 1, 'bytes': 96}])


class Diff(unittest.TestCase):
    def test_a_site_that_grew_by_two_paths_lists_them_beneath_it(self):
        code, out, err = run('--diff', '1', '2', '--registry', REGISTRY)
        self.assertEqual((code, err), (0, ''))
        lines = out.splitlines()
        at = lines.index('  +144 B      +2  144 B       2  new     %s  (no class)    block' % h(0x66c0))
        self.assertEqual(lines[at + 1:at + 3], ['   +72 B      +1   72 B       1    via %s' % h(0x5100),
                                                '   +72 B      +1   72 B       1    via %s' % h(0x5200)])
        d = summary('--diff', '1', '2', '--registry', REGISTRY)
        self.assertEqual([[(p['stack'], p['growth_blocks']) for p in g.get('paths', [])] for g in d['groups']],
                         [[([h(0x66c0), h(0x5100)], 1), ([h(0x66c0), h(0x5200)], 1)], [], []])


FOLDED = [
    '%s;%s;state block 4096' % (h(0x3000), h(0x1a00)),
    '%s;%s;state block 216' % (h(0x5200), h(0x66c0)),
    '%s;%s;state block 144' % (h(0x5100), h(0x66c0)),
    '%s;%s;[ScriptObject];script EnemyClass / Enemy;state object 96' % (h(0x5500), h(0x2b10)),
    '%s;%s;[ScriptObject];script EnemyClass / Enemy;state removed 96' % (h(0x5500), h(0x2b10)),
]


class FoldedStacks(unittest.TestCase):
    def test_shared_frames_folded_away_plugin_frame_left_out_state_and_script_kept(self):
        code, out, err = run('--registry', REGISTRY, '--folded')
        self.assertEqual((code, err, out.splitlines()), (0, '', FOLDED))

    def test_all_frames_keeps_the_main_loop_and_the_threads_start_but_not_the_plugin(self):
        code, out, err = run('--registry', REGISTRY, '--folded', '--all-frames')
        self.assertEqual((code, err), (0, ''))
        lines = out.splitlines()
        self.assertIn('ntdll.dll+0x6e4f;%s;%s;%s;state block 144' % (h(0x9000), h(0x5200), h(0x66c0)), lines)
        self.assertIn('ntdll.dll+0x5c3d;kernel32.dll+0x1a2b;%s;%s;%s;state block 72' % (h(0x9000), h(0x5200), h(0x66c0)),
                      lines)
        self.assertNotIn('Zelvin.dll', out)
        self.assertEqual(len(lines), 6)

    def test_speedscope_keeps_a_removed_object_and_a_live_one_apart(self):
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        path = os.path.join(scratch.path, 'live.speedscope.json')
        self.assertEqual(run('--registry', REGISTRY, '--speedscope', path)[0], 0)
        with open(path) as f:
            doc = json.load(f)
        frames = [f['name'] for f in doc['shared']['frames']]
        live_bytes = doc['profiles'][0]
        got = [';'.join(frames[i] for i in sample) + ' %d' % w
               for sample, w in zip(live_bytes['samples'], live_bytes['weights'])]
        self.assertEqual(got, FOLDED)


if __name__ == '__main__':
    unittest.main()
