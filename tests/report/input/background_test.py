"""A registry read by a child process while the journal replays comes back the same as one read
in-process: columns, interned texts, and class numbers in the replay's own list."""
import sys
import unittest

from support import TOOLS, Scratch, shared

sys.path.insert(0, TOOLS)
from zelvin_report.analysis.groups import Grouping, fine_counts  # noqa: E402
from zelvin_report.input.background import Pending  # noqa: E402
from zelvin_report.input.lines import FileError  # noqa: E402
from zelvin_report.input.names import Names  # noqa: E402
from zelvin_report.input.registry import open_registry  # noqa: E402

COLUMNS = ('address', 'length', 'site', 'generation', 'time', 'stack', 'script', 'state')


def in_child(path, classes):
    pending = Pending(*open_registry(path, classes))
    try:
        return pending.result()
    finally:
        pending.stop()


class ReadInAChild(unittest.TestCase):
    def test_same_registry_as_read_here(self):
        here_classes, there_classes = Names(), Names()
        # the replay has numbered classes of its own before the registry comes back
        for name in ('.?AVSimSet@@', '.?AVSimGroup@@', '.?AVOther@@'):
            there_classes.id(name)
        registry, read = open_registry(shared('sessions/session_v2b.registry'), here_classes)
        here = read()
        there = in_child(shared('sessions/session_v2b.registry'), there_classes)
        for name in COLUMNS:
            self.assertEqual(getattr(there, name), getattr(here, name), name)
        for names in ('sites', 'stacks', 'scripts'):
            self.assertEqual(getattr(there, names).texts, getattr(here, names).texts, names)
        self.assertEqual([there_classes.texts[c] for c in there.cls], [here_classes.texts[c] for c in here.cls])
        self.assertEqual(there.header, here.header)
        # the rows counted for the tables, as the summary would count the registry read here
        as_texts = lambda fine, classes: {k[:3] + (classes.texts[k[3]],) + k[4:]: n for k, n in fine.items()}
        self.assertEqual(as_texts(Grouping(None, there.fine).fine, there_classes), as_texts(fine_counts(here), here_classes))

    def test_a_fault_the_child_finds_reads_as_it_would_here(self):
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        with open(shared('sessions/session_v2.registry')) as f:
            lines = f.read().splitlines()
        lines[5] = lines[5].replace('\tobject\t', '\tghost\t')   # the SimGroup's row
        bad = scratch.file('bad.registry', lines)
        with self.assertRaises(FileError) as here:
            open_registry(bad, Names())[1]()
        with self.assertRaises(FileError) as there:
            in_child(bad, Names())
        self.assertEqual(str(there.exception), str(here.exception))
        self.assertIn(":6: bad state 'ghost'", str(there.exception))


if __name__ == '__main__':
    unittest.main()
