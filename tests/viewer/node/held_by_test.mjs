// The scan's findings on the page: the chains of the shared fixture, a group's reach by the shared
// rule, the verdict ranking lost groups first, and the live-blocks rows' reach.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { groupReach, hasScan, heldByLines } from "../../../viewer/src/analysis/held_by.js";
import { liveGroupRows } from "../../../viewer/src/analysis/groups.js";
import { parseRegistry } from "../../../viewer/src/read/registry.js";
import { REACHES } from "../../../viewer/src/read/rules_generated.js";
import { registryVerdict } from "../../../viewer/src/analysis/verdict.js";
import { groupReachCases, heldByCases, heldByRegistryText } from "./fixtures.mjs";

test("each chain reads as the shared fixture says", () => {
  const reg = parseRegistry(heldByRegistryText()), cases = heldByCases();
  assert.ok(cases.length >= 10);
  for (const c of cases) assert.deepEqual(heldByLines(reg, c.address), c.lines, c.name);
});

test("a group's reach follows the shared cases", () => {
  const cases = groupReachCases();
  assert.ok(cases.length >= 5);
  for (const c of cases) {
    let bits = 0;
    for (const b of c.blocks) { assert.ok(REACHES.includes(b), b); bits |= 1 << REACHES.indexOf(b); }
    assert.equal(groupReach(bits), c.reach, c.blocks.join(" | "));
  }
});

// Three marks: two intervals. The big held cache outgrows the small lost tooltips and the plain
// blocks nobody scanned, and still ranks last.
const HEADER = "#zelvin-registry 4\tsession=0123456789abcdef\tlimit=1000\tfirst=0\ttime=9.000\tmarks=1:10:1.000:,2:20:2.000:,3:30:3.000:\n" +
  "address\tlength\tsite\tclass\tadded\tregistered\tregister_failed\tremoved\tobject_id\tgeneration\tstate\ttime\tstack\tscript_name\tscript_class\treach\theld_by\n";
function registryOf(rows) {
  return HEADER + rows.map(function (r, i) {
    return ["0x" + (0x200000 + 0x100 * i).toString(16).padStart(8, "0"), r.len, r.site, "", 0, 0, 0, 0, 0, r.gen, "block", "1.000",
      r.site, "", "", r.reach, r.by].join("\t");
  }).join("\n") + "\n";
}

test("the verdict ranks lost groups first, then unknown, then held, and the table rows carry their reach", () => {
  const rows = [];
  for (const gen of [1, 2]) {
    rows.push({ len: 4096, site: "game.exe+0x10", gen: gen, reach: "held", by: "root:game.exe .data+0x10" });
    rows.push({ len: 64, site: "game.exe+0x20", gen: gen, reach: "-", by: "-" });
    rows.push({ len: 8, site: "game.exe+0x30", gen: gen, reach: gen === 1 ? "held" : "lost", by: gen === 1 ? "root:game.exe .data+0x20" : "-" });
  }
  const reg = parseRegistry(registryOf(rows));
  assert.equal(hasScan(reg), true);
  const v = registryVerdict(reg);
  assert.deepEqual(v.leaks.map(g => [g.path[0], g.reach]),
    [["game.exe+0x30", "lost"], ["game.exe+0x20", null], ["game.exe+0x10", "held"]]);
  // A held group's chain is of its held block: the lost one has none to show.
  const lost = v.leaks[0];
  assert.equal(reg.addr[lost.pick], 0x200200);
  assert.equal(heldByLines(reg, reg.addr[v.leaks[2].pick])[1], "  root game.exe .data+0x10");
  assert.deepEqual(liveGroupRows(reg, "site").map(r => [r.group, r.reach]).sort(),
    [["game.exe+0x10", "held"], ["game.exe+0x20", "-"], ["game.exe+0x30", "lost"]]);
});

test("a registry saved before version 4 reads as not scanned", () => {
  const text = readFileSync(fileURLToPath(new URL("../../fixtures/sessions/session_v3.registry", import.meta.url)), "utf8");
  const reg = parseRegistry(text);
  assert.ok(reg.count > 0);
  assert.equal(hasScan(reg), false);
  assert.ok(liveGroupRows(reg, "site").every(r => r.reach === "-"));
  assert.ok(registryVerdict(reg).leaks.concat(registryVerdict(reg).sometimes).every(g => g.reach === null));
});
