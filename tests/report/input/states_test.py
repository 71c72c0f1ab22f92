"""The reader gives every block the state the plug-in gives it: the shared cases of
tests/fixtures/block_states.txt, replayed line by line."""
import os
import sys
import unittest

from support import TOOLS

sys.path.insert(0, TOOLS)
from zelvin_report.analysis.replay import Replay  # noqa: E402
from zelvin_report.input.journal import _LINES_1  # noqa: E402
from zelvin_report.input.names import Names  # noqa: E402

CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'fixtures',
                     'block_states.txt')
STATES = ('object', 'removed', 'refused', 'block', 'gone')


def read_cases(path):
    """[(name, journal lines, {address: state})] in the file's order."""
    cases = []
    with open(path, encoding='ascii') as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if line.startswith('# case: '):
                cases.append((line[len('# case: '):], [], {}))
            elif not line or line.startswith('#'):
                continue
            elif not cases:
                raise ValueError('%s:%d: a line before the first case' % (path, number))
            elif line.startswith('expect\t'):
                _, address, state = line.split('\t')
                if state not in STATES:
                    raise ValueError('%s:%d: unknown state %r' % (path, number, state))
                cases[-1][2][int(address, 16)] = state
            else:
                cases[-1][1].append(line)
    return cases


class SharedStates(unittest.TestCase):
    def test_every_case(self):
        cases = read_cases(CASES)
        self.assertTrue(cases, 'no case in %s' % CASES)
        for name, lines, expected in cases:
            with self.subTest(name):
                self.assertTrue(expected, 'the case expects nothing')
                replay = Replay(Names())
                found = _LINES_1.findall(''.join(line + '\n' for line in lines))
                self.assertEqual(len(found), len(lines), 'a line that is not a journal line')
                replay.feed(found)
                states = replay.states()
                for address, state in expected.items():
                    self.assertEqual(states.get(address, 'gone'), state, '0x%08x' % address)


if __name__ == '__main__':
    unittest.main()
