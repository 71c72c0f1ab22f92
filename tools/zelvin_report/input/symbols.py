"""Names for frames (`module+0xOFFSET`) from symbol maps, one map per module; a frame the plug-in
named from its module's exports (`module!export+0xDELTA`) keeps its name (tests/fixtures/frame_names.txt).

Two kinds of map are read:
- the map GNU ld writes (`-Wl,-Map=FILE`): the symbols of its code, their addresses less the image
  base (`__image_base__`). A symbol is code when the input section that holds it is (`.text`,
  `.text.*`, `.text$*`, `.init`, `.fini`) in an output section that is; each one names the
  addresses from it up to the next symbol or the end of its input section. An output section of
  code also holds data (`.ctors`, `.dtors`, `.gcc_except_table`) and code that lists no symbol (the
  C runtime's startup code before its first public symbol): an address there is named by nothing;
- a plain list: one symbol a line, its offset from the module's load address in hex (`0x` optional)
  and its name, or `module+0xOFFSET name` to name the module on the line itself; `#` starts a
  comment line. A list tells no sections: each line is taken for a code symbol, naming the addresses
  up to the next one, so it should list code symbols only.

A map belongs to the module named by `MODULE=FILE`, or else to the module whose name less its
extension is the map's file name less its own (`zelvin_host.map` names `zelvin_host.exe`'s frames),
without regard to case; either name is taken as it is written (`My Game.exe=...`, `Spiel_ä.map`)
and matched to the frames' text of it, where a blank reads `\x20` and a `!` `\x21`. A frame reads `module!symbol+0xDELTA` (`module!symbol` at the symbol's own
address); a frame outside every symbol of its module's map keeps its text. The page names frames
by the same rules (viewer/src/read/symbols.js; it is checked on tests/fixtures/frame_names.txt and on
the maps of tests/fixtures/symbols/).
"""
import os
import re
from array import array
from bisect import bisect_right

from .lines import FileError, name_text, printable, shown

_LD_MARK = 'Linker script and memory map'
_LD_OUTPUT = re.compile(r'(\.[^\s]+)\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)')
_LD_OUTPUT_NAME = re.compile(r'(\.[^\s]+)$')
_LD_WRAPPED = re.compile(r'\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)')
_LD_INPUT = re.compile(r' ([^\s*][^\s]*)(?:\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+))?')
_HEX = re.compile(r'[0-9a-f]+')
_LD_SYMBOL = re.compile(r'\s+0x([0-9a-fA-F]+)\s+(?!0x[0-9a-fA-F]+(?:\s|$))([^\s].*?)\s*$')
_LD_IMAGE_BASE = re.compile(r'\s+0x([0-9a-fA-F]+)\s+(?:__image_base__|___ImageBase) = ')
_PLAIN = re.compile(r'(?:(\S+)\+)?(?:0x)?([0-9a-fA-F]{1,8})\s+([^\s].*?)\s*$')   # a module may hold '+'
_CODE_SECTIONS = ('.text', '.init', '.fini')
_CODE_INPUTS = ('.text', '.init', '.fini', '.gnu.linkonce.t.')
_NO_CODE = (0, 0)   # the bounds of an input section that holds no code


def stem(module):
    return os.path.splitext(os.path.basename(module))[0].lower()


def shown_stem(name):
    """The stem of a module's name given as it is (a map's file name, a MODULE= argument) in the
    form the frames show it: by the plug-in's rule of names, a blank among them as \\x20 and a `!`
    as \\x21."""
    return stem(name_text(os.fsencode(os.path.basename(name))).replace(' ', '\\x20').replace('!', '\\x21'))


class Module:
    """Symbols of one module: starts (offsets, ascending), names, ends (where each one's section
    ends, or None)."""

    def __init__(self):
        self.symbols = []   # (offset, name, end or None)

    def finish(self):
        self.symbols.sort(key=lambda s: s[0])
        self.starts = array('Q', (s[0] for s in self.symbols))
        self._offsets = None

    def offset_of(self, name):
        """Where the map puts a symbol of this name (as a C compiler decorates it, or bare), or None."""
        if self._offsets is None:
            self._offsets = {}
            for start, symbol, _ in reversed(self.symbols):
                self._offsets[symbol] = start   # of one name listed twice, the lowest
        found = self._offsets.get(name)
        return self._offsets.get('_' + name) if found is None else found

    def name(self, offset):
        i = bisect_right(self.starts, offset) - 1
        if i < 0:
            return None
        start, name, end = self.symbols[i]
        if end is not None and offset >= end:
            return None
        return name if offset == start else '%s+0x%x' % (name, offset - start)


