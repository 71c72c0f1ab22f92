"""A saved journal. Version 1: one event a line, as objectJournalPrintJournal prints them.

    0x00eb4478	ALLOC	length=72
    0x00eb4478	DEALLOC
    0x00eb4478	SimObject::onAdd	.?AVScriptObject@@
    0x00eb4478	SimObject::registerObject	result=1	seen=1
    0x00eb4478	SimObject::onRemove

Version 2: the session header (header.py), then each line with its time in front:

    1500.412	0x00eb4478	ALLOC	length=72

Any other line is an error that names it: a journal holds nothing else, and a file whose first
line is none of these is not a journal at all. The lines are read in chunks and handed to the
replay as they come, so a journal of millions of lines is never held whole.
"""
import re
import zlib
from array import array
from bisect import bisect_right
from operator import itemgetter

from . import header as hdr
from .journal_kinds import ALLOC, DEALLOC, KINDS, ON_ADD, ON_REMOVE, REGISTER  # noqa: F401 (KINDS read by others)
from .lines import FileError, shown, split_first
from .registry import HEADER as REGISTRY_HEADER

# `length` is the request printed with %d, so one of 2 GiB or more shows negative. The onAdd text
# is the class's decorated name, or the failure code ("0", "-1" .. "-5") of a type lookup that
# found none. Groups: address, length, the DEALLOC kind, class, result, seen, the onRemove kind.
_BODY = (r'0x([0-9a-f]{8})\t(?:' + re.escape(ALLOC) + r'\tlength=(-?[0-9]{1,10})|(' + re.escape(DEALLOC) + ')'
         + '|' + re.escape(ON_ADD) + r'\t([^\t\n]*)|' + re.escape(REGISTER) + r'\tresult=([0-9]{1,3})\tseen=([01])'
         + '|(' + re.escape(ON_REMOVE) + '))$')
# Both versions' patterns have the time as their first group (empty in version 1).
_LINES_1 = re.compile('^()' + _BODY, re.M)
_LINES_2 = re.compile(r'^([0-9]{1,12}\.[0-9]{3})\t' + _BODY, re.M)


_first = itemgetter(0)


class BadLine(Exception):
    """A line the patterns took but whose value is out of range; the chunk is searched for it."""


def _line_ok(text, version):
    m = (_LINES_2 if version == 2 else _LINES_1).fullmatch(text)
    if not m:
        return False
    length, result = m.group(3), m.group(6)
    if length and not -2**31 <= int(length) < 2**31:
        return False
    return not (result and int(result) > 255)   # the low byte of the host's result


class Times:
    """The journal's per-line times (ms), kept as the compressed text of each chunk until asked for:
    a summary reads a thousand of a long journal's millions, mostly in line order. Rising times
    compress to a tenth of the memory of their floats, and faster than they parse."""

    def __init__(self):
        self._texts = []
        self._ends = array('q')   # the line index after each chunk's last
        self._shown = (-1, None)  # the chunk last taken apart, and its times

    def add(self, times):
        """Adds the times of a chunk of lines, as their texts."""
        self._texts.append(zlib.compress('\n'.join(times).encode('ascii'), 1))
        self._ends.append(len(times) + (self._ends[-1] if self._ends else 0))

    def __len__(self):
        return self._ends[-1] if self._ends else 0

    def __getitem__(self, i):
        if not 0 <= i < len(self):
            raise IndexError('no line %d' % i)
        k = bisect_right(self._ends, i)
        if self._shown[0] != k:
            self._shown = (k, zlib.decompress(self._texts[k]).split(b'\n'))
        return float(self._shown[1][i - (self._ends[k - 1] if k else 0)])


class Journal:
    """The journal's header (None in version 1) and its per-line times (version 2)."""

    def __init__(self, path):
        self.path = path
        self.version = 1
        self.header = None
        self.times = Times()
        self.lines = 0


def open_journal(path):
    """(journal with its header read, a function feed(replay, *others) that reads the lines into the
    replay, then into each of the others (their feed() takes what the replay's does))."""
    first, rest = split_first(path, 'journal')
    journal = Journal(path)
    if hdr.is_header(first):
        journal.header = hdr.parse(path, first, 'journal')
        journal.version = 2
        pieces = rest
    else:
        if first == REGISTRY_HEADER:
            raise FileError(path, 1, 'this is a saved registry, not a journal (give it with --registry)')
        if not _line_ok(first, 1):
            raise FileError(path, 1, 'not a Zelvin journal: the first line is %s' % shown(first))
        pieces = _with_first(first, rest)

    def feed(replay, *others):
        pattern = _LINES_2 if journal.version == 2 else _LINES_1
        for number, text in pieces:
            lines = pattern.findall(text)
            try:
                if len(lines) != text.count('\n'):
                    raise BadLine()
                replay.feed(lines)
            except BadLine:
                _raise_bad_line(path, number, text, journal.version)
                raise
            for other in others:
                other.feed(lines)
            if journal.version == 2:
                journal.times.add(list(map(_first, lines)))
            journal.lines += len(lines)
        return journal
    return journal, feed


def _with_first(first, rest):
    yield 1, first + '\n'
    yield from rest


def _raise_bad_line(path, number, text, version):
    for n, line in enumerate(text.split('\n')[:-1], number):
        if not _line_ok(line, version):
            if n == 1:
                raise FileError(path, 1, 'not a Zelvin journal: the first line is %s' % shown(line))
            raise FileError(path, n, 'not a journal line: %s' % shown(line))
