"""End to end: the stand-in host with Zelvin loaded plants blocks lost, held by lost, held and held
only through their middle, scans, and saves the registry; the reader must read every block's
reach and held_by as the plug-in wrote them, and its totals must be the scan's own."""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

from support import run

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools'))
from zelvin_report.input.names import Names  # noqa: E402
from zelvin_report.input.registry import REACHES, open_registry  # noqa: E402

BUILD = os.environ.get('ZELVIN_BUILD_DIR') or os.path.join(HERE, '..', '..', 'build')
WINE_RUN = os.path.join(HERE, '..', '..', 'cmake', 'wine-run.sh')

PLANTED = ['allocLost(100)', 'allocChain(3, 16, 0)', 'allocHeld(60)', 'allocInterior(40)', 'allocChain(2, 24, 1)']


def wine_path(path):
    return 'Z:' + os.path.abspath(path)


class ReachEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix='zelvin-reach-')
        cls.registry = os.path.join(cls.scratch, 'scan.registry')
        script = os.path.join(cls.scratch, 'scan.zs')
        with open(script, 'w') as f:
            f.write('objectJournal(true);\n' + ''.join('%s;\n' % p for p in PLANTED) +
                    'wipeStack();\nobjectRegistryScan(0);\nobjectRegistrySave($file);\n')
        env = dict(os.environ)
        env.setdefault('ZELVIN_WINEPREFIX', os.path.join(BUILD, 'wineprefix'))
        done = subprocess.run(
            [WINE_RUN, os.path.join(BUILD, 'bin', 'zelvin_host.exe'), '--plugin',
             os.path.join(BUILD, 'bin', 'Zelvin.dll'), '-e', '$file = "%s";' % wine_path(cls.registry),
             wine_path(script)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=120)
        cls.console = done.stderr.decode('utf-8', 'replace').replace('\r\n', '\n')
        if done.returncode != 0:
            raise AssertionError('the host failed (%d): %s' % (done.returncode, cls.console))
        with open(cls.registry, encoding='utf-8') as f:
            cls.rows = [line.split('\t') for line in f.read().split('\n')[2:] if line]

    @classmethod
    def tearDownClass(cls):
        for name in os.listdir(cls.scratch):
            os.remove(os.path.join(cls.scratch, name))
        os.rmdir(cls.scratch)

    def test_the_readers_totals_are_the_scans(self):
        m = re.search(r'Zelvin scan total: \d+ lost blocks shown of (\d+) lost \((\d+) bytes\) and (\d+) lost, held by '
                      r'lost \((\d+) bytes\); (\d+) held \((\d+) of them interior\)', self.console)
        self.assertIsNotNone(m, self.console)
        lost, lost_bytes, by_lost, by_lost_bytes, held, interior = map(int, m.groups())
        self.assertEqual((lost, lost_bytes, by_lost, by_lost_bytes, interior), (2, 116, 2, 32, 1))
        code, out, err = run('--json', '--registry', self.registry)
        self.assertEqual(code, 0, err)
        counts = json.loads(out)['reach']['counts']
        self.assertEqual(counts['lost'], {'blocks': lost, 'bytes': lost_bytes})
        self.assertEqual(counts['lost, held by lost'], {'blocks': by_lost, 'bytes': by_lost_bytes})
        self.assertEqual(counts['held']['blocks'] + counts['held (interior)']['blocks'], held)
        self.assertEqual(counts['held (interior)']['blocks'], interior)

    def test_every_rows_reach_and_held_by_read_back(self):
        # The reader's registry, row by row, against the file's own columns.
        registry, read = open_registry(self.registry, Names())
        read()
        self.assertEqual(registry.version, 4)
        self.assertEqual(len(registry), len(self.rows))
        for i, row in enumerate(self.rows):
            self.assertEqual(REACHES[registry.reach[i]], row[15], row)
            self.assertEqual(registry.held_bys.texts[registry.held_by[i]], row[16], row)
        self.assertIn('lost, held by lost', [r[15] for r in self.rows])
        self.assertTrue(any(r[16].startswith('root:zelvin_host.exe .bss+0x') for r in self.rows), self.rows)

    def test_the_readers_text_shows_the_lost_groups(self):
        code, out, err = run('--registry', self.registry)
        self.assertEqual(code, 0, err)
        self.assertIn('the latest scan: 2 lost (116 bytes), 2 lost, held by lost (32 bytes)', out)
        self.assertRegex(out, r'\n +2 +116  lost {15}-  +zelvin_host\.exe\+0x[0-9a-f]+\n')
        self.assertRegex(out, r'\n +2 +32  lost, held by lost -  +zelvin_host\.exe\+0x[0-9a-f]+\n')


if __name__ == '__main__':
    unittest.main()
