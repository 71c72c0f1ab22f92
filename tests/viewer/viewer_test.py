"""The viewer page in headless Chromium: what a user sees of the shared fixture session, embedded the
way objectViewerSave embeds it and given to the page's file input, and of version-1 files. The
page's pure modules (the rule of names, the class-name decoder, the replay of block states, the
diff's ranking) are checked on the shared tables in Node: tests/viewer/node/."""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import browser

FIXTURES = os.path.join(browser.ROOT, "tests", "fixtures")
JOURNAL = os.path.join(FIXTURES, "sessions", "session_v2.journal")
REGISTRY = os.path.join(FIXTURES, "sessions", "session_v2.registry")
LATER_REGISTRY = os.path.join(FIXTURES, "sessions", "session_v2b.registry")
REGISTRY_V3 = os.path.join(FIXTURES, "sessions", "session_v3.registry")
V1_JOURNAL = os.path.join(browser.ROOT, "tests", "report", "fixtures", "session.journal")
V1_REGISTRY = os.path.join(browser.ROOT, "tests", "report", "fixtures", "session.registry")
OUT = os.environ.get("ZELVIN_VIEWER_OUT") or tempfile.gettempdir()

b = None
scratch = None


def setUpModule():
    global b, scratch
    scratch = tempfile.mkdtemp(prefix="zelvin-viewer-test-")
    b = browser.Browser()


def tearDownModule():
    browser.close_with(b, scratch)


def texts(selector):
    return b.js("return Array.from(document.querySelectorAll(arguments[0])).map(e => e.textContent)", selector)


def table(table_id):
    """The visible rows of a table, as lists of cell texts; not the call paths beneath a site's row."""
    return b.js("return Array.from(document.querySelectorAll('#' + arguments[0] + ' tbody tr:not(.path)'))"
                ".map(tr => Array.from(tr.cells).map(td => td.textContent))", table_id)


def click(selector):
    b.driver.find_element(By.CSS_SELECTOR, selector).click()


def open_embedded(journal_text, registry_text, name, piece_bytes=browser.PIECE_BYTES):
    path = os.path.join(scratch, name)
    with open(path, "w", encoding="ascii", newline="") as f:
        f.write(browser.embedded_page(journal_text, registry_text, piece_bytes=piece_bytes))
    b.open(path)


def give_files(input_id, *paths):
    before = b.js("return window.zelvinViewer.filesRead")
    b.driver.find_element(By.ID, input_id).send_keys("\n".join(paths))
    WebDriverWait(b.driver, browser.WAIT_S).until(lambda d: d.execute_script("return window.zelvinViewer.filesRead") > before)


def readers_diff(by):
    """tools/zelvin-report --diff on the two fixture registries, summed the way the page groups:
    by the chosen group and the state (the reader keeps the class apart as well)."""
    run = subprocess.run([sys.executable, os.path.join(browser.ROOT, "tools", "zelvin-report"), "--diff", REGISTRY,
                          LATER_REGISTRY, "--by", by, "--json"], stdout=subprocess.PIPE, check=True, timeout=60)
    out = {}
    for g in json.loads(run.stdout)["groups"]:
        if by == "site":
            name = g["site"]
        elif by == "stack":
            name = "(stack not stored)" if g["stack"] == ["?"] else " ".join(g["stack"])
        elif by == "class":
            name = g["readable"] or "(no class)"
        else:
            n, c = g["script_name"], g["script_class"]
            name = "%s / %s (%s)" % (c or "-", n or "-", g["readable"]) if n or c else "(no script identity)"
        got = out.get((name, g["state"]), (0, 0))
        out[(name, g["state"])] = (got[0] + g["growth_bytes"], got[1] + g["growth_blocks"])
    return {k: v for k, v in out.items() if v != (0, 0)}


def assert_no_console_errors(case):
    errors = b.console_errors()
    case.assertEqual(errors, [], "console errors: %r" % errors)


def registry_with_script_names(names):
    """A version 2 registry of one ScriptObject block per script name (bytes), from the shared
    fixture's header."""
    rows = [browser.read(REGISTRY).split("\n", 2)[0].encode("ascii") + b"\n",
            browser.read(REGISTRY).split("\n", 2)[1].encode("ascii") + b"\n"]
    for i, name in enumerate(names):
        rows.append(b"0x%08x\t72\tzelvin_host.exe+0x2b10\t.?AVScriptObject@@\t1\t1\t0\t0\t%d\t0\tobject\t1000.125\t"
                    b"zelvin_host.exe+0x2b10\t%s\tScriptObject\n" % (0x00c00000 + 0x100 * i, 2001 + i, name))
    return b"".join(rows)


