// Module functions made on first use: to scripts each is an ordinary data
// property holding the same function every time, in list order, with the
// list's flags; a name the object already holds is replaced as before.
#include "host/funclist.h"
#include <gtest/gtest.h>
#include "support/bare_context.h"

namespace {

JSValue js_answer(JSContext *ctx, JSValueConst, int, JSValueConst *) { return JS_NewInt32(ctx, 42); }
JSValue js_twice(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  int32_t n = 0;
  if (argc > 0) JS_ToInt32(ctx, &n, argv[0]);
  return JS_NewInt32(ctx, 2 * n);
}

const js_function_entry module_functions[] = {
    {"answer", 0, js_answer},
    {"twice", 1, js_twice},
};

std::string text(JSContext *ctx, JSValue v) {
  if (JS_IsException(v)) v = JS_GetException(ctx);
  const char *s = JS_ToCString(ctx, v);
  std::string out = s ? s : "";
  JS_FreeCString(ctx, s);
  JS_FreeValue(ctx, v);
  return out;
}

// A global m built by set_functions, after setup ran on it.
struct module_context : bare_context {
  explicit module_context(const char *setup = "", int flags = FUNCTION_FLAGS) {
    JS_FreeValue(ctx, eval(std::string("globalThis.m = {}; ") + setup));
    JSValue global = JS_GetGlobalObject(ctx);
    JSValue m = JS_GetPropertyStr(ctx, global, "m");
    set_functions(ctx, m, module_functions, flags);
    JS_FreeValue(ctx, m);
    JS_FreeValue(ctx, global);
  }
  std::string run(const char *src) { return text(ctx, eval(src)); }
};

TEST(LazyFunctions, LookLikeDataPropertiesHoldingOneFunction) {
  struct row {
    const char *code;
    const char *result;
  } rows[] = {
      {"Object.keys(m).join()", "answer,twice"},
      {"JSON.stringify(Object.getOwnPropertyDescriptor(m, 'twice'), (k, v) => typeof v === 'function' ? 'fn' : v)",
       "{\"value\":\"fn\",\"writable\":true,\"enumerable\":true,\"configurable\":true}"},
      {"[m.answer(), m.twice(21)].join()", "42,42"},
      {"[m.twice.name, m.twice.length, m.answer.length].join()", "twice,1,0"},
      {"m.answer === m.answer && m.twice === Object.getOwnPropertyDescriptor(m, 'twice').value", "true"},
      {"var seen = []; for (var k in m) seen.push(k); seen.join()", "answer,twice"},
      {"delete m.answer; [Object.keys(m).join(), 'answer' in m].join(' ')", "twice false"},
      {"m.twice = 5; m.twice", "5"},
      {"Object.freeze(m); [Object.isFrozen(m), m.twice(2)].join()", "true,4"},
  };
  for (const row &r : rows) {
    module_context mc;
    EXPECT_EQ(mc.run(r.code), r.result) << r.code;
  }
}

int64_t native_functions(JSRuntime *rt) {
  JSMemoryUsage u;
  JS_ComputeMemoryUsage(rt, &u);
  return u.c_func_count;
}

TEST(LazyFunctions, AreMadeWhenFirstReached) {
  bare_context bc;
  JSValue m = JS_NewObject(bc.ctx);
  int64_t before = native_functions(bc.rt);
  set_functions(bc.ctx, m, module_functions);
  EXPECT_EQ(native_functions(bc.rt), before) << "listing made no function";
  JSValue f = JS_GetPropertyStr(bc.ctx, m, "twice");
  EXPECT_EQ(native_functions(bc.rt), before + 1) << "reading one made that one";
  JS_FreeValue(bc.ctx, f);
  JS_FreeValue(bc.ctx, m);
}

TEST(LazyFunctions, KeepTheListFlags) {
  module_context mc("", JS_PROP_CONFIGURABLE);
  EXPECT_EQ(mc.run("var d = Object.getOwnPropertyDescriptor(m, 'answer'); [d.writable, d.enumerable, d.configurable].join()"),
            "false,false,true");
  EXPECT_EQ(mc.run("Object.keys(m).length"), "0");
}

TEST(LazyFunctions, ReplaceANameTheObjectHolds) {
  module_context mc("m.twice = 'old'; Object.defineProperty(m, 'answer', {get() { return 1; }, configurable: true});");
  EXPECT_EQ(mc.run("[m.twice(3), m.answer(), Object.keys(m).join()].join(' ')"), "6 42 twice,answer");
}

TEST(LazyFunctions, EachContextMakesItsOwn) {
  module_context one, two;
  JSValue f1 = one.eval("m.answer");
  JSValue f2 = two.eval("m.answer");
  EXPECT_NE(JS_VALUE_GET_PTR(f1), JS_VALUE_GET_PTR(f2));
  EXPECT_EQ(one.run("m.answer() + m.twice(1)"), "44");
  JS_FreeValue(one.ctx, f1);
  JS_FreeValue(two.ctx, f2);
}

}  // namespace
