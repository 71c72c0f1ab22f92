"""Names from the game by the one rule of tests/fixtures/name_texts.txt: the reader's own function
on raw bytes (a mark label's), and files that hold the plug-in's shown texts, or bytes no plug-in
writes, read back distinct and whole."""
import os
import random
import re
import sys
import unittest

from support import Scratch, TOOLS, run, shared, summary

sys.path.insert(0, TOOLS)
from zelvin_report.input.lines import file_text, name_text  # noqa: E402

SESSION = '3f09a1c2d4e5b607'
COLUMNS = ('address\tlength\tsite\tclass\tadded\tregistered\tregister_failed\tremoved\tobject_id\tgeneration\t'
           'state\ttime\tstack\tscript_name\tscript_class')


def fixture_bytes(text):
    """The table's own escape: %XX is the byte XX, every other character its own byte."""
    return re.sub(rb'%([0-9A-Fa-f]{2})', lambda m: bytes([int(m.group(1), 16)]), text.encode('ascii'))


def cases(kind='name'):
    with open(shared('name_texts.txt'), encoding='ascii') as f:
        rows = [line.rstrip('\n').split('\t') for line in f if line.strip() and not line.startswith('#')]
    return [(fixture_bytes(raw), fixture_bytes(shown).decode('utf-8')) for k, raw, shown in rows if k == kind]


def header(kind, marks=''):
    return ('#zelvin-%s 2\tsession=%s\tlimit=100\tfirst=0\ttime=9.000\tmarks=%s\n' % (kind, SESSION, marks)).encode()


def registry(names):
    """A registry of one ScriptObject block per script name (bytes), each at an address of its own."""
    rows = [header('registry'), COLUMNS.encode() + b'\n']
    for i, name in enumerate(names):
        rows.append(b'0x%08x\t72\tm.exe+0x10\t.?AVScriptObject@@\t1\t1\t0\t0\t%d\t0\tobject\t1.000\tm.exe+0x10\t%s'
                    b'\tScriptObject\n' % (0x00c00000 + 0x100 * i, 4 + i, name))
    return b''.join(rows)


class SharedTable(unittest.TestCase):
    def test_the_readers_rule_on_raw_bytes(self):
        table = cases()
        self.assertGreater(len(table), 25)
        for raw, shown in table:
            self.assertEqual(name_text(raw), shown, raw)
        self.assertEqual(len({shown for _, shown in table}), len({raw for raw, _ in table}))

    def test_a_shown_text_in_a_file_reads_as_it_is(self):
        for raw, shown in cases() + cases('module'):
            self.assertEqual(file_text(shown.encode('utf-8')), shown, raw)


class SavedNames(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()

    def tearDown(self):
        self.scratch.remove()

    def read(self, names, marks=''):
        reg = self.scratch.file('r.registry', registry(names))
        journal = self.scratch.file('j.journal', header('journal', marks))
        return summary(journal, '--registry', reg)

    def test_every_shown_name_is_a_row_of_its_own_in_json_and_text(self):
        shown = [s for _, s in cases() if s]
        s = self.read([name.encode('utf-8') for name in shown])
        by_script = {r['script_name']: r['blocks'] for r in s['live']['by_script']}
        self.assertEqual(by_script, dict.fromkeys(shown, 1))
        code, out, err = run(self.scratch.file('j2.journal', header('journal')), '--registry',
                             self.scratch.file('r2.registry', registry([b'Gegner_\xc3\xa4', b'Gegner_\xc3\xb6'])))
        self.assertEqual((code, err), (0, ''))
        rows = [line for line in out.splitlines() if 'Gegner_' in line]
        self.assertEqual(len(rows), 2, out)
        self.assertIn('Gegner_\u00e4', rows[0] + rows[1])
        self.assertIn('Gegner_\u00f6', rows[0] + rows[1])

    def test_a_label_reads_by_the_rule_from_its_percent_encoded_bytes(self):
        # The third as no plug-in writes it, its UTF-8 not percent-encoded: the same bytes.
        s = self.read([], marks='1:0:1.000:Gegner_%C3%A4,2:0:2.000:Gegner_%E4%09%5C,3:0:3.000:Gegner_\u00e4')
        self.assertEqual([m['label'] for m in s['marks']], ['Gegner_\u00e4', 'Gegner_\\xe4\\x09\\\\', 'Gegner_\u00e4'])

    def test_bytes_no_plugin_writes_read_as_their_escapes_and_apart(self):
        # A raw control or a byte that is no UTF-8 reads as the escape the plug-in would write.
        raw = [r for r, _ in cases() if r and not re.search(rb'[\t\n\r\\]', r)]
        s = self.read(raw)
        by_script = {r['script_name'] for r in s['live']['by_script']}
        self.assertEqual(by_script, {name_text(r) for r in raw})

    def test_any_bytes_in_a_name_read_without_a_fault(self):
        rng = random.Random(20270101)
        names = set()
        while len(names) < 300:
            names.add(bytes(rng.choice(range(256)) for _ in range(rng.randrange(1, 12))).replace(b'\t', b'')
                      .replace(b'\n', b'').replace(b'\r', b'') or b'x')
        s = self.read(sorted(names))
        self.assertEqual(sum(r['blocks'] for r in s['live']['by_script']), len(names))
        for r in s['live']['by_script']:
            self.assertIsNone(re.search('[\x00-\x1f\x7f-\x9f\ud800-\udfff]', r['script_name']), r)


if __name__ == '__main__':
    unittest.main()