class Names(unittest.TestCase):
    def test_names_outside_ascii_are_rows_of_their_own_embedded_and_from_files(self):
        # As the plug-in writes them: two UTF-8 names, a byte that is no UTF-8, a tab, a backslash.
        shown = ["Gegner_\u00e4", "Gegner_\u00f6", "Gegner_\\xe4", "Tab\\x09Name", "Back\\\\slash"]
        registry = registry_with_script_names([s.encode("utf-8") for s in shown])
        header = browser.read(JOURNAL).split("\n", 1)[0] + "\n"
        open_embedded(header, registry.decode("utf-8"), "names-outside-ascii.html")
        click("#group-by button[data-key=script]")
        expected = sorted("- / %s (ScriptObject)" % s for s in shown)
        self.assertEqual(sorted(r[0] for r in table("groups-table")), expected)
        self.assertEqual(sorted(texts("#legend .legend-item .nm")), expected)
        path = os.path.join(OUT, "viewer-names.png")
        b.screenshot(path)
        print("screenshot=" + path)
        assert_no_console_errors(self)
        # The same names as raw bytes in a file no plug-in wrote: each reads by the rule, apart.
        b.open(browser.PAGE)
        raw = os.path.join(scratch, "raw-names.registry")
        with open(raw, "wb") as f:
            f.write(registry_with_script_names([b"Gegner_\xc3\xa4", b"Gegner_\xe4", b"Gegner_\xf6", b"C1\xc2\x85",
                                                b"Ctl\x01"]))
        give_files("files", raw)
        click("#group-by button[data-key=script]")
        self.assertEqual(sorted(r[0] for r in table("groups-table")), sorted(
            "- / %s (ScriptObject)" % s for s in ["Gegner_\u00e4", "Gegner_\\xe4", "Gegner_\\xf6", "C1\\xc2\\x85",
                                                  "Ctl\\x01"]))
        assert_no_console_errors(self)

    def test_a_label_reads_by_the_rule_from_its_percent_encoded_bytes(self):
        journal = browser.read(JOURNAL).replace("warm%20up", "Gegner_%C3%A4%E4%5C", 1)
        open_embedded(journal, browser.read(REGISTRY).replace("warm%20up", "Gegner_%C3%A4%E4%5C", 1), "label.html")
        labels = b.js("return Array.from(document.querySelectorAll('#chart g.mark text.mark-label'))"
                      ".map(e => e.firstChild.nodeValue)")
        self.assertEqual(labels[0], "#1 Gegner_\u00e4\\xe4\\\\")
        assert_no_console_errors(self)


