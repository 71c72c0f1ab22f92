// The page: what it shows (the view's state), the session's facts, files opened or dropped and the
// session embedded by objectViewerSave, the controls' wiring, and what other scripts (the tests,
// the draw-time benchmark) may read of it as window.zelvinViewer.
import { $, clear, el } from "./dom.js";
import { drawChart, chartDrag, chartHover, highlightSeries } from "./views/chart.js";
import { drawDiff, fillDiffSelects } from "./views/diff_view.js";
import { drawFlame, flameClick, flameHover } from "./views/icicle.js";
import { preparePaths, wirePaths } from "./views/paths_view.js";
import { buildTable, drawTable, sortTableBy } from "./views/table.js";
import { drawVerdict } from "./views/verdict_view.js";
import { fmtBytes, fmtCount, fmtSeconds } from "./format.js";
import { fileText, nameText, unescapeEmbedded, utf8Text } from "./read/names.js";
import { readableClass } from "./read/class_names.js";
import { fileKind } from "./read/header.js";
import { parseJournal } from "./read/journal.js";
import { parseRegistry } from "./read/registry.js";
import { embeddedText, isEmbedded, readEmbeddedRegistry } from "./read/embedded.js";
import { blockStates, buildSession } from "./analysis/session.js";
import { drawHistogram } from "./views/histogram.js";
import { drawTemporaries } from "./views/temporaries.js";
import { hides, isHidden, parseSuppressions, setSuppressions, suppressGroup } from "./analysis/suppress.js";
import { drawSuppressNote, loadSuppressions, wireSuppressions } from "./views/suppress_view.js";

// What the page shows and how: the session, a second registry for the diff, the controls'
// choices, and what the views drew last (for their tooltips and clicks).
const view = { session: null, compare: null, groupBy: "site", measure: "bytes", diffRank: "bytes",
  tableSort: { key: "bytes", dir: -1 }, tableRows: [], flameRoot: null, flameUp: false, flameDrawn: [], flameShown: null, chartShown: null, symbols: null };

// What other scripts (the tests) may read.
const api = { readableClass: readableClass, parseJournal: parseJournal, parseRegistry: parseRegistry,
  unescapeEmbedded: unescapeEmbedded, nameText: nameText, fileText: fileText, fmtBytes: fmtBytes, fileKind: fileKind,
  blockStates: blockStates, parseSuppressions: parseSuppressions, hides: hides, suppressGroup: suppressGroup,
  isHidden: isHidden, setSuppressions: setSuppressions, ready: false, drawnAt: null, openedAt: null, filesRead: 0 };
window.zelvinViewer = api;

function showFacts() {
  const facts = $("facts");
  clear(facts);
  const s = view.session;
  const add = function (label, value) {
    const span = el("span", {}, label + " ");
    span.appendChild(el("b", {}, value));
    facts.appendChild(span);
  };
  if (s.header && s.header.session) add("session", s.header.session);
  if (s.header && isFinite(s.header.time)) add("saved at", fmtSeconds(s.header.time));
  if (s.registry) {
    let bytes = 0;
    for (let r = 0; r < s.registry.count; r++) bytes += s.registry.len[r];
    add("live", fmtCount(s.registry.count) + " blocks, " + fmtBytes(bytes));
  }
  if (s.journal) add("journal", fmtCount(s.journal.count) + " lines");
  add("marks", String(s.marks.length));
  document.title = "Zelvin" + (s.header && s.header.session ? " \u2014 session " + s.header.session : "") +
    (s.header && isFinite(s.header.time) ? " at " + fmtSeconds(s.header.time) : "");
}

function drawAll() {
  const p = api.profile = {};
  let t = performance.now();
  const step = function (name) { const now = performance.now(); p[name] = Math.round(now - t); t = now; };
  drawChart(view); step("chart");
  buildTable(view); drawTable(view); step("table");
  fillDiffSelects(view); drawDiff(view); step("diff");
  drawFlame(view); step("flame");
  drawHistogram(view); drawTemporaries(view); step("sizes");
}

function show(journal, registry) {
  const t = performance.now();
  view.session = buildSession(journal, registry);
  preparePaths(view);
  api.sessionBuilt = Math.round(performance.now() - t);
  view.flameRoot = null;
  view.range = null;
  showViews();
  drawVerdict(view, registry);
  const only = !registry;
  for (const b of $("group-by").querySelectorAll("button"))
    b.disabled = only && b.dataset.key !== "class";
  if (only) setSeg("group-by", "class");
  showFacts();
  drawAll();
  drawSuppressNote(view);
}

