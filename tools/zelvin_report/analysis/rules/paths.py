"""The call paths the tables, --folded and --speedscope show: a registry stack less the frames that
tell nothing about where it differs from the others. The page applies the same rule
(viewer/src/analysis/frames.js); tests/fixtures/stack_paths.txt holds the cases both are checked on.

- The plug-in's own frames (module `Zelvin.dll`) are never shown: a return address into the
  plug-in is its detour of a hooked engine function, which the frame beside it already stands in.
- Folded (the default): first each stack loses the frames in system modules (SYSTEM_MODULES) at
  its outer end, where threads start; then every stack loses the longest run of outermost frames
  all of them share (the main loop). A stack always keeps its innermost frame, its site. Stacks
  not stored (`?`) and empty ones take no part in finding the shared run.
"""

PLUGIN_MODULE = 'zelvin.dll'
SYSTEM_MODULES = frozenset(('ntdll.dll', 'kernel32.dll', 'kernelbase.dll', 'user32.dll', 'msvcrt.dll',
                            'ucrtbase.dll'))


def module_of(frame):
    """The module of a frame, lower case (`game.exe+0x10`, `game.exe!tick+0x4`: `game.exe`), or ''."""
    bang = frame.find('!')
    if bang > 0:
        return frame[:bang].lower()
    module, plus, _ = frame.rpartition('+0x')
    return module.lower() if plus else ''


def without_plugin(frames):
    """The frames less the plug-in's own."""
    return [f for f in frames if module_of(f) != PLUGIN_MODULE]


def _outer_system_cut(frames):
    """How many frames remain once those in system modules at the outer end are cut (at least 1)."""
    n = len(frames)
    while n > 1 and module_of(frames[n - 1]) in SYSTEM_MODULES:
        n -= 1
    return n


def fold(stacks):
    """(the stacks folded, the shared outermost frames cut from every one, outermost last).
    `stacks` are lists of frames innermost first, plug-in frames already left out; `?` and [] are
    kept as they are."""
    cut = [s[:_outer_system_cut(s)] if s and s != ['?'] else s for s in stacks]
    shared = None
    for s in cut:
        if not s or s == ['?']:
            continue
        if shared is None:
            shared = list(s)
            continue
        n = 0
        while n < len(shared) and n < len(s) and shared[-1 - n] == s[-1 - n]:
            n += 1
        shared = shared[len(shared) - n:]
        if not shared:
            break
    shared = shared or []
    out = []
    cut_most = 0   # the frames cut from the stack that lost most: the shared run less a site kept
    for s in cut:
        if s and s != ['?'] and shared:
            n = min(len(shared), len(s) - 1)
            s = s[:len(s) - n]
            cut_most = max(cut_most, n)
        out.append(s)
    return out, shared[len(shared) - cut_most:]


class Paths:
    """The shown frames of each of a registry's stacks (by its number in registry.stacks), folded
    or not; `shared` the frames folded away."""

    def __init__(self, registry, frame_name, folded=True):
        texts = registry.stacks.texts if registry is not None else []
        raw = [without_plugin([frame_name(f) for f in t.split(' ')]) if t and t != '?' else ([t] if t else [])
               for t in texts]
        self.stacks, self.shared = fold(raw) if folded else (raw, [])

    def stack(self, n):
        return self.stacks[n]
