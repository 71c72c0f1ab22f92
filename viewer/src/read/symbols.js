// Names for frames ("module+0xOFFSET") from symbol maps, by the reader's rules (--symbols,
// tools/zelvin_report/input/symbols.py; both are checked on tests/fixtures/symbols/): a GNU ld map
// (its code symbols, offsets from the image base, each naming the addresses up to the next one or
// the end of its input section) or a plain list of "OFFSET NAME" lines ("module+0xOFFSET NAME" names
// the module on the line). A map belongs to the module whose name less its extension is the map's
// file name less its own, without regard to case. A frame reads "module!symbol+0xDELTA"; one outside
// every symbol, or named already ("module!export+0x12"), keeps its text.
import { nameText } from "./names.js";

const LD_MARK = "Linker script and memory map";
const LD_OUTPUT = /^(\.[^\s]+)\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)/;
const LD_OUTPUT_NAME = /^(\.[^\s]+)$/;
const LD_WRAPPED = /^\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)/;
const LD_INPUT = /^ ([^\s*][^\s]*)(?:\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+))?/;
const LD_SYMBOL = /^\s+0x([0-9a-fA-F]+)\s+(?!0x[0-9a-fA-F]+(?:\s|$))([^\s].*?)\s*$/;
const LD_IMAGE_BASE = /^\s+0x([0-9a-fA-F]+)\s+(?:__image_base__|___ImageBase) = /;
const PLAIN = /^(?:(\S+)\+)?(?:0x)?([0-9a-fA-F]{1,8})\s+([^\s].*?)\s*$/;
const CODE_SECTIONS = [".text", ".init", ".fini"];
const CODE_INPUTS = [".text", ".init", ".fini", ".gnu.linkonce.t."];
const NO_CODE = [0, 0];   // the bounds of an input section that holds no code
const CONTROLS = /[\x00-\x1f\x7f-\x9f]/g;

function printable(text) {
  return text.replace(CONTROLS, function (c) { return "\\x" + c.charCodeAt(0).toString(16).padStart(2, "0"); });
}

// A module's name less its extension, lower case, as Python's os.path.splitext takes it off.
export function stem(name) {
  const base = name.slice(name.lastIndexOf("/") + 1);
  let lead = 0;
  while (base.charAt(lead) === ".") lead++;
  const dot = base.lastIndexOf(".");
  return (dot > lead ? base.slice(0, dot) : base).toLowerCase();
}

// A map file's name in the form frames show a module's: by the rule of names, a blank as \x20 and
// a "!" as \x21.
function shownStem(fileName) {
  return stem(nameText(new TextEncoder().encode(fileName)).replace(/ /g, "\\x20").replace(/!/g, "\\x21"));
}

function section(name, start, size, code) {
  if (!code.some(function (c) { return name.startsWith(c); })) return null;
  const s = parseInt(start, 16);
  return [s, s + parseInt(size, 16)];
}

function readLdMap(lines, symbols) {
  let base = 0;
  for (const line of lines) {
    const m = LD_IMAGE_BASE.exec(line);
    if (m) { base = parseInt(m[1], 16); break; }
  }
  let inMap = false, sect = null, part = null, pending = null, pendingPart = null;
  for (const line of lines) {
    if (!inMap) { inMap = line.startsWith(LD_MARK); continue; }
    if (line.charAt(0) === ".") {
      const m = LD_OUTPUT.exec(line);
      if (m) { sect = section(m[1], m[2], m[3], CODE_SECTIONS); pending = null; }
      else { const n = LD_OUTPUT_NAME.exec(line); pending = n ? n[1] : null; sect = null; }
      part = pendingPart = null;
      continue;
    }
    if (pending) {
      const m = LD_WRAPPED.exec(line);
      if (m) sect = section(pending, m[1], m[2], CODE_SECTIONS);
      pending = null;
      continue;
    }
    const lead = line.charAt(0);
    if (lead !== " " && lead !== "\t") { if (line.trim()) sect = null; continue; }
    if (sect === null) continue;
    const input = LD_INPUT.exec(line);
    if (input) {
      if (input[2]) { part = section(input[1], input[2], input[3], CODE_INPUTS) || NO_CODE; pendingPart = null; }
      else { pendingPart = input[1]; part = NO_CODE; }
      continue;
    }
    if (pendingPart) {
      const m = LD_WRAPPED.exec(line), wrapped = pendingPart;
      pendingPart = null;
      if (m) { part = section(wrapped, m[1], m[2], CODE_INPUTS) || NO_CODE; continue; }
    }
    if (line.indexOf(" = ") >= 0 || line.indexOf("PROVIDE") >= 0) continue;
    const m = LD_SYMBOL.exec(line);
    if (!m) continue;
    const address = parseInt(m[1], 16);
    // A symbol listed before any input section is bounded by its output section alone.
    const [start, end] = part || sect;
    if (start <= address && address < end && sect[0] <= address && address < sect[1] && address >= base)
      symbols.push([address - base, printable(m[2]), end - base]);
  }
}

