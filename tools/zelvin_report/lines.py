"""Reading a saved file as whole lines, with the faults every input shares."""


class FileError(Exception):
    """A fault in a file, at a line (1-based) or in the whole file (line None)."""

    def __init__(self, path, line, message):
        where = path if line is None else '%s:%d' % (path, line)
        super().__init__('%s: %s' % (where, message))


def read_lines(path, what):
    """The file's lines as text, without their line ends.

    The plug-in writes whole lines ending in "\\n", so a last line without one is a copy cut
    short. A "\\r" before the "\\n" is dropped: a copy that went through a text-mode tool is
    still the same file. Bytes outside ASCII decode to U+FFFD, which no line pattern accepts.
    """
    try:
        with open(path, 'rb') as f:
            data = f.read()
    except OSError as e:
        raise FileError(path, None, 'cannot read the %s: %s' % (what, e.strerror or e)) from None
    if not data:
        raise FileError(path, 1, 'empty file, not a saved %s' % what)
    lines = data.split(b'\n')
    if lines[-1]:
        raise FileError(path, len(lines), 'truncated: the last line has no line end')
    lines.pop()
    return [line[:-1].decode('ascii', 'replace') if line.endswith(b'\r') else line.decode('ascii', 'replace')
            for line in lines]


def shown(text, limit=40):
    """A line's text for a message: quoted, escaped to ASCII, cut to `limit` characters."""
    return ascii(text if len(text) <= limit else text[:limit] + '...')
