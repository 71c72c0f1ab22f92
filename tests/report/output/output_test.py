"""Outputs other than the summary: folded stacks, speedscope, and what becomes of a write that fails."""
import json
import os
import subprocess
import sys
import unittest

from support import TOOL, Scratch, fixture, run, shared

REGISTRY = shared('sessions/session_v2.registry')


class FlameGraphs(unittest.TestCase):
    def test_folded_stacks_outermost_first_weighed_in_bytes(self):
        code, out, err = run('--registry', REGISTRY, '--folded')
        self.assertEqual((code, err), (0, ''))
        lines = out.splitlines()
        self.assertEqual(lines[0], '0x0040b000;0x0040a000;state block 1000')
        self.assertIn('zelvin_host.exe+0x6200;zelvin_host.exe+0x5500;zelvin_host.exe+0x2b10;[Vector<int>];'
                      'script - / <b>&amp:;state object 72', lines)
        # the stack that could not be stored stands on its site
        self.assertIn('zelvin_host.exe+0x2c40;state block 24', lines)
        self.assertEqual(sum(int(line.rsplit(' ', 1)[1]) for line in lines), 2072)

    def test_speedscope_file(self):
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        path = os.path.join(scratch.path, 'live.speedscope.json')
        code, out, err = run('--registry', REGISTRY, '--speedscope', path)
        self.assertEqual((code, err), (0, ''))
        with open(path) as f:
            doc = json.load(f)
        self.assertEqual(doc['$schema'], 'https://www.speedscope.app/file-format-schema.json')
        frames = [f['name'] for f in doc['shared']['frames']]
        live_bytes, live_blocks = doc['profiles']
        self.assertEqual((live_bytes['unit'], sum(live_bytes['weights']), live_bytes['endValue']), ('bytes', 2072, 2072))
        self.assertEqual(sum(live_blocks['weights']), 9)
        stacks = [[frames[i] for i in sample] for sample in live_bytes['samples']]
        self.assertIn(['zelvin_host.exe+0x6200', 'zelvin_host.exe+0x5300', 'zelvin_host.exe+0x2b10', '[SimGroup]',
                       'script - / MissionGroup', 'state object'], stacks)


class Width(unittest.TestCase):
    def test_bounded_with_a_clear_error(self):
        for width in ('1001', '10000000', '39'):
            with self.subTest(width=width):
                code, out, err = run(fixture('session.journal'), '--width', width)
                self.assertEqual((code, out), (2, ''))
                self.assertIn('--width: must be a whole number from 40 to 1000', err)
        code, out, err = run(fixture('session.journal'), '--width', '1000')
        self.assertEqual((code, err), (0, ''))
        self.assertEqual(max(len(line) for line in out.splitlines()), 1000)


class FewRows(unittest.TestCase):
    def test_every_table_prints_whole_with_few_rows(self):
        # The size table lists every bucket whatever --rows says; it must not meet rows cut short.
        journal = shared('sessions/session_v2.journal')
        for rows in ('1', '2', '3'):
            with self.subTest(rows=rows):
                code, out, err = run(journal, '--registry', REGISTRY, '--rows', rows)
                self.assertEqual((code, err), (0, ''))
                self.assertIn(' by size', out)


class FailedWrites(unittest.TestCase):
    def run_to(self, stdout):
        done = subprocess.run([sys.executable, TOOL, fixture('session.journal')], stdout=stdout,
                              stderr=subprocess.PIPE, text=True, timeout=60)
        return done.returncode, done.stderr

    @unittest.skipUnless(os.path.exists('/dev/full'), 'no /dev/full here')
    def test_a_full_disk_is_one_line_and_exit_1(self):
        with open('/dev/full', 'w') as full:
            self.assertEqual(self.run_to(full), (1, 'zelvin-report: cannot write the output: No space left on device\n'))

    def test_a_closed_standard_output_is_one_line_and_exit_1(self):
        # the shell's ">&-": the program starts with no standard output at all
        done = subprocess.run(['sh', '-c', '"$0" "$1" "$2" >&-', sys.executable, TOOL, fixture('session.journal')],
                              stderr=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual((done.returncode, done.stderr),
                         (1, 'zelvin-report: cannot write the output: standard output is closed\n'))

    def test_a_reader_that_goes_away_is_one_line_and_exit_1(self):
        r, w = os.pipe()
        os.close(r)
        with os.fdopen(w, 'w') as broken:
            self.assertEqual(self.run_to(broken), (1, 'zelvin-report: cannot write the output: Broken pipe\n'))


if __name__ == '__main__':
    unittest.main()