// The maps read so far: symbolsFor(fileName, text) adds one; frameName(frame) names a frame.
export function SymbolMaps() { this.modules = new Map(); this.cache = new Map(); }

SymbolMaps.prototype.module = function (name) {
  let m = this.modules.get(name);
  if (!m) { m = { symbols: [], starts: null }; this.modules.set(name, m); }
  return m;
};

// Reads one map's text; throws an Error naming the first line that is no symbol of a plain list.
SymbolMaps.prototype.add = function (fileName, text) {
  const lines = text.split(/\r?\n/), name = shownStem(fileName);
  if (lines.slice(0, 4000).some(function (l) { return l.startsWith(LD_MARK); }) || lines.indexOf(LD_MARK) >= 0) {
    readLdMap(lines, this.module(name).symbols);
  } else {
    // Read whole before any of it is kept: a list with a bad line names nothing.
    const read = lines.map(function (line, i) {
      const t = line.trim();
      if (!t || t.startsWith("#")) return null;
      const m = PLAIN.exec(t);
      if (!m) throw new Error(fileName + ":" + (i + 1) + ": not a symbol line (offset and name)");
      return m;
    });
    for (const m of read) if (m) this.module(m[1] ? stem(m[1]) : name).symbols.push([parseInt(m[2], 16), printable(m[3]), null]);
  }
  for (const m of this.modules.values()) {
    m.symbols.sort(function (a, b) { return a[0] - b[0]; });
    m.starts = m.symbols.map(function (s) { return s[0]; });
    m.offsets = null;
  }
  this.cache.clear();
};

function symbolAt(m, offset) {
  let lo = 0, hi = m.starts.length;   // the last start <= offset
  while (lo < hi) { const mid = (lo + hi) >> 1; if (m.starts[mid] <= offset) lo = mid + 1; else hi = mid; }
  if (lo === 0) return null;
  const [start, name, end] = m.symbols[lo - 1];
  if (end !== null && offset >= end) return null;
  return offset === start ? name : name + "+0x" + (offset - start).toString(16);
}

// Where the map puts a symbol of this name (as a C compiler decorates it, or bare), or null.
function offsetOf(m, name) {
  if (!m.offsets) {
    m.offsets = new Map();
    for (let i = m.symbols.length - 1; i >= 0; i--) m.offsets.set(m.symbols[i][1], m.symbols[i][0]);
  }
  const found = m.offsets.get(name);
  return found !== undefined ? found : (m.offsets.has("_" + name) ? m.offsets.get("_" + name) : null);
}

SymbolMaps.prototype.frameName = function (frame) {
  let named = this.cache.get(frame);
  if (named !== undefined) return named;
  named = frame;
  const plus = frame.lastIndexOf("+0x"), bang = frame.indexOf("!");
  if (bang >= 0) {
    // Named by the plug-in from its module's exports: it keeps that name unless the map knows the
    // export; then the export gives the offset and the map names it (an export reaches far past its
    // own code in a module that exports little).
    const module = frame.slice(0, bang), m = this.modules.get(stem(module));
    const rest = frame.slice(bang + 1), cut = rest.indexOf("+0x");
    const delta = cut < 0 ? "0" : rest.slice(cut + 3);
    const start = m ? offsetOf(m, cut < 0 ? rest : rest.slice(0, cut)) : null;
    if (start !== null && /^[0-9a-f]+$/.test(delta)) {
      const name = symbolAt(m, start + parseInt(delta, 16));
      if (name) named = module + "!" + name;
    }
  } else if (plus >= 0) {
    const module = frame.slice(0, plus), m = this.modules.get(stem(module));
    const offset = parseInt(frame.slice(plus + 3), 16);
    const name = m && isFinite(offset) ? symbolAt(m, offset) : null;
    if (name) named = module + "!" + name;
  }
  this.cache.set(frame, named);
  return named;
};
