// The session model: the replay of a journal into block states, and the diff's ranking.
import { test } from "node:test";
import assert from "node:assert/strict";
import { blockStates } from "../../../viewer/src/analysis/session.js";
import { rankDiff } from "../../../viewer/src/analysis/diff.js";
import { blockStateCases } from "./fixtures.mjs";

test("the replay follows the shared rule of block states", () => {
  const cases = blockStateCases();
  assert.ok(cases.length > 10);
  for (const c of cases) {
    const got = blockStates(c.journal);
    const live = Object.entries(c.expect).filter(([, s]) => s !== "gone");
    assert.deepEqual(Object.fromEntries(live.map(([a]) => [a, got[a]])), Object.fromEntries(live), c.name);
    assert.deepEqual(Object.keys(c.expect).filter(a => c.expect[a] === "gone" && a in got), [], c.name);
  }
});

// groupsAt's form: "state\tgroup" to { bytes, count }.
function at(groups) {
  return new Map(Object.entries(groups).map(([key, [bytes, count]]) => [key, { bytes: bytes, count: count }]));
}
function ranked(a, b, rank) {
  return rankDiff(at(a), at(b), rank).map(r => [r.state + "\t" + r.name, r.db, r.dc].concat(r.isNew ? ["new"] : r.vanished ? ["vanished"] : []));
}

test("the diff ranks by growth, ties by the other measure, then by group and state", () => {
  const before = { "block\ta": [8, 1], "block\tb": [8, 1], "block\tc": [8, 1], "block\tsame": [64, 2], "object\tgone": [32, 1] };
  const after = { "block\ta": [1008, 2], "block\tb": [248, 11], "block\tc": [248, 6], "block\tsame": [64, 2],
    "refused\tz": [240, 6], "object\tz": [240, 6] };
  const cases = [
    ["bytes", [["block\ta", 1000, 1], ["block\tb", 240, 10], ["object\tz", 240, 6, "new"], ["refused\tz", 240, 6, "new"],
      ["block\tc", 240, 5], ["object\tgone", -32, -1, "vanished"]]],
    ["count", [["block\tb", 240, 10], ["object\tz", 240, 6, "new"], ["refused\tz", 240, 6, "new"], ["block\tc", 240, 5],
      ["block\ta", 1000, 1], ["object\tgone", -32, -1, "vanished"]]],
  ];
  for (const [rank, want] of cases) assert.deepEqual(ranked(before, after, rank), want, rank);
});

test("a group that changed in neither bytes nor count is no row, one that changed in either is", () => {
  assert.deepEqual(ranked({ "block\tx": [10, 1], "block\ty": [10, 1] }, { "block\tx": [10, 1], "block\ty": [10, 2] }, "bytes"),
    [["block\ty", 0, 1]]);
  assert.deepEqual(ranked({}, {}, "bytes"), []);
});
