"""A leak hunt in the stand-in host (hunt_session.zs: five visits, a mark after each, churn, caches,
three kinds of leak) and the page it wrote, in headless Chromium at 1400x1000: the verdict names the
groups that grew in every interval by their script class in the first screen, in the reader's order."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import browser

OUT = os.environ.get("ZELVIN_VIEWER_OUT") or tempfile.gettempdir()
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hunt_session.zs")


class Hunt(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="zelvin-hunt-")
        cls.files = {k: os.path.join(cls.scratch, k) for k in ("journal.txt", "registry.tsv", "hunt.html")}
        code, console = browser.run_host('$journalFile = "%s"; $registryFile = "%s"; $pageFile = "%s";' % tuple(
            browser.wine_path(cls.files[k]) for k in ("journal.txt", "registry.tsv", "hunt.html")), SCRIPT)
        if code != 0 or not os.path.exists(cls.files["hunt.html"]):
            raise AssertionError("the hunt did not run (%d): %s" % (code, console.decode("ascii", "replace")))
        cls.b = browser.Browser(1400, 1000)

    @classmethod
    def tearDownClass(cls):
        browser.close_with(cls.b, cls.scratch)

    def readers_summary(self):
        run = subprocess.run([sys.executable, os.path.join(browser.ROOT, "tools", "zelvin-report"), self.files["journal.txt"],
                              "--registry", self.files["registry.tsv"], "--json"], stdout=subprocess.PIPE, check=True, timeout=60)
        return json.loads(run.stdout)

    def test_the_verdict_names_what_grew_in_every_interval_in_the_first_screen(self):
        b = self.b
        b.open(self.files["hunt.html"])
        self.assertEqual(b.js("return document.getElementById('errors').textContent"), "")
        rows = b.js("""return Array.from(document.querySelectorAll('#verdict-body .verdict-row')).map(r => {
            const box = r.getBoundingClientRect();
            return {cls: r.dataset.class, name: r.dataset.name, state: r.dataset.state, path: r.dataset.path,
                    text: r.textContent, top: box.top, bottom: box.bottom, right: box.right}; })""")
        view = b.js("return [window.innerWidth, window.innerHeight, window.scrollY]")
        self.assertLessEqual(view[1], 1000)
        # The tooltip taken out and never deleted, and the loot bag kept, named by script class and
        # name, on the first screen without a scroll.
        leaks = {(r["cls"], r["name"], r["state"]) for r in rows}
        self.assertIn(("Tooltip", "ShopTip", "removed"), leaks)
        self.assertIn(("LootBag", "Loot", "object"), leaks)
        self.assertEqual(view[2], 0)
        for r in rows:
            self.assertTrue(0 <= r["top"] and r["bottom"] <= view[1] and r["right"] <= view[0], (r, view))
        tip = next(r for r in rows if r["cls"] == "Tooltip")
        self.assertIn("Tooltip ShopTip (ScriptObject)", tip["text"])
        self.assertIn("+72 B / interval", tip["text"])
        # The same verdict as the reader's, in the same order: the two paths of plain blocks apart.
        v = self.readers_summary()["verdict"]
        self.assertEqual(v["intervals"], 4)
        self.assertEqual([(r["cls"], r["name"], r["state"], r["path"]) for r in rows],
                         [(g["script_class"], g["script_name"], g["state"], " ".join(g["path"])) for g in v["leaks"]])
        paths = [g["path"][:3] for g in v["leaks"] if g["state"] == "block" and g["bytes"] == 4 * 72]
        self.assertEqual(len(paths), 2)
        self.assertNotEqual(paths[0], paths[1])
        some = b.js("return Array.from(document.querySelectorAll('#verdict-body .verdict-more')).map(e => e.textContent)")
        self.assertTrue(any(t.startswith("Settled") and "+900 B" in t for t in some), some)
        self.assertTrue(any(t.startswith("Grew in some intervals") and "+80 B" in t for t in some), some)
        path = os.path.join(OUT, "viewer-verdict.png")
        b.driver.save_screenshot(path)   # the first screen, as a user sees it on opening the page
        print("screenshot=" + path)
        self.assertEqual(b.console_errors(), [])

    def test_the_charts_peak_is_the_readers_within_a_pixel_row(self):
        b = self.b
        b.open(self.files["hunt.html"])
        peak = self.readers_summary()["peak"]["bytes"]
        # The value axis's scale from two of its ticks (a label stands 4 px below its value's row).
        ticks = b.js("return Array.from(document.querySelectorAll('#chart .axis text[data-value]'))"
                     ".map(t => [Number(t.dataset.value), Number(t.getAttribute('y')) - 4])")
        (v0, y0), (v1, y1) = ticks[0], ticks[-1]
        want = y0 + (peak - v0) * (y1 - y0) / (v1 - v0)
        top = b.js("""const d = document.getElementById('envelope-top').getAttribute('d');
                      return Math.min(...d.match(/-?[0-9.]+,-?[0-9.]+/g).map(p => Number(p.split(',')[1])));""")
        self.assertLessEqual(abs(top - want), 1.0, (top, want, peak))

    def test_the_verdicts_growing_groups_are_stacked_first_in_colours_of_their_own(self):
        b = self.b
        b.open(self.files["hunt.html"])
        series = b.js("return Array.from(document.querySelectorAll('#chart path[data-series]'))"
                      ".map(p => [p.dataset.growing || '', p.getAttribute('fill'), p.querySelector('title').textContent])")
        kinds = [k for k, _, _ in series]
        leaks = len(b.js("return document.querySelectorAll('#verdict-body .verdict-row')"))
        # The five likely leaks at the bottom of the stack, then the one that grew sometimes, then the rest.
        self.assertEqual(kinds[:leaks + 1], ["leak"] * leaks + ["sometimes"])
        self.assertNotIn("leak", kinds[leaks + 1:])
        self.assertTrue(any("Tooltip ShopTip (ScriptObject) removed" in t for k, _, t in series if k == "leak"), series)
        growing = {f for k, f, _ in series if k}
        self.assertFalse(growing & {f for k, f, _ in series if not k})
        legend = b.js("return Array.from(document.querySelectorAll('#legend .legend-item')).map(e => e.classList.contains('growing'))")
        self.assertEqual(legend[:leaks + 1], [True] * (leaks + 1))

    def test_every_mark_is_readable(self):
        b = self.b
        b.open(self.files["hunt.html"])
        marks = browser.mark_boxes(b)
        # The five marks, often within one step of the chart (the session may last a millisecond).
        self.assertEqual([m["text"] for m in marks], ["#1 after the warm-up"] + ["#%d after visit %d" % (n, n) for n in range(2, 6)])
        self.assertEqual(browser.misplaced_marks(marks), [], marks)
        path = os.path.join(OUT, "viewer-hunt.png")
        b.screenshot(path)
        print("screenshot=" + path)


if __name__ == "__main__":
    unittest.main()
