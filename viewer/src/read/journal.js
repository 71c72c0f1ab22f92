// Reading a saved journal into column arrays: each line's time, block address, event kind (kinds.js)
// and its value (an allocation's length) or class (onAdd's).
import { parseHeader } from "./header.js";
import { EVENT, KIND_TEXT } from "./kinds.js";

function splitLines(text) {
  const lines = text.split("\n");
  if (lines.length && lines[lines.length - 1] === "") lines.pop();
  for (let i = 0; i < lines.length; i++) if (lines[i].charCodeAt(lines[i].length - 1) === 13) lines[i] = lines[i].slice(0, -1);
  return lines;
}

// The journal: { header, version, times (ms or null), events }, each event of a block address.
export function parseJournal(text) {
  const lines = splitLines(text);
  let header = null, start = 0;
  if (lines.length && lines[0].startsWith("#zelvin-journal")) { header = parseHeader(lines[0]); start = 1; }
  const version = header ? header.version : 1;
  const n = lines.length - start;
  const kind = new Uint8Array(n), addr = new Float64Array(n), value = new Float64Array(n), time = new Float64Array(n);
  const classes = [];
  let count = 0, hasTime = version >= 2;
  for (let i = start; i < lines.length; i++) {
    const f = lines[i].split("\t");
    let k = 0;
    if (hasTime) { time[count] = Number(f[0]); k = 1; }
    const a = f[k], ev = f[k + 1];
    let kd = EVENT.NONE, v = 0;
    if (ev === KIND_TEXT.ALLOC) { kd = EVENT.ALLOC; v = Number((f[k + 2] || "").replace("length=", "")); }
    else if (ev === KIND_TEXT.DEALLOC) kd = EVENT.DEALLOC;
    else if (ev === KIND_TEXT.ON_ADD) { kd = EVENT.ON_ADD; classes[count] = f[k + 2] || ""; }
    else if (ev === KIND_TEXT.REGISTER) { kd = (f[k + 2] === "result=0") ? EVENT.REGISTER_FAILED : EVENT.REGISTERED; }
    else if (ev === KIND_TEXT.ON_REMOVE) kd = EVENT.ON_REMOVE;
    kind[count] = kd; addr[count] = a ? parseInt(a, 16) : NaN; value[count] = v;
    count++;
  }
  return { header: header, version: version, hasTime: hasTime && count > 0, count: count,
    kind: kind, addr: addr, value: value, time: time, classes: classes,
    first: header ? header.first : 0, marks: header ? header.marks : [] };
}
