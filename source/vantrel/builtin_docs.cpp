// The documentation of the script built-ins. The texts stay in this one
// table for the whole process; a function gets its text when the engine
// makes it, so an actor that never touches a built-in pays for neither.
#include "vantrel/builtin_docs.h"
#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Attaches documentation texts to the built-in functions of one script context. A static table
// pairs a dotted holder path and a property name with a text. document_builtins walks the table in
// order, has value_at turn each new holder path into a live object, and hands the engine the
// address of the entry's doc for that object and name. Neighbouring entries with the same holder
// share one lookup, so the order of the table decides how often paths are walked. The table serves
// every context that is documented, while the objects and atoms obtained along the way belong to
// one context and are released before the call returns.
struct builtin_doc {
  // A path from the global object with dots between the steps, such as "Math" (one step) or
  // "Array.prototype" (two). It has to name the object that carries the function itself: "String"
  // is the constructor, with fromCharCode, while "String.prototype" holds the methods that texts
  // inherit. document_builtins compares it by content with the path of the entry before, and
  // value_at resolves it when the two differ.
  const char *holder;
  // One property key on the holder, turned into an atom as it stands. Unlike holder it is not
  // split at dots. The same name may occur under several holders: "sub" is an HTML helper on
  // String.prototype and a subtraction on Array.prototype, and only the pair of holder and name
  // tells them apart.
  const char *name;
  // Stored by value in the entry, because its address is what the engine receives. It has to stay
  // at that address after document_builtins has returned, since a text is fetched only when its
  // function is made; static storage gives it that lifetime.
  js_lazy_doc doc;
};

