#!/usr/bin/env python3
"""check_saved.py JOURNAL [REGISTRY]: zelvin-report reads a journal (and registry) that a real run
saved, and its outputs agree with the files and with each other: text, chart, JSON and SVG.
Exit 0 when they do; otherwise 1, with what disagrees."""
import os
import re
import sys
import xml.etree.ElementTree as ET

from support import Scratch, run, summary

SITE = re.compile(r'[^\t]+\+0x[0-9a-fA-F]+|0x[0-9a-f]{8}|[^\t!]+![^\t]+')


def line_count(path):
    """Lines of the file, less a version-2 session header line."""
    with open(path, 'rb') as f:
        text = f.read()
    return text.count(b'\n') - (1 if text.startswith(b'#zelvin-') else 0)


def totals_agree(leaks, table):
    rows = leaks[table]
    assert sum(r['blocks'] for r in rows) == leaks['blocks'], '%s: blocks do not add up' % table
    assert sum(r['bytes'] for r in rows) == leaks['bytes'], '%s: bytes do not add up' % table


def check_saved(journal, registry=None):
    scratch = Scratch()
    try:
        with_registry = ['--registry', registry] if registry else []
        svg = os.path.join(scratch.path, 'heap.svg')
        code, text, err = run(journal, '--svg', svg, *with_registry)
        assert (code, err) == (0, ''), 'zelvin-report failed (%d): %s' % (code, err)
        chart = text.splitlines()[text.splitlines().index('live tracked bytes by journal line'):]
        assert max(len(line) for line in chart) <= 80, 'the chart is wider than 80 columns'

        s = summary(journal, *with_registry)
        lines = line_count(journal)
        assert s['journal_lines'] == lines == sum(s['events'].values()), 'lines and events disagree'
        assert 1 <= s['peak']['line'] <= lines, 'the peak line is outside the journal'
        for table in ('by_class', 'by_size', 'by_state') + (('by_site',) if registry else ()):
            totals_agree(s['leaks'], table)
        peak_note = 'peak %s at line %d' % (re.search(r'Peak of live tracked bytes: (\S+ \S+)', text).group(1),
                                           s['peak']['line'])
        assert any(peak_note in line for line in chart), 'the chart does not mark the peak of the summary'
        if registry:
            assert s['registry']['blocks'] == line_count(registry) - 1, 'registry rows and blocks disagree'
            alone = summary(journal)
            assert alone['leaks']['blocks'] == s['leaks']['blocks'] + s['registry']['released_after_window'], \
                'survivors of the window and the registry disagree'
            bad = [r['site'] for r in s['leaks']['by_site'] if not SITE.fullmatch(r['site'])]
            assert not bad, 'sites that are not module+0xOFFSET, module!export or an address: %s' % bad
            # the registry alone gives the same live blocks; against itself nothing changed
            live = summary('--registry', registry)['live']
            assert live['blocks'] == s['registry']['blocks'] == sum(r['blocks'] for r in live['by_site']), \
                'the registry alone reads other blocks'
            same = summary('--diff', registry, registry)['groups']
            assert all(r['change'] == 'same' for r in same), 'a registry differs from itself'
            code, out, err = run('--registry', registry, '--folded')
            assert (code, err) == (0, ''), 'zelvin-report --folded failed (%d): %s' % (code, err)
            assert sum(int(line.rsplit(' ', 1)[1]) for line in out.splitlines()) == live['bytes'], \
                'the folded stacks do not add up to the live bytes'

        root = ET.parse(svg).getroot()
        peak = root.find("{http://www.w3.org/2000/svg}g[@id='peak']/{http://www.w3.org/2000/svg}text")
        assert peak is not None and peak.text == peak_note, 'the SVG does not mark the peak'
    finally:
        scratch.remove()


def main(argv):
    if len(argv) not in (1, 2):
        sys.stderr.write('usage: check_saved.py JOURNAL [REGISTRY]\n')
        return 2
    try:
        check_saved(*argv)
    except AssertionError as e:
        sys.stderr.write('check_saved: %s\n' % e)
        return 1
    print('check_saved: %s agrees' % ' and '.join(argv))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
