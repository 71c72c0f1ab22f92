// The shared fixture tables the plug-in, the reader and the page are each checked against.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

export const FIXTURES = fileURLToPath(new URL("../../fixtures/", import.meta.url));

function lines(name) { return readFileSync(FIXTURES + name, "ascii").split("\n"); }

// class_names.tsv: [decorated, readable] each.
export function classNameCases() {
  return lines("class_names.tsv").filter(l => l && !l.startsWith("#") && l.includes("\t")).map(l => {
    const tab = l.indexOf("\t");
    return [l.slice(0, tab), l.slice(tab + 1)];
  });
}

// name_texts.txt: { kind, raw (bytes), shown (text) } each, in the table's own escape: %XX is the
// byte XX, every other character its own byte.
export function nameCases() {
  const bytes = text => {
    const out = [];
    for (let i = 0; i < text.length; i++) {
      if (text[i] === "%" && /^[0-9A-Fa-f]{2}$/.test(text.substr(i + 1, 2))) { out.push(parseInt(text.substr(i + 1, 2), 16)); i += 2; }
      else out.push(text.charCodeAt(i));
    }
    return Uint8Array.from(out);
  };
  return lines("name_texts.txt").filter(l => l && !l.startsWith("#")).map(l => {
    const [kind, raw, shown] = l.split("\t");
    return { kind: kind, raw: bytes(raw), shown: new TextDecoder().decode(bytes(shown)) };
  });
}

// block_states.txt: { name, journal, expect: { address: state or "gone" } } each.
export function blockStateCases() {
  const cases = [];
  let c = null;
  for (const line of lines("block_states.txt")) {
    if (line.startsWith("# case: ")) cases.push(c = { name: line.slice(8), journal: "", expect: {} });
    else if (c && line.startsWith("expect\t")) { const [, address, state] = line.split("\t"); c.expect[address] = state; }
    else if (c && line && !line.startsWith("#")) c.journal += line + "\n";
  }
  return cases;
}

// verdict_cases.txt: { name, groups: [{ name, reach, growth }], expect: { marks, leaks, sometimes,
// settled } } each.
export function verdictCases() {
  const cases = [];
  let c = null;
  for (const line of lines("verdict_cases.txt")) {
    if (line.startsWith("# case: ")) cases.push(c = { name: line.slice(8), groups: [], expect: {} });
    else if (line.startsWith("group\t")) {
      const [, reach, name, steps] = line.split("\t");
      c.groups.push({ name: name, reach: reach === "-" ? null : reach, growth: steps.split(" ").map(s => s.split(":").map(Number)) });
    } else if (line.startsWith("expect\t")) {
      const [, what, ...rest] = line.split("\t");
      c.expect[what] = what === "marks" ? Number(rest[0]) : rest;
    } else if (line && !line.startsWith("#") && !line.startsWith("reach\t")) throw new Error("verdict_cases.txt: not a case line: " + line);
  }
  return cases;
}

// stack_paths.txt: { name, in, out, shared, whole } each, a stack an array of frames ([] for "-").
export function stackPathCases() {
  const cases = [];
  for (const line of lines("stack_paths.txt")) {
    if (!line || line.startsWith("#")) continue;
    const sp = line.indexOf(" "), word = sp < 0 ? line : line.slice(0, sp), rest = sp < 0 ? "" : line.slice(sp + 1);
    if (word === "case") cases.push({ name: rest, in: [], out: [], shared: null, whole: [] });
    else if (word === "shared") cases[cases.length - 1].shared = rest ? rest.split(" ") : [];
    else cases[cases.length - 1][word].push(rest === "-" ? [] : rest.split(" "));
  }
  return cases;
}

// verdict_cases.txt's reach lines: { reach (null: unknown), blocks: [finding, ...] } each.
export function groupReachCases() {
  return lines("verdict_cases.txt").filter(l => l.startsWith("reach\t")).map(l => {
    const [, reach, ...blocks] = l.split("\t");
    return { reach: reach === "-" ? null : reach, blocks: blocks };
  });
}

// held_by_chains.txt: { name, address, lines } each, and the registry they are of.
export function heldByCases() {
  const cases = [];
  let c = null;
  for (const line of lines("held_by_chains.txt")) {
    if (line.startsWith("# case: ")) cases.push(c = { name: line.slice(8), address: null, lines: [] });
    else if (line.startsWith("chain\t")) c.address = parseInt(line.slice(6), 16);
    else if (line.startsWith("line\t")) c.lines.push(line.slice(5));
    else if (line && !line.startsWith("#")) throw new Error("held_by_chains.txt: not a case line: " + line);
  }
  return cases;
}
export function heldByRegistryText() { return readFileSync(FIXTURES + "sessions/held_by_chains.registry", "utf8"); }