class Embedded(unittest.TestCase):
    """The fixture session embedded in a copy of the page, escaped as the plug-in escapes it."""

    @classmethod
    def setUpClass(cls):
        open_embedded(browser.read(JOURNAL), browser.read(REGISTRY), "embedded.html")

    def setUp(self):
        click("#group-by button[data-key=site]")

    def test_1_series_legend_marks_and_axis(self):
        # By site, largest first; each legend entry is one drawn series with its colour.
        # The block that came and went has a series of its own, at nothing by the save.
        self.assertEqual(texts("#legend .legend-item .nm"),
                         ["0x0040a000", "zelvin_host.exe+0x1a00", "zelvin_host.exe+0x2c40", "zelvin_host.exe+0x2b10",
                          "(freed before the save)"])
        self.assertEqual(texts("#legend .legend-item .vl"), ["1000 B", "512 B", "304 B", "256 B", "0 B"])
        self.assertEqual(texts("#chart path[data-series] title"), texts("#legend .legend-item .nm"))
        swatches = b.js("return Array.from(document.querySelectorAll('#legend .sw')).map(e => e.style.background)")
        fills = b.js("return Array.from(document.querySelectorAll('#chart path[data-series]')).map(e => e.getAttribute('fill'))")
        self.assertEqual(len(set(swatches)), 5)
        self.assertEqual(len(set(fills)), 5)
        # Both marks, labelled; the label with markup in it reads as text and made no element.
        labels = b.js("return Array.from(document.querySelectorAll('#chart g.mark text.mark-label'))"
                      ".map(e => e.firstChild.nodeValue)")
        self.assertEqual(labels, ["#1 warm up", "#2 <b>&amp;"])
        self.assertEqual(b.js("return document.querySelectorAll('#chart b, #chart img, svg foreignObject').length"), 0)
        ticks = texts("#chart .axis text")
        self.assertIn("time since the plug-in loaded", ticks)
        self.assertTrue(any(re.fullmatch(r"\d+(\.\d+)? s", t) for t in ticks), ticks)
        self.assertEqual(b.js("return document.getElementById('window-note')"), None)
        assert_no_console_errors(self)

    def test_2_groups_by_script_identity_and_readable_class(self):
        click("#group-by button[data-key=script]")
        # Version 2 saved no script class: its first namespaces read as names.
        names = texts("#legend .legend-item .nm")
        self.assertIn("- / PlayerData (ScriptObject)", names)
        self.assertIn("- / <b>&amp; (Vector<int>)", names)
        click("#group-by button[data-key=class]")
        groups = [row[0] for row in table("groups-table")]
        self.assertIn("Vector<int>", groups)
        self.assertIn("SimGroup", groups)
        self.assertNotIn(".?AVSimGroup@@", groups)
        click("#group-by button[data-key=stack]")
        self.assertIn("(stack not stored)", [row[0] for row in table("groups-table")])
        click("#group-by button[data-key=site]")
        assert_no_console_errors(self)

    def test_3_table_sorts_by_a_click_and_filters(self):
        rows = table("groups-table")
        self.assertEqual(rows[0][:4], ["0x0040a000", "block", "1", "1000 B"])
        click("#groups-table th[data-sort=count]")
        counts = [int(r[2]) for r in table("groups-table")]
        self.assertEqual(counts, sorted(counts, reverse=True))
        self.assertEqual(table("groups-table")[0][:3], ["zelvin_host.exe+0x2c40", "block", "3"])
        self.assertEqual(b.js("return document.querySelector('#groups-table th[data-sort=count]').getAttribute('aria-sort')"),
                         "descending")
        click("#groups-table th[data-sort=count]")
        counts = [int(r[2]) for r in table("groups-table")]
        self.assertEqual(counts, sorted(counts))
        click("#groups-table th[data-sort=group]")
        groups = [r[0] for r in table("groups-table")]
        self.assertEqual(groups, sorted(groups))
        box = b.driver.find_element(By.ID, "filter")
        box.send_keys("2b10")
        self.assertEqual([(r[0], r[1]) for r in table("groups-table")],
                         [("zelvin_host.exe+0x2b10", s) for s in ("object", "removed", "refused")])
        box.clear()
        box.send_keys("0040a000")
        self.assertIn("1 live block, 1000 B in 1 row (filtered)", b.js("return document.getElementById('table-sub').textContent"))
        box.clear()
        box.send_keys(" ")   # an input event with an empty filter
        self.assertEqual(len(table("groups-table")), 6)
        click("#groups-table th[data-sort=bytes]")

    def test_4_diff_of_the_two_marks(self):
        # Between the marks: one object and one refused block from the same site, a block that came and went.
        self.assertIn("warm up", b.js("return document.getElementById('diff-from').selectedOptions[0].text"))
        rows = table("diff-table")
        # Neither group had a block at the first mark: both are new.
        self.assertEqual([r[:4] for r in rows],
                         [["zelvin_host.exe+0x2b10new", "refused", "+64 B", "+1"],
                          ["zelvin_host.exe+0x2b10new", "object", "+48 B", "+1"]])

    def test_4_a_range_dragged_across_the_chart_is_the_diffs_two_points(self):
        # From 1.300 s to 2.500 s, between the marks' times (1.500 and 3.001 s) and clear of every
        # line: the same growth as between the two marks.
        b.js("""const line = n => Number(document.querySelector('#chart g.mark[data-mark="' + n + '"] line').getAttribute('x1'));
                const x = t => line(1) + (t - 1500.25) * (line(2) - line(1)) / (3001 - 1500.25);
                const box = document.getElementById('chart').getBoundingClientRect();
                const at = (type, t, target) => target.dispatchEvent(new MouseEvent(type, {bubbles: true, button: 0,
                  clientX: box.left + x(t), clientY: box.top + box.height / 2}));
                at('mousedown', 1300, document.getElementById('chart'));
                at('mousemove', 2000, document);
                at('mouseup', 2500, document);""")
        chosen = b.js("return ['diff-from', 'diff-to'].map(id => document.getElementById(id).selectedOptions[0].text)")
        self.assertTrue(chosen[0].startswith("the selection's start (1.3"), chosen)
        self.assertTrue(chosen[1].startswith("the selection's end (2.5"), chosen)
        self.assertEqual(b.js("return document.getElementById('range').style.display"), "")
        self.assertEqual([r[:4] for r in table("diff-table")],
                         [["zelvin_host.exe+0x2b10new", "refused", "+64 B", "+1"],
                          ["zelvin_host.exe+0x2b10new", "object", "+48 B", "+1"]])
        # The marks are still there to choose.
        b.js("const f = document.getElementById('diff-from'); f.value = 'mark:1'; f.dispatchEvent(new Event('change'));")
        self.assertEqual(len(table("diff-table")), 2)
        assert_no_console_errors(self)

    def test_5_flame_graph(self):
        frames = texts("#flame text")
        self.assertTrue(frames[0].startswith("all live blocks"), frames)
        self.assertIn("0x0040b000  1000 B", frames)   # outermost frames on the top row
        frames = b.js("return Array.from(document.querySelectorAll('#flame rect')).map(e => e.getAttribute('aria-label'))")
        self.assertIn("(stack not stored)", frames)
        # A click on a frame zooms in to it: its callers above it stay, the rest of the graph goes.
        b.js("document.querySelector('#flame rect[aria-label=\"zelvin_host.exe+0x6200\"]')"
             ".dispatchEvent(new MouseEvent('click', {bubbles: true}))")
        self.assertEqual(texts("#flame-crumbs a"), ["all", "zelvin_host.exe+0x6200"])
        self.assertNotIn("0x0040b000  1000 B", texts("#flame text"))
        click("#flame-crumbs a")

    def test_9_screenshot(self):
        path = os.path.join(OUT, "viewer-embedded.png")
        b.screenshot(path)
        print("screenshot=" + path)
        assert_no_console_errors(self)


