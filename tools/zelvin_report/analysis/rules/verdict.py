"""The verdict: which groups of live blocks grew in every interval between two consecutive marks
(likely leaks), which grew in some, and which grew once and then held (settled: caches).

An interval is the span between mark g and mark g + 1; what a group left behind in it is its
blocks of generation g still live at the save. The rule and the ranking are the page's too
(viewer/src/analysis/verdict.js); tests/fixtures/verdict_cases.txt holds the cases both are checked on.

A group is a script identity (script class and name, with the engine class) in one state; a
block with no script identity is grouped by its engine class, state and call path as the tables
show it (paths.py: stacks that differ only in frames left out are one path), so that plain blocks
from two call paths stay two groups. A group's top path is its path holding the most bytes of
what it left behind.
"""
from itertools import repeat

from ...input.registry import STATES
from .held_by import group_reach, pick_key

# A group's reach, as the ranking takes it: lost before unknown before held.
REACH_RANK = {'lost': 0, None: 1, 'held': 2}
MIN_INTERVALS = 2
PATH_FRAMES = 3   # the frames of a top path shown, innermost first


def _grew(step):
    blocks, size = step
    return blocks > 0 or size > 0


def classify(growths):
    """Each growth list's class: 'leak', 'sometimes', 'settled' or None (it never grew)."""
    grew = [i for i, step in enumerate(growths) if _grew(step)]
    if not grew:
        return None
    if len(grew) == len(growths):
        return 'leak'
    if len(grew) == 1 and grew[0] < len(growths) - 1:
        return 'settled'
    return 'sometimes'


def rank_key(group):
    """The order within each list: reach, then bytes and blocks per interval (all the groups of one
    verdict have as many intervals, so the totals order them alike), largest first, then name."""
    return (REACH_RANK.get(group.get('reach')), -sum(s[1] for s in group['growth']),
            -sum(s[0] for s in group['growth']), group['name'])


def verdict(groups, intervals):
    """{'intervals', 'marks_needed', 'leaks', 'sometimes', 'settled'} of `groups` (dicts with 'name',
    'growth': a (blocks, bytes) pair per interval, and 'reach' when known)."""
    out = {'intervals': intervals, 'marks_needed': max(0, MIN_INTERVALS - intervals),
           'leaks': [], 'sometimes': [], 'settled': []}
    if out['marks_needed']:
        return out
    lists = {'leak': out['leaks'], 'sometimes': out['sometimes'], 'settled': out['settled']}
    for g in sorted(groups, key=rank_key):
        kind = classify(g['growth'])
        if kind:
            lists[kind].append(g)
    return out


def interval_count(registry):
    """The intervals between consecutive marks: the latest mark's number less one (the header keeps
    the latest mark; a file without one tells its marks by the generations it holds)."""
    marks = registry.header['marks'] if registry.header else []
    latest = max([m['number'] for m in marks] + [max(registry.generation, default=0)])
    return max(0, latest - 1)


def _group_name(g):
    """How a group reads in a sort: its fields in one text."""
    return '\t'.join([g['script_class'], g['script_name'], g['readable'], g['state'], ' '.join(g['path'])])


def registry_verdict(registry, texts, blocks=None, picks=False):
    """The verdict on a registry's live blocks (or on `blocks`, some of them: those a suppression
    list leaves), its groups as JSON-ready dicts: script_class, script_name, class, readable, state,
    path (the top path's frames, innermost first), growth ([blocks, bytes] per interval), blocks
    and bytes (their sums), reach (of the blocks it left in the intervals, by group_reach; None: not
    known); with `picks` (on the whole registry), pick: the address of the block whose chain shows
    what holds the group (held_by.pick_key)."""
    n = interval_count(registry)
    groups = {}
    # A stack counts as its shown call path (paths.py): stacks shown alike are one path.
    same = (texts.same() if texts is not None else {}).get('stack')
    rows = registry if blocks is None else blocks
    reaches = getattr(rows, 'reach', None) or repeat(0)
    for gen, length, script, cls, state, stack, reach in zip(rows.generation, rows.length, rows.script,
                                                            rows.cls, rows.state, rows.stack, reaches):
        if not 1 <= gen <= n:
            continue
        if same is not None:
            stack = same[stack]
        key = (script, cls, state, None) if script else (None, cls, state, stack)
        g = groups.get(key)
        if g is None:
            g = groups[key] = {'growth': [[0, 0] for _ in range(n)], 'paths': {}, 'reach': 0}
        g['reach'] |= 1 << reach
        step = g['growth'][gen - 1]
        step[0] += 1
        step[1] += length
        g['paths'][stack] = g['paths'].get(stack, 0) + length
    if picks:
        for row, (gen, script, cls, state, stack) in enumerate(zip(
                registry.generation, registry.script, registry.cls, registry.state, registry.stack)):
            if 1 <= gen <= n:
                if same is not None:
                    stack = same[stack]
                g = groups[(script, cls, state, None) if script else (None, cls, state, stack)]
                if 'pick' not in g or pick_key(registry, row) < pick_key(registry, g['pick']):
                    g['pick'] = row
    out = []
    for (script, cls, state, _), g in groups.items():
        top = min(g['paths'].items(), key=lambda kv: (-kv[1], ' '.join(texts.stack(kv[0]))))[0]
        ident = texts.script(script) if script is not None else {'script_name': '', 'script_class': ''}
        row = dict(ident, state=STATES[state], path=texts.stack(top), growth=g['growth'],
                   blocks=sum(s[0] for s in g['growth']), bytes=sum(s[1] for s in g['growth']),
                   reach=group_reach(g['reach']), **texts.cls(cls))
        row['name'] = _group_name(row)
        if picks:
            row['pick'] = registry.address[g['pick']]
        out.append(row)
    result = verdict(out, n)
    for name in ('leaks', 'sometimes', 'settled'):
        for g in result[name]:
            del g['name']
    return result


def short_path(frames):
    """The top path as a short list: its innermost PATH_FRAMES frames, and how many follow."""
    shown = ' <- '.join(frames[:PATH_FRAMES]) or '?'
    return shown + (' <- %d more' % (len(frames) - PATH_FRAMES) if len(frames) > PATH_FRAMES else '')

