"""The summary of a journal (replayed by replay.py) and of the registry saved beside it, as a
JSON-ready dict.

A saved registry, normally saved right after the journal, is the set of blocks alive at the end.
It confirms the window's survivors (a survivor it lacks, or holds with another length, was
released after the journal ended) and gives their allocation sites, stacks and script identity.
Its blocks whose address no ALLOC or DEALLOC of the window names were alive all through the
window: they are the curve's base, and get tables of their own. Its other blocks were allocated
after the journal ended (so would a block allocated between the two saves count as alive all
through: save them one right after the other). A registry alone is enough for the tables of the
live blocks.
"""
import operator
from array import array
from collections import Counter
from itertools import compress, repeat

from .rules.demangle import readable
from .groups import NONE, Blocks, Grouping, grouped, registry_blocks
from .replay import CLASS_SHIFT, LENGTH, STATE_SHIFT
from .rules.verdict import registry_verdict

SERIES_POINTS = 1000   # the plotted series in the JSON: at most this many points
UNMAPPED = '(unmapped)'   # the plug-in's text for a class name whose module is gone


def _class_counts(classes, class_ids):
    rows = {}
    for c in class_ids:
        rows[c] = rows.get(c, 0) + 1
    out = [{'class': classes.texts[c], 'readable': readable(classes.texts[c]), 'count': n} for c, n in rows.items()]
    return sorted(out, key=lambda r: (-r['count'], r['class']))


def _survivors(replay, registry, at=None):
    """(Blocks allocated inside the window and still live at its end that the registry confirms (all
    of them without a registry), (blocks, bytes) of those it shows released after the journal).
    `at`: whether each registry row's address is live at the journal's end, when known already."""
    blocks = Blocks(registry)
    live = replay.live
    if registry is None:
        values = [live[a] for a in sorted(live)]
        n = len(values)
        blocks.length = array('I', map(operator.and_, values, repeat(LENGTH)))
        blocks.state = bytearray(map(operator.and_, map(operator.rshift, values, repeat(STATE_SHIFT)), repeat(3)))
        blocks.cls = array('I', map(operator.rshift, values, repeat(CLASS_SHIFT)))
        blocks.site, blocks.stack = array('I', repeat(NONE, n)), array('I', repeat(NONE, n))
        blocks.script, blocks.generation = array('I', repeat(0, n)), array('I', repeat(0, n))
        return blocks, 0, 0
    # A survivor the registry holds at the same length is still there; the others were released
    # after the journal ended (or released, and the address handed out again).
    # Flags as bytes and numbers in arrays: lists of a million would take ten times the memory.
    if at is None:
        at = bytearray(map(live.__contains__, registry.address))
    values = array('Q', map(live.__getitem__, compress(registry.address, at)))
    lengths = array('I', map(operator.and_, values, repeat(LENGTH)))
    same = bytearray(map(operator.eq, lengths, compress(registry.length, at)))
    rows = array('I', compress(compress(range(len(registry)), at), same))
    values = array('Q', compress(values, same))
    kept_bytes = sum(compress(lengths, same))
    released = len(live) - len(rows)
    released_bytes = sum(map(operator.and_, live.values(), repeat(LENGTH))) - kept_bytes
    blocks.length = array('I', map(operator.and_, values, repeat(LENGTH)))
    blocks.state = bytearray(map(operator.and_, map(operator.rshift, values, repeat(STATE_SHIFT)), repeat(3)))
    for name in ('site', 'stack', 'script', 'generation'):
        setattr(blocks, name, array('I', map(getattr(registry, name).__getitem__, rows)))
    blocks.cls = _survivor_classes(registry.classes, array('I', map(operator.rshift, values, repeat(CLASS_SHIFT))),
                                   array('I', map(registry.cls.__getitem__, rows)))
    return blocks, released, released_bytes


