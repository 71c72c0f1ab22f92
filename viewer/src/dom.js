// Building the page's elements. Names from the game go in as text or as one attribute's value,
// never as markup.
const SVGNS = "http://www.w3.org/2000/svg";

export function el(tag, attrs, text) {
  const e = document.createElement(tag);
  if (attrs) for (const k in attrs) if (attrs[k] !== undefined && attrs[k] !== null) e.setAttribute(k, attrs[k]);
  if (text !== undefined) e.textContent = text;
  return e;
}
export function sv(tag, attrs, text) {
  const e = document.createElementNS(SVGNS, tag);
  if (attrs) for (const k in attrs) e.setAttribute(k, attrs[k]);
  if (text !== undefined) e.textContent = text;
  return e;
}
export function clear(node) { while (node.firstChild) node.removeChild(node.firstChild); }
export function $(id) { return document.getElementById(id); }