class ScriptClasses(unittest.TestCase):
    """A version 3 registry: each object's script class and name, the engine class beside them."""

    def test_groups_by_script_class_and_name(self):
        open_embedded(browser.read(JOURNAL), browser.read(REGISTRY_V3), "script-classes.html")
        click("#group-by button[data-key=script]")
        self.assertEqual(set(texts("#legend .legend-item .nm")) - {"(freed before the save)"},
                         {"(no script identity)", "PlayerClass / PlayerData (ScriptObject)", "<b>&amp; / - (Vector<int>)",
                          "- / MissionGroup (SimGroup)"})
        self.assertEqual(b.js("return document.querySelectorAll('#legend b').length"), 0)
        rows = {(r[0], r[1]) for r in table("groups-table")}
        for row in (("PlayerClass / PlayerData (ScriptObject)", "removed"), ("<b>&amp; / - (Vector<int>)", "object"),
                    ("- / MissionGroup (SimGroup)", "object")):
            self.assertIn(row, rows)
        path = os.path.join(OUT, "viewer-script-classes.png")
        b.screenshot(path)
        print("screenshot=" + path)
        click("#group-by button[data-key=site]")
        assert_no_console_errors(self)


class Files(unittest.TestCase):
    """The page opened on its own, given saved files."""

    def setUp(self):
        b.open(browser.PAGE)
        self.assertTrue(b.js("return !document.getElementById('drop').classList.contains('hidden')"))

    def test_journal_and_registry_then_a_later_registry_for_the_diff(self):
        give_files("files", JOURNAL, REGISTRY)
        self.assertEqual(texts("#legend .legend-item .nm")[0], "0x0040a000")
        self.assertEqual(len(texts("#chart g.mark")), 2)
        give_files("diff-file", LATER_REGISTRY)
        self.assertIn("session_v2b.registry", b.js("return document.getElementById('diff-to').selectedOptions[0].text"))
        self.check_registry_diff()
        assert_no_console_errors(self)

    def test_an_earlier_registry_compared_shows_growth_as_growth(self):
        give_files("files", JOURNAL, LATER_REGISTRY)
        give_files("diff-file", REGISTRY)   # saved before the session's own registry
        chosen = b.js("return ['diff-from', 'diff-to'].map(id => document.getElementById(id).selectedOptions[0].text)")
        self.assertEqual(chosen, ["registry file session_v2.registry", "the save (registry)"])
        self.check_registry_diff()
        assert_no_console_errors(self)

    def test_two_registries_alone_make_a_diff(self):
        give_files("files", LATER_REGISTRY, REGISTRY)   # in either order: the later save is the newer
        self.check_registry_diff()
        self.assertEqual(b.js("return document.getElementById('errors').textContent"), "")
        assert_no_console_errors(self)

    def check_registry_diff(self):
        rows = [r[:4] for r in table("diff-table")]
        self.assertEqual(rows[:2], [["zelvin_host.exe+0x2c40", "block", "+120 B", "+5"],
                                    ["zelvin_host.exe+0x7700new", "object", "+96 B", "+1"]])
        new = [r[:2] for r in rows if r[0].endswith("new")]
        vanished = [r[:2] for r in rows if r[0].endswith("vanished")]
        self.assertEqual(new, [["zelvin_host.exe+0x7700new", "object"]])
        self.assertEqual(vanished, [["zelvin_host.exe+0x2b10vanished", "refused"]])
        click("#diff-rank button[data-key=count]")
        self.assertEqual([r[3] for r in table("diff-table")][0], "+5")
        self.assertEqual([r[3] for r in table("diff-table")][-1], "\u22121")
        click("#diff-rank button[data-key=bytes]")

    def test_files_dropped_on_the_page(self):
        before = b.js("return window.zelvinViewer.filesRead")
        b.js("""const dt = new DataTransfer();
                dt.items.add(new File([arguments[0]], 'session_v2.journal'));
                dt.items.add(new File([arguments[1]], 'session_v2.registry'));
                document.getElementById('drop').dispatchEvent(new DragEvent('drop', {bubbles: true, dataTransfer: dt}));""",
             browser.read(JOURNAL), browser.read(REGISTRY))
        WebDriverWait(b.driver, browser.WAIT_S).until(lambda d: d.execute_script("return window.zelvinViewer.filesRead") > before)
        self.assertEqual(texts("#legend .legend-item .nm")[0], "0x0040a000")
        self.assertEqual(len(table("groups-table")), 6)
        assert_no_console_errors(self)

    def test_the_registry_diff_agrees_with_the_readers(self):
        give_files("files", REGISTRY, LATER_REGISTRY)
        for by in ("site", "stack", "class", "script"):
            click("#group-by button[data-key=%s]" % by)
            page = {(r["group"], r["state"]): (r["bytes"], r["count"]) for r in b.js(
                "return Array.from(document.querySelectorAll('#diff-table tbody tr:not(.path)')).map(tr => ({group: tr.dataset.group,"
                " state: tr.dataset.state, bytes: Number(tr.dataset.bytes), count: Number(tr.dataset.count)}))")}
            self.assertEqual(page, readers_diff(by), by)
        click("#group-by button[data-key=site]")

    def test_version_1_files(self):
        give_files("files", V1_JOURNAL, V1_REGISTRY)
        self.assertGreater(len(texts("#legend .legend-item")), 0)
        self.assertGreater(len(table("groups-table")), 0)
        self.assertIn("journal line", texts("#chart .axis text"))
        click("#group-by button[data-key=class]")
        self.assertIn("ScriptObject", [r[0] for r in table("groups-table")])
        click("#group-by button[data-key=site]")
        assert_no_console_errors(self)

    def test_a_journal_and_a_registry_of_different_sessions_are_refused(self):
        other = os.path.join(scratch, "other.registry")
        with open(other, "w", encoding="ascii", newline="") as f:
            f.write(browser.read(REGISTRY).replace("session=3f09a1c2d4e5b607", "session=0123456789abcdef", 1))
        give_files("files", JOURNAL, other)
        self.assertIn("different sessions (3f09a1c2d4e5b607, 0123456789abcdef)",
                      b.js("return document.getElementById('errors').textContent"))
        self.assertTrue(b.js("return document.getElementById('views').classList.contains('hidden')"))