function showViews() {
  $("drop").classList.add("hidden");
  $("views").classList.remove("hidden");
}

// Runs `then` once the browser has painted what is drawn so far.
function afterPaint(then) { requestAnimationFrame(function () { setTimeout(then, 0); }); }

function setSeg(id, key) {
  for (const b of $(id).querySelectorAll("button")) b.setAttribute("aria-pressed", b.dataset.key === key ? "true" : "false");
  if (id === "group-by") view.groupBy = key;
  if (id === "measure") view.measure = key;
  if (id === "diff-rank") view.diffRank = key;
}

function showError(text) {
  $("errors").appendChild(el("div", {}, text));
}

function sameSession(a, b) {
  const sa = a && a.header && a.header.session, sb = b && b.header && b.header.session;
  return !sa || !sb || sa === sb;
}

function checkSessions(a, b, what) {
  const sa = a && a.header && a.header.session, sb = b && b.header && b.header.session;
  if (sa && sb && sa !== sb) showError("Note: " + what + " comes from another session (" + sb + ", this one is " + sa + ").");
}

// The files read: { journal, registries }, each file of no known kind or that does not parse
// named in the errors.
function parseFiles(read, forDiff) {
  let journal = null;
  const registries = [];
  for (const f of read) {
    const kind = fileKind(f.text);
    try {
      if (kind === "journal" && !forDiff) { journal = parseJournal(f.text); journal.fileName = f.name; }
      else if (kind === "registry") { const r = parseRegistry(f.text); r.fileName = f.name; registries.push(r); }
      else showError(f.name + ": not a Zelvin journal or registry file");
    } catch (e) { showError(f.name + ": " + e.message); }
  }
  return { journal: journal, registries: registries };
}

// Files from the picker or a drop: a journal and a registry make a session; a lone second
// registry is compared with the session's; two registries alone make a session of the older
// one compared with the newer.
function readFiles(list, forDiff) {
  clear($("errors"));
  const files = Array.from(list);
  Promise.all(files.map(function (f) {
    return f.arrayBuffer().then(function (b) { return { name: f.name, text: fileText(utf8Text(new Uint8Array(b))) }; });
  })).then(function (read) {
    const { journal, registries } = parseFiles(read, forDiff);
    const session = view.session;
    if (forDiff || (!journal && registries.length === 1 && session && session.registry)) {
      if (registries.length) {
        view.compare = registries[registries.length - 1];
        preparePaths(view);
        checkSessions(session.registry || session.journal, view.compare, "the compared registry");
        fillDiffSelects(view, true); drawDiff(view);
      }
      return;
    }
    if (!journal && !registries.length) return;
    registries.sort(function (a, b) { return (a.header && b.header ? a.header.time - b.header.time : 0); });
    const registry = registries.length ? registries[0] : null;
    view.compare = registries.length > 1 ? registries[1] : null;
    const journalName = journal && journal.fileName, registryName = registry && registry.fileName;
    if (journal && registry && !sameSession(journal, registry)) {
      // Figures from two runs would be wrong, not merely odd: refuse the pair.
      showError(journalName + " and " + registryName + " come from different sessions (" + journal.header.session + ", " +
        registry.header.session + "): open a journal and a registry saved in the same run.");
      return;
    }
    show(journal, registry);
  }).catch(function (e) { showError("The files could not be read: " + e.message); }).then(loaded);
}

// Counts the file readings finished, for whoever waits on one (the tests).
function loaded() { api.filesRead++; }

// A click on a segmented control's button chooses it (when a session is shown), then redraws.
function onSeg(id, redraw) {
  $(id).addEventListener("click", function (e) {
    const b = e.target.closest("button");
    if (!b || b.disabled || !view.session) return;
    setSeg(id, b.dataset.key);
    redraw(view);
  });
}

function wireFiles() {
  $("open-files").addEventListener("click", function () { $("files").click(); });
  $("files").addEventListener("change", function (e) { if (e.target.files.length) readFiles(e.target.files, false); e.target.value = ""; });
  $("diff-open").addEventListener("click", function () { $("diff-file").click(); });
  $("diff-file").addEventListener("change", function (e) { if (e.target.files.length) readFiles(e.target.files, true); e.target.value = ""; });
  document.addEventListener("dragover", function (e) { e.preventDefault(); $("drop").classList.add("over"); });
  document.addEventListener("dragleave", function () { $("drop").classList.remove("over"); });
  document.addEventListener("drop", function (e) {
    e.preventDefault(); $("drop").classList.remove("over");
    if (e.dataTransfer && e.dataTransfer.files.length) readFiles(e.dataTransfer.files, false);
  });
}

