// The prelude run in a real actor context: its additions, their property
// flags and the documentation it attaches.
#include <gtest/gtest.h>
#include <string>
#include "support/script_support.h"

namespace {

// GoogleTest builds a new fixture for each test, so each one boots the prelude into its own
// script_context. A test may therefore leave changed globals or prototypes behind without
// affecting another.
class PreludeTest : public ::testing::Test {
 protected:
  script_context c;
  // Sorted, comma-joined names of the globals as they were before boot; DefinesNoGlobals compares
  // them with the names found afterwards.
  std::string globals_before;

  void SetUp() override {
    // This must run before boot(). Taken later, the list would already hold whatever the prelude
    // had added, and the comparison in DefinesNoGlobals would prove nothing. Sorting makes the
    // result independent of the order of definition.
    globals_before = c.run("Object.getOwnPropertyNames(globalThis).sort().join()");
    // An empty string stands for a successful boot. A fatal failure in SetUp keeps the test body
    // from running, so a broken prelude is reported here and not as a long list of failed
    // expressions.
    ASSERT_EQ(c.boot(), "");
  }

  // Taking the table by reference to an array lets the compiler deduce N, so a row can be added to
  // a table without a count to keep in step. A table decayed to a pointer would not match.
  template <size_t N>
  void check(const expect_case (&cases)[N]) {
    c.check(cases);
  }
};

// Expected strings carry their own quotes, which tells an empty string from undefined. The rows
// fix the edge cases: name() cuts at the last dot, so "a.b.c" gives "a.b", and updir() cuts at the
// last slash, so "a/b/" gives "a/b". Without a slash dir(), base() and updir() all give "", while
// name() still works on "main.js". up_path() drops the folder nearest the file: "a/b/c.txt"
// becomes "a/c.txt".
TEST_F(PreludeTest, PathFunctions) {
  const expect_case cases[] = {
      {R"("a/b/c.png".ext())", R"("png")"},
      {R"("a/b/c.png".strip_ext())", R"("a/b/c")"},
      {R"("a/b/c.png".name())", R"("c")"},
      {R"("a/b/c.png".dir())", R"("a/b")"},
      {R"("a/b/c.png".base())", R"("c.png")"},
      {R"("c.png".dir())", R"("")"},
      {R"("c.png".base())", R"("")"},
      {R"("scripts/modules/io.js".name())", R"("io")"},
      {R"("main.js".name())", R"("main")"},
      {R"("a.b.c".name())", R"("a.b")"},
      {R"("a/b/c.png".set_name("d"))", R"("a/b/d.png")"},
      {R"("a/b/c".updir())", R"("a/b")"},
      {R"("a/b/".updir())", R"("a/b")"},
      {R"("abc".updir())", R"("")"},
      {R"("a/b/c.txt".up_path())", R"("a/c.txt")"},
      {R"("b/c.txt".up_path())", R"("c.txt")"},
      {R"("abc".ext())", R"("")"},
      {R"("abc".strip_ext())", R"("abc")"},
  };
  check(cases);
}

// A missing separator gives different results: fromfirst, tofirst and tolast return the whole
// text, but fromlast returns "". rm(1, 3) removes indexes 1 and 2, the end being exclusive. next()
// reads a string as a pattern, since an escaped dot finds the dot in "a.b" at 1. In prev() the
// second argument is where to start and the third how many matches to go back: in "a/b/c" one step
// gives 3, two give 1 and five run out at 0. A plain miss also gives 0, not -1.
TEST_F(PreludeTest, TextFunctions) {
  const expect_case cases[] = {
      {R"("abc".rm(1))", R"("ac")"},
      {R"("abcdef".rm(1, 3))", R"("adef")"},
      {R"("a.b".fromfirst("x"))", R"("a.b")"},
      {R"("a.b".tofirst("x"))", R"("a.b")"},
      {R"("a.b.c".fromfirst("."))", R"("b.c")"},
      {R"("a::b::c".fromfirst("::"))", R"("b::c")"},
      {R"("a.b.c".tofirst("."))", R"("a")"},
      {R"("a.b.c".tolast("."))", R"("a.b")"},
      {R"("abc".tolast("."))", R"("abc")"},
      {R"("a.b.c".fromlast("."))", R"("c")"},
      {R"("abc".fromlast("."))", R"("")"},
      {R"("hello".next("l"))", "2"},
      {R"("hello".next("l", 3))", "3"},
      {R"("hello".next("z"))", "-1"},
      {R"("hello".next("l", 9))", "-1"},
      {R"("hello".next(["o", "x"]))", "4"},
      {R"("a.b".next("\\."))", "1"},
      {R"("a/b/c".prev("/"))", "3"},
      {R"("a/b/c".prev("/", 3))", "1"},
      {R"("a/b/c".prev("/", 0, 2))", "1"},
      {R"("a/b/c".prev("/", 0, 5))", "0"},
      {R"("abc".prev("/"))", "0"},
      {R"("abc".prev("a", 9))", "-1"},
      {R"(typeof "abc".tofirst("x"))", R"("string")"},
  };
  check(cases);
}

// 'filter!' changes the array itself and returns it, yet its callback sees the original indexes:
// after 2 is rejected at index 1, 3 still arrives with index 2. delete() removes just the first
// strict match, so '1' leaves [1, 2] alone. copy() is deep and keeps holes. wrapped(3) on [1, 2]
// appends 1, 2 and then undefined, shown as null, because it does not go round twice. wrap_idx(7)
// on three elements is 7 - 2 * 3 = 1, and negative indexes come back unchanged.
TEST_F(PreludeTest, ArrayFunctions) {
  const expect_case cases[] = {
      {"(a => [a['filter!'](x => x % 2 === 0) === a, a])([1, 2, 3, 4])", "[true,[2,4]]"},
      {"[1, 3, 5, 6, 7]['filter!'](x => x % 2 === 0)", "[6]"},
      {"(a => { const seen = []; a['filter!'](function (e, i, arr) { seen.push([e, i, this === a && arr === a]); "
       "return e !== 2; }); return seen; })([1, 2, 3])",
       "[[1,0,true],[2,1,true],[3,1,true]]"},
      {"(a => [a.delete(1), a])([1, 2, 1])", "[null,[2,1]]"},
      {"(a => { a.delete(9); a.delete('1'); return a; })([1, 2])", "[1,2]"},
      {"(s => { const c = s.copy(); return [c[0] !== s[0], c[0].a !== s[0].a, c]; })([{a: [1]}])",
       R"([true,true,[{"a":[1]}]])"},
      {"(c => [1 in c, c.length])([1, , 3].copy())", "[false,3]"},
      {"[undefined, 2].copy()", "[null,2]"},
      {"[1, 2].equal([1, 2])", "true"},
      {"[1, 2].equal(null)", "false"},
      {"[1, 2].equal(undefined)", "false"},
      {"[1, {a: 1}].equal([1, {a: 1}])", "true"},
      {"[1, 2].equal([1, 3])", "false"},
      {"[1].equal([1, 2])", "false"},
      {"(a => a.equal(a))([1])", "true"},
      {"[1, 2, 3].last()", "3"},
      {"[].last()", "undefined"},
      {"[1, 2, 3].wrapped(2)", "[1,2,3,1,2]"},
      {"[1, 2].wrapped(3)", "[1,2,1,2,null]"},
      {"[1, 2, 3].wrap_idx(7)", "1"},
      {"[1, 2, 3].wrap_idx(-1)", "-1"},
      {"[1, 2, 3].wrap_idx(2)", "2"},
      {"[1, 2, 3].wrap_idx(3)", "0"},
      {"[1, 2, 3].wrap_idx(7.5)", "1.5"},
      {"[1, 2, 3].wrap_idx(3e300) < 3", "true"},
      {"[1, 2, 3].mirrored()", "[1,2,3,2,1]"},
      {"[1].mirrored()", "[1]"},
      {"(a => a.mirrored() !== a)([1])", "true"},
      {"[].mirrored()", "[]"},
  };
  check(cases);
}

// The old loop never left an empty array or an infinite index; a modulo
// ends at once and has no index to give.
TEST_F(PreludeTest, WrapIdxTerminatesWithoutAnIndex) {
  // In JavaScript a remainder by zero and the remainder of Infinity are both NaN, which covers the
  // first three rows. The script asks Number.isNaN because NaN does not equal itself. The last row
  // shows that a negative index is returned before the length matters, even for an empty array.
  const expect_case cases[] = {
      {"Number.isNaN([].wrap_idx(0))", "true"},
      {"Number.isNaN([].wrap_idx(5))", "true"},
      {"Number.isNaN([1, 2, 3].wrap_idx(Infinity))", "true"},
      {"[].wrap_idx(-2)", "-2"},
  };
  check(cases);
}

TEST_F(PreludeTest, WrappedPastTheLongestArrayThrows) {
  // The whole error text is compared, so a change of error type or message fails here as well as a
  // call that returns.
  EXPECT_EQ(c.strict("[1].wrapped(Infinity)"), "RangeError: invalid array length");
}

// Padding with undefined past the array's own elements is capped: a count
// like 2^31 throws at once instead of filling memory.
TEST_F(PreludeTest, WrappedWithARunawayCountThrows) {
  // Far past the limit: the expected result is the same error text that an infinite count gives.
  EXPECT_EQ(c.strict("[1, 2].wrapped(2 ** 31)"), "RangeError: invalid array length");
  // These two lines hold the boundary for a two-element array. A count of 1048576, or 2 to the
  // 20th, passes and gives 2 + 1048576 = 1048578 elements; one more throws.
  EXPECT_EQ(c.strict("[1, 2].wrapped(1048577)"), "RangeError: invalid array length");
  EXPECT_EQ(c.strict("[1, 2].wrapped(1048576).length"), "1048578");
}

// Object.mixin copies property descriptors, so a getter arrives as a getter and not as its current
// value, and symbol keys come along. A number as source changes nothing, while null throws. The
// method form returns undefined, shown as null inside an array, and given a string it calls the
// global use() and mixes in the result, or nothing if that is undefined. The rows that define
// use() delete it again, so later rows do not find it. Object.mixin itself stays writable,
// enumerable and configurable, unlike the prototype additions.
TEST_F(PreludeTest, ObjectMixin) {
  const expect_case cases[] = {
      {"(s => { const t = Object.mixin({}, {get g() { return 5; }, [s]: 1}); "
       "return [typeof Object.getOwnPropertyDescriptor(t, 'g').get, t.g, t[s]]; })(Symbol())",
       R"(["function",5,1])"},
      {"(t => Object.mixin(t, 5) === t && Object.keys(t).length === 1)({a: 1})", "true"},
      {"Object.mixin({}, null)", "TypeError: cannot convert to object"},
      {"(d => [d.writable, d.enumerable, d.configurable])(Object.getOwnPropertyDescriptor(Object, 'mixin'))",
       "[true,true,true]"},
      {"(o => [o.mixin({a: 1}), o.a])({})", "[null,1]"},
      {"(() => { globalThis.use = name => ({from: name}); const o = {}; o.mixin('color'); "
       "delete globalThis.use; return o.from; })()",
       R"("color")"},
      {"(() => { globalThis.use = () => undefined; const o = {}; o.mixin('none'); "
       "delete globalThis.use; return Object.keys(o); })()",
       "[]"},
  };
  check(cases);
}

// This is JavaScript source to be pasted into a script, not JSON, so the first item of a row is
// the live prototype object. It holds 15 + 8 + 1 = 24 names, and the test below expects that
// number.
constexpr const char *ADDITIONS = R"([
  [String.prototype, ["rm", "tolast", "dir", "next", "prev", "strip_ext", "ext", "up_path", "fromlast",
                      "tofirst", "fromfirst", "name", "set_name", "base", "updir"]],
  [Array.prototype, ["filter!", "delete", "copy", "equal", "last", "wrapped", "wrap_idx", "mirrored"]],
  [Object.prototype, ["mixin"]],
])";

