"""Command line: read the files, build every output whole, then write it.

Exit 0 on success, 2 on bad usage, 1 on bad input with one message on standard error and
nothing on standard output.
"""
import argparse
import json
import os
import sys
import tempfile

from .chart import MIN_WIDTH, text_chart
from .journal import read_journal
from .lines import FileError
from .registry import read_registry
from .summary import summarise
from .svg import svg_chart
from .text import summary_lines

PROG = 'zelvin-report'


def _width(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < MIN_WIDTH:
        raise argparse.ArgumentTypeError('must be a whole number of at least %d' % MIN_WIDTH)
    return value


def _parser():
    p = argparse.ArgumentParser(
        prog=PROG,
        description="Reads a journal saved by Zelvin's objectJournalSave (and optionally a registry saved "
                    "by objectRegistrySave) and prints a summary of the window it covers and a chart of "
                    "the live tracked bytes over its lines.")
    p.add_argument('journal', metavar='JOURNAL', help='the saved journal')
    p.add_argument('--registry', metavar='FILE', help='the saved registry, for allocation sites and the blocks '
                   'alive all through the window')
    p.add_argument('--svg', metavar='FILE', help='also write the chart as a standalone SVG file')
    p.add_argument('--json', action='store_true', help='print the summary as JSON instead of text and chart')
    p.add_argument('--width', metavar='N', type=_width, default=80,
                   help='the text chart fits N columns (default 80, at least %d)' % MIN_WIDTH)
    return p


def _write_whole(path, text):
    """Writes `text` to a temporary file beside `path`, then puts it in place: never half a file."""
    folder = os.path.dirname(os.path.abspath(path))
    try:
        fd, temporary = tempfile.mkstemp(prefix='.zelvin-report-', suffix='.tmp', dir=folder)
    except OSError as e:
        raise FileError(path, None, 'cannot write: %s' % (e.strerror or e)) from None
    try:
        with os.fdopen(fd, 'w', encoding='utf-8', newline='\n') as f:
            f.write(text)
        os.chmod(temporary, 0o644)   # a temporary file is made private; the chart is not
        os.replace(temporary, path)
    except OSError as e:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise FileError(path, None, 'cannot write: %s' % (e.strerror or e)) from None


def main(argv):
    args = _parser().parse_args(argv)
    try:
        events = read_journal(args.journal)
        registry = read_registry(args.registry) if args.registry else None
        summary, curve = summarise(events, registry)
        if args.json:
            output = json.dumps(summary, indent=2) + '\n'
        else:
            lines = summary_lines(args.journal, args.registry, summary) + [''] + text_chart(curve, args.width)
            output = '\n'.join(lines) + '\n'
        if args.svg:
            title = 'Live tracked bytes: %s' % os.path.basename(args.journal)
            _write_whole(args.svg, svg_chart(curve, title))
    except FileError as e:
        sys.stderr.write('%s: %s\n' % (PROG, e))
        return 1
    sys.stdout.write(output)
    return 0