def readers_message(path):
    """What tools/zelvin-report says of a file it refuses, less its "zelvin-report: PATH:LINE: ";
    "" for a file it reads."""
    run = subprocess.run([sys.executable, os.path.join(browser.ROOT, "tools", "zelvin-report"), "--json", path],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=60)
    return re.sub(r"^zelvin-report: .*?:1: ", "", run.stderr.strip())


class Header(unittest.TestCase):
    """The page reads a header as the reader does: its counts are unsigned 64-bit numbers, its marks
    ascending and each given once."""

    CASES = [
        ("the largest counts", {"limit=40000": "limit=%d" % (2**64 - 1), "first=0": "first=%d" % (2**64 - 1)}, ""),
        ("a count past 64 bits", {"limit=40000": "limit=%d" % 2**64}, "bad header limit '18446744073709551616'"),
        ("a negative count", {"first=0": "first=-1"}, "bad header first '-1'"),
        ("a mark sequence past 64 bits", {"marks=1:4:": "marks=1:%d:" % 2**64}, None),
        ("a negative mark sequence", {"marks=1:4:": "marks=1:-4:"}, None),
        ("a mark given twice", {"2:12:": "1:12:"}, "mark 1 is given twice"),
    ]

    def test_counts_and_marks_read_as_the_reader_reads_them(self):
        header, rest = browser.read(JOURNAL).split("\n", 1)
        for what, changes, message in self.CASES:
            with self.subTest(what):
                line = header
                for old, new in changes.items():
                    self.assertIn(old, line)
                    line = line.replace(old, new, 1)
                path = os.path.join(scratch, "header.journal")
                with open(path, "w", encoding="ascii", newline="") as f:
                    f.write(line + "\n" + rest)
                said = readers_message(path)
                if message is not None:
                    self.assertEqual(said, message)
                b.open(browser.PAGE)
                give_files("files", path)
                errors = b.js("return document.getElementById('errors').textContent")
                self.assertEqual(errors, "header.journal: " + said if said else "")
                self.assertEqual(b.js("return document.getElementById('views').classList.contains('hidden')"), bool(said))