// Own descriptors are read, so a function merely inherited from another prototype does not pass. A
// name is wrong if it is missing, is not a function or has one of its three flags set.
TEST_F(PreludeTest, AdditionsAreFixedAndHidden) {
  std::string src = std::string("const additions = ") + ADDITIONS + R"(;
    const wrong = [];
    let count = 0;
    for (const [proto, names] of additions)
      for (const name of names) {
        count++;
        const d = Object.getOwnPropertyDescriptor(proto, name);
        if (!d || typeof d.value !== "function" || d.writable || d.enumerable || d.configurable) wrong.push(name);
      }
    count + " " + wrong.join())";
  // The expected text is the count, a space and an empty list of wrong names, so the trailing
  // space matters. Counting guards against a table that was emptied by mistake, and a failure
  // prints the offending names.
  EXPECT_EQ(c.strict(src), "24 ");
}

TEST_F(PreludeTest, AdditionsStayOutOfForIn) {
  // A for-in loop also walks the prototype chain, so an enumerable addition would appear after the
  // own keys of the array, the string and the object. Just 0,1 then 0,1 then a may come out.
  EXPECT_EQ(c.strict("const k = []; for (const i in [1, 2]) k.push(i); for (const i in 'ab') k.push(i); "
                     "for (const i in {a: 1}) k.push(i); k.join()"),
            "0,1,0,1,a");
}

