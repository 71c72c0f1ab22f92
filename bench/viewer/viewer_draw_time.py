"""How long the viewer page written from the game takes to open and draw a large session in headless
Chromium: 1M live blocks in the registry and a 200k-line journal with four marks, embedded as
objectViewerSave embeds them, at the default stack depth and with deep stacks, in interleaved
rounds: until the verdict is painted (the goal: within 1.5 s), and until the whole page is. Prints
min / median / max of each step and key=value lines; fails only if the page did not draw.
Run: cmake --build --preset default --target bench_viewer (or python3 bench/viewer/viewer_draw_time.py)."""
import os
import random
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "viewer"))
import browser  # noqa: E402

LIVE_BLOCKS = 1000000
JOURNAL_LINES = 200000
ROUNDS = 3
MARKS = 4


def session_files(rng, deepest):
    """A journal window of JOURNAL_LINES lines (the session's first lines dropped) and a registry of
    LIVE_BLOCKS rows: 400 sites, 1,000 stacks of 1 to `deepest` frames, 40 classes, 200 script names."""
    sites = ["zelvin_host.exe+0x%x" % (0x1000 + 0x37 * i) for i in range(400)]
    stacks = []
    for i in range(1000):
        site = sites[i % len(sites)]
        stacks.append(" ".join([site] + ["game.dll+0x%x" % rng.randrange(0x1000, 0x90000)
                                         for _ in range(rng.randrange(0, deepest))]))
    classes = [".?AVClass%d@game@@" % i for i in range(40)]
    scripts = ["Mission%d" % i for i in range(200)]
    # The journal holds lines 1,800,000 to 2,000,000 of the session, from t0 to 60 s; MARKS marks
    # sit at even steps through it, so the verdict has MARKS - 1 intervals.
    first_block = LIVE_BLOCKS - JOURNAL_LINES * 3 // 4
    t0 = 60000.0 * first_block / LIVE_BLOCKS
    steps = [(k + 1) / (MARKS + 1) for k in range(MARKS)]
    mark_times = [t0 + (60000.0 - t0) * q for q in steps]
    header = "session=3f09a1c2d4e5b607\tlimit=%d\tfirst=%d\ttime=%.3f\tmarks=%s" % (
        JOURNAL_LINES, 1800000, 60000.0, ",".join("%d:%d:%.3f:round%%20trip%%20%d" % (k + 1, 1800000 + int(JOURNAL_LINES * q), t, k + 1)
                                                   for k, (q, t) in enumerate(zip(steps, mark_times))))
    rows = ["#zelvin-registry 2\t" + header,
            "address\tlength\tsite\tclass\tadded\tregistered\tregister_failed\tremoved\tobject_id\tgeneration\tstate\ttime"
            "\tstack\tscript_name\tscript_class"]
    for n in range(LIVE_BLOCKS):
        stack = stacks[n % len(stacks)]
        site = stack.split(" ", 1)[0]
        address = 0x01000000 + n * 16
        t = 60000.0 * n / LIVE_BLOCKS
        gen = sum(1 for m in mark_times if t >= m)
        if n % 3 == 0:
            rows.append("0x%08x\t%d\t%s\t%s\t1\t1\t0\t0\t%d\t%d\tobject\t%.3f\t%s\t%s\tScriptObject" % (
                address, 72, site, classes[n % 40], 2000 + n, gen, t, stack, scripts[n % 200]))
        else:
            rows.append("0x%08x\t%d\t%s\t\t0\t0\t0\t0\t0\t%d\tblock\t%.3f\t%s\t\t" % (
                address, 16 + n % 240, site, gen, t, stack))
    # The journal: the last JOURNAL_LINES lines, allocations of the newest blocks and some that went.
    lines = ["#zelvin-journal 2\t" + header]
    n = first_block
    k = 0
    while len(lines) <= JOURNAL_LINES:
        t = t0 + (60000.0 - t0) * k / JOURNAL_LINES
        if k % 4 == 3:
            lines.append("%.3f\t0x%08x\tALLOC\tlength=32" % (t, 0x20000000 + k))
            lines.append("%.3f\t0x%08x\tDEALLOC" % (t + 0.001, 0x20000000 + k))
        else:
            lines.append("%.3f\t0x%08x\tALLOC\tlength=%d" % (t, 0x01000000 + n * 16, 72 if n % 3 == 0 else 16 + n % 240))
            n += 1
        k += 1
    return "\n".join(lines[:JOURNAL_LINES + 1]) + "\n", "\n".join(rows) + "\n"


