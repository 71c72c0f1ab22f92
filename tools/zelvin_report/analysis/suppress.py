"""Suppression lists: groups of known caches and the like, hidden from the block tables.

One pattern a line; blanks around it are dropped, and a blank line or one whose first character
is '#' says nothing. A line `FIELD:PATTERN` matches one field of a group:

    site:zelvin_host.exe+0x66c0     the allocation site (the stack's first frame)
    frame:zelvin_host.exe+0x66c0    any frame of the stack, the site included
    class:*Cache*                   the class, decorated (.?AVCache@@) or readable (Cache)
    script-class:Item*              the script class of the block's object
    script-name:Cache_*             the object's name

and a line of no such field (nor `any:`) matches any of them. `*` is any run of characters, none
included; every other character is itself (case counts), and the pattern matches the whole text.
A field the group has no text for (no class, no script name) matches nothing. A frame or site
matches by its saved text or by the name --symbols gives it.

The page applies the same rule (viewer/src/analysis/suppress.js); tests/fixtures/suppressions.txt holds
the cases both are checked on.
"""
import operator
from itertools import compress

from .rules.demangle import readable
from .groups import NONE, subset
from ..input.lines import FileError, file_text

FIELDS = ('site', 'frame', 'class', 'script-class', 'script-name')
ANY = 'any'


def parse(text):
    """The rules of a list's text: (field or None for any, the pattern's parts between its '*'s)."""
    rules = []
    for line in text.split('\n'):
        line = line.strip(' \t\r')
        if not line or line.startswith('#'):
            continue
        field, colon, pattern = line.partition(':')
        if colon and (field in FIELDS or field == ANY):
            rules.append((None if field == ANY else field, pattern.split('*')))
        else:
            rules.append((None, line.split('*')))
    return rules


def matches(parts, text):
    """Whether `text` is the pattern whose parts (between its '*'s) are `parts`: the first part
    begins it, the last ends it, the others follow in order between."""
    if not text:
        return False
    if len(parts) == 1:
        return text == parts[0]
    first, last = parts[0], parts[-1]
    if len(text) < len(first) + len(last) or not text.startswith(first) or not text.endswith(last):
        return False
    at, end = len(first), len(text) - len(last)
    for part in parts[1:-1]:
        found = text.find(part, at, end)
        if found < 0:
            return False
        at = found + len(part)
    return True


def hides(rules, group):
    """Whether a list's rules hide a group: a dict of each field's texts (FIELDS; `class` the
    decorated and the readable name, `frame` every frame), as group() makes it."""
    for field, parts in rules:
        for f in (field,) if field else FIELDS:
            for text in group.get(f, ()):
                if matches(parts, text):
                    return True
    return False


def group(site='', frames=(), cls='', script_class='', script_name=''):
    """A group of saved texts, in the form hides() reads."""
    return {'site': (site,), 'frame': tuple(frames) or (site,), 'class': (cls, readable(cls)),
            'script-class': (script_class,), 'script-name': (script_name,)}


def read(path):
    """The rules of a suppression file, its text read as the plug-in's files are (names as their
    shown texts); FileError when it cannot be read."""
    try:
        with open(path, 'rb') as f:
            data = f.read()
    except OSError as e:
        raise FileError(path, None, 'cannot read the suppression list: %s' % (e.strerror or e)) from None
    return parse(file_text(data))


def block_group(texts, site, stack, cls, script):
    """The group of a block's numbers (as Blocks holds them): each frame both as saved and as
    --symbols names it."""
    registry = texts.registry
    sites = frames = ()
    script_name = script_class = ''
    if registry is not None:
        if site != NONE:
            sites = tuple({registry.sites.texts[site], texts.site(site)})
        text = registry.stacks.texts[stack] if stack != NONE else ''
        saved = text.split(' ') if text and text != '?' else []
        frames = tuple(set(saved) | {texts.frame_name(f) for f in saved}) or sites
        script_name, _, script_class = registry.scripts.texts[script].partition('\t')
    name = texts.classes.texts[cls]
    return {'site': sites, 'frame': frames, 'class': (name, readable(name)),
            'script-class': (script_class,), 'script-name': (script_name,)}


class Hiding:
    """A list's rules applied to sets of blocks; what it hid of the first set it was given (the
    registry's live blocks, or the journal's survivors without a registry) is `hid`."""

    def __init__(self, rules, texts, path):
        self.rules, self.texts = rules, texts
        self.verdicts = {}
        self.hid = {'file': path, 'lines': len(rules), 'groups': 0, 'blocks': 0, 'bytes': 0}
        self._counted = False

    def visible(self, blocks):
        """The blocks the rules leave, as a Blocks of their own. A group is judged once; the million
        rows' keys are never held at once (a list of them would take a hundred MB)."""
        columns = (blocks.site, blocks.stack, blocks.cls, blocks.script)
        verdicts = self.verdicts
        present = dict.fromkeys(zip(*columns))
        for key in present:
            if key not in verdicts:
                verdicts[key] = hides(self.rules, block_group(self.texts, *key))
        hidden = bytearray(map(verdicts.__getitem__, zip(*columns)))
        if not self._counted:
            self._counted = True
            self.hid['groups'] = sum(map(verdicts.__getitem__, present))
            self.hid['blocks'] = sum(hidden)
            self.hid['bytes'] = sum(compress(blocks.length, hidden))
        return subset(blocks, bytearray(map(operator.not_, hidden)))
