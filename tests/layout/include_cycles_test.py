"""include_cycles.py on small trees: each cycle between folders named with its include lines, and
a tree whose folders include one way passes."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'include_cycles.py')

# (case, {file under tracer/: included tracer paths}, exit code, lines the output must hold)
CASES = [
    ('pair', {'a/x.h': ['b/y.h'], 'b/y.cpp': ['b/y.h', 'a/x.h']}, 1,
     ['include cycle between tracer folders: a -> b -> a',
      '    tracer/a/x.h:1: #include "tracer/b/y.h"',
      '    tracer/b/y.cpp:2: #include "tracer/a/x.h"']),
    ('three folders, no pair', {'a/x.h': ['b/y.h'], 'b/y.h': ['c/z.h'], 'c/deep/z.h': ['a/x.h']}, 1,
     ['include cycle between tracer folders: a -> b -> c -> a',
      '    tracer/c/deep/z.h:1: #include "tracer/a/x.h"']),
    ('one way', {'base/lock.h': [], 'mid/m.h': ['base/lock.h'], 'mid/sub/s.cpp': ['mid/m.h', 'base/lock.h'],
                 'top/t.cpp': ['mid/sub/s.h', 'base/lock.h']}, 0,
     ['no include cycle between tracer folders; bottom up: base, mid, top']),
]


class IncludeCycles(unittest.TestCase):
    def run_on(self, files):
        with tempfile.TemporaryDirectory() as repo:
            for name, includes in files.items():
                path = os.path.join(repo, 'tracer', name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, 'w') as f:
                    f.writelines('#include "tracer/%s"\n' % i for i in includes)
            # An include of another tree's "tracer/" text outside tracer/ is not the tracer's.
            os.makedirs(os.path.join(repo, 'tests'))
            with open(os.path.join(repo, 'tests', 't.cpp'), 'w') as f:
                f.write('#include "tracer/top/t.h"\n')
            return subprocess.run([sys.executable, SCRIPT, repo], capture_output=True, text=True)

    def test_cases(self):
        for case, files, code, lines in CASES:
            with self.subTest(case):
                r = self.run_on(files)
                self.assertEqual(r.returncode, code, r.stdout + r.stderr)
                out = r.stdout.splitlines()
                for line in lines:
                    self.assertIn(line, out)


if __name__ == '__main__':
    unittest.main()