# The stack depth saved by default (one frame, the site), and deep stacks.
SCENARIOS = (("depth1", 1), ("depth8", 8))
STEPS = ("to_verdict_painted_ms", "to_painted_ms", "html_loaded_ms", "registry_read_ms", "verdict_ms", "journal_read_ms",
         "drawn_ms", "bottom_up_ms", "whole_stacks_ms")
# A click's redraw, timed in the page: the icicle turned bottom-up (its tree built on first use),
# then every view redrawn with the shared frames kept (the whole paths, their groups and trees built).
CLICK_MS = """const t = performance.now(); document.querySelector(arguments[0]).click(); return performance.now() - t;"""


def main():
    scratch = tempfile.mkdtemp(prefix="zelvin-draw-time-")
    b = None
    try:
        pages = {}
        for name, deepest in SCENARIOS:
            journal, registry = session_files(random.Random(7), deepest)
            pages[name] = os.path.join(scratch, name + ".html")
            with open(pages[name], "w", encoding="ascii", newline="") as f:
                f.write(browser.embedded_page(journal, registry))
            print("viewer_%s_page_bytes=%d" % (name, os.path.getsize(pages[name])))
        b = browser.Browser()
        figures = {(name, step): [] for name, _ in SCENARIOS for step in STEPS}
        for _ in range(ROUNDS):
            for name, _ in SCENARIOS:   # interleaved within each round
                b.driver.get("about:blank")
                b.open(pages[name], timeout=300)
                t = b.js("return window.zelvinViewer.timing")
                # The registry is read first and its verdict painted, then the journal is read and the rest drawn.
                got = {"to_verdict_painted_ms": t["verdictPainted"], "to_painted_ms": t["painted"], "html_loaded_ms": t["start"],
                       "registry_read_ms": t["registryRead"] - t["start"], "verdict_ms": t["verdictDrawn"] - t["registryRead"],
                       "journal_read_ms": t["journalRead"] - t["verdictPainted"], "drawn_ms": t["drawn"] - t["journalRead"]}
                got["bottom_up_ms"] = b.js(CLICK_MS, "#flame-dir button[data-key=up]")
                got["whole_stacks_ms"] = b.js(CLICK_MS, "#fold-shared")
                for step in STEPS:
                    figures[(name, step)].append(got[step])
                errors = b.js("return document.getElementById('errors').textContent")
                marks = len(b.js("return Array.from(document.querySelectorAll('#chart g.mark'))"))
                leaks = len(b.js("return Array.from(document.querySelectorAll('#verdict-body .verdict-row'))"))
                if errors or marks != MARKS or not leaks:
                    print("the page did not draw the session: %r, %d marks, %d likely leaks" % (errors, marks, leaks))
                    return 1
        for (name, step), values in figures.items():
            values.sort()
            print("viewer_%s_%s min=%.0f median=%.0f max=%.0f" % (name, step, values[0], values[len(values) // 2], values[-1]))
            print("viewer_%s_%s=%.0f" % (name, step, values[len(values) // 2]))
        if os.environ.get("ZELVIN_VIEWER_OUT"):
            b.screenshot(os.path.join(os.environ["ZELVIN_VIEWER_OUT"], "viewer-large.png"))
        return 0
    finally:
        if b:
            b.close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
