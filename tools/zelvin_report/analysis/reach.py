"""What the latest reachability scan found, from a version 4 registry's reach and held_by columns:
the totals of each finding and the lost blocks grouped by site, class and finding, largest first."""
from collections import Counter

from ..input.registry import REACHES

_LOST = tuple(REACHES.index(name) for name in ('lost', 'lost, held by lost'))


def reach_summary(registry, texts, rows=None):
    """None when the registry holds no scan's findings (before version 4, or no scan ran);
    otherwise {'counts': {finding: {'blocks', 'bytes'}}, 'lost': [{'count', 'bytes', 'reach',
    'class', 'site'}, ...]} with at most `rows` groups (None: all)."""
    if registry is None or not any(registry.reach):
        return None
    counts = {name: {'blocks': 0, 'bytes': 0} for name in REACHES}
    groups = Counter()
    sizes = Counter()
    for code, length, site, cls in zip(registry.reach, registry.length, registry.site, registry.cls):
        c = counts[REACHES[code]]
        c['blocks'] += 1
        c['bytes'] += length
        if code in _LOST:
            groups[(site, cls, code)] += 1
            sizes[(site, cls, code)] += length
    order = sorted(groups, key=lambda k: (-sizes[k], -groups[k], k[2], texts.cls(k[1])['readable'], texts.site(k[0])))
    if rows is not None:
        order = order[:rows]
    lost = [{'count': groups[k], 'bytes': sizes[k], 'reach': REACHES[k[2]],
             'class': texts.cls(k[1])['readable'], 'site': texts.site(k[0])} for k in order]
    return {'counts': counts, 'lost': lost}

