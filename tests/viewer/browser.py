"""Headless Chromium for the viewer's tests, and pages made the way objectViewerSave makes them."""
import os
import re
import shutil
import subprocess
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
PAGE = os.path.join(ROOT, "viewer", "zelvin-viewer.html")
MARKER = "<!--zelvin-data-->"


def escape_embedded(text):
    """The embedded files' text: <, >, & and the backslash written as \\x3c, \\x3e, \\x26, \\x5c, and
    every byte of its UTF-8 above 0x7F and every control but the tab and the line feed as its \\xNN
    (lowercase), so the page stays ASCII."""
    text = text.replace("\\", "\\x5c").replace("<", "\\x3c").replace(">", "\\x3e").replace("&", "\\x26")
    return re.sub("[^\t\n\x20-\x7e]+", lambda m: "".join("\\x%02x" % b for b in m.group().encode("utf-8")), text)


def page_parts(page_text):
    """The page up to and with the marker line, and the rest."""
    at = page_text.index(MARKER + "\n")
    cut = at + len(MARKER) + 1
    return page_text[:cut], page_text[cut:]


# The escaped bytes after which objectViewerSave begins a file's next element, at the next line start.
PIECE_BYTES = 64 * 1024


def embedded_elements(name, text, piece_bytes=PIECE_BYTES):
    """A file's text in the page's elements of class `name`, split as objectViewerSave splits it."""
    pieces, piece, filled = [], [], 0
    for line in re.findall(r"[^\n]*\n|[^\n]+$", text):
        if filled >= piece_bytes:
            pieces.append("".join(piece))
            piece, filled = [], 0
        escaped = escape_embedded(line)
        piece.append(escaped)
        filled += len(escaped)
    pieces.append("".join(piece))
    return "".join('<div hidden class="%s">%s</div>\n' % (name, p) for p in pieces)


def embedded_page(journal_text, registry_text, page_path=PAGE, piece_bytes=PIECE_BYTES):
    with open(page_path, encoding="ascii") as f:
        before, after = page_parts(f.read())
    return (before + embedded_elements("zelvin-journal", journal_text, piece_bytes)
            + embedded_elements("zelvin-registry", registry_text, piece_bytes) + after)


BUILD = os.environ.get("ZELVIN_BUILD_DIR") or os.path.join(ROOT, "build")
WINE_RUN = os.path.join(ROOT, "cmake", "wine-run.sh")


def wine_path(path):
    return "Z:" + os.path.abspath(path)


def run_host(snippet, script):
    """(exit code, console bytes with "\\n" line ends) of the stand-in host with Zelvin loaded, running
    the snippet, then the script file; bounded, so that a host that hangs fails its test."""
    env = dict(os.environ)
    env.setdefault("ZELVIN_WINEPREFIX", os.path.join(BUILD, "wineprefix"))
    run = subprocess.run(
        [WINE_RUN, os.path.join(BUILD, "bin", "zelvin_host.exe"), "--plugin", os.path.join(BUILD, "bin", "Zelvin.dll"),
         "-e", snippet, wine_path(script)],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=120)
    return run.returncode, run.stderr.replace(b"\r\n", b"\n")


def read(path):
    with open(path, encoding="ascii", newline="") as f:
        return f.read()


# How long a wait on the page may take: far above its time on a loaded machine, so that only a
# page that never gets there fails, and that within a couple of minutes.
WAIT_S = 120


def find_program(setting, names):
    """A program from an environment setting, else the first of `names` on PATH."""
    value = os.environ.get(setting)
    if value:
        return value
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise RuntimeError("%s not found: install it (scripts/setup.sh) or set %s" % (" or ".join(names), setting))


def close_with(b, scratch):
    """A test's end: closes its browser (None: none was started) and removes its scratch folder,
    whatever the close did."""
    try:
        if b:
            b.close()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


class Browser:
    """One headless Chromium with a fresh profile, removed at the end."""

    def __init__(self, width=1440, height=1000):
        self.profile = tempfile.mkdtemp(prefix="zelvin-chromium-")
        options = Options()
        options.binary_location = find_program("ZELVIN_CHROMIUM", ["chromium", "chromium-browser", "google-chrome"])
        for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                     "--user-data-dir=" + self.profile, "--window-size=%d,%d" % (width, height)):
            options.add_argument(flag)
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        service = Service(find_program("ZELVIN_CHROMEDRIVER", ["chromedriver"]))
        try:
            self.driver = webdriver.Chrome(service=service, options=options)
        except Exception:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        self.driver.set_page_load_timeout(120)

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def open(self, path, timeout=None):
        """Loads the page and waits until it says it is ready (at most `timeout` s, WAIT_S if None)."""
        self.driver.get("file://" + os.path.abspath(path))
        WebDriverWait(self.driver, timeout or WAIT_S).until(
            lambda d: d.execute_script("return !!(window.zelvinViewer && window.zelvinViewer.ready)"))

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def console_errors(self):
        return [e for e in self.driver.get_log("browser") if e.get("level") in ("SEVERE", "ERROR")]

    def screenshot(self, path):
        """The whole page, however tall; the window keeps its size for what follows."""
        size = self.driver.get_window_size()
        height = self.js("return Math.ceil(document.documentElement.scrollHeight)")
        width = self.js("return window.innerWidth")
        self.driver.set_window_size(width if width > 0 else 1440, max(600, height) + 120)
        try:
            self.driver.save_screenshot(path)
        finally:
            self.driver.set_window_size(size["width"], size["height"])


def mark_boxes(b):
    """The chart's marks on the page open in `b`: each label's text, its pill's box in the chart
    (left, right, top, bottom), its line's x, and the chart's width."""
    return b.js("""const svg = document.getElementById('chart').getBoundingClientRect();
        return Array.from(document.querySelectorAll('#chart g.mark')).map(g => {
          const r = g.querySelector('rect').getBoundingClientRect();
          return {text: g.querySelector('text').firstChild.nodeValue, x: Number(g.querySelector('line').getAttribute('x1')),
                  left: r.left - svg.left, right: r.right - svg.left, top: r.top - svg.top, bottom: r.bottom - svg.top,
                  width: svg.width}; })""")


def misplaced_marks(boxes):
    """The labels of mark_boxes that cross the chart's edges, and the pairs that overlap."""
    out = [m["text"] for m in boxes if not (0 <= m["left"] and m["right"] <= m["width"] and m["top"] >= 0)]
    for i, p in enumerate(boxes):
        for q in boxes[i + 1:]:
            if not (p["right"] <= q["left"] or q["right"] <= p["left"] or p["bottom"] <= q["top"] or q["bottom"] <= p["top"]):
                out.append((p["text"], q["text"]))
    return out
