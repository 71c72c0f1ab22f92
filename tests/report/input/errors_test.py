"""Bad input: one message on standard error that names the file and the line, nothing on standard
output, no SVG written. Bad usage: exit code 2."""
import json
import os
import unittest

from support import Scratch, fixture, run

JOURNAL_LINES = ['0x00c00000\tALLOC\tlength=72', '0x00c00000\tSimObject::onAdd\t.?AVScriptObject@@']
REGISTRY_HEADER = 'address\tlength\tsite\tclass\tadded\tregistered\tregister_failed\tremoved\tobject_id\tgeneration'
ROW = '0x00c00000\t72\tzelvin_host.exe+0x2b10\t.?AVScriptObject@@\t1\t1\t0\t0\t2001\t0'

SESSION, OTHER = '3f09a1c2d4e5b607', '0123456789abcdef'
J2 = '#zelvin-journal 2\tsession=%s\tlimit=40000\tfirst=0\ttime=5.000\tmarks='
R2 = '#zelvin-registry 2\tsession=%s\tlimit=40000\tfirst=0\ttime=5.000\tmarks='
V2_LINES = ['1.000\t' + line for line in JOURNAL_LINES]
V2_JOURNAL = [J2 % SESSION] + V2_LINES
COLUMNS_2 = REGISTRY_HEADER + '\tstate\ttime\tstack\tscript_name\tscript_class'
ROW_2 = ROW + '\tobject\t1.000\tzelvin_host.exe+0x2b10 zelvin_host.exe+0x5500\tPlayer\tScriptObject'

# (what, journal data, registry data or None, the message after "zelvin-report: ", FILE standing for
# the bad file's path)
CASES = [
    ('empty journal', b'', None, 'FILE:1: empty file, not a saved journal'),
    ('truncated journal', b'0x00c00000\tALLOC\tlength=72\n0x00c00000\tDEAL', None,
     'FILE:2: truncated: the last line has no line end'),
    ('foreign file', ['[settings]', 'volume=3'], None, "FILE:1: not a Zelvin journal: the first line is '[settings]'"),
    ('binary file', b'MZ\x90\x00\x03\x00\n', None, "FILE:1: not a Zelvin journal: the first line is 'MZ\\\\x90\\\\x00\\\\x03\\\\x00'"),
    ('unknown line inside', JOURNAL_LINES + ['0x00c00000\tREALLOC\tlength=80'], None,
     "FILE:3: not a journal line: '0x00c00000\\tREALLOC\\tlength=80'"),
    ('uppercase address', JOURNAL_LINES + ['0x00C00000\tDEALLOC'], None,
     "FILE:3: not a journal line: '0x00C00000\\tDEALLOC'"),
    ('length beyond 32 bits', ['0x00c00000\tALLOC\tlength=4294967296'], None,
     "FILE:1: not a Zelvin journal: the first line is '0x00c00000\\tALLOC\\tlength=4294967296'"),
    ('a registry given as the journal', [REGISTRY_HEADER, ROW], None,
     'FILE:1: this is a saved registry, not a journal (give it with --registry)'),
    ('empty registry', JOURNAL_LINES, b'', 'FILE:1: empty file, not a saved registry'),
    ('a journal given as the registry', JOURNAL_LINES, JOURNAL_LINES,
     "FILE:1: not a saved Zelvin registry: the first line is '0x00c00000\\tALLOC\\tlength=72'"),
    ('registry row short of a field', JOURNAL_LINES, [REGISTRY_HEADER, ROW.rsplit('\t', 1)[0]],
     'FILE:2: expected 10 tab-separated fields, found 9'),
    ('registry flag not 0 or 1', JOURNAL_LINES, [REGISTRY_HEADER, ROW.replace('\t1\t1\t', '\t1\t2\t')],
     "FILE:2: bad registered '2'"),
    ('registry site without an offset', JOURNAL_LINES, [REGISTRY_HEADER, ROW.replace('+0x2b10', '')],
     "FILE:2: bad site 'zelvin_host.exe'"),
    ('registry rows out of order', JOURNAL_LINES,
     [REGISTRY_HEADER, ROW.replace('0x00c00000', '0x00c00100'), ROW], 'FILE:3: address 0x00c00000 is not above the row before it'),
    ('truncated registry', JOURNAL_LINES, (REGISTRY_HEADER + '\n' + ROW).encode(),
     'FILE:2: truncated: the last line has no line end'),
    # version 2
    ('a journal and a registry of two sessions', [J2 % SESSION] + V2_LINES, [R2 % OTHER, COLUMNS_2, ROW_2],
     'JOURNAL and REGISTRY come from different sessions (3f09a1c2d4e5b607, 0123456789abcdef)'),
    ('a version 1 journal beside a version 2 registry', JOURNAL_LINES, [R2 % SESSION, COLUMNS_2, ROW_2],
     'JOURNAL and REGISTRY come from different sessions (no session, 3f09a1c2d4e5b607)'),
    ('a later format version', ['#zelvin-journal 3\tsession=%s' % SESSION], None,
     'FILE:1: format version 3: this reader reads versions 1 and 2'),
    ('a later registry format version', V2_JOURNAL, [(R2 % SESSION).replace(' 2\t', ' 5\t', 1), COLUMNS_2, ROW_2],
     'FILE:1: format version 5: this reader reads versions 1 to 4'),
    ('a version 3 registry without its column row', V2_JOURNAL, [(R2 % SESSION).replace(' 2\t', ' 3\t', 1), ROW_2],
     "FILE:2: expected the column row of version 3, found '0x00c00000\\t72\\tzelvin_host.exe+0x2b10\\t.?A...'"),
    ('a header without its session', ['#zelvin-journal 2\tlimit=40000\tfirst=0\ttime=1.000\tmarks='], None,
     'FILE:1: the header has no session'),
    ('marks out of order', [(J2 % SESSION).replace('marks=', 'marks=2:5:1.000:,1:9:2.000:')], None,
     'FILE:1: mark 1 is out of order'),
    ('a mark given twice', [(J2 % SESSION).replace('marks=', 'marks=1:5:1.000:a,1:9:2.000:b')], None,
     'FILE:1: mark 1 is given twice'),
    # header counts are unsigned 64-bit
    ('a header count past 64 bits', [(J2 % SESSION).replace('limit=40000', 'limit=%d' % 2**64)], None,
     "FILE:1: bad header limit '18446744073709551616'"),
    ('a negative header count', [(J2 % SESSION).replace('first=0', 'first=-1')], None, "FILE:1: bad header first '-1'"),
    ('a mark sequence past 64 bits', [(J2 % SESSION).replace('marks=', 'marks=1:%d:1.000:a' % 2**64)], None,
     "FILE:1: bad mark '1:18446744073709551616:1.000:a'"),
    ('a negative mark sequence', [(J2 % SESSION).replace('marks=', 'marks=1:-1:1.000:a')], None,
     "FILE:1: bad mark '1:-1:1.000:a'"),
    ('a version 2 line without its time', [J2 % SESSION] + V2_LINES + JOURNAL_LINES[:1], None,
     "FILE:4: not a journal line: '0x00c00000\\tALLOC\\tlength=72'"),
    ('a version 2 row whose state is unknown', V2_JOURNAL, [R2 % SESSION, COLUMNS_2, ROW_2.replace('\tobject\t', '\tzombie\t')],
     "FILE:3: bad state 'zombie'"),
    ('a version 2 row whose stack does not start at its site', V2_JOURNAL,
     [R2 % SESSION, COLUMNS_2, ROW_2.replace('\tzelvin_host.exe+0x2b10 ', '\tzelvin_host.exe+0x2b14 ')],
     "FILE:3: bad stack 'zelvin_host.exe+0x2b14 zelvin_host.exe+0...': its first frame is not the site"),
    ('a version 2 registry without its column row', V2_JOURNAL, [R2 % SESSION, ROW_2],
     "FILE:2: expected the column row of version 2, found '0x00c00000\\t72\\tzelvin_host.exe+0x2b10\\t.?A...'"),
]


