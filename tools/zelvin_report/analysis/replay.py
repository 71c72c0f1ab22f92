"""The journal replayed event by event: the window's figures, the live level after each line and
the blocks still live at its end.

The journal is a window that may start in the middle of things. What it can tell:
- blocks allocated inside the window, with their lengths, and which of them it saw freed;
- a DEALLOC of a block it never saw allocated (allocated before the window: its length is
  unknown, a DEALLOC line carries none), counted but not in the curve;
- an ALLOC at an address that is still live means the release in between went unrecorded
  (tracing was off for a while): the earlier block is taken as gone.

A block's state comes from its object events since its latest allocation, by the rule of
rules/block_states.tsv (its table is input/block_states.py): onAdd and a successful registration
make it `object`, onRemove `removed`, a failed registration `refused` -- unless the object stands
registered (a successful registration since the allocation and no onRemove after it), which a
second, failed registration does not change. A fresh ALLOC is a `block` again.
tests/fixtures/block_states.txt pins the rule.

A live block is one int in a dict keyed by address: its length in the low 32 bits, then its state
(2 bits), whether it stands registered (1 bit) and its class's number. The addresses the window
freed are kept apart, in an array: with the live ones, they are the addresses the window named.
"""
import operator
from array import array
from itertools import compress

from ..input.block_states import AFTER, EVENTS

LENGTH = 0xFFFFFFFF
# The state's code and the standing bit are the rule's code (rules/block_states.tsv): its state
# in the low two bits, its standing registered in the third.
STATE_SHIFT, _STANDING, CLASS_SHIFT = 32, 1 << 34, 35
_CODE_MASK = 7 << STATE_SHIFT
_ADDED, _REGISTERED, _REFUSED, _REMOVED = (
    AFTER[EVENTS.index(e)] for e in ('added', 'registered', 'register_failed', 'removed'))


def length_of(value):
    return value & LENGTH


def state_of(value):
    return (value >> STATE_SHIFT) & 3


def class_of(value):
    return value >> CLASS_SHIFT


