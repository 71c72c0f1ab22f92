"""Blocks grouped by what they share (site, class, state, stack, script identity, size), as
JSON-ready rows, largest total first.

A set of blocks is a `Blocks`: parallel columns of numbers, the texts behind them in the
registry's interned lists, so a million blocks are grouped without a million objects.
"""
from array import array
from collections import Counter
from itertools import compress
from operator import itemgetter

from .rules.demangle import readable
from ..input.registry import STATES

NONE = 0xFFFFFFFF   # a block's site or stack that no registry gave


class Blocks:
    """Columns of blocks: length, site, cls, state, stack, script, generation (numbers into the
    interned texts of `texts`, a Registry or None; site and stack NONE where no registry gave one)."""

    def __init__(self, texts):
        self.texts = texts
        self.length = array('I')
        self.site = array('I')
        self.cls = array('I')
        self.state = bytearray()
        self.stack = array('I')
        self.script = array('I')
        self.generation = array('I')

    def __len__(self):
        return len(self.length)

    @property
    def bytes(self):
        return sum(self.length)


COLUMNS = ('length', 'site', 'cls', 'state', 'stack', 'script', 'generation')


def registry_blocks(registry, keep=None):
    """The registry's rows as Blocks: all of them, or those whose flag in `keep` is true."""
    return subset(registry, keep, registry)


def subset(columns, keep, texts=None):
    """The rows of `columns` (a Registry or Blocks) whose flag in `keep` is true (all without one),
    as Blocks of `texts` (by default those of `columns`)."""
    blocks = Blocks(columns.texts if texts is None else texts)
    for name in COLUMNS:
        column = getattr(columns, name)
        if keep is not None:
            column = type(column)(column.typecode, compress(column, keep)) if isinstance(column, array) \
                else bytearray(compress(column, keep))
        setattr(blocks, name, column)
    # The scan's findings go along where the rows have them (a Registry's), for the verdict's reach.
    reach = getattr(columns, 'reach', None)
    if reach is not None:
        blocks.reach = reach if keep is None else bytearray(compress(reach, keep))
    return blocks


def bucket_bounds(k):
    """The lengths [from, below) of size bucket k: a length's bucket is its bit length, 0 for an
    empty block, else k for the lengths [2^(k-1), 2^k)."""
    return (0, 1) if k == 0 else (1 << (k - 1), 1 << k)


class Texts:
    """How the numbers of a Blocks read: class names readable, frames named by the symbols; a stack
    as its shown call path (see paths.py) when `paths` (a Paths of the registry) is given."""

    def __init__(self, classes, registry, frame_name=None, paths=None):
        self.classes = classes
        self.registry = registry
        self.frame_name = frame_name or (lambda frame: frame)
        self.named = frame_name is not None
        self.paths = paths
        self._same = None

    def site(self, n):
        return '' if n == NONE else self.frame_name(self.registry.sites.texts[n])

    def stack(self, n):
        if n == NONE:
            return []
        if self.paths is not None:
            return list(self.paths.stack(n))
        text = self.registry.stacks.texts[n]
        return [self.frame_name(frame) for frame in text.split(' ')] if text else []

    def same(self):
        """{field: a number to the first one that reads the same}, for the fields whose numbers can
        read alike: sites named alike by the symbols, stacks shown as one call path (folding makes
        stacks that differ only in frames left out one path)."""
        if self._same is None:
            self._same = {}
            if self.named and self.registry is not None:
                first = {}
                self._same['site'] = [first.setdefault(self.frame_name(t), n)
                                      for n, t in enumerate(self.registry.sites.texts)]
            if self.paths is not None:
                first = {}
                self._same['stack'] = [first.setdefault(tuple(s), n) for n, s in enumerate(self.paths.stacks)]
        return self._same

    def cls(self, n):
        text = self.classes.texts[n]
        return {'class': text, 'readable': readable(text)}

    def script(self, n):
        name, _, cls = self.registry.scripts.texts[n].partition('\t')
        return {'script_name': name, 'script_class': cls}


