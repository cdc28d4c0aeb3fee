var util = this;

// Keys that reach a shared prototype when written through: never merged,
// assigned or dug into.
var PROTOTYPE_KEYS = ["__proto__", "constructor", "prototype"];

function prototype_key(key) {
  return PROTOTYPE_KEYS.includes(key);
}

// The json module's round trip; a value without a JSON text copies as
// undefined instead of failing to parse.
function deep_copy(value) {
  var text = json.encode(value);
  return text === undefined ? undefined : json.decode(text);
}

util[vantrel.DOC] = `Object helpers: ids, sorting, freezing, merging, paths into nested objects and spacing records.`;

util.guid[vantrel.DOC] = `A new random identifier, as actors use for their ids.
:return: A text of 32 lower-case hexadecimal digits; throws an InternalError when the system's random source fails.`;

util.insertion_sort[vantrel.DOC] = `Sort an array in place, keeping equal elements in their order.
:param array: The array to sort.
:param cmp: Called with (a, b); a result above 0 puts b first. NaN and non-numbers count as 0.
:return: The same array. An exception of cmp ends the sort with every element still in the array.`;

util.deepfreeze = function deepfreeze(obj) {
  for (var key in obj) if (typeof obj[key] === "object") deepfreeze(obj[key]);
  Object.freeze(obj);
};
util.deepfreeze[vantrel.DOC] = `Freeze an object and every object reachable through its enumerable keys.
:param obj: The object to freeze.
:return: undefined.`;

util.dainty_assign = function dainty_assign(target, source) {
  for (var key of Object.keys(source)) {
    if (prototype_key(key)) continue;
    var value = source[key];
    if (typeof value === "function") continue;
    if (!(key in target)) continue;
    if (Array.isArray(value)) target[key] = deep_copy(value);
    else if (typeof value === "object" && value !== null) dainty_assign(target[key], value);
    else target[key] = value;
  }
};
util.dainty_assign[vantrel.DOC] = `Assign the values of source to the keys that target already has, recursing into objects.
Functions are skipped, arrays are copied deeply; "__proto__", "constructor" and "prototype" are never assigned.
:param target: The object to assign to.
:param source: The object to take values from.
:return: undefined.`;

util.get = function get(obj, path, defValue) {
  if (!path) return undefined;
  var keys = Array.isArray(path) ? path : String(path).match(/[^.[\]]+/g) || [];
  var result = obj;
  for (var key of keys) {
    if (!result) break;
    result = result[key];
  }
  return result === undefined ? defValue : result;
};
util.get[vantrel.DOC] = `Read a value through a path of keys.
:param obj: The object to start at.
:param path: A text such as a.b[0].c, or an array of keys.
:param defValue: Returned when the value found is undefined.
:return: The value, or defValue.`;

util.isEmpty = function isEmpty(o) {
  return Object.keys(o).length === 0;
};
util.isEmpty[vantrel.DOC] = `Whether an object has no own enumerable keys.
:param o: The object.
:return: A boolean.`;

util.dig = function dig(obj, path, def) {
  if (def === undefined) def = {};
  var keys = path.split(".");
  if (keys.some(prototype_key)) return def;
  var cur = obj;
  for (var i = 0; i < keys.length - 1; i++) {
    cur[keys[i]] = cur[keys[i]] || {};
    cur = cur[keys[i]];
  }
  cur[keys[keys.length - 1]] = def;
  return def;
};
util.dig[vantrel.DOC] = `Store a value at a dotted path, making the objects on the way.
A path through "__proto__", "constructor" or "prototype" stores nothing.
:param obj: The object to start at.
:param path: Keys separated by ".".
:param def: The value to store; a new empty object by default.
:return: def.`;

util.access = function access(obj, name) {
  var cur = obj;
  for (var key of name.split(".")) {
    cur = cur[key];
    if (!cur) return undefined;
  }
  return cur;
};
util.access[vantrel.DOC] = `Read a value through a dotted path.
:param obj: The object to start at.
:param name: Keys separated by ".".
:return: The value, or undefined as soon as a step gives a falsy value.`;

function mergekey(o1, o2, k) {
  if (!o2) return;
  if (prototype_key(k)) return;
  var value = o2[k];
  if (Array.isArray(value)) {
    o1[k] = deep_copy(value);
  } else if (typeof value === "object" && value !== null) {
    if (!o1[k]) o1[k] = {};
    if (typeof o1[k] === "object") merge(o1[k], value);
    else o1[k] = value;
  } else {
    o1[k] = value;
  }
}
util.mergekey = mergekey;
util.mergekey[vantrel.DOC] = `Merge one key of o2 into o1: arrays are copied deeply, objects merged, other values stored.
"__proto__", "constructor" and "prototype" are never merged.
:param o1: The object to merge into.
:param o2: The object to take the key from; nothing happens when it is falsy.
:param k: The key.
:return: undefined.`;

function merge(target, ...objs) {
  for (var obj of objs) {
    if (!obj) continue;
    for (var key of Object.keys(obj)) mergekey(target, obj, key);
  }
  return target;
}
util.merge = merge;
util.merge[vantrel.DOC] = `Merge objects into a target, key by key and deeply.
:param target: The object to merge into.
:param objs: The objects to merge, in order.
:return: target.`;

util.copy = function copy(proto, ...objs) {
  var out = Object.create(proto);
  for (var obj of objs) Object.mixin(out, obj);
  return out;
};
util.copy[vantrel.DOC] = `A new object with a prototype and the properties of further objects mixed in.
:param proto: The prototype.
:param objs: Objects whose own properties are mixed in, in order.
:return: The new object.`;

util.obj_lerp = function obj_lerp(a, b, t) {
  if (a.lerp) return a.lerp(b, t);
  var out = {};
  for (var key of Object.keys(a)) out[key] = a[key].lerp(b[key], t);
  return out;
};
util.obj_lerp[vantrel.DOC] = `Interpolate between two values, or key by key between two objects of them.
:param a: The start.
:param b: The end.
:param t: The fraction, 0 gives a and 1 gives b.
:return: The interpolated value or object.`;

util.normalizeSpacing = function normalizeSpacing(spacing) {
  if (typeof spacing === "number") return {l: spacing, r: spacing, t: spacing, b: spacing};
  if (Array.isArray(spacing)) {
    if (spacing.length === 2) return {l: spacing[0], r: spacing[0], t: spacing[1], b: spacing[1]};
    if (spacing.length === 4) return {l: spacing[0], r: spacing[1], t: spacing[2], b: spacing[3]};
    return undefined;
  }
  if (typeof spacing === "object" && spacing !== null)
    return {l: spacing.l || 0, r: spacing.r || 0, t: spacing.t || 0, b: spacing.b || 0};
  return {l: 0, r: 0, t: 0, b: 0};
};
util.normalizeSpacing[vantrel.DOC] = `Spacing as a record of left, right, top and bottom.
:param spacing: A number for all four, [horizontal, vertical], [l, r, t, b], or an object with l, r, t and b.
:return: {l, r, t, b}; undefined for an array of another length; all zeros for anything else.`;

return util;
