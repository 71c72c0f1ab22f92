// The chart's series: live bytes or blocks per group over the session's axis, in steps, the
// verdict's growing groups first, then the largest other groups apart and the rest summed; and
// the highest and lowest total within each step.
import { readableClass } from "../read/class_names.js";
import { Interner } from "../read/interner.js";
import { FREED, NO_NAME, rowGroups } from "./groups.js";
import { blockHidden, rowHidden } from "./suppress.js";

// Steady groups in cool colours; the verdict's likely leaks in warm ones, those that grew in some
// intervals in amber.
const PALETTE = ["#4263eb", "#1098ad", "#2f9e44", "#7048e8", "#74b816", "#0c8599", "#5c7cfa", "#20c997",
  "#ae3ec9", "#3bc9db", "#94d82d", "#845ef7"];
const LEAK_PALETTE = ["#e03131", "#f76707", "#c2255c", "#fa5252", "#e8590c", "#d6336c", "#c92a2a", "#ff922b"];
const SOMETIMES_COLOUR = "#fab005";
const OTHER_COLOUR = "#adb5bd", FREED_COLOUR = "#dee2e6";
const TOP_GROUPS = 8;

// Each block's and each registry row's group id in `groups`: the verdict's growing groups first,
// then the registry's groups, then the names only the journal gives. { rowGroup, blockGroup }.
function groupIds(s, mode, groups, rg, lead) {
  const reg = s.registry, blocks = s.blocks;
  let rowGroup = null;
  if (rg) {
    const leadId = lead ? lead.names.map(function (_, i) { return groups.id("\u0000lead " + i); }) : [];
    const byName = new Int32Array(rg.names.names.length);
    for (let id = 0; id < byName.length; id++) byName[id] = groups.id(rg.names.names[id]);
    rowGroup = new Int32Array(reg.count);
    for (let r = 0; r < reg.count; r++) {
      const l = lead ? lead.ofRow[r] : -1;
      rowGroup[r] = l >= 0 ? leadId[l] : byName[rg.ids[r]];
    }
  }
  const n = blocks ? blocks.start.length : 0;
  const blockGroup = new Int32Array(n);
  for (let b = 0; b < n; b++) {
    const r = s.blockRow[b];
    if (r >= 0) blockGroup[b] = rowGroup[r];
    else if (mode === "class" || !reg) blockGroup[b] = groups.id(blocks.klass[b] ? readableClass(blocks.klass[b]) : NO_NAME.class);
    else blockGroup[b] = groups.id(blocks.end[b] === Infinity ? "(not in the registry)" : FREED);
  }
  return { rowGroup: rowGroup, blockGroup: blockGroup };
}

function bucketer(s, buckets) {
  const span = s.t1 - s.t0;
  return function (t) {
    if (!(t > s.t0)) return 0;
    const b = Math.floor((t - s.t0) / span * buckets);
    return b >= buckets ? buckets - 1 : b;
  };
}

// Where a registry row the journal never saw allocated counts from: its time, or the window's start.
function rowStart(s, reg, r) {
  const t = reg.time[r];
  return s.axisTime ? (t === t ? t : s.t0) : s.axisGenerations ? reg.gen[r] : s.t0;
}

// What changes in each step, per group: each block adds its size in the step it starts in and
// takes it back in the step it ends in; a row the journal never saw allocated is live since its
// time, or since the window began. What the suppression list hides is left out.
function changes(s, buckets, G, ids) {
  const reg = s.registry, blocks = s.blocks, bucketOf = bucketer(s, buckets);
  const bytes = new Float64Array(G * buckets), counts = new Float64Array(G * buckets);
  const n = blocks ? blocks.start.length : 0, blockGroup = ids.blockGroup;
  const hiddenBlocks = blockHidden(s), hiddenRows = reg ? rowHidden(reg) : null;
  for (let b = 0; b < n; b++) {
    if (hiddenBlocks[b]) continue;
    const at = blockGroup[b] * buckets, len = blocks.len[b];
    const k0 = at + bucketOf(blocks.time[b]);
    bytes[k0] += len; counts[k0]++;
    if (blocks.endTime[b] !== Infinity) { const k1 = at + bucketOf(blocks.endTime[b]); bytes[k1] -= len; counts[k1]--; }
  }
  if (reg) {
    const rowBlock = s.rowBlock;
    for (let r = 0; r < reg.count; r++) {
      if (rowBlock && rowBlock[r] >= 0 || hiddenRows[r]) continue;
      const k = ids.rowGroup[r] * buckets + bucketOf(rowStart(s, reg, r));
      bytes[k] += reg.len[r]; counts[k]++;
    }
  }
  return { bytes: bytes, counts: counts };
}

