"""What grew between two sets of live blocks: two registries saved one after the other, or two marks
of one registry.

The set at a mark is the registry's blocks allocated before it (generation below the mark's
number) and alive when the registry was saved: between two marks, only growth shows, the blocks
allocated in between and never freed. Groups are ranked by growth in bytes, then in blocks; a
group only the newer set has is `new`, one only the older set has `vanished`. By site, a site's
group that changed by two or more call paths holds those paths' rows of the diff by stack.
"""
from .groups import grouped, registry_blocks

GROUPINGS = {
    'site': ('site', 'class', 'state'),
    'stack': ('stack', 'class', 'state'),
    'script': ('script', 'class', 'state'),
    'class': ('class', 'state'),
}


def _key(row):
    return tuple((k, tuple(v) if isinstance(v, list) else v) for k, v in sorted(row.items())
                 if k not in ('blocks', 'bytes', 'readable'))


def _rows(blocks, texts, fields):
    return {_key(r): r for r in grouped(blocks, texts, fields)}


def diff_rows(old, new, fields):
    """Ranked rows from (blocks, texts) pairs `old` and `new`."""
    before = _rows(*old, fields)
    after = _rows(*new, fields)
    rows = []
    for key in set(before) | set(after):
        a, b = before.get(key), after.get(key)
        row = {k: v for k, v in (b or a).items() if k not in ('blocks', 'bytes')}
        row['old_blocks'], row['old_bytes'] = (a['blocks'], a['bytes']) if a else (0, 0)
        row['new_blocks'], row['new_bytes'] = (b['blocks'], b['bytes']) if b else (0, 0)
        row['growth_blocks'] = row['new_blocks'] - row['old_blocks']
        row['growth_bytes'] = row['new_bytes'] - row['old_bytes']
        row['change'] = 'new' if a is None else 'vanished' if b is None else \
            'grown' if (row['growth_bytes'], row['growth_blocks']) > (0, 0) else \
            'same' if (row['growth_bytes'], row['growth_blocks']) == (0, 0) else 'shrunk'
        rows.append(row)
    rows.sort(key=lambda r: (-r['growth_bytes'], -r['growth_blocks'], repr(_key(r))))
    return rows


def _with_paths(groups, old, new, fields):
    """Beneath each changed site group whose change came by two or more call paths, `paths`: those
    paths' rows of the diff by stack (their first frame the site, of the same class and state)."""
    if fields != GROUPINGS['site']:
        return groups
    under = {}
    for r in diff_rows(old, new, GROUPINGS['stack']):
        if r['change'] != 'same' and r['stack'] and r['stack'] != ['?']:
            under.setdefault((r['stack'][0], r['class'], r['state']), []).append(r)
    for g in groups:
        paths = under.get((g['site'], g['class'], g['state']), [])
        if g['change'] != 'same' and len(paths) > 1:
            g['paths'] = paths
    return groups


def _changes(old, new, fields):
    return _with_paths(diff_rows(old, new, fields), old, new, fields)


def _side(what, blocks, registry):
    return {'what': what, 'session': registry.header['session'] if registry.header else None,
            'blocks': len(blocks), 'bytes': blocks.bytes}


def diff_registries(old, new, old_texts, new_texts, by):
    """The diff of two registries, as a JSON-ready dict."""
    a, b = registry_blocks(old), registry_blocks(new)
    return {'by': by, 'old': _side(old.path, a, old), 'new': _side(new.path, b, new),
            'groups': _changes((a, old_texts), (b, new_texts), GROUPINGS[by])}


def mark_set(registry, mark):
    """The registry's blocks allocated before mark `mark` (all of them for None, the save)."""
    if mark is None:
        return registry_blocks(registry)
    return registry_blocks(registry, [g < mark for g in registry.generation])


def diff_marks(registry, texts, old, new, by):
    a, b = mark_set(registry, old), mark_set(registry, new)
    name = lambda m: 'the save' if m is None else 'mark %d' % m
    return {'by': by, 'old': _side(name(old), a, registry), 'new': _side(name(new), b, registry),
            'groups': _changes((a, texts), (b, texts), GROUPINGS[by])}
