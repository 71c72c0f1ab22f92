"""The text chart: it fits its width and its peak column is where the peak's line is."""
import unittest

from support import Scratch, fixture, run, shared

LINES = 1000
SPIKE_LINE = 300   # a 10000-byte block lives on this line only


def spike_journal():
    """Small blocks come and go, never more than 32 bytes live, but for one spike."""
    lines = []
    for n in range(1, LINES + 1):
        if n == SPIKE_LINE:
            lines.append('0x00f00000\tALLOC\tlength=10000')
        elif n == SPIKE_LINE + 1:
            lines.append('0x00f00000\tDEALLOC')
        elif n % 2:
            lines.append('0x00e%05x\tALLOC\tlength=32' % n)
        else:
            lines.append('0x00e%05x\tDEALLOC' % (n - 1))
    return lines


def chart_of(output):
    """The chart's lines: from its title to the end."""
    lines = output.splitlines()
    return lines[next(i for i, line in enumerate(lines) if line == 'live tracked bytes by journal line'):]


class TextChart(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.remove)
        self.spike = self.scratch.file('spike.journal', spike_journal())

    def chart(self, *args):
        code, out, err = run(*args)
        self.assertEqual((code, err), (0, ''))
        return chart_of(out)

    def test_peak_column_is_the_peak_line(self):
        chart = self.chart(self.spike)
        top, axis, caret = chart[1], chart[11], chart[12]
        self.assertEqual(top.count('#'), 1, 'only the spike reaches the top row')
        column = top.index('#')
        self.assertEqual(caret.index('^'), column)
        self.assertIn('^ peak 9.8 KiB at line 300', caret)
        plot_start = axis.index('+') + 1
        plot_columns = len(axis) - plot_start
        self.assertAlmostEqual((column - plot_start) / plot_columns, (SPIKE_LINE - 1) / LINES, delta=1 / plot_columns)

    def test_fits_its_width(self):
        for width in (40, 80, 123):
            with self.subTest(width=width):
                code, out, err = run(self.spike, '--width', str(width))
                self.assertEqual(code, 0, err)
                chart = chart_of(out)
                self.assertLessEqual(max(len(line) for line in chart), width)
                self.assertEqual(len(chart[11]), width, 'the axis spans the whole width')

    def test_fewer_lines_than_columns(self):
        chart = self.chart(fixture('session.journal'))
        top, caret = chart[1], chart[12]
        self.assertEqual(caret.strip(), '^ peak 392 B at line 18')
        self.assertEqual(top[caret.index('^')], '#')
        self.assertNotIn('#', top[:caret.index('^')], 'nothing before the peak reaches the top row')

    def test_marks_on_neighbouring_lines_are_all_shown(self):
        # Four marks on four neighbouring lines, at a width where each line gets less than two
        # columns: the numbers that do not fit on the axis stand in rows under it.
        journal = self.scratch.file('marks.journal', open(shared('sessions/session_v2.journal'), encoding='ascii').read().replace(
            'marks=1:4:1500.250:warm%20up,2:12:3001.000:<b>%26amp%3B',
            'marks=10:4:1500.250:,11:5:1500.500:,12:6:1500.625:,13:7:1500.750:', 1).encode('ascii'))
        chart = self.chart(journal, '--width', '40')
        axis = next(i for i, line in enumerate(chart) if '+' in line and line.strip().startswith('0 B'))
        below = chart[axis + 1:chart.index(next(line for line in chart if '^' in line))]
        numbers = ' '.join([chart[axis].split('+', 1)[1]] + below).replace('-', ' ').replace('|', ' ').split()
        self.assertEqual(sorted(numbers), ['10', '11', '12', '13'])
        self.assertGreater(len(below), 0)


if __name__ == '__main__':
    unittest.main()
