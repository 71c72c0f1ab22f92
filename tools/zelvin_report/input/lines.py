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
    still the same file. Bytes outside ASCII decode to U+FFFD, which no line pattern accepts.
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
                text = data[:end].decode('ascii', 'replace')
                if '\r' in text:
                    text = text.replace('\r\n', '\n')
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


_UNPRINTABLE = re.compile(r'[^\x20-\x7e]')


def printable(text):
    """Untrusted text (names from the game, labels, frame names) for a terminal or a table: every
    character outside printable ASCII reads '?'."""
    return _UNPRINTABLE.sub('?', text)
