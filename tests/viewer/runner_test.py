"""The runners of the Python tests (tests/run_python_tests.py, and run_browser_tests.py on top of it)
pass a run only if it got to its end: small test modules that end every other way, each run as a
child, fail with their reason, and only a missing Chromium is a skip. So does the runner of the
page's module tests in Node (run_node_tests.py), which never skips."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BROWSER_RUNNER = os.path.join(HERE, "run_browser_tests.py")
NODE_RUNNER = os.path.join(HERE, "run_node_tests.py")
RUNNER = os.path.join(os.path.dirname(HERE), "run_python_tests.py")

PASSES = """
import unittest
class T(unittest.TestCase):
    def test_one(self):
        pass
    def test_two(self):
        pass
"""


def module(top="", body="        pass", extra=""):
    return "import os, sys, unittest\n%s\nclass T(unittest.TestCase):\n    def test_it(self):\n%s\n%s" % (top, body, extra)


# (what, the module's text, exit code wanted, the reason given on the last line; None where the two
# runners tell it apart: a module given by name fails to load outside the run, one discovered in it)
CASES = [
    ("every test passes", PASSES, 0, None),
    ("a test fails", module(body="        self.assertEqual(1, 2)"), 1, "1 failed, 0 errors, 0 unexpected successes"),
    ("an exception while the module loads", module(top="raise RuntimeError('loading')"), 1, None),
    ("an exception in setUpModule", module(top="def setUpModule():\n    raise RuntimeError('set up')"), 1,
     "0 failed, 1 errors, 0 unexpected successes"),
    ("an exit with the skip code while the module loads", module(top="sys.exit(77)"), 1, None),
    ("a test ends the process with 0", module(body="        os._exit(0)"), 1,
     "the tests ended before their run was over (exit code 0)"),
    ("a test ends the process with the skip code", module(body="        os._exit(77)"), 1,
     "the tests ended before their run was over (exit code 77)"),
    ("a test aborts", module(body="        os.abort()"), 1, "the tests ended before their run was over (killed by SIGABRT)"),
    ("no test", "import unittest\n", 1, "no test ran: nothing was checked"),
    ("an exit at the end of the process", module(extra="import atexit\natexit.register(lambda: os._exit(3))\n"), 1,
     "the tests passed, then the run ended with exit code 3"),
]

NODE_PASSES = 'import { test } from "node:test";\ntest("one", () => {});\ntest("two", () => {});\n'


def node_module(body="", top=""):
    return 'import { test } from "node:test";\n%s\ntest("it", () => { %s });\ntest("after it", () => {});\n' % (top, body)


# (what, the test file's text, exit code wanted, the reason given on the last line)
NODE_CASES = [
    ("every test passes", NODE_PASSES, 0, None),
    ("a test fails", node_module('throw new Error("no");'), 1, "1 failed, 0 cancelled"),
    ("an exception while the module loads", node_module(top='throw new Error("loading");'), 1,
     "the tests ended before their run was over (exit code 1)"),
    ("a test ends the process with 0", node_module("process.exit(0);"), 1,
     "the tests ended before their run was over (exit code 0)"),
    ("a test aborts", node_module("process.abort();"), 1, "the tests ended before their run was over (killed by SIGABRT)"),
    # node:test prints no summary when no test was declared
    ("no test", 'import "node:test";\n', 1, "the tests ended before their run was over (exit code 0)"),
    ("every test skipped", 'import { test } from "node:test";\ntest("it", { skip: true }, () => {});\n', 1,
     "no test ran: nothing was checked"),
    ("an exit code set besides the tests", node_module(top="process.exitCode = 3;"), 1,
     "the tests passed, then the run ended with exit code 3"),
]


class Runners(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="zelvin-runner-test-")
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def write(self, name, text):
        with open(os.path.join(self.scratch, name + ".py"), "w") as f:
            f.write(text)

    def run_child(self, command, env=None):
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120,
                              env=dict(os.environ, PYTHONPATH=self.scratch, **(env or {})))
        return done.returncode, done.stdout.rstrip("\n").rsplit("\n", 1)[-1]

    def check(self, what, command, want, reason, env=None):
        code, last = self.run_child(command, env)
        self.assertEqual(code, want, "%s: %s" % (what, last))
        if want:
            # the reason ends the output, after what a test that stopped mid-line wrote
            self.assertRegex(last, "run_python_tests: FAILED: %s$" % re.escape(reason) if reason else
                             "run_python_tests: FAILED: ", what)

    def test_the_browser_runner_fails_every_ending_but_the_end(self):
        for i, (what, text, want, reason) in enumerate(CASES):
            with self.subTest(what):
                self.write("probe_%d" % i, text)
                # any Chromium will do: the probes drive none
                self.check(what, [sys.executable, BROWSER_RUNNER, "probe_%d" % i], want, reason,
                           {"ZELVIN_CHROMIUM": sys.executable})

    def test_the_runner_of_discovered_tests_too(self):
        for i, (what, text, want, reason) in enumerate(CASES):
            with self.subTest(what):
                self.write("probe_%d_test" % i, text)
                self.check(what, [sys.executable, RUNNER, "discover", "-s", self.scratch, "-p", "probe_%d_test.py" % i],
                           want, reason)

    def test_only_a_missing_chromium_is_a_skip(self):
        self.write("probe", PASSES)
        env = {k: v for k, v in os.environ.items() if k != "ZELVIN_CHROMIUM"}
        env.update(PATH=self.scratch, PYTHONPATH=self.scratch)
        done = subprocess.run([sys.executable, BROWSER_RUNNER, "probe"], stdout=subprocess.PIPE, text=True,
                              timeout=120, env=env)
        self.assertEqual((done.returncode, done.stdout), (77, "skipped: no Chromium installed (scripts/setup.sh installs it)\n"))


    def test_the_node_runner_fails_every_ending_but_the_end(self):
        for i, (what, text, want, reason) in enumerate(NODE_CASES):
            with self.subTest(what):
                path = os.path.join(self.scratch, "probe_%d.mjs" % i)
                with open(path, "w") as f:
                    f.write(text)
                code, last = self.run_child([sys.executable, NODE_RUNNER, path])
                self.assertEqual(code, want, "%s: %s" % (what, last))
                if want:
                    self.assertEqual(last, "run_node_tests: FAILED: probe_%d.mjs: %s" % (i, reason), what)

    def test_a_missing_node_fails_and_says_how_to_get_it(self):
        path = os.path.join(self.scratch, "probe.mjs")
        with open(path, "w") as f:
            f.write(NODE_PASSES)
        env = {k: v for k, v in os.environ.items() if k != "ZELVIN_NODE"}
        env.update(PATH=self.scratch)
        done = subprocess.run([sys.executable, NODE_RUNNER, path], stdout=subprocess.PIPE, text=True, timeout=120, env=env)
        self.assertEqual((done.returncode, done.stdout), (1, "run_node_tests: FAILED: no node to run the viewer's module tests: "
                                                             "scripts/setup.sh installs Debian's nodejs (or set ZELVIN_NODE)\n"))


if __name__ == "__main__":
    unittest.main()
