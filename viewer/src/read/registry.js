// Reading a saved registry into column arrays, one row a live block, its names interned. A million
// rows must read in about a second: fields are found by their tabs and read in place (numbers
// digit by digit, names looked up by their text), so no row makes an array of fields.
import { parseHeader } from "./header.js";
import { Interner } from "./interner.js";
import { STATE } from "./kinds.js";
import { REACHES, REGISTRY_COLUMNS } from "./rules_generated.js";

function stateFromFlags(added, registered, failed, removed) {
  if (removed) return STATE.REMOVED;
  if (failed && !registered) return STATE.REFUSED;
  if (added || registered) return STATE.OBJECT;
  return STATE.BLOCK;
}

// Numbers read in place from text[from, to): "0x" and hex digits; decimal digits with an optional
// fraction (anything else is left to Number).
function hexNumber(text, from, to) {
  if (text.charCodeAt(from) === 48 && (text.charCodeAt(from + 1) | 32) === 120) from += 2;
  if (from >= to) return NaN;
  let v = 0;
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i) | 32;
    if (c >= 48 && c <= 57) v = v * 16 + c - 48;
    else if (c >= 97 && c <= 102) v = v * 16 + c - 87;
    else return NaN;
  }
  return v;
}
function decimalNumber(text, from, to) {
  let v = 0, i = from;
  for (; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c < 48 || c > 57) break;
    v = v * 10 + c - 48;
  }
  if (i === to) return i > from ? v : NaN;
  if (text.charCodeAt(i) !== 46 || i === from) return Number(text.slice(from, to));
  let scale = 1, frac = 0;
  for (i++; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c < 48 || c > 57) return Number(text.slice(from, to));
    frac = frac * 10 + c - 48; scale *= 10;
  }
  return v + frac / scale;
}
// Whether `name` stands in `text` at `at` (startsWith, without its cost on a long text).
function standsAt(text, at, name) {
  for (let i = name.length - 1; i >= 0; i--) if (text.charCodeAt(at + i) !== name.charCodeAt(i)) return false;
  return true;
}
// The state column's word as its state; anything else -1.
function stateAt(text, from, to) {
  const n = to - from, c2 = text.charCodeAt(from + 2);
  if (n === 6 && standsAt(text, from, "object")) return STATE.OBJECT;
  if (n === 7 && c2 === 109 && standsAt(text, from, "removed")) return STATE.REMOVED;
  if (n === 7 && c2 === 102 && standsAt(text, from, "refused")) return STATE.REFUSED;
  if (n === 5 && standsAt(text, from, "block")) return STATE.BLOCK;
  return -1;
}
// The reach column's finding as its code; anything else 0 (not scanned).
function reachAt(text, from, to) {
  for (let code = 1; code < REACHES.length; code++) {
    if (REACHES[code].length === to - from && standsAt(text, from, REACHES[code])) return code;
  }
  return 0;
}

// The header line, if any, and the column row: { header, columns, pos } with pos at the first row.
function columnRow(text) {
  let pos = 0, header = null;
  const next = function () {
    if (pos >= text.length) return null;
    let nl = text.indexOf("\n", pos);
    if (nl < 0) nl = text.length;
    let line = text.slice(pos, nl);
    pos = nl + 1;
    if (line.charCodeAt(line.length - 1) === 13) line = line.slice(0, -1);
    return line;
  };
  let line = next();
  if (line !== null && line.startsWith("#zelvin-registry")) { header = parseHeader(line); line = next(); }
  if (line === null || !line.startsWith("address\t")) throw new Error("this registry file has no column row");
  const columns = line.split("\t");
  if (columns.indexOf("address") < 0 || columns.indexOf("length") < 0 || columns.indexOf("site") < 0)
    throw new Error("this registry file lacks the address, length or site column");
  return { header: header, columns: columns, pos: pos };
}

// The rows' column arrays, grown twice over whenever they fill.
function Columns(cap) {
  this.cap = cap;
  this.addr = new Float64Array(cap); this.len = new Float64Array(cap); this.time = new Float64Array(cap);
  this.site = new Int32Array(cap); this.stack = new Int32Array(cap); this.klass = new Int32Array(cap);
  this.script = new Int32Array(cap); this.state = new Uint8Array(cap); this.gen = new Int32Array(cap);
  this.reach = new Uint8Array(cap); this.heldBy = new Int32Array(cap);
  this.heldAddr = new Float64Array(cap); this.heldOff = new Float64Array(cap);
}
Columns.prototype.grow = function () {
  const cap = this.cap *= 2;
  const g = function (a, T) { const b = new T(cap); b.set(a); return b; };
  this.addr = g(this.addr, Float64Array); this.len = g(this.len, Float64Array); this.time = g(this.time, Float64Array);
  this.site = g(this.site, Int32Array); this.stack = g(this.stack, Int32Array); this.klass = g(this.klass, Int32Array);
  this.script = g(this.script, Int32Array); this.state = g(this.state, Uint8Array); this.gen = g(this.gen, Int32Array);
  this.reach = g(this.reach, Uint8Array); this.heldBy = g(this.heldBy, Int32Array);
  this.heldAddr = g(this.heldAddr, Float64Array); this.heldOff = g(this.heldOff, Float64Array);
};