def _survivor_classes(classes, journal, registry):
    """The survivors' classes from the journal's and the registry's: the journal's, what the window
    saw, unless it names none: no onAdd in the window (0, an onAdd before it), or `(unmapped)`, the
    text of a class whose module was gone by the journal's save while the registry, saved when it
    was still there, holds the name."""
    unmapped = classes.ids.get(UNMAPPED)
    if unmapped is None:
        # j, or r where j is 0, in C: j + r * (j == 0)
        return array('I', map(operator.add, journal, map(operator.mul, registry, map(operator.not_, journal))))
    return array('I', map(lambda j, r: r if j == 0 or (j == unmapped and r) else j, journal, registry))


def _with_paths(texts):
    """Whether the site tables list each site's call paths: the registry's stacks, shown by paths.py."""
    return texts.paths is not None and texts.registry is not None and texts.registry.version >= 2


def _tables(blocks, texts, with_sites, limit, fine=None):
    g = Grouping(blocks, fine)
    return {
        'by_class': grouped(g, texts, ('class',), limit),
        # Printed whole whatever the row limit (a few buckets and four states at most).
        'by_size': grouped(g, texts, ('size',)),
        'by_state': grouped(g, texts, ('state',)),
        'by_site': grouped(g, texts, ('site', 'class', 'state'), limit, _with_paths(texts)) if with_sites else None,
    }, g


def _registry_tables(blocks, texts, registry, limit, fine=None):
    tables, g = _tables(blocks, texts, True, limit, fine)
    tables['by_stack'] = grouped(g, texts, ('stack', 'class', 'state'), limit) if registry.version >= 2 else None
    tables['by_script'] = grouped(g, texts, ('script', 'class', 'state'), limit) if registry.version >= 2 else None
    return tables


def _series(journal, replay, base_bytes, base_blocks):
    """At most SERIES_POINTS points of the live level, each the highest of the lines it covers."""
    curve, counts = replay.curve, replay.blocks_curve
    count = len(curve)
    points = min(count, SERIES_POINTS)
    lines = []
    for p in range(points):
        first, end = p * count // points, (p + 1) * count // points
        part = curve[first:end]
        lines.append(first + part.index(max(part)))
    times = journal.times if journal.version == 2 else None
    first_sequence = journal.header['first'] if journal.header else 0
    return {
        'points': points,
        'line': [i + 1 for i in lines],
        'sequence': [first_sequence + i for i in lines] if journal.header else None,
        'time': [times[i] for i in lines] if times is not None and len(times) == count else None,
        'bytes': [curve[i] + base_bytes for i in lines],
        'blocks': [counts[i] + base_blocks for i in lines],
    }


def marks_of(journal, registry):
    """The session's marks, from whichever header has them (the later save knows more of them), with
    the journal line each one sits before (None outside the window)."""
    headers = [f.header for f in (journal, registry) if f is not None and f.header]
    if not headers:
        return []
    header = max(headers, key=lambda h: (len(h['marks']), h['time']))
    marks = []
    for m in header['marks']:
        mark = dict(m)
        mark['line'] = None
        if journal is not None and journal.header is not None:
            line = m['sequence'] - journal.header['first'] + 1
            mark['line'] = line if 1 <= line <= journal.lines + 1 else None
        marks.append(mark)
    return marks


def generations(blocks, marks):
    """The blocks (a Registry or Blocks) by generation, the mark each one was allocated after."""
    counts = Counter(blocks.generation)
    if len(counts) <= 64:
        # one pass in C for each generation
        totals = {g: [n, sum(compress(blocks.length, map(operator.eq, blocks.generation, repeat(g))))]
                  for g, n in counts.items()}
    else:
        totals = {g: [n, 0] for g, n in counts.items()}
        for g, n in zip(blocks.generation, blocks.length):
            totals[g][1] += n
    by_number = {m['number']: m for m in marks}
    out = []
    for g in sorted(totals):
        mark = by_number.get(g)
        out.append({'generation': g, 'blocks': totals[g][0], 'bytes': totals[g][1],
                    'label': mark['label'] if mark else None, 'time': mark['time'] if mark else None})
    return out


def _file_info(f):
    if f is None:
        return None
    info = {'path': f.path, 'version': f.version}
    if f.header:
        info.update({k: f.header[k] for k in ('session', 'limit', 'first', 'time')})
    return info


