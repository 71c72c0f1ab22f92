// The call paths shown of a registry's stacks, by the reader's rule (tools/zelvin_report/analysis/
// rules/paths.py; both are checked on tests/fixtures/stack_paths.txt): the plug-in's own frames (module
// Zelvin.dll, its detours of hooked engine functions) never shown; folded (the default), each stack
// first loses the frames in system modules at its outer end, where threads start, then every stack
// the longest run of outermost frames all share (the main loop), each keeping at least its site.
// Stacks not stored ("?") and empty ones take no part in finding the shared run.
export const PLUGIN_MODULE = "zelvin.dll";
export const SYSTEM_MODULES = new Set(["ntdll.dll", "kernel32.dll", "kernelbase.dll", "user32.dll", "msvcrt.dll", "ucrtbase.dll"]);

// The module of a frame, lower case ("game.exe+0x10", "game.exe!tick+0x4": "game.exe"), or "".
export function frameModule(frame) {
  const bang = frame.indexOf("!");
  if (bang > 0) return frame.slice(0, bang).toLowerCase();
  const plus = frame.lastIndexOf("+0x");
  return plus >= 0 ? frame.slice(0, plus).toLowerCase() : "";
}

export function withoutPlugin(frames) {
  return frames.filter(function (f) { return frameModule(f) !== PLUGIN_MODULE; });
}

function stored(s) { return s.length > 0 && !(s.length === 1 && s[0] === "?"); }

// { stacks: each folded, shared: the outermost frames cut (outermost last) }; `stacks` are arrays
// of frames innermost first, plug-in frames already left out.
export function foldStacks(stacks) {
  const cut = stacks.map(function (s) {
    if (!stored(s)) return s;
    let n = s.length;
    while (n > 1 && SYSTEM_MODULES.has(frameModule(s[n - 1]))) n--;
    return s.slice(0, n);
  });
  let shared = null;
  for (const s of cut) {
    if (!stored(s)) continue;
    if (shared === null) { shared = s.slice(); continue; }
    let n = 0;
    while (n < shared.length && n < s.length && shared[shared.length - 1 - n] === s[s.length - 1 - n]) n++;
    shared = shared.slice(shared.length - n);
    if (!shared.length) break;
  }
  shared = shared || [];
  let cutMost = 0;   // the frames cut from the stack that lost most: the shared run less a site kept
  const out = cut.map(function (s) {
    if (!stored(s) || !shared.length) return s;
    const n = Math.min(shared.length, s.length - 1);
    if (n > cutMost) cutMost = n;
    return s.slice(0, s.length - n);
  });
  return { stacks: out, shared: shared.slice(shared.length - cutMost) };
}
