#!/usr/bin/env python3
"""Joins the viewer page's modules (viewer/src/) into the one self-contained page.

    viewer/join.py            rewrites viewer/zelvin-viewer.html, the page kept in the tree
    viewer/join.py --check    exits 1, naming it, when the kept page differs from what its modules join to
    viewer/join.py --out OUT  writes the joined page to OUT (the build does, into its own tree)

The page is opened straight from the tree, so the joined page is kept in it; the build checks it and
fails when it is stale, and embeds the page it joined itself.

src/page.html is the shell: its line <!--join: page.css--> becomes the style sheet, its line
<!--join: scripts--> the script, its line <!--join: reader--> the script of the page's registry
reader, which runs beside it (a Worker made of that element's text) and must not touch the page.
Each .js file is an ES module, so that Node runs the pure ones in the tests as they are; the page
gets each as a function run once, before the modules that import it, whose exports those take as
constants. A module imports by whole lines of the one form `import { a, b } from "./other.js";`
(the path relative to the importing module, as Node resolves it: "../read/names.js" from a
subfolder; it may not leave src/) and exports by `export function NAME`, `export const NAME` or
`export class NAME` at the start of a line; main.js is the page's entry, registry_reader.js the
reader's, and every module, in src/ or a folder of it, must be imported on the way to one of them.
"""
import os
import posixpath
import re
import sys

VIEWER = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.join(VIEWER, "src")
PAGE = os.path.join(VIEWER, "zelvin-viewer.html")
ENTRY = "main.js"
READER = "registry_reader.js"
NOTICE = "<!-- Joined from viewer/src/ by viewer/join.py: edit those and run python3 viewer/join.py, not this page. -->\n"
IMPORT = re.compile(r'^import \{ *([A-Za-z_$][\w$]*(?: *, *[A-Za-z_$][\w$]*)*) *\} from "(\.\.?/[\w./]+\.js)";$')
EXPORT = re.compile(r"^export (?:function|const|class) ([A-Za-z_$][\w$]*)(?![\w$])")


class JoinError(Exception):
    pass


def read(path):
    try:
        with open(path, encoding="ascii", newline="") as f:
            return f.read()
    except UnicodeDecodeError:
        raise JoinError(f"viewer/{os.path.relpath(path, VIEWER)} holds a byte outside ASCII: keep the page ASCII (entities, \\u escapes)")


class Module:
    def __init__(self, name):
        self.name = name
        self.imports = []   # (module, [names])
        self.exports = []
        self.body = []
        for number, line in enumerate(read(os.path.join(SRC, name)).split("\n"), 1):
            where = f"viewer/src/{name}:{number}"
            if line.startswith("import"):
                m = IMPORT.match(line)
                if not m:
                    raise JoinError(f'{where}: not `import {{ a, b }} from "./other.js";`')
                other = posixpath.normpath(posixpath.join(posixpath.dirname(name), m.group(2)))
                if other.startswith("../"):
                    raise JoinError(f"{where}: imports {m.group(2)}, outside viewer/src/")
                self.imports.append((other, [n.strip() for n in m.group(1).split(",")]))
                continue
            if line.startswith("export"):
                m = EXPORT.match(line)
                if not m:
                    raise JoinError(f"{where}: not `export function|const|class NAME`")
                self.exports.append(m.group(1))
                line = line[len("export "):]
            if re.search(r"</script|<!--zelvin-data-->", line, re.I):
                raise JoinError(f"{where}: the page's script may hold neither </script nor the data marker")
            self.body.append(line)
        while self.body and self.body[-1] == "":
            self.body.pop()

    def constant(self):
        return constant(self.name)


def constant(name):
    """The joined script's name of a module's exports: its path in src/, "read/names.js" as read__names_js."""
    return name[:-3].replace("/", "__") + "_js"


def module_names():
    """Every .js module in src/ and its folders, by its path there."""
    names = []
    for folder, dirs, files in os.walk(SRC):
        dirs.sort()
        rel = os.path.relpath(folder, SRC).replace(os.sep, "/")
        names += [n if rel == "." else f"{rel}/{n}" for n in sorted(files) if n.endswith(".js")]
    return names


def ordered_modules(entry):
    """The modules, each after those it imports, from the entry's imports on."""
    modules, order, visiting = {}, [], []

    def visit(name, by):
        if name in order:
            return
        if name in visiting:
            raise JoinError("modules import each other: " + " -> ".join(visiting + [name]))
        if not os.path.isfile(os.path.join(SRC, name)):
            raise JoinError(f"viewer/src/{by} imports {name}, which is not there")
        module = modules[name] = Module(name)
        visiting.append(name)
        for other, names in module.imports:
            visit(other, name)
            missing = [n for n in names if n not in modules[other].exports]
            if missing:
                raise JoinError(f"viewer/src/{name} imports {', '.join(missing)} from {other}, which does not export it")
        visiting.pop()
        order.append(name)

    visit(entry, entry)
    return [modules[n] for n in order]


def script(modules, start_tag="<script>"):
    entry = modules[-1].name
    out = [start_tag, '"use strict";', "(function () {"]
    for m in modules:
        out.append(f"// ---- viewer/src/{m.name}")
        out.append(("(function () {" if m.name == entry else f"const {m.constant()} = (function () {{"))
        for other, names in m.imports:
            out.append(f"const {{ {', '.join(names)} }} = {constant(other)};")
        out += m.body
        if m.name != entry:
            out.append(f"return {{ {', '.join(m.exports)} }};")
        out.append("})();")
    out += ["})();", "</script>"]
    return "\n".join(out) + "\n"


def joined():
    shell = read(os.path.join(SRC, "page.html"))
    page, reader = ordered_modules(ENTRY), ordered_modules(READER)
    unused = sorted(set(module_names()) - set(m.name for m in page + reader))
    if unused:
        raise JoinError(f"no module on the way to {ENTRY} or {READER} imports " + ", ".join("viewer/src/" + n for n in unused))
    parts = {"<!--join: page.css-->\n": read(os.path.join(SRC, "page.css")),
             "<!--join: reader-->\n": script(reader, '<script type="text/plain" id="zelvin-registry-reader">'),
             "<!--join: scripts-->\n": script(page)}
    for line, text in parts.items():
        if shell.count(line) != 1:
            raise JoinError(f"viewer/src/page.html must hold the line {line.strip()} once")
        shell = shell.replace(line, text)
    first = shell.index("\n") + 1   # after the doctype: a comment before it would change the page's mode
    return shell[:first] + NOTICE + shell[first:]


def current(path):
    try:
        with open(path, encoding="ascii", newline="") as f:
            return f.read()
    except (FileNotFoundError, UnicodeDecodeError):
        return None


def write(path, text):
    if current(path) != text:   # an unchanged page keeps its time: nothing rebuilds
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        with open(path, "w", encoding="ascii", newline="") as f:
            f.write(text)
        return True
    return False


def main(argv):
    try:
        page = joined()
    except JoinError as e:
        print(f"viewer/join.py: {e}", file=sys.stderr)
        return 1
    if argv[1:2] == ["--out"] and len(argv) == 3:
        write(argv[2], page)
        return 0
    if argv[1:] == ["--check"]:
        if current(PAGE) == page:
            return 0
        print("viewer/zelvin-viewer.html is stale: run python3 viewer/join.py", file=sys.stderr)
        return 1
    if len(argv) == 1:
        if write(PAGE, page):
            print("wrote viewer/zelvin-viewer.html")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