def summarise(journal, replay, registry, texts, limit=None, hiding=None):
    """The summary as a JSON-ready dict. `journal` and `replay` are None for a registry alone,
    `registry` is None for a journal alone. Group tables past `limit` rows hold only figures.
    `hiding` (suppress.Hiding) leaves the groups of a suppression list out of the block tables."""
    visible = hiding.visible if hiding is not None else lambda blocks: blocks
    marks = marks_of(journal, registry)
    s = {
        'session': next((f.header['session'] for f in (journal, registry) if f is not None and f.header), None),
        'files': {'journal': _file_info(journal), 'registry': _file_info(registry)},
        'marks': marks,
    }
    if registry is not None:
        live = visible(registry_blocks(registry))
        # the counts of every row, when the registry's reader made them already (input/background.py)
        fine = registry.fine if hiding is None else None
        s['live'] = dict(blocks=len(live), bytes=live.bytes, **_registry_tables(live, texts, registry, limit, fine))
        s['generations'] = generations(live, marks)
        s['verdict'] = registry_verdict(registry, texts, live if hiding is not None else None)
        # The outer frames every stack shared, left out of the stacks shown (analysis/rules/paths.py).
        s['folded_frames'] = list(texts.paths.shared) if texts.paths is not None else []
    else:
        s['live'] = s['generations'] = s['verdict'] = None
    if hiding is not None:
        s['suppressed'] = hiding.hid
    if journal is None:
        return s

    base_blocks = base_bytes = 0
    before = at = None
    if registry is not None:
        at = bytearray(map(replay.live.__contains__, registry.address))
        keep = bytearray(map(operator.not_, replay.named_in(registry.address, at)))
        before = visible(registry_blocks(registry, keep))
        base_blocks, base_bytes = len(before), before.bytes
        before_groups = Grouping(before)
    leaked, released, released_bytes = _survivors(replay, registry, at)
    del at
    leaked = visible(leaked)
    curve = replay.curve
    peak = max(curve) if curve else 0
    k = replay.kinds
    from ..input.journal import KINDS
    s.update({
        'journal_lines': journal.lines,
        'events': dict(zip(KINDS, k)),
        'failed_allocations': replay.failed_allocations,
        'null_deletes': replay.null_deletes,
        'registrations_refused': len(replay.refusals),
        'registrations_unseen': replay.unseen,
        'window': {
            'allocated': replay.allocated, 'allocated_bytes': replay.allocated_bytes,
            'freed': replay.freed, 'freed_bytes': replay.freed_bytes,
            'freed_allocated_before': replay.freed_from_before,
            'unrecorded_releases': replay.unrecorded_releases,
        },
        'peak': {'bytes': peak + base_bytes, 'line': curve.index(peak) + 1 if curve else None},
        'registry': None if registry is None else {
            'blocks': len(registry),
            'alive_before_window': base_blocks, 'alive_before_window_bytes': base_bytes,
            'allocated_after_window': len(registry) - base_blocks - len(leaked),
            'released_after_window': released,
            'released_after_window_bytes': released_bytes,
        },
        'leaks': dict(blocks=len(leaked), bytes=leaked.bytes, **_tables(leaked, texts, registry is not None, limit)[0]),
        'before_window': None if before is None else dict(
            blocks=len(before), bytes=base_bytes, by_site=grouped(before_groups, texts, ('site', 'class', 'state'), limit,
                                                            _with_paths(texts)),
            by_stack=grouped(before_groups, texts, ('stack', 'class', 'state'), limit) if registry.version >= 2 else None),
        'objects_not_removed': {'objects': len(replay.objects),
                                'by_class': _class_counts(replay.classes, replay.objects.values())},
        'refused': {
            'registrations': len(replay.refusals), 'kept': sum(1 for r in replay.refusals if r[1]),
            'by_class': _class_counts(replay.classes, (r[0] for r in replay.refusals)),
        },
        'series': _series(journal, replay, base_bytes, base_blocks),
    })
    return s


def base_of(summary):
    """The bytes of the registry's blocks from before the window: the curve's floor."""
    return summary['registry']['alive_before_window_bytes'] if summary.get('registry') else 0
