"""Running tools/zelvin-report as a user does, on fixture files or on files a test writes."""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, 'fixtures')
TOOLS = os.path.join(HERE, '..', '..', 'tools')
TOOL = os.path.join(TOOLS, 'zelvin-report')


def fixture(name):
    return os.path.join(FIXTURES, name)


def run(*args):
    """(exit code, standard output, standard error) of one run; a run that hangs fails its test."""
    done = subprocess.run([sys.executable, TOOL] + list(args), capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout, done.stderr


def summary(*args):
    """The --json summary of a run that must succeed."""
    code, out, err = run('--json', *args)
    if code != 0 or err:
        raise AssertionError('zelvin-report failed (%d): %s' % (code, err))
    return json.loads(out)


class Scratch:
    """A temporary folder for files a test writes; remove() when done."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix='zelvin-report-test-')
        self.path = self._dir.name

    def file(self, name, data):
        """Writes `data` (bytes, or lines of text each given a "\\n") and returns the path."""
        if not isinstance(data, bytes):
            data = ''.join(line + '\n' for line in data).encode('ascii')
        path = os.path.join(self.path, name)
        with open(path, 'wb') as f:
            f.write(data)
        return path

    def remove(self):
        self._dir.cleanup()


SHARED = os.path.join(HERE, '..', 'fixtures')


def shared(name):
    """A fixture of tests/fixtures, shared with the plug-in's and the viewer's tests."""
    return os.path.join(SHARED, name)
