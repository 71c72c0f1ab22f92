"""A saved registry: the live tracked blocks at save time, one tab-separated row each under a
column row, in ascending address order. Version 1 (no header line):

    address	length	site	class	added	registered	register_failed	removed	object_id	generation
    0x00eb4478	72	zelvin_host.exe+0x1a2b	.?AVScriptObject@@	1	1	0	0	2001	0

Version 2: the session header (header.py), then the column row with five more columns: state,
time, stack (frames innermost first, separated by one blank, the first one the site; `?` when the
stack could not be stored), script_name, script_class. Version 3: the same columns, script_name
the object's name and script_class its script class (in version 2 the object's first namespace
and its engine class's namespace: _v2_script says how those are read). Version 4: version 3's
columns, then reach (what the latest scan found: REACHES) and held_by (what marked the block first:
`0xADDRESS+OFFSET` of a tracked block, `root:` and the root's name, or `-`).

`site` is `module+0x<hex>` (or `module!export+0x<hex>`, `module!export`: named by the module's
export table), or the plain address outside any module; `class` is empty for a
block that no onAdd saw. The rows are kept column by column (arrays and interned texts): a million
rows take some 40 MB.
"""
import operator
import re
from array import array
from itertools import repeat

from . import header as hdr
from .lines import FileError, shown, split_first
from .block_states import STATES
from .registry_columns import COLUMNS
from .names import Names
from .reach_states import REACHES   # the scan's findings in code order (0: not scanned)

HEADER = '\t'.join(COLUMNS[1])   # version 1's column row, its first line

BLOCK, OBJECT, REMOVED, REFUSED = map(STATES.index, ('block', 'object', 'removed', 'refused'))
_STATE_CODE = {name: code for code, name in enumerate(STATES)}
_STATE_NAME = '(?:' + '|'.join(STATES) + ')'

# A module's name may hold '+' (notepad++.exe): the loops run up to the '+0x' that ends it without
# trying every '+' from the end of the line back. A frame named by its module's export reads
# `module!export+0xDELTA` (the first form) or `module!export` at the export itself (the last).
_HEX_SITE = r'[^\t\n+]+(?:\+(?!0x)[^\t\n+]*)*\+0x[0-9a-fA-F]{1,8}|0x[0-9a-f]{8}|[^\t\n!]+![^\t\n]+'
_FRAME = r'[^\t\n +]+(?:\+(?!0x)[^\t\n +]*)*\+0x[0-9a-fA-F]{1,8}|0x[0-9a-f]{8}|[^\t\n !]+![^\t\n ]+'
_ROW_1 = (r'^0x([0-9a-f]{8})\t([0-9]{1,10})\t(' + _HEX_SITE + r')\t([^\t\n]*)\t([01])\t([01])\t([01])\t([01])'
          r'\t([0-9]{1,10})\t([0-9]{1,10})')
_ROW_2 = (_ROW_1 + r'\t' + _STATE_NAME + r'\t[0-9]{1,12}\.[0-9]{3}'
          r'\t(?:\?|\3(?: (?:' + _FRAME + r')){0,31}|)\t[^\t\n]*\t[^\t\n]*')
_REACH_CODE = {name: code for code, name in enumerate(REACHES)}
_REACH_NAME = '(?:' + '|'.join(map(re.escape, REACHES)) + ')'
_HELD_BY = r'(?:-|0x[0-9a-f]{8}\+[0-9]{1,10}|root:[^\t\n]+)'
_ROW_4 = _ROW_2 + r'\t' + _REACH_NAME + r'\t' + _HELD_BY
_ROWS_1 = re.compile(_ROW_1 + '$', re.M)
_ROWS_2 = re.compile(_ROW_2 + '$', re.M)
_ROWS_4 = re.compile(_ROW_4 + '$', re.M)
# Whole rows, line end included: what they leave of a chunk of good rows is nothing.
_EVERY_ROW = {1: re.compile(_ROW_1 + '\n', re.M), 2: re.compile(_ROW_2 + '\n', re.M),
              4: re.compile(_ROW_4 + '\n', re.M)}
