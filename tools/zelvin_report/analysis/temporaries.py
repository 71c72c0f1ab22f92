"""Temporary allocations: blocks the window saw allocated and freed soon after, within a number of
milliseconds or before the next mark, by class and size (a journal line names no site, so a
freed block is known only by the class its onAdd gave it and its length).

A block counts among its group's allocations when its end is known: freed, still live at the
journal's end, or handed out again at a live address (its release unrecorded, so it is never a
temporary one). "Before the next mark" holds when no mark sits between the allocation and the
release; after the last mark, any release in the window is before the next one. A failed
allocation is none.
"""
from bisect import bisect_right

from .rules.demangle import readable
from .groups import bucket_bounds


class Temporaries:
    """Fed the lines as the replay is (journal.py's tuples); `within_ms` a whole number of
    milliseconds, or None for "before the next mark", whose line indexes are `mark_lines`."""

    def __init__(self, classes, within_ms, mark_lines=()):
        self.classes = classes
        self.within_us = None if within_ms is None else within_ms * 1000
        self.marks = sorted(mark_lines)
        self.line = 0
        # address -> a live block packed in one int: when (µs, or the marks before it) << 64 | class
        # number << 32 | length (a list a block would take four times the memory)
        self.born = {}
        self.groups = {}   # (class number, size bucket) -> [allocated, bytes, temporary, bytes]

    def _end(self, block, temporary):
        length = block & 0xFFFFFFFF
        key = ((block >> 32) & 0xFFFFFFFF, length.bit_length())
        g = self.groups.get(key)
        if g is None:
            g = self.groups[key] = [0, 0, 0, 0]
        g[0] += 1
        g[1] += length
        if temporary:
            g[2] += 1
            g[3] += length

    def feed(self, lines):
        born, class_id, end = self.born, self.classes.id, self._end
        within, marks = self.within_us, self.marks
        i = self.line
        for t, a, length, d, cls, result, seen, r in lines:
            if length or d or (cls or not (result or r)):
                a = int(a, 16)
                when = int(t.replace('.', '')) if within is not None else bisect_right(marks, i)
                if length:
                    if a:
                        old = born.pop(a, None)
                        if old is not None:
                            end(old, False)
                        born[a] = when << 64 | int(length) & 0xFFFFFFFF
                elif d:
                    old = born.pop(a, None)
                    if old is not None:
                        end(old, when - (old >> 64) <= within if within is not None else when == old >> 64)
                else:
                    block = born.get(a)
                    if block is not None:
                        born[a] = block & ~(0xFFFFFFFF << 32) | class_id(cls) << 32
            i += 1
        self.line = i

    def summary(self, hides=None, limit=None):
        """The table as a JSON-ready dict; `hides(class text)` leaves a class's rows out."""
        for block in self.born.values():
            self._end(block, False)
        self.born = {}
        rows = []
        allocated = 0
        for (c, bucket), (n, n_bytes, temp, temp_bytes) in self.groups.items():
            name = self.classes.texts[c]
            if hides is not None and hides(name):
                continue
            allocated += n
            if not temp:
                continue
            low, below = bucket_bounds(bucket)
            rows.append({'class': name, 'readable': readable(name), 'from': low, 'below': below,
                         'temporary': temp, 'temporary_bytes': temp_bytes, 'allocated': n, 'allocated_bytes': n_bytes})
        rows.sort(key=lambda r: (-r['temporary'], -r['temporary_bytes'], r['class'], r['from']))
        for row in rows[limit:] if limit is not None else ():
            for k in ('class', 'readable', 'from', 'below'):
                del row[k]
        return {
            'within_ms': None if self.within_us is None else self.within_us // 1000,
            'temporary': sum(r['temporary'] for r in rows), 'temporary_bytes': sum(r['temporary_bytes'] for r in rows),
            'allocated': allocated,
            'by_class_and_size': rows,
        }
