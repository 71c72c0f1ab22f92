// Names interned to small ids: sites, stacks, classes and script identities are few against the
// blocks, so a million rows keep one id each and a group is named once.
export function Interner() { this.map = new Map(); this.names = []; }
Interner.prototype.id = function (s) {
  let id = this.map.get(s);
  if (id === undefined) { id = this.names.length; this.names.push(s); this.map.set(s, id); }
  return id;
};
Interner.prototype.idAt = function (text, from, to) { return this.id(text.slice(from, to)); };
Interner.prototype.get = function (s) { return this.map.get(s); };
