"""Command line: read the files, build every output whole, then write it.

Exit 0 on success, 2 on bad usage, 1 on bad input or a failed write, with one message on
standard error and nothing on standard output.
"""
import argparse
import json
import os
import re
import sys
import tempfile

from .analysis.diff import GROUPINGS, diff_marks, diff_registries
from .analysis.groups import Texts, registry_blocks
from .analysis.rules.held_by import held_by_lines
from .analysis.rules.paths import Paths
from .analysis.reach import reach_summary
from .analysis.replay import Replay
from .analysis import suppress
from .analysis.summary import base_of, marks_of, summarise
from .analysis.temporaries import Temporaries
from .analysis.rules.verdict import registry_verdict
from .input import header as hdr
from .input.background import PARALLEL_BYTES, Pending
from .input.journal import open_journal
from .input.lines import FileError, printable
from .input.names import Names
from .input.registry import open_registry
from .input.symbols import Symbols
from .output.chart import MAX_WIDTH, MIN_WIDTH, text_chart
from .output.reach import reach_lines
from .output.stacks import folded, speedscope
from .output.svg import svg_chart
from .output.text import diff_lines, summary_lines

PROG = 'zelvin-report'
_MARK = re.compile(r'[0-9]{1,9}|save')


def _width(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if not MIN_WIDTH <= value <= MAX_WIDTH:
        raise argparse.ArgumentTypeError('must be a whole number from %d to %d' % (MIN_WIDTH, MAX_WIDTH))
    return value


def _rows(text):
    if not re.fullmatch(r'[0-9]{1,9}', text):
        raise argparse.ArgumentTypeError('must be a whole number (0 for every row)')
    return int(text)


def _held_by_of(text):
    """An address (int), or ('leak', N): the verdict's Nth likely leak."""
    m = re.fullmatch(r'leak:([1-9][0-9]{0,8})', text)
    if m:
        return 'leak', int(m.group(1))
    try:
        value = int(text, 16 if text[:2].lower() == '0x' else 10)
    except ValueError:
        value = -1
    if not 0 <= value <= 0xFFFFFFFF:
        raise argparse.ArgumentTypeError('must be a block\'s address, such as 0x00eb4478, or leak:N')
    return value


def _temporary(text):
    if text != 'mark' and not re.fullmatch(r'[0-9]{1,9}', text):
        raise argparse.ArgumentTypeError('must be a whole number of milliseconds or "mark"')
    return None if text == 'mark' else int(text)


def _parser():
    p = argparse.ArgumentParser(
        prog=PROG,
        description="Reads a journal saved by Zelvin's objectJournalSave and the registry saved by "
                    "objectRegistrySave (either one alone will do) and prints a summary of the window the "
                    "journal covers, the live blocks grouped by site, class, state, stack and script "
                    "identity, and a chart of the live tracked bytes over the journal's lines.")
    p.add_argument('journal', metavar='JOURNAL', nargs='?', help='the saved journal')
    p.add_argument('--registry', metavar='FILE', help='the saved registry: allocation sites, stacks and script '
                   'identity, and the blocks alive all through the window')
    p.add_argument('--diff', metavar=('OLD', 'NEW'), nargs=2,
                   help='the groups that grew from OLD to NEW, ranked: two saved registries, or two mark '
                        'numbers (0 for the load, "save" for the save) of the --registry file')
    p.add_argument('--by', choices=sorted(GROUPINGS), default='site',
                   help='what --diff groups by (default: site, with class and state)')
    p.add_argument('--symbols', metavar='FILE', action='append', default=[],
                   help='names frames from a symbol map, [MODULE=]FILE: a GNU ld map or lines of offset '
                        'and name (may be given more than once)')
    p.add_argument('--all-frames', action='store_true',
                   help='keep the outer frames every stack shares (the main loop) and the threads\' start frames '
                        'in system modules, which the stacks of the tables, --folded and --speedscope leave out')
    p.add_argument('--folded', action='store_true',
                   help='print the live bytes by stack as folded stacks (for flame-graph tools) instead')
    p.add_argument('--held-by', metavar='ADDRESS', type=_held_by_of,
                   help="print what holds the --registry file's block at ADDRESS instead: one chain from a root "
                        "to it, following the held_by column of the latest scan; leak:N, a block of the "
                        "verdict's Nth likely leak")
    p.add_argument('--speedscope', metavar='FILE', help='also write the live bytes by stack as a speedscope file')
    p.add_argument('--svg', metavar='FILE', help='also write the chart as a standalone SVG file')
    p.add_argument('--suppress', metavar='FILE',
                   help='leave out of the block tables the groups a suppression list matches (one pattern a '
                        'line: site:, frame:, class:, script-class:, script-name: or any field; * is any text)')
    p.add_argument('--temporary', metavar='MS|mark', nargs='?', const='mark', type=_temporary, default=False,
                   help='add a table of temporary allocations by class and size: blocks freed within MS '
                        'milliseconds of their allocation, or before the next mark (the default)')
    p.add_argument('--json', action='store_true', help='print the summary (or the diff) as JSON instead of text')
    p.add_argument('--width', metavar='N', type=_width, default=80,
                   help='the text chart fits N columns (default 80, from %d to %d)' % (MIN_WIDTH, MAX_WIDTH))
    p.add_argument('--rows', metavar='N', type=_rows, default=20,
                   help='rows of each group table in the text (default 20, 0 for all)')
    return p


def _check_usage(p, args):
    marks = args.diff and all(_MARK.fullmatch(x) for x in args.diff)
    if args.diff and not marks and any(_MARK.fullmatch(x) for x in args.diff):
        p.error('--diff takes two registries or two marks')
    if args.diff and args.journal:
        p.error('--diff takes no JOURNAL')
    if marks and not args.registry:
        p.error('--diff of two marks reads the --registry file')
    if args.diff and not marks and args.registry:
        p.error('--diff of two registries takes no --registry')
    if not args.journal and not args.registry and not args.diff:
        p.error('give a JOURNAL, a --registry FILE or both')
    if args.svg and not args.journal:
        p.error('--svg draws the journal: give a JOURNAL')
    if (args.folded or args.speedscope) and not args.registry:
        p.error('--folded and --speedscope read the --registry file')
    if args.diff and (args.folded or args.speedscope or args.svg):
        p.error('--diff goes with none of --folded, --speedscope, --svg')
    if args.diff and (args.suppress or args.temporary is not False):
        p.error('--diff goes with neither --suppress nor --temporary')
    if args.temporary is not False and not args.journal:
        p.error('--temporary reads the journal: give a JOURNAL')
    if args.folded and args.json:
        p.error('--folded and --json are two different outputs: give one')
    if args.held_by is not None and (not args.registry or args.journal or args.diff or args.folded or args.speedscope
                                     or args.svg or args.json or args.suppress or args.temporary is not False):
        p.error('--held-by reads the --registry file alone')
    return marks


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
        os.chmod(temporary, 0o644)   # a temporary file is made private; the output is not
        os.replace(temporary, path)
    except OSError as e:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise FileError(path, None, 'cannot write: %s' % (e.strerror or e)) from None


def _size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def _texts(classes, registry, symbols, folded=False):
    """How the registry's numbers read; its stacks as call paths (analysis/rules/paths.py), folded or not."""
    name = symbols.frame if symbols.modules else None
    paths = Paths(registry, name or (lambda frame: frame), folded) if registry is not None else None
    return Texts(classes, registry, name, paths)


def _read_registry(path, classes):
    registry, read = open_registry(path, classes)
    return read()


def _mark_number(registry, text):
    if text == 'save':
        return None
    number = int(text)
    known = [m['number'] for m in registry.header['marks']] if registry.header else []
    # Marks are numbered from 1 and the header keeps the first and the latest of them: every
    # number up to the latest one listed was a mark, its label and time kept or not.
    if number and registry.header and number > max(known, default=0):
        raise FileError(registry.path, 1, 'no mark %d in this registry (its marks: %s)' % (
            number, ', '.join(map(str, known)) or 'none'))
    return number


def _diff(args, symbols):
    classes = Names()
    if args.registry:
        registry = _read_registry(args.registry, classes)
        # Two marks of one registry: its stacks as the tables show them. Two registries: whole
        # paths, so that their stacks compare alike whatever each one's stacks share.
        texts = _texts(classes, registry, symbols, not args.all_frames)
        old, new = (_mark_number(registry, x) for x in args.diff)
        d = diff_marks(registry, texts, old, new, args.by)
    else:
        old = _read_registry(args.diff[0], classes)
        new = _read_registry(args.diff[1], classes)
        d = diff_registries(old, new, _texts(classes, old, symbols), _texts(classes, new, symbols), args.by)
    if args.json:
        return json.dumps(d, indent=2) + '\n'
    return '\n'.join(diff_lines(d, GROUPINGS[args.by], args.rows)) + '\n'


def _held_by(args, symbols):
    classes = Names()
    registry = _read_registry(args.registry, classes)
    texts = _texts(classes, registry, symbols)
    address = args.held_by
    if not isinstance(address, int):
        leaks = registry_verdict(registry, texts, picks=True)['leaks']
        if address[1] > len(leaks):
            raise FileError(registry.path, None, 'the verdict names %d likely leak%s: there is no leak:%d' % (
                len(leaks), '' if len(leaks) == 1 else 's', address[1]))
        address = leaks[address[1] - 1]['pick']
    lines = held_by_lines(registry, texts, address)
    return ''.join(printable(line) + '\n' for line in lines)


def _temporaries(within_ms, journal, registry, classes):
    """The temporary allocations' tally to feed beside the replay; FileError when the journal
    cannot tell them (no times in version 1)."""
    if within_ms is not None and journal.version < 2:
        raise FileError(journal.path, None, 'a version 1 journal has no times: use --temporary mark')
    first = journal.header['first'] if journal.header else 0
    return Temporaries(classes, within_ms, [m['sequence'] - first for m in marks_of(journal, registry)])


def _report(args, symbols):
    rules = suppress.read(args.suppress) if args.suppress else None
    classes = Names()
    journal = feed = registry = read = None
    if args.journal:
        journal, feed = open_journal(args.journal)
    if args.registry:
        registry, read = open_registry(args.registry, classes)
    if journal is not None and registry is not None:
        # Both headers are read before any long read: a mismatched pair fails at once.
        hdr.check_same_session(journal.path, journal.header, registry.path, registry.header)
    pending = None
    if registry is not None:
        if journal is not None and _size(registry.path) >= PARALLEL_BYTES:
            pending = Pending(registry, read)
        else:
            read()
    replay = temporaries = None
    try:
        if args.temporary is not False:
            temporaries = _temporaries(args.temporary, journal, registry, classes)
        if journal is not None:
            replay = Replay(classes)
            feed(replay, *[temporaries] if temporaries else [])
        if pending is not None:
            pending.result()
    finally:
        if pending is not None:
            pending.stop()
    texts = _texts(classes, registry, symbols, not args.all_frames)
    hiding = suppress.Hiding(rules, texts, args.suppress) if args.suppress else None
    shown = hiding.visible if hiding else lambda blocks: blocks
    if args.folded:
        return folded(shown(registry_blocks(registry)), texts)
    limit = None if args.json or not args.rows else args.rows
    summary = summarise(journal, replay, registry, texts, limit, hiding)
    if temporaries is not None:
        summary['temporaries'] = temporaries.summary(
            (lambda name: suppress.hides(rules, suppress.group(cls=name))) if hiding else None, limit)
    if args.speedscope:
        _write_whole(args.speedscope, speedscope(shown(registry_blocks(registry)), texts, os.path.basename(args.registry)))
    curve = replay.curve if replay is not None else None
    base = base_of(summary)
    if args.svg:
        if not curve:
            raise FileError(args.journal, None, 'the journal holds no lines: there is no chart to draw')
        title = 'Live tracked bytes: %s' % printable(os.path.basename(args.journal))
        _write_whole(args.svg, svg_chart(curve, title, base))
    reach = reach_summary(registry, texts, None if args.json or not args.rows else args.rows)
    if args.json:
        if reach is not None:
            summary['reach'] = reach
        return json.dumps(summary, indent=2) + '\n'
    lines = summary_lines(summary, args.rows) + reach_lines(reach)
    if curve:
        marks = [(m['number'], m['line']) for m in summary['marks'] if m['line']]
        lines += [''] + text_chart(curve, args.width, base, marks)
    return '\n'.join(lines) + '\n'


def _write_out(text):
    """Writes the output to standard output; False, with the one line that says why, when it cannot."""
    out = sys.stdout
    try:
        if out is None:
            raise OSError('standard output is closed')
        # UTF-8 whatever the locale, as the plug-in's files: names keep their characters.
        buffer = getattr(out, 'buffer', None)
        if buffer is None:
            out.write(text)
        else:
            out.flush()
            buffer.write(text.encode('utf-8'))
            out = buffer
        out.flush()
        return True
    except (OSError, ValueError) as e:
        reason = getattr(e, 'strerror', None) or str(e)
        _complain('cannot write the output: %s' % reason)
        # Nothing more may reach the failed stream, not even the flush at exit.
        try:
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, out.fileno())
        except (OSError, ValueError, AttributeError):
            pass
        return False


def _complain(message):
    try:
        sys.stderr.write('%s: %s\n' % (PROG, message))
        sys.stderr.flush()
    except (OSError, ValueError, AttributeError):
        pass


def main(argv):
    p = _parser()
    args = p.parse_args(argv)
    _check_usage(p, args)
    try:
        symbols = Symbols()
        for spec in args.symbols:
            symbols.load(spec)
        output = _diff(args, symbols) if args.diff else _held_by(args, symbols) if args.held_by is not None \
            else _report(args, symbols)
    except (FileError, hdr.SessionError) as e:
        _complain(str(e))
        return 1
    return 0 if _write_out(output) else 1
