// Groups: what a registry row is grouped by (site, whole stack, class or script identity), the names
// of groups no row names, and the live blocks summed by group and state for the table.
import { readableClass } from "../read/class_names.js";
import { betterPick, groupReach } from "./held_by.js";
import { Interner } from "../read/interner.js";
import { BY_RANK, STATES } from "../read/kinds.js";
import { foldedOf, shownStacks } from "./paths.js";
import { rowHidden } from "./suppress.js";

export const NO_NAME = { site: "(no site)", stack: "(no stack)", class: "(no class)", script: "(no script identity)" };
export const STACK_NOT_STORED = "(stack not stored)";  // the registry's "?": the stack table was full
export const FREED = "(freed before the save)";

// A path's text (frames joined by blanks, "?" for a stack not stored) as its group's name.
export function pathName(text) {
  return text === "?" ? STACK_NOT_STORED : text || NO_NAME.stack;
}

function groupName(reg, row, mode) {
  if (mode === "site") return reg.sites.names[reg.site[row]] || NO_NAME.site;
  if (mode === "class") return readableClass(reg.classes.names[reg.klass[row]]) || NO_NAME.class;
  const s = reg.scripts.names[reg.script[row]];
  if (!s) return NO_NAME.script;
  // The script class and the name ("-" for none), then the engine class.
  const parts = s.split("\t"), engine = readableClass(parts[2]);
  return (parts[1] || "-") + " / " + (parts[0] || "-") + (engine ? " (" + engine + ")" : "");
}

// Group names per registry row for a mode, computed once per distinct interned name and kept on
// the registry: { ids: a group id per row, names: the groups' Interner }. By stack, a row's group
// is its shown call path (paths.js), folded as the view chooses unless `folded` says.
export function rowGroups(reg, mode, folded) {
  if (folded === undefined) folded = foldedOf(reg);
  const key = "groups_" + mode + (mode === "stack" ? (folded ? "_folded" : "_whole") : "");
  if (reg[key]) return reg[key];
  const names = new Interner();
  const src = mode === "site" ? reg.site : mode === "stack" ? reg.stack : mode === "class" ? reg.klass : reg.script;
  const table = mode === "site" ? reg.sites : mode === "stack" ? reg.stacks : mode === "class" ? reg.classes : reg.scripts;
  const map = new Int32Array(table.names.length).fill(-1);
  if (mode === "stack") {
    const sp = shownStacks(reg, folded);
    for (let i = 0; i < map.length; i++) map[i] = names.id(pathName(sp.paths.names[sp.pathOf[i]]));
  } else {
    // One representative row per interned id gives its group name.
    for (let r = 0; r < reg.count; r++) {
      const s = src[r];
      if (map[s] === -1) map[s] = names.id(groupName(reg, r, mode));
    }
  }
  const ids = new Int32Array(reg.count);
  for (let r = 0; r < reg.count; r++) ids[r] = map[src[r]];
  reg[key] = { ids: ids, names: names };
  return reg[key];
}

// The registry's live blocks by group and state, those the suppression list hides left out:
// { group, state, count, bytes, avg, newest, reach, pick } each, newest being the latest generation
// (mark) a block of the row was allocated after, reach the scan's finding of the row (held_by.js:
// "lost", "held" or "-") and pick the registry row whose chain the row shows.
export function liveGroupRows(reg, mode) {
  const rg = rowGroups(reg, mode);
  const G = rg.names.names.length, S = STATES.length;
  const cnt = new Float64Array(G * S), byt = new Float64Array(G * S), newest = new Int32Array(G * S).fill(-1);
  const bits = new Uint8Array(G * S), pick = new Int32Array(G * S).fill(-1);
  const hidden = rowHidden(reg);
  for (let r = 0; r < reg.count; r++) {
    if (hidden[r]) continue;
    const k = rg.ids[r] * S + reg.state[r];
    cnt[k]++; byt[k] += reg.len[r];
    if (reg.gen[r] > newest[k]) newest[k] = reg.gen[r];
    bits[k] |= 1 << reg.reach[r];
    if (betterPick(reg, r, pick[k])) pick[k] = r;
  }
  // Each group's states in the order groups of equal size are shown (the table's sort keeps it).
  const rows = [];
  for (let g = 0; g < G; g++) {
    for (const state of BY_RANK) {
      const k = g * S + state;
      if (!cnt[k]) continue;
      rows.push({ group: rg.names.names[g], state: STATES[state], count: cnt[k], bytes: byt[k], avg: byt[k] / cnt[k],
        newest: newest[k], gid: g, code: state, reach: groupReach(bits[k]) || "-", pick: pick[k] });
    }
  }
  return rows;
}

// The module of a frame ("game.dll+0x10", "game.dll!Export+0x10": "game.dll"), or null. A frame's
// first "!" ends its module (a "!" in a module's name reads \x21), else its last "+0x" does.
export function moduleOf(frame) {
  const bang = frame.indexOf("!");
  if (bang > 0) return frame.slice(0, bang);
  const plus = frame.lastIndexOf("+0x");
  return plus > 0 ? frame.slice(0, plus) : null;
}

// A whole stack is long, so legends and tooltips show a short form of it:
// Its innermost three frames, each without the module it shares with the frame before
// ("game.dll+0x10 \u2190 +0x20 \u2190 other.dll+0x30"), and how many frames follow.
export function shortName(name, mode) {
  if (mode !== "stack" || name.indexOf(" ") < 0 || name.charAt(0) === "(") return name;
  const frames = name.split(" "), shown = [frames[0]];
  for (let i = 1; i < Math.min(frames.length, 3); i++) {
    const m = moduleOf(frames[i]);
    shown.push(m !== null && m === moduleOf(frames[i - 1]) ? frames[i].slice(m.length) : frames[i]);
  }
  return shown.join(" \u2190 ") + (frames.length > 3 ? " \u2190 " + (frames.length - 3) + " more" : "");
}
