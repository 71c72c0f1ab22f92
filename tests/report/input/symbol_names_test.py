"""Frames named by the maps of tests/fixtures/symbols/, on the cases the page is checked on too."""
import os
import sys
import unittest

from support import TOOLS, shared

sys.path.insert(0, TOOLS)
from zelvin_report.input.symbols import Symbols  # noqa: E402

FOLDER = shared('symbols')


def naming_cases():
    """[(frame, how it reads)] of names.txt."""
    with open(os.path.join(FOLDER, 'names.txt'), encoding='ascii') as f:
        return [tuple(line.rstrip('\n').split('\t')) for line in f if line.strip() and not line.startswith('#')]


class SharedCases(unittest.TestCase):
    def test_each_frame_reads_as_the_table_says(self):
        symbols = Symbols()
        for name in sorted(os.listdir(FOLDER)):
            if name != 'names.txt':
                symbols.load(os.path.join(FOLDER, name))
        cases = naming_cases()
        self.assertGreater(len(cases), 10)
        self.assertEqual([(frame, symbols.frame(frame)) for frame, _ in cases], cases)


if __name__ == '__main__':
    unittest.main()
