#!/usr/bin/env python3
"""Writes the tables of rules/ into the products that share them.

    rules/generate.py            rewrites the copies kept in the tree (the reader's module, the
                                 page's module of them)
    rules/generate.py --check    exits 1, naming each, when a kept copy differs from its source
    rules/generate.py --cpp OUT  writes the plug-in's header (the build does, into its own tree)

The reader and the page are used straight from the tree (the reader copied to another machine,
the page opened in a browser), so their copies are kept in it; the build checks them and fails
when one is stale (viewer/join.py then joins the page's module into the page, and the build checks
that too). The plug-in's header exists only in the build tree.
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CODES = os.path.join(ROOT, "rules", "class_name_codes.tsv")
READER = os.path.join(ROOT, "tools", "zelvin_report", "analysis", "class_name_codes.py")
PAGE_MODULE = os.path.join(ROOT, "viewer", "src", "rules_generated.js")
TABLES = ("primitive", "extended", "indirection", "referent", "tag")
NOTICE = "generated from rules/class_name_codes.tsv by rules/generate.py: edit those, not this"


def read_codes():
    """{table: [(code, text), ...]} in the source's order."""
    tables = {t: [] for t in TABLES}
    with open(CODES, encoding="ascii", newline="") as f:
        for number, line in enumerate(f.read().split("\n"), 1):
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 3 or fields[0] not in tables or not fields[1]:
                sys.exit(f"{CODES}:{number}: not 'table<TAB>code<TAB>text' of a known table: {line!r}")
            if any(code == fields[1] for code, _ in tables[fields[0]]):
                sys.exit(f"{CODES}:{number}: code {fields[1]!r} given twice in {fields[0]}")
            tables[fields[0]].append((fields[1], fields[2]))
    return tables


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def cpp(tables):
    out = [f"// {NOTICE}.", "#pragma once", "", "// A decorated code and the text it reads as.",
           "struct ClassNameCode {", "  const char* code;", "  const char* text;", "};", ""]
    for table in TABLES:
        out.append(f"inline constexpr ClassNameCode kClassName_{table}[] = {{")
        out += [f"    {{{c_string(code)}, {c_string(text)}}}," for code, text in tables[table]]
        out.append("};")
    return "\n".join(out) + "\n"


def python(tables):
    out = [f'"""The codes of decorated type names the plug-in, the reader and the page share ({NOTICE})."""', ""]
    for table in TABLES:
        out.append(f"{table.upper()} = {{")
        out += [f"    {code!r}: {text!r}," for code, text in tables[table]]
        out.append("}")
    return "\n".join(out) + "\n"


def javascript(tables):
    out = [f"// The codes of decorated type names the plug-in, the reader and the page share ({NOTICE})."]
    for table in TABLES:
        pairs = ", ".join(f"{c_string(code)}: {c_string(text)}" for code, text in tables[table])
        out.append(f"export const CODES_{table.upper()} = {{ {pairs} }};")
    return "\n".join(out) + "\n"


def kept_copies(tables):
    return [(READER, python(tables)), (PAGE_MODULE, javascript(tables))]


def current(path):
    try:
        with open(path, encoding="ascii", newline="") as f:
            return f.read()
    except FileNotFoundError:
        return None


def main(argv):
    tables = read_codes()
    if argv[1:2] == ["--cpp"] and len(argv) == 3:
        text = cpp(tables)
        if current(argv[2]) != text:   # an unchanged header keeps its time: nothing rebuilds
            os.makedirs(os.path.dirname(os.path.abspath(argv[2])), exist_ok=True)
            with open(argv[2], "w", encoding="ascii", newline="") as f:
                f.write(text)
        return 0
    if argv[1:] == ["--check"]:
        stale = [path for path, text in kept_copies(tables) if current(path) != text]
        for path in stale:
            print(f"{os.path.relpath(path, ROOT)} is stale: run python3 rules/generate.py", file=sys.stderr)
        return 1 if stale else 0
    if len(argv) == 1:
        for path, text in kept_copies(tables):
            if current(path) != text:
                with open(path, "w", encoding="ascii", newline="") as f:
                    f.write(text)
                print(f"wrote {os.path.relpath(path, ROOT)}")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
