"""Readable class names from the decorated names of the game's type records.

    .?AVScriptObject@@            ScriptObject
    .?AVInner@Outer@@             Outer::Inner          (scopes are written innermost first)
    .?AUPoint@@                   Point                 (a struct)
    .?AV?$Vector@H@@              Vector<int>
    .?AV?$Holder@VScriptObject@@@@  Holder<ScriptObject>

Anything this does not decode stays as it is: a lookup's failure code ("0", "-1" .. "-5"), an
empty name, a name of another form. The cases are in tests/fixtures/class_names.tsv.
"""
import functools
import re

_IDENTIFIER = re.compile(r'[A-Za-z_$][A-Za-z0-9_$]*@')
_PRIMITIVES = {
    'C': 'signed char', 'D': 'char', 'E': 'unsigned char', 'F': 'short', 'G': 'unsigned short',
    'H': 'int', 'I': 'unsigned int', 'J': 'long', 'K': 'unsigned long', 'M': 'float', 'N': 'double',
    'O': 'long double', 'X': 'void',
}
_EXTENDED = {'_J': '__int64', '_K': 'unsigned __int64', '_N': 'bool', '_W': 'wchar_t', '_S': 'char16_t',
             '_U': 'char32_t', '_Q': 'char8_t'}
_POINTERS = {'P': '*', 'Q': '* const', 'A': '&', '$$Q': '&&'}
_CV = {'A': '', 'B': 'const ', 'C': 'volatile ', 'D': 'const volatile '}


class _Undecodable(Exception):
    pass


class _Reader:
    def __init__(self, text, at):
        self.text, self.at = text, at

    def take(self, prefix):
        if self.text.startswith(prefix, self.at):
            self.at += len(prefix)
            return True
        return False

    def peek(self):
        if self.at >= len(self.text):
            raise _Undecodable()
        return self.text[self.at]

    def qualified(self, names):
        """Scopes up to the closing '@', innermost first in the text; returned outermost first."""
        parts = []
        while not self.take('@'):
            parts.append(self.fragment(names))
        if not parts:
            raise _Undecodable()
        return '::'.join(reversed(parts))

    def fragment(self, names):
        c = self.peek()
        if c.isdigit():
            self.at += 1
            if int(c) >= len(names):
                raise _Undecodable()
            return names[int(c)]
        if self.take('?$'):
            inner = []
            name = self.identifier(inner)
            args = []
            while not self.take('@'):
                args.append(self.type(inner))
            text = '%s<%s>' % (name, ','.join(args))
            _remember(names, text)
            return text
        return self.identifier(names)

    def identifier(self, names):
        m = _IDENTIFIER.match(self.text, self.at)
        if not m:
            raise _Undecodable()
        self.at = m.end()
        text = m.group()[:-1]
        _remember(names, text)
        return text

    def type(self, names):
        c = self.peek()
        if c in _PRIMITIVES:
            self.at += 1
            return _PRIMITIVES[c]
        for code, text in _EXTENDED.items():
            if self.take(code):
                return text
        for code in ('V', 'U', 'T'):
            if self.take(code):
                return self.qualified(names)
        if self.take('W4'):
            return self.qualified(names)
        if self.take('$0'):
            return str(self.number())
        for code, suffix in _POINTERS.items():
            if self.take(code):
                cv = self.peek()
                if cv not in _CV:
                    raise _Undecodable()
                self.at += 1
                return _CV[cv] + self.type(names) + suffix
        raise _Undecodable()

    def number(self):
        negative = self.take('?')
        c = self.peek()
        if c.isdigit():
            self.at += 1
            value = int(c) + 1
        else:
            value = 0
            while not self.take('@'):
                c = self.peek()
                if not 'A' <= c <= 'P':
                    raise _Undecodable()
                value = value * 16 + ord(c) - ord('A')
                self.at += 1
        return -value if negative else value


def _remember(names, text):
    if len(names) < 10 and text not in names:
        names.append(text)


@functools.lru_cache(maxsize=4096)
def readable(decorated):
    """The readable form of a decorated type name, or the name unchanged when it does not decode."""
    for prefix in ('.?AW4', '.?AV', '.?AU', '.?AT'):
        if decorated.startswith(prefix):
            break
    else:
        return decorated
    reader = _Reader(decorated, len(prefix))
    try:
        text = reader.qualified([])
    except (_Undecodable, RecursionError):
        return decorated
    return text if reader.at == len(decorated) else decorated