REGISTRY_2 = ("#zelvin-registry 2\tsession=3f09a1c2d4e5b607\tlimit=40000\tfirst=0\ttime=%s\tmarks=%s\n"
              "address\tlength\tsite\tclass\tadded\tregistered\tregister_failed\tremoved\tobject_id\tgeneration"
              "\tstate\ttime\tstack\tscript_name\tscript_class\n")


def registry_file(name, saved, marks, blocks):
    """A version 2 registry of blocks (site offset, length, generation), all plain blocks."""
    rows = "".join("0x%08x\t%d\tgame.exe+0x%x\t\t0\t0\t0\t0\t0\t%d\tblock\t1.000\tgame.exe+0x%x\t\t\n"
                   % (0x100000 + 16 * i, n, site, g, site) for i, (site, n, g) in enumerate(blocks))
    path = os.path.join(scratch, name)
    with open(path, "w", encoding="ascii", newline="") as f:
        f.write(REGISTRY_2 % (saved, marks) + rows)
    return path


def diff_rows():
    """The diff table's rows in the order shown: (group, bytes, count)."""
    return [tuple(r) for r in b.js("return Array.from(document.querySelectorAll('#diff-table tbody tr:not(.path)'))"
                                   ".map(tr => [tr.dataset.group, Number(tr.dataset.bytes), Number(tr.dataset.count)])")]


def readers_ranking(*args):
    """The groups that changed in tools/zelvin-report --diff ARGS, in its order: (site, bytes, blocks)."""
    run = subprocess.run([sys.executable, os.path.join(browser.ROOT, "tools", "zelvin-report"), "--diff"] + list(args)
                         + ["--json"], stdout=subprocess.PIPE, check=True, timeout=60)
    return [(g["site"], g["growth_bytes"], g["growth_blocks"]) for g in json.loads(run.stdout)["groups"]
            if g["change"] != "same"]


