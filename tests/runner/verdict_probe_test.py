"""A unittest module that ends the way ZELVIN_PROBE says (verdict_check.sh)."""
import atexit
import os
import unittest

if os.environ.get("ZELVIN_PROBE") == "print-after":
    # standard output that reaches the pipe after unittest's summary (on standard error)
    atexit.register(lambda: print("screenshot=a\nscreenshot=b\nscreenshot=c\nscreenshot=d"))
if os.environ.get("ZELVIN_PROBE") == "import-error":
    raise RuntimeError("raised while the module loads")


class Probe(unittest.TestCase):
    def test_first(self):
        mode = os.environ.get("ZELVIN_PROBE", "pass")
        if mode == "fail":
            self.assertEqual(1, 2)
        if mode == "exit0":
            os._exit(0)

    def test_second(self):
        pass
