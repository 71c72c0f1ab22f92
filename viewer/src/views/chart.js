// The chart of live memory over time: stacked areas of the verdict's growing groups and the largest
// other groups, the highest and lowest total within each step, the axes, the marks, its legend, the
// tooltip of a point in time, and a range dragged across it (the diff's two points).
import { $, clear, el, sv } from "../dom.js";
import { byteTicks, fmtBytes, fmtCount, niceStep } from "../format.js";
import { shortName } from "../analysis/groups.js";
import { envelope, series } from "../analysis/series.js";
import { axisText, markPosition } from "../analysis/session.js";
import { chartLead } from "./verdict_view.js";

const LABEL_FONT = "600 11.5px ", TICK_FONT = "11.5px ";
const MARK_ROW = 22, LABEL_CHARS = 40;

function fmtValue(view, v) { return view.measure === "bytes" ? fmtBytes(v) : fmtCount(v); }

// A text's width in the chart's font, in pixels.
let measureContext = null;
function textWidth(text, font) {
  if (!measureContext) measureContext = document.createElement("canvas").getContext("2d");
  measureContext.font = font + getComputedStyle($("chart")).fontFamily;
  return measureContext.measureText(text).width;
}

// The value axis: its ticks and grid lines; returns y(value).
function drawValueAxis(view, svg, axis, frame, max) {
  const { m, w, h } = frame;
  const ticks = view.measure === "bytes" ? byteTicks(max * 1.08, 5) : (function () {
    const st = Math.max(1, niceStep(max * 1.08, 5)); const t = []; for (let v = 0; v <= max * 1.08 + st * 0.001; v += st) t.push(v); return t;
  })();
  const top = Math.max(ticks[ticks.length - 1], max);
  const y = function (v) { return m.t + h - v / top * h; };
  const grid = sv("g", { class: "grid" });
  for (const v of ticks) {
    grid.appendChild(sv("line", { x1: m.l, x2: m.l + w, y1: y(v), y2: y(v) }));
    axis.appendChild(sv("text", { x: m.l - 8, y: y(v) + 4, "text-anchor": "end", "data-value": String(v) }, fmtValue(view, v)));
  }
  svg.appendChild(grid);
  return y;
}

// Time ticks, in seconds (or journal lines when the files carry no times, marks for a registry
// alone without times); a label that would cross the chart's edge is set inside it.
function drawTimeAxis(s, axis, frame, x) {
  const { m, w, h, height, width } = frame;
  const span = s.t1 - s.t0;
  const unit = s.axisTime ? 1000 : 1;
  const step = s.axisGenerations ? Math.max(1, Math.ceil(niceStep(span, Math.max(2, Math.floor(w / 110)))))
    : niceStep(span / unit, Math.max(2, Math.floor(w / 110))) * unit;
  for (let t = Math.ceil(s.t0 / step) * step; t <= s.t1 + step * 1e-6; t += step) {
    const text = axisText(s, t, true, step), half = textWidth(text, TICK_FONT) / 2, px = x(t);
    const anchor = px + half > width - 2 ? "end" : px - half < 2 ? "start" : "middle";
    axis.appendChild(sv("line", { x1: px, x2: px, y1: m.t + h, y2: m.t + h + 5 }));
    axis.appendChild(sv("text", { class: "tick", x: anchor === "end" ? width - 2 : anchor === "start" ? 2 : px, y: m.t + h + 19,
      "text-anchor": anchor }, text));
  }
  axis.appendChild(sv("text", { x: m.l + w, y: height - 4, "text-anchor": "end" },
    s.axisTime ? "time since the plug-in loaded" : s.axisGenerations ? "marks (the registry has no times)" : "journal line"));
}

// Stacked areas, steps drawn as they are: each bucket holds what was live at its end.
function drawAreas(svg, list, frame, y) {
  const { m, w, buckets } = frame;
  const areas = sv("g", { class: "areas" });
  const base = new Float64Array(buckets);
  const bw = w / buckets;
  list.forEach(function (g, gi) {
    let up = "", down = "";
    for (let b = 0; b < buckets; b++) {
      const x0 = (m.l + b * bw).toFixed(1), x1 = (m.l + (b + 1) * bw).toFixed(1);
      const yt = y(base[b] + g.values[b]).toFixed(1);
      up += (b === 0 ? "M" : "L") + x0 + "," + yt + "L" + x1 + "," + yt;
    }
    for (let b = buckets - 1; b >= 0; b--) {
      const x0 = (m.l + b * bw).toFixed(1), x1 = (m.l + (b + 1) * bw).toFixed(1);
      const yb = y(base[b]).toFixed(1);
      down += "L" + x1 + "," + yb + "L" + x0 + "," + yb;
    }
    const path = sv("path", { d: up + down + "Z", fill: g.colour, "fill-opacity": g.other ? 0.75 : 0.85,
      stroke: g.colour, "stroke-width": 0.6, "data-series": String(gi) });
    if (g.growing) path.setAttribute("data-growing", g.growing);
    path.appendChild(sv("title", {}, g.name));
    areas.appendChild(path);
    for (let b = 0; b < buckets; b++) base[b] += g.values[b];
  });
  svg.appendChild(areas);
}

