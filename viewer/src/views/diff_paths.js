// The call paths beneath a site's row of the diff: the diff by stack, each changed path under the
// row of its site (a path's first frame) and state, where a site's change came by two or more.
import { groupsAt, rankDiff } from "../analysis/diff.js";
import { el } from "../dom.js";
import { fmtBytes, fmtCount, signed } from "../format.js";

// The rows drawn first that list their paths beneath them (the table's and the diff's): sub-rows
// of every row would cost a large session's layout most of its draw time.
export const PATH_ROWS = 50;

// "state\tsite" -> the changed paths ranked as the diff ranks them, for the rows of two or more.
export function diffPaths(s, compare, from, to, rank) {
  const out = new Map();
  for (const r of rankDiff(groupsAt(s, compare, from, "stack"), groupsAt(s, compare, to, "stack"), rank)) {
    if (r.name.charAt(0) === "(") continue;   // no stack stored, or no registry row: no site to stand under
    const sp = r.name.indexOf(" "), key = r.state + "\t" + (sp < 0 ? r.name : r.name.slice(0, sp));
    const list = out.get(key);
    if (list) list.push(r); else out.set(key, [r]);
  }
  for (const [key, list] of out) if (list.length < 2) out.delete(key);
  return out;
}

function growthClass(n) { return "num " + (n > 0 ? "grow" : n < 0 ? "shrink" : ""); }

// A changed row's figures, a cell each: its growth in bytes and count, then both before and after.
export function diffCells(tr, r) {
  tr.appendChild(el("td", { class: growthClass(r.db) }, signed(fmtBytes(r.db), r.db)));
  tr.appendChild(el("td", { class: growthClass(r.dc) }, signed(fmtCount(r.dc), r.dc)));
  tr.appendChild(el("td", { class: "num" }, fmtBytes(r.ba)));
  tr.appendChild(el("td", { class: "num" }, fmtBytes(r.bb)));
  tr.appendChild(el("td", { class: "num" }, fmtCount(r.ca)));
  tr.appendChild(el("td", { class: "num" }, fmtCount(r.cb)));
}

// A path's sub-row: its callers, its growth and its figures before and after.
export function diffPathRow(r) {
  const tr = el("tr", { class: "path" });
  const frames = r.name.split(" ");
  tr.appendChild(el("td", { class: "grp" }, frames.length > 1 ? "via " + frames.slice(1).join(" \u2190 ") : "(no caller)"));
  tr.appendChild(el("td"));
  diffCells(tr, r);
  return tr;
}
