// The live blocks by size class: powers of two, as the reader's "by size" table (a length's class
// is its bit length: 0 for an empty block, else k for the lengths [2^(k-1), 2^k)).
import { $, clear, el } from "../dom.js";
import { fmtBytes, fmtCount } from "../format.js";
import { blockHidden, rowHidden } from "../analysis/suppress.js";

// A length's class: its bit length.
export function sizeClass(len) { return len <= 0 ? 0 : 32 - Math.clz32(len); }

function power(n) {
  const units = [["GiB", 1073741824], ["MiB", 1048576], ["KiB", 1024]];
  for (const [unit, size] of units) if (n >= size) return Math.floor(n / size) + " " + unit;
  return n + " B";
}

// A class's lengths as the reader writes them: "0 B", "[64 B, 128 B)".
export function sizeText(from, below) { return below === 1 ? "0 B" : "[" + power(from) + ", " + power(below) + ")"; }

// { from, below, count, bytes } each class that holds a live block, smallest first: the registry's
// rows, or without a registry the blocks the journal leaves live; what the suppression list hides
// left out.
export function sizeClasses(s) {
  const count = [], bytes = [];
  const add = function (len) { const k = sizeClass(len); count[k] = (count[k] || 0) + 1; bytes[k] = (bytes[k] || 0) + len; };
  if (s.registry) {
    const reg = s.registry, hidden = rowHidden(reg);
    for (let r = 0; r < reg.count; r++) if (!hidden[r]) add(reg.len[r]);
  } else if (s.blocks) {
    const hidden = blockHidden(s);
    for (const id of s.blocks.live.values()) if (!hidden[id]) add(s.blocks.len[id]);
  }
  const rows = [];
  for (let k = 0; k < count.length; k++) {
    if (!count[k]) continue;
    rows.push({ from: k === 0 ? 0 : Math.pow(2, k - 1), below: Math.pow(2, k), count: count[k], bytes: bytes[k] });
  }
  return rows;
}

function bar(share) {
  const b = el("div", { class: "bar" });
  b.appendChild(el("i", { style: "width:" + (share * 100).toFixed(1) + "%" }));
  return b;
}

export function drawHistogram(view) {
  const body = $("hist-table").tBodies[0];
  clear(body);
  const rows = sizeClasses(view.session);
  let most = 1, mostBytes = 1, blocks = 0;
  for (const r of rows) { most = Math.max(most, r.count); mostBytes = Math.max(mostBytes, r.bytes); blocks += r.count; }
  for (const r of rows) {
    const tr = el("tr");
    tr.appendChild(el("td", {}, sizeText(r.from, r.below)));
    const c = el("td", { class: "num" }, fmtCount(r.count));
    c.appendChild(bar(r.count / most));
    tr.appendChild(c);
    const b = el("td", { class: "num" }, fmtBytes(r.bytes));
    b.appendChild(bar(r.bytes / mostBytes));
    tr.appendChild(b);
    body.appendChild(tr);
  }
  $("hist-sub").textContent = rows.length ? fmtCount(blocks) + " live blocks in " + rows.length + " size classes (powers of two)." :
    "No live block to show.";
}