class Symbols:
    def __init__(self):
        self.modules = {}   # module name less extension, lower case -> Module
        self._cache = {}

    def load(self, spec):
        """Reads one --symbols argument: FILE or MODULE=FILE."""
        module, eq, path = spec.partition('=')
        if not eq or not module or os.path.exists(spec):
            module, path = None, spec
        try:
            with open(path, 'rb') as f:
                text = f.read().decode('utf-8', 'backslashreplace')
        except OSError as e:
            raise FileError(path, None, 'cannot read the symbol map: %s' % (e.strerror or e)) from None
        lines = text.splitlines()
        default = shown_stem(module or path)
        if _LD_MARK in lines or any(line.startswith(_LD_MARK) for line in lines[:4000]):
            self._ld_map(lines, default)
        else:
            self._plain(path, lines, default)
        for m in self.modules.values():
            m.finish()

    def _module(self, name):
        return self.modules.setdefault(name, Module())

    def _ld_map(self, lines, name):
        base = 0
        for line in lines:
            m = _LD_IMAGE_BASE.match(line)
            if m:
                base = int(m.group(1), 16)
                break
        module = self._module(name)
        in_map = False
        section = None      # (start, end) of the executable output section being read
        part = None         # (start, end) of its input section being read; _NO_CODE for data
        pending = None      # an output section whose name stood alone on its line
        pending_part = None  # the same of an input section
        for line in lines:
            if not in_map:
                in_map = line.startswith(_LD_MARK)
                continue
            if line[:1] == '.':
                m = _LD_OUTPUT.match(line)
                if m:
                    section = self._section(m.group(1), m.group(2), m.group(3), _CODE_SECTIONS)
                    pending = None
                else:
                    n = _LD_OUTPUT_NAME.match(line)
                    pending = n.group(1) if n else None
                    section = None
                part = pending_part = None
                continue
            if pending:
                m = _LD_WRAPPED.match(line)
                if m:
                    section = self._section(pending, m.group(1), m.group(2), _CODE_SECTIONS)
                pending = None
                continue
            if line[:1] not in (' ', '\t'):
                if line.strip():
                    section = None   # LOAD, OUTPUT, other output sections' lines
                continue
            if section is None:
                continue
            m = _LD_INPUT.match(line)
            if m:
                if m.group(2):
                    part = self._section(m.group(1), m.group(2), m.group(3), _CODE_INPUTS) or _NO_CODE
                    pending_part = None
                else:
                    pending_part, part = m.group(1), _NO_CODE
                continue
            if pending_part:
                m = _LD_WRAPPED.match(line)
                if m:
                    part = self._section(pending_part, m.group(1), m.group(2), _CODE_INPUTS) or _NO_CODE
                    pending_part = None
                    continue
                pending_part = None
            if ' = ' in line or 'PROVIDE' in line:
                continue
            m = _LD_SYMBOL.match(line)
            if not m:
                continue
            address = int(m.group(1), 16)
            # A symbol listed before any input section is bounded by its output section alone.
            start, end = part or section
            if start <= address < end and section[0] <= address < section[1] and address >= base:
                module.symbols.append((address - base, printable(m.group(2)), end - base))

    @staticmethod
    def _section(name, start, size, code):
        if not name.startswith(code):
            return None
        start = int(start, 16)
        return start, start + int(size, 16)

    def _plain(self, path, lines, name):
        for number, line in enumerate(lines, 1):
            text = line.strip()
            if not text or text.startswith('#'):
                continue
            m = _PLAIN.fullmatch(text)
            if not m:
                raise FileError(path, number, 'not a symbol line (offset and name): %s' % shown(text))
            module = stem(m.group(1)) if m.group(1) else name
            self._module(module).symbols.append((int(m.group(2), 16), printable(m.group(3)), None))

    def frame(self, text):
        """A frame's text with its symbol's name, when a map has one."""
        named = self._cache.get(text)
        if named is None:
            named = self._cache[text] = self._name(text)
        return named

    def _name(self, text):
        # A frame with a '!' was named by the plug-in from its module's exports. It keeps that name,
        # unless the map knows the export: then the export gives the offset, and the map names it
        # (an export reaches far past its own code in a module that exports little).
        # (A '!' in a module's own name reads \x21 in a frame.)
        module, bang, named = text.partition('!')
        if bang:
            m = self.modules.get(stem(module))
            export, plus, delta = named.partition('+0x')
            start = m.offset_of(export) if m is not None else None
            if start is None or (plus and not _HEX.fullmatch(delta)):
                return text
            name = m.name(start + (int(delta, 16) if plus else 0))
            return '%s!%s' % (module, name) if name else text
        module, plus, offset = text.rpartition('+0x')
        if not plus:
            return text
        m = self.modules.get(stem(module))
        if m is None:
            return text
        name = m.name(int(offset, 16))
        return '%s!%s' % (module, name) if name else text
