// Additions to the built-in objects that the script layer relies on, and the
// documentation of the built-ins. Runs as the body of a function, before
// `use` and `json` exist; those are looked up only when called.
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

// Documentation of the built-ins and the host's additions

function document(obj, texts) {
  for (var key in texts) obj[key][DOC] = texts[key];
}

Object.id[DOC] = `A unique, stable identifier for the object passed.
:param obj: The object to identify.
:return: A number, the same for the same object while it lives.`;

document(Array.prototype, {
  add: `Element-wise sum with another array or a scalar.
:param b: An array of the same length, or a number.
:return: A new array.`,
  sub: `Element-wise difference with another array or a scalar.
:param b: An array of the same length, or a number.
:return: A new array.`,
  div: `Element-wise quotient with another array or a scalar.
:param b: An array of the same length, or a number.
:return: A new array.`,
});

document(String.prototype, {
  at: `The character at an index; negative indices count from the end.
:param index: The index.
:return: A one-character text, or undefined outside the text.`,
  charCodeAt: `The UTF-16 code unit at an index.
:param index: The index.
:return: A number, NaN outside the text.`,
  charAt: `The character at an index.
:param index: The index.
:return: A one-character text, the empty text outside the text.`,
  concat: `Join texts onto this one.
:param strings: The texts to append.
:return: The joined text.`,
  codePointAt: `The code point starting at an index.
:param index: The index.
:return: A number, undefined outside the text.`,
  isWellFormed: `Whether the text has no lone surrogates.
:return: A boolean.`,
  toWellFormed: `The text with every lone surrogate replaced by U+FFFD.
:return: A new text.`,
  indexOf: `The first index of a text.
:param search: The text to look for.
:param position: Where to start; 0 by default.
:return: The index, or -1.`,
  lastIndexOf: `The last index of a text.
:param search: The text to look for.
:param position: The last index to consider.
:return: The index, or -1.`,
  includes: `Whether a text occurs.
:param search: The text to look for.
:param position: Where to start; 0 by default.
:return: A boolean.`,
  endsWith: `Whether the text ends with another.
:param search: The ending to test.
:param length: Treat the text as this long.
:return: A boolean.`,
  startsWith: `Whether the text starts with another.
:param search: The beginning to test.
:param position: Where to test; 0 by default.
:return: A boolean.`,
  match: `Match against a regular expression.
:param regexp: The pattern.
:return: An array of matches, or null.`,
  matchAll: `Iterate every match of a global regular expression.
:param regexp: The pattern, with the g flag.
:return: An iterator of match arrays.`,
  search: `The index of the first match of a regular expression.
:param regexp: The pattern.
:return: The index, or -1.`,
  split: `Split at a separator.
:param separator: A text or regular expression.
:param limit: The most pieces to return.
:return: An array of texts.`,
  substring: `The characters between two indices.
:param start: The first index.
:param end: The index after the last; the end by default.
:return: A new text.`,
  substr: `The characters from an index for a length.
:param start: The first index; negative counts from the end.
:param length: How many characters.
:return: A new text.`,
  slice: `The characters between two indices; negative indices count from the end.
:param start: The first index.
:param end: The index after the last; the end by default.
:return: A new text.`,
  repeat: `The text repeated.
:param count: How many times.
:return: A new text.`,
  replace: `Replace the first match.
:param pattern: A text or regular expression.
:param replacement: A text or a function giving the replacement.
:return: A new text.`,
  replaceAll: `Replace every match.
:param pattern: A text or a global regular expression.
:param replacement: A text or a function giving the replacement.
:return: A new text.`,
  padEnd: `Pad at the end to a length.
:param length: The length to reach.
:param pad: The padding text; a blank by default.
:return: A new text.`,
  padStart: `Pad at the start to a length.
:param length: The length to reach.
:param pad: The padding text; a blank by default.
:return: A new text.`,
  trim: `The text without white space at both ends.
:return: A new text.`,
  trimEnd: `The text without white space at the end.
:return: A new text.`,
  trimRight: `The text without white space at the end.
:return: A new text.`,
  trimStart: `The text without white space at the start.
:return: A new text.`,
  trimLeft: `The text without white space at the start.
:return: A new text.`,
  toString: `The text itself.
:return: The primitive text.`,
  valueOf: `The text itself.
:return: The primitive text.`,
  __quote: `The text as a quoted literal with escapes.
:return: A new text in double quotes.`,
  toLowerCase: `The text in lower case.
:return: A new text.`,
  toUpperCase: `The text in upper case.
:return: A new text.`,
  toLocaleLowerCase: `The text in lower case for the locale.
:return: A new text.`,
  toLocaleUpperCase: `The text in upper case for the locale.
:return: A new text.`,
  anchor: `The text in an HTML a element with a name.
:param name: The anchor name.
:return: A new text.`,
  big: `The text in an HTML big element.
:return: A new text.`,
  blink: `The text in an HTML blink element.
:return: A new text.`,
  bold: `The text in an HTML b element.
:return: A new text.`,
  fixed: `The text in an HTML tt element.
:return: A new text.`,
  fontcolor: `The text in an HTML font element with a colour.
:param color: The colour.
:return: A new text.`,
  fontsize: `The text in an HTML font element with a size.
:param size: The size.
:return: A new text.`,
  italics: `The text in an HTML i element.
:return: A new text.`,
  link: `The text in an HTML a element with a link.
:param url: The link target.
:return: A new text.`,
  small: `The text in an HTML small element.
:return: A new text.`,
  strike: `The text in an HTML strike element.
:return: A new text.`,
  sub: `The text in an HTML sub element.
:return: A new text.`,
  sup: `The text in an HTML sup element.
:return: A new text.`,
});

