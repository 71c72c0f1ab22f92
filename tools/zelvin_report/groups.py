"""Blocks grouped by what they share (site, class, state, stack, script identity, size), as
JSON-ready rows, largest total first.

A set of blocks is a `Blocks`: parallel columns of numbers, the texts behind them in the
registry's interned lists, so a million blocks are grouped without a million objects.
"""
from array import array
from collections import Counter
from itertools import compress

from .demangle import readable
from .registry import STATES

NONE = 0xFFFFFFFF   # a block's site or stack that no registry gave


class Blocks:
    """Columns of blocks: length, site, cls, state, stack, script, generation (numbers into the
    texts of `texts`, a Registry or None)."""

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
    blocks = Blocks(registry)
    for name in COLUMNS:
        column = getattr(registry, name)
        if keep is not None:
            column = type(column)(column.typecode, compress(column, keep)) if isinstance(column, array) \
                else bytearray(compress(column, keep))
        setattr(blocks, name, column)
    return blocks


def size_bucket(n):
    """0 for an empty block, else k for the lengths [2^(k-1), 2^k)."""
    return n.bit_length()


def bucket_bounds(k):
    return (0, 1) if k == 0 else (1 << (k - 1), 1 << k)


class Texts:
    """How the numbers of a Blocks read: class names readable, frames named by the symbols."""

    def __init__(self, classes, registry, frame_name=None):
        self.classes = classes
        self.registry = registry
        self.frame_name = frame_name or (lambda frame: frame)

    def site(self, n):
        return '' if n == NONE else self.frame_name(self.registry.sites.texts[n])

    def stack(self, n):
        if n == NONE:
            return []
        return [self.frame_name(frame) for frame in self.registry.stacks.texts[n].split(' ')]

    def cls(self, n):
        text = self.classes.texts[n]
        return {'class': text, 'readable': readable(text)}

    def script(self, n):
        name, _, cls = self.registry.scripts.texts[n].partition('\t')
        return {'script_name': name, 'script_class': cls}


# A group field: the Blocks column it reads, and how its number reads in a row.
FIELDS = {
    'site': ('site', lambda t, n: {'site': t.site(n)}),
    'class': ('cls', lambda t, n: t.cls(n)),
    'state': ('state', lambda t, n: {'state': STATES[n]}),
    'stack': ('stack', lambda t, n: {'stack': t.stack(n)}),
    'script': ('script', lambda t, n: t.script(n)),
    'generation': ('generation', lambda t, n: {'generation': n}),
}


def _keys(blocks, fields):
    columns = [getattr(blocks, FIELDS[f][0]) for f in fields]
    return columns[0] if len(columns) == 1 else zip(*columns)


def group_totals(blocks, fields):
    """{key: [blocks, bytes]} of the blocks, the key one number per field (a tuple of two or more)."""
    if fields == ('size',):
        keys = map(int.bit_length, blocks.length)
    else:
        keys = _keys(blocks, fields)
    if not isinstance(keys, (array, bytearray)):
        keys = list(keys)
    totals = {k: [n, 0] for k, n in Counter(keys).items()}
    for k, n in zip(keys, blocks.length):
        totals[k][1] += n
    return totals


def key_row(texts, fields, key):
    """The row's fields for a group key, as group_totals made it."""
    if fields == ('size',):
        low, below = bucket_bounds(key)
        return {'from': low, 'below': below}
    row = {}
    for f, k in zip(fields, key if len(fields) > 1 else (key,)):
        row.update(FIELDS[f][1](texts, k))
    return row


def _order(row):
    return (-row['bytes'], -row['blocks'], repr(sorted(row.items())))


def grouped(blocks, texts, fields):
    """Rows of the blocks that share `fields`, largest total first (sizes: smallest bucket first)."""
    rows = []
    for key, (count, total) in group_totals(blocks, fields).items():
        row = key_row(texts, fields, key)
        row['blocks'], row['bytes'] = count, total
        rows.append(row)
    if fields == ('size',):
        return sorted(rows, key=lambda r: r['from'])
    return sorted(rows, key=_order)
