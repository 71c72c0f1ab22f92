#!/usr/bin/env python3
"""Writes the tables of rules/ into the products that share them.

    rules/generate.py            rewrites the copies kept in the tree (the reader's module, the
                                 page's module of them)
    rules/generate.py --check    exits 1, naming each, when a kept copy differs from its source
    rules/generate.py --cpp DIR  writes the plug-in's headers into DIR/rules/ (the build does, into
                                 its own tree)

The reader and the page are used straight from the tree (the reader copied to another machine,
the page opened in a browser), so their copies are kept in it; the build checks them and fails
when one is stale (viewer/join.py then joins the page's module into the page, and the build checks
that too). The plug-in's header exists only in the build tree.
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CODES = os.path.join(ROOT, "rules", "class_name_codes.tsv")
STATES = os.path.join(ROOT, "rules", "block_states.tsv")
COLUMNS = os.path.join(ROOT, "rules", "registry_columns.tsv")
KINDS = os.path.join(ROOT, "rules", "journal_kinds.tsv")
REACHES = os.path.join(ROOT, "rules", "reach_states.tsv")
READER = os.path.join(ROOT, "tools", "zelvin_report", "analysis", "rules", "class_name_codes.py")
READER_STATES = os.path.join(ROOT, "tools", "zelvin_report", "input", "block_states.py")
READER_COLUMNS = os.path.join(ROOT, "tools", "zelvin_report", "input", "registry_columns.py")
READER_KINDS = os.path.join(ROOT, "tools", "zelvin_report", "input", "journal_kinds.py")
READER_REACHES = os.path.join(ROOT, "tools", "zelvin_report", "input", "reach_states.py")
PAGE_MODULE = os.path.join(ROOT, "viewer", "src", "read", "rules_generated.js")
TABLES = ("primitive", "extended", "indirection", "referent", "tag")


def notice(source):
    return f"generated from {os.path.relpath(source, ROOT)} by rules/generate.py: edit those, not this"


NOTICE, STATES_NOTICE, COLUMNS_NOTICE, KINDS_NOTICE, REACHES_NOTICE = map(notice, (CODES, STATES, COLUMNS, KINDS, REACHES))


def source_lines(path):
    """(line number, fields) of each line of a rules file that is not blank or a comment."""
    with open(path, encoding="ascii", newline="") as f:
        for number, line in enumerate(f.read().split("\n"), 1):
            if line and not line.startswith("#"):
                yield number, line.split("\t")


def read_codes():
    """{table: [(code, text), ...]} in the source's order."""
    tables = {t: [] for t in TABLES}
    for number, fields in source_lines(CODES):
        if len(fields) != 3 or fields[0] not in tables or not fields[1]:
            sys.exit(f"{CODES}:{number}: not 'table<TAB>code<TAB>text' of a known table: {fields!r}")
        if any(code == fields[1] for code, _ in tables[fields[0]]):
            sys.exit(f"{CODES}:{number}: code {fields[1]!r} given twice in {fields[0]}")
        tables[fields[0]].append((fields[1], fields[2]))
    return tables


def read_states():
    """The block states in code order, their report ranks, the events and the table of what each
    event leaves: after[event][code] for code = state | standing << 2."""
    names, rank, rules = [], None, []
    for number, fields in source_lines(STATES):
        where = f"{STATES}:{number}"
        if fields[0] == "state" and len(fields) == 2 and fields[1] not in names:
            names.append(fields[1])
        elif fields[0] == "rank" and rank is None:
            rank = fields[1:]
        elif fields[0] == "after" and len(fields) == 5 and fields[2] in "01*" and fields[4] in ("0", "1", "="):
            rules.append((where, fields[1:]))
        else:
            sys.exit(f"{where}: not a state, rank or after line: {fields!r}")
    if len(names) != 4 or sorted(rank or []) != sorted(names):
        sys.exit(f"{STATES}: four states, each ranked once, are wanted")
    events = list(dict.fromkeys(fields[0] for _, fields in rules))
    after = []
    for event in events:
        row = []
        for code in range(8):
            state, standing = code & 3, code >> 2
            for where, (e, before, state_after, standing_after) in rules:
                if e == event and before in ("*", str(standing)):
                    if state_after != "=" and state_after not in names:
                        sys.exit(f"{where}: no state {state_after!r}")
                    s = state if state_after == "=" else names.index(state_after)
                    t = standing if standing_after == "=" else int(standing_after)
                    row.append(s | t << 2)
                    break
            else:
                sys.exit(f"{STATES}: nothing says what {event} leaves of a block standing {standing}")
        after.append(row)
    return {"names": names, "rank": [rank.index(n) for n in names], "events": events, "after": after}