class Replay:
    def __init__(self, classes):
        self.classes = classes          # Names of class texts, shared with the registry
        self.live = {}                  # address -> packed block, allocated inside the window
        self.named = array('I')         # addresses the window freed (some more than once)
        self.objects = {}               # address -> class number: added and not (yet) removed
        self.registered_before = set()  # addresses of blocks from before the window standing registered
        self.refusals = []              # [class number, kept]
        self.refusals_at = {}           # address -> its refusals
        self.curve = array('q')         # live bytes after each line (blocks from before not included)
        self.blocks_curve = array('i')  # live blocks after each line
        self.level = 0
        self.count = 0
        self.kinds = [0, 0, 0, 0, 0]    # in journal.KINDS order
        self.failed_allocations = self.null_deletes = self.unseen = self.unrecorded_releases = 0
        self.allocated = self.allocated_bytes = self.freed = self.freed_bytes = self.freed_from_before = 0

    def feed(self, lines):
        """Replays lines as journal.py's patterns found them: (time, address, length, D, class,
        result, seen, R) tuples, one group set by kind. A million lines a second or so: everything
        the loop touches is a local."""
        from ..input.journal import BadLine
        live, objects, classes = self.live, self.objects, self.classes
        class_ids = classes.ids
        named_append = self.named.append
        registered_before = self.registered_before
        refusals, refusals_at = self.refusals, self.refusals_at
        curve_append, blocks_append = self.curve.append, self.blocks_curve.append
        live_get, objects_pop = live.get, objects.pop
        level, count = self.level, self.count
        allocs = deallocs = adds = registers = removes = 0
        failed = nulls = unseen = unrecorded = 0
        allocated = allocated_bytes = freed = freed_bytes = freed_before = 0
        for _, a, length, d, cls, result, seen, r in lines:
            a = int(a, 16)
            if length:
                allocs += 1
                n = int(length)
                if n < 0:
                    if n < -2147483648:
                        raise BadLine()
                    n &= LENGTH
                elif n > 2147483647:
                    raise BadLine()
                if a == 0:
                    failed += 1
                else:
                    if a in live:
                        unrecorded += 1
                        level -= live[a] & LENGTH
                        count -= 1
                    live[a] = n
                    if a in objects:
                        del objects[a]
                    if a in registered_before:
                        registered_before.discard(a)
                    allocated += 1
                    allocated_bytes += n
                    level += n
                    count += 1
            elif d:
                deallocs += 1
                if a == 0:
                    nulls += 1
                else:
                    old = live.pop(a, None)
                    if old is not None:
                        freed += 1
                        freed_bytes += old & LENGTH
                        level -= old & LENGTH
                        count -= 1
                    else:
                        freed_before += 1
                    named_append(a)
                    if a in objects:
                        del objects[a]
                    if a in registered_before:
                        registered_before.discard(a)
                    if a in refusals_at:
                        for refusal in refusals_at.pop(a):
                            refusal[1] = False
            elif cls or not (result or r):   # an onAdd whose type record named no class has no text
                adds += 1
                c = class_ids.get(cls)
                if c is None:
                    c = classes.id(cls)
                objects[a] = c
                old = live_get(a)
                if old is not None:
                    live[a] = (old & LENGTH) | (_ADDED[old >> STATE_SHIFT & 7] << STATE_SHIFT) | (c << CLASS_SHIFT)
            elif result:
                registers += 1
                res = int(result)
                if res > 255:   # the low byte of the host's result
                    raise BadLine()
                if seen == '0':
                    unseen += 1
                old = live_get(a)
                if res == 0:
                    standing = (old & _STANDING) if old is not None else a in registered_before
                    c = class_of(old) if old is not None else objects.get(a, 0)
                    refusal = [c, not standing]
                    refusals.append(refusal)
                    if not standing:
                        refusals_at.setdefault(a, []).append(refusal)
                        objects_pop(a, None)   # an onAdd before a refusal did not add the object
                    if old is not None:
                        live[a] = (old & ~_CODE_MASK) | (_REFUSED[old >> STATE_SHIFT & 7] << STATE_SHIFT)
                else:
                    # Registered (again): the object is in the simulation, whatever its earlier
                    # refusal or removal said.
                    if a in refusals_at:
                        for refusal in refusals_at.pop(a):
                            refusal[1] = False
                    if old is not None:
                        live[a] = (old & ~_CODE_MASK) | (_REGISTERED[old >> STATE_SHIFT & 7] << STATE_SHIFT)
                        if class_of(old):
                            objects[a] = class_of(old)
                    else:
                        registered_before.add(a)
            else:
                removes += 1
                objects_pop(a, None)
                registered_before.discard(a)
                old = live_get(a)
                if old is not None:
                    live[a] = (old & ~_CODE_MASK) | (_REMOVED[old >> STATE_SHIFT & 7] << STATE_SHIFT)
            curve_append(level)
            blocks_append(count)
        self.level, self.count = level, count
        k = self.kinds
        k[0] += allocs
        k[1] += deallocs
        k[2] += adds
        k[3] += registers
        k[4] += removes
        self.failed_allocations += failed
        self.null_deletes += nulls
        self.unseen += unseen
        self.unrecorded_releases += unrecorded
        self.allocated += allocated
        self.allocated_bytes += allocated_bytes
        self.freed += freed
        self.freed_bytes += freed_bytes
        self.freed_from_before += freed_before

    def named_in(self, addresses, in_live=None):
        """For each of `addresses`, whether an ALLOC or DEALLOC of the window named it (a flag a
        byte); `in_live`, whether each is live at the end, when known already."""
        if in_live is None:
            in_live = bytearray(map(self.live.__contains__, addresses))
        # The addresses that are not live, as a set, met by the freed ones: a set of the freed
        # addresses instead would take three times the memory of their array.
        others = set(compress(addresses, map(operator.not_, in_live)))
        freed = set(filter(others.__contains__, self.named))
        del others
        return bytearray(map(operator.or_, in_live, map(freed.__contains__, addresses)))

    def states(self):
        """address -> state name of every block live at the end (for the state fixture)."""
        from ..input.block_states import STATES
        return {a: STATES[state_of(v)] for a, v in self.live.items()}
