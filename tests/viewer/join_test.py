"""viewer/join.py: the page kept in the tree is what its modules join to, a change to a module makes
it stale (the build's check fails, naming the command that mends it), and modules the page could
not be joined from are refused with their reason. Runs on a scratch copy of viewer/; no browser."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
VIEWER = os.path.join(os.path.dirname(os.path.dirname(HERE)), "viewer")


class Join(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="zelvin-join-test-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.viewer = os.path.join(self.scratch, "viewer")
        shutil.copytree(VIEWER, self.viewer)

    def join(self, *args):
        run = subprocess.run([sys.executable, os.path.join(self.viewer, "join.py")] + list(args), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, timeout=60)
        return run.returncode, run.stdout + run.stderr

    def edit(self, name, old, new):
        path = os.path.join(self.viewer, "src", name)
        with open(path, encoding="ascii", newline="") as f:
            text = f.read()
        self.assertIn(old, text)
        with open(path, "w", encoding="ascii", newline="") as f:
            f.write(text.replace(old, new, 1))

    def test_the_kept_page_is_fresh_until_a_module_changes_and_one_command_mends_it(self):
        self.assertEqual(self.join("--check"), (0, ""))
        self.edit("format.js", '"KiB"', '"KB"')
        self.assertEqual(self.join("--check"), (1, "viewer/zelvin-viewer.html is stale: run python3 viewer/join.py\n"))
        self.assertEqual(self.join(), (0, "wrote viewer/zelvin-viewer.html\n"))
        self.assertEqual(self.join("--check"), (0, ""))
        with open(os.path.join(self.viewer, "zelvin-viewer.html"), encoding="ascii") as f:
            self.assertIn('"KB"', f.read())
        out = os.path.join(self.scratch, "built", "page.html")
        self.assertEqual(self.join("--out", out), (0, ""))
        with open(out, encoding="ascii") as a, open(os.path.join(self.viewer, "zelvin-viewer.html"), encoding="ascii") as b:
            self.assertEqual(a.read(), b.read())

    # (what, module, text there, text instead, the reason given)
    REFUSED = [
        ("an import of a name the module does not export", "views/table.js", "import { liveGroupRows }",
         "import { liveGroupRows, nothing }", "viewer/src/views/table.js imports nothing from analysis/groups.js, which does not export it"),
        ("an import of another form", "views/table.js", 'import { liveGroupRows } from "../analysis/groups.js";',
         'import * as groups from "../analysis/groups.js";', 'viewer/src/views/table.js:5: not `import { a, b } from "./other.js";`'),
        ("an import of a module not there, relative to the importing one", "views/table.js",
         'import { liveGroupRows } from "../analysis/groups.js";', 'import { liveGroupRows } from "./groups.js";',
         "viewer/src/views/table.js imports views/groups.js, which is not there"),
        ("an import from outside src/", "views/table.js", 'import { liveGroupRows } from "../analysis/groups.js";',
         'import { liveGroupRows } from "../../groups.js";', "viewer/src/views/table.js:5: imports ../../groups.js, outside viewer/src/"),
        ("an export of another form", "format.js", "export function signed", "export default function signed",
         "viewer/src/format.js:15: not `export function|const|class NAME`"),
        ("a script's end tag in a module", "format.js", "// Numbers as the page writes them", "// </script> Numbers",
         "viewer/src/format.js:1: the page's script may hold neither </script nor the data marker"),
        ("a module no one imports", "main.js", 'import { drawDiff, fillDiffSelects } from "./views/diff_view.js";\n', "",
         "no module on the way to main.js or registry_reader.js imports viewer/src/views/diff_view.js"),
        ("a byte outside ASCII", "format.js", "// Numbers", "// Zahlen \u00fcber",
         "viewer/src/format.js holds a byte outside ASCII: keep the page ASCII (entities, \\u escapes)"),
    ]

    def test_modules_the_page_cannot_be_joined_from_are_refused_and_the_page_is_left_as_it_was(self):
        with open(os.path.join(self.viewer, "zelvin-viewer.html"), encoding="ascii") as f:
            kept = f.read()
        for what, name, old, new, reason in self.REFUSED:
            with self.subTest(what):
                path = os.path.join(self.viewer, "src", name)
                with open(path, "rb") as f:
                    original = f.read()
                text = original.decode("ascii").replace(old, new, 1)
                self.assertNotEqual(text, original.decode("ascii"))
                with open(path, "wb") as f:
                    f.write(text.encode("utf-8"))
                try:
                    self.assertEqual(self.join(), (1, "viewer/join.py: " + reason + "\n"))
                    self.assertEqual(self.join("--check")[0], 1)
                finally:
                    with open(path, "wb") as f:
                        f.write(original)
                with open(os.path.join(self.viewer, "zelvin-viewer.html"), encoding="ascii") as f:
                    self.assertEqual(f.read(), kept)


if __name__ == "__main__":
    unittest.main()
