// util.js and os.js loaded as modules over their native objects in a real
// actor context with the prelude.
#include <gtest/gtest.h>
#include <string>
#include "jsffi/os.h"
#include "jsffi/modules.h"
#include "support/script_support.h"

namespace {

// Boots a new context for each test and loads the util script over the native object. The native
// object is also kept as the global native_util, so a test can compare the two.
class UtilScriptTest : public ::testing::Test {
 protected:
  script_context c;

  void SetUp() override {
    ASSERT_EQ(c.boot(), "");
    // This reference is owned here. JS_SetPropertyStr takes over the value it is given, hence the
    // duplicate for the global, and the last line of SetUp releases the original.
    JSValue native = js_util_use(c.ctx);
    JSValue global = JS_GetGlobalObject(c.ctx);
    JS_SetPropertyStr(c.ctx, global, "native_util", JS_DupValue(c.ctx, native));
    JS_FreeValue(c.ctx, global);
    ASSERT_EQ(c.load_module("util", native, "util"), "");
    JS_FreeValue(c.ctx, native);
  }

  // Taking the array by reference lets the compiler supply its length, so tests pass a bare table.
  template <size_t N>
  void check(const expect_case (&cases)[N]) {
    c.check(cases);
  }
};

// The script has to add its functions to the native object and hand that same object back, not a
// wrapper.
TEST_F(UtilScriptTest, ModuleIsTheNativeObjectDocumented) {
  EXPECT_EQ(c.strict("util === native_util"), "true");
  // Names without a function or a doc string are collected in bad. An empty list gives "string "
  // with its trailing space, and a failure lists the names at fault.
  EXPECT_EQ(c.strict(R"(
    const names = ["guid", "insertion_sort", "deepfreeze", "dainty_assign", "get", "isEmpty", "dig", "access",
                   "mergekey", "merge", "copy", "obj_lerp", "normalizeSpacing"];
    const bad = names.filter(n => typeof util[n] !== "function" || typeof util[n][vantrel.DOC] !== "string");
    typeof util[vantrel.DOC] + " " + bad.join())"),
            "string ");
}

// The default is used only when a value is missing. A walk that meets null or 0 before the path
// ends returns that value instead, so {a: 0} with 'a.b' gives 0, not 7. An empty path gives
// undefined even with a default.
TEST_F(UtilScriptTest, Get) {
  const expect_case cases[] = {
      {"util.get({a: {b: [5]}}, 'a.b[0]')", "5"},
      {"util.get({a: {b: [5]}}, 'a.x', 7)", "7"},
      {"util.get({a: {b: [5]}}, ['a', 'b', 0])", "5"},
      {"util.get({a: {b: [{c: 'x'}]}}, 'a.b[0].c')", R"("x")"},
      {"util.get({a: 1}, '', 7)", "undefined"},
      {"util.get({a: null}, 'a.b.c', 7)", "null"},
      {"util.get({a: 0}, 'a.b', 7)", "0"},
      {"util.get(undefined, 'a', 7)", "7"},
  };
  check(cases);
}

// dig creates missing levels and keeps existing ones; without a value it ends in a new empty
// object, stored and returned. access only reads, and turns falsy results such as 0 and '' into
// undefined.
TEST_F(UtilScriptTest, DigAndAccess) {
  const expect_case cases[] = {
      {"(o => [util.dig(o, 'x.y.z', 1), o])({})", R"([1,{"x":{"y":{"z":1}}}])"},
      {"(o => { const d = util.dig(o, 'a.b'); return [d === o.a.b, d]; })({a: {k: 1}})", "[true,{}]"},
      {"(o => { util.dig(o, 'a.b', 2); return o; })({a: {k: 1}})", R"({"a":{"k":1,"b":2}})"},
      {"util.access({a: {b: 'x'}}, 'a.b')", R"("x")"},
      {"util.access({a: {b: 0}}, 'a.b')", "undefined"},
      {"util.access({a: {b: ''}}, 'a.b')", "undefined"},
      {"util.access({}, 'a.b')", "undefined"},
      {"util.access(null, 'a')", "TypeError: cannot read property of null"},
  };
  check(cases);
}

// Two numbers are horizontal then vertical, four are left, right, top, bottom, and three have no
// meaning, hence undefined. Strings count as 0 even when numeric, and absent or null sides become
// 0.
TEST_F(UtilScriptTest, NormalizeSpacing) {
  const expect_case cases[] = {
      {"util.normalizeSpacing([1, 2, 3])", "undefined"},
      {"util.normalizeSpacing(4)", R"({"l":4,"r":4,"t":4,"b":4})"},
      {"util.normalizeSpacing(null)", R"({"l":0,"r":0,"t":0,"b":0})"},
      {"util.normalizeSpacing('5')", R"({"l":0,"r":0,"t":0,"b":0})"},
      {"util.normalizeSpacing([1, 2])", R"({"l":1,"r":1,"t":2,"b":2})"},
      {"util.normalizeSpacing([1, 2, 3, 4])", R"({"l":1,"r":2,"t":3,"b":4})"},
      {"util.normalizeSpacing({l: 1, t: 0, b: null})", R"({"l":1,"r":0,"t":0,"b":0})"},
  };
  check(cases);
}

// merge joins nested objects and copies arrays, so the target does not share them with the source;
// null overwrites, while a null source is skipped. mergekey stores the source's own object when
// the target holds a plain number there.
TEST_F(UtilScriptTest, MergeAndMergekey) {
  const expect_case cases[] = {
      {"(s => { const t = util.merge({a: {x: 1}}, s); return [t, t.b !== s.b]; })({a: {y: 2}, b: [1]})",
       R"([{"a":{"x":1,"y":2},"b":[1]},true])"},
      {"util.merge({a: 1}, {a: null})", R"({"a":null})"},
      {"util.merge({}, {a: 1}, null, {b: 2})", R"({"a":1,"b":2})"},
      {"(t => { util.mergekey(t, undefined, 'a'); return t; })({a: 1})", R"({"a":1})"},
      {"(s => { const t = {a: 5}; util.mergekey(t, s, 'a'); return t.a === s.a; })({a: {y: 2}})", "true"},
      {"(t => { util.mergekey(t, {a: {y: [1]}}, 'a'); return t; })({})", R"({"a":{"y":[1]}})"},
      {"util.merge({}, {a: [{b: 1}, undefined]})", R"({"a":[{"b":1},null]})"},
  };
  check(cases);
}

// Only keys the target already has are taken, at nested levels too, so f and z are dropped.
// Functions are skipped, which leaves g at 1, and arrays are replaced by a copy.
TEST_F(UtilScriptTest, DaintyAssign) {
  const expect_case cases[] = {
      {"(() => { const t = {a: 1, b: {c: 2, d: 3}, e: [1], g: 1}; const s = {a: 5, b: {c: 9, z: 1}, e: [2, 3], "
       "f: 1, g: () => 0}; util.dainty_assign(t, s); return [t, t.e !== s.e, typeof t.g]; })()",
       R"([{"a":5,"b":{"c":9,"d":3},"e":[2,3],"g":1},true,"number"])"},
      {"(t => { util.dainty_assign(t, {a: null}); return t; })({a: 1})", R"({"a":null})"},
  };
  check(cases);
}

// Freezing must step over null members. isEmpty ignores inherited keys, and in copy the later
// source wins. Without a lerp method of its own, an object is blended key by key: 0 to 2 at 0.5 is
// 1, 10 to 20 is 15.
TEST_F(UtilScriptTest, FreezeEmptyCopyLerp) {
  const expect_case cases[] = {
      {"(o => { util.deepfreeze(o); return [Object.isFrozen(o), Object.isFrozen(o.a), Object.isFrozen(o.a.b)]; })"
       "({a: {b: {}}})",
       "[true,true,true]"},
      {"(o => { util.deepfreeze(o); return Object.isFrozen(o.n); })({n: null, s: 'x'})", "true"},
      {"util.isEmpty({})", "true"},
      {"util.isEmpty({a: 1})", "false"},
      {"util.isEmpty(Object.create({a: 1}))", "true"},
      {"(p => { const o = util.copy(p, {a: 1}, {b: 2, a: 3}); return [Object.getPrototypeOf(o) === p, o]; })"
       "({k: 1})",
       R"([true,{"a":3,"b":2}])"},
      {"util.obj_lerp({lerp: (b, t) => b * t}, 4, 0.5)", "2"},
      {"(n => util.obj_lerp({x: n(0), y: n(10)}, {x: 2, y: 20}, 0.5))"
       "(v => ({lerp: (b, t) => v + (b - v) * t}))",
       R"({"x":1,"y":15})"},
  };
  check(cases);
}

// Each source reaches a shared prototype through "__proto__", "constructor"
// or "prototype" when those keys are followed.
TEST_F(UtilScriptTest, PrototypeKeysAreNeverWrittenThrough) {
  // JSON.parse creates an ordinary own key named "__proto__", whereas an object literal would set
  // the prototype and leave no key to merge.
  const char *attacks[] = {
      R"(util.merge({}, JSON.parse('{"__proto__": {"polluted": 1}}')))",
      R"(util.mergekey({}, JSON.parse('{"__proto__": {"polluted": 1}}'), "__proto__"))",
      R"(util.mergekey(Object, {prototype: {polluted: 1}}, "prototype"))",
      R"(util.dainty_assign({}, JSON.parse('{"constructor": {"prototype": {"toString": 5}}}')))",
      R"(util.dainty_assign({}, JSON.parse('{"__proto__": {"hasOwnProperty": 5}}')))",
      R"(util.dig({}, "__proto__.polluted", 1))",
      R"(util.dig({}, "constructor.prototype.polluted", 1))",
  };
  for (const char *attack : attacks) {
    SCOPED_TRACE(attack);
    // Each source gets its own context, so a prototype changed by one cannot alter the result of
    // the next.
    script_context fresh;
    ASSERT_EQ(fresh.boot(), "");
    JSValue native = js_util_use(fresh.ctx);
    ASSERT_EQ(fresh.load_module("util", native, "util"), "");
    JS_FreeValue(fresh.ctx, native);
    // void discards the helper's return value, so anything other than "undefined" here means the
    // call threw.
    EXPECT_EQ(fresh.strict(std::string("void (") + attack + ")"), "undefined");
    // The first item is undefined and joins as nothing, hence the leading comma. The last item
    // counts enumerable keys added to Object.prototype.
    EXPECT_EQ(fresh.strict("[({}).polluted, typeof Object.prototype.toString, "
                           "typeof Object.prototype.hasOwnProperty, Object.keys(Object.prototype).length].join()"),
              ",function,function,0");
  }
}

// Refused keys must not end the merge: "a" and "proto" still arrive. dig returns the value it was
// given for a refused path, and the object gains no key of its own.
TEST_F(UtilScriptTest, OtherKeysStillMergeBesidePrototypeKeys) {
  const expect_case cases[] = {
      {R"(util.merge({}, JSON.parse('{"__proto__": {"p": 1}, "a": {"b": 1}, "proto": 2}')))",
       R"({"a":{"b":1},"proto":2})"},
      {R"((o => { const d = util.dig(o, "constructor.x", 3); return [d, Object.keys(o)]; })({}))", "[3,[]]"},
  };
  check(cases);
}

// The os script is loaded over its native object in the same way, and must also return that object
// itself.
TEST(OsScriptTest, SystemFunctionsCarryOneLineDocstrings) {
  script_context c;
  ASSERT_EQ(c.boot(), "");
  JSValue native = js_os_use(c.ctx);
  JSValue global = JS_GetGlobalObject(c.ctx);
  // The property takes over a reference, so a duplicate is passed; the original is still needed
  // for load_module.
  JS_SetPropertyStr(c.ctx, global, "native_os", JS_DupValue(c.ctx, native));
  JS_FreeValue(c.ctx, global);
  ASSERT_EQ(c.load_module("os", native, "os_module"), "");
  JS_FreeValue(c.ctx, native);
  // A doc string must be present, non-empty and free of line breaks. With nothing to report, bad
  // joins to an empty text after "true ".
  EXPECT_EQ(c.strict(R"(
    const names = ["platform", "arch", "totalmem", "freemem", "hostname", "version", "kill", "exit", "now",
                   "openurl", "sleep", "battery_pct", "battery_voltage", "battery_seconds", "power_state", "on",
                   "rusage", "mallinfo", "env", "system"];
    const bad = names.filter(n => {
      const d = os_module[n][vantrel.DOC];
      return typeof d !== "string" || d.length === 0 || d.includes("\n");
    });
    (os_module === native_os) + " " + bad.join())"),
            "true ");
}

}  // namespace
