// What the scan found of a group, and what holds a block: the rules are the reader's too
// (tools/zelvin_report/analysis/rules/held_by.py). A group's reach is "lost" when any block of it is
// lost (a lost finding is certain, a held one may come of a word that only looks like a pointer),
// else "held" when the scan held any, else unknown (null: no scan saw its blocks); the cases are in
// tests/fixtures/verdict_cases.txt. A chain follows held_by from block to block in the one file and
// reads as tests/fixtures/held_by_chains.txt says, checked by both.
import { readableClass } from "../read/class_names.js";
import { REACHES } from "../read/rules_generated.js";

const HELD = REACHES.indexOf("held"), INTERIOR = REACHES.indexOf("held (interior)");
const LOST = REACHES.indexOf("lost"), LOST_BY_LOST = REACHES.indexOf("lost, held by lost");
const LOST_BITS = (1 << LOST) | (1 << LOST_BY_LOST), HELD_BITS = (1 << HELD) | (1 << INTERIOR);

// A group's reach from the bits (1 << code) of its blocks' findings.
export function groupReach(bits) { return bits & LOST_BITS ? "lost" : bits & HELD_BITS ? "held" : null; }

// Which block of a group shows its chain: held first, then held (interior), lost held by lost, lost
// and not scanned; the lowest address among equals.
const PICK_RANK = new Uint8Array(REACHES.length);
[HELD, INTERIOR, LOST_BY_LOST, LOST, 0].forEach(function (code, i) { PICK_RANK[code] = i; });
export function betterPick(reg, r, best) {
  if (best < 0) return true;
  const a = PICK_RANK[reg.reach[r]], b = PICK_RANK[reg.reach[best]];
  return a < b || (a === b && reg.addr[r] < reg.addr[best]);
}

// Whether the file holds any scan's findings.
export function hasScan(reg) {
  if (reg.scanned === undefined) {
    reg.scanned = false;
    for (let r = 0; r < reg.count; r++) if (reg.reach[r]) { reg.scanned = true; break; }
  }
  return reg.scanned;
}

function hex(a) { return "0x" + a.toString(16).padStart(8, "0"); }

function rowOf(reg, address) {
  if (!reg.rowByAddress) {
    reg.rowByAddress = new Map();
    for (let r = 0; r < reg.count; r++) reg.rowByAddress.set(reg.addr[r], r);
  }
  const r = reg.rowByAddress.get(address);
  return r === undefined ? -1 : r;
}

// A block as a chain names it: an object by its engine class and script identity, a block by its
// site (as the console's objectRegistryHeldBy names them).
function identity(reg, r) {
  const site = reg.sites.names[reg.site[r]] || "(no site)";
  const cls = readableClass(reg.classes.names[reg.klass[r]]);
  if (!cls) return "block of " + reg.len[r] + " bytes from " + site;
  const parts = reg.script[r] ? reg.scripts.names[reg.script[r]].split("\t") : ["", ""];
  return "object " + cls + (parts[1] ? " class " + parts[1] : "") + (parts[0] ? " named " + parts[0] : "") + ", " +
    reg.len[r] + " bytes from " + site;
}

// The chain of the block at `address`, root first, as lines of text.
export function heldByLines(reg, address) {
  const target = rowOf(reg, address);
  if (target < 0) return ["no block of this registry starts at " + hex(address)];
  const code = reg.reach[target];
  if (code === 0) return [hex(address) + " " + identity(reg, target) + ": no scan saw it (allocated since the latest scan, or no scan yet)"];
  if (code === LOST) return [hex(address) + " " + identity(reg, target) + ": lost, no pointer reaches it"];
  const links = [], seen = new Set();
  let r = target, head = null, complete = false;
  for (;;) {
    seen.add(r);
    const by = reg.heldBys.names[reg.heldBy[r]], holder = reg.heldAddr[r];
    const link = { row: r, via: "" };
    links.push(link);
    if (reg.reach[r] === LOST) { head = "no root: the chain starts at a lost block"; break; }
    if (holder !== holder && by.startsWith("root:")) { head = "root " + by.slice(5); complete = true; break; }
    if (holder !== holder) { head = "no root: the file names no holder of " + hex(reg.addr[r]); break; }
    const next = rowOf(reg, holder);
    link.via = " (through the word at +" + reg.heldOff[r] + " of " + hex(holder) + ")";
    if (next < 0) { head = "no root: " + hex(holder) + ", which holds the next block, is not in this file (released since the scan)"; break; }
    if (seen.has(next)) { head = "no root: the chain loops back to " + hex(holder); break; }
    if (!reg.reach[next]) { head = "no root: the block at " + hex(holder) + " was allocated since the scan"; break; }
    r = next;
  }
  const out = ["held-by chain of " + hex(address) + (complete ? ", from its root" : ", as far as this file goes") +
    " (" + links.length + (links.length === 1 ? " link):" : " links):"), "  " + head];
  for (let i = links.length - 1; i >= 0; i--) out.push("  -> " + hex(reg.addr[links[i].row]) + " " + identity(reg, links[i].row) + links[i].via);
  return out;
}
