#!/usr/bin/env python3
"""saves_under_threads.py <build dir>: the stand-in host with Zelvin loaded, tracing on and the
journal at its line limit, while eight host threads allocate and free through the hooked
operator new and delete at full speed: twenty journal saves, twenty viewer page saves, twenty
registry saves and twenty prints in a row. Every one must succeed and be whole: each file agrees
with its own header and with the count the command returned, holds only lines of its kind, and
the reader reads it (exit 0); each print holds limit + 1 journal lines.

The host run is given up only when it stops making progress: neither its console output nor its
saved files grew for STILL_S seconds. Exit 0 when everything holds; otherwise 1, with what failed."""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

from support import run

LIMIT = 10000
SAVES = 20
THREADS = 8
STILL_S = 120

JOURNAL_EVENT = (r'0x[0-9a-f]{8}\t(ALLOC\tlength=\d+|DEALLOC|SimObject::onAdd\t[^\t\n]*|'
                 r'SimObject::registerObject\tresult=-?\d+\tseen=[01]|SimObject::onRemove)')
SAVED_LINE = re.compile(r'\d+\.000\t' + JOURNAL_EVENT)
PRINTED_LINE = re.compile(JOURNAL_EVENT)
HEADER = re.compile(r'#zelvin-(journal|registry) \d+\tsession=[0-9a-f]{16}\tlimit=(\d+)\tfirst=\d+\t')
# A file the page embeds is split into elements, joined in their order.
EMBEDDED = re.compile(r'<div hidden class="zelvin-(journal|registry)">(.*?)</div>', re.S)


def script(folder):
    """Fills the journal past its limit, then runs the four kinds of command while the threads
    allocate (benchConsoleStall: the threads keep going until the console is done)."""
    def path(name):
        return '\\"' + folder + '/' + name + '\\"'
    journal = ''.join('echo(\\"journal%d=\\", objectJournalSave(%s));' % (i, path('j%d.txt' % i)) for i in range(SAVES))
    viewer = ''.join('echo(\\"viewer%d=\\", objectViewerSave(%s));' % (i, path('v%d.html' % i)) for i in range(SAVES))
    registry = ''.join('echo(\\"registry%d=\\", objectRegistrySave(%s));' % (i, path('r%d.txt' % i))
                       for i in range(SAVES))
    prints = ''.join('echo(\\"print%d-begin\\"); echo(\\"printed%d=\\", objectJournalPrintJournal());' % (i, i)
                     for i in range(SAVES))
    return ('objectJournalSetLineLimit(%d); objectJournal(1); benchAllocPairs(1000, %d, 97);'
            'benchConsoleStall(%d, 8000, 20000, 1, own, entries, 0, "%s", "%s", "%s", "%s");'
            % (LIMIT, LIMIT, THREADS, journal, viewer, registry, prints))


def progress(err_path, folder):
    total = os.path.getsize(err_path)
    for name in os.listdir(folder):
        try:
            total += os.path.getsize(os.path.join(folder, name)) + 1
        except OSError:
            pass   # a temporary renamed meanwhile
    return total


def run_host(build, folder, out_dir):
    """The host's console text, or None (after saying why) if it failed or stood still."""
    err_path = os.path.join(out_dir, 'console.txt')
    wine_run = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'cmake', 'wine-run.sh')
    env = dict(os.environ)
    env.setdefault('ZELVIN_WINEPREFIX', os.path.join(build, 'wineprefix'))
    with open(err_path, 'wb') as err, open(os.devnull, 'wb') as out:
        host = subprocess.Popen([wine_run, os.path.join(build, 'bin', 'zelvin_host.exe'),
                                 '--plugin', os.path.join(build, 'bin', 'Zelvin.dll'), '-e', script(folder)],
                                stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env, start_new_session=True)
        seen, still_since = -1, time.monotonic()
        while host.poll() is None:
            now = progress(err_path, folder)
            if now != seen:
                seen, still_since = now, time.monotonic()
            elif time.monotonic() - still_since > STILL_S:
                os.killpg(host.pid, signal.SIGKILL)
                host.wait()
                print('the host made no progress for %d s' % STILL_S)
                return None
            time.sleep(0.5)
    with open(err_path, 'rb') as f:
        text = f.read().decode('latin-1')
    if host.returncode != 0:
        print('the host failed (exit %d):\n%s' % (host.returncode, text[-3000:]))
        return None
    return text


def echoed(console, key):
    m = re.search(r'^%s=(-?\d+)\r?$' % re.escape(key), console, re.M)
    return int(m.group(1)) if m else None


def header_problems(lines, kind, what):
    """Problems of a saved file's header line: none, or why it is not this kind's of this run."""
    head = HEADER.match(lines[0])
    if not head or head.group(1) != kind:
        return ['%s: no %s header: %r' % (what, kind, lines[0][:80])]
    return [] if int(head.group(2)) == LIMIT else ['%s: header limit %s' % (what, head.group(2))]


