// The icicle of live bytes by call path, top-down (outermost frame on top) or bottom-up (the
// allocating frame on top, its callers beneath): a click on a frame zooms in to it, on the top bar
// or a crumb out again; the tooltip of a frame tells its bytes and blocks.
import { $, clear, el, sv } from "../dom.js";
import { fmtBytes, fmtCount } from "../format.js";
import { moduleOf } from "../analysis/groups.js";
import { foldedOf } from "../analysis/paths.js";
import { stackTree } from "../analysis/stack_tree.js";

const ROW_HEIGHT = 22;

function frameColour(name) {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (h * 31 + name.charCodeAt(i)) >>> 0;
  const module = name.indexOf("+") > 0 ? name.slice(0, name.indexOf("+")) : name;
  let mh = 0;
  for (let i = 0; i < module.length; i++) mh = (mh * 17 + module.charCodeAt(i)) >>> 0;
  const hue = [18, 32, 45, 205, 260, 160][mh % 6] + (h % 14) - 7;
  return "hsl(" + hue + "," + (62 + h % 14) + "%," + (68 + (h >> 4) % 10) + "%)";
}

function frameAt(view, ev) {
  const i = ev.target && ev.target.getAttribute && ev.target.getAttribute("data-i");
  return i === null || i === undefined ? null : view.flameDrawn[Number(i)];
}

export function flameClick(view, ev) {
  const f = frameAt(view, ev);
  if (!f || !view.flameShown) return;
  const { root, tree } = view.flameShown;
  view.flameRoot = f.depth === 0 ? (root.parent || null) : f.node;
  if (view.flameRoot === tree) view.flameRoot = null;
  drawFlame(view);
}

export function flameHover(view, ev) {
  const tip = $("flame-tip"), f = frameAt(view, ev);
  if (!f) { tip.style.display = "none"; return; }
  const n = f.node, all = view.flameShown.tree.value;
  clear(tip);
  tip.appendChild(el("div", { style: "font-weight:600;margin-bottom:4px;overflow-wrap:anywhere" }, n.name));
  tip.appendChild(el("div", {}, fmtBytes(n.value) + " in " + fmtCount(n.count) + " blocks"));
  tip.appendChild(el("div", { style: "color:#c1c7d3" }, (all ? (n.value / all * 100).toFixed(1) : "0") + "% of all live bytes" +
    (n.children.size ? "; click to zoom in" : "")));
  tip.style.display = "block";
  const box = $("flame-wrap").getBoundingClientRect();
  const px = ev.clientX - box.left, py = ev.clientY - box.top;
  tip.style.left = Math.max(0, px + 16 + tip.offsetWidth > box.width ? px - 16 - tip.offsetWidth : px + 16) + "px";
  tip.style.top = (py + 18) + "px";
}

// The frames wide enough to draw, row by row: [depth][{ node, x, w }].
function frameRows(root, width) {
  const rows = [];
  const walk = function (node, depth, x0, scale) {
    if (!rows[depth]) rows[depth] = [];
    rows[depth].push({ node: node, x: x0, w: node.value * scale });
    let x = x0;
    const kids = Array.from(node.children.values()).sort(function (a, b) { return b.value - a.value; });
    for (const c of kids) {
      const cw = c.value * scale;
      if (cw >= 1 && depth < 40) walk(c, depth + 1, x, scale);
      x += cw;
    }
  };
  walk(root, 0, 0, root.value > 0 ? width / root.value : 0);
  return rows;
}

// One rect per frame (and a label where it fits); the svg's own listeners find the frame by
// its index, so thousands of frames add no listener each.
function drawFrames(view, svg, rows) {
  view.flameDrawn = [];
  const frag = document.createDocumentFragment();
  rows.forEach(function (list, depth) {
    for (const r of list) {
      const i = view.flameDrawn.length;
      view.flameDrawn.push({ node: r.node, depth: depth });
      const rect = sv("rect", { x: r.x.toFixed(1), y: depth * ROW_HEIGHT, width: Math.max(1, r.w).toFixed(1), height: ROW_HEIGHT - 1, rx: 2,
        fill: depth === 0 ? "#dbe4ff" : frameColour(r.node.name), "data-i": String(i) });
      rect.setAttribute("aria-label", r.node.name);
      frag.appendChild(rect);
      if (r.w > 44) {
        const room = Math.floor((r.w - 10) / 6.6);
        // A frame in its caller's module reads "+0xOFFSET": the module is the one above it.
        const parent = r.node.parent, m = moduleOf(r.node.name);
        const name = parent && m !== null && moduleOf(parent.name) === m ? r.node.name.slice(m.length) : r.node.name;
        const label = name + "  " + fmtBytes(r.node.value);
        frag.appendChild(sv("text", { x: (r.x + 5).toFixed(1), y: depth * ROW_HEIGHT + 15 },
          label.length > room ? label.slice(0, Math.max(1, room - 1)) + "\u2026" : label));
      }
    }
  });
  svg.appendChild(frag);
}

function drawCrumbs(view, crumbs, root) {
  const path = [];
  for (let n = root; n; n = n.parent) path.unshift(n);
  path.forEach(function (n, i) {
    if (i) crumbs.appendChild(document.createTextNode(" \u203A "));
    const a = el("a", { href: "#" }, i === 0 ? "all" : n.name);
    a.addEventListener("click", function (e) { e.preventDefault(); view.flameRoot = i === 0 ? null : n; drawFlame(view); });
    crumbs.appendChild(a);
  });
}

export function drawFlame(view) {
  const svg = $("flame");
  clear(svg);
  const crumbs = $("flame-crumbs");
  clear(crumbs);
  if (!view.session.registry) { svg.setAttribute("height", 0); crumbs.textContent = "Open the registry file to see the stacks."; return; }
  const tree = stackTree(view.session.registry, view.flameUp);
  if (view.flameRoot && view.flameShown && view.flameShown.tree !== tree) view.flameRoot = null;   // another tree
  let root = view.flameRoot || tree;
  const width = Math.max(320, $("flame-wrap").clientWidth);
  const rows = frameRows(root, width);
  $("flame-tip").style.display = "none";
  const height = rows.length * ROW_HEIGHT + 2;
  svg.setAttribute("width", width); svg.setAttribute("height", height);
  svg.setAttribute("viewBox", "0 0 " + width + " " + height);
  drawFrames(view, svg, rows);
  view.flameShown = { root: root, tree: tree };
  drawCrumbs(view, crumbs, root);
  $("flame-sub").textContent = view.flameUp
    ? "Bottom-up: the allocating frame on top, its callers beneath; click a frame to zoom in, the top bar to zoom out."
    : "Top-down: the outermost frame on top; click a frame to zoom in, the top bar to zoom out.";
  $("flame-note").textContent = foldedOf(view.session.registry)
    ? "Left out of every path: the threads' start frames (in system modules)" +
      (tree.shared.length ? " and the outer frames every stack shares: " + tree.shared.join(" \u2190 ") : "") + "."
    : "Every stored frame shown but the plug-in's own.";
}
