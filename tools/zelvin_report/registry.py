"""A saved registry: the live tracked blocks at save time, one tab-separated row each under a
header row, in ascending address order.

    address	length	site	class	added	registered	register_failed	removed	object_id	generation
    0x00eb4478	72	zelvin_host.exe+0x1a2b	.?AVScriptObject@@	1	1	0	0	2001	0

`site` is `module+0x<hex>`, or the plain address outside any module; `class` is empty for a
block that no onAdd saw.
"""
import collections
import re

from .lines import FileError, read_lines, shown

FIELDS = ('address', 'length', 'site', 'class', 'added', 'registered', 'register_failed', 'removed',
          'object_id', 'generation')
HEADER = '\t'.join(FIELDS)

Record = collections.namedtuple('Record', 'line address length site cls added registered register_failed '
                                          'removed object_id generation')

_ADDRESS = re.compile(r'0x[0-9a-f]{8}')
_UNSIGNED = re.compile(r'[0-9]{1,10}')
_SITE = re.compile(r'[^\t]+\+0x[0-9a-fA-F]{1,8}|0x[0-9a-f]{8}')
_CLASS = re.compile(r'[\x20-\x7e]*')
_FLAG = re.compile(r'[01]')


def _unsigned(text):
    return _UNSIGNED.fullmatch(text) and int(text) < 2**32


_CHECKS = (_ADDRESS.fullmatch, _unsigned, _SITE.fullmatch, _CLASS.fullmatch, _FLAG.fullmatch,
           _FLAG.fullmatch, _FLAG.fullmatch, _FLAG.fullmatch, _unsigned, _unsigned)


def _record(path, number, text):
    fields = text.split('\t')
    if len(fields) != len(FIELDS):
        raise FileError(path, number, 'expected %d tab-separated fields, found %d' % (len(FIELDS), len(fields)))
    for name, value, check in zip(FIELDS, fields, _CHECKS):
        if not check(value):
            raise FileError(path, number, 'bad %s %s' % (name, shown(value)))
    address, length, site, cls = int(fields[0], 16), int(fields[1]), fields[2], fields[3]
    flags = [value == '1' for value in fields[4:8]]
    return Record(number, address, length, site, cls, *flags, int(fields[8]), int(fields[9]))


def read_registry(path):
    """The registry's records by address."""
    lines = read_lines(path, 'registry')
    if lines[0] != HEADER:
        raise FileError(path, 1, 'not a saved Zelvin registry: the first line is %s' % shown(lines[0]))
    records = {}
    last = -1
    for number, text in enumerate(lines[1:], 2):
        record = _record(path, number, text)
        if record.address <= last:
            raise FileError(path, number, 'address 0x%08x is not above the row before it' % record.address)
        last = record.address
        records[record.address] = record
    return records
