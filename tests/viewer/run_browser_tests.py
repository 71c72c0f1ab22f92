"""Runs one of the viewer's browser test modules; exits 77 (a skip to CTest) when no Chromium is
installed, and only then: the tests run in a child (tests/run_python_tests.py), so that a test
that crashes, stops early or exits 77 itself fails. Usage: run_browser_tests.py MODULE [TEST ...]
(a test as CLASS or CLASS.METHOD of the module) [unittest options]."""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77

if __name__ == "__main__":
    chromium = os.environ.get("ZELVIN_CHROMIUM") or next(
        (p for p in map(shutil.which, ("chromium", "chromium-browser", "google-chrome")) if p), None)
    if not chromium:
        print("skipped: no Chromium installed (scripts/setup.sh installs it)")
        sys.exit(SKIP)
    sys.path.insert(0, os.path.dirname(HERE))
    import run_python_tests
    module, rest = sys.argv[1], iter(sys.argv[2:])
    options, names = ["-v"], []
    for a in rest:
        if a.startswith("-"):
            options += [a, next(rest, "")] if a == "-k" else [a]
        else:
            names.append("%s.%s" % (module, a))
    sys.exit(run_python_tests.run(options + (names or [module]), path=HERE))
