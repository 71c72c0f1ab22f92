// The verdict's card, first on the page: the likely leaks named as a modder knows them (script
// class and name, state, engine class, the top path shortened), then the groups that grew in some
// intervals and the settled ones; or, short of two intervals, the next step.
import { $, clear, el } from "../dom.js";
import { fmtBytes, fmtCount, plural } from "../format.js";
import { shortName } from "../analysis/groups.js";
import { hasScan } from "../analysis/held_by.js";
import { chainButton } from "./held_by_view.js";
import { groupKey, registryVerdict } from "../analysis/verdict.js";

const SHOWN = 6;   // leak rows drawn; the others are counted

// How a group is named: its script class and name, else "plain block", and its engine class.
export function groupTitle(g) {
  const who = g.scriptClass || g.scriptName ? (g.scriptClass || "-") + (g.scriptName ? " " + g.scriptName : "") :
    g.engineClass ? "no script identity" : "plain block";
  return who + (g.engineClass ? " (" + g.engineClass + ")" : "");
}

function pathText(g) { return g.path.length ? shortName(g.path.join(" "), "stack") : "(no stack)"; }

function leakRow(g, n, reg) {
  const row = el("div", { class: "verdict-row", "data-class": g.scriptClass, "data-name": g.scriptName, "data-state": g.state,
    "data-path": g.path.join(" "), "data-reach": g.reach || "-" });
  row.appendChild(el("span", { class: "verdict-growth grow" }, "+" + fmtBytes(Math.round(g.bytes / n)) + " / interval"));
  row.appendChild(el("span", { class: "verdict-blocks" }, "+" + plural(g.blocks / n, "block")));
  row.appendChild(el("span", { class: "state state-" + g.state }, g.state));
  if (hasScan(reg)) row.appendChild(el("span", { class: "reach-" + (g.reach || "none") }, g.reach || "not scanned"));
  const who = el("span", { class: "verdict-who" });
  who.appendChild(el("b", {}, groupTitle(g)));
  row.appendChild(who);
  row.appendChild(el("span", { class: "verdict-path", title: g.path.join(" \u2190 ") }, pathText(g)));
  if (g.reach) row.appendChild(chainButton(reg, g.pick, function (box) { row.after(box); return box; }));
  return row;
}

function brief(list, title) {
  if (!list.length) return null;
  const p = el("p", { class: "verdict-more" });
  p.appendChild(el("b", {}, title + ": "));
  p.appendChild(document.createTextNode(list.slice(0, SHOWN).map(function (g) {
    const plain = !g.scriptClass && !g.scriptName;
    return groupTitle(g) + (g.state !== "block" ? " " + g.state : "") + (plain ? " at " + pathText(g) : "") + " +" + fmtBytes(g.bytes);
  }).join("; ") + (list.length > SHOWN ? "; and " + fmtCount(list.length - SHOWN) + " more" : "")));
  return p;
}

const NEEDS = ["", "one more mark", "two more marks"];

// Draws the verdict of the session's registry (none: says how to get one); returns the verdict.
export function drawVerdict(view, registry) {
  const box = $("verdict-body"), sub = $("verdict-sub");
  clear(box);
  if (!registry) {
    sub.textContent = "The verdict reads the registry: save it with objectRegistrySave(\"registry.tsv\") and open it here, " +
      "or write this page with objectViewerSave.";
    return null;
  }
  if (view.verdictOf !== registry) { view.verdict = registryVerdict(registry); view.verdictOf = registry; }
  const v = view.verdict;
  const n = v.intervals;
  if (v.marksNeeded) {
    sub.textContent = "Not enough marks yet: the verdict needs " + NEEDS[v.marksNeeded] + ". In the game's console, run " +
      "objectRegistryMark() after each round trip (enter a level and leave it), then save again.";
    return v;
  }
  const scanned = hasScan(registry);
  sub.textContent = (v.leaks.length
    ? "Grew in each of the " + n + " intervals between marks 1 and " + (n + 1) + (scanned ? ", lost first, then most per interval." : ", most per interval first.")
    : "No group grew in each of the " + n + " intervals between marks 1 and " + (n + 1) + ".") +
    (scanned ? "" : " No scan: run objectRegistryScan() before saving to tell the lost blocks from the held.");
  for (const g of v.leaks.slice(0, SHOWN)) box.appendChild(leakRow(g, n, registry));
  if (v.leaks.length > SHOWN) box.appendChild(el("p", { class: "verdict-more" }, "and " + fmtCount(v.leaks.length - SHOWN) + " more likely leaks"));
  const some = brief(v.sometimes, "Grew in some intervals"), settled = brief(v.settled, "Settled (grew once, then held: caches)");
  if (some) box.appendChild(some);
  if (settled) box.appendChild(settled);
  return v;
}

const LEAD_LEAKS = 8, LEAD_SOMETIMES = 2;

// The chart's growing groups, the verdict's, stacked first: { ofRow, names, kinds } (see series),
// or null when the verdict names none. Kept with the verdict.
export function chartLead(view) {
  const v = view.verdict, reg = view.session && view.session.registry;
  if (!v || !reg || view.verdictOf !== reg || v.marksNeeded) return null;
  if (v.lead !== undefined) return v.lead;
  const picked = v.leaks.slice(0, LEAD_LEAKS).map(function (g) { return [g, "leak"]; })
    .concat(v.sometimes.slice(0, LEAD_SOMETIMES).map(function (g) { return [g, "sometimes"]; }));
  if (!picked.length) return (v.lead = null);
  const index = new Map();
  picked.forEach(function (p, i) { index.set(p[0].key, i); });
  const keyOf = groupKey(reg), ofRow = new Int32Array(reg.count);
  for (let r = 0; r < reg.count; r++) { const i = index.get(keyOf(r)); ofRow[r] = i === undefined ? -1 : i; }
  return (v.lead = { ofRow: ofRow, kinds: picked.map(function (p) { return p[1]; }),
    names: picked.map(function (p) {
      const g = p[0], plain = !g.scriptClass && !g.scriptName;
      return (p[1] === "leak" ? "likely leak: " : "grew sometimes: ") + groupTitle(g) + " " + g.state + (plain ? " at " + pathText(g) : "");
    }) });
}