_EVERY_ROW[3] = _EVERY_ROW[2]

# One field's check, for the message that names the first bad field of a bad row.
_UNSIGNED = re.compile(r'[0-9]{1,10}')


def _unsigned(text):
    return _UNSIGNED.fullmatch(text) and int(text) < 2**32


def _matcher(pattern):
    return re.compile(pattern).fullmatch


_CHECKS = {
    'address': _matcher(r'0x[0-9a-f]{8}'), 'length': _unsigned, 'site': _matcher(_HEX_SITE),
    'class': _matcher(r'[^\t\n]*'), 'object_id': _unsigned, 'generation': _unsigned,
    'state': _matcher(_STATE_NAME), 'time': _matcher(r'[0-9]{1,12}\.[0-9]{3}'),
    'stack': _matcher(r'\?|(?:' + _FRAME + r')(?: (?:' + _FRAME + r')){0,31}|'),
    'script_name': _matcher(r'[^\t\n]*'), 'script_class': _matcher(r'[^\t\n]*'),
    'reach': _matcher(_REACH_NAME), 'held_by': _matcher(_HELD_BY),
}
for _flag in ('added', 'registered', 'register_failed', 'removed'):
    _CHECKS[_flag] = _matcher('[01]')


def _bad_row(path, number, text, fields):
    """Raises the error that names the first fault of a row that the row pattern refused."""
    values = text.split('\t')
    if len(values) != len(fields):
        raise FileError(path, number, 'expected %d tab-separated fields, found %d' % (len(fields), len(values)))
    for name, value in zip(fields, values):
        if not _CHECKS[name](value):
            raise FileError(path, number, 'bad %s %s' % (name, shown(value)))
    if len(fields) > 10 and values[12] not in ('', '?') and values[12].split(' ')[0] != values[2]:
        raise FileError(path, number, 'bad stack %s: its first frame is not the site' % shown(values[12]))
    raise FileError(path, number, 'bad row %s' % shown(text))


def _v1_state(added, registered, failed, removed):
    # Version 1 saved flags, not a state; the plug-in's precedence then: removed, then a
    # registration that succeeded, then a refused one, then an onAdd.
    if removed == '1':
        return REMOVED
    if registered == '1':
        return OBJECT
    if failed == '1':
        return REFUSED
    return OBJECT if added == '1' else BLOCK


_join_script = '{}\t{}'.format


def _v2_script(name, engine_class):
    # Version 2 saved the object's first namespace and its engine class's: an unnamed object
    # without a script class began at its engine class's namespace, so the two are one, its
    # script class; any other first namespace reads as the name (an unnamed object's script
    # class cannot be told from a name there). The engine class is the class column's.
    return '\t' + name if name and name == engine_class else name + '\t'


class Registry:
    """The rows of one saved registry, column by column; row i of every column is one block.
    Columns: address, length, site, cls, state, generation, time (version 2; 0.0 in version 1),
    stack (the whole column text; a version 1 row's stack is its site), script (the object's name
    and its script class joined by a tab; '\\t' when none), reach (a code of REACHES; 0 before
    version 4) and held_by (its text's number in held_bys; '-' before version 4)."""

    def __init__(self, path, classes):
        self.path = path
        self.version = 1
        self.header = None
        self.address = array('I')
        self.length = array('I')
        self.site = array('I')
        self.cls = array('I')
        self.state = bytearray()
        self.generation = array('I')
        self.time = array('d')
        self.stack = array('I')
        self.script = array('I')
        self.reach = bytearray()
        self.held_by = array('I')
        self.held_bys = Names('-')
        self.sites = Names()
        self.classes = classes
        self.stacks = Names()
        self.scripts = Names('\t')
        # the rows counted as analysis/groups.fine_counts counts them, when made already: (the keys'
        # numbers, six a key, one after the other; the counts)
        self.fine = None

    def __len__(self):
        return len(self.address)


