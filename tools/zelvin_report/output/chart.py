"""The live-bytes curve as a text chart of a given width.

Each column covers an equal share of the journal's lines and shows the highest level reached
in it, so the peak always shows at full height; a '^' under the axis marks its column, and each
mark's number stands on the axis in the column of the line it sits before (crowded, in a row under
the axis, its column marked '|' on it).
"""
from bisect import bisect_left, bisect_right

from .units import format_bytes

HEIGHT = 10
MIN_WIDTH = 40
MAX_WIDTH = 1000   # wider than any terminal; a huge width would only spend time and memory


def peak_note(curve, base=0):
    peak = max(curve)
    return 'peak %s at line %d' % (format_bytes(peak + base), curve.index(peak) + 1)


def columns_of(count, columns):
    """The [first, end) line indexes that each of `columns` columns covers: an equal share of the
    `count` lines each, or one line, repeated, when there are more columns than lines."""
    spans = []
    for c in range(columns):
        first = c * count // columns
        spans.append((first, max((c + 1) * count // columns, first + 1)))
    return spans


def _axis(spans, marks):
    """The x axis, each mark's number in the column of the line it sits before, and the rows under it
    for the numbers that do not fit there: each in the first row where it stands clear of the others,
    set left of the last column when it would pass it. No mark is left out."""
    rows = [['-'] * len(spans)]
    free = [0]
    starts = [first for first, _ in spans]
    for number, line in marks:
        index = min(line - 1, spans[-1][0])   # a mark after the last line: the last column
        column = bisect_left(starts, index)
        if column == len(starts) or starts[column] != index:
            column = bisect_right(starts, index) - 1   # a column of several lines
        text = str(number)
        at = min(column, len(spans) - len(text))
        row = next((r for r in range(len(rows)) if at >= free[r] and (r or at == column)), None)
        if row is None:
            row = len(rows)
            rows.append([' '] * len(spans))
            free.append(0)
        if row and rows[0][column] == '-':
            rows[0][column] = '|'
        rows[row][at:at + len(text)] = text
        free[row] = at + len(text) + 1
    return [''.join(r) for r in rows]


def text_chart(curve, width, base=0, marks=()):
    """The chart's lines, none longer than `width` (at least MIN_WIDTH); `curve` is not empty, and
    `base` bytes lie under every one of its levels. `marks`: (number, line it sits before) pairs,
    drawn on the axis."""
    count = len(curve)
    peak_index = curve.index(max(curve))
    peak = curve[peak_index] + base
    labels = {HEIGHT: format_bytes(peak), HEIGHT // 2: format_bytes(peak // 2), 0: '0 B'}
    label_width = max(len(text) for text in labels.values())
    columns = width - label_width - 2
    spans = columns_of(count, columns)
    tops = [max(curve[first:end]) + base for first, end in spans]
    # A column's height in rows, to the nearest row, but at least one row for any live byte.
    heights = [0 if top == 0 else max(1, (2 * top * HEIGHT + peak) // (2 * peak)) for top in tops]
    peak_column = next(c for c, (first, end) in enumerate(spans) if first <= peak_index < end)

    lines = ['live tracked bytes by journal line']
    for row in range(HEIGHT, 0, -1):
        cells = ''.join('#' if h >= row else ' ' for h in heights)
        lines.append(('%*s |%s' % (label_width, labels.get(row, ''), cells)).rstrip())
    axis = _axis(spans, marks)
    margin = ' ' * (label_width + 2)
    lines.append('%*s +%s' % (label_width, labels[0], axis[0]))
    lines += [(margin + row).rstrip() for row in axis[1:]]
    note = peak_note(curve, base)
    if len(margin) + peak_column + 2 + len(note) <= width:
        lines.append(margin + ' ' * peak_column + '^ ' + note)
    elif peak_column >= len(note) + 1:
        lines.append(margin + ' ' * (peak_column - len(note) - 1) + note + ' ^')
    else:
        lines += [margin + ' ' * peak_column + '^', margin + note]
    first, last = 'line 1', 'line %d' % count
    lines.append(margin + first + (last.rjust(max(columns - len(first), len(last) + 1)) if count > 1 else ''))
    return lines
