"""Live bytes by stack for flame-graph tools: the folded-stack text (one line a stack, its frames
outermost first separated by ';', a blank, its weight) and speedscope's JSON file format.

A stack is its call path as the tables show it (analysis/rules/paths.py: no plug-in frame, the frames
every stack shares folded away unless --all-frames), then, innermost, the block's readable class,
`[Class]`, when an onAdd named one, its script identity, `script CLASS / NAME` (`-` for none), when
it has one, and its state, `state STATE`: an object taken out of the simulation and never deleted
is never summed with one still in it. A block whose stack could not be stored stands on its site.
"""
import json

from ..analysis.groups import Grouping
from ..input.lines import printable
from ..input.registry import STATES

_FIELDS = ('site', 'stack', 'class', 'script', 'state')
NO_SCRIPT = '-'


def _stacks(blocks, texts):
    """[(frames outermost first, blocks, bytes)], largest first."""
    out = []
    for (site, stack, cls, script, state), (count, total) in \
            Grouping(blocks).totals(_FIELDS, texts.same()).items():
        frames = texts.stack(stack)
        if frames in ([], ['?']):
            frames = [texts.site(site) or '?']
        frames = list(reversed(frames))
        name = texts.cls(cls)['readable']
        if name:
            frames.append('[%s]' % name)
        who = texts.script(script)
        if who['script_name'] or who['script_class']:
            frames.append('script %s / %s' % (who['script_class'] or NO_SCRIPT, who['script_name'] or NO_SCRIPT))
        frames.append('state %s' % STATES[state])
        out.append((frames, count, total))
    out.sort(key=lambda s: (-s[2], s[0]))
    return out


def folded(blocks, texts):
    """The folded-stack text, weights in bytes."""
    # ';' separates frames and the last blank the weight: a name holding ';' would split a frame.
    return ''.join('%s %d\n' % (';'.join(printable(f).replace(';', ':') for f in frames), total)
                   for frames, _, total in _stacks(blocks, texts))


def speedscope(blocks, texts, name):
    """A speedscope document: live bytes and live blocks by stack, as two sampled profiles."""
    stacks = _stacks(blocks, texts)
    index = {}
    frames = []
    samples = []
    for stack, _, _ in stacks:
        sample = []
        for frame in stack:
            i = index.get(frame)
            if i is None:
                i = index[frame] = len(frames)
                frames.append({'name': frame})
            sample.append(i)
        samples.append(sample)

    def profile(title, unit, weights):
        return {'type': 'sampled', 'name': title, 'unit': unit, 'startValue': 0,
                'endValue': sum(weights), 'samples': samples, 'weights': weights}
    document = {
        '$schema': 'https://www.speedscope.app/file-format-schema.json',
        'name': name,
        'exporter': 'zelvin-report',
        'activeProfileIndex': 0,
        'shared': {'frames': frames},
        'profiles': [profile('live bytes: %s' % name, 'bytes', [s[2] for s in stacks]),
                     profile('live blocks: %s' % name, 'none', [s[1] for s in stacks])],
    }
    return json.dumps(document, indent=1) + '\n'
