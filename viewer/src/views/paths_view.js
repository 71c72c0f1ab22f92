// The page's controls of call paths: leaving out the frames every stack shares (on by default),
// the icicle's direction, and symbol maps that name the frames (read by symbols.js).
import { $ } from "../dom.js";
import { drawFlame } from "./icicle.js";
import { forgetDerived, nameFrames } from "../analysis/paths.js";
import { fileText, utf8Text } from "../read/names.js";
import { SymbolMaps } from "../read/symbols.js";

// The view's choices applied to the registries shown (the session's and the one compared).
export function preparePaths(view) {
  for (const reg of [view.session && view.session.registry, view.compare]) {
    if (!reg) continue;
    const folded = $("fold-shared").checked;
    if (reg.folded !== folded) { reg.folded = folded; forgetDerived(reg); }
    if (view.symbols && reg.namedBy !== view.symbols.count) { nameFrames(reg, view.symbols.maps); reg.namedBy = view.symbols.count; }
  }
}

// Reads the picked symbol maps, then names every frame shown; a map that does not read is named
// in the errors and names nothing.
function readMaps(view, files, redrawAll, showError, done) {
  Promise.all(Array.from(files).map(function (f) {
    return f.arrayBuffer().then(function (b) { return { name: f.name, text: fileText(utf8Text(new Uint8Array(b))) }; });
  })).then(function (read) {
    const symbols = view.symbols || (view.symbols = { maps: new SymbolMaps(), count: 0 });
    for (const f of read) {
      try { symbols.maps.add(f.name, f.text); symbols.count++; } catch (e) { showError(e.message); }
    }
    if (view.session) { preparePaths(view); view.flameRoot = null; redrawAll(); }
  }).catch(function (e) { showError("The symbol maps could not be read: " + e.message); }).then(done);
}

// `done` is called when a picking's maps are read, whatever became of them.
export function wirePaths(view, redrawAll, showError, done) {
  $("fold-shared").addEventListener("change", function () {
    if (!view.session) return;
    preparePaths(view); view.flameRoot = null; redrawAll();
  });
  $("flame-dir").addEventListener("click", function (e) {
    const b = e.target.closest("button");
    if (!b || !view.session) return;
    for (const x of $("flame-dir").querySelectorAll("button")) x.setAttribute("aria-pressed", x === b ? "true" : "false");
    view.flameUp = b.dataset.key === "up"; view.flameRoot = null;
    drawFlame(view);
  });
  $("open-symbols").addEventListener("click", function () { $("symbol-files").click(); });
  $("symbol-files").addEventListener("change", function (e) {
    if (e.target.files.length) readMaps(view, e.target.files, redrawAll, showError, done);
    e.target.value = "";
  });
}
