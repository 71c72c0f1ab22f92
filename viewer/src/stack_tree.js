// The tree of live bytes by stack, outermost frame at its root, that the icicle draws.
import { STACK_NOT_STORED } from "./groups.js";
import { rowHidden } from "./suppress.js";

// { name, value (bytes), count, children (by frame), parent } each node, kept on the registry for
// the suppression list it was made with (the rows that one hides left out).
export function stackTree(reg) {
  const hidden = rowHidden(reg);
  if (reg.flame && reg.flameHidden === hidden) return reg.flame;
  const per = new Float64Array(reg.stacks.names.length), perCount = new Float64Array(reg.stacks.names.length);
  for (let r = 0; r < reg.count; r++) { if (hidden[r]) continue; per[reg.stack[r]] += reg.len[r]; perCount[reg.stack[r]]++; }
  const root = { name: "all live blocks", value: 0, count: 0, children: new Map(), parent: null };
  for (let i = 0; i < per.length; i++) {
    if (!perCount[i]) continue;
    const st = reg.stacks.names[i];
    const frames = !st || st === "?" ? [STACK_NOT_STORED] : st.split(" ").reverse();
    let node = root;
    node.value += per[i]; node.count += perCount[i];
    for (const f of frames) {
      let c = node.children.get(f);
      if (!c) { c = { name: f, value: 0, count: 0, children: new Map(), parent: node }; node.children.set(f, c); }
      c.value += per[i]; c.count += perCount[i];
      node = c;
    }
  }
  reg.flame = root;
  reg.flameHidden = hidden;
  return root;
}