class BadInput(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.remove)

    def test_cases(self):
        svg = os.path.join(self.scratch.path, 'heap.svg')
        for what, journal_data, registry_data, message in CASES:
            with self.subTest(what):
                journal = self.scratch.file('j.txt', journal_data)
                args = [journal, '--svg', svg]
                bad = journal
                if registry_data is not None:
                    bad = self.scratch.file('r.tsv', registry_data)
                    args += ['--registry', bad]
                message = message.replace('FILE', bad, 1).replace('JOURNAL', journal).replace('REGISTRY', bad)
                self.assertEqual(run(*args), (1, '', 'zelvin-report: %s\n' % message))
                self.assertFalse(os.path.exists(svg))

    def test_the_largest_header_counts_are_read(self):
        top = 2**64 - 1
        journal = self.scratch.file('j.txt', [
            (J2 % SESSION).replace('limit=40000', 'limit=%d' % top).replace('first=0', 'first=%d' % top)
            + '1:%d:1.000:a' % top])
        code, out, err = run('--json', journal)
        self.assertEqual((code, err), (0, ''))
        info = json.loads(out)
        self.assertEqual((info['files']['journal']['limit'], info['files']['journal']['first']), (top, top))
        self.assertEqual(info['marks'][0]['sequence'], top)

    def test_missing_file_gives_the_reason(self):
        missing = os.path.join(self.scratch.path, 'nope.txt')
        code, out, err = run(missing)
        self.assertEqual((code, out), (1, ''))
        self.assertEqual(err, 'zelvin-report: %s: cannot read the journal: No such file or directory\n' % missing)

    def test_failed_svg_write_prints_nothing_and_leaves_no_temporary_file(self):
        taken = os.path.join(self.scratch.path, 'heap.svg')
        os.mkdir(taken)   # the file cannot replace a folder
        code, out, err = run(fixture('session.journal'), '--svg', taken)
        self.assertEqual((code, out), (1, ''))
        self.assertEqual(err, 'zelvin-report: %s: cannot write: Is a directory\n' % taken)
        self.assertEqual(os.listdir(self.scratch.path), ['heap.svg'])
        missing = os.path.join(self.scratch.path, 'no such folder', 'heap.svg')
        self.assertEqual(run(fixture('session.journal'), '--svg', missing),
                         (1, '', 'zelvin-report: %s: cannot write: No such file or directory\n' % missing))


class BadUsage(unittest.TestCase):
    def test_exit_code_2(self):
        for args in ([], ['a', 'b'], [fixture('session.journal'), '--width', '39'],
                     [fixture('session.journal'), '--width', 'wide'], [fixture('session.journal'), '--colour']):
            with self.subTest(args=args):
                code, out, err = run(*args)
                self.assertEqual((code, out), (2, ''))
                self.assertIn('usage: zelvin-report', err)

    def test_help(self):
        code, out, err = run('--help')
        self.assertEqual((code, err), (0, ''))
        for option in ('--registry FILE', '--svg FILE', '--json', '--width N', '--rows N', '--diff OLD NEW',
                       '--symbols FILE', '--folded', '--speedscope FILE'):
            self.assertIn(option, out)


if __name__ == '__main__':
    unittest.main()
