"""The journal's per-line times as the summary reads them back, across chunks of lines (an empty
one among them) and out of line order."""
import sys
import unittest

from support import TOOLS

sys.path.insert(0, TOOLS)
from zelvin_report.input.journal import Times  # noqa: E402


class ReadBack(unittest.TestCase):
    def test_each_line_has_its_time_whatever_the_chunk_and_the_order(self):
        times = Times()
        chunks = [['1000.125', '1000.250'], [], ['1001.000'], ['1002.500', '1003.001', '1004.999']]
        for chunk in chunks:
            times.add(chunk)
        flat = [float(t) for chunk in chunks for t in chunk]
        self.assertEqual(len(times), len(flat))
        for order in (list(range(len(flat))), list(reversed(range(len(flat)))), [5, 0, 2, 3, 1, 4]):
            self.assertEqual([times[i] for i in order], [flat[i] for i in order])
        for outside in (-1, len(flat)):
            with self.assertRaises(IndexError):
                times[outside]


if __name__ == '__main__':
    unittest.main()
