"""The SVG chart: a standalone document that parses as XML, with its axes, title and the peak marked."""
import os
import unittest
import xml.etree.ElementTree as ET

from output.chart_test import spike_journal
from support import Scratch, run

SVG = '{http://www.w3.org/2000/svg}'


def points(polyline):
    return [tuple(float(v) for v in p.split(',')) for p in polyline.get('points').split()]


class SvgChart(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.remove)

    def write_svg(self, journal_name):
        journal = self.scratch.file(journal_name, spike_journal())
        svg = os.path.join(self.scratch.path, 'heap.svg')
        code, out, err = run(journal, '--svg', svg)
        self.assertEqual((code, err), (0, ''))
        self.assertIn('live tracked bytes by journal line', out, 'the text output still comes')
        return ET.parse(svg).getroot()

    def test_peak_marked_at_the_curve_top(self):
        root = self.write_svg('spike.journal')
        self.assertEqual(root.tag, SVG + 'svg')
        texts = [t.text for t in root.iter(SVG + 'text')]
        for label in ('journal line', 'live tracked bytes', '1', '0 B', '10 KiB'):
            self.assertIn(label, texts)
        curve = points(root.find(SVG + 'polyline'))
        peak = root.find(SVG + "g[@id='peak']")
        circle = peak.find(SVG + 'circle')
        self.assertEqual((float(circle.get('cx')), float(circle.get('cy'))), min(curve, key=lambda p: p[1]))
        self.assertEqual(peak.find(SVG + 'text').text, 'peak 9.8 KiB at line 300')

    def test_a_band_reaches_from_each_columns_highest_level_down_to_its_lowest(self):
        root = self.write_svg('spike.journal')
        curve = points(root.find(SVG + 'polyline'))
        band = [tuple(float(v) for v in p.split(',')) for p in root.find(SVG + "polygon[@id='band']").get('points').split()]
        upper, lower = band[:len(curve)], band[len(curve):][::-1]
        self.assertEqual(upper, curve)
        # The spike's column: its highest level is the peak, its lowest is at most the 32 bytes of
        # the small blocks, next to the axis's 0 B.
        zero = next(float(t.get('y')) - 4 for t in root.iter(SVG + 'text') if t.text == '0 B')
        peak_at = min(range(len(curve)), key=lambda i: curve[i][1])
        self.assertEqual(lower[peak_at][0], curve[peak_at][0])
        self.assertLess(zero - lower[peak_at][1], (zero - curve[peak_at][1]) / 100)
        self.assertTrue(all(lo[1] >= up[1] for lo, up in zip(lower, upper)))

    def test_every_text_is_escaped(self):
        root = self.write_svg('a&b <c> "d".journal')
        self.assertEqual(root.find(SVG + 'title').text, 'Live tracked bytes: a&b <c> "d".journal')

    def test_a_file_name_with_a_control_or_a_byte_that_is_no_utf8_reads_their_escapes(self):
        # A control byte is no XML character, and a byte that is no UTF-8 cannot be written as it.
        root = self.write_svg('a\x01b\udcff\u00e4.journal')
        self.assertEqual(root.find(SVG + 'title').text, 'Live tracked bytes: a\\x01b\\xff\u00e4.journal')
        self.assertEqual(sorted(os.listdir(self.scratch.path)), ['a\x01b\udcff\u00e4.journal', 'heap.svg'])


if __name__ == '__main__':
    unittest.main()
