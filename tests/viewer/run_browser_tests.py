"""Runs one of the viewer's browser test modules; exits 77 (a skip to CTest) when no Chromium is
installed, and only then. Usage: run_browser_tests.py MODULE [unittest arguments]."""
import os
import shutil
import sys
import unittest

SKIP = 77

if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    chromium = os.environ.get("ZELVIN_CHROMIUM") or next(
        (p for p in map(shutil.which, ("chromium", "chromium-browser", "google-chrome")) if p), None)
    if not chromium:
        print("skipped: no Chromium installed (scripts/setup.sh installs it)")
        sys.exit(SKIP)
    module = sys.argv[1]
    program = unittest.main(module=module, argv=[sys.argv[0]] + sys.argv[2:], exit=False, verbosity=2)
    sys.exit(0 if program.result.wasSuccessful() else 1)
