"""The journal replayed event by event: the summary's figures and the live-bytes curve.

The journal is a window that may start in the middle of things. What it can tell:
- blocks allocated inside the window, with their lengths, and which of them it saw freed;
- a DEALLOC of a block it never saw allocated (allocated before the window: its length is
  unknown, a DEALLOC line carries none), counted but not in the curve;
- an ALLOC at an address that is still live means the release in between went unrecorded
  (tracing was off for a while): the earlier block is taken as gone.

A saved registry, normally saved right after the journal, is the set of blocks alive at the end.
It confirms the window's survivors (a survivor it lacks, or holds with another length, was
released after the journal ended) and gives their allocation sites. Its blocks whose address no
ALLOC or DEALLOC of the window names were alive all through the window: they are the curve's
base. Its other blocks were allocated after the journal ended (so would a block allocated
between the two saves count as alive all through: save them one right after the other).

A block's state is the one its latest object event left: `object` (added, not removed), `removed`
(onRemove ran, the block was never deleted), `refused` (registration failed, the block was kept),
`block` (no object event).
"""
from . import journal as j


class _Block:
    __slots__ = ('length', 'cls', 'state', 'site')

    def __init__(self, length):
        self.length, self.cls, self.state, self.site = length, '', 'block', ''


def _groups(blocks, key, name):
    """Rows of blocks that share `key`, largest total first."""
    rows = {}
    for block in blocks:
        k = key(block)
        row = rows.setdefault(k, {'blocks': 0, 'bytes': 0})
        row['blocks'] += 1
        row['bytes'] += block.length
    ordered = sorted(rows.items(), key=lambda kv: (-kv[1]['bytes'], -kv[1]['blocks'], kv[0]))
    return [dict(zip(name, k if isinstance(k, tuple) else (k,)), **row) for k, row in ordered]


def _class_counts(classes):
    rows = {}
    for cls in classes:
        rows[cls] = rows.get(cls, 0) + 1
    return [{'class': cls, 'count': n} for cls, n in sorted(rows.items(), key=lambda kv: (-kv[1], kv[0]))]


def summarise(events, registry=None):
    """The summary as a JSON-ready dict, and the live tracked bytes after each line; `events` is not
    empty, `registry` is read_registry's result or None."""
    kinds = {kind: 0 for kind in j.KINDS}
    failed_allocations = null_deletes = unseen = unrecorded_releases = 0
    allocated = allocated_bytes = freed = freed_bytes = freed_from_before = 0
    live = {}            # address -> _Block, allocated inside the window
    objects = {}         # address -> class, added and not (yet) removed
    refusals = []        # [class, kept]
    refusals_at = {}     # address -> its refusals
    named = {e.address for e in events if e.kind in (j.ALLOC, j.DEALLOC)}
    before = [r.length for a, r in (registry or {}).items() if a not in named]
    base_blocks, base_bytes = len(before), sum(before)
    level = base_bytes
    curve = []

    for e in events:
        kinds[e.kind] += 1
        a = e.address
        if e.kind == j.ALLOC:
            if a == 0:
                failed_allocations += 1
            else:
                if a in live:
                    unrecorded_releases += 1
                    level -= live[a].length
                live[a] = _Block(e.length)
                objects.pop(a, None)
                allocated += 1
                allocated_bytes += e.length
                level += e.length
        elif e.kind == j.DEALLOC:
            if a == 0:
                null_deletes += 1
            elif a in live:
                block = live.pop(a)
                freed += 1
                freed_bytes += block.length
                level -= block.length
            else:
                freed_from_before += 1
            objects.pop(a, None)
            for refusal in refusals_at.pop(a, ()):
                refusal[1] = False
        elif e.kind == j.ON_ADD:
            objects[a] = e.text
            if a in live:
                live[a].cls, live[a].state = e.text, 'object'
        elif e.kind == j.REGISTER:
            if not e.seen:
                unseen += 1
            if e.result == 0:
                cls = live[a].cls if a in live else objects.get(a, '')
                refusal = [cls, True]
                refusals.append(refusal)
                refusals_at.setdefault(a, []).append(refusal)
                objects.pop(a, None)   # an onAdd before a refusal did not add the object
                if a in live:
                    live[a].state = 'refused'
            else:
                # Registered (again): the object is in the simulation, whatever its earlier
                # refusal or removal said, as the plug-in's own report counts it.
                for refusal in refusals_at.pop(a, ()):
                    refusal[1] = False
                if a in live:
                    live[a].state = 'object'
                    if live[a].cls:
                        objects[a] = live[a].cls
        elif e.kind == j.ON_REMOVE:
            objects.pop(a, None)
            if a in live:
                live[a].state = 'removed'
        curve.append(level)

    leaked = [block for _, block in sorted(live.items())]
    released_after = []
    if registry is not None:
        kept = []
        for a, block in sorted(live.items()):
            record = registry.get(a)
            if record and record.length == block.length:
                block.site = record.site
                block.cls = block.cls or record.cls
                kept.append(block)
            else:
                released_after.append(block)
        leaked = kept

    peak = max(curve)
    summary = {
        'journal_lines': len(events),
        'events': kinds,
        'failed_allocations': failed_allocations,
        'null_deletes': null_deletes,
        'registrations_refused': len(refusals),
        'registrations_unseen': unseen,
        'window': {
            'allocated': allocated, 'allocated_bytes': allocated_bytes,
            'freed': freed, 'freed_bytes': freed_bytes,
            'freed_allocated_before': freed_from_before,
            'unrecorded_releases': unrecorded_releases,
        },
        'peak': {'bytes': peak, 'line': curve.index(peak) + 1},
        'registry': None if registry is None else {
            'blocks': len(registry),
            'alive_before_window': base_blocks, 'alive_before_window_bytes': base_bytes,
            'allocated_after_window': len(registry) - base_blocks - len(leaked),
            'released_after_window': len(released_after),
            'released_after_window_bytes': sum(b.length for b in released_after),
        },
        'leaks': {
            'blocks': len(leaked), 'bytes': sum(b.length for b in leaked),
            'by_class': _groups(leaked, lambda b: b.cls, ('class',)),
            'by_size': _groups(leaked, lambda b: b.length, ('length',)),
            'by_state': _groups(leaked, lambda b: b.state, ('state',)),
            'by_site': None if registry is None else _groups(
                leaked, lambda b: (b.site, b.cls, b.state), ('site', 'class', 'state')),
        },
        'objects_not_removed': {'objects': len(objects), 'by_class': _class_counts(objects.values())},
        'refused': {
            'registrations': len(refusals), 'kept': sum(1 for r in refusals if r[1]),
            'by_class': _class_counts(r[0] for r in refusals),
        },
    }
    return summary, curve