document(Array.prototype, {
  at: `The element at an index; negative indices count from the end.
:param index: The index.
:return: The element, or undefined.`,
  with: `A copy with one element replaced.
:param index: The index; negative counts from the end.
:param value: The new element.
:return: A new array.`,
  concat: `Join arrays and values onto a copy.
:param items: Arrays (spread) or values to append.
:return: A new array.`,
  every: `Whether a test holds for every element.
:param fn: Called with (element, index, array).
:param thisArg: The this value for fn.
:return: A boolean.`,
  some: `Whether a test holds for some element.
:param fn: Called with (element, index, array).
:param thisArg: The this value for fn.
:return: A boolean.`,
  forEach: `Call a function on every element.
:param fn: Called with (element, index, array).
:param thisArg: The this value for fn.
:return: undefined.`,
  map: `A new array of a function's results.
:param fn: Called with (element, index, array).
:param thisArg: The this value for fn.
:return: A new array.`,
  filter: `A new array of the elements that pass a test.
:param fn: Called with (element, index, array).
:param thisArg: The this value for fn.
:return: A new array.`,
  reduce: `Fold the elements from the first.
:param fn: Called with (accumulator, element, index, array).
:param initial: The starting accumulator.
:return: The final accumulator.`,
  reduceRight: `Fold the elements from the last.
:param fn: Called with (accumulator, element, index, array).
:param initial: The starting accumulator.
:return: The final accumulator.`,
  fill: `Fill a range with a value, in place.
:param value: The value.
:param start: The first index.
:param end: The index after the last.
:return: The same array.`,
  find: `The first element that passes a test.
:param fn: Called with (element, index, array).
:return: The element, or undefined.`,
  findIndex: `The index of the first element that passes a test.
:param fn: Called with (element, index, array).
:return: The index, or -1.`,
  findLast: `The last element that passes a test.
:param fn: Called with (element, index, array).
:return: The element, or undefined.`,
  findLastIndex: `The index of the last element that passes a test.
:param fn: Called with (element, index, array).
:return: The index, or -1.`,
  indexOf: `The first index of an element (strict equality).
:param item: The element.
:param from: Where to start.
:return: The index, or -1.`,
  lastIndexOf: `The last index of an element (strict equality).
:param item: The element.
:param from: Where to start backwards.
:return: The index, or -1.`,
  includes: `Whether an element occurs (NaN matches NaN).
:param item: The element.
:param from: Where to start.
:return: A boolean.`,
  join: `The elements as one text.
:param separator: Put between elements; "," by default.
:return: A text.`,
  toString: `The elements joined with ",".
:return: A text.`,
  toLocaleString: `The elements' locale texts joined with ",".
:return: A text.`,
  pop: `Remove the last element.
:return: The element, or undefined.`,
  push: `Append elements.
:param items: The elements.
:return: The new length.`,
  shift: `Remove the first element.
:return: The element, or undefined.`,
  unshift: `Insert elements at the start.
:param items: The elements.
:return: The new length.`,
  reverse: `Reverse in place.
:return: The same array.`,
  toReversed: `A reversed copy.
:return: A new array.`,
  sort: `Sort in place.
:param compare: Called with (a, b); negative puts a first. Texts order by default.
:return: The same array.`,
  toSorted: `A sorted copy.
:param compare: Called with (a, b); negative puts a first.
:return: A new array.`,
  slice: `The elements between two indices.
:param start: The first index.
:param end: The index after the last.
:return: A new array.`,
  splice: `Remove and insert elements in place.
:param start: Where to start.
:param count: How many to remove.
:param items: Elements to insert.
:return: An array of the removed elements.`,
  toSpliced: `A copy with elements removed and inserted.
:param start: Where to start.
:param count: How many to remove.
:param items: Elements to insert.
:return: A new array.`,
  copyWithin: `Copy a range to another place in the array, in place.
:param target: Where to copy to.
:param start: The first index to copy.
:param end: The index after the last.
:return: The same array.`,
  flatMap: `Map, then flatten one level.
:param fn: Called with (element, index, array).
:param thisArg: The this value for fn.
:return: A new array.`,
  flat: `Flatten nested arrays.
:param depth: How many levels; 1 by default.
:return: A new array.`,
  values: `Iterate the elements.
:return: An iterator.`,
  keys: `Iterate the indices.
:return: An iterator.`,
  entries: `Iterate [index, element] pairs.
:return: An iterator.`,
});

