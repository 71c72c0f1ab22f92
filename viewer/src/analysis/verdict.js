// The verdict: which groups of live blocks grew in every interval between two consecutive marks
// (likely leaks), which grew in some, and which grew once and then held (settled: caches). The
// rule and the ranking are the reader's too (tools/zelvin_report/analysis/rules/verdict.py);
// tests/fixtures/verdict_cases.txt holds the cases both are checked on.
//
// An interval is the span between mark g and mark g + 1; what a group left behind in it is its
// blocks of generation g still live at the save. A group is a script identity (script class and
// name, with the engine class) in one state; a block with no script identity is grouped by its
// engine class, state and call path as shown (paths.js), so that plain blocks from two call paths
// stay two groups. A group's top path is its path holding the most bytes of what it left behind.
import { readableClass } from "../read/class_names.js";
import { betterPick, groupReach } from "./held_by.js";
import { STATES } from "../read/kinds.js";
import { foldedOf, shownStacks } from "./paths.js";
import { rowHidden } from "./suppress.js";

// A group's reach, as the ranking takes it: lost before unknown before held.
const REACH_RANK = { lost: 0, held: 2 };
const UNKNOWN_REACH = 1;
export const MIN_INTERVALS = 2;

function grew(step) { return step[0] > 0 || step[1] > 0; }

// A growth list's class: "leak", "sometimes", "settled" or null (it never grew).
export function classify(growth) {
  const at = [];
  growth.forEach(function (step, i) { if (grew(step)) at.push(i); });
  if (!at.length) return null;
  if (at.length === growth.length) return "leak";
  if (at.length === 1 && at[0] < growth.length - 1) return "settled";
  return "sometimes";
}

function sum(growth, k) { let t = 0; for (const s of growth) t += s[k]; return t; }
function reachRank(g) { return g.reach in REACH_RANK ? REACH_RANK[g.reach] : UNKNOWN_REACH; }

// The order within each list: reach, then bytes and blocks per interval (every group of one verdict
// has as many intervals, so the totals order them alike), largest first, then the name.
export function byRank(a, b) {
  return reachRank(a) - reachRank(b) || sum(b.growth, 1) - sum(a.growth, 1) || sum(b.growth, 0) - sum(a.growth, 0) ||
    (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
}

// { intervals, marksNeeded, leaks, sometimes, settled } of `groups` ({ name, growth: a [blocks,
// bytes] pair per interval, reach when known } each).
export function verdict(groups, intervals) {
  const out = { intervals: intervals, marksNeeded: Math.max(0, MIN_INTERVALS - intervals), leaks: [], sometimes: [], settled: [] };
  if (out.marksNeeded) return out;
  const lists = { leak: out.leaks, sometimes: out.sometimes, settled: out.settled };
  for (const g of groups.slice().sort(byRank)) {
    const kind = classify(g.growth);
    if (kind) lists[kind].push(g);
  }
  return out;
}

// The intervals between consecutive marks: the latest mark's number less one (the header keeps the
// latest mark; a file without one tells its marks by the generations it holds).
export function intervalCount(reg) {
  let latest = 0;
  for (const m of (reg.header && reg.header.marks) || []) if (m.number > latest) latest = m.number;
  for (let r = 0; r < reg.count; r++) if (reg.gen[r] > latest) latest = reg.gen[r];
  return Math.max(0, latest - 1);
}

// The verdict on a registry's live blocks (those the suppression list hides left out); each group: scriptClass, scriptName, engineClass
// (readable), state, path (its top path's frames, innermost first), growth, blocks, bytes, reach
// (of the blocks it left in the intervals, by groupReach; null: not known), pick (the row of the
// block whose chain it shows) and the rows' key it was summed by.
export function registryVerdict(reg) {
  const n = intervalCount(reg), keyOf = groupKey(reg);
  const groups = new Map();
  const gen = reg.gen, script = reg.script, state = reg.state, klass = reg.klass, stack = reg.stack, len = reg.len;
  const pathOf = shownStacks(reg, foldedOf(reg)).pathOf;
  const hidden = rowHidden(reg);
  for (let r = 0; r < reg.count; r++) {
    if (hidden[r]) continue;
    const g = gen[r];
    if (g < 1 || g > n) continue;
    const key = keyOf(r);
    let e = groups.get(key);
    if (!e) groups.set(key, e = { row: r, growth: new Float64Array(2 * n), paths: new Map(), reachBits: 0, pick: -1 });
    e.growth[2 * (g - 1)]++; e.growth[2 * (g - 1) + 1] += len[r];
    e.reachBits |= 1 << reg.reach[r];
    if (betterPick(reg, r, e.pick)) e.pick = r;
    const p = pathOf[stack[r]];
    e.paths.set(p, (e.paths.get(p) || 0) + len[r]);
  }
  const list = [], sp = shownStacks(reg, foldedOf(reg));
  for (const [key, e] of groups) {
    let top = -1, most = -1;   // a path id (paths.js)
    for (const [p, bytes] of e.paths) {
      if (bytes > most || (bytes === most && sp.paths.names[p] < sp.paths.names[top])) { top = p; most = bytes; }
    }
    const r = e.row, parts = script[r] ? reg.scripts.names[script[r]].split("\t") : ["", ""];
    const growth = [];
    for (let i = 0; i < n; i++) growth.push([e.growth[2 * i], e.growth[2 * i + 1]]);
    const path = top < 0 || !sp.paths.names[top] ? null : sp.paths.names[top].split(" ");
    const g = { key: key, scriptName: parts[0], scriptClass: parts[1], engineClass: readableClass(reg.classes.names[klass[r]]),
      state: STATES[state[r]], path: path || [], growth: growth,
      blocks: sum(growth, 0), bytes: sum(growth, 1), reach: groupReach(e.reachBits), pick: e.pick };
    g.name = [g.scriptClass, g.scriptName, g.engineClass, g.state, g.path.join(" ")].join("\t");
    list.push(g);
  }
  return verdict(list, n);
}

// A registry row's group key, by row: its script identity and state, or (no script identity, a
// negative key) its call path as shown (paths.js: stacks shown alike are one path), engine class
// and state.
export function groupKey(reg) {
  const K = reg.classes.names.length + 1, script = reg.script, state = reg.state, stack = reg.stack, klass = reg.klass;
  const pathOf = shownStacks(reg, foldedOf(reg)).pathOf;
  return function (r) { return script[r] ? script[r] * 8 + state[r] : -((pathOf[stack[r]] * K + klass[r]) * 8 + state[r]) - 1; };
}
