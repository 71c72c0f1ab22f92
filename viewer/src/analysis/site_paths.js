// A site's distinct call paths, the sub-rows of its rows in the table of live blocks.
import { STATES } from "../read/kinds.js";
import { rowGroups } from "./groups.js";
import { foldedOf, shownStacks } from "./paths.js";
import { rowHidden } from "./suppress.js";

// The distinct call paths beneath each site's row: of(siteGroup, state) gives
// [{ path (frames innermost first), count, bytes }], largest first. One pass over the rows into
// arrays by stack and state (a stack has one site; only the rows whose stack was not stored are
// tallied by site), the rows the suppression list hides left out, kept on the registry; each row's
// list is sorted when first asked for.
export function sitePaths(reg) {
  const folded = foldedOf(reg), key = "sitePaths_" + folded, hidden = rowHidden(reg);
  if (reg[key] && reg[key].hidden === hidden) return reg[key];
  const rg = rowGroups(reg, "site"), sp = shownStacks(reg, folded), S = STATES.length, K = reg.stacks.names.length;
  const notStored = reg.stacks.get("?");
  const cnt = new Float64Array(K * S), byt = new Float64Array(K * S), siteOf = new Int32Array(K).fill(-1);
  const loose = new Map();   // siteGroup * S + state -> [count, bytes] of the rows whose stack is "?"
  for (let r = 0; r < reg.count; r++) {
    if (hidden[r]) continue;   // hidden by the suppression list
    const k = reg.stack[r];
    if (k === notStored) {
      const lk = rg.ids[r] * S + reg.state[r], t = loose.get(lk);
      if (t) { t[0]++; t[1] += reg.len[r]; } else loose.set(lk, [1, reg.len[r]]);
      continue;
    }
    cnt[k * S + reg.state[r]]++; byt[k * S + reg.state[r]] += reg.len[r]; siteOf[k] = rg.ids[r];
  }
  const firstStack = new Int32Array(sp.paths.names.length).fill(-1);   // a stack of each path
  for (let k = K - 1; k >= 0; k--) firstStack[sp.pathOf[k]] = k;
  // siteGroup * S + state -> Map(path id -> { path, count, bytes })
  const under = new Map();
  const add = function (lk, pathId, count, bytes) {
    let m = under.get(lk);
    if (!m) { m = new Map(); under.set(lk, m); }
    const e = m.get(pathId);
    if (e) { e.count += count; e.bytes += bytes; }
    else m.set(pathId, { path: sp.frames[firstStack[pathId]], count: count, bytes: bytes });
  };
  for (let k = 0; k < K; k++) {
    if (siteOf[k] < 0) continue;
    for (let st = 0; st < S; st++) if (cnt[k * S + st]) add(siteOf[k] * S + st, sp.pathOf[k], cnt[k * S + st], byt[k * S + st]);
  }
  for (const [lk, t] of loose) add(lk, sp.pathOf[notStored], t[0], t[1]);
  const sorted = new Map();
  reg[key] = { hidden: hidden, of: function (g, state) {
    const lk = g * S + state;
    if (!sorted.has(lk)) {
      const m = under.get(lk);
      sorted.set(lk, m ? Array.from(m.values()).sort(function (a, b) { return b.bytes - a.bytes || b.count - a.count; }) : []);
    }
    return sorted.get(lk);
  } };
  return reg[key];
}
