"""End to end: the stand-in host with Zelvin loaded (of the build tree $ZELVIN_BUILD_DIR, else
build/) creates one object of each kind of namespace chain; each object's name, script class and
engine class must read the same in the console's report by script, the saved registry, the
reader's table and its diff by script."""
import os
import re
import subprocess
import tempfile
import unittest

from support import run, summary

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get('ZELVIN_BUILD_DIR') or os.path.join(HERE, '..', '..', 'build')
WINE_RUN = os.path.join(HERE, '..', '..', 'cmake', 'wine-run.sh')

# (what, the statement that makes the object, its name, script class and engine class as shown)
CASES = [
    ('unnamed', 'new ScriptObject()', '', 'ScriptObject', 'ScriptObject'),
    ('named, of a class', 'new ScriptObject(Ghost) { class = EnemyAI; }', 'Ghost', 'EnemyAI', 'ScriptObject'),
    ('unnamed, of a class', 'new ScriptObject() { class = QuestItem; }', '', 'QuestItem', 'ScriptObject'),
    ('unnamed, a class and a superClass', 'new ScriptObject() { class = QuestTracker; superClass = Tracker; }',
     '', 'QuestTracker', 'ScriptObject'),
    ('named, a class and a superClass', 'new ScriptObject(Scout) { class = Ranger; superClass = Unit; }',
     'Scout', 'Ranger', 'ScriptObject'),
    ('named, a superClass alone', 'new ScriptObject(Sentry) { superClass = Watcher; }', 'Sentry', 'Watcher',
     'ScriptObject'),
    ('named, no class', 'new ScriptObject(Plain)', 'Plain', '', 'ScriptObject'),
    ('an engine class as the name', 'new ScriptObject(SimGroup)', 'SimGroup', '', 'ScriptObject'),
    ('an engine class as the name, of a class', 'new ScriptObject(SimSet) { class = Guard; }', 'SimSet', 'Guard',
     'ScriptObject'),
    ('an engine object, named', 'new SimSet(Crate)', 'Crate', '', 'SimSet'),
]


def wine_path(path):
    return 'Z:' + os.path.abspath(path)


def host_session(scratch):
    """Runs the cases in the host: (console text, registry saved before them, registry after)."""
    before, after = os.path.join(scratch, 'before.registry'), os.path.join(scratch, 'after.registry')
    lines = ['objectRegistrySave($before);']
    for i, case in enumerate(CASES):
        lines.append('echo("id%d=", %s);' % (i, case[1]))
    lines += ['objectRegistryReport(100, 0, script);', 'objectRegistrySave($after);']
    script = os.path.join(scratch, 'cases.zs')
    with open(script, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    env = dict(os.environ)
    env.setdefault('ZELVIN_WINEPREFIX', os.path.join(BUILD, 'wineprefix'))
    done = subprocess.run(
        [WINE_RUN, os.path.join(BUILD, 'bin', 'zelvin_host.exe'), '--plugin', os.path.join(BUILD, 'bin', 'Zelvin.dll'),
         '-e', '$before = "%s"; $after = "%s";' % (wine_path(before), wine_path(after)), wine_path(script)],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=120)
    console = done.stderr.decode('ascii', 'replace').replace('\r\n', '\n')
    if done.returncode != 0:
        raise AssertionError('the host failed (%d): %s' % (done.returncode, console))
    return console, before, after


class ScriptIdentityEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix='zelvin-script-identity-')
        cls.console, cls.before, cls.after = host_session(cls.scratch.name)
        ids = {}
        for i in range(len(CASES)):
            found = re.findall(r'^id%d=(\d+)$' % i, cls.console, re.M)
            ids[i] = found[-1] if found else None
        cls.ids = ids
        # The saved registry's rows by object id.
        with open(cls.after) as f:
            lines = f.read().split('\n')
        cls.header, cls.columns = lines[0], lines[1].split('\t')
        cls.rows = {}
        for line in lines[2:-1]:
            row = dict(zip(cls.columns, line.split('\t')))
            if row['object_id'] != '0':
                cls.rows[row['object_id']] = row

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def each_case(self):
        """(what, its registry row, name, script class, engine class) for each case, made or not."""
        for i, (what, _, name, script_class, engine) in enumerate(CASES):
            row = self.rows.get(self.ids[i], {'length': '?', 'script_name': None, 'script_class': None, 'class': None})
            yield what, row, name, script_class, engine

    def test_the_host_made_every_object(self):
        for i, case in enumerate(CASES):
            self.assertIn(self.ids[i], self.rows, '%s: %s' % (case[0], self.console))

    def test_the_saved_registry(self):
        self.assertTrue(self.header.startswith('#zelvin-registry 4\t'), self.header)
        for what, row, name, script_class, engine in self.each_case():
            with self.subTest(what):
                self.assertEqual((row['script_name'], row['script_class'], row['class']),
                                 (name, script_class, '.?AV%s@@' % engine))

    def test_the_console_report_by_script(self):
        report = self.console[self.console.index('Zelvin registry report, '):].split('\n')
        self.assertEqual(report[1], '   count        bytes  state    class                          '
                                    'script class         script name')
        for what, row, name, script_class, engine in self.each_case():
            with self.subTest(what):
                line = '%8s %12s  %-8s %-30s %-20s %s' % (1, row['length'], 'object', engine, script_class or '-',
                                                           name or '-')
                self.assertIn(line, report)

    def test_the_readers_table(self):
        by_script = summary('--registry', self.after)['live']['by_script']
        found = {(r['script_name'], r['script_class'], r['readable'], r['state']): r['blocks'] for r in by_script}
        code, text, err = run('--registry', self.after)
        self.assertEqual((code, err), (0, ''))
        table = text[text.index(' by script identity, class and state\n'):].split('\n')
        self.assertEqual(re.split(r'  +', table[1].strip()),
                         ['blocks', 'bytes', 'script class', 'script name', 'state', 'class'])
        for what, row, name, script_class, engine in self.each_case():
            with self.subTest(what):
                self.assertEqual(found.get((name, script_class, engine, 'object')), 1)
                cells = ['1', '%s B' % row['length'], script_class or '-', name or '-', 'object', engine]
                self.assertTrue(any(re.split(r'  +', line.strip()) == cells for line in table), cells)

    def test_the_readers_diff_by_script(self):
        groups = summary('--diff', self.before, self.after, '--by', 'script')['groups']
        grown = {(g['script_name'], g['script_class'], g['readable'], g['state']): (g['change'], g['growth_blocks'])
                 for g in groups}
        code, text, err = run('--diff', self.before, self.after, '--by', 'script')
        self.assertEqual((code, err), (0, ''))
        for what, row, name, script_class, engine in self.each_case():
            with self.subTest(what):
                self.assertEqual(grown.get((name, script_class, engine, 'object')), ('new', 1))
                self.assertRegex(text, r'\n +\+%s B +\+1 +%s B +1 +new +%s +%s +%s +object\n' % (
                    row['length'], row['length'], re.escape(script_class or '-'), re.escape(name or '-'),
                    re.escape(engine)))

