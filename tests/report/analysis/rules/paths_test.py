"""The call paths shown: the plug-in's frames left out, the frames every stack shares folded away,
on the cases the page is checked on too (tests/fixtures/stack_paths.txt)."""
import os
import sys
import unittest

from support import TOOLS, shared

sys.path.insert(0, TOOLS)
from zelvin_report.analysis.rules.paths import fold, without_plugin  # noqa: E402


def stack_path_cases():
    """[{name, in, out, shared, whole}], each stack a list of frames ([] for "-")."""
    cases = []
    with open(shared('stack_paths.txt'), encoding='ascii') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            word, _, rest = line.partition(' ')
            if word == 'case':
                cases.append({'name': rest, 'in': [], 'out': [], 'shared': None, 'whole': []})
            elif word == 'shared':
                cases[-1]['shared'] = rest.split() if rest else []
            else:
                cases[-1][word].append([] if rest == '-' else rest.split(' '))
    return cases


class SharedCases(unittest.TestCase):
    def test_each_case_folded_and_whole(self):
        cases = stack_path_cases()
        self.assertGreater(len(cases), 5)
        for c in cases:
            raw = [without_plugin(s) for s in c['in']]
            self.assertEqual(raw, c['whole'], c['name'])
            self.assertEqual(fold(raw), (c['out'], c['shared']), c['name'])


if __name__ == '__main__':
    unittest.main()
