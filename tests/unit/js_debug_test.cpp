// The js and debug modules in a real actor context, taken the way scripts
// take them and with their module scripts run over them.
#include <gtest/gtest.h>
#include <pthread.h>
#include <cstdint>
#include <string>
#include "jsffi/modules.h"
#include "jsffi/js.h"
#include "support/script_support.h"

namespace {

// One row of a table run by check: a script expression and the exact text its JSON form, or the
// error it throws, must come out as.
struct expect_case {
  const char *expr;
  const char *expected;
};

class JsDebugTest : public ::testing::Test {
 protected:
  script_context c;

  void SetUp() override {
    // ASSERT stops SetUp here when boot reports an error, so no test body runs on a context that
    // failed to start.
    ASSERT_EQ(c.boot(), "");
    // Both modules become globals because every test reaches them by name from script. The
    // trailing typeof makes the script yield "function" only if js really loaded.
    ASSERT_EQ(c.strict("globalThis.js = use_embed('js'); globalThis.debug = use_embed('debug'); typeof js.eval"),
              "function");
  }

  // A hook stored by a test is a counted reference held in the actor struct. It is released here,
  // while the context still exists, since the member c is destroyed only after TearDown. Resetting
  // the field to undefined leaves nothing that could be freed twice.
  void TearDown() override {
    JS_FreeValue(c.ctx, c.a.cycle_hook);
    c.a.cycle_hook = JS_UNDEFINED;
  }

  // Each expression runs inside its own arrow function and through JSON.stringify, so a string
  // result is expected with its quotes, as in "number", while a thrown error arrives as bare text.
  // An undefined result has no JSON form and reads as undefined.
  void check(const expect_case *cases, size_t n) {
    for (size_t i = 0; i < n; i++) {
      SCOPED_TRACE(cases[i].expr);
      EXPECT_EQ(c.strict(std::string("JSON.stringify((() => ") + cases[i].expr + ")())"), cases[i].expected);
    }
  }
  // Takes the row count from the array type, so a table can grow without a separate length to keep
  // in step.
  template <size_t N>
  void check(const expect_case (&cases)[N]) {
    check(cases, N);
  }

  // Asks the engine itself rather than js.memstate, so the binding is not checked against its own
  // report. The field is signed, so a limit of SIZE_MAX reads back as -1.
  int64_t malloc_limit() {
    JSMemoryUsage u;
    JS_ComputeMemoryUsage(c.rt, &u);
    return u.malloc_limit;
  }
};

TEST_F(JsDebugTest, ModulesListTheirFunctionsInOrder) {
  // Each entry is name/length in property creation order, so adding, moving or re-declaring a
  // function with another argument count changes this string.
  EXPECT_EQ(c.strict("Object.keys(js).map(k => k + '/' + js[k].length).join()"),
            "cycle_hook/1,dump_shapes/0,dump_atoms/0,dump_class/0,dump_objects/0,dump_type_overheads/0,"
            "stack_info/0,calc_mem/1,mem/1,mem_limit/1,gc_threshold/1,max_stacksize/1,memstate/0,gc/0,eval/2,"
            "rt_info/0");
  EXPECT_EQ(c.strict("Object.keys(debug).map(k => k + '/' + debug[k].length).join()"),
            "stack_depth/0,build_backtrace/0,closure_vars/1,local_vars/1,fn_info/1,backtrace_fns/0,dump_obj/1");
  // Each use_embed call hands out a fresh object, so changes made to one copy do not show on
  // another.
  EXPECT_EQ(c.strict("use_embed('js') !== js && use_embed('debug') !== debug"), "true");
}

TEST_F(JsDebugTest, EvalIsAStrictGlobalScript) {
  // Strictness shows in the undeclared x = 1 throwing; global scope shows in the var row, where
  // the script returns 4 and globalThis.declared adds another 4 to give 8. A source that is not a
  // string is converted first, so 12 evaluates to 12.
  const expect_case cases[] = {
      {"js.eval('t.js', '1+2') === 3", "true"},
      {"js.eval('t.js', 'x = 1')", "ReferenceError: 'x' is not defined"},
      {"js.eval('t.js', 'var declared = 4; declared') + globalThis.declared", "8"},
      {"js.eval('t.js', '1 +')", "SyntaxError: unexpected token in expression: ''"},
      {"(() => { try { js.eval('named.js', 'throw new Error(\"e\")'); } catch (e) { return e.stack.includes('named.js'); } })()",
       "true"},
      {"js.eval('t.js', 12)", "12"},
  };
  check(cases);
}

// Negative, NaN and huge numbers were cast to unsigned sizes, which is
// undefined; they saturate now.
TEST_F(JsDebugTest, MemLimitSaturates) {
  // Below zero and NaN go to 0, fractions are cut off (1.9 gives 1), and values too large for the
  // type go to SIZE_MAX, seen here as -1.
  const struct {
    const char *arg;
    int64_t limit;
  } cases[] = {
      {"-1", 0}, {"NaN", 0}, {"'abc'", 0}, {"-1e300", 0}, {"1.9", 1}, {"500000", 500000}, {"1e300", -1}, {"Infinity", -1},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.arg);
    JSValue v = c.eval((std::string("js.mem_limit(") + k.arg + ")").c_str());
    EXPECT_FALSE(JS_IsException(v));
    JS_FreeValue(c.ctx, v);
    EXPECT_EQ(malloc_limit(), k.limit);
    // Lifted before the next round, since under a limit of 0 the next eval could not allocate what
    // it needs to compile.
    JS_SetMemoryLimit(c.rt, SIZE_MAX);
  }
}