# A group field: its place in a fine key (see Grouping), and how its number reads in a row.
FIELDS = {
    'site': (0, lambda t, n: {'site': t.site(n)}),
    'stack': (1, lambda t, n: {'stack': t.stack(n)}),
    'script': (2, lambda t, n: t.script(n)),
    'class': (3, lambda t, n: t.cls(n)),
    'state': (4, lambda t, n: {'state': STATES[n]}),
}
_LENGTH = 5


def fine_counts(blocks):
    """The blocks (or a registry's rows) counted by (site, stack, script, class, state, length)."""
    return Counter(zip(blocks.site, blocks.stack, blocks.script, blocks.cls, blocks.state, blocks.length))


class Grouping:
    """The blocks counted once by (site, stack, script, class, state, length): every table is a sum
    over these fine groups, far fewer than the blocks. `fine`: those counts, made already, as
    Registry.fine holds them."""

    def __init__(self, blocks, fine=None):
        if fine is None:
            self.fine = fine_counts(blocks)
        else:
            keys, counts = fine
            self.fine = Counter(dict(zip(zip(*[iter(keys)] * 6), counts)))

    def totals(self, fields, same=None):
        """{key: [blocks, bytes]}, the key one number per field (a tuple of two or more); the
        numbers of a field of `same` (Texts.same) read through it."""
        if fields == ('size',):
            pick = lambda k: k[_LENGTH].bit_length()
        elif same and any(f in same for f in fields):
            def one(f):
                i, to = FIELDS[f][0], same.get(f)
                return itemgetter(i) if to is None else lambda k: k[i] if k[i] == NONE else to[k[i]]
            parts = [one(f) for f in fields]
            pick = parts[0] if len(parts) == 1 else lambda k: tuple(p(k) for p in parts)
        else:
            pick = itemgetter(*(FIELDS[f][0] for f in fields))
        totals = {}
        get = totals.get
        for k, n in self.fine.items():
            key = pick(k)
            t = get(key)
            if t is None:
                totals[key] = [n, n * k[_LENGTH]]
            else:
                t[0] += n
                t[1] += n * k[_LENGTH]
        return totals


def key_row(texts, fields, key):
    """The row's fields for a group key, as Grouping.totals made it."""
    if fields == ('size',):
        low, below = bucket_bounds(key)
        return {'from': low, 'below': below}
    row = {}
    for f, k in zip(fields, key if len(fields) > 1 else (key,)):
        row.update(FIELDS[f][1](texts, k))
    return row


def _by_bytes(totals):
    return sorted(totals, key=lambda k: (-totals[k][1], -totals[k][0], k))


def grouped(blocks, texts, fields, limit=None, paths=False):
    """Rows of the blocks that share `fields`, largest total first (sizes: smallest bucket first).
    Past the first `limit` rows, a row holds only its blocks and bytes (enough to sum up the rest).
    With `paths`, each row of the first `limit` also holds its blocks' distinct call paths,
    `paths`: [{stack, blocks, bytes}], largest first."""
    grouping = blocks if isinstance(blocks, Grouping) else Grouping(blocks)
    same = texts.same() if texts is not None else None
    totals = grouping.totals(fields, same)
    order = sorted(totals) if fields == ('size',) else _by_bytes(totals)
    by_path = {}
    if paths:
        for key, t in grouping.totals(fields + ('stack',), same).items():
            by_path.setdefault(key[:-1] if len(fields) > 1 else key[0], {})[key[-1]] = t
    rows = []
    for i, key in enumerate(order):
        count, total = totals[key]
        row = key_row(texts, fields, key) if limit is None or i < limit else {}
        if paths and (limit is None or i < limit):
            under = by_path[key]
            row['paths'] = [{'stack': texts.stack(n), 'blocks': under[n][0], 'bytes': under[n][1]}
                            for n in _by_bytes(under)]
        row['blocks'], row['bytes'] = count, total
        rows.append(row)
    return rows