// Each step's highest and lowest total: a band from the lowest to the highest, its top outlined,
// so a peak between two steps' ends shows at its height.
function drawEnvelope(svg, env, frame, y) {
  const { m, w, buckets } = frame;
  const bw = w / buckets;
  let up = "", down = "";
  for (let b = 0; b < buckets; b++) {
    const x0 = (m.l + b * bw).toFixed(1), x1 = (m.l + (b + 1) * bw).toFixed(1), yt = y(env.hi[b]).toFixed(1);
    up += (b === 0 ? "M" : "L") + x0 + "," + yt + "L" + x1 + "," + yt;
  }
  for (let b = buckets - 1; b >= 0; b--) {
    const x0 = (m.l + b * bw).toFixed(1), x1 = (m.l + (b + 1) * bw).toFixed(1), yb = y(env.lo[b]).toFixed(1);
    down += "L" + x1 + "," + yb + "L" + x0 + "," + yb;
  }
  const g = sv("g", { class: "envelope" });
  g.appendChild(sv("path", { class: "envelope-band", d: up + down + "Z" }));
  g.appendChild(sv("path", { id: "envelope-top", class: "envelope-top", d: up }));
  svg.appendChild(g);
}

// The marks' labels laid out in rows above the plot, each in the first row where it overlaps no
// other, none past the chart's edges; the dashed line of each reaches up to its label. Returns
// { rows, labels: [{ mk, text, shown, px, lx, tw, row }], outside: texts of marks outside the window }.
function layoutMarks(s, width, x) {
  const labels = [], outside = [], rowRight = [];
  const placed = [];
  for (const mk of s.marks) {
    const pos = markPosition(s, mk);
    const text = "#" + mk.number + (mk.label ? " " + mk.label : "");
    if (pos === null || pos < s.t0 || pos > s.t1) { outside.push(text); continue; }
    const shown = text.length > LABEL_CHARS ? text.slice(0, LABEL_CHARS - 1) + "\u2026" : text;
    placed.push({ mk: mk, text: text, shown: shown, px: x(pos), tw: Math.ceil(textWidth(shown, LABEL_FONT)) + 16 });
  }
  placed.sort(function (a, b) { return a.px - b.px || a.mk.number - b.mk.number; });
  for (const l of placed) {
    l.lx = Math.min(Math.max(l.px - l.tw / 2, 1), width - l.tw - 1);
    let row = 0;
    while (row < rowRight.length && l.lx < rowRight[row] + 6) row++;
    rowRight[row] = l.lx + l.tw;
    l.row = row;
    labels.push(l);
  }
  return { rows: rowRight.length, labels: labels, outside: outside };
}

function drawMarks(svg, layout, frame) {
  const { m, h } = frame;
  const marksG = sv("g", { class: "marks" });
  for (const l of layout.labels) {
    const ly = m.t - 8 - (l.row + 1) * MARK_ROW + 4;
    const g = sv("g", { class: "mark", "data-mark": String(l.mk.number) });
    g.appendChild(sv("line", { class: "mark-line", x1: l.px, x2: l.px, y1: ly + 18, y2: m.t + h }));
    g.appendChild(sv("rect", { class: "mark-pill", x: l.lx, y: ly, width: l.tw, height: 18, rx: 9 }));
    const label = sv("text", { class: "mark-label", x: l.lx + l.tw / 2, y: ly + 13, "text-anchor": "middle" }, l.shown);
    label.appendChild(sv("title", {}, l.text));
    g.appendChild(label);
    marksG.appendChild(g);
  }
  svg.appendChild(marksG);
}

