"""The latest reachability scan's findings as text (analysis/reach.py makes them)."""
from ..input.lines import printable

def reach_lines(s):
    """The scan's findings as text: a totals line, then the lost groups."""
    if s is None:
        return []
    c = s['counts']
    out = ['', 'the latest scan: %d lost (%d bytes), %d lost, held by lost (%d bytes), %d held (%d of them '
           'interior), %d not scanned' % (
               c['lost']['blocks'], c['lost']['bytes'], c['lost, held by lost']['blocks'],
               c['lost, held by lost']['bytes'], c['held']['blocks'] + c['held (interior)']['blocks'],
               c['held (interior)']['blocks'], c['-']['blocks'])]
    if s['lost']:
        out.append('%8s %12s  %-18s %-30s %s' % ('count', 'bytes', 'reach', 'class', 'site'))
        for g in s['lost']:
            out.append('%8d %12d  %-18s %-30s %s' % (g['count'], g['bytes'], g['reach'], printable(g['class'] or '-'), printable(g['site'])))
    return out
