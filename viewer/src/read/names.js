// The rule of names: how a name's bytes from the game read on the page, and how a saved or
// embedded file's text is taken in. Every name in the files comes from the game: it only ever
// reaches the page as text (textContent, text nodes, attributes set one by one), never as markup.

// Names from the game follow one rule in the plug-in's files, the reader's output and this page
// (docs/formats.md, "Names"; the cases are in tests/fixtures/name_texts.txt): valid UTF-8 as it
// is but for the controls (C0, DEL, C1), which read as the escapes of their UTF-8 bytes, as every
// byte that is no UTF-8 does: "\xNN", lowercase; "\" itself reads "\\".
const UTF8 = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
const UTF8_ENCODER = new TextEncoder();
const CONTROLS = /[\x00-\x1f\x7f-\x9f]/g;
// What a file's own structure does not use: all of them but the tab and the line feed.
const FILE_CONTROLS = /[\x00-\x08\x0b-\x1f\x7f-\x9f]/g;

function byteEscape(b) { return "\\x" + (b < 16 ? "0" : "") + b.toString(16); }
function controlEscape(c) {
  const n = c.charCodeAt(0);
  return n < 0x80 ? byteEscape(n) : byteEscape(0xc2) + byteEscape(n);   // U+0080..U+009F: C2 80..C2 9F
}

// The length of the well-formed UTF-8 character at b[i] (no overlong form, no surrogate, nothing
// past U+10FFFF), or 0.
function utf8Length(b, i) {
  const c = b[i];
  if (c < 0x80) return 1;
  let n, low = 0x80, high = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) n = 2;
  else if (c >= 0xe0 && c <= 0xef) { n = 3; if (c === 0xe0) low = 0xa0; if (c === 0xed) high = 0x9f; }
  else if (c >= 0xf0 && c <= 0xf4) { n = 4; if (c === 0xf0) low = 0x90; if (c === 0xf4) high = 0x8f; }
  else return 0;
  if (i + n > b.length || b[i + 1] < low || b[i + 1] > high) return 0;
  for (let k = 2; k < n; k++) if (b[i + k] < 0x80 || b[i + k] > 0xbf) return 0;
  return n;
}

// Bytes as text: UTF-8 as it is, each byte that is no part of a UTF-8 character as its escape.
export function utf8Text(bytes) {
  try { return UTF8.decode(bytes); } catch (e) { /* not UTF-8 throughout: its bad bytes one by one */ }
  let out = "", run = 0;
  for (let i = 0; i < bytes.length;) {
    const n = utf8Length(bytes, i);
    if (n) { i += n; continue; }
    out += UTF8.decode(bytes.subarray(run, i)) + byteEscape(bytes[i]);
    run = ++i;
  }
  return out + UTF8.decode(bytes.subarray(run));
}

// A name's bytes as the page shows them.
export function nameText(bytes) {
  let backslashes = 0;
  for (const b of bytes) if (b === 0x5c) backslashes++;
  let doubled = bytes;
  if (backslashes) {
    doubled = new Uint8Array(bytes.length + backslashes);
    let j = 0;
    for (const b of bytes) { doubled[j++] = b; if (b === 0x5c) doubled[j++] = b; }
  }
  return utf8Text(doubled).replace(CONTROLS, controlEscape);
}

// A saved file's text: its names are shown texts already, whose escapes stay as they are; a byte
// the plug-in would have escaped (one that is no UTF-8, a control but the tab and the line feed)
// reads as that escape, so any file reads, and its names apart.
export function fileText(text) {
  if (text.indexOf("\r") >= 0) text = text.replace(/\r\n/g, "\n");
  return text.replace(FILE_CONTROLS, controlEscape);
}

// The embedded text has every "<", ">" and "&" (and "\") written as \x3c, \x3e, \x26 (\x5c), and
// every byte above 0x7F as its \xNN: runs of those are UTF-8 put back together. Its other controls
// are written as the escapes a file's reading shows (fileText), so the text reads as the file
// would, with no scan of the whole text for them; the C1 controls among the UTF-8 are escaped here.
export function unescapeEmbedded(text) {
  if (text.indexOf("\\") < 0) return text;
  return text.replace(/\\x(3c|3e|26|5c)|(?:\\x[89a-f][0-9a-f])+/gi, function (run, h) {
    if (h) return String.fromCharCode(parseInt(h, 16));
    const bytes = new Uint8Array(run.length / 4);
    for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(run.substr(i * 4 + 2, 2), 16);
    return utf8Text(bytes).replace(FILE_CONTROLS, controlEscape);
  });
}

// Header values are percent-encoded bytes: a label's are a name's.
export function percentDecode(value) {
  const parts = value.split(/%([0-9A-Fa-f]{2})/), bytes = [];
  for (let k = 0; k < parts.length; k++) {
    if (k % 2) bytes.push(parseInt(parts[k], 16));
    else for (const b of UTF8_ENCODER.encode(parts[k])) bytes.push(b);
  }
  return nameText(Uint8Array.from(bytes));
}
