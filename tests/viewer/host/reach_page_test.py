"""The scan's findings on the page, from a real scan in the stand-in host (reach_session.zs): the
verdict ranks the lost groups first and shows each group's reach, a held group's "held by..." opens
its chain from a block out to its root, as the reader's --held-by prints it, and the live-blocks
table has a Reach column to sort and filter by. A page saved before any scan says "no scan" once and
shows no reach; names in a chain stay text."""
import os
import subprocess
import sys
import tempfile
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

import browser

OUT = os.environ.get("ZELVIN_VIEWER_OUT") or tempfile.gettempdir()
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reach_session.zs")
SHARED = os.path.join(browser.ROOT, "tests", "fixtures")


class Reach(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="zelvin-reach-page-")
        cls.files = {k: os.path.join(cls.scratch, k) for k in ("registry.tsv", "reach.html", "plain.html")}
        code, console = browser.run_host('$registryFile = "%s"; $pageFile = "%s"; $plainPage = "%s";' % tuple(
            browser.wine_path(cls.files[k]) for k in ("registry.tsv", "reach.html", "plain.html")), SCRIPT)
        if code != 0 or not os.path.exists(cls.files["reach.html"]):
            raise AssertionError("the session did not run (%d): %s" % (code, console.decode("ascii", "replace")))
        cls.b = browser.Browser(1400, 1000)

    @classmethod
    def tearDownClass(cls):
        browser.close_with(cls.b, cls.scratch)

    def verdict_rows(self):
        return self.b.js("""return Array.from(document.querySelectorAll('#verdict-body .verdict-row')).map(r =>
            ({cls: r.dataset.class, reach: r.dataset.reach, text: r.textContent}))""")

    def readers_chain(self, which):
        run = subprocess.run([sys.executable, os.path.join(browser.ROOT, "tools", "zelvin-report"), "--registry",
                              self.files["registry.tsv"], "--held-by", which], stdout=subprocess.PIPE, check=True,
                             timeout=60)
        return run.stdout.decode("utf-8").splitlines()

    def test_lost_groups_rank_first_and_a_held_groups_chain_ends_at_its_root(self):
        b = self.b
        b.open(self.files["reach.html"])
        self.assertEqual(b.js("return document.getElementById('errors').textContent"), "")
        rows = self.verdict_rows()
        reaches = [r["reach"] for r in rows]
        # The tooltips and the price lists lost, the loot bags held: lost first, whatever the bytes.
        self.assertEqual(sorted(reaches, key=lambda x: x != "lost"), reaches, rows)
        self.assertIn("lost", reaches)
        self.assertEqual(next(r["reach"] for r in rows if r["cls"] == "Tooltip"), "lost")
        self.assertEqual(next(r["reach"] for r in rows if r["cls"] == "LootBag"), "held")
        self.assertIn("lost first", b.js("return document.getElementById('verdict-sub').textContent"))
        loot = b.driver.find_element(By.CSS_SELECTOR, "#verdict-body .verdict-row[data-class='LootBag'] .chain-toggle")
        loot.click()
        chain = b.js("""const c = document.querySelector('#verdict-body .verdict-row[data-class="LootBag"] + .chain');
            return c ? Array.from(c.children).map(d => d.textContent) : null""")
        self.assertIsNotNone(chain)
        self.assertRegex(chain[0], r"^held-by chain of 0x[0-9a-f]{8}, from its root \(\d+ links?\):$")
        self.assertTrue(chain[1].startswith("  root "), chain)
        self.assertIn("object ScriptObject class LootBag named Loot", chain[-1])
        self.assertEqual(chain, self.readers_chain(chain[0].split()[3].rstrip(",")))
        # Every likely leak shows the chain of the block the reader picks for it (--held-by leak:N).
        chains = b.js("""return Array.from(document.querySelectorAll('#verdict-body .verdict-row')).map(r => {
            const t = r.querySelector('.chain-toggle');
            if (!r.nextElementSibling || !r.nextElementSibling.classList.contains('chain')) t.click();
            const lines = Array.from(r.nextElementSibling.children).map(d => d.textContent);
            t.click();
            return lines; })""")
        self.assertEqual(chains, [self.readers_chain("leak:%d" % (i + 1)) for i in range(len(rows))])
        loot.click()
        # The loot bag's field dictionary, a plain block, is held through the object: a chain of two.
        b.driver.find_element(By.CSS_SELECTOR, "#verdict-body .verdict-row[data-state='block'][data-reach='held'] .chain-toggle").click()
        fields = b.js("""const c = document.querySelector('#verdict-body .verdict-row[data-state="block"][data-reach="held"] + .chain');
            return Array.from(c.children).map(d => d.textContent)""")
        self.assertEqual(len(fields), 4, fields)
        self.assertTrue(fields[1].startswith("  root "), fields)
        self.assertIn("object ScriptObject class LootBag named Loot", fields[2])
        self.assertRegex(fields[3], r"^  -> 0x[0-9a-f]{8} block of 32 bytes from .* \(through the word at \+\d+ of %s\)$"
                         % fields[2].split()[1])
        self.assertEqual(fields, self.readers_chain(fields[0].split()[3].rstrip(",")))
        self.assertEqual(b.js("return document.querySelectorAll('#verdict-body .chain').length"), 2)
        path = os.path.join(OUT, "viewer-reach.png")
        b.driver.save_screenshot(path)
        print("screenshot=" + path)
        loot.click()
        self.assertEqual(b.js("return document.querySelectorAll('#verdict-body .chain').length"), 1)
        self.assertEqual(b.console_errors(), [])

    def test_the_table_has_a_reach_column_to_sort_and_filter_by(self):
        b = self.b
        b.open(self.files["reach.html"])
        self.assertTrue(b.js("return !document.getElementById('reach-head').hidden"))
        cells = lambda: b.js("""return Array.from(document.querySelectorAll('#groups-table tbody tr:not(.chain-row)'))
            .map(tr => tr.querySelector('td.reach').firstChild.textContent)""")
        self.assertIn("lost", cells())
        self.assertIn("held", cells())
        Select(b.driver.find_element(By.ID, "reach-filter")).select_by_value("lost")
        self.assertEqual(set(cells()), {"lost"})
        self.assertIn("(filtered)", b.js("return document.getElementById('table-sub').textContent"))
        Select(b.driver.find_element(By.ID, "reach-filter")).select_by_value("")
        b.driver.find_element(By.ID, "reach-head").click()
        got = cells()
        self.assertEqual(got, sorted(got, reverse=True))   # lost, held, then the unscanned
        # A table row's chain opens below it, spanning the row.
        b.driver.find_element(By.CSS_SELECTOR, "#groups-table td.reach .chain-toggle").click()
        self.assertEqual(b.js("return document.querySelector('#groups-table tr.chain-row td').colSpan"),
                         b.js("return document.querySelector('#groups-table tbody tr').cells.length"))
        self.assertEqual(b.console_errors(), [])

    def test_a_page_saved_before_the_scan_says_no_scan_once(self):
        b = self.b
        b.open(self.files["plain.html"])
        self.assertEqual(b.js("return document.getElementById('errors').textContent"), "")
        self.assertTrue(b.js("return document.getElementById('reach-head').hidden"))
        self.assertTrue(b.js("return document.getElementById('reach-filter').hidden"))
        self.assertEqual(b.js("return document.querySelectorAll('td.reach, .chain-toggle, [class^=reach-]').length"), 0)
        self.assertEqual(b.js("return document.body.innerText.split('No scan').length - 1"), 1)
        self.assertEqual({r["reach"] for r in self.verdict_rows()}, {"-"})

    def test_names_in_a_chain_stay_text(self):
        b = self.b
        with open(os.path.join(SHARED, "sessions", "held_by_chains.registry"), encoding="ascii") as f:
            page = browser.embedded_page("", f.read())
        path = os.path.join(self.scratch, "names.html")
        with open(path, "w", encoding="ascii") as f:
            f.write(page)
        b.open(path)
        Select(b.driver.find_element(By.ID, "reach-filter")).select_by_value("lost")
        for toggle in b.driver.find_elements(By.CSS_SELECTOR, "#groups-table td.reach .chain-toggle"):
            toggle.click()
        text = b.js("return Array.from(document.querySelectorAll('#groups-table .chain')).map(c => c.textContent).join('\\n')")
        self.assertIn("named <i>Tip&amp;</i>", text)
        self.assertEqual(b.js("return document.querySelectorAll('#groups-table .chain i').length"), 0)


if __name__ == "__main__":
    unittest.main()
