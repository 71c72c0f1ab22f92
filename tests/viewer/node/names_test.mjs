// The page's rule of names and its class-name decoder, on the tables the plug-in and the reader
// are checked against too.
import { test } from "node:test";
import assert from "node:assert/strict";
import { fileText, nameText, unescapeEmbedded, utf8Text } from "../../../viewer/src/read/names.js";
import { readableClass } from "../../../viewer/src/read/class_names.js";
import { classNameCases, nameCases } from "./fixtures.mjs";

// How the plug-in embeds a file's text in the page (tracer/viewer/viewer_save.cpp).
function embedded(text) {
  const escaped = text.replace(/\\/g, "\\x5c").replace(/</g, "\\x3c").replace(/>/g, "\\x3e").replace(/&/g, "\\x26");
  return escaped.replace(/[^\x00-\x7f]+/g, run => Array.from(new TextEncoder().encode(run), b => "\\x" + b.toString(16).padStart(2, "0")).join(""));
}

test("the decoder reads the shared table of class names", () => {
  const cases = classNameCases();
  assert.ok(cases.length > 30);
  assert.deepEqual(cases.filter(([d, r]) => readableClass(d) !== r).map(([d, r]) => [d, r, readableClass(d)]), []);
});

test("a name's bytes read by the shared rule", () => {
  const cases = nameCases().filter(c => c.kind === "name");
  assert.ok(cases.length > 25);
  assert.deepEqual(cases.filter(c => nameText(c.raw) !== c.shown).map(c => [Array.from(c.raw), nameText(c.raw)]), []);
});

// A file's bytes as the plug-in embeds them (append_embedded): markup, the backslash, every byte
// above 0x7F and every control but the tab and the line feed as its \xNN.
function embeddedBytes(bytes) {
  let out = "";
  for (const b of bytes) {
    const escaped = b === 0x3c || b === 0x3e || b === 0x26 || b === 0x5c || b >= 0x7f || (b < 0x20 && b !== 9 && b !== 10);
    out += escaped ? "\\x" + b.toString(16).padStart(2, "0") : String.fromCharCode(b);
  }
  return out;
}

test("a file's text embedded reads as the file itself reads", () => {
  const files = ["a\tb\n", "nul\x00 soh\x01 cr\r us\x1f del\x7f\n", "c1 \xc2\x80\xc2\x9f nel\xc2\x85\n",
    "no utf-8 \x80\xff\xc3(\n", "G\xc3\xa4ste \xe2\x82\xac \xf0\x9f\x98\x80\n", "</script><!--<u>&amp;\n",
    "\\x3c \\\\ \\x01\n"].map(s => Uint8Array.from(s, c => c.charCodeAt(0)));
  assert.deepEqual(files.map(f => unescapeEmbedded(embeddedBytes(f))), files.map(f => fileText(utf8Text(f))));
});

test("a shown text, in a file or embedded as the plug-in embeds it, reads as it is", () => {
  const shown = nameCases().map(c => c.shown);
  assert.deepEqual(shown.filter(s => fileText(s) !== s), []);
  assert.deepEqual(shown.filter(s => unescapeEmbedded(embedded(s)) !== s), []);
});