// What each column holds, by its name (0: a column the page does not read). Every name is a column
// of rules/registry_columns.tsv: a column renamed there fails the page as it loads (and its
// tests), where it would go unread.
const ROLE = { address: 1, length: 2, site: 3, class: 4, added: 5, registered: 6, register_failed: 7, removed: 8,
  generation: 9, state: 10, time: 11, stack: 12, script_name: 13, script_class: 14, reach: 15, held_by: 16 };
const KNOWN_COLUMNS = new Set(Object.values(REGISTRY_COLUMNS).flat());
for (const name in ROLE) {
  if (!KNOWN_COLUMNS.has(name)) throw new Error("the page reads a registry column no format has: " + name);
}

// Reads the rows from `pos` on into `c`; returns their number.
function readRows(text, pos, columns, header, c, names) {
  const roles = new Uint8Array(columns.length + 1);
  columns.forEach(function (name, i) { roles[i] = ROLE[name] || 0; });
  const hasState = columns.indexOf("state") >= 0;
  // Version 2 saved an object's first namespace and its engine class's namespace where version 3
  // saves its name and its script class: the first namespace reads as the name, unless it is the
  // engine class's (an unnamed object without a script class began there: its script class).
  const firstNamespaces = !header || header.version < 3;
  const NOTHING = "";
  const { sites, stacks, classes, scripts, heldBys } = names;
  const siteOfStack = [], scriptOf = new Map();
  let n = 0;
  while (pos < text.length) {
    let end = text.indexOf("\n", pos);
    if (end < 0) end = text.length;
    let stop = end;
    if (stop > pos && text.charCodeAt(stop - 1) === 13) stop--;
    if (stop === pos) { pos = end + 1; continue; }
    if (n === c.cap) c.grow();
    let siteFrom = 0, siteTo = 0, stackFrom = 0, stackTo = 0, sn = NOTHING, sc = NOTHING;
    let flags = 0, st = -1, t = NaN, a = NaN, l = 0, g = 0, k = 0, rc = 0, hb = 0, ha = NaN, ho = 0;
    let from = pos, col = 0;
    for (;;) {
      let to = text.indexOf("\t", from);
      if (to < 0 || to > stop) to = stop;
      switch (roles[col]) {   // the cases are ROLE's
        case 1: a = hexNumber(text, from, to); break;
        case 2: l = decimalNumber(text, from, to) || 0; break;
        case 3: siteFrom = from; siteTo = to; break;
        case 4: k = to > from ? classes.idAt(text, from, to) : 0; break;
        case 5: if (text.charCodeAt(from) === 49) flags |= 1; break;
        case 6: if (text.charCodeAt(from) === 49) flags |= 2; break;
        case 7: if (text.charCodeAt(from) === 49) flags |= 4; break;
        case 8: if (text.charCodeAt(from) === 49) flags |= 8; break;
        case 9: g = decimalNumber(text, from, to) || 0; break;
        case 10: st = stateAt(text, from, to); break;
        case 11: t = to > from ? decimalNumber(text, from, to) : NaN; break;
        case 12: stackFrom = from; stackTo = to; break;
        case 13: if (to > from) sn = text.slice(from, to); break;
        case 14: if (to > from) sc = text.slice(from, to); break;
        case 15: rc = reachAt(text, from, to); break;
        case 16: {
          // A holding block, 0xADDRESS+OFFSET, is read as two numbers: nearly every row names another
          // one, and a million texts would outweigh the rest of the registry. Roots are interned.
          const plus = standsAt(text, from, "0x") ? text.indexOf("+", from) : -1;
          if (plus > from + 2 && plus < to) { ha = hexNumber(text, from, plus); ho = decimalNumber(text, plus + 1, to); }
          if (ha !== ha || !Number.isInteger(ho) || ha > 0xffffffff) { ha = NaN; ho = 0; hb = to > from ? heldBys.idAt(text, from, to) : 0; }
          break;
        }
      }
      if (to >= stop) break;
      from = to + 1;
      col++;
    }
    c.addr[n] = a; c.len[n] = l; c.gen[n] = g; c.time[n] = t; c.klass[n] = k; c.reach[n] = rc; c.heldBy[n] = hb;
    c.heldAddr[n] = ha; c.heldOff[n] = ho;
    // A stack's first frame is its site: the site of a stack seen before is known without a lookup.
    let sid = -1, kid = -1;
    if (stackTo > stackFrom) {
      kid = stacks.idAt(text, stackFrom, stackTo);
      const known = siteOfStack[kid];
      if (known !== undefined && known.length === siteTo - siteFrom && standsAt(text, siteFrom, known.name)) sid = known.id;
    }
    if (sid < 0) {
      const siteText = text.slice(siteFrom, siteTo);
      sid = sites.id(siteText);
      if (kid < 0) kid = stacks.id(siteText);
      if (siteOfStack[kid] === undefined) siteOfStack[kid] = { id: sid, name: siteText, length: siteText.length };
    }
    c.site[n] = sid;
    c.stack[n] = kid;
    if (firstNamespaces) {
      if (sn && sn === sc) sn = NOTHING;
      else sc = NOTHING;
    }
    // A script identity is told with its engine class, as the console's report and the reader tell it.
    if (sn || sc) {
      // Found by its three parts (name, script class, engine class id): no row joins them to look it up.
      let byScriptClass = scriptOf.get(sn);
      if (byScriptClass === undefined) scriptOf.set(sn, byScriptClass = new Map());
      let byClass = byScriptClass.get(sc);
      if (byClass === undefined) byScriptClass.set(sc, byClass = []);
      let id = byClass[k];
      if (id === undefined) id = byClass[k] = scripts.id(sn + "\t" + sc + "\t" + classes.names[k]);
      c.script[n] = id;
    } else c.script[n] = 0;
    c.state[n] = hasState && st >= 0 ? st : stateFromFlags(flags & 1, flags & 2, flags & 4, flags & 8);
    n++;
    pos = end + 1;
  }
  return n;
}

