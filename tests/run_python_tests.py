"""Runs Python unittest tests in a child process and passes them only if the run got to its end.

Usage: run_python_tests.py [unittest arguments] (those of `python -m unittest`, e.g. discover -s DIR).

The child writes what it ran to a file once unittest is done; exit code 0 means the tests ran to
that point, at least one ran, and every one passed. Anything else exits 1 with the reason as the
last line: a failed or erring test, an exception outside a test (while a module loads, in
setUpModule), a run that ran no test, and a child that ended before writing (os._exit, an exit
while a module loads, a signal), whatever its exit code: 77 among them, so that no test can pass
itself off as a skip.
"""
import os
import signal
import subprocess
import sys
import tempfile
import unittest

PROG = 'run_python_tests'


def _child(record, argv):
    program = unittest.main(module=None, argv=[PROG] + argv, exit=False)
    r = program.result
    with open(record, 'w') as f:
        f.write('%d %d %d %d\n' % (r.testsRun, len(r.failures), len(r.errors), len(r.unexpectedSuccesses)))
    return 0 if r.wasSuccessful() else 1


def _ending(code):
    if code < 0:
        try:
            name = signal.Signals(-code).name
        except ValueError:
            name = 'signal %d' % -code
        return 'killed by %s' % name
    return 'exit code %d' % code


def verdict(code, record):
    """The reason the run failed, or None: from the child's exit code and what it wrote."""
    if record is None:
        return 'the tests ended before their run was over (%s)' % _ending(code)
    ran, failures, errors, unexpected = record
    if failures or errors or unexpected:
        return '%d failed, %d errors, %d unexpected successes' % (failures, errors, unexpected)
    if not ran:
        return 'no test ran: nothing was checked'
    if code:
        return 'the tests passed, then the run ended with %s' % _ending(code)
    return None


def run(argv, path=None):
    """Runs unittest with `argv` in a child (with `path` first on its module path); returns the
    exit code to give: 0 or 1."""
    env = dict(os.environ)
    if path:
        env['PYTHONPATH'] = os.pathsep.join(p for p in (path, env.get('PYTHONPATH')) if p)
    with tempfile.TemporaryDirectory(prefix='zelvin-tests-') as folder:
        record_path = os.path.join(folder, 'record')   # only a child that got to the end writes it
        code = subprocess.call([sys.executable, os.path.abspath(__file__), '--child', record_path] + argv, env=env)
        try:
            with open(record_path) as f:
                record = tuple(map(int, f.read().split()))
        except (OSError, ValueError):
            record = None
    reason = verdict(code, record if record and len(record) == 4 else None)
    if reason is None:
        return 0
    sys.stdout.flush()
    sys.stderr.write('%s: FAILED: %s\n' % (PROG, reason))
    return 1


if __name__ == '__main__':
    if sys.argv[1:2] == ['--child']:
        sys.exit(_child(sys.argv[2], sys.argv[3:]))
    sys.exit(run(sys.argv[1:]))
