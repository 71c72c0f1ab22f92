// A saved file's first line: what kind of file it is, and the header line of a journal or a
// registry (session, window, save time, marks).
import { percentDecode } from "./names.js";

// A header's counts are unsigned 64-bit numbers, refused as the reader refuses them.
const COUNT = /^[0-9]{1,20}$/, MARK = /^([0-9]{1,10}):([0-9]{1,20}):([0-9]{1,12}\.[0-9]{3}):(.*)$/;
function isCount(text) { return COUNT.test(text) && BigInt(text) < 1n << 64n; }
function shown(text) { return "'" + (text.length <= 40 ? text : text.slice(0, 40) + "...") + "'"; }

// number:sequence:time:label each, ascending and each given once; a label may hold ":" itself.
function parseMarks(list) {
  const marks = [];
  for (const m of list.split(",")) {
    const p = MARK.exec(m);
    if (!p || !isCount(p[2])) throw new Error("bad mark " + shown(m));
    const mark = { number: Number(p[1]), sequence: Number(p[2]), time: Number(p[3]), label: percentDecode(p[4]) };
    const last = marks[marks.length - 1];
    if (last && mark.number === last.number) throw new Error("mark " + mark.number + " is given twice");
    if (last && (mark.number < last.number || mark.sequence < last.sequence)) throw new Error("mark " + mark.number + " is out of order");
    marks.push(mark);
  }
  return marks;
}

export function parseHeader(line) {
  const fields = line.split("\t");
  const head = fields[0].split(" ");
  const info = { kind: head[0].slice(1), version: parseInt(head[1], 10) || 2, fields: {}, marks: [] };
  for (let i = 1; i < fields.length; i++) {
    const eq = fields[i].indexOf("=");
    if (eq > 0) info.fields[fields[i].slice(0, eq)] = fields[i].slice(eq + 1);
  }
  const f = info.fields;
  for (const key of ["limit", "first"])
    if (f[key] !== undefined && !isCount(f[key])) throw new Error("bad header " + key + " " + shown(f[key]));
  info.session = f.session ? percentDecode(f.session) : "";
  info.limit = f.limit !== undefined ? Number(f.limit) : NaN;
  info.first = f.first !== undefined ? Number(f.first) || 0 : 0;
  info.time = f.time !== undefined ? Number(f.time) : NaN;
  if (f.marks) info.marks = parseMarks(f.marks);
  return info;
}

function firstLine(text) {
  const nl = text.indexOf("\n");
  return (nl < 0 ? text : text.slice(0, nl)).replace(/\r$/, "");
}

// What a saved file is, from its first line.
export function fileKind(text) {
  const line = firstLine(text);
  if (line.startsWith("#zelvin-journal")) return "journal";
  if (line.startsWith("#zelvin-registry")) return "registry";
  if (line.startsWith("address\tlength\tsite")) return "registry";
  if (/^(\d+(\.\d+)?\t)?0x[0-9a-fA-F]{8}\t/.test(line) || line === "") return "journal";
  return "unknown";
}
