// The verdict's rule and ranking on the shared cases (the reader is checked on them too), and the
// groups it makes of a registry.
import { test } from "node:test";
import assert from "node:assert/strict";
import { registryVerdict, verdict } from "../../../viewer/src/analysis/verdict.js";
import { parseRegistry } from "../../../viewer/src/read/registry.js";
import { verdictCases } from "./fixtures.mjs";

test("the verdict follows the shared cases", () => {
  const cases = verdictCases();
  assert.ok(cases.length > 10);
  for (const c of cases) {
    const v = verdict(c.groups, c.groups.length ? c.groups[0].growth.length : 0);
    const names = list => list.map(g => g.name);
    assert.deepEqual({ marks: v.marksNeeded, leaks: names(v.leaks), sometimes: names(v.sometimes), settled: names(v.settled) },
      c.expect, c.name);
  }
});

const HEADER = "#zelvin-registry 3\tsession=0123456789abcdef\tlimit=1000\tfirst=0\ttime=9.000\tmarks=" +
  "1:10:1.000:,2:20:2.000:,3:30:3.000:,4:40:4.000:\n" +
  "address\tlength\tsite\tclass\tadded\tregistered\tregister_failed\tremoved\tobject_id\tgeneration\tstate\ttime\tstack\tscript_name\tscript_class\n";

test("plain blocks of two paths are two groups; objects group by script identity, whatever their path", () => {
  const rows = [];
  const row = (len, gen, state, stack, name, cls, klass) => rows.push(["0x" + (0x100000 + 0x100 * rows.length).toString(16).padStart(8, "0"),
    len, stack.split(" ")[0], klass || "", 0, 0, 0, 0, 0, gen, state, "1.000", stack, name || "", cls || ""].join("\t"));
  for (let g = 1; g <= 3; g++) {
    row(48, g, "block", "game.exe+0x20 game.exe+0x30");
    row(48, g, "block", "game.exe+0x20 game.exe+0x31");
    row(72, g, "object", g === 2 ? "game.exe+0x10 game.exe+0x98" : "game.exe+0x10 game.exe+0x99", "Loot", "LootBag", ".?AVScriptObject@@");
  }
  row(900, 1, "block", "game.exe+0x60");
  row(900, 0, "block", "game.exe+0x70");   // before mark 1: in no interval
  row(900, 4, "block", "game.exe+0x80");   // after the last mark: in no interval
  const v = registryVerdict(parseRegistry(HEADER + rows.join("\n") + "\n"));
  assert.equal(v.intervals, 3);
  assert.deepEqual(v.leaks.map(g => [g.scriptClass, g.scriptName, g.engineClass, g.state, g.path, g.growth]), [
    ["LootBag", "Loot", "ScriptObject", "object", ["game.exe+0x10", "game.exe+0x99"], [[1, 72], [1, 72], [1, 72]]],
    ["", "", "", "block", ["game.exe+0x20", "game.exe+0x30"], [[1, 48], [1, 48], [1, 48]]],
    ["", "", "", "block", ["game.exe+0x20", "game.exe+0x31"], [[1, 48], [1, 48], [1, 48]]],
  ]);
  assert.deepEqual(v.settled.map(g => g.path), [["game.exe+0x60"]]);
  assert.deepEqual(v.sometimes, []);
});
