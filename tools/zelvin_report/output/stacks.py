"""Live bytes by stack for flame-graph tools: the folded-stack text (one line a stack, its frames
outermost first separated by ';', a blank, its weight) and speedscope's JSON file format.

A stack ends (innermost) in the block's readable class, `[Class]`, when an onAdd named one; a
block whose stack could not be stored stands on its site alone.
"""
import json

from ..analysis.groups import Grouping
from ..input.lines import printable

_FIELDS = ('site', 'stack', 'class')


def _stacks(blocks, texts):
    """[(frames outermost first, blocks, bytes)], largest first."""
    out = []
    for (site, stack, cls), (count, total) in Grouping(blocks).totals(_FIELDS).items():
        frames = texts.stack(stack)
        if frames in ([], ['?']):
            frames = [texts.site(site) or '?']
        frames = list(reversed(frames))
        name = texts.cls(cls)['readable']
        if name:
            frames.append('[%s]' % name)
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