def open_registry(path, classes):
    """(registry with its header read, a function that reads the rows into it): the header comes
    first so that a mismatched pair is refused before any long read."""
    first, rest = split_first(path, 'registry')
    registry = Registry(path, classes)
    if hdr.is_header(first):
        registry.header = hdr.parse(path, first, 'registry')
        registry.version = registry.header['version']
    elif first != HEADER:
        raise FileError(path, 1, 'not a saved Zelvin registry: the first line is %s' % shown(first))

    def read():
        _read_rows(registry, rest, first_row_is_columns=registry.version >= 2)
        return registry
    return registry, read


def _read_rows(r, pieces, first_row_is_columns):
    path = r.path
    fields_of = COLUMNS[r.version]
    last = -1
    columns_seen = not first_row_is_columns
    for number, text in pieces:
        if not columns_seen:
            end = text.index('\n')
            if text[:end] != '\t'.join(fields_of):
                raise FileError(path, number, 'expected the column row of version %d, found %s' % (
                    r.version, shown(text[:end])))
            columns_seen = True
            number, text = number + 1, text[end + 1:]
            if not text:
                continue
        rest, rows = _EVERY_ROW[r.version].subn('', text)
        try:
            if rest:
                raise ValueError
            fields = text.replace('\n', '\t').split('\t')
            fields.pop()
            cols = [fields[i::len(fields_of)] for i in range(len(fields_of))]
            del fields
            address = array('I', map(int, cols[0], repeat(16)))
            length = array('I', map(int, cols[1]))
            for col in (cols[8], cols[9]):
                if max(map(len, col)) == 10:
                    array('I', map(int, col))
        except (ValueError, OverflowError):
            _find_bad_row(path, number, text, fields_of)
            raise
        if address[0] <= last or not all(map(operator.lt, address, address[1:])):
            before = [last] + list(address)
            i = next(i for i in range(len(address)) if address[i] <= before[i])
            raise FileError(path, number + i, 'address 0x%08x is not above the row before it' % address[i])
        last = address[-1]
        r.address.extend(address)
        r.length.extend(length)
        r.site.extend(r.sites.column(cols[2]))
        r.cls.extend(r.classes.column(cols[3]))
        r.generation.extend(array('I', map(int, cols[9])))
        if r.version >= 2:
            r.state.extend(map(_STATE_CODE.__getitem__, cols[10]))
            r.time.extend(map(float, cols[11]))
            # a version 1 file's stack is its site; a version 2 row without one has none
            r.stack.extend(r.stacks.column(cols[12]))
            join = _join_script if r.version >= 3 else _v2_script
            r.script.extend(r.scripts.column(list(map(join, cols[13], cols[14]))))
            if r.version >= 4:
                r.reach.extend(map(_REACH_CODE.__getitem__, cols[15]))
                r.held_by.extend(r.held_bys.column(cols[16]))
            else:
                r.reach.extend(repeat(0, rows))
                r.held_by.extend(repeat(0, rows))
        else:
            r.state.extend(map(_v1_state, cols[4], cols[5], cols[6], cols[7]))
            r.time.extend(repeat(0.0, rows))
            r.stack.extend(r.stacks.column(cols[2]))
            r.script.extend(repeat(0, rows))
            r.reach.extend(repeat(0, rows))
            r.held_by.extend(repeat(0, rows))
        del cols
    if not columns_seen:
        raise FileError(path, 2, 'the column row is missing')


def _find_bad_row(path, number, text, fields):
    for n, line in enumerate(text.split('\n')[:-1], number):
        if not _CHECKS['address'](line[:10]) or not _line_ok(line, fields):
            _bad_row(path, n, line, fields)


def _line_ok(line, fields):
    pattern = _ROWS_4 if len(fields) > 15 else _ROWS_2 if len(fields) > 10 else _ROWS_1
    m = pattern.fullmatch(line)
    if not m:
        return False
    values = line.split('\t')
    return all(_CHECKS[name](value) for name, value in zip(fields, values))
