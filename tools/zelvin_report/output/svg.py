"""The live-bytes curve as a standalone SVG document: axes with ticks, a title, each column's highest
and lowest level, the peak marked."""
import math
from xml.sax.saxutils import escape, quoteattr

from .chart import columns_of, peak_note

WIDTH, HEIGHT = 800, 420
LEFT, RIGHT, TOP, BOTTOM = 90, 30, 50, 60
PLOT_W, PLOT_H = WIDTH - LEFT - RIGHT, HEIGHT - TOP - BOTTOM
TICKS = 5


def _nice_step(span):
    """A step of 1, 2 or 5 times a power of ten that cuts `span` into about TICKS parts."""
    raw = max(span / TICKS, 1e-9)
    power = 10 ** math.floor(math.log10(raw))
    return next(factor * power for factor in (1, 2, 5, 10) if factor * power >= raw)


def _byte_unit(top):
    for name, size in (('GiB', 1 << 30), ('MiB', 1 << 20), ('KiB', 1 << 10)):
        if top >= size:
            return name, size
    return 'B', 1


def _tick_text(value, step):
    return ('%d' % value) if step >= 1 else ('%g' % round(value, 6))


def _text(x, y, text, anchor='middle', extra=''):
    return '<text x="%.1f" y="%.1f" text-anchor="%s"%s>%s</text>' % (x, y, anchor, extra, escape(text))


def svg_chart(curve, title, base=0):
    """The document as one string; `curve` is not empty, and `base` bytes lie under every one of
    its levels."""
    count = len(curve)
    peak_index = curve.index(max(curve))
    peak = curve[peak_index] + base
    unit, size = _byte_unit(peak)
    y_step = _nice_step(peak / size) if peak else 1
    # Headroom above the peak for its label.
    y_top = y_step * max(1, math.ceil(1.1 * peak / size / y_step - 1e-9)) * size
    x_of = lambda line: LEFT + (PLOT_W * (line - 1) / (count - 1) if count > 1 else PLOT_W / 2)
    y_of = lambda value: TOP + PLOT_H - PLOT_H * value / y_top

    # A level holds from its line to the next, so the curve is drawn in steps; at most one step a
    # pixel column, at its highest level, so the peak survives; a band under it reaches down to the
    # column's lowest level, so what came and went within a column shows too.
    points, lows = [], []
    y_before = low_before = None
    for first, end in columns_of(count, min(count, PLOT_W)):
        top = max(range(first, end), key=lambda i: curve[i])
        x, y, low = x_of(top + 1), y_of(curve[top] + base), y_of(min(curve[first:end]) + base)
        if y_before is not None:
            points.append('%.1f,%.1f' % (x, y_before))
            lows.append('%.1f,%.1f' % (x, low_before))
        points.append('%.1f,%.1f' % (x, y))
        lows.append('%.1f,%.1f' % (x, low))
        y_before, low_before = y, low

    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
           'font-family="sans-serif" font-size="12">' % (WIDTH, HEIGHT, WIDTH, HEIGHT),
           '<title>%s</title>' % escape(title),
           '<rect width="100%" height="100%" fill="white"/>',
           _text(WIDTH / 2, 28, title, extra=' font-size="16"')]
    # y axis: bytes in one unit
    value = 0.0
    while value <= y_top / size + 1e-9:
        y = y_of(value * size)
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>' % (LEFT, y, LEFT + PLOT_W, y))
        label = '%s %s' % (_tick_text(value, y_step), unit) if value else '0 B'
        out.append(_text(LEFT - 8, y + 4, label, 'end'))
        value += y_step
    # x axis: journal line numbers
    x_step = max(1, int(_nice_step(max(count - 1, 1))))
    ticks = [1] + [line for line in range(x_step, count + 1, x_step) if line - 1 >= x_step / 2]
    for line in ticks:
        x = x_of(line)
        out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="black"/>' % (
            x, TOP + PLOT_H, x, TOP + PLOT_H + 5))
        out.append(_text(x, TOP + PLOT_H + 20, str(line)))
    out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="black"/>' % (LEFT, TOP, LEFT, TOP + PLOT_H))
    out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="black"/>' % (
        LEFT, TOP + PLOT_H, LEFT + PLOT_W, TOP + PLOT_H))
    out.append(_text(LEFT + PLOT_W / 2, HEIGHT - 15, 'journal line'))
    out.append(_text(20, TOP + PLOT_H / 2, 'live tracked bytes',
                     extra=' transform="rotate(-90 20 %.1f)"' % (TOP + PLOT_H / 2)))
    out.append('<polygon id="band" fill="#1f5fa8" fill-opacity="0.18" stroke="none" points=%s/>'
               % quoteattr(' '.join(points + lows[::-1])))
    out.append('<polyline fill="none" stroke="#1f5fa8" stroke-width="1.5" points=%s/>' % quoteattr(' '.join(points)))
    # the peak
    px, py = x_of(peak_index + 1), y_of(peak)
    right_half = px > LEFT + PLOT_W / 2
    out.append('<g id="peak">')
    out.append('<circle cx="%.1f" cy="%.1f" r="4" fill="#c0392b"/>' % (px, py))
    out.append(_text(px + (-6 if right_half else 6), py - 10, peak_note(curve, base),
                     'end' if right_half else 'start', ' fill="#c0392b"'))
    out.append('</g>')
    out.append('</svg>')
    return '\n'.join(out) + '\n'
