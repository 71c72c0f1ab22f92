// The suppression list's card: the list as the user writes it, kept in the page's own storage for
// the next time the page is opened (localStorage; a browser may give a page opened from a file
// none, and then the list lasts while the page is open), and the note of what it hides.
import { $ } from "../dom.js";
import { fmtBytes, fmtCount } from "../format.js";
import { hiddenFigures, setSuppressions } from "../analysis/suppress.js";

const KEY = "zelvin-viewer.suppressions";

function storage() {
  try {
    const s = window.localStorage;
    return s && typeof s.getItem === "function" ? s : null;
  } catch (e) { return null; }   // a page denied its storage throws on the very read
}

// The list kept from the last time, "" when none (or when the page has no storage).
export function storedList() {
  const s = storage();
  try { return (s && s.getItem(KEY)) || ""; } catch (e) { return ""; }
}

// Keeps the list for the next open; false when it cannot be kept.
function storeList(text) {
  const s = storage();
  if (!s) return false;
  try { if (text) s.setItem(KEY, text); else s.removeItem(KEY); return true; } catch (e) { return false; }
}

// Takes the list kept from the last time into the card and applies it (before the first drawing).
export function loadSuppressions() {
  const text = storedList();
  $("suppress-list").value = text;
  setSuppressions(text);
}

export function drawSuppressNote(view, kept) {
  const f = hiddenFigures(view.session);
  let text = f.rules ? "The list (" + f.rules + " pattern" + (f.rules === 1 ? "" : "s") + ") hides " + fmtCount(f.groups) + " group" +
    (f.groups === 1 ? "" : "s") + " (site, stack, class and script identity): " + fmtCount(f.blocks) + " live block" +
    (f.blocks === 1 ? "" : "s") + ", " + fmtBytes(f.bytes) + "." : "No suppression list: every group is shown.";
  if (kept === false) text += " This browser keeps no list for this page: it lasts while the page is open.";
  $("suppress-note").textContent = text;
}

// Apply: the list is kept, taken in, and every view drawn again without what it hides.
export function wireSuppressions(view, redraw) {
  $("suppress-apply").addEventListener("click", function () {
    const text = $("suppress-list").value;
    const kept = storeList(text);
    setSuppressions(text);
    if (!view.session) return;
    view.flameRoot = null;
    redraw(view);
    drawSuppressNote(view, kept);
  });
}