// Not const, as the engine is given a plain pointer to each doc. Keep entries of one holder
// together: a change of holder from one entry to the next costs a new walk from the global object.
// A holder may still come back later, as Array.prototype does: its add, sub and div stand first,
// the rest follow the String.prototype block, and it is simply looked up twice. In the raw
// strings, line breaks and quotes are part of the text, so continuation lines start at the left
// margin; indenting them would put blanks into the documentation. Only the closing delimiter with
// its doc tag ends a text, so parentheses and quotes need no escapes.
builtin_doc BUILTIN_DOCS[] = {
    {"Array.prototype", "add", {R"doc(Element-wise sum with another array or a scalar.
:param b: An array of the same length, or a number.
:return: A new array.)doc", nullptr}},
    {"Array.prototype", "sub", {R"doc(Element-wise difference with another array or a scalar.
:param b: An array of the same length, or a number.
:return: A new array.)doc", nullptr}},
    {"Array.prototype", "div", {R"doc(Element-wise quotient with another array or a scalar.
:param b: An array of the same length, or a number.
:return: A new array.)doc", nullptr}},
    {"String.prototype", "at", {R"doc(The character at an index; negative indices count from the end.
:param index: The index.
:return: A one-character text, or undefined outside the text.)doc", nullptr}},
    {"String.prototype", "charCodeAt", {R"doc(The UTF-16 code unit at an index.
:param index: The index.
:return: A number, NaN outside the text.)doc", nullptr}},
    {"String.prototype", "charAt", {R"doc(The character at an index.
:param index: The index.
:return: A one-character text, the empty text outside the text.)doc", nullptr}},
    {"String.prototype", "concat", {R"doc(Join texts onto this one.
:param strings: The texts to append.
:return: The joined text.)doc", nullptr}},
    {"String.prototype", "codePointAt", {R"doc(The code point starting at an index.
:param index: The index.
:return: A number, undefined outside the text.)doc", nullptr}},
    {"String.prototype", "isWellFormed", {R"doc(Whether the text has no lone surrogates.
:return: A boolean.)doc", nullptr}},
    {"String.prototype", "toWellFormed", {R"doc(The text with every lone surrogate replaced by U+FFFD.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "indexOf", {R"doc(The first index of a text.
:param search: The text to look for.
:param position: Where to start; 0 by default.
:return: The index, or -1.)doc", nullptr}},
    {"String.prototype", "lastIndexOf", {R"doc(The last index of a text.
:param search: The text to look for.
:param position: The last index to consider.
:return: The index, or -1.)doc", nullptr}},
    {"String.prototype", "includes", {R"doc(Whether a text occurs.
:param search: The text to look for.
:param position: Where to start; 0 by default.
:return: A boolean.)doc", nullptr}},
    {"String.prototype", "endsWith", {R"doc(Whether the text ends with another.
:param search: The ending to test.
:param length: Treat the text as this long.
:return: A boolean.)doc", nullptr}},
    {"String.prototype", "startsWith", {R"doc(Whether the text starts with another.
:param search: The beginning to test.
:param position: Where to test; 0 by default.
:return: A boolean.)doc", nullptr}},
    {"String.prototype", "match", {R"doc(Match against a regular expression.
:param regexp: The pattern.
:return: An array of matches, or null.)doc", nullptr}},
    {"String.prototype", "matchAll", {R"doc(Iterate every match of a global regular expression.
:param regexp: The pattern, with the g flag.
:return: An iterator of match arrays.)doc", nullptr}},
    {"String.prototype", "search", {R"doc(The index of the first match of a regular expression.
:param regexp: The pattern.
:return: The index, or -1.)doc", nullptr}},
    {"String.prototype", "split", {R"doc(Split at a separator.
:param separator: A text or regular expression.
:param limit: The most pieces to return.
:return: An array of texts.)doc", nullptr}},
    {"String.prototype", "substring", {R"doc(The characters between two indices.
:param start: The first index.
:param end: The index after the last; the end by default.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "substr", {R"doc(The characters from an index for a length.
:param start: The first index; negative counts from the end.
:param length: How many characters.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "slice", {R"doc(The characters between two indices; negative indices count from the end.
:param start: The first index.
:param end: The index after the last; the end by default.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "repeat", {R"doc(The text repeated.
:param count: How many times.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "replace", {R"doc(Replace the first match.
:param pattern: A text or regular expression.
:param replacement: A text or a function giving the replacement.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "replaceAll", {R"doc(Replace every match.
:param pattern: A text or a global regular expression.
:param replacement: A text or a function giving the replacement.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "padEnd", {R"doc(Pad at the end to a length.
:param length: The length to reach.
:param pad: The padding text; a blank by default.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "padStart", {R"doc(Pad at the start to a length.
:param length: The length to reach.
:param pad: The padding text; a blank by default.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "trim", {R"doc(The text without white space at both ends.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "trimEnd", {R"doc(The text without white space at the end.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "trimRight", {R"doc(The text without white space at the end.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "trimStart", {R"doc(The text without white space at the start.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "trimLeft", {R"doc(The text without white space at the start.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "toString", {R"doc(The text itself.
:return: The primitive text.)doc", nullptr}},
    {"String.prototype", "valueOf", {R"doc(The text itself.
:return: The primitive text.)doc", nullptr}},
    {"String.prototype", "__quote", {R"doc(The text as a quoted literal with escapes.
:return: A new text in double quotes.)doc", nullptr}},
    {"String.prototype", "toLowerCase", {R"doc(The text in lower case.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "toUpperCase", {R"doc(The text in upper case.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "toLocaleLowerCase", {R"doc(The text in lower case for the locale.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "toLocaleUpperCase", {R"doc(The text in upper case for the locale.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "anchor", {R"doc(The text in an HTML a element with a name.
:param name: The anchor name.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "big", {R"doc(The text in an HTML big element.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "blink", {R"doc(The text in an HTML blink element.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "bold", {R"doc(The text in an HTML b element.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "fixed", {R"doc(The text in an HTML tt element.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "fontcolor", {R"doc(The text in an HTML font element with a colour.
:param color: The colour.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "fontsize", {R"doc(The text in an HTML font element with a size.
:param size: The size.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "italics", {R"doc(The text in an HTML i element.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "link", {R"doc(The text in an HTML a element with a link.
:param url: The link target.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "small", {R"doc(The text in an HTML small element.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "strike", {R"doc(The text in an HTML strike element.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "sub", {R"doc(The text in an HTML sub element.
:return: A new text.)doc", nullptr}},
    {"String.prototype", "sup", {R"doc(The text in an HTML sup element.
:return: A new text.)doc", nullptr}},
    {"Array.prototype", "at", {R"doc(The element at an index; negative indices count from the end.
:param index: The index.
:return: The element, or undefined.)doc", nullptr}},
    {"Array.prototype", "with", {R"doc(A copy with one element replaced.
:param index: The index; negative counts from the end.
:param value: The new element.
:return: A new array.)doc", nullptr}},
    {"Array.prototype", "concat", {R"doc(Join arrays and values onto a copy.
:param items: Arrays (spread) or values to append.
:return: A new array.)doc", nullptr}},
    {"Array.prototype", "every", {R"doc(Whether a test holds for every element.
:param fn: Called with (element, index, array).
:param thisArg: The this value for fn.
:return: A boolean.)doc", nullptr}},
    {"Array.prototype", "some", {R"doc(Whether a test holds for some element.
:param fn: Called with (element, index, array).
:param thisArg: The this value for fn.
:return: A boolean.)doc", nullptr}},
    {"Array.prototype", "forEach", {R"doc(Call a function on every element.
:param fn: Called with (element, index, array).
:param thisArg: The this value for fn.
:return: undefined.)doc", nullptr}},
    {"Array.prototype", "map", {R"doc(A new array of a function's results.
:param fn: Called with (element, index, array).
:param thisArg: The this value for fn.
:return: A new array.)doc", nullptr}},
    {"Array.prototype", "filter", {R"doc(A new array of the elements that pass a test.
:param fn: Called with (element, index, array).
:param thisArg: The this value for fn.
:return: A new array.)doc", nullptr}},
    {"Array.prototype", "reduce", {R"doc(Fold the elements from the first.
:param fn: Called with (accumulator, element, index, array).
:param initial: The starting accumulator.
:return: The final accumulator.)doc", nullptr}},
    {"Array.prototype", "reduceRight", {R"doc(Fold the elements from the last.
:param fn: Called with (accumulator, element, index, array).
:param initial: The starting accumulator.
:return: The final accumulator.)doc", nullptr}},
    {"Array.prototype", "fill", {R"doc(Fill a range with a value, in place.
:param value: The value.
:param start: The first index.
:param end: The index after the last.
:return: The same array.)doc", nullptr}},
    {"Array.prototype", "find", {R"doc(The first element that passes a test.
:param fn: Called with (element, index, array).
:return: The element, or undefined.)doc", nullptr}},
    {"Array.prototype", "findIndex", {R"doc(The index of the first element that passes a test.
:param fn: Called with (element, index, array).
:return: The index, or -1.)doc", nullptr}},
    {"Array.prototype", "findLast", {R"doc(The last element that passes a test.
:param fn: Called with (element, index, array).
:return: The element, or undefined.)doc", nullptr}},
    {"Array.prototype", "findLastIndex", {R"doc(The index of the last element that passes a test.
:param fn: Called with (element, index, array).
:return: The index, or -1.)doc", nullptr}},
    {"Array.prototype", "indexOf", {R"doc(The first index of an element (strict equality).
:param item: The element.
:param from: Where to start.
:return: The index, or -1.)doc", nullptr}},
    {"Array.prototype", "lastIndexOf", {R"doc(The last index of an element (strict equality).
:param item: The element.
:param from: Where to start backwards.
:return: The index, or -1.)doc", nullptr}},
    {"Array.prototype", "includes", {R"doc(Whether an element occurs (NaN matches NaN).
:param item: The element.
:param from: Where to start.
:return: A boolean.)doc", nullptr}},
    {"Array.prototype", "join", {R"doc(The elements as one text.
:param separator: Put between elements; "," by default.
:return: A text.)doc", nullptr}},
    {"Array.prototype", "toString", {R"doc(The elements joined with ",".
:return: A text.)doc", nullptr}},
    {"Array.prototype", "toLocaleString", {R"doc(The elements' locale texts joined with ",".
:return: A text.)doc", nullptr}},
    {"Array.prototype", "pop", {R"doc(Remove the last element.
:return: The element, or undefined.)doc", nullptr}},
    {"Array.prototype", "push", {R"doc(Append elements.
:param items: The elements.
:return: The new length.)doc", nullptr}},
    {"Array.prototype", "shift", {R"doc(Remove the first element.
:return: The element, or undefined.)doc", nullptr}},
    {"Array.prototype", "unshift", {R"doc(Insert elements at the start.
:param items: The elements.
:return: The new length.)doc", nullptr}},
    {"Array.prototype", "reverse", {R"doc(Reverse in place.
:return: The same array.)doc", nullptr}},
    {"Array.prototype", "toReversed", {R"doc(A reversed copy.
:return: A new array.)doc", nullptr}},
    {"Array.prototype", "sort", {R"doc(Sort in place.
:param compare: Called with (a, b); negative puts a first. Texts order by default.
:return: The same array.)doc", nullptr}},
    {"Array.prototype", "toSorted", {R"doc(A sorted copy.
:param compare: Called with (a, b); negative puts a first.
:return: A new array.)doc", nullptr}},
    {"Array.prototype", "slice", {R"doc(The elements between two indices.
:param start: The first index.
:param end: The index after the last.
:return: A new array.)doc", nullptr}},
    {"Array.prototype", "splice", {R"doc(Remove and insert elements in place.
:param start: Where to start.
:param count: How many to remove.
:param items: Elements to insert.
:return: An array of the removed elements.)doc", nullptr}},
    {"Array.prototype", "toSpliced", {R"doc(A copy with elements removed and inserted.
:param start: Where to start.
:param count: How many to remove.
:param items: Elements to insert.
:return: A new array.)doc", nullptr}},
    {"Array.prototype", "copyWithin", {R"doc(Copy a range to another place in the array, in place.
:param target: Where to copy to.
:param start: The first index to copy.
:param end: The index after the last.
:return: The same array.)doc", nullptr}},
    {"Array.prototype", "flatMap", {R"doc(Map, then flatten one level.
:param fn: Called with (element, index, array).
:param thisArg: The this value for fn.
:return: A new array.)doc", nullptr}},
    {"Array.prototype", "flat", {R"doc(Flatten nested arrays.
:param depth: How many levels; 1 by default.
:return: A new array.)doc", nullptr}},
    {"Array.prototype", "values", {R"doc(Iterate the elements.
:return: An iterator.)doc", nullptr}},
    {"Array.prototype", "keys", {R"doc(Iterate the indices.
:return: An iterator.)doc", nullptr}},
    {"Array.prototype", "entries", {R"doc(Iterate [index, element] pairs.
:return: An iterator.)doc", nullptr}},
    {"Object.prototype", "toString", {R"doc(A text naming the object's kind, like [object Object].
:return: A text.)doc", nullptr}},
    {"Object.prototype", "toLocaleString", {R"doc(The object's text for the locale.
:return: A text.)doc", nullptr}},
    {"Object.prototype", "valueOf", {R"doc(The object itself.
:return: The object.)doc", nullptr}},
    {"Object.prototype", "hasOwnProperty", {R"doc(Whether the object has an own property.
:param key: The property name or symbol.
:return: A boolean.)doc", nullptr}},
    {"Object.prototype", "isPrototypeOf", {R"doc(Whether this object is in another's prototype chain.
:param obj: The object to test.
:return: A boolean.)doc", nullptr}},
    {"Object.prototype", "propertyIsEnumerable", {R"doc(Whether an own property is enumerable.
:param key: The property name or symbol.
:return: A boolean.)doc", nullptr}},
    {"Object", "create", {R"doc(A new object with a prototype.
:param proto: The prototype, or null.
:param props: Optional property descriptors.
:return: The new object.)doc", nullptr}},
    {"Object", "getPrototypeOf", {R"doc(The prototype of an object.
:param obj: The object.
:return: Its prototype, or null.)doc", nullptr}},
    {"Object", "setPrototypeOf", {R"doc(Change the prototype of an object.
:param obj: The object.
:param proto: The new prototype, or null.
:return: The object.)doc", nullptr}},
    {"Object", "defineProperty", {R"doc(Define or change one property.
:param obj: The object.
:param key: The property name or symbol.
:param descriptor: The property descriptor.
:return: The object.)doc", nullptr}},
    {"Object", "defineProperties", {R"doc(Define or change several properties.
:param obj: The object.
:param descriptors: An object of property descriptors.
:return: The object.)doc", nullptr}},
    {"Object", "getOwnPropertyNames", {R"doc(The names of all own string-keyed properties.
:param obj: The object.
:return: An array of texts.)doc", nullptr}},
    {"Object", "getOwnPropertySymbols", {R"doc(All own symbol keys.
:param obj: The object.
:return: An array of symbols.)doc", nullptr}},
    {"Object", "groupBy", {R"doc(Group elements by a key.
:param items: An iterable.
:param fn: Called with (element, index), giving the group key.
:return: An object of arrays, one per key.)doc", nullptr}},
    {"Object", "keys", {R"doc(The own enumerable property names.
:param obj: The object.
:return: An array of texts.)doc", nullptr}},
    {"Object", "values", {R"doc(The own enumerable property values.
:param obj: The object.
:return: An array.)doc", nullptr}},
    {"Object", "entries", {R"doc(The own enumerable [key, value] pairs.
:param obj: The object.
:return: An array of pairs.)doc", nullptr}},
    {"Object", "isExtensible", {R"doc(Whether properties can be added.
:param obj: The object.
:return: A boolean.)doc", nullptr}},
    {"Object", "preventExtensions", {R"doc(Stop properties from being added.
:param obj: The object.
:return: The object.)doc", nullptr}},
    {"Object", "getOwnPropertyDescriptor", {R"doc(The descriptor of an own property.
:param obj: The object.
:param key: The property name or symbol.
:return: The descriptor, or undefined.)doc", nullptr}},
    {"Object", "getOwnPropertyDescriptors", {R"doc(The descriptors of all own properties.
:param obj: The object.
:return: An object of descriptors.)doc", nullptr}},
    {"Object", "is", {R"doc(SameValue equality: NaN equals NaN, 0 and -0 differ.
:param a: A value.
:param b: A value.
:return: A boolean.)doc", nullptr}},
    {"Object", "assign", {R"doc(Copy own enumerable properties onto a target by assignment.
:param target: The object to copy onto.
:param sources: The objects to copy from.
:return: The target.)doc", nullptr}},
    {"Object", "seal", {R"doc(Stop properties from being added or removed.
:param obj: The object.
:return: The object.)doc", nullptr}},
    {"Object", "freeze", {R"doc(Make an object read-only.
:param obj: The object.
:return: The object.)doc", nullptr}},
    {"Object", "isSealed", {R"doc(Whether an object is sealed.
:param obj: The object.
:return: A boolean.)doc", nullptr}},
    {"Object", "isFrozen", {R"doc(Whether an object is frozen.
:param obj: The object.
:return: A boolean.)doc", nullptr}},
    {"Object", "fromEntries", {R"doc(An object from [key, value] pairs.
:param entries: An iterable of pairs.
:return: The new object.)doc", nullptr}},
    {"Object", "hasOwn", {R"doc(Whether an object has an own property.
:param obj: The object.
:param key: The property name or symbol.
:return: A boolean.)doc", nullptr}},
    {"String", "fromCharCode", {R"doc(A text from UTF-16 code units.
:param codes: The code units.
:return: A new text.)doc", nullptr}},
    {"String", "fromCodePoint", {R"doc(A text from code points.
:param points: The code points.
:return: A new text.)doc", nullptr}},
    {"String", "raw", {R"doc(The raw text of a template literal.
:param strings: The template's strings object.
:param subs: The substitutions.
:return: A new text.)doc", nullptr}},
    {"Number", "parseInt", {R"doc(Parse an integer from the start of a text.
:param text: The text.
:param radix: The base, 2 to 36.
:return: A number, NaN when none.)doc", nullptr}},
    {"Number", "parseFloat", {R"doc(Parse a number from the start of a text.
:param text: The text.
:return: A number, NaN when none.)doc", nullptr}},
    {"Number", "isNaN", {R"doc(Whether a value is the number NaN.
:param value: The value.
:return: A boolean.)doc", nullptr}},
    {"Number", "isFinite", {R"doc(Whether a value is a finite number.
:param value: The value.
:return: A boolean.)doc", nullptr}},
    {"Number", "isInteger", {R"doc(Whether a value is an integral number.
:param value: The value.
:return: A boolean.)doc", nullptr}},
    {"Number", "isSafeInteger", {R"doc(Whether a value is an integer that doubles hold exactly.
:param value: The value.
:return: A boolean.)doc", nullptr}},
    {"Array", "isArray", {R"doc(Whether a value is an array.
:param value: The value.
:return: A boolean.)doc", nullptr}},
    {"Array", "from", {R"doc(An array from an iterable or array-like value.
:param items: The source.
:param fn: Optional mapping function (element, index).
:return: A new array.)doc", nullptr}},
    {"Array", "of", {R"doc(An array of the arguments.
:param items: The elements.
:return: A new array.)doc", nullptr}},
    {"Symbol", "for", {R"doc(The registered symbol of a key, made when needed.
:param key: The key text.
:return: A symbol.)doc", nullptr}},
    {"Symbol", "keyFor", {R"doc(The key of a registered symbol.
:param sym: The symbol.
:return: The key, or undefined for an unregistered symbol.)doc", nullptr}},
    {"Math", "min", {R"doc(The smallest argument.
:param values: Numbers.
:return: A number; Infinity without arguments.)doc", nullptr}},
    {"Math", "max", {R"doc(The largest argument.
:param values: Numbers.
:return: A number; -Infinity without arguments.)doc", nullptr}},
    {"Math", "abs", {R"doc(The absolute value.
:param x: A number.
:return: A number.)doc", nullptr}},
    {"Math", "floor", {R"doc(Round down.
:param x: A number.
:return: The largest integer not above x.)doc", nullptr}},
    {"Math", "ceil", {R"doc(Round up.
:param x: A number.
:return: The smallest integer not below x.)doc", nullptr}},
    {"Math", "round", {R"doc(Round to the nearest integer, halves up.
:param x: A number.
:return: An integer.)doc", nullptr}},
    {"Math", "sqrt", {R"doc(The square root.
:param x: A number.
:return: A number, NaN for negative x.)doc", nullptr}},
    {"Math", "acos", {R"doc(The arc cosine in radians.
:param x: A number from -1 to 1.
:return: A number.)doc", nullptr}},
    {"Math", "asin", {R"doc(The arc sine in radians.
:param x: A number from -1 to 1.
:return: A number.)doc", nullptr}},
    {"Math", "atan", {R"doc(The arc tangent in radians.
:param x: A number.
:return: A number.)doc", nullptr}},
    {"Math", "atan2", {R"doc(The angle in radians of the point (x, y).
:param y: The y coordinate.
:param x: The x coordinate.
:return: A number from -pi to pi.)doc", nullptr}},
    {"Math", "cos", {R"doc(The cosine.
:param x: An angle in radians.
:return: A number.)doc", nullptr}},
    {"Math", "exp", {R"doc(e to a power.
:param x: The exponent.
:return: A number.)doc", nullptr}},
    {"Math", "log", {R"doc(The natural logarithm.
:param x: A number.
:return: A number.)doc", nullptr}},
    {"Math", "pow", {R"doc(A power.
:param base: The base.
:param exponent: The exponent.
:return: A number.)doc", nullptr}},
    {"Math", "sin", {R"doc(The sine.
:param x: An angle in radians.
:return: A number.)doc", nullptr}},
    {"Math", "tan", {R"doc(The tangent.
:param x: An angle in radians.
:return: A number.)doc", nullptr}},
    {"Math", "trunc", {R"doc(The integer part.
:param x: A number.
:return: x without its fraction.)doc", nullptr}},
    {"Math", "sign", {R"doc(The sign.
:param x: A number.
:return: -1, 0 or 1 (or -0, NaN).)doc", nullptr}},
    {"Math", "cosh", {R"doc(The hyperbolic cosine.
:param x: A number.
:return: A number.)doc", nullptr}},
    {"Math", "sinh", {R"doc(The hyperbolic sine.
:param x: A number.
:return: A number.)doc", nullptr}},
    {"Math", "tanh", {R"doc(The hyperbolic tangent.
:param x: A number.
:return: A number.)doc", nullptr}},
    {"Math", "acosh", {R"doc(The inverse hyperbolic cosine.
:param x: A number of at least 1.
:return: A number.)doc", nullptr}},
    {"Math", "asinh", {R"doc(The inverse hyperbolic sine.
:param x: A number.
:return: A number.)doc", nullptr}},
    {"Math", "atanh", {R"doc(The inverse hyperbolic tangent.
:param x: A number between -1 and 1.
:return: A number.)doc", nullptr}},
    {"Math", "expm1", {R"doc(e to a power, minus 1, exact for small x.
:param x: The exponent.
:return: A number.)doc", nullptr}},
    {"Math", "log1p", {R"doc(The natural logarithm of 1 + x, exact for small x.
:param x: A number.
:return: A number.)doc", nullptr}},
    {"Math", "log2", {R"doc(The base-2 logarithm.
:param x: A number.
:return: A number.)doc", nullptr}},
    {"Math", "log10", {R"doc(The base-10 logarithm.
:param x: A number.
:return: A number.)doc", nullptr}},
    {"Math", "cbrt", {R"doc(The cube root.
:param x: A number.
:return: A number.)doc", nullptr}},
    {"Math", "hypot", {R"doc(The square root of the sum of squares.
:param values: Numbers.
:return: A number.)doc", nullptr}},
    {"Math", "random", {R"doc(A pseudo-random number.
:return: A number in [0, 1).)doc", nullptr}},
    {"Math", "fround", {R"doc(The nearest single-precision float.
:param x: A number.
:return: A number.)doc", nullptr}},
    {"Math", "imul", {R"doc(The 32-bit integer product.
:param a: A number.
:param b: A number.
:return: A 32-bit integer.)doc", nullptr}},
    {"Math", "clz32", {R"doc(The leading zero bits of the 32-bit integer.
:param x: A number.
:return: A count from 0 to 32.)doc", nullptr}},
    {"Map.prototype", "set", {R"doc(Store a value under a key.
:param key: The key.
:param value: The value.
:return: The map.)doc", nullptr}},
    {"Map.prototype", "get", {R"doc(The value under a key.
:param key: The key.
:return: The value, or undefined.)doc", nullptr}},
    {"Map.prototype", "has", {R"doc(Whether a key is present.
:param key: The key.
:return: A boolean.)doc", nullptr}},
    {"Map.prototype", "delete", {R"doc(Remove a key.
:param key: The key.
:return: true when it was present.)doc", nullptr}},
    {"Map.prototype", "clear", {R"doc(Remove every entry.
:return: undefined.)doc", nullptr}},
    {"Map.prototype", "forEach", {R"doc(Call a function on every entry.
:param fn: Called with (value, key, map).
:param thisArg: The this value for fn.
:return: undefined.)doc", nullptr}},
    {"Map.prototype", "values", {R"doc(Iterate the values.
:return: An iterator.)doc", nullptr}},
    {"Map.prototype", "keys", {R"doc(Iterate the keys.
:return: An iterator.)doc", nullptr}},
    {"Map.prototype", "entries", {R"doc(Iterate [key, value] pairs.
:return: An iterator.)doc", nullptr}},
    {"Set.prototype", "add", {R"doc(Add a value.
:param value: The value.
:return: The set.)doc", nullptr}},
    {"Set.prototype", "has", {R"doc(Whether a value is present.
:param value: The value.
:return: A boolean.)doc", nullptr}},
    {"Set.prototype", "delete", {R"doc(Remove a value.
:param value: The value.
:return: true when it was present.)doc", nullptr}},
    {"Set.prototype", "clear", {R"doc(Remove every value.
:return: undefined.)doc", nullptr}},
    {"Set.prototype", "forEach", {R"doc(Call a function on every value.
:param fn: Called with (value, value, set).
:param thisArg: The this value for fn.
:return: undefined.)doc", nullptr}},
    {"Set.prototype", "values", {R"doc(Iterate the values.
:return: An iterator.)doc", nullptr}},
    {"Set.prototype", "keys", {R"doc(Iterate the values (the same as values).
:return: An iterator.)doc", nullptr}},
    {"Set.prototype", "entries", {R"doc(Iterate [value, value] pairs.
:return: An iterator.)doc", nullptr}},
    {"WeakMap.prototype", "set", {R"doc(Store a value under an object key.
:param key: The object.
:param value: The value.
:return: The map.)doc", nullptr}},
    {"WeakMap.prototype", "get", {R"doc(The value under an object key.
:param key: The object.
:return: The value, or undefined.)doc", nullptr}},
    {"WeakMap.prototype", "has", {R"doc(Whether an object key is present.
:param key: The object.
:return: A boolean.)doc", nullptr}},
    {"WeakMap.prototype", "delete", {R"doc(Remove an object key.
:param key: The object.
:return: true when it was present.)doc", nullptr}},
    {"WeakSet.prototype", "add", {R"doc(Add an object.
:param value: The object.
:return: The set.)doc", nullptr}},
    {"WeakSet.prototype", "has", {R"doc(Whether an object is present.
:param value: The object.
:return: A boolean.)doc", nullptr}},
    {"WeakSet.prototype", "delete", {R"doc(Remove an object.
:param value: The object.
:return: true when it was present.)doc", nullptr}},
};

// The value at a dotted path from the global object.
JSValue value_at(JSContext *ctx, const std::string &path) {
  // JS_GetGlobalObject gives a reference that the caller owns. From here on v holds exactly one
  // owned reference at a time, which the loop swaps for the next step's value and the return
  // passes on.
  JSValue v = JS_GetGlobalObject(ctx);
  // Index of the first character of the step still to be read. It is always 0 or one past a
  // separator, where the end of the path counts as a separator too.
  size_t from = 0;
  // Two ways out: the path is used up, or a step gave something that is not an object. The second
  // matters when a context lacks a built-in: without Map, the first step of "Map.prototype" yields
  // undefined, and asking undefined for "prototype" would throw a TypeError. The bound also
  // protects substr, which accepts a start equal to the size but throws std::out_of_range beyond
  // it. An empty path therefore still makes one round and asks the global object for the property
  // with the empty name.
  while (JS_IsObject(v) && from <= path.size()) {
    // find returns npos when no dot is left, and min turns that into the end of the path, so the
    // last step needs no case of its own. The clamp also ends the loop: npos + 1 wraps to 0, which
    // would send from back to the start of the path. For "Array.prototype", 15 characters long,
    // the first round finds the dot at 5 and the second gets 15.
    size_t dot = std::min(path.find('.', from), path.size());
    // Takes the step without its dot: characters 0 to 4, "Array", in the first round of
    // "Array.prototype", then 9 characters from index 6, "prototype". The temporary string lives
    // until the end of this full expression, so the pointer from c_str stays valid for the whole
    // call. The result is a new reference, owned here. This is an ordinary property read, so it
    // sees whatever the global object holds at this moment, including a value a script has put
    // there.
    JSValue next = JS_GetPropertyStr(ctx, v, path.substr(from, dot - from).c_str());
    // The read above borrows v and does not consume it, so the reference has to be dropped here.
    // It must come after the read, which still needs the object, and before the assignment below,
    // which overwrites the only handle to it; without it each step would leak one reference.
    JS_FreeValue(ctx, v);
    // Ownership of the new reference moves to v. It may be undefined or the exception marker;
    // neither is an object, so the loop condition ends the walk and the value goes to the caller
    // as it is.
    v = next;
    // Skips the dot. After the last step dot equals the size, so from becomes size + 1 and the
    // loop ends: 16 against 15 for "Array.prototype", 5 against 4 for "Math".
    from = dot + 1;
  }
  // The caller owns this value and frees it with JS_FreeValue. It has to test it with JS_IsObject
  // before use, since a path that breaks off gives the value at which it broke off and not an
  // error code.
  return v;
}

}  // namespace

// Documents the built-ins of ctx and returns undefined, or JS_EXCEPTION as soon as the engine
// refuses an entry. Holders are found through the live global object, so the base objects have to
// be in the context already: a holder that is not there is passed over without an error, and its
// functions stay undocumented. For the same reason a script that replaced a global such as Math
// beforehand would have its own object looked up instead. Entries handled before a failure are not
// undone.
JSValue document_builtins(JSContext *ctx) {
  // The object of the current run of entries, owned by this function. Starting from undefined lets
  // the first change of holder free it like any other value, because JS_FreeValue does nothing for
  // values without a reference count.
  JSValue holder = JS_UNDEFINED;
  // The holder path that the holder value was looked up for; null until the first entry. It points
  // at a literal in the table, so it needs no copy and is never freed. The two variables change
  // together, and one without the other would attach texts to the wrong object.
  const char *path = nullptr;
  // By reference, because the address of d.doc is passed on below. With a copy, that address would
  // belong to a loop variable that is gone after the round, not to the table.
  for (builtin_doc &d : BUILTIN_DOCS) {
    // True at the start of each run of equal holders. The null test has to come first, as strcmp
    // may not be given a null pointer. The texts are compared and not the pointers, since equal
    // string literals in different entries need not share an address. Over the first four entries
    // it is true for "add" (no path yet), false for "sub" and "div", and true again for
    // String.prototype's "at".
    if (!path || strcmp(path, d.holder) != 0) {
      // Releases the object of the run that just ended, before the lookup below overwrites the
      // handle. In the first round, and after a holder that was missing, the value is undefined
      // and nothing happens.
      JS_FreeValue(ctx, holder);
      // Set even if the lookup below finds no object, so that a missing holder is searched for
      // once per run and not once for each of its entries.
      path = d.holder;
      // The const char * becomes a temporary std::string for the call. The value returned is owned
      // here and kept for the whole run; it is freed at the next change of holder, on failure, or
      // after the loop.
      holder = value_at(ctx, path);
    }
    // Lets one table serve contexts with different sets of built-ins. If WeakSet is absent, for
    // example, holder is undefined and its three entries are skipped one after the other, while
    // path still equals theirs and no new lookup is made. The test stands before the atom is made,
    // so skipping leaves nothing to release.
    if (!JS_IsObject(holder)) continue;
    // Property keys are atoms in QuickJS, counted like values. This one is owned here and is
    // needed only for the call that follows.
    JSAtom name = JS_NewAtom(ctx, d.name);
    // Only registers the text: the engine gets the address of the table's own doc, not a copy made
    // here. The holder and the atom are still this function's to free afterwards. The result is
    // kept in r, not tested at once, so that the atom can be released first on both outcomes.
    int r = JS_DocumentLazily(ctx, holder, name, &d.doc);
    // Stands before the test of r so that the failure path does not need an atom release of its
    // own.
    JS_FreeAtom(ctx, name);
    // Negative means failure, as with other QuickJS calls that return int. Unlike a missing
    // holder, which is skipped, this ends the whole pass.
    if (r < 0) {
      // The early return bypasses the release after the loop, so the reference to the current
      // holder has to be given up here. The atom is already gone by now, and earlier holders were
      // freed when their runs ended.
      JS_FreeValue(ctx, holder);
      // By QuickJS convention this marker says that the error is kept in the context, where the
      // caller can fetch it or let it travel on. It carries no reference, so it need not be freed.
      return JS_EXCEPTION;
    }
  }
  // The loop frees a holder only when the next one begins, so the last run's object,
  // WeakSet.prototype as the table stands, is still held here. If it was missing the value is
  // undefined and the call does nothing.
  JS_FreeValue(ctx, holder);
  // Also the result when some or all holders were missing, so it means that no entry failed, not
  // that each one was attached.
  return JS_UNDEFINED;
}
