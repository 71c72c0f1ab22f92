// The call paths shown (viewer/src/frames.js) on the cases the reader is checked on.
import { test } from "node:test";
import assert from "node:assert/strict";
import { foldStacks, withoutPlugin } from "../../../viewer/src/frames.js";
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
