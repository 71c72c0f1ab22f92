"""Runs the viewer's module tests in Node (node:test, each file in a node of its own) and passes them
only if every file's run got to its end: node:test prints its summary last, so a file that exits
early (with 0 among the codes), aborts or crashes prints none and fails, as one that runs no test
does. A missing Node fails too, never skips. Usage: run_node_tests.py FILE... (ZELVIN_NODE names the
node program; else node or nodejs on PATH)."""
import os
import re
import shutil
import signal
import subprocess
import sys

PROG = "run_node_tests"


def node():
    return os.environ.get("ZELVIN_NODE") or next((p for p in map(shutil.which, ("node", "nodejs")) if p), None)


def ending(code):
    if code < 0:
        try:
            return "killed by " + signal.Signals(-code).name
        except ValueError:
            return "killed by signal %d" % -code
    return "exit code %d" % code


def verdict(code, output):
    """Why a file's run failed, or None: from its exit code and its TAP output."""
    summary = dict(re.findall(r"^# (tests|pass|fail|cancelled) (\d+)$", output, re.M))
    if len(summary) < 4:
        return "the tests ended before their run was over (%s)" % ending(code)
    failed, cancelled, passed = int(summary["fail"]), int(summary["cancelled"]), int(summary["pass"])
    if failed or cancelled:
        return "%d failed, %d cancelled" % (failed, cancelled)
    if not passed:
        return "no test ran: nothing was checked"
    if code:
        return "the tests passed, then the run ended with %s" % ending(code)
    return None


def main(files):
    if not files:
        print(__doc__, file=sys.stderr)
        return 2
    program = node()
    if not program:
        print("%s: FAILED: no node to run the viewer's module tests: scripts/setup.sh installs Debian's nodejs "
              "(or set ZELVIN_NODE)" % PROG)
        return 1
    failed = []
    for path in files:
        run = subprocess.run([program, "--test-reporter=tap", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True, timeout=600)
        sys.stdout.write(run.stdout)
        reason = verdict(run.returncode, run.stdout)
        if reason:
            failed.append("%s: %s" % (os.path.basename(path), reason))
    sys.stdout.flush()
    for line in failed:
        print("%s: FAILED: %s" % (PROG, line))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
