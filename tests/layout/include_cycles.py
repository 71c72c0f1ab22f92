"""Fails when the tracer's folders include each other in a cycle.

Usage: include_cycles.py REPO

Reads every `#include "tracer/FOLDER/..."` in the sources under REPO/tracer/ and draws an arrow
from the including file's folder to the included one (a folder is the first level below tracer/:
tracer/attribution/frames/ counts as attribution). Arrows within a folder are not counted. Exit
code 0, with the folders printed bottom up, when the arrows have no cycle; otherwise 1, with each
cycle named folder by folder and, for each arrow of it, the include lines that draw it.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"tracer/([^/"]+)/')
SOURCES = ('.h', '.hpp', '.c', '.cpp', '.inc')


def folder_arrows(tracer_dir):
    """{(from, to): [where, ...]}: each arrow between two folders, with the lines that draw it."""
    arrows = {}
    for top, dirs, files in os.walk(tracer_dir):
        dirs.sort()
        rel = os.path.relpath(top, tracer_dir)
        if rel == '.':
            continue   # files directly in tracer/ belong to no folder
        source = rel.split(os.sep)[0]
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(top, name)
            with open(path, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m and m.group(1) != source:
                        where = '%s:%d: %s' % (os.path.relpath(path, os.path.dirname(tracer_dir)), number,
                                               line.strip())
                        arrows.setdefault((source, m.group(1)), []).append(where)
    return arrows


def cycles(arrows):
    """The cycles to name: within each strongly connected group of folders (Tarjan), its pairs of
    folders that include each other, or one shortest cycle; sorted for a stable message."""
    graph = {}
    for a, b in arrows:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def connect(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                connect(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for v in sorted(graph):
        if v not in index:
            connect(v)
    found = []
    for group in sorted(groups):
        members = set(group)
        # Each pair of folders that include each other is named, the plainest case to mend; a
        # group without one is named by a shortest cycle through its first folder.
        pairs = [[a, b, a] for a in group for b in sorted(graph[a] & members) if a < b and a in graph[b]]
        found.extend(pairs or [shortest_cycle(group[0], graph, members)])
    return found


def shortest_cycle(start, graph, members):
    paths = {start: [start]}
    queue = [start]
    while queue:
        v = queue.pop(0)
        for w in sorted(graph[v] & members):
            if w == start:
                return paths[v] + [start]
            if w not in paths:
                paths[w] = paths[v] + [w]
                queue.append(w)
    return [start]


def bottom_up(arrows):
    """The folders in an order where each includes only those before it (no cycle assumed)."""
    graph = {}
    for a, b in arrows:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    order, done = [], set()
    while len(done) < len(graph):
        ready = sorted(v for v in graph if v not in done and graph[v] <= done)
        if not ready:
            raise ValueError('a cycle that cycles() missed among %s' % sorted(set(graph) - done))
        order.extend(ready)
        done.update(ready)
    return order


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    tracer_dir = os.path.join(argv[1], 'tracer')
    if not os.path.isdir(tracer_dir):
        print('include_cycles: no folder %s' % tracer_dir, file=sys.stderr)
        return 2
    arrows = folder_arrows(tracer_dir)
    found = cycles(arrows)
    if not found:
        print('no include cycle between tracer folders; bottom up: %s' % ', '.join(bottom_up(arrows)))
        return 0
    for cycle in found:
        print('include cycle between tracer folders: %s' % ' -> '.join(cycle))
        for a, b in zip(cycle, cycle[1:]):
            print('  %s -> %s:' % (a, b))
            for where in arrows[(a, b)]:
                print('    %s' % where)
    print('include_cycles: FAILED: %d cycle(s)' % len(found))
    return 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