document(Object.prototype, {
  toString: `A text naming the object's kind, like [object Object].
:return: A text.`,
  toLocaleString: `The object's text for the locale.
:return: A text.`,
  valueOf: `The object itself.
:return: The object.`,
  hasOwnProperty: `Whether the object has an own property.
:param key: The property name or symbol.
:return: A boolean.`,
  isPrototypeOf: `Whether this object is in another's prototype chain.
:param obj: The object to test.
:return: A boolean.`,
  propertyIsEnumerable: `Whether an own property is enumerable.
:param key: The property name or symbol.
:return: A boolean.`,
});

document(Object, {
  create: `A new object with a prototype.
:param proto: The prototype, or null.
:param props: Optional property descriptors.
:return: The new object.`,
  getPrototypeOf: `The prototype of an object.
:param obj: The object.
:return: Its prototype, or null.`,
  setPrototypeOf: `Change the prototype of an object.
:param obj: The object.
:param proto: The new prototype, or null.
:return: The object.`,
  defineProperty: `Define or change one property.
:param obj: The object.
:param key: The property name or symbol.
:param descriptor: The property descriptor.
:return: The object.`,
  defineProperties: `Define or change several properties.
:param obj: The object.
:param descriptors: An object of property descriptors.
:return: The object.`,
  getOwnPropertyNames: `The names of all own string-keyed properties.
:param obj: The object.
:return: An array of texts.`,
  getOwnPropertySymbols: `All own symbol keys.
:param obj: The object.
:return: An array of symbols.`,
  groupBy: `Group elements by a key.
:param items: An iterable.
:param fn: Called with (element, index), giving the group key.
:return: An object of arrays, one per key.`,
  keys: `The own enumerable property names.
:param obj: The object.
:return: An array of texts.`,
  values: `The own enumerable property values.
:param obj: The object.
:return: An array.`,
  entries: `The own enumerable [key, value] pairs.
:param obj: The object.
:return: An array of pairs.`,
  isExtensible: `Whether properties can be added.
:param obj: The object.
:return: A boolean.`,
  preventExtensions: `Stop properties from being added.
:param obj: The object.
:return: The object.`,
  getOwnPropertyDescriptor: `The descriptor of an own property.
:param obj: The object.
:param key: The property name or symbol.
:return: The descriptor, or undefined.`,
  getOwnPropertyDescriptors: `The descriptors of all own properties.
:param obj: The object.
:return: An object of descriptors.`,
  is: `SameValue equality: NaN equals NaN, 0 and -0 differ.
:param a: A value.
:param b: A value.
:return: A boolean.`,
  assign: `Copy own enumerable properties onto a target by assignment.
:param target: The object to copy onto.
:param sources: The objects to copy from.
:return: The target.`,
  seal: `Stop properties from being added or removed.
:param obj: The object.
:return: The object.`,
  freeze: `Make an object read-only.
:param obj: The object.
:return: The object.`,
  isSealed: `Whether an object is sealed.
:param obj: The object.
:return: A boolean.`,
  isFrozen: `Whether an object is frozen.
:param obj: The object.
:return: A boolean.`,
  fromEntries: `An object from [key, value] pairs.
:param entries: An iterable of pairs.
:return: The new object.`,
  hasOwn: `Whether an object has an own property.
:param obj: The object.
:param key: The property name or symbol.
:return: A boolean.`,
});

