// The tree of live bytes by call path that the icicle draws: top-down, outermost frame at its
// root, or bottom-up, the allocating frame (the site) at its root and its callers beneath. Paths are
// the shown ones (paths.js), folded as the view chooses.
import { STACK_NOT_STORED } from "./groups.js";
import { foldedOf, shownStacks } from "./paths.js";
import { rowHidden } from "./suppress.js";

// { name, value (bytes), count, children (by frame), parent } each node, and on the root `shared`,
// the frames folded away; kept on the registry per direction and folding, for the suppression list
// it was made with (the rows that one hides left out). One pass over the rows sums them by path;
// the tree is built from the distinct paths.
export function stackTree(reg, bottomUp) {
  const folded = foldedOf(reg), key = "flame_" + (bottomUp ? "up" : "down") + "_" + folded, hidden = rowHidden(reg);
  if (reg[key] && reg[key].hidden === hidden) return reg[key];
  const sp = shownStacks(reg, folded), P = sp.paths.names.length;
  const per = new Float64Array(P), perCount = new Float64Array(P);
  for (let r = 0; r < reg.count; r++) {
    if (hidden[r]) continue;
    const p = sp.pathOf[reg.stack[r]];
    per[p] += reg.len[r]; perCount[p]++;
  }
  const stackOf = new Int32Array(P).fill(-1);
  for (let k = 0; k < sp.pathOf.length; k++) if (stackOf[sp.pathOf[k]] < 0) stackOf[sp.pathOf[k]] = k;
  const root = { name: "all live blocks", value: 0, count: 0, children: new Map(), parent: null, shared: sp.shared, hidden: hidden };
  for (let p = 0; p < P; p++) {
    if (!perCount[p]) continue;
    const f = sp.frames[stackOf[p]];
    const frames = !f.length || f[0] === "?" ? [STACK_NOT_STORED] : bottomUp ? f : f.slice().reverse();
    let node = root;
    node.value += per[p]; node.count += perCount[p];
    for (const name of frames) {
      let c = node.children.get(name);
      if (!c) { c = { name: name, value: 0, count: 0, children: new Map(), parent: node }; node.children.set(name, c); }
      c.value += per[p]; c.count += perCount[p];
      node = c;
    }
  }
  reg[key] = root;
  return root;
}