class DiffRanking(unittest.TestCase):
    def test_by_bytes_ranks_by_growth_in_bytes_then_in_count_as_the_reader(self):
        # 0xa: one block of 1000 B more; 0xb: ten of 24 B (240 B); 0xc: five of 48 B (240 B)
        base = [(0xa, 8, 0), (0xb, 8, 0), (0xc, 8, 0)]
        old = registry_file("old.registry", "1.000", "", base)
        new = registry_file("new.registry", "2.000", "", base + [(0xa, 1000, 0)] + [(0xb, 24, 0)] * 10 + [(0xc, 48, 0)] * 5)
        b.open(browser.PAGE)
        give_files("files", old, new)
        by_bytes = [("game.exe+0xa", 1000, 1), ("game.exe+0xb", 240, 10), ("game.exe+0xc", 240, 5)]
        self.assertEqual(readers_ranking(old, new), by_bytes)
        self.assertEqual(diff_rows(), by_bytes)
        click("#diff-rank button[data-key=count]")
        self.assertEqual(diff_rows(), [("game.exe+0xb", 240, 10), ("game.exe+0xc", 240, 5), ("game.exe+0xa", 1000, 1)])
        click("#diff-rank button[data-key=bytes]")
        self.assertEqual(diff_rows(), by_bytes)


class MarkDiff(unittest.TestCase):
    def test_a_registry_alone_between_two_marks_shows_the_generations_in_between_as_the_reader(self):
        # a block of each generation 0..3; mark n starts generation n
        marks = "1:0:1.000:,2:0:2.000:,3:0:3.000:"
        path = registry_file("marks.registry", "4.000", marks, [(0x10 + g, 8 << g, g) for g in range(4)])
        b.open(browser.PAGE)
        give_files("files", path)
        self.assertEqual((b.js("return document.getElementById('diff-from').value"),
                          b.js("return document.getElementById('diff-to').value")), ("mark:1", "mark:3"))
        between = [("game.exe+0x12", 32, 1), ("game.exe+0x11", 16, 1)]   # generations 1 and 2
        self.assertEqual(readers_ranking("1", "3", "--registry", path), between)
        self.assertEqual(diff_rows(), between)
        assert_no_console_errors(self)


class Embedding(unittest.TestCase):
    def test_names_holding_markup_and_escape_texts_read_back_as_they_were(self):
        name = "Player\\x3cData</div></script><!--<u>&"
        registry = browser.read(REGISTRY).replace("PlayerData", name)
        seen = []
        # In one element each, read by the page; in pieces so small that the registry lies in many
        # elements, read in parts by readers beside the page and joined: the same page either way.
        for piece_bytes, readers in ((browser.PIECE_BYTES, 0), (200, 2)):
            with self.subTest(piece_bytes=piece_bytes):
                open_embedded(browser.read(JOURNAL), registry, "names.html", piece_bytes=piece_bytes)
                self.assertGreaterEqual(b.js("return window.zelvinViewer.timing.readers"), readers)
                click("#group-by button[data-key=script]")
                self.assertIn("- / " + name + " (ScriptObject)", texts("#legend .legend-item .nm"))
                self.assertEqual(b.js("return document.querySelectorAll('u').length"), 0)
                seen.append((texts("#verdict-body .verdict-row"), texts("#legend .legend-item"), table("groups-table")))
                assert_no_console_errors(self)
        self.assertEqual(seen[0], seen[1])
        self.assertEqual(sum(int(row[2].replace(",", "")) for row in seen[1][2]),
                         sum(line.startswith("0x") for line in registry.split("\n")))

    def test_an_empty_journal_leaves_the_registry_to_tell_the_session(self):
        header = browser.read(JOURNAL).split("\n", 1)[0] + "\n"
        for journal, registry, axis in ((header, browser.read(REGISTRY), "time since the plug-in loaded"),
                                        ("", browser.read(V1_REGISTRY), "marks (the registry has no times)")):
            open_embedded(journal, registry, "empty-journal.html")
            self.assertEqual(b.js("return document.getElementById('errors').textContent"), "")
            self.assertGreater(len(texts("#legend .legend-item")), 1)
            self.assertIn(axis, texts("#chart .axis text"))
            self.assertGreater(len(table("groups-table")), 1)
            assert_no_console_errors(self)

