"""The session header that begins a file of version 2 or later:

    #zelvin-journal 2	session=3f09a1c2d4e5b607	limit=40000	first=0	time=5123.004	marks=1:120:1500.250:warm%20up

Version 1 files have none. Header values are percent-encoded; fields a reader does not know are
passed over.
"""
import re

from .lines import FileError, name_text, shown
from .registry_columns import COLUMNS   # every registry version, from rules/registry_columns.tsv

# The versions with a header, by kind: the registry's version 3 gave its script columns their
# present meaning (registry.py).
VERSIONS = {'journal': (2,), 'registry': tuple(v for v in COLUMNS if v >= 2)}
_FIRST = re.compile(r'#zelvin-(journal|registry) ([0-9]{1,9})')
_SESSION = re.compile(r'[0-9a-f]{16}')
_COUNT = re.compile(r'[0-9]{1,20}')
UINT64_MAX = 2**64 - 1   # header counts are unsigned 64-bit numbers
_TIME = re.compile(r'[0-9]{1,12}\.[0-9]{3}')
# The label is the rest of the mark: percent-encoding keeps ':' as it is.
_MARK = re.compile(r'([0-9]{1,10}):([0-9]{1,20}):([0-9]{1,12}\.[0-9]{3}):(.*)')
_ESCAPE = re.compile(rb'%([0-9A-Fa-f]{2})')


def _count(text):
    return _COUNT.fullmatch(text) is not None and int(text) <= UINT64_MAX


def is_header(line):
    return line.startswith('#zelvin-')


def decode(value):
    """A percent-encoded value (the bytes of a name from the game) as the name's shown text."""
    return name_text(_ESCAPE.sub(lambda m: bytes([int(m.group(1), 16)]), value.encode('utf-8')))


def parse(path, line, kind):
    """The header's fields as a dict: version, session, limit, first, time, marks (a list of dicts
    number, sequence, time, label). `kind` is 'journal' or 'registry'."""
    fields = line.split('\t')
    m = _FIRST.fullmatch(fields[0])
    if not m:
        raise FileError(path, 1, 'not a Zelvin header: %s' % shown(fields[0]))
    if m.group(1) != kind:
        other = 'journal' if kind == 'registry' else 'registry'
        hint = 'give it as JOURNAL' if kind == 'registry' else 'give it with --registry'
        raise FileError(path, 1, 'this is a saved %s, not a %s (%s)' % (other, kind, hint))
    version = int(m.group(2))
    known = VERSIONS[kind]
    if version not in known:
        raise FileError(path, 1, 'format version %d: this reader reads versions 1 %s %d' % (
            version, 'and' if known[-1] == 2 else 'to', known[-1]))
    values = {}
    for field in fields[1:]:
        key, eq, value = field.partition('=')
        if not eq:
            raise FileError(path, 1, 'bad header field %s' % shown(field))
        values[key] = value
    header = {'version': version}
    checks = (('session', _SESSION.fullmatch), ('limit', _count), ('first', _count), ('time', _TIME.fullmatch))
    for key, check in checks:
        if key not in values:
            raise FileError(path, 1, 'the header has no %s' % key)
        if not check(values[key]):
            raise FileError(path, 1, 'bad header %s %s' % (key, shown(values[key])))
    header['session'] = values['session']
    header['limit'] = int(values['limit'])
    header['first'] = int(values['first'])
    header['time'] = float(values['time'])
    header['marks'] = _marks(path, values.get('marks', ''))
    return header


def _marks(path, text):
    marks = []
    for item in text.split(',') if text else ():
        m = _MARK.fullmatch(item)
        if not m or int(m.group(2)) > UINT64_MAX:
            raise FileError(path, 1, 'bad mark %s' % shown(item))
        mark = {'number': int(m.group(1)), 'sequence': int(m.group(2)), 'time': float(m.group(3)),
                'label': decode(m.group(4))}
        if marks and mark['number'] == marks[-1]['number']:
            raise FileError(path, 1, 'mark %d is given twice' % mark['number'])
        if marks and (mark['number'] < marks[-1]['number'] or mark['sequence'] < marks[-1]['sequence']):
            raise FileError(path, 1, 'mark %d is out of order' % mark['number'])
        marks.append(mark)
    return marks


class SessionError(Exception):
    pass


def check_same_session(journal_path, journal_header, registry_path, registry_header):
    """Refuses a journal and a registry that two different loads of the plug-in saved. A version 1
    file beside a version 2 one came from another build of the plug-in, so from another load too."""
    if journal_header is None and registry_header is None:
        return
    ids = [h['session'] if h else 'no session' for h in (journal_header, registry_header)]
    if ids[0] != ids[1]:
        raise SessionError('%s and %s come from different sessions (%s, %s)' % (
            journal_path, registry_path, ids[0], ids[1]))
