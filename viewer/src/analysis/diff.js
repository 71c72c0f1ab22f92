// The diff: the points of a session it compares (its marks, the journal's start, the save, a
// registry opened for the comparison), what is live at each by group and state, and the groups
// that changed between two of them, ranked.
import { readableClass } from "../read/class_names.js";
import { STATES } from "../read/kinds.js";
import { FREED, NO_NAME, rowGroups } from "./groups.js";
import { blockHidden, rowHidden } from "./suppress.js";
import { axisText } from "./session.js";

// The points, in the order the lists show them: { id, text, mark? } each; `range`, a span dragged
// across the chart ({ from, to } on its axis), adds its two ends.
export function diffPoints(s, compare, range) {
  const pts = [];
  if (s.journal) pts.push({ id: "start", text: "the journal's start" });
  for (const mk of s.marks) {
    const text = "mark #" + mk.number + (mk.label ? " \u201C" + mk.label + "\u201D" : "");
    if (s.journal && mk.sequence - s.first < 0) continue;  // before what the journal holds
    if (s.journal || s.registry) pts.push({ id: "mark:" + mk.number, text: text, mark: mk });
  }
  if (range) for (const [t, what] of [[range.from, "start"], [range.to, "end"]])
    pts.push({ id: "at:" + t, text: "the selection's " + what + " (" + axisText(s, t) + ")" });
  pts.push({ id: "end", text: s.registry ? "the save (registry)" : "the journal's end" });
  if (compare) pts.push({ id: "other", text: "registry file " + (compare.fileName || "") });
  return pts;
}

// Registry rows summed by group id and state in arrays, and named once at the end into `put`; the
// rows the suppression list hides are left out. With a registry opened to compare, stacks are whole
// paths, so that two registries' stacks compare alike whatever each one's stacks share; else as the
// view shows them.
function tally(reg, mode, put, compare) {
  const rg = rowGroups(reg, mode, compare ? false : undefined), G = rg.names.names.length, S = STATES.length;
  const bytes = new Float64Array(G * S), counts = new Float64Array(G * S), hidden = rowHidden(reg);
  return {
    add: function (row, length) { if (hidden[row]) return; const k = rg.ids[row] * S + reg.state[row]; bytes[k] += length; counts[k]++; },
    done: function () {
      for (let k = 0; k < G * S; k++) if (counts[k]) put(rg.names.names[Math.floor(k / S)], k % S, bytes[k], counts[k]);
    }
  };
}

// The first journal line after a time of the axis (a line number without times).
function lineAfter(s, t) {
  const j = s.journal;
  if (!j.hasTime) return Math.max(0, Math.ceil(t));
  let lo = 0, hi = j.count;
  while (lo < hi) { const mid = (lo + hi) >> 1; if (j.time[mid] <= t) lo = mid + 1; else hi = mid; }
  return lo;
}

// What the journal (and the registry's rows it never saw allocated) holds live at a point.
function journalAt(s, point, mk, mode, rows, put) {
  const reg = s.registry;
  const at = point.startsWith("at:") ? Number(point.slice(3)) : null;
  // Live at a line: allocated before it, not yet gone.
  const line = point === "start" ? 0 : point === "end" ? Infinity : at !== null ? lineAfter(s, at) : mk.sequence - s.first;
  const b = s.blocks, start = b.start, end = b.end, hidden = blockHidden(s);
  for (let i = 0; i < start.length; i++) {
    if (!(start[i] < line && end[i] >= line) || hidden[i]) continue;
    const r = s.blockRow[i];
    if (r >= 0) { rows.add(r, b.len[i]); continue; }
    let name;
    if (!reg || mode === "class") name = b.klass[i] ? readableClass(b.klass[i]) : NO_NAME.class;
    else name = FREED;
    put(name, b.state[i], b.len[i], 1);
  }
  if (!reg) return;
  const t = at !== null && s.journal.hasTime ? at : mk && s.journal.hasTime ? mk.time : null;
  const before = point === "start" && s.journal.hasTime, time = reg.time, rowBlock = s.rowBlock;
  for (let r = 0; r < reg.count; r++) {
    if (rowBlock[r] >= 0) continue;
    // A row the journal never saw allocated counts from its time if it has one.
    if (before && time[r] > s.t0) continue;
    if (t !== null && time[r] > t) continue;
    rows.add(r, reg.len[r]);
  }
  rows.done();
}

// Bytes and count per group and state at a point (a diffPoints id), keyed "state\tgroup". A
// block's state is the one it has in the registry (or at its end in the journal), as the table
// shows it.
export function groupsAt(s, compare, point, mode) {
  const out = new Map();
  const put = function (name, state, bytes, count) {
    const key = STATES[state] + "\t" + name;
    let e = out.get(key);
    if (!e) { e = { bytes: 0, count: 0 }; out.set(key, e); }
    e.bytes += bytes; e.count += count;
  };
  const whole = function (reg) {
    const t = tally(reg, mode, put, compare);
    for (let r = 0; r < reg.count; r++) t.add(r, reg.len[r]);
    t.done();
    return out;
  };
  if (point === "other") return whole(compare);
  if (point === "end" && s.registry) return whole(s.registry);
  const mk = point.startsWith("mark:") ? s.marks.find(function (m) { return "mark:" + m.number === point; }) : null;
  const reg = s.registry, rows = reg ? tally(reg, mode, put, compare) : null;
  if (s.journal) {
    journalAt(s, point, mk, mode, rows, put);
    return out;
  }
  // A registry alone: at a mark, the blocks allocated before it (generation below its number); at
  // a time, those allocated by then (or, on an axis of marks, before the mark it lies after).
  const at = point.startsWith("at:") ? Number(point.slice(3)) : null;
  for (let r = 0; r < reg.count; r++) {
    const before = at === null ? reg.gen[r] < mk.number : s.axisGenerations ? reg.gen[r] < Math.floor(at) : !(reg.time[r] > at);
    if (before) rows.add(r, reg.len[r]);
  }
  rows.done();
  return out;
}

// The groups that changed from `a` to `b` (groupsAt's maps), largest growth first by `rank`
// ("bytes": bytes, then count; "count": count, then bytes), then by name and state: { name, state,
// ba, bb, ca, cb (bytes and count before and after), db, dc (their growth), isNew, vanished } each.
export function rankDiff(a, b, rank) {
  const rows = [];
  const names = new Set([...a.keys(), ...b.keys()]);
  for (const n of names) {
    const x = a.get(n) || { bytes: 0, count: 0 }, y = b.get(n) || { bytes: 0, count: 0 };
    const tab = n.indexOf("\t");
    rows.push({ name: n.slice(tab + 1), state: n.slice(0, tab), ba: x.bytes, bb: y.bytes, ca: x.count, cb: y.count, db: y.bytes - x.bytes, dc: y.count - x.count,
      isNew: !a.has(n), vanished: !b.has(n) });
  }
  const changed = rows.filter(function (r) { return r.db || r.dc; });
  changed.sort(rank === "bytes"
    ? function (p, q) { return q.db - p.db || q.dc - p.dc || p.name.localeCompare(q.name) || p.state.localeCompare(q.state); }
    : function (p, q) { return q.dc - p.dc || q.db - p.db || p.name.localeCompare(q.name) || p.state.localeCompare(q.state); });
  return changed;
}