class EmptyStates(unittest.TestCase):
    def test_each_empty_session_says_the_next_step(self):
        header = browser.read(JOURNAL).split("\n", 1)[0] + "\n"
        no_rows = "\n".join(browser.read(REGISTRY).split("\n", 2)[:2]) + "\n"
        sub = lambda what: b.js("return document.getElementById(arguments[0]).textContent", what)
        # A journal and a registry of no blocks (tracing was off all along).
        open_embedded(header, no_rows, "empty.html")
        self.assertIn("objectJournal(true) before the round trip", sub("chart-sub"))
        self.assertNotIn("0 largest", sub("chart-sub"))
        self.assertIn("No live blocks in the registry", sub("table-sub"))
        self.assertIn("the verdict needs one more mark", sub("verdict-sub"))
        # A registry alone, and a registry beside an empty journal: how to get the journal.
        open_embedded("", browser.read(REGISTRY), "registry-alone.html")
        self.assertIn("No journal: save it too (objectJournalSave)", sub("chart-sub"))
        open_embedded(header, browser.read(REGISTRY), "empty-journal.html")
        self.assertIn("The journal holds no lines: tracing was off (objectJournal(true) turns it on)", sub("chart-sub"))
        # No marks: the verdict and the diff say how to make them.
        unmarked = lambda text: text.replace(text.split("\n", 1)[0], text.split("\n", 1)[0].split("\tmarks=")[0], 1)
        open_embedded(unmarked(browser.read(JOURNAL)), unmarked(browser.read(REGISTRY)), "no-marks.html")
        self.assertIn("run objectRegistryMark() after each round trip", sub("verdict-sub"))
        self.assertIn("run objectRegistryMark() in the game's console after each", sub("diff-sub"))
        assert_no_console_errors(self)


class Marks(unittest.TestCase):
    def test_four_marks_within_one_step_are_all_readable(self):
        # Four marks 10 ms apart in a session of 4 s: one step of the chart holds them all.
        marks = "marks=1:4:1500.250:after%20the%20warm-up,2:4:1500.260:after%20visit%202,3:4:1500.270:after%20visit%203," \
                "4:4:1500.280:after%20visit%204"
        old = "marks=1:4:1500.250:warm%20up,2:12:3001.000:<b>%26amp%3B"
        open_embedded(browser.read(JOURNAL).replace(old, marks, 1), browser.read(REGISTRY).replace(old, marks, 1), "marks.html")
        boxes = browser.mark_boxes(b)
        self.assertEqual([m["text"] for m in boxes], ["#1 after the warm-up", "#2 after visit 2", "#3 after visit 3",
                                                      "#4 after visit 4"])
        self.assertLess(max(m["x"] for m in boxes) - min(m["x"] for m in boxes), 1)
        self.assertEqual(browser.misplaced_marks(boxes), [], boxes)
        assert_no_console_errors(self)


class Ticks(unittest.TestCase):
    def test_every_tick_label_stays_inside_the_chart_the_last_one_too(self):
        # A session of two milliseconds, saved at 30 ms: it ends on a tick with a long label.
        header = browser.read(JOURNAL).split("\n", 1)[0].replace("time=5123.004", "time=30.000").split("\tmarks=")[0]
        journal = header + "\n28.000\t0x00c00000\tALLOC\tlength=72\n28.500\t0x00c00100\tALLOC\tlength=64\n" \
            "29.000\t0x00c00100\tDEALLOC\n"
        open_embedded(journal, "", "ticks.html")
        ticks = b.js("""const svg = document.getElementById('chart').getBoundingClientRect();
            return Array.from(document.querySelectorAll('#chart .axis text')).map(t => {
              const r = t.getBoundingClientRect(); return [t.textContent, r.left - svg.left, r.right - svg.left, svg.width]; })""")
        self.assertIn("0.0300 s", [t[0] for t in ticks])
        for text, left, right, width in ticks:
            self.assertTrue(0 <= left and right <= width, (text, left, right, width))


class Window(unittest.TestCase):
    def test_a_journal_that_does_not_start_at_the_sessions_first_line_says_so(self):
        journal = browser.read(JOURNAL).replace("\tfirst=0\t", "\tfirst=1200\t", 1)
        registry = browser.read(REGISTRY).replace("\tfirst=0\t", "\tfirst=1200\t", 1)
        open_embedded(journal, registry, "window.html")
        note = b.js("return document.getElementById('window-note').textContent")
        self.assertIn("line 1,200", note)
        assert_no_console_errors(self)


if __name__ == "__main__":
    unittest.main()