// Out of memory while throwing leaves no error object; the engine then
// recursed on it, throwing again, until the stack ran out.
TEST_F(JsDebugTest, AllocationPastTheLimitThrowsWithoutCrashing) {
  // Three starting points: no memory allowed at all, a limit 50000 bytes under what is already in
  // use, and one with 20000 bytes of room that the loop has to use up.
  for (const char *limit : {"-1", "js.memstate().malloc_size - 50000", "js.memstate().malloc_size + 20000"}) {
    SCOPED_TRACE(limit);
    std::string src = std::string("js.mem_limit(") + limit +
                      "); const a = []; try { for (;;) a.push({x: [1, 2, 3], s: 'text' + a.length}); } "
                      "catch (e) { e.message; }";
    JSValue v = c.eval(src.c_str());
    EXPECT_TRUE(JS_IsException(v));
    // The limit goes first so that the cleanup and the follow-up script can allocate. Taking the
    // pending exception clears it from the context and passes ownership here, hence the free; the
    // array script then proves the context still works.
    JS_SetMemoryLimit(c.rt, SIZE_MAX);
    JS_FreeValue(c.ctx, JS_GetException(c.ctx));
    EXPECT_EQ(c.run("[1, 2].length"), "2");
  }
}

// A turn calling a handler that is no function, once memory is exhausted:
// the TypeError has no object to live in, and the engine recursed on
// defining its stack until the thread's stack ran out.
TEST_F(JsDebugTest, ThrowingFromHostCodeAtTheLimitDoesNotCrash) {
  // Created before the limit drops, because evaluating anything afterwards would itself fail. It
  // is a plain integer with no reference count, so it needs no free. Calling it straight through
  // JS_Call puts the throw in host code with no script frame around it.
  JSValue handler = c.eval("5");
  c.run("js.mem_limit(-1)");
  JSValue r = JS_Call(c.ctx, handler, JS_UNDEFINED, 0, nullptr);
  JS_SetMemoryLimit(c.rt, SIZE_MAX);
  EXPECT_TRUE(JS_IsException(r));
  JS_FreeValue(c.ctx, JS_GetException(c.ctx));
  EXPECT_EQ(c.run("[1, 2].length"), "2");
}

TEST_F(JsDebugTest, GcThresholdSaturates) {
  // The 1e300 row reads the threshold through rt_info, where the saturated value, about 1.8e19,
  // shows as a large positive number. Ordinary values such as 300000 come back exactly.
  const expect_case cases[] = {
      // 0 makes the next allocation collect, which sets a threshold of its own.
      {"(js.gc_threshold(-1), js.rt_info().malloc_gc_threshold < 1e7)", "true"},
      {"(js.gc_threshold(NaN), js.memstate().gc_threshold < 1e7)", "true"},
      {"(js.gc_threshold(300000), js.memstate().gc_threshold)", "300000"},
      {"(js.gc_threshold(1e300), js.rt_info().malloc_gc_threshold > 1e19)", "true"},
      {"(js.gc_threshold(262144), js.rt_info().malloc_gc_threshold)", "262144"},
  };
  check(cases);
}

