"""A saved journal: one event a line, as objectJournalPrintJournal prints them.

    0x00eb4478	ALLOC	length=72
    0x00eb4478	DEALLOC
    0x00eb4478	SimObject::onAdd	.?AVScriptObject@@
    0x00eb4478	SimObject::registerObject	result=1	seen=1
    0x00eb4478	SimObject::onRemove

Any other line is an error that names it: a journal holds nothing else, and a file whose first
line is none of these is not a journal at all.
"""
import collections
import re

from .lines import FileError, read_lines, shown
from .registry import HEADER as REGISTRY_HEADER

ALLOC = 'ALLOC'
DEALLOC = 'DEALLOC'
ON_ADD = 'SimObject::onAdd'
REGISTER = 'SimObject::registerObject'
ON_REMOVE = 'SimObject::onRemove'
KINDS = (ALLOC, DEALLOC, ON_ADD, REGISTER, ON_REMOVE)

# `length` is the request printed with %d, so one of 2 GiB or more shows negative. `text` is the
# class's decorated name, or the failure code ("0", "-1" .. "-5") of a type lookup that found none.
Event = collections.namedtuple('Event', 'kind address length text result seen')

_ADDRESS = r'0x([0-9a-f]{8})\t'
_PATTERNS = (
    (ALLOC, re.compile(_ADDRESS + r'ALLOC\tlength=(-?[0-9]{1,10})')),
    (DEALLOC, re.compile(_ADDRESS + r'DEALLOC')),
    (ON_ADD, re.compile(_ADDRESS + r'SimObject::onAdd\t([\x20-\x7e]+)')),
    (REGISTER, re.compile(_ADDRESS + r'SimObject::registerObject\tresult=([0-9]{1,3})\tseen=([01])')),
    (ON_REMOVE, re.compile(_ADDRESS + r'SimObject::onRemove')),
)


def _event(text):
    for kind, pattern in _PATTERNS:
        m = pattern.fullmatch(text)
        if not m:
            continue
        address = int(m.group(1), 16)
        if kind == ALLOC:
            length = int(m.group(2))
            if not -2**31 <= length < 2**31:
                return None
            return Event(kind, address, length & 0xFFFFFFFF, None, None, None)
        if kind == ON_ADD:
            return Event(kind, address, None, m.group(2), None, None)
        if kind == REGISTER:
            result = int(m.group(2))
            if result > 255:   # the low byte of the host's result
                return None
            return Event(kind, address, None, None, result, m.group(3) == '1')
        return Event(kind, address, None, None, None, None)
    return None


def read_journal(path):
    """The journal's events, oldest first."""
    lines = read_lines(path, 'journal')
    events = []
    for number, text in enumerate(lines, 1):
        event = _event(text)
        if event:
            events.append(event)
        elif number == 1 and text == REGISTRY_HEADER:
            raise FileError(path, 1, 'this is a saved registry, not a journal (give it with --registry)')
        elif number == 1:
            raise FileError(path, 1, 'not a Zelvin journal: the first line is %s' % shown(text))
        else:
            raise FileError(path, number, 'not a journal line: %s' % shown(text))
    return events