TEST_F(PreludeTest, AdditionsCannotBeReplaced) {
  // Writing to a read-only property throws in strict code.
  EXPECT_EQ(c.strict("Array.prototype.last = 1"), "TypeError: 'last' is read-only");
  EXPECT_EQ(c.strict("String.prototype.dir = 1"), "TypeError: 'dir' is read-only");
  // Sloppy code ignores the same write silently, so the test checks that the function is still in
  // place.
  EXPECT_EQ(c.run("Array.prototype.last = 1; typeof [].last"), "function");
}

// Both lists are sorted and joined the same way, so one string comparison finds a name that was
// added or one that was lost.
TEST_F(PreludeTest, DefinesNoGlobals) {
  // The stand-in json is the test's own global.
  EXPECT_EQ(c.run("Object.getOwnPropertyNames(globalThis).filter(n => n !== 'json').sort().join()"),
            globals_before);
}

// Source text like ADDITIONS, but covering built-in functions next to the prelude's own. Names are
// looked up on the object of their row. A name that does not exist makes the script throw, and the
// error text then fails the test too.
constexpr const char *DOCUMENTED = R"([
  [Object, ["mixin", "id", "create", "getPrototypeOf", "setPrototypeOf", "defineProperty", "defineProperties",
            "getOwnPropertyNames", "getOwnPropertySymbols", "groupBy", "keys", "values", "entries",
            "isExtensible", "preventExtensions", "getOwnPropertyDescriptor", "getOwnPropertyDescriptors", "is",
            "assign", "seal", "freeze", "isSealed", "isFrozen", "fromEntries", "hasOwn"]],
  [Object.prototype, ["mixin", "toString", "toLocaleString", "valueOf", "hasOwnProperty", "isPrototypeOf",
                      "propertyIsEnumerable"]],
  [String.prototype, ["rm", "tolast", "dir", "next", "prev", "strip_ext", "ext", "up_path", "fromlast",
                      "tofirst", "fromfirst", "name", "set_name", "base", "updir",
                      "at", "charCodeAt", "charAt", "concat", "codePointAt", "isWellFormed", "toWellFormed",
                      "indexOf", "lastIndexOf", "includes", "endsWith", "startsWith", "match", "matchAll",
                      "search", "split", "substring", "substr", "slice", "repeat", "replace", "replaceAll",
                      "padEnd", "padStart", "trim", "trimEnd", "trimRight", "trimStart", "trimLeft", "toString",
                      "valueOf", "__quote", "toLowerCase", "toUpperCase", "toLocaleLowerCase",
                      "toLocaleUpperCase", "anchor", "big", "blink", "bold", "fixed", "fontcolor", "fontsize",
                      "italics", "link", "small", "strike", "sub", "sup"]],
  [Array.prototype, ["filter!", "delete", "copy", "equal", "last", "wrapped", "wrap_idx", "mirrored",
                     "at", "with", "concat", "every", "some", "forEach", "map", "filter", "reduce",
                     "reduceRight", "fill", "find", "findIndex", "findLast", "findLastIndex", "indexOf",
                     "lastIndexOf", "includes", "join", "toString", "toLocaleString", "pop", "push", "shift",
                     "unshift", "reverse", "toReversed", "sort", "toSorted", "slice", "splice", "toSpliced",
                     "copyWithin", "flatMap", "flat", "values", "keys", "entries"]],
  [String, ["fromCharCode", "fromCodePoint", "raw"]],
  [Number, ["parseInt", "parseFloat", "isNaN", "isFinite", "isInteger", "isSafeInteger"]],
  [Array, ["isArray", "from", "of"]],
  [Symbol, ["for", "keyFor"]],
  [Math, ["min", "max", "abs", "floor", "ceil", "round", "sqrt", "acos", "asin", "atan", "atan2", "cos", "exp",
          "log", "pow", "sin", "tan", "trunc", "sign", "cosh", "sinh", "tanh", "acosh", "asinh", "atanh", "expm1",
          "log1p", "log2", "log10", "cbrt", "hypot", "random", "fround", "imul", "clz32"]],
  [Map.prototype, ["set", "get", "has", "delete", "clear", "forEach", "values", "keys", "entries"]],
  [Set.prototype, ["add", "has", "delete", "clear", "forEach", "values", "keys", "entries"]],
  [WeakMap.prototype, ["set", "get", "has", "delete"]],
  [WeakSet.prototype, ["add", "has", "delete"]],
])";

