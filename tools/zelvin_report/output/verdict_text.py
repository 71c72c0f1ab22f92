"""The verdict as the first lines of the summary: the likely leaks, the groups that grew in some
intervals, the settled ones, each a table in rank order; or the marks it still needs."""
from ..analysis.rules.verdict import short_path
from .text import NO_CLASS, SCRIPT_COLUMNS, script_cells, table
from .units import format_bytes

_COLUMNS = ('blocks', 'state') + SCRIPT_COLUMNS + ('class', 'top path')
_NUMBERS = ('one', 'two')


def _per_interval(total, n):
    value = total / n
    return '+%d' % value if value == int(value) else '+%.1f' % value


def _cells(n, scanned):
    """A row's cells: its growth per interval (n: the intervals), or in all (n = 1); its reach after
    its state when the file holds a scan."""
    return lambda g: ['+' + format_bytes(round(g['bytes'] / n)), _per_interval(g['blocks'], n), g['state']] + \
        ([g['reach'] or '-'] if scanned else []) + script_cells(g) + [g['readable'] or NO_CLASS, short_path(g['path'])]


def verdict_lines(v, limit):
    """The lines, a blank line last."""
    n = v['intervals']
    if v['marks_needed']:
        need = v['marks_needed']
        return ['Likely leaks: the verdict needs %s more mark%s, one after each round trip (objectRegistryMark)'
                % (_NUMBERS[need - 1] if need <= 2 else str(need), '' if need == 1 else 's'), '']
    span = 'the %d intervals between marks 1 and %d' % (n, n + 1)
    scanned = any(g['reach'] for name in ('leaks', 'sometimes', 'settled') for g in v[name])
    columns = _COLUMNS[:2] + ('reach',) + _COLUMNS[2:] if scanned else _COLUMNS
    more = lambda rows: '... %d more' % len(rows)
    out = []
    if v['leaks']:
        order = 'lost first, then most per interval' if scanned else 'most per interval first'
        out += table('Likely leaks: grew in each of %s, %s' % (span, order), ('per interval',) + columns,
                     v['leaks'], _cells(n, scanned), 2, limit, more)
    else:
        out.append('Likely leaks: none, no group grew in each of %s' % span)
    out += table('Grew in some intervals', ('grew by',) + columns, v['sometimes'], _cells(1, scanned), 2, limit, more)
    out += table('Settled: grew once, then held (caches)', ('grew by',) + columns, v['settled'], _cells(1, scanned), 2,
                 limit, more)
    return out + ['']
