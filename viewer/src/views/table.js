// The table of live blocks by group and state: sorted by a click on a column, filtered by text and
// state, the first TABLE_LIMIT rows drawn; by site, each row's call paths beneath it (pathRows).
import { $, clear, el } from "../dom.js";
import { fmtBytes, fmtCount, plural } from "../format.js";
import { liveGroupRows } from "../analysis/groups.js";
import { hasScan } from "../analysis/held_by.js";
import { chainButton } from "./held_by_view.js";
import { foldedOf, manyPaths } from "../analysis/paths.js";
import { sitePaths } from "../analysis/site_paths.js";
import { PATH_ROWS } from "./diff_paths.js";

const TABLE_LIMIT = 300;
const PATHS_SHOWN = 5;

// The rows of the session's registry by the view's grouping, kept until the grouping changes.
export function buildTable(view) {
  const reg = view.session.registry;
  view.tableRows = reg ? liveGroupRows(reg, view.groupBy) : [];
}

// A path's callers, outermost last, or what stands for them.
function callers(path, folded) {
  if (path[0] === "?") return "(stack not stored)";
  if (path.length < 2) return folded ? "(called from the shared frames alone)" : "(no caller stored)";
  return "via " + path.slice(1).join(" \u2190 ");
}

function bytesCell(bytes, maxBytes) {
  const b = el("td", { class: "num" }, fmtBytes(bytes));
  const bar = el("div", { class: "bar" });
  bar.appendChild(el("i", { style: "width:" + (bytes / maxBytes * 100).toFixed(1) + "%" }));
  b.appendChild(bar);
  return b;
}

function pathRow(text, count, bytes, maxBytes, scanned) {
  const tr = el("tr", { class: "path" });
  tr.appendChild(el("td", { class: "grp" }, text));
  tr.appendChild(el("td"));
  if (scanned) tr.appendChild(el("td"));
  tr.appendChild(el("td", { class: "num" }, fmtCount(count)));
  tr.appendChild(bytesCell(bytes, maxBytes));
  tr.appendChild(el("td", { class: "num" }, fmtBytes(bytes / count)));
  tr.appendChild(el("td"));
  return tr;
}

// The sub-rows of a site's row whose blocks came by two or more call paths: the first PATHS_SHOWN
// (largest first), the rest summed in one.
function pathRows(view, paths, maxBytes, frag, scanned) {
  const folded = foldedOf(view.session.registry);
  for (const p of paths.slice(0, PATHS_SHOWN)) frag.appendChild(pathRow(callers(p.path, folded), p.count, p.bytes, maxBytes, scanned));
  const rest = paths.slice(PATHS_SHOWN);
  if (rest.length) {
    frag.appendChild(pathRow("\u2026 " + fmtCount(rest.length) + " more paths", rest.reduce(function (a, p) { return a + p.count; }, 0),
      rest.reduce(function (a, p) { return a + p.bytes; }, 0), maxBytes, scanned));
  }
}

// The reach cell of a row: its finding, and the disclosure of its chain below the row.
function reachCell(reg, r, tr) {
  const td = el("td", { class: "reach" });
  td.appendChild(el("span", { class: "reach-" + (r.reach === "-" ? "none" : r.reach) }, r.reach));
  if (r.reach !== "-") {
    td.appendChild(chainButton(reg, r.pick, function (box) {
      const row = el("tr", { class: "chain-row" }), cell = el("td", { colspan: String(tr.cells.length) });
      cell.appendChild(box);
      row.appendChild(cell);
      tr.after(row);
      return row;
    }));
  }
  return td;
}