document(String, {
  fromCharCode: `A text from UTF-16 code units.
:param codes: The code units.
:return: A new text.`,
  fromCodePoint: `A text from code points.
:param points: The code points.
:return: A new text.`,
  raw: `The raw text of a template literal.
:param strings: The template's strings object.
:param subs: The substitutions.
:return: A new text.`,
});

document(Number, {
  parseInt: `Parse an integer from the start of a text.
:param text: The text.
:param radix: The base, 2 to 36.
:return: A number, NaN when none.`,
  parseFloat: `Parse a number from the start of a text.
:param text: The text.
:return: A number, NaN when none.`,
  isNaN: `Whether a value is the number NaN.
:param value: The value.
:return: A boolean.`,
  isFinite: `Whether a value is a finite number.
:param value: The value.
:return: A boolean.`,
  isInteger: `Whether a value is an integral number.
:param value: The value.
:return: A boolean.`,
  isSafeInteger: `Whether a value is an integer that doubles hold exactly.
:param value: The value.
:return: A boolean.`,
});

document(Array, {
  isArray: `Whether a value is an array.
:param value: The value.
:return: A boolean.`,
  from: `An array from an iterable or array-like value.
:param items: The source.
:param fn: Optional mapping function (element, index).
:return: A new array.`,
  of: `An array of the arguments.
:param items: The elements.
:return: A new array.`,
});

document(Symbol, {
  for: `The registered symbol of a key, made when needed.
:param key: The key text.
:return: A symbol.`,
  keyFor: `The key of a registered symbol.
:param sym: The symbol.
:return: The key, or undefined for an unregistered symbol.`,
});

