// The call paths shown (viewer/src/analysis/frames.js) on the cases the reader is checked on, and whether
// a registry's sites have two or more of them (viewer/src/analysis/paths.js).
import { test } from "node:test";
import assert from "node:assert/strict";
import { foldStacks, withoutPlugin } from "../../../viewer/src/analysis/frames.js";
import { manyPaths } from "../../../viewer/src/analysis/paths.js";
import { stackPathCases } from "./fixtures.mjs";

test("each case of the shared table, folded and whole", () => {
  const cases = stackPathCases();
  assert.ok(cases.length > 5);
  for (const c of cases) {
    const raw = c.in.map(withoutPlugin);
    assert.deepEqual(raw, c.whole, c.name);
    assert.deepEqual(foldStacks(raw), { stacks: c.out, shared: c.shared }, c.name);
  }
});

test("whether any site has two or more call paths, as shown", () => {
  const reg = (names, folded) => ({ stacks: { names: names }, folded: folded });
  const cases = [
    [["game.exe+0x1 game.exe+0x2", "game.exe+0x3 game.exe+0x2"], true, false],
    [["game.exe+0x1 game.exe+0x2", "game.exe+0x1 game.exe+0x4"], true, true],
    // one path once the threads' start frames are left out, two with them
    [["game.exe+0x1 game.exe+0x2 ntdll.dll+0x5", "game.exe+0x1 game.exe+0x2 ntdll.dll+0x6"], true, false],
    [["game.exe+0x1 game.exe+0x2 ntdll.dll+0x5", "game.exe+0x1 game.exe+0x2 ntdll.dll+0x6"], false, true],
    [["?", "game.exe+0x1 game.exe+0x2"], true, true],
    [["?"], true, false],
  ];
  for (const [names, folded, want] of cases) assert.equal(manyPaths(reg(names, folded)), want, names.join(" | ") + " " + folded);
});
