// Numbers as the page writes them (bytes, counts, seconds) and the round steps of its axes.
export function fmtBytes(n) {
  const sign = n < 0 ? "\u2212" : "";
  let v = Math.abs(n);
  const units = ["B", "KiB", "MiB", "GiB", "TiB"];
  let u = 0;
  while (v >= 1024 && u < units.length - 1) { v /= 1024; u++; }
  const digits = u === 0 ? 0 : v < 10 ? 2 : v < 100 ? 1 : 0;
  return sign + v.toFixed(digits) + " " + units[u];
}
export function fmtCount(n) {
  const sign = n < 0 ? "\u2212" : "";
  return sign + Math.abs(n).toLocaleString("en-US");
}
export function signed(text, n) { return n > 0 ? "+" + text : text; }
// "1 row", "2 rows": a count and its word, plural where it is not one.
export function plural(n, word) { return fmtCount(n) + " " + word + (n === 1 ? "" : "s"); }
export function fmtSeconds(ms) {
  const s = ms / 1000;
  const a = Math.abs(s);
  return (a >= 100 ? s.toFixed(0) : a >= 10 ? s.toFixed(1) : a >= 1 ? s.toFixed(2) : s.toFixed(3)) + " s";
}

// A tick's time with as many decimals as its step needs, so that neighbouring ticks of a short
// session never read alike.
export function fmtSecondsTick(ms, stepMs) {
  const step = stepMs / 1000;
  let digits = 0;
  while (digits < 6 && Math.abs(step * Math.pow(10, digits) - Math.round(step * Math.pow(10, digits))) > 1e-6) digits++;
  return (ms / 1000).toFixed(digits) + " s";
}

export function niceStep(span, count) {
  const raw = span / Math.max(1, count);
  const mag = Math.pow(10, Math.floor(Math.log10(raw)));
  const f = raw / mag;
  return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 2.5 ? 2.5 : f <= 5 ? 5 : 10) * mag;
}
// Byte ticks fall on round numbers of the unit the axis shows.
export function byteTicks(max, count) {
  let unit = 1;
  while (max / unit >= 1024 && unit < Math.pow(1024, 4)) unit *= 1024;
  const step = niceStep(max / unit, count) * unit;
  const ticks = [];
  for (let v = 0; v <= max * 1.0001; v += step) ticks.push(v);
  return ticks;
}