function tableRow(view, r, maxBytes, frag, withPaths, scanned) {
  const tr = el("tr");
  const g = el("td", { class: "grp" });
  const paths = withPaths && view.groupBy === "site" ? sitePaths(view.session.registry).of(r.gid, r.code) : null;
  if (view.groupBy === "stack" && r.group.indexOf(" ") > 0 && r.group.charAt(0) !== "(") {
    const frames = r.group.split(" ");
    g.appendChild(el("div", {}, frames[0]));
    g.appendChild(el("div", { class: "frames" }, "\u2190 " + frames.slice(1).join(" \u2190 ")));
  } else g.textContent = r.group;
  tr.appendChild(g);
  const s = el("td");
  s.appendChild(el("span", { class: "state state-" + r.state }, r.state));
  tr.appendChild(s);
  if (scanned) tr.appendChild(reachCell(view.session.registry, r, tr));
  tr.appendChild(el("td", { class: "num" }, fmtCount(r.count)));
  tr.appendChild(bytesCell(r.bytes, maxBytes));
  tr.appendChild(el("td", { class: "num" }, fmtBytes(r.avg)));
  tr.appendChild(el("td", { class: "num" }, r.newest > 0 ? "mark #" + r.newest : view.session.marks.length ? "before mark #1" : "\u2014"));
  frag.appendChild(tr);
  if (paths && paths.length > 1) pathRows(view, paths, maxBytes, frag, scanned);
}

export function drawTable(view) {
  const body = $("groups-table").tBodies[0];
  clear(body);
  const reg = view.session.registry;
  if (!reg) { $("table-sub").textContent = "Open the registry file to see the live blocks."; $("table-more").textContent = ""; return; }
  // A file of no scan has no reach column: the verdict says "no scan" once for the page.
  const scanned = hasScan(reg);
  $("reach-head").hidden = !scanned; $("reach-filter").hidden = !scanned;
  const q = $("filter").value.trim().toLowerCase(), st = $("state-filter").value, rf = scanned ? $("reach-filter").value : "";
  const rows = view.tableRows.filter(function (r) {
    return (!st || r.state === st) && (!rf || r.reach === rf) && (!q || r.group.toLowerCase().indexOf(q) >= 0);
  });
  const { key, dir } = view.tableSort;
  rows.sort(function (a, b) {
    const va = a[key], vb = b[key];
    const c = typeof va === "string" ? va.localeCompare(vb) : va - vb;
    return c * dir || b.bytes - a.bytes;
  });
  let totalBytes = 0, totalCount = 0;
  for (const r of rows) { totalBytes += r.bytes; totalCount += r.count; }
  const maxBytes = rows.reduce(function (a, r) { return Math.max(a, r.bytes); }, 0) || 1;
  const frag = document.createDocumentFragment();
  const withPaths = view.groupBy === "site" && manyPaths(reg);
  rows.slice(0, TABLE_LIMIT).forEach(function (r, i) { tableRow(view, r, maxBytes, frag, withPaths && i < PATH_ROWS, scanned); });
  body.appendChild(frag);
  for (const th of $("groups-table").tHead.rows[0].cells)
    th.setAttribute("aria-sort", th.dataset.sort === key ? (dir > 0 ? "ascending" : "descending") : "none");
  $("table-sub").textContent = !reg.count ? "No live blocks in the registry: nothing tracked was alive at the save." :
    plural(totalCount, "live block") + ", " + fmtBytes(totalBytes) + " in " + plural(rows.length, "row") +
    (q || st || rf ? " (filtered)" : "") + "; click a column to sort.";
  $("table-more").textContent = (rows.length > TABLE_LIMIT ? "Showing the first " + TABLE_LIMIT + " of " + fmtCount(rows.length) + " rows; filter to narrow them." : "") +
    (withPaths && rows.length > PATH_ROWS ? (rows.length > TABLE_LIMIT ? " " : "") + "Call paths are listed beneath the first " + PATH_ROWS + " rows." : "");
}

// A click on a column sorts by it; a second click on it turns the order round.
export function sortTableBy(view, key) {
  const s = view.tableSort;
  view.tableSort = s.key === key ? { key: key, dir: -s.dir } : { key: key, dir: key === "group" || key === "state" ? 1 : -1 };
  drawTable(view);
}
