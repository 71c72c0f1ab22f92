"""The summary's figures, on a session fixture whose every figure is worked out by hand.

session.journal (31 lines) starts in the middle of things: a DEALLOC and an onRemove of blocks from
before the window. Then ScriptObject 0x00c00000 (72 bytes, fields 32) is created and deleted;
ScriptObject 0x00c00200 (72, fields 32) stays; SimGroup 0x00c00400 (48) is removed but not deleted,
its fields freed; a 2^32-1 request fails; 0x00c00600 (64) is refused and kept, 0x00c00700 (40)
refused and released; a delete of null; SimSet 0x00d00000, allocated before the window, is added
(seen=0); a 32-byte block stays and a 16-byte one is freed. The live level peaks at 392 bytes on
line 18, when the 40-byte refused block is allocated.

session.registry holds the survivors but the last 32-byte block (released after the journal
ended), plus two blocks alive all through the window: 256 bytes and the SimSet's 96.
"""
import unittest

from support import Scratch, fixture, run, summary

JOURNAL = fixture('session.journal')
REGISTRY = fixture('session.registry')


class JournalAlone(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = summary(JOURNAL)

    def test_events_by_kind(self):
        self.assertEqual(self.s['journal_lines'], 31)
        self.assertEqual(self.s['events'], {'ALLOC': 11, 'DEALLOC': 7, 'SimObject::onAdd': 4,
                                            'SimObject::registerObject': 6, 'SimObject::onRemove': 3})
        self.assertEqual((self.s['failed_allocations'], self.s['null_deletes']), (1, 1))
        self.assertEqual((self.s['registrations_refused'], self.s['registrations_unseen']), (2, 1))

    def test_blocks_of_the_window(self):
        self.assertEqual(self.s['window'], {'allocated': 10, 'allocated_bytes': 440, 'freed': 5, 'freed_bytes': 192,
                                            'freed_allocated_before': 1, 'unrecorded_releases': 0})

    def test_peak_and_its_line(self):
        self.assertEqual(self.s['peak'], {'bytes': 392, 'line': 18})

    def test_leaks_by_class_size_and_state(self):
        leaks = self.s['leaks']
        self.assertEqual((leaks['blocks'], leaks['bytes']), (5, 248))
        self.assertEqual(leaks['by_class'], [
            {'class': '', 'readable': '', 'blocks': 3, 'bytes': 128},
            {'class': '.?AVScriptObject@@', 'readable': 'ScriptObject', 'blocks': 1, 'bytes': 72},
            {'class': '.?AVSimGroup@@', 'readable': 'SimGroup', 'blocks': 1, 'bytes': 48},
        ])
        # powers of two, smallest first: 32, 32 and 48; 64 and 72
        self.assertEqual(leaks['by_size'], [
            {'from': 32, 'below': 64, 'blocks': 3, 'bytes': 112},
            {'from': 64, 'below': 128, 'blocks': 2, 'bytes': 136},
        ])
        self.assertEqual(leaks['by_state'], [
            {'state': 'object', 'blocks': 1, 'bytes': 72},
            {'state': 'block', 'blocks': 2, 'bytes': 64},
            {'state': 'refused', 'blocks': 1, 'bytes': 64},
            {'state': 'removed', 'blocks': 1, 'bytes': 48},
        ])
        self.assertIsNone(leaks['by_site'])
        self.assertIsNone(self.s['registry'])

    def test_objects_never_removed_and_refusals(self):
        self.assertEqual(self.s['objects_not_removed'], {'objects': 2, 'by_class': [
            {'class': '.?AVScriptObject@@', 'readable': 'ScriptObject', 'count': 1},
            {'class': '.?AVSimSet@@', 'readable': 'SimSet', 'count': 1}]})
        self.assertEqual(self.s['refused'], {'registrations': 2, 'kept': 1,
                                             'by_class': [{'class': '', 'readable': '', 'count': 2}]})


class WithRegistry(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = summary(JOURNAL, '--registry', REGISTRY)

    def test_blocks_alive_all_through_raise_the_curve(self):
        self.assertEqual(self.s['registry'], {'blocks': 6, 'alive_before_window': 2, 'alive_before_window_bytes': 352,
                                              'allocated_after_window': 0, 'released_after_window': 1,
                                              'released_after_window_bytes': 32})
        self.assertEqual(self.s['peak'], {'bytes': 392 + 352, 'line': 18})

    def test_leaks_by_site_class_and_state(self):
        leaks = self.s['leaks']
        self.assertEqual((leaks['blocks'], leaks['bytes']), (4, 216))
        self.assertEqual(leaks['by_site'], [
            {'site': 'zelvin_host.exe+0x2b10', 'class': '.?AVScriptObject@@', 'readable': 'ScriptObject', 'state': 'object', 'blocks': 1, 'bytes': 72},
            {'site': 'zelvin_host.exe+0x2b10', 'class': '', 'readable': '', 'state': 'refused', 'blocks': 1, 'bytes': 64},
            {'site': 'zelvin_host.exe+0x2b10', 'class': '.?AVSimGroup@@', 'readable': 'SimGroup', 'state': 'removed', 'blocks': 1, 'bytes': 48},
            {'site': 'zelvin_host.exe+0x2c40', 'class': '', 'readable': '', 'state': 'block', 'blocks': 1, 'bytes': 32},
        ])

    def test_text_shows_the_figures_of_the_json(self):
        code, out, err = run(JOURNAL, '--registry', REGISTRY)
        self.assertEqual((code, err), (0, ''))
        self.assertIn('Peak of live tracked bytes: 744 B at line 18\n', out)
        self.assertIn('Allocated inside the window and not freed: 4 blocks, 216 B\n', out)
        self.assertIn('       1   48 B  zelvin_host.exe+0x2b10  removed  SimGroup\n', out)
        self.assertIn('Refused registrations: 2, blocks kept: 1\n', out)


class UnmappedClass(unittest.TestCase):
    """unmapped.journal and unmapped.registry: three blocks allocated and registered in the window and
    still live at the save. A class whose module was gone by one save reads `(unmapped)` in that
    file only: 0x00c00000 (72 B) in the registry, 0x00c00100 (40 B) in the journal; 0x00c00200
    (24 B) has a name in each, and they differ."""

    def test_a_class_name_beats_unmapped_and_else_the_journals_wins(self):
        s = summary(fixture('unmapped.journal'), '--registry', fixture('unmapped.registry'))
        self.assertEqual([(r['class'], r['blocks'], r['bytes']) for r in s['leaks']['by_class']],
                         [('.?AVModClass@@', 2, 112), ('.?AVJournalOnly@@', 1, 24)])

    def test_the_text_report_reads_the_pair(self):
        code, out, err = run(fixture('unmapped.journal'), '--registry', fixture('unmapped.registry'))
        self.assertEqual((code, err), (0, ''))
        self.assertIn('Allocated inside the window and not freed: 3 blocks, 136 B\n', out)


class LineEnds(unittest.TestCase):
    def test_a_copy_with_crlf_line_ends_reads_the_same(self):
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        with open(JOURNAL, 'rb') as f:
            crlf = scratch.file('crlf.journal', f.read().replace(b'\n', b'\r\n'))
        copy, original = summary(crlf), summary(JOURNAL)
        del copy['files'], original['files']
        self.assertEqual(copy, original)


if __name__ == '__main__':
    unittest.main()
