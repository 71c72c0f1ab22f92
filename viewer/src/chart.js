// The chart of live memory over time: stacked areas of the largest groups, the axes, the marks,
// its legend and the tooltip of a point in time.
import { $, clear, el, sv } from "./dom.js";
import { byteTicks, fmtBytes, fmtCount, niceStep } from "./format.js";
import { shortName } from "./groups.js";
import { series } from "./series.js";
import { axisText, markPosition } from "./session.js";

function fmtValue(view, v) { return view.measure === "bytes" ? fmtBytes(v) : fmtCount(v); }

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
    axis.appendChild(sv("text", { x: m.l - 8, y: y(v) + 4, "text-anchor": "end" }, fmtValue(view, v)));
  }
  svg.appendChild(grid);
  return y;
}

// Time ticks, in seconds (or journal lines when the files carry no times, marks for a registry
// alone without times).
function drawTimeAxis(s, axis, frame, x) {
  const { m, w, h, height } = frame;
  const span = s.t1 - s.t0;
  const unit = s.axisTime ? 1000 : 1;
  const step = s.axisGenerations ? Math.max(1, Math.ceil(niceStep(span, Math.max(2, Math.floor(w / 110)))))
    : niceStep(span / unit, Math.max(2, Math.floor(w / 110))) * unit;
  for (let t = Math.ceil(s.t0 / step) * step; t <= s.t1 + step * 1e-6; t += step) {
    axis.appendChild(sv("line", { x1: x(t), x2: x(t), y1: m.t + h, y2: m.t + h + 5 }));
    axis.appendChild(sv("text", { x: x(t), y: m.t + h + 19, "text-anchor": "middle" }, axisText(s, t, true, step)));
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
    path.appendChild(sv("title", {}, g.name));
    areas.appendChild(path);
    for (let b = 0; b < buckets; b++) base[b] += g.values[b];
  });
  svg.appendChild(areas);
}

// The marks: a dashed line and a labelled pill, staggered when they crowd each other. Returns
// the texts of the marks outside the window.
function drawMarks(s, svg, frame, x) {
  const { m, w, h } = frame;
  const marksG = sv("g", { class: "marks" });
  const outside = [];
  let lastRight = [-Infinity, -Infinity];
  for (const mk of s.marks) {
    const pos = markPosition(s, mk);
    const text = "#" + mk.number + (mk.label ? " " + mk.label : "");
    if (pos === null || pos < s.t0 || pos > s.t1) { outside.push(text); continue; }
    const px = x(pos);
    const g = sv("g", { class: "mark", "data-mark": String(mk.number) });
    g.appendChild(sv("line", { class: "mark-line", x1: px, x2: px, y1: m.t - 4, y2: m.t + h }));
    const shown = text.length > 28 ? text.slice(0, 27) + "\u2026" : text;
    const tw = shown.length * 6.4 + 14;
    const row = px - tw / 2 > lastRight[0] + 4 ? 0 : px - tw / 2 > lastRight[1] + 4 ? 1 : 0;
    let lx = Math.min(Math.max(px - tw / 2, m.l), m.l + w - tw);
    lastRight[row] = lx + tw;
    const ly = row === 0 ? m.t - 24 : m.t + 3;
    g.appendChild(sv("rect", { class: "mark-pill", x: lx, y: ly, width: tw, height: 18, rx: 9 }));
    const label = sv("text", { class: "mark-label", x: lx + tw / 2, y: ly + 13, "text-anchor": "middle" }, shown);
    label.appendChild(sv("title", {}, text));
    g.appendChild(label);
    marksG.appendChild(g);
  }
  svg.appendChild(marksG);
  return outside;
}

// The chart's size and margins, and its steps: one a pixel, 50 to 1,200.
function chartFrame(s, svg, wrap) {
  const width = Math.max(320, wrap.clientWidth);
  const height = Math.max(260, Math.min(420, Math.round(width * 0.36)));
  svg.setAttribute("width", width); svg.setAttribute("height", height);
  svg.setAttribute("viewBox", "0 0 " + width + " " + height);
  const note = !!s.journal && s.first > 0;
  const m = { l: 74, r: 18, t: note ? 50 : 34, b: 40 };
  const w = width - m.l - m.r, h = height - m.t - m.b;
  return { width: width, height: height, note: note, m: m, w: w, h: h, buckets: Math.max(50, Math.min(1200, Math.round(w))) };
}

function chartSubtitle(view, list, outside) {
  const s = view.session, sub = [];
  if (!s.journal) sub.push("From the registry alone: the blocks live at the save, by when they were allocated.");
  else if (!s.registry) sub.push("From the journal alone: blocks grouped by class only (open the registry for sites and stacks).");
  if (outside.length) sub.push("Marks outside the window: " + outside.join(", ") + ".");
  $("chart-sub").textContent = sub.join(" ") || (view.measure === "bytes" ? "Live bytes" : "Live blocks") +
    ", stacked by the " + list.filter(function (g) { return !g.other; }).length + " largest groups; dashed lines are marks.";
}

export function drawChart(view) {
  const s = view.session;
  const svg = $("chart");
  clear(svg);
  const frame = chartFrame(s, svg, $("chart-wrap"));
  const { m, w, h, buckets } = frame;
  const list = series(s, view.groupBy, buckets, view.measure);
  view.chartShown = { list: list, buckets: buckets, m: m, w: w, h: h };
  let max = 0;
  const totals = new Float64Array(buckets);
  for (const g of list) for (let b = 0; b < buckets; b++) totals[b] += g.values[b];
  for (let b = 0; b < buckets; b++) if (totals[b] > max) max = totals[b];
  if (max <= 0) max = view.measure === "bytes" ? 1024 : 10;
  const axis = sv("g", { class: "axis" });
  const y = drawValueAxis(view, svg, axis, frame, max);
  const x = function (t) { return m.l + (t - s.t0) / (s.t1 - s.t0) * w; };
  drawTimeAxis(s, axis, frame, x);
  drawAreas(svg, list, frame, y);
  axis.appendChild(sv("line", { x1: m.l, x2: m.l + w, y1: m.t + h, y2: m.t + h, stroke: "#ced4da" }));
  svg.appendChild(axis);
  const outside = drawMarks(s, svg, frame, x);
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
  chartSubtitle(view, list, outside);
  drawLegend(view, list, buckets);
}

function drawLegend(view, list, buckets) {
  const legend = $("legend");
  clear(legend);
  list.forEach(function (g, i) {
    const item = el("div", { class: "legend-item", title: g.name, "data-series": String(i) });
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

export function chartHover(view, ev) {
  const tip = $("tip"), session = view.session;
  if (!view.chartShown || !session) return;
  const box = $("chart").getBoundingClientRect();
  const { m, w, buckets, list } = view.chartShown;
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
  tip.appendChild(el("div", { style: "margin-top:4px;color:#c1c7d3" }, "total " + fmtValue(view, total)));
  tip.style.display = "block";
  const left = px + 16 + tip.offsetWidth > box.width ? px - 16 - tip.offsetWidth : px + 16;
  tip.style.left = Math.max(0, left) + "px";
  tip.style.top = Math.max(0, ev.clientY - box.top - 20) + "px";
}
