"""Readable class names from the decorated names of the game's type records.

    .?AVScriptObject@@            ScriptObject
    .?AVInner@Outer@@             Outer::Inner          (scopes are written innermost first)
    .?AUPoint@@                   Point                 (a struct)
    .?AV?$Vector@H@@              Vector<int>
    .?AV?$Holder@VScriptObject@@@@  Holder<ScriptObject>

Anything this does not decode stays as it is: a lookup's failure code ("0", "-1" .. "-5"), an
empty name, a name of another form. The codes are the shared ones of rules/class_name_codes.tsv
(class_name_codes.py is generated from it); the cases are in tests/fixtures/class_names.tsv.
"""
import functools
import re

from .class_name_codes import EXTENDED, INDIRECTION, PRIMITIVE, REFERENT, TAG

_IDENTIFIER = re.compile(r'[A-Za-z_$][A-Za-z0-9_$]*@')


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
                args.append(str(self.number()) if self.take('$0') else self.type(inner))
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
        for code in TAG:
            if self.take(code):
                if code == 'W':   # an enum: its underlying type's digit first
                    if not '0' <= self.peek() <= '7':
                        raise _Undecodable()
                    self.at += 1
                return self.qualified(names)
        if self.take('_'):
            for code, text in EXTENDED.items():
                if self.take(code):
                    return text
            raise _Undecodable()
        for code, mark in INDIRECTION.items():
            if self.take(code):
                self.take('E')   # __ptr64, in 64-bit names
                for cv, cv_text in REFERENT.items():
                    if self.take(cv):
                        return (cv_text + ' ' if cv_text else '') + self.type(names) + mark
                raise _Undecodable()
        c = self.peek()
        if c in PRIMITIVE:
            self.at += 1
            return PRIMITIVE[c]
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
    if not decorated.startswith('.?A'):
        return decorated
    reader = _Reader(decorated, 3)
    try:
        text = reader.type([])
    except (_Undecodable, RecursionError):
        return decorated
    return text if reader.at == len(decorated) else decorated
