// Frames as the page shows them in a stack's short form: each without the module it shares with the
// frame before, whether it reads by offset or by its module's export.
import { test } from "node:test";
import assert from "node:assert/strict";
import { shortName } from "../../../viewer/src/analysis/groups.js";

test("a stack's short form drops the module a frame shares with the one before", () => {
  const cases = [
    ["game.dll+0x10 game.dll+0x20 other.dll+0x30", "game.dll+0x10 \u2190 +0x20 \u2190 other.dll+0x30"],
    ["notepad++.exe+0x10 notepad++.exe+0x20", "notepad++.exe+0x10 \u2190 +0x20"],
    ["kernel32.dll!BaseThreadInitThunk+0x10 kernel32.dll!Other ntdll.dll!RtlUserThreadStart+0x27",
      "kernel32.dll!BaseThreadInitThunk+0x10 \u2190 !Other \u2190 ntdll.dll!RtlUserThreadStart+0x27"],
    ["game.exe+0x66c0 game.exe!HostApi_allocate+0x11 game.exe+0x67dc",
      "game.exe+0x66c0 \u2190 !HostApi_allocate+0x11 \u2190 +0x67dc"],
    ["a\\x21b.dll+0x10 a\\x21b.dll+0x20", "a\\x21b.dll+0x10 \u2190 +0x20"],
    ["0x7ffe1000 0x7ffe2000", "0x7ffe1000 \u2190 0x7ffe2000"],
  ];
  for (const [stack, shown] of cases) assert.equal(shortName(stack, "stack"), shown, stack);
});
