"""End to end: the stand-in host with Zelvin loaded writes the viewer page from its console
(objectViewerSave), and the page opens in headless Chromium on what the plug-in embedded."""
import os
import re
import tempfile
import unittest

import browser

OUT = os.environ.get("ZELVIN_VIEWER_OUT") or tempfile.gettempdir()
wine_path = browser.wine_path

SESSION = """
objectJournal(true);
new ScriptObject(Kept);
new ScriptObject(Ghost) { class = EnemyAI; };
$kept = alloc(100);
objectRegistryMark();
new SimGroup(Team);
$a = alloc(200);
$b = alloc(300);
$gone = alloc(50);
free($gone);
objectRegistryMark();
$c = alloc(400);
echo("rows=", objectViewerSave($page));
echo("count=", objectRegistryCount());
echo("failed=", objectViewerSave($missing));
"""


def echoed(console, key):
    found = re.findall(r"^" + re.escape(key) + r"=(.*)$", console, re.M)
    return found[-1] if found else None


class HostPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="zelvin-host-page-")
        cls.page = os.path.join(cls.scratch, "session.html")
        cls.missing = os.path.join(cls.scratch, "no such folder", "session.html")
        script = os.path.join(cls.scratch, "session.zs")
        with open(script, "w") as f:
            f.write(SESSION)
        cls.exit_code, console = browser.run_host(
            '$page = "%s"; $missing = "%s";' % (wine_path(cls.page), wine_path(cls.missing)), script)
        cls.console = console.decode("ascii", "replace")
        cls.b = browser.Browser()

    @classmethod
    def tearDownClass(cls):
        browser.close_with(cls.b, cls.scratch)

    def test_the_console_command_writes_the_page_or_says_why_not(self):
        self.assertEqual(self.exit_code, 0, self.console)
        rows = echoed(self.console, "rows")
        self.assertEqual(rows, echoed(self.console, "count"), self.console)
        self.assertGreaterEqual(int(rows), 5)
        self.assertEqual(echoed(self.console, "failed"), "-1")
        self.assertIn("objectViewerSave() - can't save %s: Directory name invalid. (error 267)" % wine_path(self.missing),
                      self.console)
        self.assertEqual(sorted(os.listdir(self.scratch)), ["session.html", "session.zs"])   # no temporary left

    def test_the_page_opens_on_what_the_plugin_embedded(self):
        b = self.b
        b.open(self.page)
        self.assertTrue(b.js("return document.getElementById('drop').classList.contains('hidden')"))
        self.assertEqual(b.js("return document.getElementById('errors').textContent"), "")
        legend = b.js("return Array.from(document.querySelectorAll('#legend .legend-item .nm')).map(e => e.textContent)")
        self.assertTrue(any(name.startswith("zelvin_host.exe+0x") for name in legend), legend)
        self.assertEqual(len(legend), b.js("return document.querySelectorAll('#chart path[data-series]').length"))
        blocks = b.js("return Array.from(document.querySelectorAll('#groups-table tbody tr:not(.path)'))"
                      ".reduce((n, tr) => n + Number(tr.cells[2].textContent.replace(/,/g, '')), 0)")
        self.assertEqual(str(blocks), echoed(self.console, "rows"))
        # The four blocks of alloc() that stay (100 + 200 + 300 + 400 bytes) share one site and a row.
        rows = b.js("return Array.from(document.querySelectorAll('#groups-table tbody tr:not(.path)'))"
                    ".map(tr => Array.from(tr.cells).slice(1, 4).map(td => td.textContent))")
        self.assertIn(["block", "4", "1000 B"], rows)
        # Files of version 2 carry the two marks (version 1 files none): drawn when carried.
        versioned = b.js("return document.querySelector('.zelvin-journal').textContent.startsWith('#zelvin-journal')")
        self.assertEqual(b.js("return document.querySelectorAll('#chart g.mark').length"), 2 if versioned else 0)
        # The host's session lasts milliseconds: neighbouring time ticks still read apart.
        ticks = [t for t in b.js("return Array.from(document.querySelectorAll('#chart .axis text')).map(e => e.textContent)")
                 if t.endswith(" s")]
        self.assertGreaterEqual(len(ticks), 2, ticks)
        self.assertEqual(len(ticks), len(set(ticks)), ticks)
        b.screenshot(os.path.join(OUT, "viewer-host.png"))
        print("screenshot=" + os.path.join(OUT, "viewer-host.png"))
        self.assertEqual(b.console_errors(), [])

    def test_the_page_groups_the_plugins_objects_by_script_class_and_name(self):
        b = self.b
        b.open(self.page)
        b.js("document.querySelector('#group-by button[data-key=script]').click()")
        groups = b.js("return Array.from(document.querySelectorAll('#groups-table tbody tr')).map(tr => tr.cells[0].textContent)")
        self.assertIn("EnemyAI / Ghost (ScriptObject)", groups)
        self.assertIn("- / Kept (ScriptObject)", groups)
        self.assertIn("- / Team (SimGroup)", groups)
        self.assertEqual(b.console_errors(), [])


if __name__ == "__main__":
    unittest.main()