// The chart's size and margins (room above the plot for the note and the rows of mark labels), and
// its steps: one a pixel, 50 to 1,200.
function chartFrame(s, svg, wrap) {
  const width = Math.max(320, wrap.clientWidth);
  const plot = Math.max(186, Math.min(346, Math.round(width * 0.36) - 74));
  const m = { l: 74, r: 18, b: 40 };
  const w = width - m.l - m.r;
  const x = function (t) { return m.l + (t - s.t0) / (s.t1 - s.t0) * w; };
  const marks = layoutMarks(s, width, x);
  const note = !!s.journal && s.first > 0;
  m.t = (note ? 22 : 0) + 12 + Math.max(1, marks.rows) * MARK_ROW;
  const height = m.t + plot + m.b;
  svg.setAttribute("width", width); svg.setAttribute("height", height);
  svg.setAttribute("viewBox", "0 0 " + width + " " + height);
  return { width: width, height: height, note: note, m: m, w: w, h: plot, x: x, marks: marks,
    buckets: Math.max(50, Math.min(1200, Math.round(w))) };
}

function chartSubtitle(view, list, outside, empty) {
  const s = view.session, sub = [];
  if (empty) sub.push(s.registry || s.journal ? "Nothing tracked was live in this session. In the game's console, " +
    "objectJournal(true) before the round trip, then save again (objectViewerSave)." :
    "This session holds no blocks: in the game's console, objectJournal(true), make a round trip, then objectViewerSave.");
  else if (!s.journal) sub.push((s.emptyJournal ? "The journal holds no lines: tracing was off (objectJournal(true) turns it on). " :
    "No journal: save it too (objectJournalSave) for what came and went. ") +
    "From the registry alone: the blocks live at the save, by when they were allocated.");
  else if (!s.registry) sub.push("From the journal alone: blocks grouped by class only (open the registry for sites and stacks).");
  if (outside.length) sub.push("Marks outside the window: " + outside.join(", ") + ".");
  const growing = list.filter(function (g) { return g.growing; }).length;
  const steady = list.filter(function (g) { return !g.other && !g.growing; }).length;
  if (!sub.length) {
    const parts = [];
    if (growing) parts.push("the verdict's " + growing + " growing group" + (growing === 1 ? "" : "s") + " (warm colours, at the bottom)");
    if (steady) parts.push("the " + (steady === 1 ? "largest other group" : steady + " largest other groups"));
    sub.push((view.measure === "bytes" ? "Live bytes" : "Live blocks") + (parts.length ? ", stacked by " + parts.join(", then ") : "") +
      "; the grey band is each step's lowest to highest total; dashed lines are marks; drag across the chart to compare two points.");
  }
  $("chart-sub").textContent = sub.join(" ");
}

export function drawChart(view) {
  const s = view.session;
  const svg = $("chart");
  clear(svg);
  const frame = chartFrame(s, svg, $("chart-wrap"));
  const { m, w, h, buckets, x } = frame;
  const list = series(s, view.groupBy, buckets, view.measure, chartLead(view));
  const env = envelope(s, buckets, view.measure);
  let max = 0;
  for (let b = 0; b < buckets; b++) if (env.hi[b] > max) max = env.hi[b];
  const empty = max <= 0;
  if (empty) max = view.measure === "bytes" ? 1024 : 10;
  const axis = sv("g", { class: "axis" });
  const y = drawValueAxis(view, svg, axis, frame, max);
  view.chartShown = { list: list, env: env, buckets: buckets, m: m, w: w, h: h, y: y };
  drawTimeAxis(s, axis, frame, x);
  drawAreas(svg, list, frame, y);
  if (!empty) drawEnvelope(svg, env, frame, y);
  axis.appendChild(sv("line", { x1: m.l, x2: m.l + w, y1: m.t + h, y2: m.t + h, stroke: "#ced4da" }));
  svg.appendChild(axis);
  drawMarks(svg, frame.marks, frame);
  const range = sv("rect", { id: "range", class: "range", x: 0, y: m.t, width: 0, height: h });
  range.style.display = "none";
  svg.appendChild(range);
  if (view.range) showRange(view, view.range.from, view.range.to);
  const guide = sv("line", { id: "hover-line", class: "hover-line", x1: 0, x2: 0, y1: m.t, y2: m.t + h });
  guide.style.display = "none";
  svg.appendChild(guide);
  if (frame.note) {
    const t = sv("text", { class: "window-note", x: m.l, y: 14 },
      "\u26A0 The journal begins at line " + fmtCount(s.first) + " of the session: earlier lines were dropped, and blocks " +
      "allocated before it show from the window's start.");
    t.setAttribute("id", "window-note");
    svg.appendChild(t);
  }
  chartSubtitle(view, list, frame.marks.outside, empty);
  drawLegend(view, list, buckets);
}

