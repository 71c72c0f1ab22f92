"""Reading a saved file as whole lines, in chunks, with the faults every input shares."""
import re

CHUNK = 1 << 20   # bytes read at a time: a 3M-line journal is never in memory whole


class FileError(Exception):
    """A fault in a file, at a line (1-based) or in the whole file (line None)."""

    def __init__(self, path, line, message):
        where = path if line is None else '%s:%d' % (path, line)
        super().__init__('%s: %s' % (where, message))


def chunks(path, what):
    """The file's lines as text, without their line ends, as (number of the first line, text of the
    lines each ending in "\\n") pieces of whole lines.

    The plug-in writes whole lines ending in "\\n", so a last line without one is a copy cut
    short. A "\\r" before the "\\n" is dropped: a copy that went through a text-mode tool is
    still the same file. The text is read as the plug-in writes names (see file_text).
    """
    try:
        f = open(path, 'rb')
    except OSError as e:
        raise FileError(path, None, 'cannot read the %s: %s' % (what, e.strerror or e)) from None
    with f:
        number = 1
        rest = b''
        while True:
            try:
                data = f.read(CHUNK)
            except OSError as e:
                raise FileError(path, None, 'cannot read the %s: %s' % (what, e.strerror or e)) from None
            if not data:
                break
            data = rest + data
            end = data.rfind(b'\n') + 1
            rest = data[end:]
            if end:
                text = file_text(data[:end])
                yield number, text
                number += text.count('\n')
        if number == 1 and not rest:
            raise FileError(path, 1, 'empty file, not a saved %s' % what)
        if rest:
            raise FileError(path, number, 'truncated: the last line has no line end')


def split_first(path, what):
    """(the first line, a generator of the rest as chunks() gives them)."""
    pieces = chunks(path, what)
    number, text = next(pieces)
    end = text.index('\n')
    first = text[:end]

    def rest():
        if end + 1 < len(text):
            yield number + 1, text[end + 1:]
        yield from pieces
    return first, rest()


def shown(text, limit=40):
    """A line's text for a message: quoted, escaped to ASCII, cut to `limit` characters."""
    return ascii(text if len(text) <= limit else text[:limit] + '...')


# Names from the game follow one rule in the plug-in's files, the reader's output and the page
# (docs/formats.md, "Names"; the cases are in tests/fixtures/name_texts.txt): valid UTF-8 as it
# is but for the controls (C0, DEL, C1), which read as the escapes of their UTF-8 bytes, as every
# byte that is no UTF-8 does: "\xNN", lowercase; "\" itself reads "\\".
_CONTROLS = re.compile('[\x00-\x1f\x7f-\x9f\ud800-\udfff]')
# What a file's own structure does not use: all of them but the tab and the line feed.
_FILE_CONTROLS = re.compile('[\x00-\x08\x0b-\x1f\x7f-\x9f]')
# A clean file is checked at C speed: what is left of a chunk without its printable ASCII, tabs
# and line feeds.
_PLAIN = bytes(range(0x20, 0x7f)) + b'\t\n'


def _escaped(m):
    c = m.group()
    if '\udc80' <= c <= '\udcff':   # a byte that is no UTF-8, as the system's file names keep it
        return '\\x%02x' % (ord(c) - 0xdc00)
    return ''.join('\\x%02x' % b for b in c.encode('utf-8', 'surrogatepass'))


def name_text(raw):
    """The shown text of a name's bytes, as the plug-in writes it."""
    text = raw.replace(b'\\', b'\\\\').decode('utf-8', 'backslashreplace')
    return _CONTROLS.sub(_escaped, text)


def file_text(data):
    """Bytes of a saved file as text: the names in it are shown texts already, so their escapes
    stay as they are; a byte the plug-in would have escaped (one that is no UTF-8, a control
    but the tab and the line feed) reads as that escape, so any byte sequence reads, and apart."""
    if not data.translate(None, _PLAIN):
        return data.decode('ascii')
    text = data.decode('utf-8', 'backslashreplace')
    if '\r' in text:
        text = text.replace('\r\n', '\n')
    return _FILE_CONTROLS.sub(_escaped, text)


def printable(text):
    """Text for a terminal, a table or a file: a name read from a file as it is (its escapes are
    the plug-in's); a control or a byte that is no UTF-8 (a file name's) as its escape."""
    return _CONTROLS.sub(_escaped, text)
