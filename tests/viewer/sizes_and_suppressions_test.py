"""The page's suppression list, its live blocks by size and its temporary allocations, in headless
Chromium, checked against the reader on the same files and against the shared fixtures."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

from selenium.webdriver.common.by import By

import browser

FIXTURES = os.path.join(browser.ROOT, "tests", "fixtures")
JOURNAL = os.path.join(FIXTURES, "sessions", "session_v2.journal")
REGISTRY = os.path.join(FIXTURES, "sessions", "session_v2.registry")
TEMPORARIES = os.path.join(FIXTURES, "sessions", "temporaries.journal")
OUT = os.environ.get("ZELVIN_VIEWER_OUT") or tempfile.gettempdir()

b = None
scratch = None


def setUpModule():
    global b, scratch
    scratch = tempfile.mkdtemp(prefix="zelvin-viewer-sizes-")
    b = browser.Browser()


def tearDownModule():
    browser.close_with(b, scratch)


def table(table_id):
    return b.js("return Array.from(document.querySelectorAll('#' + arguments[0] + ' tbody tr'))"
                ".map(tr => Array.from(tr.cells).map(td => td.firstChild ? td.firstChild.textContent : ''))", table_id)


def page(journal_text, registry_text, name):
    path = os.path.join(scratch, name)
    with open(path, "w", encoding="ascii", newline="") as f:
        f.write(browser.embedded_page(journal_text, registry_text))
    return path


def reader(*args):
    run = subprocess.run([sys.executable, os.path.join(browser.ROOT, "tools", "zelvin-report"), "--json"] + list(args),
                         stdout=subprocess.PIPE, check=True, timeout=60)
    return json.loads(run.stdout)


def apply_list(text):
    box = b.driver.find_element(By.ID, "suppress-list")
    box.clear()
    box.send_keys(text)
    b.driver.find_element(By.ID, "suppress-apply").click()


SITE = "zelvin_host.exe+0x2c40"


class Suppressions(unittest.TestCase):
    def test_1_a_suppressed_site_leaves_every_view_the_note_says_what_as_the_reader_and_it_stays(self):
        path = page(browser.read(JOURNAL), browser.read(REGISTRY), "suppress.html")
        b.open(path)
        self.assertIn(SITE, [r[0] for r in table("groups-table")])
        apply_list("# known caches\n\nsite:" + SITE)
        self.assertNotIn(SITE, [r[0] for r in table("groups-table")])
        self.assertNotIn(SITE, b.js("return Array.from(document.querySelectorAll('#legend .legend-item .nm')).map(e => e.textContent)"))
        self.assertNotIn(SITE, b.js("return document.getElementById('flame').textContent"))
        listed = os.path.join(scratch, "list.txt")
        with open(listed, "w", encoding="ascii") as f:
            f.write("site:" + SITE + "\n")
        hid = reader(JOURNAL, "--registry", REGISTRY, "--suppress", listed)["suppressed"]
        self.assertGreater(hid["blocks"], 0)
        note = b.js("return document.getElementById('suppress-note').textContent")
        self.assertIn("hides %d group%s" % (hid["groups"], "" if hid["groups"] == 1 else "s"), note)
        self.assertIn("%d live block" % hid["blocks"], note)
        self.assertIn("%d B" % hid["bytes"], note)
        # Opened again, the page has the list and applies it before it draws.
        b.open(path)
        self.assertEqual(b.js("return document.getElementById('suppress-list').value"), "# known caches\n\nsite:" + SITE)
        self.assertNotIn(SITE, [r[0] for r in table("groups-table")])
        self.assertIn("hides %d group" % hid["groups"], b.js("return document.getElementById('suppress-note').textContent"))
        shot = os.path.join(OUT, "viewer-suppressions.png")
        b.screenshot(shot)
        print("screenshot=" + shot)

    def test_2_an_emptied_list_shows_every_group_again(self):
        b.open(page(browser.read(JOURNAL), browser.read(REGISTRY), "suppress.html"))
        apply_list("")
        self.assertIn(SITE, [r[0] for r in table("groups-table")])
        self.assertIn("No suppression list", b.js("return document.getElementById('suppress-note').textContent"))
        b.open(page(browser.read(JOURNAL), browser.read(REGISTRY), "suppress.html"))
        self.assertEqual(b.js("return document.getElementById('suppress-list').value"), "")

    def test_3_a_page_without_storage_applies_the_list_and_says_it_is_not_kept(self):
        b.open(page(browser.read(JOURNAL), browser.read(REGISTRY), "suppress.html"))
        b.js("Object.defineProperty(window, 'localStorage', { get: function () { throw new DOMException('denied', 'SecurityError'); } })")
        apply_list("site:" + SITE)
        self.assertNotIn(SITE, [r[0] for r in table("groups-table")])
        self.assertIn("keeps no list", b.js("return document.getElementById('suppress-note').textContent"))
        self.assertEqual(b.console_errors(), [])


    def test_4_the_verdict_judges_what_the_list_leaves(self):
        sys.path.insert(0, os.path.join(browser.ROOT, "tests", "report"))
        from analysis.rules.verdict_test import PATH_A, TIP, registry
        text = registry(5, [(r, g) for g in range(1, 5) for r in (TIP, PATH_A)])
        b.open(page("", text, "verdict.html"))
        apply_list("")
        verdict = "return document.getElementById('verdict-body').textContent"
        self.assertIn("ShopTip", b.js(verdict))
        apply_list("script-class:Tooltip")
        self.assertNotIn("ShopTip", b.js(verdict))
        self.assertIn("game.exe+0x20", b.js(verdict))


class Sizes(unittest.TestCase):
    def test_the_live_blocks_by_size_class_are_the_readers(self):
        b.open(page(browser.read(JOURNAL), browser.read(REGISTRY), "sizes.html"))
        apply_list("")
        rows = table("hist-table")
        self.assertEqual([(r[0], r[1]) for r in rows],
                         [("[16 B, 32 B)", "2"), ("[32 B, 64 B)", "1"), ("[64 B, 128 B)", "3"), ("[256 B, 512 B)", "1"),
                          ("[512 B, 1 KiB)", "2")])
        by_size = reader("--registry", REGISTRY)["live"]["by_size"]
        self.assertEqual([int(r[1]) for r in rows], [r["blocks"] for r in by_size])
        self.assertEqual(b.js("return Array.from(document.querySelectorAll('#hist-table tbody tr td:nth-child(3)'))"
                              ".map(td => td.firstChild.textContent)"),
                         ["48 B", "48 B", "208 B", "256 B", "1.48 KiB"])


def expected_temporaries():
    out = {}
    with open(os.path.join(FIXTURES, "temporaries.txt"), encoding="ascii") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            mode, cls, low, below, temp, temp_bytes, allocated = line.rstrip("\n").split("\t")
            if cls != "total":
                out.setdefault(mode, []).append((cls, temp, temp_bytes, allocated))
    return out


class Temporaries(unittest.TestCase):
    def test_the_table_of_the_shared_journal_in_each_mode(self):
        b.open(page(browser.read(TEMPORARIES), "", "temporaries.html"))
        readable = {"": "(no class)", ".?AVScriptObject@@": "ScriptObject"}
        for mode, rows in expected_temporaries().items():
            with self.subTest(mode):
                b.js("const m = document.getElementById('temp-mode'), ms = document.getElementById('temp-ms');"
                     "m.value = arguments[0] === 'mark' ? 'mark' : 'ms'; if (arguments[0] !== 'mark') ms.value = arguments[0];"
                     "m.dispatchEvent(new Event('change'));", mode)
                got = table("temp-table")
                self.assertEqual([(r[0], r[2], r[3], r[5]) for r in got],
                                 [(readable[c], t, "%s B" % n, "%.1f%%" % (100.0 * int(t) / int(a))) for c, t, n, a in rows])
        shot = os.path.join(OUT, "viewer-temporaries.png")
        b.screenshot(shot)
        print("screenshot=" + shot)


if __name__ == "__main__":
    unittest.main()