function drawLegend(view, list, buckets) {
  const legend = $("legend");
  clear(legend);
  list.forEach(function (g, i) {
    const item = el("div", { class: "legend-item" + (g.growing ? " growing" : ""), title: g.name, "data-series": String(i) });
    item.appendChild(el("span", { class: "sw", style: "background:" + g.colour }));
    item.appendChild(el("span", { class: "nm" }, shortName(g.name, view.groupBy)));
    item.appendChild(el("span", { class: "vl" }, fmtValue(view, g.values[buckets - 1])));
    legend.appendChild(item);
  });
}

// Pointing at a legend entry brings its series forward and fades the others.
export function highlightSeries(ev) {
  const item = ev.target.closest && ev.target.closest(".legend-item");
  const pick = item ? item.getAttribute("data-series") : null;
  for (const p of $("chart").querySelectorAll("path[data-series]"))
    p.classList.toggle("faded", pick !== null && p.getAttribute("data-series") !== pick);
}

// A point of the chart's x as a time of its axis, within the window.
function timeAt(view, px) {
  const { m, w } = view.chartShown, s = view.session;
  return s.t0 + Math.min(1, Math.max(0, (px - m.l) / w)) * (s.t1 - s.t0);
}

function showRange(view, from, to) {
  const { m, w } = view.chartShown, s = view.session, rect = $("range");
  const x0 = m.l + (from - s.t0) / (s.t1 - s.t0) * w, x1 = m.l + (to - s.t0) / (s.t1 - s.t0) * w;
  rect.setAttribute("x", Math.min(x0, x1)); rect.setAttribute("width", Math.max(1, Math.abs(x1 - x0)));
  rect.style.display = "";
}

// Dragging across the plot selects a range; `done(from, to)` gets its two times (from before to)
// when the drag spans more than a few pixels.
export function chartDrag(view, ev, done) {
  if (!view.chartShown || !view.session || ev.button !== 0) return;
  const box = $("chart").getBoundingClientRect(), { m, w } = view.chartShown;
  const start = ev.clientX - box.left;
  if (start < m.l || start > m.l + w) return;
  ev.preventDefault();
  const t0 = timeAt(view, start);
  const move = function (e) { showRange(view, t0, timeAt(view, e.clientX - box.left)); };
  const up = function (e) {
    document.removeEventListener("mousemove", move);
    document.removeEventListener("mouseup", up);
    const end = e.clientX - box.left;
    if (Math.abs(end - start) < 4) { if (!view.range) $("range").style.display = "none"; else showRange(view, view.range.from, view.range.to); return; }
    const t1 = timeAt(view, end);
    view.range = { from: Math.min(t0, t1), to: Math.max(t0, t1) };
    showRange(view, view.range.from, view.range.to);
    done(view.range.from, view.range.to);
  };
  document.addEventListener("mousemove", move);
  document.addEventListener("mouseup", up);
}

export function chartHover(view, ev) {
  const tip = $("tip"), session = view.session;
  if (!view.chartShown || !session) return;
  const box = $("chart").getBoundingClientRect();
  const { m, w, buckets, list, env } = view.chartShown;
  const px = ev.clientX - box.left;
  const guide = $("hover-line");
  if (px < m.l || px > m.l + w) { tip.style.display = "none"; if (guide) guide.style.display = "none"; return; }
  if (guide) {
    guide.setAttribute("x1", px); guide.setAttribute("x2", px);
    guide.style.display = "";
  }
  const b = Math.min(buckets - 1, Math.max(0, Math.floor((px - m.l) / w * buckets)));
  const t = session.t0 + (b + 1) / buckets * (session.t1 - session.t0);
  clear(tip);
  tip.appendChild(el("div", { style: "font-weight:600;margin-bottom:4px" }, "at " + axisText(session, t)));
  let total = 0;
  for (let i = list.length - 1; i >= 0; i--) {
    const g = list[i];
    total += g.values[b];
    const row = el("div", { class: "row" });
    row.appendChild(el("span", { class: "sw", style: "background:" + g.colour }));
    row.appendChild(el("span", { class: "nm" }, shortName(g.name, view.groupBy)));
    row.appendChild(el("span", { class: "vl" }, fmtValue(view, g.values[b])));
    tip.appendChild(row);
  }
  tip.appendChild(el("div", { style: "margin-top:4px;color:#c1c7d3" }, "total " + fmtValue(view, total) +
    (env.hi[b] !== env.lo[b] ? "; within this step " + fmtValue(view, env.lo[b]) + " to " + fmtValue(view, env.hi[b]) : "")));
  tip.style.display = "block";
  const left = px + 16 + tip.offsetWidth > box.width ? px - 16 - tip.offsetWidth : px + 16;
  tip.style.left = Math.max(0, left) + "px";
  tip.style.top = Math.max(0, ev.clientY - box.top - 20) + "px";
}