// The pending addition keeps every level's frame alive, and 1e8 levels are far more than a thread
// stack can hold, so the script can only end in the overflow error.
constexpr const char *DEEP_RECURSION = R"(
  function deep(n) { return n === 0 ? 0 : 1 + deep(n - 1); }
  deep(1e8))";

// 0 switched the engine's check off and a size past the thread's stack let
// recursion run off its end: both crashed the process.
TEST_F(JsDebugTest, MaxStacksizeNeverDisablesTheOverflowCheck) {
  const char *requests[] = {"0", "-5", "NaN", "1e300", "64 * 1024 * 1024 * 1024"};
  for (const char *request : requests) {
    SCOPED_TRACE(request);
    std::string src = std::string("js.max_stacksize(") + request + ");" + DEEP_RECURSION;
    // The request is part of the source, so it is made anew on each of the two paths, and the
    // limit has to suit the stack that path runs on.
    EXPECT_EQ(c.run_on_thread(src.c_str()), "InternalError: stack overflow");
    EXPECT_EQ(c.run(src.c_str()), "InternalError: stack overflow");
  }
}

TEST_F(JsDebugTest, MaxStacksizeClampsToTheThreadStack) {
  // Reads the real bounds of the calling thread's stack, which the clamped limit is compared with.
  // For an 8 MiB stack the result must lie strictly between 4194304 and 8388608.
  pthread_attr_t attr;
  ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
  void *low = nullptr;
  size_t size = 0;
  pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  c.run("js.max_stacksize(0)");
  double clamped = std::stod(c.run("js.stack_info().maxSize"));
  EXPECT_GT(clamped, static_cast<double>(size) / 2);
  EXPECT_LT(clamped, static_cast<double>(size));
  // A size that fits the thread's stack is taken unchanged, and the next line shows that it is
  // enforced too.
  EXPECT_EQ(c.run("js.max_stacksize(3000000); js.stack_info().maxSize"), "3000000");
  EXPECT_EQ(c.run("js.max_stacksize(3000000); (function f() { return f(); })()"), "InternalError: stack overflow");
  c.run("js.max_stacksize(4194304)");
}

TEST_F(JsDebugTest, CycleHookReleasesTheFunctionItReplaces) {
  JSValue first = c.eval("(function first() {})");
  JSValue second = c.eval("(function second() {})");
  // Reads the count from the header at the start of a heap value, so it may only be given objects,
  // never numbers or undefined.
  auto refs = [](JSValueConst v) { return static_cast<JSRefCountHeader *>(JS_VALUE_GET_PTR(v))->ref_count; };
  int first_refs = refs(first);
  JSValue global = JS_GetGlobalObject(c.ctx);
  JSValue js = JS_GetPropertyStr(c.ctx, global, "js");
  JSValue fn = JS_GetPropertyStr(c.ctx, js, "cycle_hook");
  // JS_Call leaves ownership of the arguments with the caller, so the one extra reference is the
  // stored hook. The result is freed before counting so that it cannot distort the number.
  JS_FreeValue(c.ctx, JS_Call(c.ctx, fn, js, 1, &first));
  EXPECT_EQ(refs(first), first_refs + 1);
  JS_FreeValue(c.ctx, JS_Call(c.ctx, fn, js, 1, &first));
  EXPECT_EQ(refs(first), first_refs + 1) << "storing the same function again keeps one reference";
  // Storing second must drop the hook's hold on first, bringing its count back to the starting
  // value.
  JS_FreeValue(c.ctx, JS_Call(c.ctx, fn, js, 1, &second));
  EXPECT_EQ(refs(first), first_refs);
  JSValue undef = JS_UNDEFINED;
  JS_FreeValue(c.ctx, JS_Call(c.ctx, fn, js, 1, &undef));
  EXPECT_TRUE(JS_StrictEq(c.ctx, c.a.cycle_hook, second)) << "undefined keeps the last function";
  JS_FreeValue(c.ctx, fn);
  JS_FreeValue(c.ctx, js);
  JS_FreeValue(c.ctx, global);
  JS_FreeValue(c.ctx, first);
  JS_FreeValue(c.ctx, second);
}