def cpp_states(st):
    names = ", ".join(st["names"])
    out = [f"// {STATES_NOTICE}.", "#pragma once", "#include <cstdint>", "",
           "// The states in the order of their codes; a fresh block is the first.",
           f"enum class BlockState : std::uint8_t {{ {names} }};",
           f"enum class BlockEvent : std::uint8_t {{ {', '.join(st['events'])} }};",
           "inline constexpr const char* kBlockStateNames[] = {"
           + ", ".join(c_string(n) for n in st["names"]) + "};",
           "// Each state's place in the order reports put groups of equal size.",
           "inline constexpr std::uint8_t kBlockStateRank[] = {" + ", ".join(map(str, st["rank"])) + "};",
           "// kBlockStateAfter[event][code]: the code after the event, a code being the state with the",
           "// block's standing registered as its third bit.",
           f"inline constexpr std::uint8_t kBlockStateAfter[{len(st['events'])}][8] = {{"]
    out += ["    {" + ", ".join(map(str, row)) + "}," for row in st["after"]]
    out.append("};")
    return "\n".join(out) + "\n"


def python_states(st):
    out = [f'"""The block states and their rule ({STATES_NOTICE})."""', "",
           "# The states in the order of their codes; a fresh block is the first.",
           f"STATES = {tuple(st['names'])!r}",
           "# Each state's place in the order reports put groups of equal size.",
           f"RANK = {tuple(st['rank'])!r}",
           f"EVENTS = {tuple(st['events'])!r}",
           "# AFTER[event][code]: the code after the event, a code being the state with the block's",
           "# standing registered as its third bit.",
           "AFTER = ("]
    out += [f"    {tuple(row)!r}," for row in st["after"]]
    out.append(")")
    return "\n".join(out) + "\n"


def read_columns():
    """{version: (column, ...)} in the source's order; the last is the version written."""
    versions = {}
    for number, fields in source_lines(COLUMNS):
        if fields[0] != "version" or len(fields) < 3 or not fields[1].isdigit() or int(fields[1]) in versions:
            sys.exit(f"{COLUMNS}:{number}: not 'version<TAB>N<TAB>COLUMN...' of a new version: {fields!r}")
        if len(set(fields[2:])) != len(fields) - 2:
            sys.exit(f"{COLUMNS}:{number}: a column given twice")
        versions[int(fields[1])] = tuple(fields[2:])
    if not versions or list(versions) != sorted(versions):
        sys.exit(f"{COLUMNS}: versions in rising order are wanted")
    return versions


def cpp_columns(versions):
    latest = max(versions)
    row = '"' + "\\t".join(versions[latest]) + '\\n"'
    return "\n".join([
        f"// {COLUMNS_NOTICE}.", "#pragma once", "",
        "// The registry file's format version the plug-in writes, and its column row.",
        f"constexpr unsigned kRegistryFileVersion = {latest};",
        f"inline constexpr char kRegistryFileHeader[] =",
        f"    {row};",
    ]) + "\n"


def python_columns(versions):
    out = [f'"""The saved registry\'s columns by format version ({COLUMNS_NOTICE})."""', "",
           "COLUMNS = {"]
    out += [f"    {v}: {cols!r}," for v, cols in versions.items()]
    out += ["}", "# The version the plug-in writes.", f"LATEST = {max(versions)}"]
    return "\n".join(out) + "\n"


def read_kinds():
    """[(code name, journal text), ...] in code order."""
    kinds = []
    for number, fields in source_lines(KINDS):
        where = f"{KINDS}:{number}"
        if fields[0] != "kind" or len(fields) != 3 or not fields[1].isidentifier() or not fields[2]:
            sys.exit(f"{where}: not 'kind<TAB>NAME<TAB>TEXT': {fields!r}")
        if any(fields[1] == n or fields[2] == t for n, t in kinds):
            sys.exit(f"{where}: a kind or its text given twice")
        if any(c in fields[2] for c in "\t\n\\\""):
            sys.exit(f"{where}: a kind's text holds no tab, line end, backslash or quote")
        kinds.append((fields[1], fields[2]))
    if not kinds:
        sys.exit(f"{KINDS}: no kinds")
    return kinds


def constant_name(name):
    """OnAdd -> ON_ADD: a kind's name in the reader and the page."""
    return "".join("_" + c if c.isupper() and i else c for i, c in enumerate(name)).upper()


def read_reaches():
    """The scan's findings, in code order: exactly the five the plug-in keeps."""
    names = []
    for number, fields in source_lines(REACHES):
        if fields[0] != "reach" or len(fields) != 2 or not fields[1] or fields[1] in names:
            sys.exit(f"{REACHES}:{number}: not 'reach<TAB>NAME' of a new name: {fields!r}")
        if any(c in fields[1] for c in "\t\n\\\""):
            sys.exit(f"{REACHES}:{number}: a name holds no tab, line end, backslash or quote")
        names.append(fields[1])
    if len(names) != 5:
        sys.exit(f"{REACHES}: five findings are wanted (unscanned, held, held interior, lost, lost held by lost)")
    return names


def cpp_reaches(names):
    return "\n".join([f"// {REACHES_NOTICE}.", "#pragma once", "",
                      "// A scan's findings by code: unscanned, held, held (interior), lost, lost held by lost.",
                      "inline constexpr const char* kReachNames[] = {" + ", ".join(map(c_string, names)) + "};"]) + "\n"


