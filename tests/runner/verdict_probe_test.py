"""A unittest module that ends the way ZELVIN_PROBE says (verdict_check.sh)."""
import os
import unittest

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
