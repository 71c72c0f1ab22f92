// Frames named by symbol maps (viewer/src/read/symbols.js) on the cases the reader is checked on
// (tests/fixtures/symbols/ and frame_names.txt).
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { SymbolMaps } from "../../../viewer/src/read/symbols.js";
import { FIXTURES } from "./fixtures.mjs";

test("each frame reads as the shared table says", () => {
  const folder = FIXTURES + "symbols/", maps = new SymbolMaps();
  for (const name of readdirSync(folder).sort()) if (name !== "names.txt") maps.add(name, readFileSync(folder + name, "utf8"));
  const cases = readFileSync(folder + "names.txt", "ascii").split("\n").filter(l => l.trim() && !l.startsWith("#")).map(l => l.split("\t"));
  assert.ok(cases.length > 10);
  assert.deepEqual(cases.map(([frame]) => [frame, maps.frameName(frame)]), cases);
});

test("each frame of frame_names.txt reads as the reader reads it", () => {
  const lines = readFileSync(FIXTURES + "frame_names.txt", "ascii").split("\n").filter(l => l.trim() && !l.startsWith("#"));
  const fields = lines.map(l => l.split("\t"));
  const maps = new SymbolMaps();
  maps.add("frames.sym", fields.filter(f => f[0] === "symbol").map(f => f[1] + " " + f[2]).join("\n"));
  const frames = fields.filter(f => f[0] === "frame").map(f => [f[1], f[2]]);
  assert.ok(frames.length > 10);
  assert.deepEqual(frames.map(([frame]) => [frame, maps.frameName(frame)]), frames);
});

test("a map names the module its file's name tells, a blank in it read as \\x20 and a '!' as \\x21", () => {
  const maps = new SymbolMaps();
  maps.add("My Game.sym", "0x1000 tick\n");
  maps.add("my!mod.sym", "0x1000 f\n");
  assert.deepEqual(["My\\x20Game.exe+0x1010", "my\\x21mod.dll+0x1010"].map(f => maps.frameName(f)),
    ["My\\x20Game.exe!tick+0x10", "my\\x21mod.dll!f+0x10"]);
});

test("a line of a plain list that is no symbol is named in the error, and the list names nothing", () => {
  const maps = new SymbolMaps();
  assert.throws(() => maps.add("bad.sym", "0x10 first\nno offset here\n"), /bad\.sym:2: not a symbol line/);
  assert.equal(maps.frameName("bad.exe+0x10"), "bad.exe+0x10");
});