def check_journal_text(text, returned, what, reader_file):
    """Problems of one saved journal's text (its header, its lines, the count returned)."""
    lines = text.split('\n')
    problems = header_problems(lines, 'journal', what)
    if problems:
        return problems
    if lines[-1] != '':
        problems.append('%s: the last line has no line end' % what)
    body = lines[1:-1]
    if returned != LIMIT + 1 or len(body) != LIMIT + 1:
        problems.append('%s: returned %s, holds %d lines; the journal held %d' % (what, returned, len(body), LIMIT + 1))
    bad = [l for l in body if not SAVED_LINE.fullmatch(l)]
    if bad:
        problems.append('%s: %d lines that are not journal lines, the first %r' % (what, len(bad), bad[0][:80]))
    code, _, err = run(reader_file)
    if code != 0:
        problems.append('%s: the reader refused it (%d): %s' % (what, code, err.strip()))
    return problems


def check_registry_text(text, returned, what, reader_file):
    lines = text.split('\n')
    problems = header_problems(lines, 'registry', what)
    if problems:
        return problems
    rows = lines[2:-1]
    if lines[-1] != '' or returned is None or returned != len(rows) or returned < 1:
        problems.append('%s: returned %s, holds %d rows' % (what, returned, len(rows)))
    code, _, err = run('--registry', reader_file)
    if code != 0:
        problems.append('%s: the reader refused it (%d): %s' % (what, code, err.strip()))
    return problems


def unembed(text):
    return (text.replace('\\x3c', '<').replace('\\x3e', '>').replace('\\x26', '&').replace('\\x5c', '\\'))


def read(path):
    """The file's text, or "" when the save left none (its failure is among the console's lines)."""
    if not os.path.exists(path):
        return ''
    with open(path, 'rb') as f:
        return f.read().decode('latin-1')


def check(console, folder, scratch):
    problems = []
    for line in console.splitlines():
        if "can't save" in line:
            problems.append(line.strip())
    for i in range(SAVES):
        j = os.path.join(folder, 'j%d.txt' % i)
        problems += check_journal_text(read(j), echoed(console, 'journal%d' % i), 'journal save %d' % i, j)
        r = os.path.join(folder, 'r%d.txt' % i)
        problems += check_registry_text(read(r), echoed(console, 'registry%d' % i), 'registry save %d' % i, r)
        page = {}
        for kind, body in EMBEDDED.findall(read(os.path.join(folder, 'v%d.html' % i))):
            page[kind] = page.get(kind, '') + body
        page = dict((kind, unembed(body)) for kind, body in page.items())
        if set(page) != {'journal', 'registry'}:
            problems.append('viewer save %d: embeds %s' % (i, sorted(page)))
            continue
        for kind in ('journal', 'registry'):
            part = os.path.join(scratch, 'v%d.%s' % (i, kind))
            with open(part, 'wb') as f:
                f.write(page[kind].encode('latin-1'))
        problems += check_journal_text(page['journal'], LIMIT + 1, 'viewer save %d, journal' % i,
                                       os.path.join(scratch, 'v%d.journal' % i))
        problems += check_registry_text(page['registry'], echoed(console, 'viewer%d' % i),
                                        'viewer save %d, registry' % i, os.path.join(scratch, 'v%d.registry' % i))
    lines = console.replace('\r\n', '\n').split('\n')
    for i in range(SAVES):
        try:
            begin = lines.index('print%d-begin' % i)
            end = next(k for k in range(begin, len(lines)) if lines[k].startswith('printed%d=' % i))
        except (ValueError, StopIteration):
            problems.append('print %d: its lines are not in the console text' % i)
            continue
        printed = [l for l in lines[begin + 1:end] if l != '']
        returned = echoed(console, 'printed%d' % i)
        bad = [l for l in printed if not PRINTED_LINE.fullmatch(l)]
        if returned != LIMIT + 1 or len(printed) != LIMIT + 1 or bad:
            problems.append('print %d: returned %s, printed %d lines (%d not journal lines); the journal held %d'
                            % (i, returned, len(printed), len(bad), LIMIT + 1))
    return problems


def main(argv):
    if len(argv) != 1:
        sys.stderr.write('usage: saves_under_threads.py BUILD_DIR\n')
        return 2
    with tempfile.TemporaryDirectory(prefix='zelvin-saves-') as top:
        folder = os.path.join(top, 'saved')
        scratch = os.path.join(top, 'scratch')
        os.mkdir(folder)
        os.mkdir(scratch)
        console = run_host(os.path.abspath(argv[0]), folder, top)
        if console is None:
            return 1
        problems = check(console, folder, scratch)
    for p in problems[:40]:
        print(p)
    if problems:
        print('%d problems' % len(problems))
        return 1
    print('saves_under_threads: %d saves of each kind and %d prints, all whole' % (SAVES, SAVES))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
