// A registry's stacks as the page shows them (the rule is frames.js's): each stack's frames, the
// frames folded away, and one id per distinct shown path, so stacks that differ only in frames left
// out are one path. Kept on the registry per setting, built on first use: one pass over the
// distinct stacks (far fewer than the rows), none over the rows.
import { foldStacks, withoutPlugin } from "./frames.js";
import { Interner } from "../read/interner.js";

// Whether the stacks are shown folded: the view's choice, kept on the registry.
export function foldedOf(reg) { return reg.folded !== false; }

// { frames: [frames innermost first] per stack id, shared, pathOf: Int32Array stack id -> path id,
// paths: Interner of the paths' texts (frames joined by blanks) }.
export function shownStacks(reg, folded) {
  const key = folded ? "paths_folded" : "paths_whole";
  if (reg[key]) return reg[key];
  const raw = reg.stacks.names.map(function (st) {
    return !st ? [] : st === "?" ? ["?"] : withoutPlugin(st.split(" "));
  });
  const f = folded ? foldStacks(raw) : { stacks: raw, shared: [] };
  const paths = new Interner(), pathOf = new Int32Array(raw.length);
  for (let i = 0; i < raw.length; i++) pathOf[i] = paths.id(f.stacks[i].join(" "));
  reg[key] = { frames: f.stacks, shared: f.shared, pathOf: pathOf, paths: paths };
  return reg[key];
}

// Whether a site of the registry has two or more shown call paths (else no row has sub-rows, and
// the sums by path need not be made). A stack's first frame is its site; a stack not stored may
// stand beside any other, so its presence answers yes.
export function manyPaths(reg) {
  const key = "paths_many_" + foldedOf(reg);
  if (reg[key] !== undefined) return reg[key];
  const sp = shownStacks(reg, foldedOf(reg)), pathOfSite = new Map();
  let many = false;
  for (let k = 0; k < reg.stacks.names.length && !many; k++) {
    const st = reg.stacks.names[k];
    if (st === "?") { many = reg.stacks.names.length > 1; continue; }
    const sp0 = st.indexOf(" "), site = sp0 < 0 ? st : st.slice(0, sp0), known = pathOfSite.get(site);
    if (known === undefined) pathOfSite.set(site, sp.pathOf[k]);
    else many = known !== sp.pathOf[k];
  }
  reg[key] = many;
  return many;
}

// Forgets what was built of the registry's names (groups, paths, trees), to be built again.
export function forgetDerived(reg) {
  for (const key of Object.keys(reg)) if (/^(groups_|paths_|flame|sitePaths)/.test(key)) delete reg[key];
}

// Names the registry's frames by the symbol maps (symbols.js), from their texts as read.
export function nameFrames(reg, maps) {
  if (!reg.rawNames) reg.rawNames = { sites: reg.sites.names.slice(), stacks: reg.stacks.names.slice() };
  const name = function (f) { return maps.frameName(f); };
  reg.sites.names = reg.rawNames.sites.map(name);
  reg.stacks.names = reg.rawNames.stacks.map(function (st) { return !st || st === "?" ? st : st.split(" ").map(name).join(" "); });
  forgetDerived(reg);
}
