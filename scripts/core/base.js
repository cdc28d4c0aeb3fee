// Additions to the built-in objects that the script layer relies on, and
// their documentation; the built-in functions' own texts are the host's.
// Runs as the body of a function, before `use` and `json` exist; those are
// looked up only when called.
var DOC = vantrel.DOC;

// A definition that gives only a value: not writable, enumerable or
// configurable, so it stays out of for-in loops and cannot be replaced.
function fixed(proto, name, fn) {
  Object.defineProperty(proto, name, {value: fn});
}

// The json module's round trip. A value without a JSON text (undefined, a
// function) copies as undefined instead of failing to parse.
function deep_copy(value) {
  var text = json.encode(value);
  return text === undefined ? undefined : json.decode(text);
}

// Object additions

Object.mixin = function mixin(target, source) {
  if (typeof source !== "object") return target;
  Object.defineProperties(target, Object.getOwnPropertyDescriptors(source));
  return target;
};
Object.mixin[DOC] = `Copy every own property of source onto target, accessors as accessors, symbols included.
:param target: The object to copy onto.
:param source: The object whose property descriptors are copied; anything that is not an object is ignored.
:return: target.`;

fixed(Object.prototype, "mixin", function mixin(obj) {
  if (typeof obj === "string") obj = use(obj);
  if (obj) Object.mixin(this, obj);
});
Object.prototype.mixin[DOC] = `Mix an object, or the module of a name, into this object.
:param obj: An object, or the name of a module to take with use.
:return: undefined.`;

// String additions: path texts and searching

fixed(String.prototype, "rm", function rm(index, endidx) {
  if (endidx === undefined) endidx = index + 1;
  return this.slice(0, index) + this.slice(endidx);
});
String.prototype.rm[DOC] = `Remove a run of characters.
:param index: The first character to remove.
:param endidx: The index after the last character to remove; index + 1 by default.
:return: The text without those characters.`;

fixed(String.prototype, "tolast", function tolast(val) {
  var idx = this.lastIndexOf(val);
  if (idx === -1) return this.slice(0);
  return this.slice(0, idx);
});
String.prototype.tolast[DOC] = `The text before the last occurrence of val.
:param val: The text to look for.
:return: The text before its last occurrence, or the whole text when it does not occur.`;

fixed(String.prototype, "dir", function dir() {
  if (!this.includes("/")) return "";
  return this.tolast("/");
});
String.prototype.dir[DOC] = `The directory part of a path.
:return: The text before the last "/", or the empty text when there is none.`;

fixed(String.prototype, "next", function next(char, from) {
  if (!Array.isArray(char)) char = [char];
  if (from > this.length - 1) return -1;
  if (!from) from = 0;
  var find = this.slice(from).search(char[0]);
  if (find === -1) return -1;
  return from + find;
});
String.prototype.next[DOC] = `Find the next match of a pattern at or after a position.
:param char: A pattern (or an array whose first element is the pattern), used as a regular expression.
:param from: The index to start at; 0 by default.
:return: The index of the match, or -1 when there is none or from is past the end.`;

fixed(String.prototype, "prev", function prev(char, from, count) {
  if (count === undefined) count = 0;
  if (from > this.length - 1) return -1;
  if (!from) from = this.length - 1;
  var find = this.slice(0, from).lastIndexOf(char);
  while (count > 1 && find !== -1) {
    find = this.slice(0, find).lastIndexOf(char);
    count--;
  }
  if (find === -1) return 0;
  return find;
});
String.prototype.prev[DOC] = `Find an earlier occurrence of a text before a position.
:param char: The text to look for.
:param from: The index to search before; the last character by default.
:param count: Which occurrence counting backwards (2 is the one before the nearest); 0 by default.
:return: The index found, 0 when there is none, or -1 when from is past the end.`;

fixed(String.prototype, "strip_ext", function strip_ext() {
  return this.tolast(".");
});
String.prototype.strip_ext[DOC] = `The path without its extension.
:return: The text before the last ".".`;

fixed(String.prototype, "ext", function ext() {
  return this.fromlast(".");
});
String.prototype.ext[DOC] = `The extension of a path.
:return: The text after the last ".", or the empty text when there is none.`;

fixed(String.prototype, "up_path", function up_path() {
  var file = this.includes("/") ? this.base() : this.slice(0);
  var dirs = this.dir().split("/").slice(0, -1);
  dirs.push(file);
  return dirs.join("/");
});
String.prototype.up_path[DOC] = `Move a file path up one directory, keeping the file name.
:return: The path with its last directory removed, so a/b/c.txt gives a/c.txt.`;

fixed(String.prototype, "fromlast", function fromlast(val) {
  var idx = this.lastIndexOf(val);
  if (idx === -1) return "";
  return this.slice(idx + 1);
});
String.prototype.fromlast[DOC] = `The text after the last occurrence of val.
:param val: The text to look for, usually one character.
:return: The text after the first character of its last occurrence, or the empty text when it does not occur.`;

fixed(String.prototype, "tofirst", function tofirst(val) {
  var idx = this.indexOf(val);
  if (idx === -1) return this.slice(0);
  return this.slice(0, idx);
});
String.prototype.tofirst[DOC] = `The text before the first occurrence of val.
:param val: The text to look for.
:return: The text before its first occurrence, or the whole text when it does not occur.`;