// The highest and lowest total within each step: { hi, lo }. A step starts at the level the one
// before it ended at and follows the journal's lines through it; the registry's rows the journal
// never saw allocated come in at their step's start.
export function envelope(s, buckets, measure) {
  const reg = s.registry, blocks = s.blocks, bucketOf = bucketer(s, buckets), bytes = measure === "bytes";
  const stepIn = new Float64Array(buckets);
  if (reg) {
    for (let r = 0; r < reg.count; r++) {
      if (s.rowBlock && s.rowBlock[r] >= 0) continue;
      stepIn[bucketOf(rowStart(s, reg, r))] += bytes ? reg.len[r] : 1;
    }
  }
  const lines = s.journal ? s.journal.count : 0, lineDelta = new Float64Array(lines + 1);
  const n = blocks ? blocks.start.length : 0;
  for (let b = 0; b < n; b++) {
    const v = bytes ? blocks.len[b] : 1;
    lineDelta[blocks.start[b]] += v;
    if (blocks.end[b] !== Infinity) lineDelta[blocks.end[b]] -= v;
  }
  const hi = new Float64Array(buckets), lo = new Float64Array(buckets);
  const time = s.journal ? s.journal.time : null, hasTime = s.journal && s.journal.hasTime;
  let level = 0, i = 0;
  for (let b = 0; b < buckets; b++) {
    level += stepIn[b];
    let top = level, bottom = level;
    for (; i < lines && bucketOf(hasTime ? time[i] : i) <= b; i++) {
      level += lineDelta[i];
      if (level > top) top = level;
      if (level < bottom) bottom = level;
    }
    hi[b] = top; lo[b] = bottom;
  }
  return { hi: hi, lo: lo };
}

// Live bytes and blocks per group over the axis, in `buckets` steps, of `measure` ("bytes" or
// "blocks"): the value of a step is what is live at its end. The verdict's growing groups first
// (`lead`: { ofRow: each registry row's lead group or -1, names, kinds }), then the largest
// TOP_GROUPS other groups by peak and last value, each a series of its own, then the rest summed,
// then the freed blocks.
export function series(s, mode, buckets, measure, lead) {
  const groups = new Interner();
  const rg = s.registry ? rowGroups(s.registry, mode) : null;
  const ids = groupIds(s, mode, groups, rg, lead);
  const G = groups.names.length;
  const { bytes, counts } = changes(s, buckets, G, ids);
  const peak = new Float64Array(G), last = new Float64Array(G);
  for (let g = 0; g < G; g++) {
    let vb = 0, vc = 0, pk = 0;
    for (let b = 0; b < buckets; b++) {
      vb += bytes[g * buckets + b]; vc += counts[g * buckets + b];
      bytes[g * buckets + b] = vb; counts[g * buckets + b] = vc;
      const v = measure === "bytes" ? vb : vc;
      if (v > pk) pk = v;
    }
    peak[g] = pk; last[g] = measure === "bytes" ? vb : vc;
  }
  const leads = lead ? lead.names.length : 0;
  const gIds = [];
  for (let g = leads; g < G; g++) gIds.push(g);
  const freedId = groups.get(FREED);
  gIds.sort(function (a, b) { return (peak[b] + last[b]) - (peak[a] + last[a]); });
  const top = gIds.filter(function (g) { return g !== freedId && peak[g] > 0; }).slice(0, TOP_GROUPS);
  const rest = gIds.filter(function (g) { return top.indexOf(g) < 0 && g !== freedId; });
  const out = [];
  const pick = measure === "bytes" ? bytes : counts;
  const values = function (g) { return pick.subarray(g * buckets, (g + 1) * buckets); };
  for (let i = 0; i < leads; i++) {
    out.push({ name: lead.names[i], colour: lead.kinds[i] === "leak" ? LEAK_PALETTE[i % LEAK_PALETTE.length] : SOMETIMES_COLOUR,
      values: values(i), growing: lead.kinds[i] });
  }
  top.forEach(function (g, i) { out.push({ name: groups.names[g], colour: PALETTE[i % PALETTE.length], values: values(g) }); });
  const sumOf = function (list) {
    const v = new Float64Array(buckets);
    for (const g of list) for (let b = 0; b < buckets; b++) v[b] += pick[g * buckets + b];
    return v;
  };
  if (rest.length) out.push({ name: "(" + rest.length + " other group" + (rest.length > 1 ? "s)" : ")"), colour: OTHER_COLOUR, values: sumOf(rest), other: true });
  if (freedId !== undefined) {
    const v = sumOf([freedId]);
    if (v.some(function (x) { return x > 0; })) out.push({ name: FREED, colour: FREED_COLOUR, values: v, other: true });
  }
  return out;
}
