"""What the scan found of a group, and what holds a block. The rules are the page's too
(viewer/src/analysis/held_by.js). A group's reach is 'lost' when any block of it is lost (a lost finding is
certain, a held one may come of a word that only looks like a pointer), else 'held' when the scan
held any, else None (no scan saw its blocks); the cases are in tests/fixtures/verdict_cases.txt. A
chain follows held_by from block to block in the one file and reads as
tests/fixtures/held_by_chains.txt says, checked by both."""
import re

from ...input.registry import REACHES

_HELD, _INTERIOR, _LOST, _LOST_BY_LOST = (REACHES.index(n) for n in ('held', 'held (interior)', 'lost',
                                                                    'lost, held by lost'))
_LOST_BITS = (1 << _LOST) | (1 << _LOST_BY_LOST)
_HELD_BITS = (1 << _HELD) | (1 << _INTERIOR)
# Which block of a group shows its chain: held first, then held (interior), lost held by lost, lost
# and not scanned; the lowest address among equals (the page's pick too).
_PICK_RANK = {code: i for i, code in enumerate((_HELD, _INTERIOR, _LOST_BY_LOST, _LOST, 0))}
_HOLDER = re.compile(r'0x([0-9a-fA-F]{1,8})\+([0-9]{1,10})')


def group_reach(bits):
    """A group's reach from the bits (1 << code) of its blocks' findings."""
    return 'lost' if bits & _LOST_BITS else 'held' if bits & _HELD_BITS else None


def pick_key(registry, row):
    """The order in which a group's blocks offer their chain, the least first."""
    return _PICK_RANK[registry.reach[row]], registry.address[row]


def _identity(registry, texts, row):
    """A block as a chain names it: an object by its engine class and script identity, a block by
    its site (as the console's objectRegistryHeldBy names them)."""
    site = texts.site(registry.site[row]) or '(no site)'
    cls = texts.cls(registry.cls[row])['readable']
    length = registry.length[row]
    if not cls:
        return 'block of %d bytes from %s' % (length, site)
    ident = texts.script(registry.script[row])
    return 'object %s%s%s, %d bytes from %s' % (
        cls, ' class ' + ident['script_class'] if ident['script_class'] else '',
        ' named ' + ident['script_name'] if ident['script_name'] else '', length, site)


def _row_of(registry):
    rows = getattr(registry, 'row_by_address', None)
    if rows is None:
        rows = registry.row_by_address = {a: i for i, a in enumerate(registry.address)}
    return rows


def held_by_lines(registry, texts, address):
    """The chain of the block at `address`, root first, as lines of text."""
    rows = _row_of(registry)
    target = rows.get(address)
    if target is None:
        return ['no block of this registry starts at 0x%08x' % address]
    code = registry.reach[target]
    if code == 0:
        return ['0x%08x %s: no scan saw it (allocated since the latest scan, or no scan yet)'
                % (address, _identity(registry, texts, target))]
    if code == _LOST:
        return ['0x%08x %s: lost, no pointer reaches it' % (address, _identity(registry, texts, target))]
    links, seen, row, complete = [], set(), target, False
    while True:
        seen.add(row)
        by = registry.held_bys.texts[registry.held_by[row]]
        link = [row, '']
        links.append(link)
        if registry.reach[row] == _LOST:
            head = 'no root: the chain starts at a lost block'
            break
        if by.startswith('root:'):
            head, complete = 'root ' + by[5:], True
            break
        m = _HOLDER.fullmatch(by)
        if not m:
            head = 'no root: the file names no holder of 0x%08x' % registry.address[row]
            break
        holder = int(m.group(1), 16)
        nxt = rows.get(holder)
        link[1] = ' (through the word at +%s of 0x%08x)' % (m.group(2), holder)
        if nxt is None:
            head = 'no root: 0x%08x, which holds the next block, is not in this file (released since the scan)' % holder
            break
        if nxt in seen:
            head = 'no root: the chain loops back to 0x%08x' % holder
            break
        if not registry.reach[nxt]:
            head = 'no root: the block at 0x%08x was allocated since the scan' % holder
            break
        row = nxt
    out = ['held-by chain of 0x%08x, %s (%d link%s):' % (
        address, 'from its root' if complete else 'as far as this file goes', len(links), '' if len(links) == 1 else 's'),
        '  ' + head]
    out += ['  -> 0x%08x %s%s' % (registry.address[r], _identity(registry, texts, r), via) for r, via in reversed(links)]
    return out
