// The session objectViewerSave embeds in the page: each file's text in elements of its class,
// split at line starts and escaped (docs/formats.md, "Viewer page"). A large registry is read in
// parts at once, by readers beside the page (registry_reader.js), each a run of its elements.
import { unescapeEmbedded } from "./names.js";
import { joinRegistryParts, parseRegistry, registryHead } from "./registry.js";

// Whether the page holds a file of that class.
export function isEmbedded(name) { return document.getElementsByClassName(name).length > 0; }

function pieceTexts(name) { return Array.from(document.getElementsByClassName(name), function (e) { return e.textContent; }); }

// The text of an embedded file, its elements' texts joined in their order.
export function embeddedText(name) {
  let text = "";
  for (const piece of pieceTexts(name)) text += piece;
  return unescapeEmbedded(text);
}

const MOST_READERS = 8;

// The embedded registry (null when its text is empty), read by parts at once where it has more
// than one element and the browser runs readers; read here otherwise, or when a reader cannot run.
// Gives { registry, readers }: the readers that read it, 0 when the page did.
export function readEmbeddedRegistry() {
  const pieces = pieceTexts("zelvin-registry"), source = document.getElementById("zelvin-registry-reader");
  const here = function () {
    let text = "";
    for (const piece of pieces) text += piece;
    text = unescapeEmbedded(text);
    return { registry: text.length ? parseRegistry(text) : null, readers: 0 };
  };
  const count = Math.min(pieces.length, MOST_READERS, Math.max(2, (navigator.hardwareConcurrency || 2) - 1));
  if (count < 2 || !source || typeof Worker !== "function") return Promise.resolve().then(here);
  const head = registryHead(unescapeEmbedded(pieces[0]));
  let total = 0;
  for (const piece of pieces) total += piece.length;
  // Runs of elements of about equal length, in their order.
  const runs = [];
  let run = [], done = 0;
  for (const piece of pieces) {
    run.push(piece);
    done += piece.length;
    if (done >= total * (runs.length + 1) / count && runs.length < count - 1) { runs.push(run); run = []; }
  }
  if (run.length) runs.push(run);
  let url = null;
  const workers = [];
  const end = function () {
    for (const w of workers) w.terminate();
    if (url) URL.revokeObjectURL(url);
  };
  return new Promise(function (resolve, reject) {
    const parts = [];
    let left = runs.length, given = false;
    // A reader that cannot run leaves the reading to the page.
    const instead = function () {
      if (given) return;
      given = true;
      try { resolve(here()); } catch (err) { reject(err); }
    };
    try {
      url = URL.createObjectURL(new Blob([source.textContent], { type: "text/javascript" }));
      runs.forEach(function (run, k) {
        const w = new Worker(url);
        workers.push(w);
        w.onmessage = function (e) {
          if (given) return;
          if (e.data.error) { given = true; reject(new Error(e.data.error)); return; }
          parts[k] = e.data.part;
          if (--left === 0) { given = true; resolve({ registry: joinRegistryParts(head, parts), readers: runs.length }); }
        };
        w.onerror = function (e) { e.preventDefault(); instead(); };
        w.postMessage({ pieces: run, head: head, first: k === 0 });
      });
    } catch (err) { instead(); }
  }).then(function (read) { end(); return read; }, function (e) { end(); throw e; });
}
