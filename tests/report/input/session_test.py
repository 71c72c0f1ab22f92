"""Version 2 files: the shared session fixture (one session, two labelled marks, script identities,
stacks), a registry read alone, an empty journal with its header, and the refusal of a journal and
a registry from different sessions; the script identities of a version 3 registry of that session.

session_v2.journal (18 lines): before mark 1, ScriptObject 0x00c00000 (72 bytes) is added and a
256-byte block allocated; between the marks SimGroup 0x00c00200 (48) is added, a 64-byte block is
refused, a 32-byte one comes and goes, and the ScriptObject is removed; after mark 2 a Vector<int>
0x00c00500 (72), two 24-byte blocks and a 1000-byte one. session_v2.registry holds the survivors
and a 512-byte block the journal never names (alive all through); session_v3.registry is the same
registry saved as version 3, where the ScriptObject is PlayerData of the script class PlayerClass,
the SimGroup MissionGroup of none, and the Vector<int> unnamed of the script class '<b>&amp;'.
"""
import unittest

from support import Scratch, run, shared, summary

JOURNAL = shared('sessions/session_v2.journal')
REGISTRY = shared('sessions/session_v2.registry')
REGISTRY_V3 = shared('sessions/session_v3.registry')


def rows(table, *fields):
    return [tuple(r[f] for f in fields) for r in table]


