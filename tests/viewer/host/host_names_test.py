"""End to end: script names outside printable ASCII in the stand-in host with Zelvin loaded. Each
name is a row of its own in the console's report, the saved registry, the reader's output and the
viewer page; a byte that is no UTF-8, a tab and a backslash read as their escapes; two names longer
than the plug-in shows whole, alike up to the cut, stay two; a name of markup stays text in the page."""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

import browser

OUT = os.environ.get("ZELVIN_VIEWER_OUT") or tempfile.gettempdir()
READER = os.path.join(browser.ROOT, "tools", "zelvin-report")

LONG = "a" * 5000
# Ends every element the page could hold the session in, opens a comment and an element.
MARKUP = "Mark</div></script><!--<u>&amp;"
# The script's string escapes: \t a tab, \\ a backslash. The file holds the raw bytes, 0xff among them.
SESSION = (b'objectJournal(true);\n'
           b'new ScriptObject("Gegner_\xc3\xa4");\n'
           b'new ScriptObject("Gegner_\xc3\xb6");\n'
           b'new ScriptObject("Bad_\xff");\n'
           b'new ScriptObject("Tab\\tName");\n'
           b'new ScriptObject("Back\\\\slash");\n'
           b'new ScriptObject("' + MARKUP.encode() + b'");\n'
           b'new ScriptObject("' + LONG.encode() + b'x");\n'
           b'new ScriptObject("' + LONG.encode() + b'y");\n'
           b'objectJournal(false);\n'
           b'objectRegistryReport(20, 0, script);\n'
           b'echo("saved=", objectJournalSave($journal), ",", objectRegistrySave($registry), ",", objectViewerSave($page));\n')


def fnv1a64(data):
    h = 0xcbf29ce484222325
    for byte in data:
        h = ((h ^ byte) * 0x100000001b3) & 0xffffffffffffffff
    return h


def cut(name):
    """A name past 4096 bytes: its first 4096, then its length and hash (docs/formats.md, Names)."""
    return name[:4096] + "\\[%d:%016x]" % (len(name), fnv1a64(name.encode()))


SHOWN = ["Gegner_\u00e4", "Gegner_\u00f6", "Bad_\\xff", "Tab\\x09Name", "Back\\\\slash", MARKUP, cut(LONG + "x"), cut(LONG + "y")]


class HostNames(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="zelvin-host-names-")
        cls.files = {k: os.path.join(cls.scratch, "session." + k) for k in ("journal", "registry", "html")}
        script = os.path.join(cls.scratch, "names.zs")
        with open(script, "wb") as f:
            f.write(SESSION)
        cls.exit_code, cls.console = browser.run_host('$journal = "%s"; $registry = "%s"; $page = "%s";' % tuple(
            browser.wine_path(cls.files[k]) for k in ("journal", "registry", "html")), script)
        cls.b = browser.Browser()

    @classmethod
    def tearDownClass(cls):
        browser.close_with(cls.b, cls.scratch)

    def test_1_the_console_report_and_the_saved_registry(self):
        self.assertEqual(self.exit_code, 0)
        console = self.console.decode("utf-8")   # UTF-8 throughout: every other byte is escaped
        self.assertIn("saved=", console)
        rows = [line for line in console.split("\n") if line.startswith("       1           72  object   ScriptObject")]
        self.assertEqual(sorted(line.split(None, 5)[5] for line in rows), sorted(SHOWN))
        with open(self.files["registry"], "rb") as f:
            lines = f.read().decode("utf-8").split("\n")
        names = [row.split("\t")[13] for row in lines[2:] if row.count("\t") == 16]
        self.assertEqual(sorted(n for n in names if n), sorted(SHOWN))

    def test_2_the_reader(self):
        run = subprocess.run([sys.executable, READER, "--json", self.files["journal"], "--registry", self.files["registry"]],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        by_script = json.loads(run.stdout)["live"]["by_script"]
        self.assertEqual(sorted(r["script_name"] for r in by_script if r["script_name"]), sorted(SHOWN))
        self.assertTrue(all(r["blocks"] == 1 for r in by_script if r["script_name"]))
        text = subprocess.run([sys.executable, READER, self.files["journal"], "--registry", self.files["registry"]],
                              stdout=subprocess.PIPE, timeout=120).stdout.decode("utf-8")
        lines = [line.rstrip() for line in text.split("\n")]
        for name in SHOWN:
            self.assertEqual(sum(bool(re.search(r" - +" + re.escape(name) + " +object +ScriptObject$", line)) for line in lines), 1, name)

    def test_3_the_page(self):
        with open(self.files["html"], "rb") as f:
            page = f.read()
        self.assertTrue(page.isascii())
        b = self.b
        b.open(self.files["html"])
        b.js("document.querySelector('#group-by button[data-key=script]').click()")
        groups = b.js("return Array.from(document.querySelectorAll('#groups-table tbody tr')).map(tr => tr.cells[0].textContent)")
        self.assertEqual(sorted(g for g in groups if g.endswith(" (ScriptObject)")),
                         sorted("- / %s (ScriptObject)" % s for s in SHOWN))
        self.assertEqual(b.js("return document.querySelectorAll('u').length"), 0)
        b.js("document.getElementById('filter').value = 'Gegner'; document.getElementById('filter').dispatchEvent(new Event('input'))")
        path = os.path.join(OUT, "viewer-host-names.png")
        b.screenshot(path)
        print("screenshot=" + path)
        self.assertEqual(b.console_errors(), [])


if __name__ == "__main__":
    unittest.main()
