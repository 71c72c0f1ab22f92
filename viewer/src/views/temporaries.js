// Temporary allocations: the journal's blocks freed within a number of milliseconds of their
// allocation, or before the next mark, by class and size, as the reader's --temporary tells them
// (tools/zelvin_report/analysis/temporaries.py; the cases: tests/fixtures/temporaries.txt). A
// block whose release went unrecorded (its address handed out again) and one still live count
// among their group's allocations, never as temporary; after the last mark any release in the
// window is before the next one.
import { $, clear, el } from "../dom.js";
import { fmtBytes, fmtCount } from "../format.js";
import { readableClass } from "../read/class_names.js";
import { sizeClass, sizeText } from "./histogram.js";
import { blockHidden } from "../analysis/suppress.js";

// { rows: [{ klass, readable, from, below, temporary, bytes, allocated }], temporary, bytes,
// allocated } of the session's journal; `withinMs` a whole number, or null for "before the next
// mark"; null without a journal, { noTimes: true } for a time on a journal without times.
export function temporaries(s, withinMs) {
  const b = s.blocks;
  if (!b) return null;
  if (withinMs !== null && !s.journal.hasTime) return { noTimes: true };
  const marks = s.marks.map(function (m) { return m.sequence - s.first; }).sort(function (x, y) { return x - y; });
  const epoch = function (line) { let n = 0; while (n < marks.length && marks[n] <= line) n++; return n; };
  const us = function (t) { return Math.round(t * 1000); };
  const replaced = new Uint8Array(b.start.length);
  for (const id of b.replaced) replaced[id] = 1;
  const hidden = blockHidden(s), groups = new Map();
  const out = { rows: [], temporary: 0, bytes: 0, allocated: 0 };
  for (let i = 0; i < b.start.length; i++) {
    if (hidden[i]) continue;
    const k = sizeClass(b.len[i]), key = b.klass[i] + "\t" + k;
    let g = groups.get(key);
    if (!g) { g = { klass: b.klass[i], k: k, temporary: 0, bytes: 0, allocated: 0 }; groups.set(key, g); }
    g.allocated++; out.allocated++;
    if (b.end[i] === Infinity || replaced[i]) continue;
    const temporary = withinMs !== null ? us(b.endTime[i]) - us(b.time[i]) <= withinMs * 1000 : epoch(b.start[i]) === epoch(b.end[i]);
    if (temporary) { g.temporary++; g.bytes += b.len[i]; }
  }
  for (const g of groups.values()) {
    if (!g.temporary) continue;
    out.rows.push({ klass: g.klass, readable: readableClass(g.klass), from: g.k === 0 ? 0 : Math.pow(2, g.k - 1), below: Math.pow(2, g.k),
      temporary: g.temporary, bytes: g.bytes, allocated: g.allocated });
    out.temporary += g.temporary; out.bytes += g.bytes;
  }
  out.rows.sort(function (p, q) { return q.temporary - p.temporary || q.bytes - p.bytes || (p.klass < q.klass ? -1 : p.klass > q.klass ? 1 : 0) || p.from - q.from; });
  return out;
}

function share(part, whole) { return whole ? (100 * part / whole).toFixed(1) + "%" : "\u2014"; }

// The view's choice: { withinMs } from the controls (null for before the next mark).
function chosen() {
  if ($("temp-mode").value === "mark") return null;
  const v = Number($("temp-ms").value);
  return isFinite(v) && v >= 0 ? Math.floor(v) : 0;
}

export function drawTemporaries(view) {
  const body = $("temp-table").tBodies[0];
  clear(body);
  $("temp-ms").disabled = $("temp-mode").value === "mark";
  const withinMs = chosen(), t = temporaries(view.session, withinMs);
  if (!t) { $("temp-sub").textContent = "Open the journal file to see the blocks freed soon after they were made."; return; }
  if (t.noTimes) { $("temp-sub").textContent = "This journal holds no times (version 1): choose \u201Cbefore the next mark\u201D."; return; }
  for (const r of t.rows) {
    const tr = el("tr");
    tr.appendChild(el("td", { class: "grp" }, r.readable || "(no class)"));
    tr.appendChild(el("td", {}, sizeText(r.from, r.below)));
    tr.appendChild(el("td", { class: "num" }, fmtCount(r.temporary)));
    tr.appendChild(el("td", { class: "num" }, fmtBytes(r.bytes)));
    tr.appendChild(el("td", { class: "num" }, fmtCount(r.allocated)));
    tr.appendChild(el("td", { class: "num" }, share(r.temporary, r.allocated)));
    body.appendChild(tr);
  }
  $("temp-sub").textContent = fmtCount(t.temporary) + " of " + fmtCount(t.allocated) + " allocations (" + share(t.temporary, t.allocated) +
    "), " + fmtBytes(t.bytes) + ", freed " + (withinMs === null ? "before the next mark" : "within " + withinMs + " ms") +
    "; by class and size (a journal line names no site).";
}