// Every docstring: description lines, ":param name: text" lines and at
// most one ":return:" line, stored on the function itself.
TEST_F(PreludeTest, EveryListedMemberHasADocstring) {
  // The docstring must be an own property of the function under the vantrel.DOC key, so text
  // inherited from Function.prototype does not count. After trimming, ":param x: text" passes, but
  // ":param x:" fails because the pattern wants a space and then text. The first line must be
  // description, not a ":" field.
  std::string src = std::string("const documented = ") + DOCUMENTED + R"(;
    const DOC = vantrel.DOC;
    const bad = [];
    const well_formed = text => {
      const lines = text.split("\n").map(l => l.trim());
      const returns = lines.filter(l => l.startsWith(":return:")).length;
      const params = lines.filter(l => l.startsWith(":param"));
      return text.length > 0 && returns <= 1 && params.every(l => /^:param \w+: \S/.test(l)) &&
             !lines[0].startsWith(":");
    };
    for (const [obj, names] of documented)
      for (const name of names) {
        const doc = Object.getOwnPropertyDescriptor(obj[name], DOC);
        if (!doc || typeof doc.value !== "string" || !well_formed(doc.value)) bad.push(name);
      }
    bad.join())";
  // An empty string means no name was collected; otherwise the failure prints the names whose
  // docstring is missing or malformed.
  EXPECT_EQ(c.strict(src), "");
}

