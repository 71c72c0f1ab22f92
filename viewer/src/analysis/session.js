// The session: the journal replayed into blocks with a beginning, an end and a state, matched to
// the registry's rows, and the axis the chart and the diff measure time on.
import { AFTER, EVENT, STATE, STATES } from "../read/kinds.js";
import { parseJournal } from "../read/journal.js";
import { fmtCount, fmtSeconds, fmtSecondsTick } from "../format.js";

// Blocks seen in the journal: start and end (line index and time), length, class, state, the
// blocks still live at its end by address, and the blocks whose release went unrecorded (an
// allocation at their address while they were live ended them).
export function replay(journal) {
  const n = journal.count;
  const bStart = [], bEnd = [], bLen = [], bClass = [], bAddr = [], bTime = [], bEndTime = [], bState = [], bStands = [];
  const live = new Map(), replaced = [];
  const t = journal.time, kind = journal.kind, addr = journal.addr;
  for (let i = 0; i < n; i++) {
    const k = kind[i];
    if (k === EVENT.NONE) continue;
    const a = addr[i];
    if (k === EVENT.ALLOC) {
      const old = live.get(a);
      if (old !== undefined) { bEnd[old] = i; bEndTime[old] = journal.hasTime ? t[i] : i; replaced.push(old); }
      if (a === 0) { live.delete(a); continue; }  // a failed allocation holds no block
      const id = bStart.length;
      bStart.push(i); bEnd.push(Infinity); bLen.push(Math.max(0, journal.value[i])); bClass.push("");
      bAddr.push(a); bTime.push(journal.hasTime ? t[i] : i); bEndTime.push(Infinity); bState.push(STATE.BLOCK); bStands.push(false);
      live.set(a, id);
    } else if (k === EVENT.DEALLOC) {
      const id = live.get(a);
      if (id !== undefined) { bEnd[id] = i; bEndTime[id] = journal.hasTime ? t[i] : i; live.delete(a); }
    } else {
      // The block's state, by the rule the plug-in applies (rules/block_states.tsv): onAdd and a
      // successful registration make an object; a failed registration refuses it unless it stands
      // registered; onRemove removes it and ends its registration.
      const id = live.get(a);
      if (id === undefined) continue;
      if (k === EVENT.ON_ADD) bClass[id] = journal.classes[i];
      const after = AFTER[k];
      if (after) {
        const code = after[bState[id] | (bStands[id] ? 4 : 0)];
        bState[id] = code & 3; bStands[id] = (code & 4) !== 0;
      }
    }
  }
  return { start: bStart, end: bEnd, len: bLen, klass: bClass, addr: bAddr, time: bTime, endTime: bEndTime, state: bState,
    live: live, replaced: replaced };
}

// The state of every block a journal's text leaves live, by address ("0x00c00000": "object").
export function blockStates(text) {
  const blocks = replay(parseJournal(text)), out = {};
  for (const [a, id] of blocks.live) out["0x" + a.toString(16).padStart(8, "0")] = STATES[blocks.state[id]];
  return out;
}

// Finds a registry row by address: a binary search over rows in ascending address order (as
// the plug-in saves them), else a map.
function rowFinder(reg) {
  const addr = reg.addr, n = reg.count;
  let sorted = true;
  for (let r = 1; r < n && sorted; r++) sorted = addr[r - 1] < addr[r];
  if (!sorted) {
    const map = new Map();
    for (let r = 0; r < n; r++) map.set(addr[r], r);
    return map;
  }
  return { get: function (a) {
    let lo = 0, hi = n - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1, v = addr[mid];
      if (v === a) return mid;
      if (v < a) lo = mid + 1; else hi = mid - 1;
    }
    return undefined;
  } };
}

// The time axis: journal times when it has them, else journal lines; a registry alone uses its
// allocation times, or without them (version 1) its generations, each block counted from the
// mark it was allocated after.
function setAxis(s, journal, registry) {
  s.axisTime = journal ? journal.hasTime : !!(registry && registry.hasTime);
  s.t0 = 0; s.t1 = 1;
  if (journal && journal.count) {
    s.t0 = journal.hasTime ? journal.time[0] : 0;
    s.t1 = journal.hasTime ? journal.time[journal.count - 1] : journal.count;
  } else if (registry && registry.hasTime && registry.count) {
    let lo = Infinity, hi = -Infinity;
    for (let r = 0; r < registry.count; r++) { const t = registry.time[r]; if (t < lo) lo = t; if (t > hi) hi = t; }
    s.t0 = lo; s.t1 = hi;
  } else if (registry && !journal) {
    s.axisGenerations = true;
    let top = 0;
    for (let r = 0; r < registry.count; r++) if (registry.gen[r] > top) top = registry.gen[r];
    s.t0 = 0; s.t1 = top + 1;
  }
  if (s.axisTime && s.header && isFinite(s.header.time) && s.header.time > s.t1) s.t1 = s.header.time;
  if (!(s.t1 > s.t0)) s.t1 = s.t0 + 1;
}

export function buildSession(journal, registry) {
  const header = (journal && journal.header) || (registry && registry.header) || null;
  // An empty journal (tracing was off) tells no story over time: with a registry, the session
  // is the registry's alone, drawn by allocation times.
  const emptyJournal = !!(journal && !journal.count && registry);
  if (emptyJournal) journal = null;
  const s = { journal: journal, registry: registry, blocks: null, header: header, emptyJournal: emptyJournal };
  if (journal) {
    s.blocks = replay(journal);
    // The blocks still live at the journal's end, matched to the registry's rows by address.
    s.blockRow = new Int32Array(s.blocks.start.length).fill(-1);
    s.rowBlock = registry ? new Int32Array(registry.count).fill(-1) : null;
    if (registry) {
      const byAddr = rowFinder(registry);
      for (const [a, id] of s.blocks.live) {
        const r = byAddr.get(a);
        if (r !== undefined) { s.blockRow[id] = r; s.rowBlock[r] = id; }
      }
    }
  }
  s.marks = (s.header && s.header.marks) || [];
  s.first = journal ? journal.first : registry && registry.header ? registry.header.first : 0;
  setAxis(s, journal, registry);
  return s;
}

// A point of the axis as the user reads it.
export function axisText(s, t, tick, step) {
  if (s.axisTime) return tick && step ? fmtSecondsTick(t, step) : fmtSeconds(t);
  if (s.axisGenerations) { const g = Math.floor(t); return g < 1 ? "start" : "mark #" + g; }
  return (tick ? "" : "line ") + fmtCount(Math.round(t));
}

// Where a mark sits on the axis (null when it lies outside what the journal holds).
export function markPosition(s, m) {
  if (s.journal) {
    const idx = m.sequence - s.first;
    if (s.journal.hasTime) return isFinite(m.time) ? m.time : null;
    return idx >= 0 ? idx : null;
  }
  return s.axisTime && isFinite(m.time) ? m.time : null;
}
