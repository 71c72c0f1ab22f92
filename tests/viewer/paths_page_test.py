"""Call paths on the viewer page in headless Chromium, checked against the reader: a site's distinct
paths as sub-rows, the icicle top-down and bottom-up with the frames every stack shares left out (and
kept, when the toggle says so), the plug-in's own frames never shown, and frames named by symbol
maps as the reader names them (tests/fixtures/symbols/)."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import browser

FIXTURES = os.path.join(browser.ROOT, "tests", "fixtures")
PATHS = os.path.join(FIXTURES, "sessions", "paths_v3.registry")
SYMBOLS = os.path.join(FIXTURES, "symbols")
READER = os.path.join(browser.ROOT, "tools", "zelvin-report")
OUT = os.environ.get("ZELVIN_VIEWER_OUT") or tempfile.gettempdir()
ROW = 22   # the icicle's row height (icicle.js)

b = None
scratch = None


def setUpModule():
    global b, scratch
    scratch = tempfile.mkdtemp(prefix="zelvin-paths-test-")
    b = browser.Browser()


def tearDownModule():
    browser.close_with(b, scratch)


def reader(*args):
    run = subprocess.run([sys.executable, READER, "--json"] + list(args), stdout=subprocess.PIPE, check=True, timeout=60)
    return json.loads(run.stdout)


def open_registry(text, name):
    path = os.path.join(scratch, name)
    with open(path, "w", encoding="ascii", newline="") as f:
        f.write(browser.embedded_page("", text))
    b.open(path)


def site_rows():
    """[(site row's group, state, blocks, bytes, [(path text, blocks, bytes)])] of the table."""
    return b.js("""const out = [];
        for (const tr of document.querySelectorAll('#groups-table tbody tr')) {
          const c = Array.from(tr.cells).map(td => td.textContent);
          if (tr.classList.contains('path')) out[out.length - 1][4].push([c[0], c[2], c[3]]);
          else out.push([c[0], c[1], c[2], c[3], []]);
        }
        return out;""")


def icicle_row(depth):
    """{frame: its bytes} of the icicle's row at `depth` (1: beneath the top bar)."""
    return b.js("""const out = {};
        for (const r of document.querySelectorAll('#flame rect'))
          if (Number(r.getAttribute('y')) === arguments[0] * arguments[1]) out[r.getAttribute('aria-label')] = true;
        return Object.keys(out).sort();""", depth, ROW)


def h(offset):
    return "zelvin_host.exe+0x%x" % offset


class Paths(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(PATHS, encoding="ascii") as f:
            open_registry(f.read(), "paths.html")

    def setUp(self):
        if not b.js("return document.getElementById('fold-shared').checked"):
            b.driver.find_element(By.ID, "fold-shared").click()

    def test_two_paths_to_one_site_are_two_sub_rows_as_the_reader_lists_them(self):
        rows = {(r[0], r[1]): r for r in site_rows()}
        self.assertEqual(rows[(h(0x66c0), "block")][2:], ["5", "360 B", [
            ["via " + h(0x5200), "3", "216 B"], ["via " + h(0x5100), "2", "144 B"]]])
        self.assertEqual(rows[(h(0x2b10), "removed")][4], [])   # one path: no sub-row
        readers = {(r["site"], r["state"]): [(p["stack"][1:], p["blocks"]) for p in r["paths"]]
                   for r in reader("--registry", PATHS)["live"]["by_site"]}
        self.assertEqual([(p[0][len("via "):].split(" \u2190 "), int(p[1])) for p in rows[(h(0x66c0), "block")][4]],
                         readers[(h(0x66c0), "block")])
        path = os.path.join(OUT, "viewer-paths.png")
        b.screenshot(path)
        print("screenshot=" + path)
        self.assertEqual(b.console_errors(), [])

    def test_a_path_a_suppression_list_hides_is_no_sub_row(self):
        try:
            apply_list("frame:" + h(0x5100))
            rows = {(r[0], r[1]): r for r in site_rows()}
            self.assertEqual(rows[(h(0x66c0), "block")][2:], ["3", "216 B", []])   # one path left: no sub-row
        finally:
            apply_list("")
        self.assertEqual(len({(r[0], r[1]): r for r in site_rows()}[(h(0x66c0), "block")][4]), 2)

    def test_what_grew_by_site_lists_the_paths_it_grew_by(self):
        # The paths come after the page has painted: the table says when they are drawn.
        WebDriverWait(b.driver, browser.WAIT_S).until(
            lambda d: d.execute_script("return document.getElementById('diff-table').getAttribute('data-paths')") == "done")
        rows = b.js("""const out = [];
            for (const tr of document.querySelectorAll('#diff-table tbody tr')) {
              const c = Array.from(tr.cells).slice(0, 4).map(td => td.textContent);
              if (tr.classList.contains('path')) out[out.length - 1].push(c); else out.push([c]);
            }
            return out;""")
        # From mark 1 to mark 3 (the first and the last): the blocks of generations 1 and 2.
        self.assertEqual(rows[0], [[h(0x66c0) + "new", "block", "+360 B", "+5"], ["via " + h(0x5200), "", "+216 B", "+3"],
                                   ["via " + h(0x5100), "", "+144 B", "+2"]])
        self.assertEqual([r[0][:2] for r in rows[1:]], [[h(0x2b10) + "new", "object"], [h(0x2b10) + "new", "removed"]])

    def test_the_verdicts_paths_read_as_the_readers(self):
        page = b.js("return Array.from(document.querySelectorAll('#verdict-body .verdict-row[data-path]'))"
                    ".map(e => e.getAttribute('data-path'))")
        v = reader("--registry", PATHS)["verdict"]
        # The path shown from two threads' starts is one group, its growth in both intervals summed.
        self.assertEqual([" ".join(g["path"]) for g in v["leaks"]], [h(0x66c0) + " " + h(0x5200), h(0x66c0) + " " + h(0x5100)])
        self.assertEqual(page, [" ".join(g["path"]) for g in v["leaks"]])
        self.assertEqual([g["path"] for g in v["sometimes"] + v["settled"]], [[h(0x2b10), h(0x5500)]] * 2)

    def test_stacks_ending_in_different_thread_starts_share_one_root_when_folded(self):
        click_dir("down")
        self.assertEqual(icicle_row(1), sorted([h(0x3000), h(0x5100), h(0x5200), h(0x5500)]))
        self.assertIn("zelvin_host.exe+0x9000", b.js("return document.getElementById('flame-note').textContent"))
        b.driver.find_element(By.ID, "fold-shared").click()
        self.assertEqual(icicle_row(1), ["ntdll.dll+0x5c3d", "ntdll.dll+0x6e4f"])
        # Unfolded, the 0x5200 path stands under both threads' starts; folded, one frame.
        self.assertEqual(len([r for r in site_rows() if r[0] == h(0x66c0)][0][4]), 3)

    def test_bottom_up_the_allocating_frame_is_the_root(self):
        click_dir("up")
        self.assertEqual(icicle_row(1), sorted([h(0x1a00), h(0x2b10), h(0x66c0)]))
        self.assertEqual(icicle_row(2), sorted([h(0x3000), h(0x5100), h(0x5200), h(0x5500)]))
        path = os.path.join(OUT, "viewer-paths-bottom-up.png")
        b.screenshot(path)
        print("screenshot=" + path)
        click_dir("down")

    def test_the_plugins_own_frame_is_never_shown(self):
        for fold in (True, False):
            for direction in ("down", "up"):
                if b.js("return document.getElementById('fold-shared').checked") != fold:
                    b.driver.find_element(By.ID, "fold-shared").click()
                click_dir(direction)
                labels = b.js("return Array.from(document.querySelectorAll('#flame rect')).map(e => e.getAttribute('aria-label'))")
                self.assertFalse([x for x in labels if "Zelvin.dll" in x], (fold, direction))
        click_dir("down")


def apply_list(text):
    box = b.driver.find_element(By.ID, "suppress-list")
    box.clear()
    if text:
        box.send_keys(text)
    b.driver.find_element(By.ID, "suppress-apply").click()


def click_dir(key):
    b.driver.find_element(By.CSS_SELECTOR, "#flame-dir button[data-key=%s]" % key).click()


REGISTRY_1 = "address\tlength\tsite\tclass\tadded\tregistered\tregister_failed\tremoved\tobject_id\tgeneration"


class Symbols(unittest.TestCase):
    def test_a_page_with_the_symbol_maps_names_frames_as_the_reader_does(self):
        with open(os.path.join(SYMBOLS, "names.txt"), encoding="ascii") as f:
            cases = [tuple(line.rstrip("\n").split("\t")) for line in f if line.strip() and not line.startswith("#")]
        # one block a frame, each of its own length to tell them apart
        rows = ["0x%08x\t%d\t%s\t\t0\t0\t0\t0\t0\t0" % (0x100000 + 16 * i, i + 1, frame) for i, (frame, _) in enumerate(cases)]
        text = "\n".join([REGISTRY_1] + rows) + "\n"
        registry = os.path.join(scratch, "frames.registry")
        with open(registry, "w", encoding="ascii") as f:
            f.write(text)
        open_registry(text, "symbols.html")
        maps = [os.path.join(SYMBOLS, n) for n in sorted(os.listdir(SYMBOLS)) if n != "names.txt"]
        before = b.js("return window.zelvinViewer.filesRead")
        b.driver.find_element(By.ID, "symbol-files").send_keys("\n".join(maps))
        WebDriverWait(b.driver, browser.WAIT_S).until(lambda d: d.execute_script("return window.zelvinViewer.filesRead") > before)
        self.assertEqual(b.js("return document.getElementById('errors').textContent"), "")
        # Two frames of the table read alike (a frame named already, and the address it names): a
        # row is a name, its blocks summed.
        want = {}
        for i, (_, name) in enumerate(cases):
            blocks, total = want.get(name, (0, 0))
            want[name] = (blocks + 1, total + i + 1)
        self.assertEqual({r[0]: (int(r[2]), int(r[3].split()[0])) for r in site_rows()}, want)
        args = ["--registry", registry]
        for m in maps:
            args += ["--symbols", m]
        self.assertEqual({r["site"]: (r["blocks"], r["bytes"]) for r in reader(*args)["live"]["by_site"]}, want)
        self.assertEqual(b.console_errors(), [])


if __name__ == "__main__":
    unittest.main()
