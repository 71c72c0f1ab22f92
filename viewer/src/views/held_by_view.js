// What holds a block, on the page: a row's disclosure opens the chain of one block of its group
// (held_by.js), each line a text node (names come from the game).
import { el } from "../dom.js";
import { heldByLines } from "../analysis/held_by.js";

// The chain's box for registry row `r`.
export function chainBox(reg, r) {
  const box = el("div", { class: "chain" });
  for (const line of heldByLines(reg, reg.addr[r])) box.appendChild(el("div", {}, line));
  return box;
}

// A disclosure button that shows the chain in `place()`'s node (made on the first click) and hides
// it on the next.
export function chainButton(reg, r, place) {
  const b = el("button", { type: "button", class: "chain-toggle", "aria-expanded": "false",
    title: "One chain from a root to a block of this group, as the scan found it" }, "held by\u2026");
  let shown = null;
  b.addEventListener("click", function (e) {
    e.stopPropagation();
    if (shown) { shown.remove(); shown = null; b.setAttribute("aria-expanded", "false"); return; }
    shown = place(chainBox(reg, r));
    b.setAttribute("aria-expanded", "true");
  });
  return b;
}