TEST_F(JsDebugTest, CycleHookCallPassesTheFunctionAndSwallowsNothingPending) {
  // The hook is strict so that an undefined this stays undefined; a sloppy function would see the
  // global object instead.
  c.run("globalThis.seen = []; js.cycle_hook(function (f) { 'use strict'; seen.push([this === undefined, f.name]); });");
  JSValue target = c.eval("(function target() {})");
  cycle_hook_call(c.ctx, target);
  JS_FreeValue(c.ctx, target);
  EXPECT_EQ(c.run("JSON.stringify(seen)"), R"([[true,"target"]])");
  c.run("js.cycle_hook(function () { throw new Error('in hook'); })");
  // A throwing hook must not leave its exception pending, or it would surface in whatever host
  // code runs next.
  cycle_hook_call(c.ctx, JS_UNDEFINED);
  EXPECT_FALSE(JS_HasException(c.ctx));
  EXPECT_EQ(c.run("1 + 1"), "2");
}

TEST_F(JsDebugTest, Introspection) {
  const expect_case cases[] = {
      {"js.dump_objects()", "[]"},
      {"js.calc_mem(5)", "0"},
      {"typeof js.dump_class()[1].count", R"("number")"},
      {"Object.keys(js.memstate()).slice(0, 6)",
       R"(["malloc_size","malloc_limit","memory_used_size","gc_threshold","malloc_count","memory_used_count"])"},
      {"Object.keys(js.memstate()).length", "27"},
      {"js.memstate().memory_used_count", "2"},
      {"typeof js.mem().obj_count", R"("number")"},
      {"(js.max_stacksize(3000000), js.stack_info())", R"({"used":3000000,"maxSize":3000000})"},
      {"typeof js.rt_info().atom_count", R"("number")"},
      {"Array.isArray(js.dump_shapes().shapes)", "true"},
      {"js.dump_atoms().count > 0", "true"},
      {"js.gc()", "undefined"},
      {"typeof debug.dump_obj({}).class_name", R"("string")"},
  };
  check(cases);
  c.run("js.max_stacksize(4194304)");
}

TEST_F(JsDebugTest, DebugFunctions) {
  // Level 0 is the native function itself, so level 1 is the script function calling it; 1.9 is
  // cut to 1, and levels outside the stack give an empty object. The backtrace row needs the x
  // delimiter because its text contains )" and would end a plain raw string early.
  const expect_case cases[] = {
      {"(function f(a) { var b = 2; return debug.local_vars(1); })(1)", R"({"a":1,"b":2})"},
      {"(function f(a) { var b = 2; return debug.local_vars(1.9); })('x')", R"({"a":"x","b":2})"},
      {"(function f() { return debug.local_vars(1e9); })()", "{}"},
      {"(function f() { return debug.local_vars(-1); })()", "{}"},
      {"(function f() { return debug.stack_depth(); })() >= 3", "true"},
      {"(function g() { return (function f() { return debug.stack_depth(); })(); })() >= 4", "true"},
      {"(function f() { return debug.build_backtrace(); })().slice(0, 2).map(fr => fr.name)", R"x(["(native)","f"])x"},
      {"(x => { const f = () => x; return debug.closure_vars(f); })(7)", R"({"x":7})"},
      {"debug.closure_vars(5)", "{}"},
      {"debug.fn_info(function () {}).filename", R"("<test>")"},
      {"debug.fn_info(Math.max)", "{}"},
      {"(function f() { return debug.backtrace_fns()[1] === f; })()", "true"},
  };
  check(cases);
}

TEST_F(JsDebugTest, ModuleScriptsDocumentEveryFunction) {
  for (const char *name : {"js", "debug"}) {
    SCOPED_TRACE(name);
    std::string global = std::string(name) + "_module";
    JSValue native = c.eval((std::string("use_embed('") + name + "')").c_str());
    JSValue g = JS_GetGlobalObject(c.ctx);
    // JS_SetPropertyStr consumes the value it is given, so a duplicate goes in and native remains
    // owned here until its own free.
    JS_SetPropertyStr(c.ctx, g, "native", JS_DupValue(c.ctx, native));
    JS_FreeValue(c.ctx, g);
    ASSERT_EQ(c.load_module(name, native, global.c_str()), "");
    JS_FreeValue(c.ctx, native);
    // Yields three parts: whether the script returned the same native object, the type of its
    // module doc, and the names of functions lacking one. With none lacking, the text ends in the
    // space after string; a forgotten function's name would follow it.
    std::string src = "(m => (m === native) + ' ' + typeof m[vantrel.DOC] + ' ' + Object.keys(m).filter(k => typeof m[k][vantrel.DOC] !== "
                      "'string').join())(" +
                      global + ")";
    EXPECT_EQ(c.strict(src), "true string ");
  }
}

}  // namespace
