// The class-name decoder: readable class names from the decorated names in run-time type records:
// ".?AVInner@Outer@@" reads "Outer::Inner", templates read "Name<Arg,...>". The codes are the shared ones of
// rules/class_name_codes.tsv; the rules and bounds are the plug-in's
// (tracer/attribution/class_names.cpp), so both read every name alike; a text that does not
// decode, or outgrows the bounds, reads unchanged.
import { CODES_PRIMITIVE, CODES_EXTENDED, CODES_INDIRECTION, CODES_REFERENT, CODES_TAG } from "./rules_generated.js";

const ARENA = 4096, DEEPEST = 24, MOST_COMPONENTS = 16, MOST_ARGUMENTS = 16;

function Decoder(text) { this.s = text; this.i = 0; this.used = 0; this.depth = 0; this.backrefs = []; }
// Every text built counts against the arena, as the plug-in's decoder builds it.
Decoder.prototype.put = function (text) {
  if (text.length > ARENA - this.used) return false;
  this.used += text.length;
  return true;
};
Decoder.prototype.take = function (prefix) {
  if (this.s.startsWith(prefix, this.i)) { this.i += prefix.length; return true; }
  return false;
};
Decoder.prototype.peek = function (ahead) { return this.s.charAt(this.i + (ahead || 0)); };
// A name already remembered is not remembered again: "V2" in ?$T@VA@@VA@@VB@@V2@ is B.
Decoder.prototype.remember = function (name) {
  if (this.backrefs.length < 10 && !this.backrefs.includes(name)) this.backrefs.push(name);
};
// The text of the entry of `table` whose code the text continues with (consumed), or undefined.
Decoder.prototype.takeCode = function (table) {
  for (const code in table) if (this.take(code)) return table[code];
  return undefined;
};
Decoder.prototype.simpleName = function () {
  const end = this.s.indexOf("@", this.i);
  if (end <= this.i) return null;
  const name = this.s.slice(this.i, end);
  if (!/^[A-Za-z0-9_$<>]+$/.test(name) || !this.put(name)) return null;
  this.i = end + 1;
  this.remember(name);
  return name;
};
Decoder.prototype.templateName = function () {
  if (++this.depth > DEEPEST) return null;
  const outer = this.backrefs;
  this.backrefs = [];
  let name = this.simpleName(), ok = name !== null;
  const args = [];
  while (ok && this.i < this.s.length && this.peek() !== "@") {
    if (args.length === MOST_ARGUMENTS) { ok = false; break; }
    const a = this.take("$0") ? this.integer() : this.type();
    if (a === null) ok = false; else args.push(a);
  }
  ok = ok && this.take("@");
  this.backrefs = outer;
  let out = null;
  if (ok) {
    out = name + "<" + args.join(",") + ">";
    if (!this.put(out)) out = null;
  }
  this.depth--;
  return out;
};
// An optional "?" (negative), then a digit d (d + 1) or hex nibbles A-P ended by "@".
Decoder.prototype.integer = function () {
  const negative = this.take("?");
  let value = 0n;
  const c = this.peek();
  if (c >= "0" && c <= "9") { value = BigInt(c.charCodeAt(0) - 47); this.i++; }
  else {
    let nibbles = 0;
    while (this.peek() >= "A" && this.peek() <= "P") {
      if (++nibbles > 16) return null;
      value = value * 16n + BigInt(this.peek().charCodeAt(0) - 65);
      this.i++;
    }
    if (!this.take("@")) return null;
  }
  const out = (negative ? "-" : "") + value.toString();
  return this.put(out) ? out : null;
};
Decoder.prototype.component = function () {
  const c = this.peek();
  if (c >= "0" && c <= "9") {
    const n = c.charCodeAt(0) - 48;
    if (n >= this.backrefs.length) return null;
    this.i++;
    return this.backrefs[n];
  }
  if (this.take("?$")) {
    const t = this.templateName();
    if (t !== null) this.remember(t);
    return t;
  }
  return this.simpleName();
};
// Components innermost first, ended by "@".
Decoder.prototype.qualifiedName = function () {
  const parts = [];
  for (;;) {
    if (this.i >= this.s.length) return null;
    if (this.peek() === "@") break;
    if (parts.length === MOST_COMPONENTS) return null;
    const p = this.component();
    if (p === null) return null;
    parts.push(p);
  }
  this.i++;
  if (!parts.length) return null;
  const out = parts.reverse().join("::");
  return this.put(out) ? out : null;
};
Decoder.prototype.indirection = function (mark) {
  this.take("E");   // __ptr64, in 64-bit names
  const cv = this.takeCode(CODES_REFERENT);
  if (cv === undefined) return null;
  const referent = this.type();
  if (referent === null) return null;
  const out = (cv ? cv + " " : "") + referent + mark;
  return this.put(out) ? out : null;
};
Decoder.prototype.putText = function (text) { return text !== undefined && this.put(text) ? text : null; };
Decoder.prototype.type = function () {
  if (++this.depth > DEEPEST) return null;
  let out = null, text;
  if (this.peek() === "W" && this.takeCode(CODES_TAG)) {   // an enum: its underlying type's digit first
    const k = this.peek();
    if (k >= "0" && k <= "7") { this.i++; out = this.qualifiedName(); }
  } else if (this.takeCode(CODES_TAG)) out = this.qualifiedName();
  else if (this.take("_")) out = this.putText(this.takeCode(CODES_EXTENDED));
  else if ((text = this.takeCode(CODES_INDIRECTION)) !== undefined) out = this.indirection(text);
  else out = this.putText(this.takeCode(CODES_PRIMITIVE));
  this.depth--;
  return out;
};

const readableCache = new Map();
export function readableClass(decorated) {
  if (typeof decorated !== "string" || !decorated.startsWith(".?A")) return decorated;
  let r = readableCache.get(decorated);
  if (r === undefined) {
    const d = new Decoder(decorated);
    d.i = 3;
    const name = d.type();
    r = name !== null && d.i === decorated.length ? name : decorated;
    readableCache.set(decorated, r);
  }
  return r;
}
