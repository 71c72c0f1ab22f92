"""End to end: frames as the stand-in host with Zelvin loaded (of the build tree $ZELVIN_BUILD_DIR,
else build/) saves them at a stack depth of 32. No frame is Zelvin's own: the field dictionary that
registerObject allocates, through Zelvin's detour of it, shows the registerObject entry where the
detour's return address would be; the engine's one export names its frame without a map, and the
reader, given the host's map, leaves that name as it is while it names the others; the main
thread's start reads by kernel32's export; the console's report by stack shows the saved frames."""
import os
import re
import subprocess
import tempfile
import unittest

from support import summary

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get('ZELVIN_BUILD_DIR') or os.path.join(HERE, '..', '..', 'build')
WINE_RUN = os.path.join(HERE, '..', '..', 'cmake', 'wine-run.sh')
MAP = os.path.join(BUILD, 'bin', 'zelvin_host.map')

SCRIPT = '''$Zelvin_stack_depth = 32;
new ScriptObject(Probe);
allocExported(24);
objectRegistrySave($registry);
objectRegistryReport(10, 0, stack);
'''


def wine_path(path):
    return 'Z:' + os.path.abspath(path)


class FramesEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix='zelvin-frames-')
        registry, script = (os.path.join(cls.scratch.name, f) for f in ('host.registry', 'frames.zs'))
        with open(script, 'w') as f:
            f.write(SCRIPT)
        env = dict(os.environ)
        env.setdefault('ZELVIN_WINEPREFIX', os.path.join(BUILD, 'wineprefix'))
        done = subprocess.run(
            [WINE_RUN, os.path.join(BUILD, 'bin', 'zelvin_host.exe'), '--plugin',
             os.path.join(BUILD, 'bin', 'Zelvin.dll'), '-e', '$registry = "%s";' % wine_path(registry),
             wine_path(script)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=120)
        cls.console = done.stderr.decode('utf-8', 'replace').replace('\r\n', '\n')
        if done.returncode != 0 or not os.path.exists(registry):
            raise AssertionError('the host failed (%d): %s' % (done.returncode, cls.console))
        cls.registry = registry
        with open(registry, encoding='utf-8') as f:
            lines = f.read().split('\n')
        columns = lines[1].split('\t')
        cls.rows = [dict(zip(columns, line.split('\t'))) for line in lines[2:-1]]

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def saved(self, length):
        """The saved stack of the one block of that length, frame by frame."""
        stacks = [r['stack'].split(' ') for r in self.rows if r['length'] == str(length)]
        self.assertEqual(len(stacks), 1, self.rows)
        return stacks[0]

    def named(self, length):
        """The same stack as the reader names it with the host's map."""
        s = summary('--registry', self.registry, '--symbols', MAP)
        stacks = [r['stack'] for r in s['live']['by_stack'] if r['bytes'] == length]
        self.assertEqual(len(stacks), 1, s['live']['by_stack'])
        return stacks[0]

    def test_no_site_and_no_frame_is_the_plugins(self):
        self.assertGreaterEqual(len(self.rows), 3)
        for r in self.rows:
            for frame in [r['site']] + r['stack'].split(' '):
                self.assertFalse(frame.lower().startswith('zelvin.dll'), r)

    def test_the_detour_of_registerObject_shows_the_engine_function(self):
        frames = self.named(32)
        self.assertRegex(frames[0], r'^zelvin_host\.exe!SimObject_registerObject\+0x[0-9a-f]+$', frames)
        self.assertRegex(frames[1], r'^zelvin_host\.exe!entry_SimObject__registerObject\+0x[0-9a-f]+$', frames)
        self.assertEqual(frames[2], 'zelvin_host.exe!entry_SimObject__registerObject', frames)
        self.assertRegex(frames[3], r'^zelvin_host\.exe!create_object\+0x[0-9a-f]+$', frames)
        # As saved: the entry's own offset, a frame of the engine like the others.
        saved = self.saved(32)
        self.assertRegex(saved[2], r'^zelvin_host\.exe\+0x[0-9a-f]+$', saved)

    def test_the_engines_export_names_its_frame_and_the_map_the_others(self):
        saved = self.saved(24)
        self.assertRegex(saved[0], r'^zelvin_host\.exe\+0x[0-9a-f]+$', saved)
        self.assertRegex(saved[1], r'^zelvin_host\.exe!HostApi_allocate\+0x[0-9a-f]+$', saved)
        self.assertRegex(saved[2], r'^zelvin_host\.exe\+0x[0-9a-f]+$', saved)
        frames = self.named(24)
        self.assertRegex(frames[0], r'^zelvin_host\.exe!Block_allocate\+0x[0-9a-f]+$', frames)
        self.assertEqual(frames[1], saved[1])
        self.assertRegex(frames[2], r'^zelvin_host\.exe!cmd_allocExported\+0x[0-9a-f]+$', frames)

    def test_the_threads_start_reads_by_kernel32s_export(self):
        for length in (24, 32):
            self.assertTrue(any(re.fullmatch(r'kernel32\.dll!BaseThreadInitThunk\+0x[0-9a-f]+', f)
                                for f in self.saved(length)), self.saved(length))

    def test_the_console_report_shows_the_saved_frames(self):
        for length in (24, 32):
            stack = ' '.join(self.saved(length))
            self.assertRegex(self.console, r'\n +1 +%d  block    - +%s\n' % (length, re.escape(stack)))


if __name__ == '__main__':
    unittest.main()