fixed(String.prototype, "fromfirst", function fromfirst(val) {
  var idx = this.indexOf(val);
  if (idx === -1) return this.slice(0);
  return this.slice(idx + val.length);
});
String.prototype.fromfirst[DOC] = `The text after the first occurrence of val.
:param val: The text to look for.
:return: The text after its first occurrence, or the whole text when it does not occur.`;

fixed(String.prototype, "name", function name() {
  if (!this.includes("/")) return this.tolast(".");
  return this.fromlast("/").tolast(".");
});
String.prototype.name[DOC] = `The file name of a path without directory and extension.
:return: scripts/modules/io.js gives io.`;

fixed(String.prototype, "set_name", function set_name(name) {
  return this.dir() + "/" + name + "." + this.ext();
});
String.prototype.set_name[DOC] = `Replace the file name of a path, keeping its directory and extension.
:param name: The new file name without extension.
:return: The new path.`;

fixed(String.prototype, "base", function base() {
  return this.fromlast("/");
});
String.prototype.base[DOC] = `The file name of a path with its extension.
:return: The text after the last "/", or the empty text when there is none.`;

fixed(String.prototype, "updir", function updir() {
  if (this.lastIndexOf("/") === this.length - 1) return this.slice(0, this.length - 1);
  return (this + "/").dir().dir();
});
String.prototype.updir[DOC] = `The parent directory of a path.
:return: a/b/c gives a/b; a path ending in "/" loses that "/".`;

// Array additions: in-place operations and copies

fixed(Array.prototype, "filter!", function filter(fn) {
  for (var i = 0; i < this.length; ) {
    if (fn.call(this, this[i], i, this)) i++;
    else this.splice(i, 1);
  }
  return this;
});
Array.prototype["filter!"][DOC] = `Filter the array in place.
:param fn: Called with (element, index, array); a falsy result removes the element.
:return: The same array.`;

fixed(Array.prototype, "delete", function delete_item(item) {
  var idx = this.indexOf(item);
  if (idx !== -1) this.splice(idx, 1);
});
Array.prototype.delete[DOC] = `Remove the first element strictly equal to item.
:param item: The element to remove.
:return: undefined.`;

fixed(Array.prototype, "copy", function copy() {
  var out = new Array(this.length);
  for (var i = 0; i < this.length; i++) if (i in this) out[i] = deep_copy(this[i]);
  return out;
});
Array.prototype.copy[DOC] = `A deep copy of the array through JSON; holes stay holes.
:return: A new array.`;

fixed(Array.prototype, "equal", function equal(b) {
  if (b === null || b === undefined || this.length !== b.length) return false;
  if (b === this) return true;
  return JSON.stringify(this) === JSON.stringify(b);
});
Array.prototype.equal[DOC] = `Compare with another array by their JSON texts.
:param b: The array to compare with.
:return: true when both have the same length and JSON text.`;

fixed(Array.prototype, "last", function last() {
  return this[this.length - 1];
});
Array.prototype.last[DOC] = `The last element.
:return: The element at index length - 1, undefined for an empty array.`;

// Past the array's own elements wrapped appends undefined: more of those
// than this are a runaway count.
var MAX_WRAP_PADDING = 1048576;

fixed(Array.prototype, "wrapped", function wrapped(x) {
  if (x > Math.max(this.length, MAX_WRAP_PADDING)) throw new RangeError("invalid array length");
  var out = this.slice();
  for (var i = 0; i < x; i++) out.push(this[i]);
  return out;
});
Array.prototype.wrapped[DOC] = `A copy with the first x elements appended again at the end.
:param x: How many elements to append.
:return: A new array.`;

// A modulo: an empty array or an infinite index has no index to give (NaN).
fixed(Array.prototype, "wrap_idx", function wrap_idx(x) {
  if (!(x >= this.length)) return x;
  return x % this.length;
});
Array.prototype.wrap_idx[DOC] = `Wrap an index past the end of the array back to its start.
:param x: The index; a negative one is returned unchanged.
:return: The index within the array's length, NaN for an empty array or an infinite index.`;

fixed(Array.prototype, "mirrored", function mirrored() {
  var out = this.slice();
  if (this.length <= 1) return out;
  for (var i = this.length - 2; i >= 0; i--) out.push(this[i]);
  return out;
});
Array.prototype.mirrored[DOC] = `A copy followed by its elements backwards without the last, so [1, 2, 3] gives [1, 2, 3, 2, 1].
:return: A new array.`;

// Documentation of the host's additions and of the collection prototypes;
// the built-in functions get theirs from the host as they are made.

Object.id[DOC] = `A unique, stable identifier for the object passed.
:param obj: The object to identify.
:return: A number, the same for the same object while it lives.`;

Map.prototype[DOC] = {
  doc: `A map from keys of any type to values, in insertion order.`,
  size: `The number of entries.`,
};
Set.prototype[DOC] = {
  doc: `A set of values of any type, in insertion order.`,
  size: `The number of values.`,
};
WeakMap.prototype[DOC] = `A map with object keys that does not keep its keys alive.`;
WeakSet.prototype[DOC] = `A set of objects that does not keep them alive.`;
