// The chart's series: live bytes or blocks per group over the session's axis, in steps, the
// largest groups apart and the rest summed.
import { readableClass } from "./class_names.js";
import { Interner } from "./interner.js";
import { FREED, NO_NAME, rowGroups } from "./groups.js";
import { blockHidden, rowHidden } from "./suppress.js";

const PALETTE = ["#4263eb", "#f08c00", "#2f9e44", "#e03131", "#7048e8", "#1098ad", "#d6336c", "#74b816",
  "#ae3ec9", "#fab005", "#0c8599", "#c2255c"];
const OTHER_COLOUR = "#adb5bd", FREED_COLOUR = "#dee2e6";
const TOP_GROUPS = 8;

// Each block's and each row's group id in `groups`: the registry's groups first, then the names
// only the journal gives. { rowGroupId: by the row's group, blockGroup: by block }.
function groupIds(s, mode, groups, rg) {
  const reg = s.registry, blocks = s.blocks;
  const rowGroupId = rg ? new Int32Array(rg.names.names.length) : null;
  if (rg) for (let id = 0; id < rowGroupId.length; id++) rowGroupId[id] = groups.id(rg.names.names[id]);
  const n = blocks ? blocks.start.length : 0;
  const blockGroup = new Int32Array(n);
  for (let b = 0; b < n; b++) {
    const r = s.blockRow[b];
    if (r >= 0) blockGroup[b] = rowGroupId[rg.ids[r]];
    else if (mode === "class" || !reg) blockGroup[b] = groups.id(blocks.klass[b] ? readableClass(blocks.klass[b]) : NO_NAME.class);
    else blockGroup[b] = groups.id(blocks.end[b] === Infinity ? "(not in the registry)" : FREED);
  }
  return { rowGroupId: rowGroupId, blockGroup: blockGroup };
}

// What changes in each step, per group: each block adds its size in the step it starts in and
// takes it back in the step it ends in; a row the journal never saw allocated is live since its
// time, or since the window began. What the suppression list hides is left out.
function changes(s, buckets, G, ids, rg) {
  const reg = s.registry, blocks = s.blocks;
  const span = s.t1 - s.t0;
  const bucketOf = function (t) {
    if (!(t > s.t0)) return 0;
    const b = Math.floor((t - s.t0) / span * buckets);
    return b >= buckets ? buckets - 1 : b;
  };
  const bytes = new Float64Array(G * buckets), counts = new Float64Array(G * buckets);
  const n = blocks ? blocks.start.length : 0, blockGroup = ids.blockGroup, rowGroupId = ids.rowGroupId;
  const hiddenBlocks = blockHidden(s), hiddenRows = reg ? rowHidden(reg) : null;
  for (let b = 0; b < n; b++) {
    if (hiddenBlocks[b]) continue;
    const at = blockGroup[b] * buckets, len = blocks.len[b];
    const k0 = at + bucketOf(blocks.time[b]);
    bytes[k0] += len; counts[k0]++;
    if (blocks.endTime[b] !== Infinity) { const k1 = at + bucketOf(blocks.endTime[b]); bytes[k1] -= len; counts[k1]--; }
  }
  if (reg) {
    const rowBlock = s.rowBlock, time = reg.time, useTime = s.axisTime, rows = rg.ids;
    for (let r = 0; r < reg.count; r++) {
      if (rowBlock && rowBlock[r] >= 0 || hiddenRows[r]) continue;
      const t = time[r];
      const at = useTime ? (t === t ? t : s.t0) : s.axisGenerations ? reg.gen[r] : s.t0;
      const k = rowGroupId[rows[r]] * buckets + bucketOf(at);
      bytes[k] += reg.len[r]; counts[k]++;
    }
  }
  return { bytes: bytes, counts: counts };
}

// Live bytes and blocks per group over the axis, in `buckets` steps, of `measure` ("bytes" or
// "blocks"): the value of a step is what is live at its end. The largest TOP_GROUPS groups by peak
// and last value, each a series of its own, then the rest summed, then the freed blocks.
export function series(s, mode, buckets, measure) {
  const groups = new Interner();
  const rg = s.registry ? rowGroups(s.registry, mode) : null;
  const ids = groupIds(s, mode, groups, rg);
  const G = groups.names.length;
  const { bytes, counts } = changes(s, buckets, G, ids, rg);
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
  const gIds = [];
  for (let g = 0; g < G; g++) gIds.push(g);
  const freedId = groups.get(FREED);
  gIds.sort(function (a, b) { return (peak[b] + last[b]) - (peak[a] + last[a]); });
  const top = gIds.filter(function (g) { return g !== freedId && peak[g] > 0; }).slice(0, TOP_GROUPS);
  const rest = gIds.filter(function (g) { return top.indexOf(g) < 0 && g !== freedId; });
  const out = [];
  const pick = measure === "bytes" ? bytes : counts;
  top.forEach(function (g, i) {
    out.push({ name: groups.names[g], colour: PALETTE[i % PALETTE.length], values: pick.subarray(g * buckets, (g + 1) * buckets) });
  });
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
