// Frames named by symbol maps (viewer/src/symbols.js) on the cases the reader is checked on.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { SymbolMaps } from "../../../viewer/src/symbols.js";
import { FIXTURES } from "./fixtures.mjs";

test("each frame reads as the shared table says", () => {
  const folder = FIXTURES + "symbols/", maps = new SymbolMaps();
  for (const name of readdirSync(folder).sort()) if (name !== "names.txt") maps.add(name, readFileSync(folder + name, "utf8"));
  const cases = readFileSync(folder + "names.txt", "ascii").split("\n").filter(l => l.trim() && !l.startsWith("#")).map(l => l.split("\t"));
  assert.ok(cases.length > 10);
  assert.deepEqual(cases.map(([frame]) => [frame, maps.frameName(frame)]), cases);
});

test("a line of a plain list that is no symbol is named in the error, and the list names nothing", () => {
  const maps = new SymbolMaps();
  assert.throws(() => maps.add("bad.sym", "0x10 first\nno offset here\n"), /bad\.sym:2: not a symbol line/);
  assert.equal(maps.frameName("bad.exe+0x10"), "bad.exe+0x10");
});