document(Math, {
  min: `The smallest argument.
:param values: Numbers.
:return: A number; Infinity without arguments.`,
  max: `The largest argument.
:param values: Numbers.
:return: A number; -Infinity without arguments.`,
  abs: `The absolute value.
:param x: A number.
:return: A number.`,
  floor: `Round down.
:param x: A number.
:return: The largest integer not above x.`,
  ceil: `Round up.
:param x: A number.
:return: The smallest integer not below x.`,
  round: `Round to the nearest integer, halves up.
:param x: A number.
:return: An integer.`,
  sqrt: `The square root.
:param x: A number.
:return: A number, NaN for negative x.`,
  acos: `The arc cosine in radians.
:param x: A number from -1 to 1.
:return: A number.`,
  asin: `The arc sine in radians.
:param x: A number from -1 to 1.
:return: A number.`,
  atan: `The arc tangent in radians.
:param x: A number.
:return: A number.`,
  atan2: `The angle in radians of the point (x, y).
:param y: The y coordinate.
:param x: The x coordinate.
:return: A number from -pi to pi.`,
  cos: `The cosine.
:param x: An angle in radians.
:return: A number.`,
  exp: `e to a power.
:param x: The exponent.
:return: A number.`,
  log: `The natural logarithm.
:param x: A number.
:return: A number.`,
  pow: `A power.
:param base: The base.
:param exponent: The exponent.
:return: A number.`,
  sin: `The sine.
:param x: An angle in radians.
:return: A number.`,
  tan: `The tangent.
:param x: An angle in radians.
:return: A number.`,
  trunc: `The integer part.
:param x: A number.
:return: x without its fraction.`,
  sign: `The sign.
:param x: A number.
:return: -1, 0 or 1 (or -0, NaN).`,
  cosh: `The hyperbolic cosine.
:param x: A number.
:return: A number.`,
  sinh: `The hyperbolic sine.
:param x: A number.
:return: A number.`,
  tanh: `The hyperbolic tangent.
:param x: A number.
:return: A number.`,
  acosh: `The inverse hyperbolic cosine.
:param x: A number of at least 1.
:return: A number.`,
  asinh: `The inverse hyperbolic sine.
:param x: A number.
:return: A number.`,
  atanh: `The inverse hyperbolic tangent.
:param x: A number between -1 and 1.
:return: A number.`,
  expm1: `e to a power, minus 1, exact for small x.
:param x: The exponent.
:return: A number.`,
  log1p: `The natural logarithm of 1 + x, exact for small x.
:param x: A number.
:return: A number.`,
  log2: `The base-2 logarithm.
:param x: A number.
:return: A number.`,
  log10: `The base-10 logarithm.
:param x: A number.
:return: A number.`,
  cbrt: `The cube root.
:param x: A number.
:return: A number.`,
  hypot: `The square root of the sum of squares.
:param values: Numbers.
:return: A number.`,
  random: `A pseudo-random number.
:return: A number in [0, 1).`,
  fround: `The nearest single-precision float.
:param x: A number.
:return: A number.`,
  imul: `The 32-bit integer product.
:param a: A number.
:param b: A number.
:return: A 32-bit integer.`,
  clz32: `The leading zero bits of the 32-bit integer.
:param x: A number.
:return: A count from 0 to 32.`,
});

Map.prototype[DOC] = {
  doc: `A map from keys of any type to values, in insertion order.`,
  size: `The number of entries.`,
};
document(Map.prototype, {
  set: `Store a value under a key.
:param key: The key.
:param value: The value.
:return: The map.`,
  get: `The value under a key.
:param key: The key.
:return: The value, or undefined.`,
  has: `Whether a key is present.
:param key: The key.
:return: A boolean.`,
  delete: `Remove a key.
:param key: The key.
:return: true when it was present.`,
  clear: `Remove every entry.
:return: undefined.`,
  forEach: `Call a function on every entry.
:param fn: Called with (value, key, map).
:param thisArg: The this value for fn.
:return: undefined.`,
  values: `Iterate the values.
:return: An iterator.`,
  keys: `Iterate the keys.
:return: An iterator.`,
  entries: `Iterate [key, value] pairs.
:return: An iterator.`,
});

Set.prototype[DOC] = {
  doc: `A set of values of any type, in insertion order.`,
  size: `The number of values.`,
};
document(Set.prototype, {
  add: `Add a value.
:param value: The value.
:return: The set.`,
  has: `Whether a value is present.
:param value: The value.
:return: A boolean.`,
  delete: `Remove a value.
:param value: The value.
:return: true when it was present.`,
  clear: `Remove every value.
:return: undefined.`,
  forEach: `Call a function on every value.
:param fn: Called with (value, value, set).
:param thisArg: The this value for fn.
:return: undefined.`,
  values: `Iterate the values.
:return: An iterator.`,
  keys: `Iterate the values (the same as values).
:return: An iterator.`,
  entries: `Iterate [value, value] pairs.
:return: An iterator.`,
});

WeakMap.prototype[DOC] = `A map with object keys that does not keep its keys alive.`;
document(WeakMap.prototype, {
  set: `Store a value under an object key.
:param key: The object.
:param value: The value.
:return: The map.`,
  get: `The value under an object key.
:param key: The object.
:return: The value, or undefined.`,
  has: `Whether an object key is present.
:param key: The object.
:return: A boolean.`,
  delete: `Remove an object key.
:param key: The object.
:return: true when it was present.`,
});

WeakSet.prototype[DOC] = `A set of objects that does not keep them alive.`;
document(WeakSet.prototype, {
  add: `Add an object.
:param value: The object.
:return: The set.`,
  has: `Whether an object is present.
:param value: The object.
:return: A boolean.`,
  delete: `Remove an object.
:param value: The object.
:return: true when it was present.`,
});
