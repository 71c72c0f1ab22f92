// The diff's card: the two points to compare, and the groups that changed between them as
// diff.js ranks them, the first DIFF_LIMIT drawn.
import { $, clear, el } from "../dom.js";
import { diffPoints, groupsAt, rankDiff } from "../analysis/diff.js";
import { PATH_ROWS, diffCells, diffPathRow, diffPaths } from "./diff_paths.js";
import { fmtBytes, fmtCount, plural, signed } from "../format.js";
import { shortName } from "../analysis/groups.js";
import { manyPaths } from "../analysis/paths.js";

const DIFF_LIMIT = 200;

// `fresh`: a registry was just opened for the comparison; it becomes the diff's second point.
// `pick`: the two point ids to choose (a range dragged across the chart).
export function fillDiffSelects(view, fresh, pick) {
  const pts = diffPoints(view.session, view.compare, view.range);
  const from = $("diff-from"), to = $("diff-to");
  const keepFrom = from.value, keepTo = to.value;
  clear(from); clear(to);
  for (const p of pts) { from.appendChild(el("option", { value: p.id }, p.text)); to.appendChild(el("option", { value: p.id }, p.text)); }
  const has = function (v) { return pts.some(function (p) { return p.id === v; }); };
  const marks = pts.filter(function (p) { return p.mark; });
  // By default: the first and the last mark, or the last mark and the save, or a loaded file.
  let f = marks.length >= 2 ? marks[0].id : marks.length === 1 ? marks[0].id : pts[0].id;
  let t = marks.length >= 2 ? marks[marks.length - 1].id : "end";
  // A registry opened for the comparison stands before or after the session's save, by their times.
  if (view.compare) { f = "end"; t = "other"; if (savedBefore(view.compare, view.session)) { f = "other"; t = "end"; } }
  const keep = !fresh && has(keepFrom) && has(keepTo) && keepFrom !== keepTo;
  from.value = pick ? pick[0] : keep ? keepFrom : f;
  to.value = pick ? pick[1] : keep ? keepTo : t;
}

// Whether a registry was saved before the session's own save (both headers give their times).
function savedBefore(reg, s) {
  const own = (s.registry && s.registry.header) || s.header;
  return !!(reg.header && own && isFinite(reg.header.time) && isFinite(own.time) && reg.header.time < own.time);
}

function diffRow(view, r) {
  const tr = el("tr", { "data-new": r.isNew ? "1" : null, "data-vanished": r.vanished ? "1" : null,
    "data-group": r.name, "data-state": r.state, "data-bytes": String(r.db), "data-count": String(r.dc) });
  const g = el("td", { class: "grp" });
  const short = shortName(r.name, view.groupBy);
  g.appendChild(document.createTextNode(short));
  if (r.name !== short) g.setAttribute("title", r.name);
  if (r.isNew) g.appendChild(el("span", { class: "badge new" }, "new"));
  if (r.vanished) g.appendChild(el("span", { class: "badge vanished" }, "vanished"));
  tr.appendChild(g);
  const st = el("td");
  st.appendChild(el("span", { class: "state state-" + r.state }, r.state));
  tr.appendChild(st);
  diffCells(tr, r);
  return tr;
}

// The call paths beneath the site rows come after the page has painted (a second diff, by stack,
// of every row): the table says data-paths="done" when they are drawn, or there are none to draw.
function drawPathsLater(view, withPaths, from, to, changed, drawn) {
  const table = $("diff-table"), turn = view.diffTurn = (view.diffTurn || 0) + 1;
  table.setAttribute("data-paths", withPaths ? "pending" : "done");
  if (!withPaths) return;
  setTimeout(function () {
    if (view.diffTurn !== turn) return;   // drawn again since
    const paths = diffPaths(view.session, view.compare, from, to, view.diffRank);
    drawn.slice(0, PATH_ROWS).forEach(function (tr, i) {
      const r = changed[i], frag = document.createDocumentFragment();
      for (const p of paths.get(r.state + "\t" + r.name) || []) frag.appendChild(diffPathRow(p));
      tr.parentNode.insertBefore(frag, tr.nextSibling);
    });
    table.setAttribute("data-paths", "done");
  }, 0);
}

export function drawDiff(view) {
  const from = $("diff-from").value, to = $("diff-to").value;
  const body = $("diff-table").tBodies[0];
  clear(body);
  const s = view.session;
  const changed = rankDiff(groupsAt(s, view.compare, from, view.groupBy), groupsAt(s, view.compare, to, view.groupBy), view.diffRank);
  const frag = document.createDocumentFragment();
  const drawn = changed.slice(0, DIFF_LIMIT).map(function (r) { const tr = diffRow(view, r); frag.appendChild(tr); return tr; });
  body.appendChild(frag);
  const withPaths = view.groupBy === "site" && s.registry && (manyPaths(s.registry) || (view.compare && manyPaths(view.compare)));
  drawPathsLater(view, withPaths, from, to, changed, drawn);
  const text = function (id) { const o = $("diff-" + id); return o.options[o.selectedIndex] ? o.options[o.selectedIndex].text : ""; };
  let grew = 0, grewCount = 0;
  for (const r of changed) { grew += r.db; grewCount += r.dc; }
  const isNew = changed.filter(function (r) { return r.isNew; }).length, gone = changed.filter(function (r) { return r.vanished; }).length;
  $("diff-sub").textContent = "From " + text("from") + " to " + text("to") + ": " + signed(fmtBytes(grew), grew) + ", " +
    (grewCount > 0 ? "+" : "") + plural(grewCount, "block") + "; " + isNew + " new and " + gone + " vanished group" + (gone === 1 ? "" : "s") + "." +
    (s.marks.length ? "" : " To compare one round trip with the next, run objectRegistryMark() in the game's console after each.");
  $("diff-more").textContent = changed.length > DIFF_LIMIT ? "Showing the " + DIFF_LIMIT + " largest changes of " + fmtCount(changed.length) + "." :
    changed.length ? "" : "No group changed between these two points.";
}