class Session(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = summary(JOURNAL, '--registry', REGISTRY)

    def test_marks_with_labels_and_the_lines_they_sit_before(self):
        self.assertEqual(self.s['session'], '3f09a1c2d4e5b607')
        self.assertEqual(self.s['marks'], [
            {'number': 1, 'sequence': 4, 'time': 1500.25, 'label': 'warm up', 'line': 5},
            {'number': 2, 'sequence': 12, 'time': 3001.0, 'label': '<b>&amp;', 'line': 13}])

    def test_generations_of_the_live_blocks(self):
        self.assertEqual(rows(self.s['generations'], 'generation', 'blocks', 'bytes', 'label'),
                         [(0, 3, 840, None), (1, 2, 112, 'warm up'), (2, 4, 1120, '<b>&amp;')])

    def test_series_has_the_times_and_the_floor_of_the_registry(self):
        series = self.s['series']
        self.assertEqual(series['points'], 18)
        self.assertEqual(series['line'], list(range(1, 19)))
        self.assertEqual(series['time'][:4], [1000.125, 1000.25, 1000.375, 1001.0])
        # 512 bytes alive all through lie under every point
        self.assertEqual(series['bytes'][0], 72 + 512)
        self.assertEqual(series['bytes'][-1], self.s['peak']['bytes'])
        self.assertEqual(self.s['peak'], {'bytes': 2072, 'line': 18})
        self.assertEqual(series['blocks'][-1], 9)

    def test_blocks_only_the_registry_knows_have_site_and_stack(self):
        before = self.s['before_window']
        self.assertEqual((before['blocks'], before['bytes']), (1, 512))
        self.assertEqual(rows(before['by_site'], 'site', 'state'), [('zelvin_host.exe+0x1a00', 'block')])
        self.assertEqual(before['by_stack'][0]['stack'],
                         ['zelvin_host.exe+0x1a00', 'zelvin_host.exe+0x3000', 'zelvin_host.exe+0x4100'])

    def test_the_replay_and_the_registry_agree_on_every_state(self):
        window = {r['state']: r['blocks'] for r in self.s['leaks']['by_state']}
        self.assertEqual(window, {'block': 4, 'object': 2, 'removed': 1, 'refused': 1})
        live = {r['state']: r['blocks'] for r in self.s['live']['by_state']}
        self.assertEqual(live, {'block': 5, 'object': 2, 'removed': 1, 'refused': 1})

    def test_text_shows_readable_classes_script_identity_and_stacks(self):
        code, out, err = run(JOURNAL, '--registry', REGISTRY)
        self.assertEqual((code, err), (0, ''))
        self.assertIn('mark 2 at 3.001 s, before line 13: <b>&amp;\n', out)
        # version 2's first namespaces read as names: it saved no script class
        self.assertIn('     72 B  -             <b>&amp;      object   Vector<int>\n', out)
        self.assertIn('     72 B  -             PlayerData    removed  ScriptObject\n', out)
        self.assertIn('zelvin_host.exe+0x2b10 <- zelvin_host.exe+0x5500 <- zelvin_host.exe+0x6200', out)
        self.assertIn('       2     48 B  [16 B, 32 B)\n', out)   # two blocks of 24 bytes
        self.assertNotIn('.?AV', out)


class ScriptIdentity(unittest.TestCase):
    def test_version_3_names_and_script_classes(self):
        code, out, err = run(JOURNAL, '--registry', REGISTRY_V3)
        self.assertEqual((code, err), (0, ''))
        part = out[out.index(' by script identity, class and state\n'):]
        table = part[:part.index(' by stack')].splitlines()
        self.assertEqual(table[1], '  blocks    bytes  script class  script name   state    class')
        self.assertIn('       1     72 B  PlayerClass   PlayerData    removed  ScriptObject', table)
        self.assertIn('       1     72 B  <b>&amp;      -             object   Vector<int>', table)
        self.assertIn('       1     48 B  -             MissionGroup  object   SimGroup', table)
        self.assertIn('       5  1.8 KiB  -             -             block    (no class)', table)

    def test_a_version_2_first_namespace_that_is_the_engine_classs_is_the_script_class(self):
        # An unnamed object without a script class began at its engine class's namespace.
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        with open(REGISTRY) as f:
            lines = f.read().replace('\tPlayerData\tScriptObject\n', '\tScriptObject\tScriptObject\n').splitlines()
        live = summary('--registry', scratch.file('plain.registry', lines))['live']
        found = rows(live['by_script'], 'script_name', 'script_class', 'state')
        self.assertIn(('', 'ScriptObject', 'removed'), found)
        self.assertIn(('MissionGroup', '', 'object'), found)   # a name beside its engine class's


class MarkLabels(unittest.TestCase):
    def test_a_label_may_hold_colons(self):
        # The header keeps ':' as it is: the label is all that follows a mark's third one.
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        journal = scratch.file('colons.journal', [
            '#zelvin-journal 2\tsession=3f09a1c2d4e5b607\tlimit=100\tfirst=0\ttime=20.000\t'
            'marks=1:0:10.000:12:30%20boss:%20phase%202,2:1:15.000::,3:1:16.000:',
            '12.000\t0x00c00000\tALLOC\tlength=72'])
        self.assertEqual([m['label'] for m in summary(journal)['marks']], ['12:30 boss: phase 2', ':', ''])


class EmptyClassName(unittest.TestCase):
    def test_an_object_whose_type_record_names_no_class_is_read(self):
        # A type record may hold an empty name: the onAdd line then ends in its tab.
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        journal = scratch.file('empty-class.journal', [
            '0x00c00000\tALLOC\tlength=72', '0x00c00000\tSimObject::onAdd\t',
            '0x00c00000\tSimObject::registerObject\tresult=1\tseen=1'])
        s = summary(journal)
        self.assertEqual(s['journal_lines'], 3)
        self.assertEqual(s['events'], {'ALLOC': 1, 'DEALLOC': 0, 'SimObject::onAdd': 1,
                                       'SimObject::registerObject': 1, 'SimObject::onRemove': 0})


class Chart(unittest.TestCase):
    def test_marks_stand_on_the_axis_at_the_line_they_sit_before(self):
        code, out, err = run(JOURNAL)
        self.assertEqual((code, err), (0, ''))
        lines = out.splitlines()
        axis = next(line for line in lines if ' +-' in line)
        plot = axis.index('+') + 1
        columns = len(axis) - plot
        # 18 lines over the columns: the first column showing line 5 (index 4), and line 13's
        self.assertEqual(axis.index('1') - plot, -(-4 * columns // 18))
        self.assertEqual(axis.index('2') - plot, -(-12 * columns // 18))
        self.assertEqual(axis[plot:].replace('1', '-').replace('2', '-'), '-' * columns)


class SameTables(unittest.TestCase):
    def test_the_registry_part_names_the_tables_equal_to_the_windows(self):
        # every live block of the registry allocated inside the window: its tables are the window's
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        with open(REGISTRY) as f:
            rows = [line for line in f.read().splitlines() if not line.startswith('0x00900000')]
        registry = scratch.file('window.registry', rows)
        code, out, err = run(JOURNAL, '--registry', registry)
        self.assertEqual((code, err), (0, ''))
        part = out[out.index('Live blocks in the registry'):out.index('live tracked bytes by journal line')]
        self.assertIn(' by class, size, state and site: as above\n', part)
        self.assertNotIn(' by class\n', part)
        self.assertIn(' by script identity, class and state\n', part)


class RegistryAlone(unittest.TestCase):
    def test_every_table_from_the_registry(self):
        s = summary('--registry', REGISTRY)
        self.assertIsNone(s['files']['journal'])
        live = s['live']
        self.assertEqual((live['blocks'], live['bytes']), (9, 2072))
        # largest first; the order of equal groups is not part of the output
        self.assertCountEqual(rows(live['by_site'], 'site', 'readable', 'state', 'blocks', 'bytes'), [
            ('0x0040a000', '', 'block', 1, 1000),
            ('zelvin_host.exe+0x1a00', '', 'block', 1, 512),
            ('zelvin_host.exe+0x2c40', '', 'block', 3, 304),
            ('zelvin_host.exe+0x2b10', 'Vector<int>', 'object', 1, 72),
            ('zelvin_host.exe+0x2b10', 'ScriptObject', 'removed', 1, 72),
            ('zelvin_host.exe+0x2b10', '', 'refused', 1, 64),
            ('zelvin_host.exe+0x2b10', 'SimGroup', 'object', 1, 48)])
        self.assertEqual(rows(live['by_script'], 'script_name', 'script_class', 'blocks')[0], ('', '', 5))
        self.assertIn(('<b>&amp;', '', 'object'), rows(live['by_script'], 'script_name', 'script_class', 'state'))
        self.assertEqual(rows(live['by_size'], 'from', 'below', 'blocks'),
                         [(16, 32, 2), (32, 64, 1), (64, 128, 3), (256, 512, 1), (512, 1024, 2)])
        # the stack that could not be stored stands alone
        self.assertIn((['?'], 24), rows(live['by_stack'], 'stack', 'bytes'))

    def test_text_has_no_journal_part(self):
        code, out, err = run('--registry', REGISTRY)
        self.assertEqual((code, err), (0, ''))
        self.assertTrue(out.startswith('Zelvin registry %s: 9 live blocks\n' % REGISTRY))
        self.assertNotIn('Events by kind', out)
        self.assertIn('Live blocks in the registry: 9 blocks, 2.0 KiB\n', out)


class EmptyFiles(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.remove)

    def test_a_registry_of_no_rows_still_names_its_session_and_marks(self):
        with open(REGISTRY) as f:
            empty = self.scratch.file('empty.registry', (f.readline() + f.readline()).encode())
        s = summary('--registry', empty)
        self.assertEqual((s['session'], len(s['marks']), s['live']['blocks']), ('3f09a1c2d4e5b607', 2, 0))

    def test_a_header_alone_is_a_journal_of_no_lines(self):
        with open(JOURNAL) as f:
            header = f.readline()
        empty = self.scratch.file('empty.journal', header.encode())
        s = summary(empty, '--registry', REGISTRY)
        self.assertEqual(s['journal_lines'], 0)
        self.assertEqual(s['peak'], {'bytes': 2072, 'line': None})
        self.assertEqual(s['registry']['alive_before_window'], 9)
        code, out, err = run(empty)
        self.assertEqual((code, err), (0, ''))
        self.assertIn('The journal holds no lines\n', out)


if __name__ == '__main__':
    unittest.main()
