"""Suppression lists: the shared cases of tests/fixtures/suppressions.txt (the page is checked on
them too), and a list given with --suppress hiding its groups from the summary and saying so."""
import os
import sys
import unittest

from support import TOOLS, Scratch, fixture, run, shared, summary

sys.path.insert(0, TOOLS)
from zelvin_report.analysis import suppress  # noqa: E402


def read_cases(path):
    """[(name, list text, [(hidden, group fields)])] in the file's order."""
    cases = []
    with open(path, encoding='ascii') as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if line.startswith('# case: '):
                cases.append((line[len('# case: '):], [], []))
            elif not line or line.startswith('#'):
                continue
            elif line.startswith('list\t'):
                cases[-1][1].append(line[len('list\t'):])
            elif line.startswith('group\t'):
                _, verdict, site, stack, cls, script_class, script_name = line.split('\t')
                if verdict not in ('hidden', 'shown'):
                    raise ValueError('%s:%d: %r is neither hidden nor shown' % (path, number, verdict))
                cases[-1][2].append((verdict == 'hidden', (site, stack, cls, script_class, script_name)))
            else:
                raise ValueError('%s:%d: not a line of a case' % (path, number))
    return [(name, '\n'.join(lines) + '\n', groups) for name, lines, groups in cases]


class SharedCases(unittest.TestCase):
    def test_every_case(self):
        cases = read_cases(shared('suppressions.txt'))
        self.assertTrue(cases)
        for name, text, groups in cases:
            rules = suppress.parse(text)
            self.assertTrue(groups, name)
            for hidden, (site, stack, cls, script_class, script_name) in groups:
                with self.subTest(name, group=(site, stack, cls, script_class, script_name)):
                    group = suppress.group(site, stack.split(' ') if stack else (), cls, script_class, script_name)
                    self.assertEqual(suppress.hides(rules, group), hidden)


REGISTRY = fixture('session.registry')
JOURNAL = fixture('session.journal')


class Option(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()

    def tearDown(self):
        self.scratch.remove()

    def test_a_suppressed_site_leaves_the_tables_and_the_summary_says_what_it_hid(self):
        whole = summary('--registry', REGISTRY)
        sites = {r['site'] for r in whole['live']['by_site']}
        site = whole['live']['by_site'][0]['site']
        hidden = [r for r in whole['live']['by_site'] if r['site'] == site]
        path = self.scratch.file('known.txt', ['# a cache we keep on purpose', '', 'site:' + site])
        s = summary('--registry', REGISTRY, '--suppress', path)
        self.assertEqual({r['site'] for r in s['live']['by_site']}, sites - {site})
        self.assertEqual(s['live']['bytes'], whole['live']['bytes'] - sum(r['bytes'] for r in hidden))
        self.assertEqual(s['suppressed']['bytes'], sum(r['bytes'] for r in hidden))
        self.assertEqual(s['suppressed']['blocks'], sum(r['blocks'] for r in hidden))
        self.assertEqual(s['suppressed']['lines'], 1)
        code, out, err = run('--registry', REGISTRY, '--suppress', path)
        self.assertEqual((code, err), (0, ''))
        line = [x for x in out.split('\n') if x.startswith('suppressed:')]
        self.assertEqual(len(line), 1, out)
        self.assertIn('%d group' % s['suppressed']['groups'], line[0])
        self.assertNotIn(site, out.replace(line[0], ''))

    def test_the_journal_and_registry_tables_lose_the_class_and_the_rest_stays(self):
        whole = summary(JOURNAL, '--registry', REGISTRY)
        path = self.scratch.file('known.txt', ['class:*Object*'])
        s = summary(JOURNAL, '--registry', REGISTRY, '--suppress', path)
        for where in ('live', 'leaks'):
            kept = [r for r in whole[where]['by_class'] if 'Object' not in r['class']]
            self.assertEqual(s[where]['by_class'], kept, where)
        self.assertEqual(s['peak'], whole['peak'])   # the window's figures count every block
        self.assertGreater(s['suppressed']['blocks'], 0)

    def test_the_verdict_judges_what_the_list_leaves(self):
        from analysis.rules.verdict_test import PATH_A, TIP, registry
        path = self.scratch.file('registry.tsv', registry(5, [(r, g) for g in range(1, 5) for r in (TIP, PATH_A)]).encode())
        listed = self.scratch.file('known.txt', ['script-class:Tooltip'])
        whole = summary('--registry', path)['verdict']['leaks']
        left = summary('--registry', path, '--suppress', listed)['verdict']['leaks']
        self.assertEqual([g['script_class'] for g in whole], ['Tooltip', ''])
        self.assertEqual(left, whole[1:])

    def test_without_the_option_the_output_is_as_before(self):
        self.assertNotIn('suppressed', summary('--registry', REGISTRY))

    def test_an_unreadable_list_fails_with_its_name(self):
        missing = os.path.join(self.scratch.path, 'none.txt')
        code, out, err = run('--registry', REGISTRY, '--suppress', missing)
        self.assertEqual((code, out), (1, ''))
        self.assertIn('none.txt', err)


if __name__ == '__main__':
    unittest.main()