def python_reaches(names):
    return "\n".join([f'"""The reachability scan\'s findings in the order of their codes ({REACHES_NOTICE})."""', "",
                      f"REACHES = {tuple(names)!r}"]) + "\n"


def cpp_kinds(kinds):
    out = [f"// {KINDS_NOTICE}.", "#pragma once", "#include <cstdint>", "",
           "// What a journal record records; its text in the line is kJournalText_<kind>.",
           f"enum class JournalKind : std::uint8_t {{ {', '.join(n for n, _ in kinds)} }};"]
    out += [f"inline constexpr char kJournalText_{n}[] = {c_string(t)};" for n, t in kinds]
    return "\n".join(out) + "\n"


def python_kinds(kinds):
    out = [f'"""The journal\'s event kinds as their lines name them ({KINDS_NOTICE})."""', ""]
    out += [f"{constant_name(n)} = {t!r}" for n, t in kinds]
    out.append(f"KINDS = ({', '.join(constant_name(n) for n, _ in kinds)})")
    return "\n".join(out) + "\n"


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


def javascript_states(st):
    after = ", ".join(f"{e}: Object.freeze([{', '.join(map(str, row))}])" for e, row in zip(st["events"], st["after"]))
    return [f"// The block states in the order of their codes, each one's place in the order reports put",
            f"// groups of equal size, and STATE_AFTER[event][code], a code being the state with the block's",
            f"// standing registered as its third bit ({STATES_NOTICE}).",
            "export const STATE_NAMES = Object.freeze([" + ", ".join(c_string(n) for n in st["names"]) + "]);",
            "export const STATE_RANK = Object.freeze([" + ", ".join(map(str, st["rank"])) + "]);",
            f"export const STATE_AFTER = Object.freeze({{ {after} }});"]


def javascript_columns(versions):
    rows = ", ".join(f"{v}: Object.freeze([{', '.join(c_string(c) for c in cols)}])" for v, cols in versions.items())
    return [f"// The saved registry's column rows by format version ({COLUMNS_NOTICE}).",
            f"export const REGISTRY_COLUMNS = Object.freeze({{ {rows} }});"]


def javascript(tables, kinds, states, columns, reaches):
    out = [f"// The codes of decorated type names the plug-in, the reader and the page share ({NOTICE})."]
    for table in TABLES:
        pairs = ", ".join(f"{c_string(code)}: {c_string(text)}" for code, text in tables[table])
        out.append(f"export const CODES_{table.upper()} = {{ {pairs} }};")
    out.append(f"// The journal's event kinds as their lines name them ({KINDS_NOTICE}).")
    pairs = ", ".join(f"{constant_name(n)}: {c_string(t)}" for n, t in kinds)
    out.append(f"export const JOURNAL_KINDS = Object.freeze({{ {pairs} }});")
    out += javascript_states(states)
    out += javascript_columns(columns)
    out.append(f"// The reachability scan's findings in the order of their codes ({REACHES_NOTICE}).")
    out.append("export const REACHES = Object.freeze([" + ", ".join(map(c_string, reaches)) + "]);")
    return "\n".join(out) + "\n"


def kept_copies(tables, states, columns, kinds, reaches):
    return [(READER, python(tables)), (READER_STATES, python_states(states)),
            (READER_COLUMNS, python_columns(columns)), (READER_KINDS, python_kinds(kinds)),
            (READER_REACHES, python_reaches(reaches)), (PAGE_MODULE, javascript(tables, kinds, states, columns, reaches))]


def current(path):
    try:
        with open(path, encoding="ascii", newline="") as f:
            return f.read()
    except FileNotFoundError:
        return None


def write(path, text):
    """Writes `text` unless the file holds it already (an unchanged header keeps its time, so
    nothing that includes it is rebuilt)."""
    if current(path) == text:
        return False
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="ascii", newline="") as f:
        f.write(text)
    return True


def main(argv):
    tables, states, columns, kinds, reaches = read_codes(), read_states(), read_columns(), read_kinds(), read_reaches()
    if argv[1:2] == ["--cpp"] and len(argv) == 3:
        write(os.path.join(argv[2], "rules", "class_name_codes.h"), cpp(tables))
        write(os.path.join(argv[2], "rules", "block_states.h"), cpp_states(states))
        write(os.path.join(argv[2], "rules", "registry_columns.h"), cpp_columns(columns))
        write(os.path.join(argv[2], "rules", "journal_kinds.h"), cpp_kinds(kinds))
        write(os.path.join(argv[2], "rules", "reach_states.h"), cpp_reaches(reaches))
        return 0
    if argv[1:] == ["--check"]:
        stale = [path for path, text in kept_copies(tables, states, columns, kinds, reaches) if current(path) != text]
        for path in stale:
            print(f"{os.path.relpath(path, ROOT)} is stale: run python3 rules/generate.py", file=sys.stderr)
        return 1 if stale else 0
    if len(argv) == 1:
        for path, text in kept_copies(tables, states, columns, kinds, reaches):
            if write(path, text):
                print(f"wrote {os.path.relpath(path, ROOT)}")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