function newNames() {
  const names = { sites: new Interner(), stacks: new Interner(), classes: new Interner(), scripts: new Interner(),
    heldBys: new Interner() };
  names.classes.id(""); names.scripts.id(""); names.heldBys.id("-");   // id 0: none
  return names;
}

function registryOf(header, columns, n, c, names) {
  return { header: header, version: header ? header.version : 1, count: n, addr: c.addr, len: c.len, time: c.time,
    site: c.site, stack: c.stack, klass: c.klass, script: c.script, state: c.state, gen: c.gen,
    // reach: a code of REACHES (0: not scanned); held_by: the holding block's address and the offset
    // of its word (heldAddr NaN: none), else a heldBys id (a root, or 0: "-").
    reach: c.reach, heldBy: c.heldBy, heldAddr: c.heldAddr, heldOff: c.heldOff,
    sites: names.sites, stacks: names.stacks, classes: names.classes, scripts: names.scripts, heldBys: names.heldBys,
    hasTime: columns.indexOf("time") >= 0 };
}

// The registry: column arrays of its rows, and the interned names their ids stand for.
export function parseRegistry(text) {
  const { header, columns, pos } = columnRow(text);
  const names = newNames();
  const c = new Columns(Math.max(16, Math.floor(text.length / 60)));
  const n = readRows(text, pos, columns, header, c, names);
  return registryOf(header, columns, n, c, names);
}

// A registry's header and column row, from the text of its first lines.
export function registryHead(text) {
  const { header, columns } = columnRow(text);
  return { header: header, columns: columns };
}

// The rows of a part of a registry's text (whole lines; the first part with the header and the
// column row), as a reader running beside the page sends them: column arrays cut to the rows and
// the names of their ids.
export function readRegistryPart(text, head, first) {
  const names = newNames();
  const c = new Columns(Math.max(16, Math.floor(text.length / 60)));
  const n = readRows(text, first ? columnRow(text).pos : 0, head.columns, head.header, c, names);
  const part = { count: n, names: {} };
  for (const key of COLUMN_KEYS) part[key] = c[key].slice(0, n);
  for (const key in names) part.names[key] = names[key].names;
  return part;
}

const COLUMN_KEYS = ["addr", "len", "time", "site", "stack", "klass", "script", "state", "gen", "reach", "heldBy", "heldAddr",
  "heldOff"];
const NAME_COLUMNS = { site: "sites", stack: "stacks", klass: "classes", script: "scripts", heldBy: "heldBys" };

// The registry read in parts, in their order: one registry, as parseRegistry reads the whole text.
export function joinRegistryParts(head, parts) {
  const names = newNames();
  let n = 0;
  for (const p of parts) n += p.count;
  const c = new Columns(Math.max(16, n));
  let at = 0;
  for (const p of parts) {
    for (const key of COLUMN_KEYS) {
      const to = c[key], from = p[key], kind = NAME_COLUMNS[key];
      if (!kind) { to.set(from, at); continue; }
      // The part's ids as the whole registry's.
      const own = p.names[kind], interner = names[kind], ids = new Int32Array(own.length);
      for (let i = 0; i < own.length; i++) ids[i] = interner.id(own[i]);
      for (let r = 0; r < p.count; r++) to[at + r] = ids[from[r]];
    }
    at += p.count;
  }
  return registryOf(head.header, head.columns, n, c, names);
}
