// The page's registry reader, run beside it (a Worker made of the text of the page's element
// zelvin-registry-reader): a run of the embedded registry's elements read into column arrays and
// handed back without a copy. It must not touch the page.
import { unescapeEmbedded } from "./read/names.js";
import { readRegistryPart } from "./read/registry.js";

globalThis.onmessage = function (e) {
  const m = e.data;
  let part, text = "";
  for (const piece of m.pieces) text += piece;
  try {
    part = readRegistryPart(unescapeEmbedded(text), m.head, m.first);
  } catch (err) {
    postMessage({ error: err.message });
    return;
  }
  const buffers = [];
  for (const key in part) if (part[key] && part[key].buffer) buffers.push(part[key].buffer);
  postMessage({ part: part }, buffers);
};
