"""The three decoders of decorated class names (the plug-in's, the reader's, the page's) against
LLVM's llvm-undname, on every run-time type name in Wine's 32-bit DLLs (found here, at run time),
the shared table of cases (tests/fixtures/class_names.tsv), and a name for every code of
rules/class_name_codes.tsv. A decoder agrees when its readable form is llvm-undname's, but for
the "class "/"struct " keywords, blanks, and const written before what it qualifies; it may also
leave a name of the shared table unchanged (a form it does not decode), but must read every type name
of Wine's that llvm-undname reads (a few other strings there look like one) and every code of the
rules.
Where llvm-undname reads no name for a code of the table, the decoders give the table's text.
Run by ctest with ZELVIN_UNDNAME, ZELVIN_WINE_RUN, ZELVIN_CLASS_NAME (tools/class_name) and
ZELVIN_WINE_PE_DIR set."""
import glob
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "tests", "viewer"))

from zelvin_report.analysis.rules import class_name_codes, demangle  # noqa: E402

TYPE_NAME = re.compile(rb"\.\?A[\x21-\x7e]+?(?=\0)")


def wine_names():
    names = set()
    for dll in glob.glob(os.path.join(os.environ["ZELVIN_WINE_PE_DIR"], "*.dll")):
        with open(dll, "rb") as f:
            names.update(m.group().decode("ascii") for m in TYPE_NAME.finditer(f.read()))
    return sorted(names)


def table_cases():
    """(decorated, readable) of the shared table of cases."""
    with open(os.path.join(ROOT, "tests", "fixtures", "class_names.tsv"), encoding="ascii", newline="") as f:
        return [tuple(line.split("\t", 1)) for line in f.read().split("\n")
                if line and not line.startswith("#") and "\t" in line]


def code_names():
    """A template argument of every code of the shared table, with the reading the table gives it
    (checked where llvm-undname does not know the code: MSVC's sized integers _D to _I)."""
    c = class_name_codes
    names = {".?AV?$X@%s@@" % code: "X<%s>" % text for code, text in c.PRIMITIVE.items()}
    names.update({".?AV?$X@_%s@@" % code: "X<%s>" % text for code, text in c.EXTENDED.items()})
    for code, mark in c.INDIRECTION.items():
        for cv, cv_text in c.REFERENT.items():
            for ptr64 in ("", "E"):
                names[".?AV?$X@%s%s%sH@@" % (code, ptr64, cv)] = "X<%sint%s>" % (cv_text + " " if cv_text else "", mark)
    for tag in c.TAG:
        code = "W4" if tag == "W" else tag
        names[".?AV?$X@%sA@@@@" % code] = "X<A>"
        names[".?A%sA@@" % code] = "A"
    return names


def undname(names):
    """llvm-undname's reading of each type name, or None where it finds none."""
    lines = "".join("??_R0%s@8\n" % n[1:] for n in names)
    # It exits 1 when any name is not one it reads: that is an answer here, not a failure.
    out = subprocess.run([os.environ.get("ZELVIN_UNDNAME", "llvm-undname")], input=lines, capture_output=True,
                         text=True).stdout.split("\n")
    # It echoes each input line, then its reading (or an error), then a blank line.
    readings, i, suffix = {}, 0, " `RTTI Type Descriptor'"
    for n in names:
        while out[i] != "??_R0%s@8" % n[1:]:
            i += 1
        reading = out[i + 1]
        readings[n] = reading[:-len(suffix)] if reading.endswith(suffix) else None
        i += 2
    return readings


CV_AFTER = re.compile(r"([A-Za-z_][\w:]*(?:<[^<>]*>)?) (const volatile|const|volatile)(?= ?[*&])")


def comparable(text):
    text = re.sub(r"\b(class|struct|union|enum) ", "", text)
    text = CV_AFTER.sub(r"\2 \1", text)
    return text.replace(" ", "")


def plugin_readings(names):
    out = subprocess.run(["bash", os.environ["ZELVIN_WINE_RUN"], os.environ["ZELVIN_CLASS_NAME"]],
                         input="".join(n + "\n" for n in names), capture_output=True, text=True, check=True).stdout
    got = out.replace("\r\n", "\n").split("\n")[:-1]
    if len(got) != len(names):
        raise AssertionError("class_name answered %d of %d names" % (len(got), len(names)))
    return got


def page_readings(names):
    import browser
    b = browser.Browser()
    try:
        b.open(browser.PAGE)
        return b.js("return arguments[0].map(n => window.zelvinViewer.readableClass(n))", names)
    finally:
        b.close()


class AgainstUndname(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wine = wine_names()
        cls.codes = code_names()
        cls.table = table_cases()
        cls.names = sorted(set(cls.wine) | {d for d, _ in cls.table} | set(cls.codes))
        cls.oracle = undname(cls.names)

    def check(self, decoder, readings):
        wrong = []
        for name, got in zip(self.names, readings):
            want = self.oracle[name]
            if want is None and name in self.codes:
                want = self.codes[name]
            must_read = (name in self.wine and want is not None) or name in self.codes
            if got == name and not must_read:
                continue   # left unchanged: a form this decoder does not decode
            if want is None or comparable(got) != comparable(want):
                wrong.append("%s: %s reads %r, llvm-undname %r" % (name, decoder, got, want))
        self.assertEqual(wrong, [], "\n".join(wrong))

    def test_the_corpus_is_there(self):
        # Wine's 32-bit DLLs hold about 135 of them; a corpus that is not found checks nothing.
        self.assertGreater(sum(self.oracle[n] is not None for n in self.wine), 100)
        self.assertGreater(sum(v is not None for v in self.oracle.values()), 200)

    def test_the_shared_table_reads_as_undname_reads(self):
        wrong = ["%s: the table says %r, llvm-undname %r" % (d, r, self.oracle[d]) for d, r in self.table
                 if r != d and (self.oracle[d] is None or comparable(r) != comparable(self.oracle[d]))]
        self.assertEqual(wrong, [], "\n".join(wrong))

    def test_the_plugin(self):
        self.check("the plug-in", plugin_readings(self.names))

    def test_the_reader(self):
        demangle.readable.cache_clear()
        self.check("the reader", [demangle.readable(n) for n in self.names])

    def test_the_page(self):
        self.check("the page", page_readings(self.names))


if __name__ == "__main__":
    unittest.main()