function wire() {
  wireFiles();
  // The verdict names its top paths as the tables do: drawn again with them.
  wirePaths(view, function () { view.verdictOf = null; drawVerdict(view, view.session.registry); drawAll(); }, showError, loaded);
  // A list applied anew: the verdict is judged again without what it hides, then every view drawn.
  wireSuppressions(view, function () { view.verdictOf = null; drawVerdict(view, view.session.registry); drawAll(); });
  $("temp-mode").addEventListener("change", function () { if (view.session) drawTemporaries(view); });
  $("temp-ms").addEventListener("input", function () { if (view.session) drawTemporaries(view); });
  onSeg("group-by", drawAll);
  onSeg("measure", drawChart);
  onSeg("diff-rank", drawDiff);
  $("diff-from").addEventListener("change", function () { drawDiff(view); });
  $("diff-to").addEventListener("change", function () { drawDiff(view); });
  $("filter").addEventListener("input", function () { if (view.session) drawTable(view); });
  $("state-filter").addEventListener("change", function () { if (view.session) drawTable(view); });
  $("reach-filter").addEventListener("change", function () { if (view.session) drawTable(view); });
  for (const th of $("groups-table").tHead.rows[0].cells)
    th.addEventListener("click", function () { if (view.session) sortTableBy(view, th.dataset.sort); });
  $("chart").addEventListener("mousemove", function (ev) { chartHover(view, ev); });
  // A range dragged across the chart becomes the diff's two points.
  $("chart").addEventListener("mousedown", function (ev) {
    chartDrag(view, ev, function (from, to) { fillDiffSelects(view, false, ["at:" + from, "at:" + to]); drawDiff(view); });
  });
  $("flame").addEventListener("click", function (ev) { flameClick(view, ev); });
  $("flame").addEventListener("mousemove", function (ev) { flameHover(view, ev); });
  $("flame").addEventListener("mouseleave", function () { $("flame-tip").style.display = "none"; });
  $("chart").addEventListener("mouseleave", function () {
    $("tip").style.display = "none";
    if ($("hover-line")) $("hover-line").style.display = "none";
  });
  $("legend").addEventListener("mouseover", highlightSeries);
  $("legend").addEventListener("mouseleave", highlightSeries);
  let pending = 0, lastWidth = 0;
  window.addEventListener("resize", function () {
    if (!view.session || pending) return;
    pending = requestAnimationFrame(function () {
      pending = 0;
      const wdt = $("chart-wrap").clientWidth;
      if (wdt === lastWidth) return;
      lastWidth = wdt;
      drawChart(view); drawFlame(view);
    });
  });
}

// The session objectViewerSave embedded, if any; else the page waits for files. The registry is
// read first and its verdict painted before the journal is read and the rest drawn.
function start() {
  wire();
  loadSuppressions();
  const j = isEmbedded("zelvin-journal"), r = isEmbedded("zelvin-registry");
  if (!j && !r) { $("drop").classList.remove("hidden"); api.ready = true; return; }
  // When each step ended, in ms since the page began loading (read by the draw-time benchmark).
  const timing = api.timing = { start: performance.now() };
  const failed = function (e) {
    showError("The embedded session could not be read: " + e.message);
    $("views").classList.add("hidden");
    $("drop").classList.remove("hidden");
  };
  const rest = function (registry, ok) {
    timing.verdictDrawn = performance.now();
    afterPaint(function () {
      timing.verdictPainted = performance.now();
      try {
        const journalText = ok && j ? embeddedText("zelvin-journal") : "";
        // No text beside a registry is no journal (the registry tells the session alone).
        const journal = ok && j && (journalText.length || !registry) ? parseJournal(journalText) : null;
        timing.journalRead = performance.now();
        if (journal && registry) checkSessions(journal, registry, "the registry");
        if (ok) show(journal, registry);
      } catch (e) { failed(e); }
      timing.drawn = api.openedAt = performance.now();
      afterPaint(function () { timing.painted = api.drawnAt = performance.now(); api.ready = true; });
    });
  };
  Promise.resolve().then(function () { return r ? readEmbeddedRegistry() : { registry: null, readers: 0 }; }).then(function (read) {
    timing.registryRead = performance.now();
    timing.readers = read.readers;
    const registry = read.registry;
    if (registry) { showViews(); drawVerdict(view, registry); }
    return registry;
  }).then(function (registry) { rest(registry, true); }, function (e) { failed(e); rest(null, false); });
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start); else start();
