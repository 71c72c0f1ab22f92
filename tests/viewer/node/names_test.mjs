// The page's rule of names and its class-name decoder, on the tables the plug-in and the reader
// are checked against too.
import { test } from "node:test";
import assert from "node:assert/strict";
import { fileText, nameText, unescapeEmbedded } from "../../../viewer/src/names.js";
import { readableClass } from "../../../viewer/src/class_names.js";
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

test("a shown text, in a file or embedded as the plug-in embeds it, reads as it is", () => {
  const shown = nameCases().map(c => c.shown);
  assert.deepEqual(shown.filter(s => fileText(s) !== s), []);
  assert.deepEqual(shown.filter(s => unescapeEmbedded(embedded(s)) !== s), []);
});
