"""--temporary: the temporary allocations of tests/fixtures/sessions/temporaries.journal, whose short-lived
blocks are known (tests/fixtures/temporaries.txt, which the page is checked on too)."""
import unittest

from support import Scratch, run, shared, summary

JOURNAL = shared('sessions/temporaries.journal')


def expected():
    """{mode: (rows [(class, from, below, temporary, bytes, allocated)], total (temporary, bytes, allocated))}."""
    out = {}
    with open(shared('temporaries.txt'), encoding='ascii') as f:
        for line in f:
            if line.startswith('#') or not line.strip():
                continue
            mode, cls, low, below, temp, temp_bytes, allocated = line.rstrip('\n').split('\t')
            rows, _ = out.setdefault(mode, ([], None))
            if cls == 'total':
                out[mode] = (rows, (int(temp), int(temp_bytes), int(allocated)))
            else:
                rows.append((cls, int(low), int(below), int(temp), int(temp_bytes), int(allocated)))
    return out


class Table(unittest.TestCase):
    def test_each_mode_of_the_shared_cases(self):
        cases = expected()
        self.assertEqual(sorted(cases), ['100', '499', '500', 'mark'])
        for mode, (rows, total) in cases.items():
            with self.subTest(mode):
                t = summary(JOURNAL, '--temporary', mode)['temporaries']
                self.assertEqual(t['within_ms'], None if mode == 'mark' else int(mode))
                self.assertEqual([(r['class'], r['from'], r['below'], r['temporary'], r['temporary_bytes'], r['allocated'])
                                  for r in t['by_class_and_size']], rows)
                self.assertEqual((t['temporary'], t['temporary_bytes'], t['allocated']), total)

    def test_the_option_alone_is_before_the_next_mark_and_the_text_says_so(self):
        code, out, err = run(JOURNAL, '--temporary')
        self.assertEqual((code, err), (0, ''))
        self.assertIn('Temporary allocations (freed before the next mark): 4 blocks of 7 allocations (57.1%), 144 B',
                      out)
        self.assertIn('        3   72 B          5   60.0%  [16 B, 32 B)   (no class)', out)

    def test_a_suppressed_class_leaves_the_table(self):
        scratch = Scratch()
        try:
            path = scratch.file('list.txt', ['class:ScriptObject'])
            t = summary(JOURNAL, '--temporary', 'mark', '--suppress', path)['temporaries']
        finally:
            scratch.remove()
        self.assertEqual([r['class'] for r in t['by_class_and_size']], [''])
        self.assertEqual((t['temporary'], t['allocated']), (3, 6))

    def test_a_version_1_journal_has_no_times_to_measure(self):
        journal = shared('../report/fixtures/session.journal')
        code, out, err = run(journal, '--temporary', '100')
        self.assertEqual((code, out), (1, ''))
        self.assertIn('no times: use --temporary mark', err)
        self.assertEqual(run(journal, '--temporary')[0], 0)

    def test_usage(self):
        for args in (['--temporary', 'soon', JOURNAL], ['--registry', shared('sessions/session_v2.registry'), '--temporary']):
            with self.subTest(args):
                code, out, err = run(*args)
                self.assertEqual((code, out), (2, ''))
        self.assertNotIn('temporaries', summary(JOURNAL))


if __name__ == '__main__':
    unittest.main()
