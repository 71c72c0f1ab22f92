// Suppression lists: one pattern a line, by the reader's rule (tools/zelvin_report/analysis/
// suppress.py; the cases both are checked on: tests/fixtures/suppressions.txt). A line
// "FIELD:PATTERN" matches one field (site, frame, class, script-class, script-name; "any" for all),
// any other line any field; '*' is any run of characters and every other character itself, the
// whole text matched, case counting; blank lines and lines beginning with '#' say nothing. A field
// a group has no text for matches nothing.
//
// isHidden(group) is the one verdict every view asks; rowHidden(reg) and blockHidden(s) give it for
// a registry's rows and a journal's blocks at once.
import { readableClass } from "../read/class_names.js";

export const SUPPRESS_FIELDS = ["site", "frame", "class", "script-class", "script-name"];

// The rules of a list's text: { field (null for any), parts (the pattern between its '*'s) } each.
export function parseSuppressions(text) {
  const rules = [];
  for (const raw of text.split("\n")) {
    const line = raw.replace(/^[ \t\r]+|[ \t\r]+$/g, "");
    if (!line || line.charAt(0) === "#") continue;
    const colon = line.indexOf(":"), field = colon >= 0 ? line.slice(0, colon) : null;
    if (field !== null && (SUPPRESS_FIELDS.indexOf(field) >= 0 || field === "any"))
      rules.push({ field: field === "any" ? null : field, parts: line.slice(colon + 1).split("*") });
    else rules.push({ field: null, parts: line.split("*") });
  }
  return rules;
}

// Whether `text` is the pattern of `parts`: the first part begins it, the last ends it, the others
// follow in order between them. No regular expression is made of a pattern.
export function patternMatches(parts, text) {
  if (!text) return false;
  if (parts.length === 1) return text === parts[0];
  const first = parts[0], last = parts[parts.length - 1];
  if (text.length < first.length + last.length || !text.startsWith(first) || !text.endsWith(last)) return false;
  let at = first.length;
  const end = text.length - last.length;
  for (let i = 1; i < parts.length - 1; i++) {
    const found = text.indexOf(parts[i], at);
    if (found < 0 || found + parts[i].length > end) return false;
    at = found + parts[i].length;
  }
  return true;
}

// A group as the rules read it, from its saved texts: { site, frame, class, script-class,
// script-name }, each a list of texts (class: decorated and readable; frame: every frame).
export function suppressGroup(site, frames, klass, scriptClass, scriptName) {
  return { "site": [site || ""], "frame": frames && frames.length ? frames : [site || ""],
    "class": [klass || "", readableClass(klass || "")], "script-class": [scriptClass || ""], "script-name": [scriptName || ""] };
}

export function hides(rules, group) {
  for (const rule of rules) {
    for (const f of rule.field ? [rule.field] : SUPPRESS_FIELDS) {
      for (const text of group[f] || []) if (patternMatches(rule.parts, text)) return true;
    }
  }
  return false;
}

// The list the page applies now; `version` changes with it, so that what is kept on a registry
// for one list is never read for another.
const current = { rules: [], version: 0 };

export function setSuppressions(text) {
  current.rules = parseSuppressions(text);
  current.version++;
  return current.rules.length;
}

export function isHidden(group) { return current.rules.length > 0 && hides(current.rules, group); }

function rowGroup(reg, r) {
  const site = reg.sites.names[reg.site[r]], stack = reg.stacks.names[reg.stack[r]];
  const script = (reg.scripts.names[reg.script[r]] || "").split("\t");
  return suppressGroup(site, stack && stack !== "?" ? stack.split(" ") : null, reg.classes.names[reg.klass[r]],
    script[1] || "", script[0] || "");
}

// A flag a row of the registry: 1 where the list hides it. Judged once per distinct (site, stack,
// class, script) and kept on the registry for this list.
export function rowHidden(reg) {
  if (reg.hidden && reg.hidden.version === current.version) return reg.hidden.flags;
  const flags = new Uint8Array(reg.count);
  if (current.rules.length) {
    const verdicts = new Map();
    for (let r = 0; r < reg.count; r++) {
      const key = reg.site[r] + "," + reg.stack[r] + "," + reg.klass[r] + "," + reg.script[r];
      let v = verdicts.get(key);
      if (v === undefined) { v = isHidden(rowGroup(reg, r)) ? 1 : 0; verdicts.set(key, v); }
      flags[r] = v;
    }
  }
  reg.hidden = { version: current.version, flags: flags };
  return flags;
}

// A flag a block of the session's journal: a block the registry holds is hidden as its row is;
// any other is known by its class alone.
export function blockHidden(s) {
  const b = s.blocks;
  if (!b) return new Uint8Array(0);
  if (s.hiddenBlocks && s.hiddenBlocks.version === current.version) return s.hiddenBlocks.flags;
  const flags = new Uint8Array(b.start.length), rows = s.registry ? rowHidden(s.registry) : null;
  if (current.rules.length) {
    const byClass = new Map();
    for (let i = 0; i < flags.length; i++) {
      const r = s.blockRow[i];
      if (r >= 0 && rows) { flags[i] = rows[r]; continue; }
      let v = byClass.get(b.klass[i]);
      if (v === undefined) { v = isHidden(suppressGroup("", null, b.klass[i], "", "")) ? 1 : 0; byClass.set(b.klass[i], v); }
      flags[i] = v;
    }
  }
  s.hiddenBlocks = { version: current.version, flags: flags };
  return flags;
}

// What the list hid of the live blocks: the registry's rows, or without a registry the blocks the
// journal leaves live; groups counted by (site, stack, class, script identity), as the reader does.
export function hiddenFigures(s) {
  const out = { rules: current.rules.length, groups: 0, blocks: 0, bytes: 0 };
  const keys = new Set();
  if (s.registry) {
    const reg = s.registry, flags = rowHidden(reg);
    for (let r = 0; r < reg.count; r++) {
      if (!flags[r]) continue;
      out.blocks++; out.bytes += reg.len[r];
      keys.add(reg.site[r] + "," + reg.stack[r] + "," + reg.klass[r] + "," + reg.script[r]);
    }
  } else if (s.blocks) {
    const flags = blockHidden(s);
    for (const id of s.blocks.live.values()) {
      if (!flags[id]) continue;
      out.blocks++; out.bytes += s.blocks.len[id]; keys.add(s.blocks.klass[id]);
    }
  }
  out.groups = keys.size;
  return out;
}