// Map and Set hold an object with doc and size here, because size is a getter that throws when
// read on the prototype and so yields no function to look a docstring up on. WeakMap and WeakSet
// have no size and hold plain text. The last row makes sure that two functions do not share one
// text.
TEST_F(PreludeTest, CollectionPrototypesAreDocumented) {
  const expect_case cases[] = {
      {"(d => [typeof d.doc, typeof d.size])(Map.prototype[vantrel.DOC])", R"(["string","string"])"},
      {"(d => [typeof d.doc, typeof d.size])(Set.prototype[vantrel.DOC])", R"(["string","string"])"},
      {"typeof WeakMap.prototype[vantrel.DOC]", R"("string")"},
      {"typeof WeakSet.prototype[vantrel.DOC]", R"("string")"},
      {"Object.id[vantrel.DOC].includes('unique')", "true"},
      {"['add', 'sub', 'div'].map(k => typeof Array.prototype[k][vantrel.DOC])", R"(["string","string","string"])"},
      {"typeof Array.prototype.last[vantrel.DOC]", R"("string")"},
      {"Array.prototype.last[vantrel.DOC] !== Array.prototype.copy[vantrel.DOC]", "true"},
  };
  check(cases);
}

// The prelude attaches properties to built-in functions, so a few are run after boot to show that
// sorting, splitting, Map and Object.keys still give their normal results.
TEST_F(PreludeTest, BuiltinsBehaveAsBefore) {
  const expect_case cases[] = {
      {"[3, 1, 2].sort()", "[1,2,3]"},
      {"'a-b'.split('-')", R"(["a","b"])"},
      {"new Map([[1, 2]]).size", "1"},
      {"Object.keys({a: 1, b: 2})", R"(["a","b"])"},
  };
  check(cases);
}

}  // namespace
