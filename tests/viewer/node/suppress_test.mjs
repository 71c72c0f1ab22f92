// The suppression rule, the size classes and the temporary allocations on the shared fixtures the
// reader's tests check too.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { hides, parseSuppressions, suppressGroup } from "../../../viewer/src/analysis/suppress.js";
import { parseJournal } from "../../../viewer/src/read/journal.js";
import { buildSession } from "../../../viewer/src/analysis/session.js";
import { temporaries } from "../../../viewer/src/views/temporaries.js";
import { sizeText } from "../../../viewer/src/views/histogram.js";

const FIXTURES = fileURLToPath(new URL("../../fixtures/", import.meta.url));
const lines = name => readFileSync(FIXTURES + name, "ascii").split("\n");

test("suppression lists hide the groups of the shared cases, and only those", () => {
  const cases = [];
  for (const line of lines("suppressions.txt")) {
    if (line.startsWith("# case: ")) cases.push({ name: line.slice(8), list: [], groups: [] });
    else if (line.startsWith("list\t")) cases[cases.length - 1].list.push(line.slice(5));
    else if (line.startsWith("group\t")) cases[cases.length - 1].groups.push(line.split("\t").slice(1));
  }
  assert.ok(cases.length > 10);
  for (const c of cases) {
    const rules = parseSuppressions(c.list.join("\n") + "\n");
    assert.ok(c.groups.length, c.name);
    for (const [verdict, site, stack, klass, scriptClass, scriptName] of c.groups) {
      const group = suppressGroup(site, stack ? stack.split(" ") : null, klass, scriptClass, scriptName);
      assert.equal(hides(rules, group), verdict === "hidden", c.name + ": " + [site, stack, klass, scriptClass, scriptName].join(" | "));
    }
  }
});

test("the temporary allocations of the shared journal, in each mode", () => {
  const s = buildSession(parseJournal(readFileSync(FIXTURES + "sessions/temporaries.journal", "ascii")), null);
  const want = {};
  for (const line of lines("temporaries.txt")) {
    if (!line || line.startsWith("#")) continue;
    const [mode, klass, from, below, temp, bytes, allocated] = line.split("\t");
    const w = want[mode] = want[mode] || { rows: [], total: null };
    if (klass === "total") w.total = [Number(temp), Number(bytes), Number(allocated)];
    else w.rows.push([klass, Number(from), Number(below), Number(temp), Number(bytes), Number(allocated)]);
  }
  assert.deepEqual(Object.keys(want).sort(), ["100", "499", "500", "mark"]);
  for (const [mode, w] of Object.entries(want)) {
    const t = temporaries(s, mode === "mark" ? null : Number(mode));
    assert.deepEqual(t.rows.map(r => [r.klass, r.from, r.below, r.temporary, r.bytes, r.allocated]), w.rows, mode);
    assert.deepEqual([t.temporary, t.bytes, t.allocated], w.total, mode);
  }
});

test("a size class reads as the reader's by-size table writes it", () => {
  const cases = [[0, 1, "0 B"], [1, 2, "[1 B, 2 B)"], [64, 128, "[64 B, 128 B)"], [512, 1024, "[512 B, 1 KiB)"],
    [1048576, 2097152, "[1 MiB, 2 MiB)"], [2147483648, 4294967296, "[2 GiB, 4 GiB)"]];
  for (const [from, below, text] of cases) assert.equal(sizeText(from, below), text);
});
