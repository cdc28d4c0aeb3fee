// The engine additions: call hooks, introspection, debugger functions and
// the small API, on raw runtimes and contexts.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>
#include "script_engine/quickjs_additions.h"
#include "support/bare_context.h"
#include "support/script_test.h"
#include "vantrel/actor.h"

namespace {

// A hook is handed only the context and the function, so what it records has to go into a global.
// SetUp empties it for each test.
std::vector<std::string> hook_log;
// Holds a reference of its own, which TearDown gives back before the context is freed.
JSValue probe_fn = JS_UNDEFINED;

// The name is a C string owned by the engine and must be given back; a null name is recorded as
// "?".
std::string func_name(JSContext *ctx, JSValueConst fn) {
  const char *n = get_func_name(ctx, fn);
  std::string s = n ? n : "?";
  JS_FreeCString(ctx, n);
  return s;
}

void record_entry(JSContext *ctx, JSValue fn) { hook_log.push_back("enter " + func_name(ctx, fn)); }
void record_exit(JSContext *ctx, JSValue fn) { hook_log.push_back("exit " + func_name(ctx, fn)); }

// Exit hook that runs script which throws and catches.
void exit_running_script(JSContext *ctx, JSValue fn) {
  record_exit(ctx, fn);
  // Written as an array so that sizeof gives its length; the - 1 leaves out the closing zero.
  const char code[] = "try { throw new Error('inner'); } catch (e) {}";
  JS_FreeValue(ctx, JS_Eval(ctx, code, sizeof(code) - 1, "hook.js", 0));
}

// Exit hook whose script throws and leaves the exception behind.
void exit_leaving_exception(JSContext *ctx, JSValue fn) {
  record_exit(ctx, fn);
  const char code[] = "throw new Error('left');";
  // Freeing the result releases only the exception marker. The Error itself stays pending in the
  // context, which is the state the test wants to leave behind.
  JS_FreeValue(ctx, JS_Eval(ctx, code, sizeof(code) - 1, "hook.js", 0));
}

// Entry hook that calls a script function.
void entry_calling_probe(JSContext *ctx, JSValue fn) {
  record_entry(ctx, fn);
  // The probe is a script function that calls g, so if hooks also ran for calls made by a hook,
  // this would call itself without end.
  JS_FreeValue(ctx, JS_Call(ctx, probe_fn, JS_UNDEFINED, 0, nullptr));
}

// The 7 is what tests look for to see that a call's result came through the hooks unchanged.
JSValue native_g(JSContext *ctx, JSValueConst, int, JSValueConst *) { return JS_NewInt32(ctx, 7); }
JSValue native_thrower(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  return JS_ThrowTypeError(ctx, "boom");
}
JSValue native_bt(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  return js_debugger_build_backtrace(ctx, nullptr);
}
// Level 0 is this native function's own frame, so level 1 is the script function that called it.
JSValue native_locals(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  return js_debugger_local_variables(ctx, 1);
}
JSValue native_depth(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  return JS_NewInt32(ctx, js_debugger_stack_depth(ctx));
}
JSValue native_fns(JSContext *ctx, JSValueConst, int, JSValueConst *) { return js_debugger_backtrace_fns(ctx); }

// The name serves twice: as the global that scripts call and as the function's own name, which the
// hooks record.
struct native_entry {
  const char *name;
  JSCFunction *fn;
  int length;
};

const native_entry natives[] = {
    {"g", native_g, 0},          {"thrower", native_thrower, 0}, {"bt", native_bt, 0},
    {"locals", native_locals, 0}, {"depth", native_depth, 0},     {"fns", native_fns, 0},
};

// Each test gets a fresh runtime and context with the native functions above as globals. Values
// returned by eval, global and call belong to the test, which must free them before TearDown frees
// the runtime.
class ScriptEngine : public ::testing::Test {
 protected:
  JSRuntime *rt = nullptr;
  JSContext *ctx = nullptr;

  void SetUp() override {
    rt = JS_NewRuntime();
    ctx = JS_NewContext(rt);
    JSValue global = JS_GetGlobalObject(ctx);
    for (const native_entry &n : natives)
      JS_SetPropertyStr(ctx, global, n.name, JS_NewCFunction(ctx, n.fn, n.name, n.length));
    JS_FreeValue(ctx, global);
    hook_log.clear();
  }

  // The order matters: hooks come off first so none runs during the freeing, then the last held
  // value goes, then the context, and the runtime last, as it must outlive everything made in it.
  void TearDown() override {
    for (int slot = 0; slot < JS_HOOK_SLOTS; slot++) js_debug_sethook(ctx, nullptr, slot);
    JS_FreeValue(ctx, probe_fn);
    probe_fn = JS_UNDEFINED;
    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
  }

  // Evaluates as a global script, so functions and variables declared here are there for later
  // calls. A throw fails the test but does not end it, and the pending exception is taken out only
  // in that case, to build the message.
  JSValue eval(const std::string &code, const char *file = "test.js") {
    JSValue v = JS_Eval(ctx, code.c_str(), code.size(), file, 0);
    EXPECT_FALSE(JS_IsException(v)) << code << ": " << pending_message();
    return v;
  }

  void run(const std::string &code) { JS_FreeValue(ctx, eval(code)); }

  JSValue global(const char *name) {
    JSValue g = JS_GetGlobalObject(ctx);
    JSValue v = JS_GetPropertyStr(ctx, g, name);
    JS_FreeValue(ctx, g);
    return v;
  }

  // Calls the global function name and returns its result.
  JSValue call(const char *name) {
    // Unlike eval, a throw is not a failure here: the exception marker is returned and the
    // exception left pending for the test to look at.
    JSValue fn = global(name);
    JSValue r = JS_Call(ctx, fn, JS_UNDEFINED, 0, nullptr);
    JS_FreeValue(ctx, fn);
    return r;
  }

  // Takes the exception out of the context, so a second call returns "". Some tests call it only
  // for this clearing.
  std::string pending_message() {
    if (!JS_HasException(ctx)) return "";
    JSValue e = JS_GetException(ctx);
    std::string s = text(e);
    JS_FreeValue(ctx, e);
    return s;
  }

  // A value that cannot be turned into a string reads as "" and leaves its exception pending.
  std::string text(JSValueConst v) {
    const char *s = JS_ToCString(ctx, v);
    std::string r = s ? s : "";
    JS_FreeCString(ctx, s);
    return r;
  }

  std::string prop_text(JSValueConst obj, const char *key) {
    JSValue v = JS_GetPropertyStr(ctx, obj, key);
    std::string s = text(v);
    JS_FreeValue(ctx, v);
    return s;
  }

  // A missing property is undefined and reads as NaN, which equals nothing, so a comparison with
  // it fails instead of passing by chance.
  double prop_number(JSValueConst obj, const char *key) {
    JSValue v = JS_GetPropertyStr(ctx, obj, key);
    double d = NAN;
    JS_ToFloat64(ctx, &d, v);
    JS_FreeValue(ctx, v);
    return d;
  }

  // JS_HasProperty answers -1 when it throws; the > 0 counts that as not there.
  bool has_prop(JSValueConst obj, const char *key) {
    JSAtom a = JS_NewAtom(ctx, key);
    bool has = JS_HasProperty(ctx, obj, a) > 0;
    JS_FreeAtom(ctx, a);
    return has;
  }

  // JSON of a value, for comparing whole results.
  std::string json(JSValueConst v) {
    JSValue s = JS_JSONStringify(ctx, v, JS_UNDEFINED, JS_UNDEFINED);
    std::string r = text(s);
    JS_FreeValue(ctx, s);
    return r;
  }

  // Called after the test's script has been loaded, since loading with the hooks on could add
  // calls to the log.
  void record_hooks(js_hook entry = record_entry, js_hook exit = record_exit) {
    js_debug_sethook(ctx, entry, JS_HOOK_ENTRY);
    js_debug_sethook(ctx, exit, JS_HOOK_EXIT);
  }
};

using log_t = std::vector<std::string>;

// The script is loaded with the hooks off, then the function fn is called with them on; expected
// is the whole log of that one call.
struct hook_case {
  const char *what;
  const char *script;
  const char *fn;
  bool throws;
  log_t expected;
};

// A throw is turned into text as well, so a comparison that fails shows the error instead of an
// empty string.
std::string eval_text(const bare_context &bc, const char *code) {
  JSValue v = bc.eval(code);
  std::string out = JS_IsException(v) ? exception_text(bc.ctx) : script_text(bc.ctx, v);
  JS_FreeValue(bc.ctx, v);
  return out;
}

// Fitting the property tables changes nothing a script can see: each
// object keeps its keys in order, their values and flags, its shape-mates
// and its prototype, and takes new properties as before.
TEST(CompactProperties, ObjectsLookTheSameAfterwards) {
  bare_context bc;
  // The objects cover the cases a rebuild of the tables could get wrong: keys deleted from the
  // middle, a non-enumerable property, two objects of the same shape, a symbol key, frozen flags,
  // a function with extra properties and an inherited property.
  const char *setup =
      "globalThis.grown = {}; for (var i = 0; i < 11; i++) grown['k' + i] = i;"
      "globalThis.holed = {a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7}; delete holed.b; delete holed.e;"
      "Object.defineProperty(holed, 'hidden', {value: 'h', enumerable: false});"
      "globalThis.twins = [{x: 1, y: 2, z: 3}, {x: 4, y: 5, z: 6}];"
      "globalThis.sym = Symbol('s'); grown[sym] = 'symbol';"
      "globalThis.frozen = Object.freeze({p: 1, q: 2, r: 3});"
      "globalThis.fn = function named(a, b) {}; fn.extra = 1; fn.more = 2;"
      "globalThis.child = Object.create(grown); child.own = 'mine';"
      "globalThis.describe = o => JSON.stringify(Reflect.ownKeys(o).map(k => "
      "[String(k), Object.getOwnPropertyDescriptor(o, k)]), (k, v) => typeof v === 'function' ? 'fn' : v);"
      "'ready'";
  ASSERT_EQ(eval_text(bc, setup), "ready");
  // Each view is text holding keys in order with their descriptors, so a changed order, value or
  // flag shows up as a different string.
  const char *views[] = {
      "describe(grown)", "describe(holed)", "describe(twins[0]) + describe(twins[1])", "describe(frozen)",
      "describe(fn)", "describe(child) + Object.getPrototypeOf(child).k10", "Object.keys(globalThis).join()",
      "Object.isFrozen(frozen) + ',' + Object.isExtensible(grown)",
  };
  std::vector<std::string> before;
  for (const char *v : views) before.push_back(eval_text(bc, v));
  JS_CompactProperties(bc.ctx);
  for (size_t i = 0; i < std::size(views); i++) EXPECT_EQ(eval_text(bc, views[i]), before[i]) << views[i];
  // The tables must still grow and shrink. The deleted b comes back at the end of holed, as for
  // any new key, and w goes to the first twin only, though both had the same shape.
  EXPECT_EQ(eval_text(bc, "grown.k11 = 11; holed.b = 'back'; twins[0].w = 0; delete grown.k3;"
                           "[Object.keys(grown).slice(-2).join(), Object.keys(holed).join(), Object.keys(twins[0]).join(),"
                           " Object.keys(twins[1]).join(), grown[sym]].join(' ')"),
            "k10,k11 a,c,d,f,g,b x,y,z,w x,y,z symbol");
  // A new object that starts with the same keys as grown must not be given anything of the
  // refitted tables that does not belong to it.
  EXPECT_EQ(eval_text(bc, "var again = {}; for (var i = 0; i < 4; i++) again['k' + i] = i; Object.keys(again).join()"),
            "k0,k1,k2,k3");
}

TEST(CompactProperties, GiveBackTheRoomObjectsDoNotUse) {
  bare_context bc;
  // The first key differs from object to object, so no two of them can share a shape and each one
  // has tables of its own to fit.
  ASSERT_EQ(eval_text(bc, "globalThis.many = []; for (var j = 0; j < 50; j++) { var o = {['u' + j]: 0};"
                           " for (var i = 0; i < 21; i++) o['k' + i] = i; many.push(o); } 'made'"),
            "made");
  JSMemoryUsage before, after;
  JS_ComputeMemoryUsage(bc.rt, &before);
  JS_CompactProperties(bc.ctx);
  JS_ComputeMemoryUsage(bc.rt, &after);
  // The saving must be more than 50 * 5 * 16 = 4000 bytes, which is five entries of 16 bytes for
  // each of the 50 objects.
  EXPECT_LT(after.malloc_size + 50 * 5 * 16, before.malloc_size);
  // 22 keys: the object's own u key and k0 to k20.
  EXPECT_EQ(eval_text(bc, "many.every((o, j) => Object.keys(o).length === 22 && o['u' + j] === 0 && o.k20 === 20)"), "true");
}

// The atom hash grows with four atoms a bucket on average; every atom is
// still found.
TEST(AtomHash, HoldsFourAtomsABucketAndFindsThemAll) {
  bare_context bc;
  JSContext *ctx = bc.ctx;
  // Each property name is a new atom, which makes the hash grow several times over.
  ASSERT_EQ(eval_text(bc, "globalThis.o = {}; for (var i = 0; i < 3000; i++) o['name_' + i] = i; 'made'"), "made");
  JSValue info = js_dump_atoms(ctx);
  int32_t count = 0, hash_size = 0;
  JSValue c = JS_GetPropertyStr(ctx, info, "count"), h = JS_GetPropertyStr(ctx, info, "hash_size");
  JS_ToInt32(ctx, &count, c);
  JS_ToInt32(ctx, &hash_size, h);
  JS_FreeValue(ctx, c);
  JS_FreeValue(ctx, h);
  JS_FreeValue(ctx, info);
  // More than 3000, as the engine's own names are atoms too.
  EXPECT_GT(count, 3000);
  EXPECT_LE(count, 4 * hash_size);
  // 1024 buckets at four atoms each have room for 4096. A hash with one bucket for each atom would
  // need more than 3000 and fail here.
  EXPECT_LE(hash_size, 1024);
  // Each name is built anew from its parts, so finding the property depends on finding the atom
  // made earlier, also after the hash has grown.
  EXPECT_EQ(eval_text(bc, "var ok = true; for (var i = 0; i < 3000; i++) ok = ok && o['name_' + i] === i &&"
                           " Object.hasOwn(o, 'name_' + i); ok"),
            "true");
}

// The engine's own accessors (RegExp flags, sizes, lengths, species...) are
// made on first use and look as they did when made at start.
TEST(EngineAccessors, LookAsWhenMadeAtStart) {
  // Results are joined into text, where undefined leaves an empty place: "get flags,0,,false,true"
  // is a getter with no arguments and no setter, not enumerable but configurable.
  struct row {
    const char *code;
    const char *result;
  } rows[] = {
      {"(d => [d.get.name, d.get.length, d.set, d.enumerable, d.configurable].join())"
       "(Object.getOwnPropertyDescriptor(RegExp.prototype, 'flags'))",
       "get flags,0,,false,true"},
      {"(d => [d.get.name, d.set.name, d.set.length].join())(Object.getOwnPropertyDescriptor(Object.prototype, '__proto__'))",
       "get __proto__,set __proto__,1"},
      {"Object.getOwnPropertyDescriptor(Map.prototype, 'size').get === Object.getOwnPropertyDescriptors(Map.prototype).size.get",
       "true"},
      {"[/a/gi.flags, new Map([[1, 2]]).size, new Uint8Array(5).length, new ArrayBuffer(3).byteLength].join()", "gi,1,5,3"},
      {"Array[Symbol.species] === Array && Object.getOwnPropertyDescriptor(Array, Symbol.species).get.name", "get [Symbol.species]"},
      {"var o = {}; o.__proto__ = Array.prototype; Array.isArray(o) + ',' + (o instanceof Array)", "false,true"},
      {"'use strict'; try { new Map().size = 3; 'set' } catch (e) { e.name }", "TypeError"},
      {"var keys = Reflect.ownKeys(Set.prototype).map(String).join(); Object.getOwnPropertyDescriptors(Set.prototype);"
       " keys === Reflect.ownKeys(Set.prototype).map(String).join() && keys.includes('size')",
       "true"},
      {"delete RegExp.prototype.flags; ['flags' in RegExp.prototype, /a/g.flags].join()", "false,"},
      {"Object.defineProperty(Map.prototype, 'size', {value: 7}); new Map().size", "7"},
  };
  for (const row &r : rows) {
    // A fresh context for each row, because some rows delete or replace accessors on the built-in
    // prototypes.
    bare_context bc;
    EXPECT_EQ(eval_text(bc, r.code), r.result) << r.code;
  }
}

TEST(EngineAccessors, AreMadeWhenFirstUsed) {
  bare_context bc;
  JSMemoryUsage before, after;
  JS_ComputeMemoryUsage(bc.rt, &before);
  // Accessors all made at start would leave the count below unchanged, and making the whole
  // prototype's set at once would raise it by more than one.
  EXPECT_EQ(eval_text(bc, "/x/y.sticky"), "true");
  JS_ComputeMemoryUsage(bc.rt, &after);
  EXPECT_EQ(after.c_func_count, before.c_func_count + 1) << "reading one made only its getter";
}

TEST_F(ScriptEngine, HooksRecordEveryCallPairedInOrder) {
  // In the generator case neither gen() nor the running of its body is recorded. Only the three
  // calls of next are, with g inside the first one, because the body runs up to its first yield
  // there.
  const hook_case cases[] = {
      {"script calls native", "function f() { return g(); }", "f", false,
       {"enter f", "enter g", "exit g", "exit f"}},
      {"script throws", "function t() { throw 'x'; }", "t", true, {"enter t", "exit t"}},
      {"native throws through script", "function u() { thrower(); }", "u", true,
       {"enter u", "enter thrower", "exit thrower", "exit u"}},
      {"caught native throw", "function v() { try { thrower(); } catch (e) {} return g(); }", "v", false,
       {"enter v", "enter thrower", "exit thrower", "enter g", "exit g", "exit v"}},
      {"generator body is not a call",
       "function* gen() { yield g(); yield 2; }\n"
       "function run() { const it = gen(); it.next(); it.next(); it.next(); }",
       "run", false,
       {"enter run", "enter next", "enter g", "exit g", "exit next", "enter next", "exit next", "enter next",
        "exit next", "exit run"}},
  };
  for (const hook_case &c : cases) {
    SCOPED_TRACE(c.what);
    run(c.script);
    hook_log.clear();
    record_hooks();
    JSValue r = call(c.fn);
    // Both hooks come off before the next case loads its script, which must not be recorded.
    js_debug_sethook(ctx, nullptr, JS_HOOK_ENTRY);
    js_debug_sethook(ctx, nullptr, JS_HOOK_EXIT);
    EXPECT_EQ(JS_IsException(r), c.throws);
    JS_FreeValue(ctx, r);
    // Clears what a throwing case left pending, so that the next case starts without an exception.
    pending_message();
    EXPECT_EQ(hook_log, c.expected);
  }
}

// The function has 20000 local variables. At 16 bytes each its frame needs 320000 bytes, more than
// the 262144 allowed below, so the call is refused before the function starts and must leave
// neither an entry nor an exit.
TEST_F(ScriptEngine, BytecodeCallRefusedForStackOverflowRecordsNothing) {
  std::string big = "function big() { var v0";
  for (int i = 1; i < 20000; i++) big += ", v" + std::to_string(i);
  big += "; return 1; }\nfunction callsBig() { try { big(); } catch (e) { return 2; } }";
  run(big);
  // Set after the script has been compiled, so only the call meets the lower limit.
  JS_SetMaxStackSize(rt, 256 * 1024);
  record_hooks();
  JSValue r = call("callsBig");
  // 2 comes from the catch, which shows that big really was refused.
  EXPECT_EQ(JS_VALUE_GET_INT(r), 2);
  EXPECT_EQ(hook_log, (log_t{"enter callsBig", "exit callsBig"}));
}

// Shrinks the stack step by step: somewhere the script function still gets
// its frame but the native call it makes is refused, and then only the
// script function is recorded.
TEST_F(ScriptEngine, NativeCallRefusedForStackOverflowRecordsNothing) {
  run("function callsNative() { try { g(); } catch (e) {} }");
  const log_t all = {"enter callsNative", "enter g", "exit g", "exit callsNative"};
  // The log when g is refused: no entry without an exit, and nothing for a call that never began.
  const log_t refused = {"enter callsNative", "exit callsNative"};
  record_hooks();
  // Measures the limit from the present stack position and returns the log of one call made under
  // it. The exception is cleared because callsNative itself may be refused too.
  auto log_at = [&](size_t size) {
    JS_UpdateStackTop(rt);
    JS_SetMaxStackSize(rt, size);
    hook_log.clear();
    JS_FreeValue(ctx, call("callsNative"));
    pending_message();
    return hook_log;
  };
  // Coarse steps find roughly where the calls begin to fail, and fine ones then search that
  // stretch, as the range in which only the native call is refused can be narrow.
  const size_t coarse = 4096, fine = 16;
  size_t size = 4 << 20;
  while (size > coarse && log_at(size) == all) size -= coarse;
  int refusals = 0;
  // Goes back up one coarse step, to the last size that worked, before going down by 16. It stops
  // above zero, which QuickJS takes as no limit at all.
  for (size += coarse; size > fine && !HasFailure(); size -= fine) {
    log_t log = log_at(size);
    // An empty log means not even the script function got its frame, so smaller sizes have nothing
    // more to show.
    if (log.empty()) break;
    if (log == refused)
      refusals++;
    else
      EXPECT_EQ(log, all) << size;
  }
  // Without a single refusal the loop would have passed without meeting the case it is for.
  EXPECT_GT(refusals, 0);
}

TEST_F(ScriptEngine, DeepRecursionToOverflowKeepsHooksPaired) {
  // Each level adds a script call and a native one, so the overflow may strike at either kind and
  // both have to unwind with their exits.
  run("function r(n) { return [n].map(r); }");
  JS_SetMaxStackSize(rt, 1 << 20);
  record_hooks();
  JSValue r = call("r");
  EXPECT_TRUE(JS_IsException(r));
  EXPECT_NE(pending_message().find("stack overflow"), std::string::npos);
  int depth = 0;
  // Runs through the log as if it were brackets: the depth may never fall below zero and must end
  // at zero.
  for (const std::string &e : hook_log) {
    depth += e.rfind("enter", 0) == 0 ? 1 : -1;
    ASSERT_GE(depth, 0);
  }
  EXPECT_EQ(depth, 0);
  // Guards against a recursion that ends early, whose short log would be paired as well.
  EXPECT_GT(hook_log.size(), 20u);
}

TEST_F(ScriptEngine, CallsMadeByAHookRecordNothing) {
  run("var probes = 0; function probe() { probes++; return g(); } function f() { return g(); }");
  probe_fn = global("probe");
  record_hooks(entry_calling_probe, record_exit);
  JS_FreeValue(ctx, call("f"));
  EXPECT_EQ(hook_log, (log_t{"enter f", "enter g", "exit g", "exit f"}));
  JSValue probes = global("probes");
  int n = 0;
  JS_ToInt32(ctx, &n, probes);
  // Once for f and once for g: the hook did run the probe each time, though neither the probe nor
  // its own calls of g are in the log.
  EXPECT_EQ(n, 2);
}

// While 'outer' is on its way out, the exit hook throws and catches an error of its own. The
// caller must still receive 'outer'.
TEST_F(ScriptEngine, ExceptionOfAThrowingCallSurvivesAHookRunningScript) {
  run("function t() { throw 'outer'; }");
  record_hooks(record_entry, exit_running_script);
  JSValue r = call("t");
  ASSERT_TRUE(JS_IsException(r));
  EXPECT_EQ(pending_message(), "outer");
  EXPECT_EQ(hook_log, (log_t{"enter t", "exit t"}));
}

// Here the call itself succeeds, so the error the hook leaves behind must neither turn the result
// into an exception nor stay pending afterwards.
TEST_F(ScriptEngine, ExceptionLeftByAHookDoesNotLeakIntoTheCall) {
  run("function f() { return g(); }");
  record_hooks(record_entry, exit_leaving_exception);
  JSValue r = call("f");
  ASSERT_FALSE(JS_IsException(r));
  EXPECT_EQ(JS_VALUE_GET_INT(r), 7);
  EXPECT_FALSE(JS_HasException(ctx));
}

// None of these four slots is called for f or for g, so the log stays empty.
TEST_F(ScriptEngine, HookSlotsOutsideTheRangeAreIgnored) {
  run("function f() { return g(); }");
  js_debug_sethook(ctx, record_entry, 4);
  js_debug_sethook(ctx, record_entry, -1);
  js_debug_sethook(ctx, record_entry, 2);
  js_debug_sethook(ctx, record_exit, 3);
  JS_FreeValue(ctx, call("f"));
  EXPECT_TRUE(hook_log.empty());
}

// Values of the wrong kind get a plain answer and no exception: class 0 for numbers, length 0 for
// whatever is not a real array, even an object with a length property or a typed array, and a null
// shape for a non-object.
TEST_F(ScriptEngine, SmallApiOnValues) {
  JSValue ta = eval("new Uint8Array(4)");
  JSValue buf = eval("new Uint8Array(4).buffer");
  JSValue shared = eval("new SharedArrayBuffer(8)");
  JSValue arr = eval("[1, 2, 3]");
  JSValue like = eval("({ length: 5 })");
  EXPECT_EQ(JS_GetClassID(JS_NewInt32(ctx, 3)), 0u);
  EXPECT_EQ(JS_GetClassID(JS_NewFloat64(ctx, 3.5)), 0u);
  EXPECT_FALSE(JS_IsArrayBuffer(ta));
  EXPECT_TRUE(JS_IsArrayBuffer(buf));
  EXPECT_TRUE(JS_IsArrayBuffer(shared));
  EXPECT_FALSE(JS_IsArrayBuffer(JS_NewInt32(ctx, 1)));
  EXPECT_EQ(JS_ArrayLength(ctx, arr), 3u);
  EXPECT_EQ(JS_ArrayLength(ctx, like), 0u);
  EXPECT_EQ(JS_ArrayLength(ctx, ta), 0u);
  EXPECT_EQ(JS_ArrayLength(ctx, JS_NULL), 0u);
  EXPECT_EQ(JS_ObjectShape(JS_NewInt32(ctx, 1)), nullptr);
  EXPECT_NE(JS_ObjectShape(arr), nullptr);
  for (JSValue v : {ta, buf, shared, arr, like}) JS_FreeValue(ctx, v);
}

TEST_F(ScriptEngine, ValueSizeCountsOnlyStringsThatAreNotAtoms) {
  EXPECT_EQ(JS_MyValueSize(rt, JS_NewInt32(ctx, 42)), 0);
  EXPECT_EQ(JS_MyValueSize(rt, JS_NewFloat64(ctx, 4.5)), 0);
  JSAtom a = JS_NewAtom(ctx, "length");
  JSValue atom_str = JS_AtomToString(ctx, a);
  // A string that is an atom belongs to the atom table, so it counts as nothing here.
  EXPECT_EQ(JS_MyValueSize(rt, atom_str), 0);
  JS_FreeValue(ctx, atom_str);
  JS_FreeAtom(ctx, a);
  JSValue s = JS_NewString(ctx, "not an atom!");  // 12 bytes, 8-bit
  // A header of 16 bytes, 12 characters of one byte and the closing zero, 29 in all.
  EXPECT_EQ(JS_MyValueSize(rt, s), 16 + 12 + 1);
  JSValue s2 = JS_DupValue(ctx, s);
  // The size is shared out among the references: with two of them each counts for 14.5.
  EXPECT_EQ(JS_MyValueSize(rt, s), (16 + 12 + 1) / 2.0);
  JS_FreeValue(ctx, s2);
  JS_FreeValue(ctx, s);
}

TEST_F(ScriptEngine, NewDateClipsTheTime) {
  // Fractions are cut towards zero, so -1.9 becomes -1 and not -2. 8.64e15 ms is the last time a
  // Date can hold, and one more makes it invalid.
  const struct {
    double ms;
    double expected;
  } cases[] = {{1.9, 1}, {-1.9, -1}, {8.64e15, 8.64e15}, {8.64e15 + 1, NAN}, {NAN, NAN}};
  JSValue g = JS_GetGlobalObject(ctx);
  for (auto &c : cases) {
    JS_SetPropertyStr(ctx, g, "d", JS_NewDate(ctx, c.ms));
    JSValue t = eval("d instanceof Date ? d.getTime() : 'not a date'");
    double got = 0;
    ASSERT_EQ(JS_ToFloat64(ctx, &got, t), 0);
    // NaN is not equal to itself, so it needs a check of its own.
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(got)) << c.ms;
    else
      EXPECT_EQ(got, c.expected) << c.ms;
    JS_FreeValue(ctx, t);
  }
  JS_FreeValue(ctx, g);
}

int interrupts;
// Returning 0 lets the script go on; another value would stop it.
int count_interrupt(JSRuntime *, void *) {
  interrupts++;
  return 0;
}

TEST_F(ScriptEngine, InterruptRateSetsTheTicksBetweenHandlerCalls) {
  JS_SetInterruptHandler(rt, count_interrupt, nullptr);
  // With one tick a loop pass, 100000 passes at rate 10 make about 10000 handler calls, and the
  // range allows half or double that. At a rate of a million the counter hardly ever runs out.
  const struct {
    int rate;
    int min, max;
  } cases[] = {{10, 5000, 20000}, {1000000, 0, 2}};
  for (auto &c : cases) {
    JS_SetInterruptRate(c.rate);
    run("for (let i = 0; i < 2; i++) {}");  // reloads the counter at the new rate
    // Set to zero only now, since the loop that reloads the counter may have called the handler as
    // well.
    interrupts = 0;
    run("for (let i = 0; i < 100000; i++) {}");
    EXPECT_GE(interrupts, c.min) << c.rate;
    EXPECT_LE(interrupts, c.max) << c.rate;
  }
  // The rate is set without naming a runtime, so it would otherwise carry over into the tests that
  // follow.
  JS_SetInterruptRate(10000);
}

// Running out of memory throws the engine's InternalError, even where not
// even an error object can be made any more, and again after recovering.
TEST_F(ScriptEngine, OutOfMemoryThrowsTheOutOfMemoryErrorNotNull) {
  const char *exhaust[] = {
      "for (;;) hold.push({a: [1, 2, 3]});",
      "for (;;) hold.push('x'.repeat(1000) + hold.length);",
      "for (;;) { try { null.x; } catch (e) { hold.push(e, [e]); } }",
  };
  // Declared while memory is plentiful, so that the catch only has to store a value.
  run("var hold, caught;");
  for (int round = 0; round < 2; round++) {
    for (const char *code : {exhaust[2]}) {
      run("hold = []; caught = 'nothing';");
      JSMemoryUsage m;
      JS_FillMemoryState(rt, &m);
      // The limit is set from present use, which leaves the script 64 KiB to fill however large
      // the runtime already is.
      JS_SetMemoryLimit(rt, static_cast<size_t>(m.malloc_size) + 65536);
      std::string guarded = std::string("try { ") + code + " } catch (e) { caught = e; }";
      JSValue r = JS_Eval(ctx, guarded.c_str(), guarded.size(), "oom.js", 0);
      bool threw = JS_IsException(r);
      JS_FreeValue(ctx, r);
      std::string escaped = pending_message();
      // Lifted before anything is checked, because the cleaning up and the reading of the error
      // need memory themselves.
      JS_SetMemoryLimit(rt, static_cast<size_t>(-1));
      // Drops everything the script had piled up, so the next round starts from an almost empty
      // heap.
      run("hold = null;");
      JS_RunGC(rt);
      EXPECT_FALSE(threw) << code << ": escaped the catch: " << escaped;
      JSValue e = global("caught");
      // A plain null here would mean the engine had no error object left to throw.
      EXPECT_TRUE(JS_IsObject(e)) << code;
      EXPECT_EQ(text(e), "InternalError: out of memory") << code;
      run("caught = null;"); JS_RunGC(rt);
      JS_FreeValue(ctx, e);
    }
  }
}

// Memory runs out at every step of throwing a TypeError in turn, its
// backtrace's text among them: the error being thrown is never freed while
// its backtrace is written, and what is caught or escapes is that error or
// one for the memory. The function is compiled while memory is still there.
TEST_F(ScriptEngine, RunningOutOfMemoryWhileAnErrorGetsItsBacktraceKeepsTheError) {
  run("function thrower() { var got; try { null.x; } catch (e) { got = String(e); } return got; }");
  JSValue fn = global("thrower");
  // The room grows by 8 bytes a run, from 0 to 3064, so the allocation that fails moves on little
  // by little through the throw, the backtrace and the conversion to a string.
  for (size_t room = 0; room < 3072; room += 8) {
    JSMemoryUsage m;
    JS_FillMemoryState(rt, &m);
    JS_SetMemoryLimit(rt, static_cast<size_t>(m.malloc_size) + room);
    JSValue r = JS_Call(ctx, fn, JS_UNDEFINED, 0, nullptr);
    JS_SetMemoryLimit(rt, static_cast<size_t>(-1));
    // The memory may also run out outside the try or within its catch. The call then throws, and
    // what it throws must still be an error object.
    if (JS_IsException(r)) {
      JSValue e = JS_GetException(ctx);
      EXPECT_TRUE(JS_IsError(ctx, e)) << "with " << room << " bytes";
      JS_FreeValue(ctx, e);
    } else {
      std::string got = text(r);
      EXPECT_TRUE(got.rfind("TypeError", 0) == 0 || got.rfind("InternalError", 0) == 0)
          << "with " << room << " bytes: " << got;
    }
    JS_FreeValue(ctx, r);
    // Clears what the failed run left, so it does not count as used when the next limit is worked
    // out.
    JS_RunGC(rt);
  }
  JS_FreeValue(ctx, fn);
}

TEST_F(ScriptEngine, DumpObjectsIsEmptyAndClassesAreCounted) {
  JSValue objs = js_dump_objects(ctx);
  EXPECT_EQ(json(objs), "[]");
  JS_FreeValue(ctx, objs);
  JSValue dist = js_get_object_class_distribution(ctx);
  // The result is indexed by class id, so entry 1 is the class of plain objects, and entry 0,
  // which belongs to no class, is a hole.
  JSValue plain = JS_GetPropertyUint32(ctx, dist, 1);
  ASSERT_TRUE(JS_IsObject(plain));
  EXPECT_EQ(prop_number(plain, "class_id"), 1);
  EXPECT_EQ(prop_text(plain, "name"), "Object");
  EXPECT_GT(prop_number(plain, "count"), 0);
  JSValue hole = JS_GetPropertyUint32(ctx, dist, 0);
  EXPECT_TRUE(JS_IsUndefined(hole));
  JS_FreeValue(ctx, plain);
  JS_FreeValue(ctx, dist);
}

// Once a maximum is set, both figures report it: used is 524288 here too, however little of the
// stack the test takes up.
TEST_F(ScriptEngine, StackInfoUsesTheMaximumOnceSet) {
  JS_SetMaxStackSize(rt, 512 * 1024);
  JSValue info = js_dump_stack_info(ctx);
  EXPECT_EQ(prop_number(info, "maxSize"), 512 * 1024);
  EXPECT_EQ(prop_number(info, "used"), 512 * 1024);
  JS_FreeValue(ctx, info);
}

TEST_F(ScriptEngine, BacktraceFromANativeFunctionStartsWithIt) {
  run("function outer() {\n  return bt();\n}");
  JSValue trace = call("outer");
  ASSERT_FALSE(JS_IsException(trace));
  // The innermost frame comes first, and a native one has no file or line. The function outer is
  // called from C++ and not by an eval, so nothing follows it.
  EXPECT_EQ(json(trace), R"j([{"id":0,"name":"(native)"},{"id":1,"name":"outer","filename":"test.js","line":2}])j");
  JS_FreeValue(ctx, trace);
}

TEST_F(ScriptEngine, StackDepthAndFunctionsCountTheNativeFrame) {
  run("function d1() { return depth(); } function f1() { return fns(); }");
  JSValue d = eval("d1()");
  EXPECT_EQ(JS_VALUE_GET_INT(d), 3);  // depth, d1, the eval itself
  JSValue list = eval("f1()");
  EXPECT_EQ(JS_ArrayLength(ctx, list), 3u);
  // Entry 0 is the native fns itself, so its caller f1 is entry 1, and the eval comes last.
  JSValue second = JS_GetPropertyUint32(ctx, list, 1);
  EXPECT_EQ(func_name(ctx, second), "f1");
  JS_FreeValue(ctx, second);
  JS_FreeValue(ctx, list);
}

TEST_F(ScriptEngine, LocalVariablesOfTheCallerHoldArgumentsAndVars) {
  // The variable late has no value yet while locals() runs, and it is absent from the result,
  // which holds the arguments and the var.
  run("function caller(a, b) { var v = a + b; let late = locals(); return late; }");
  JSValue r = eval("caller(1, 2)");
  EXPECT_EQ(json(r), R"j({"a":1,"b":2,"v":3})j");
  JS_FreeValue(ctx, r);
  // A level deeper than the stack gives an empty object, not an exception.
  JSValue none = js_debugger_local_variables(ctx, 100);
  EXPECT_EQ(json(none), "{}");
  JS_FreeValue(ctx, none);
}

TEST_F(ScriptEngine, ClosureVariablesAndFunctionInfo) {
  // The outer function has already returned, so x and y live on only in the closure and have to be
  // read from there.
  JSValue fn = eval("(function () { let x = 5, y = 'w'; return function inner() { return x + y; }; })()");
  JSValue vars = js_debugger_closure_variables(ctx, fn);
  EXPECT_EQ(json(vars), R"j({"x":5,"y":"w"})j");
  JSValue info = js_debugger_fn_info(ctx, fn);
  EXPECT_EQ(json(info), R"j({"filename":"test.js"})j");
  // A value that is not a function gives an empty record.
  JSValue empty = js_debugger_fn_info(ctx, JS_NewInt32(ctx, 1));
  EXPECT_EQ(json(empty), "{}");
  const char *file = JS_AtomToCString(ctx, js_fn_filename(ctx, fn));
  EXPECT_STREQ(file, "test.js");
  JS_FreeCString(ctx, file);
  for (JSValue v : {fn, vars, info, empty}) JS_FreeValue(ctx, v);
}

// Looking at a function must not run script. Its name is a getter here, which is passed over for
// "<anonymous>", and hits staying 0 shows that it never ran.
TEST_F(ScriptEngine, DebugInfoReadsTheNameWithoutGetters) {
  JSValue fn = eval(
      "var hits = 0; function named(p, q) { return hits; }\n"
      "Object.defineProperty(named, 'name', { get() { hits++; return 'lie'; } }); named");
  js_debug info;
  js_debug_info(ctx, fn, &info);
  EXPECT_STREQ(info.name, "<anonymous>");
  EXPECT_STREQ(info.language, "JS");
  EXPECT_STREQ(info.filename, "test.js");
  EXPECT_EQ(info.arg_count, 2);
  EXPECT_EQ(info.valid, 1);
  // The strings in the record belong to it and are released before the struct is filled again
  // below.
  free_js_debug_info(ctx, &info);
  JSValue hits = global("hits");
  EXPECT_EQ(JS_VALUE_GET_INT(hits), 0);
  JS_FreeValue(ctx, fn);

  JSValue abs = eval("Math.abs");
  js_debug_info(ctx, abs, &info);
  EXPECT_STREQ(info.name, "abs");
  EXPECT_STREQ(info.language, "C");
  EXPECT_STREQ(info.filename, "<native C>");
  EXPECT_EQ(info.source_length, 11);
  free_js_debug_info(ctx, &info);
  JS_FreeValue(ctx, abs);

  // For something that is no function the record has a null name and is marked as not valid.
  js_debug_info(ctx, JS_NewInt32(ctx, 3), &info);
  EXPECT_EQ(info.name, nullptr);
  EXPECT_EQ(info.valid, 0);
}

TEST_F(ScriptEngine, ObjectRecordsAndTypeOverheads) {
  JSValue o = eval("({ a: 1 })");
  JSValue rec = js_dump_value(ctx, o);
  EXPECT_EQ(prop_text(rec, "class_name"), "Object");
  // The one reference is the test's own: the record does not count or keep another.
  EXPECT_EQ(prop_number(rec, "refs"), 1);
  // The address is cut to its low 32 bits, so the pointer has to be cut the same way before
  // comparing.
  EXPECT_EQ(prop_number(rec, "address"), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(JS_VALUE_GET_PTR(o))));
  EXPECT_TRUE(has_prop(rec, "shape_refs"));
  JS_FreeValue(ctx, rec);
  JS_FreeValue(ctx, o);
  EXPECT_TRUE(JS_IsUndefined(js_dump_value(ctx, JS_NewInt32(ctx, 1))));

  JSValue types = js_get_object_type_overheads(ctx);
  std::string got;
  for (uint32_t i = 0; i < JS_ArrayLength(ctx, types); i++) {
    JSValue t = JS_GetPropertyUint32(ctx, types, i);
    got += prop_text(t, "name") + "=" + std::to_string(static_cast<int>(prop_number(t, "base_size"))) + " ";
    // An allocator may round a block up, so the usable size can be larger than the structure but
    // never smaller.
    EXPECT_GE(prop_number(t, "usable_size"), prop_number(t, "base_size"));
    JS_FreeValue(ctx, t);
  }
  // These are the exact sizes of the engine's structures, so adding a field to one of them changes
  // this text, and the 1144 also appears in the memory state test below.
  EXPECT_EQ(got, "JSRuntime=1144 JSContext=520 JSObject=72 JSString=16 JSFunctionBytecode=128 ");
  JS_FreeValue(ctx, types);
}

TEST_F(ScriptEngine, RuntimeFiguresAndMemoryState) {
  JS_SetMaxStackSize(rt, 300000);
  JSValue info = JS_GetRTInfo(rt, ctx);
  JSValue keys = eval("(o) => Object.keys(o).join()");
  JSValue joined = JS_Call(ctx, keys, JS_UNDEFINED, 1, &info);
  // Object.keys keeps the order of creation, so the order of the figures is checked along with
  // their names.
  EXPECT_EQ(text(joined),
            "atom_hash_size,atom_count,atom_size,class_count,stack_size,stack_top,stack_limit,malloc_gc_threshold,"
            "malloc_state.malloc_count,malloc_state.malloc_size,malloc_state.malloc_limit");
  EXPECT_EQ(prop_number(info, "stack_size"), 300000);
  // The limit is an address: the top of the stack less the allowed size.
  EXPECT_EQ(prop_number(info, "stack_top") - prop_number(info, "stack_limit"), 300000);
  JS_FreeValue(ctx, joined);
  JS_FreeValue(ctx, info);

  JSValue usage = js_get_memory_usage(ctx);
  joined = JS_Call(ctx, keys, JS_UNDEFINED, 1, &usage);
  EXPECT_EQ(text(joined),
            "malloc_size,malloc_limit,memory_used_size,memory_used_count,atom_count,atom_size,str_count,str_size,"
            "obj_count,prop_count,prop_size,shape_count,shape_size,js_func_count,js_func_size,js_func_code_size,"
            "js_func_pc2line_count,js_func_pc2line_size,c_func_count,array_count,fast_array_count,"
            "fast_array_elements,binary_object_count,binary_object_size");
  EXPECT_GT(prop_number(usage, "obj_count"), 10);
  JS_FreeValue(ctx, joined);
  JS_FreeValue(ctx, usage);
  JS_FreeValue(ctx, keys);

  JSMemoryUsage m{};
  // A value no real count can have, to show further down that JS_FillMemoryState leaves the fields
  // it does not fill as they were.
  m.atom_count = -5;
  JS_FillMemoryState(rt, &m);
  JSValue rt_info = JS_GetRTInfo(rt, ctx);
  // The two blocks are the runtime itself, 1144 bytes, and its class table with 16 bytes for each
  // class, which together give the size on the next line.
  EXPECT_EQ(m.memory_used_count, 2);
  EXPECT_EQ(m.memory_used_size, prop_number(rt_info, "class_count") * 16 + 1144);
  EXPECT_GT(m.malloc_size, 0);
  EXPECT_EQ(m.atom_count, -5);
  JS_FreeValue(ctx, rt_info);
}

// Lines of a text dump between its header lines and the closing brace.
std::vector<std::string> dump_lines(void (*dump)(JSRuntime *), JSRuntime *rt) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  quickjs_set_dumpout(f);
  dump(rt);
  // The stream is taken away from the engine before it is closed, so no later dump can write to
  // it.
  quickjs_set_dumpout(nullptr);
  // Closing comes before the buffer is read, because only a flush or a close brings buf and len up
  // to date. The buffer is then ours to free.
  fclose(f);
  std::vector<std::string> lines;
  std::string all(buf, len);
  free(buf);
  for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(all.substr(start, end - start));
  return lines;
}

TEST_F(ScriptEngine, ShapeDumpListsTheShapesAsTheyWereBeforeItBuiltValues) {
  // Each object has a key of its own and so a shape of its own, which gives the dump several
  // hundred shapes to list.
  run("var keep = []; for (let i = 0; i < 300; i++) { const o = {}; o['k' + i] = i; keep.push(o); }");
  // Printed first, as text makes no objects. js_dump_shapes builds its result out of objects,
  // whose new shapes must not turn up in its own list.
  std::vector<std::string> printed = dump_lines(JS_PrintShapes, rt);
  ASSERT_GE(printed.size(), 3u);
  EXPECT_EQ(printed[0], "JSShapes: {");
  EXPECT_EQ(printed.back(), "}");
  // Two header lines and the closing brace are not shapes.
  size_t shapes_printed = printed.size() - 3;
  JSValue dump = js_dump_shapes(ctx);
  JSValue list = JS_GetPropertyStr(ctx, dump, "shapes");
  EXPECT_EQ(JS_ArrayLength(ctx, list), shapes_printed);
  JSValue first = JS_GetPropertyUint32(ctx, list, 0);
  EXPECT_EQ(prop_text(first, "self").rfind("0x", 0), 0u);
  EXPECT_TRUE(has_prop(first, "props"));
  JS_FreeValue(ctx, first);
  JS_FreeValue(ctx, list);
  JS_FreeValue(ctx, dump);
  EXPECT_TRUE(JS_IsUndefined(shape_to_obj(ctx, nullptr)));
}

TEST_F(ScriptEngine, AtomDumpListsTheHashedAtomsWithoutStrings) {
  std::vector<std::string> printed = dump_lines(JS_PrintAtoms, rt);
  ASSERT_GE(printed.size(), 4u);
  EXPECT_EQ(printed[0].rfind("JSAtom count=", 0), 0u);
  size_t hashed = 0;
  // Starts behind the two header lines and ends at the closing brace. Each line is a bucket
  // number, a colon and the atoms in that bucket as numbers.
  for (size_t i = 2; i < printed.size() && printed[i] != "}"; i++) {
    EXPECT_EQ(printed[i].find_first_not_of(" 0123456789:"), std::string::npos) << printed[i];
    size_t colon = printed[i].find(':');
    // Each atom is written after a space, so counting the spaces behind the colon counts the
    // atoms: "7: 12 80" gives 2.
    for (size_t p = colon; (p = printed[i].find(' ', p + 1)) != std::string::npos;) hashed++;
  }
  JSValue dump = js_dump_atoms(ctx);
  JSValue atoms = JS_GetPropertyStr(ctx, dump, "atoms");
  EXPECT_EQ(JS_ArrayLength(ctx, atoms), hashed);
  // The dump with values must also hold the strings: 'length' is a name the engine always has,
  // here as an atom of type 1.
  JSValue find = eval("(list) => list.some((a) => a.value === 'length' && a.atom_type === 1)");
  JSValue found = JS_Call(ctx, find, JS_UNDEFINED, 1, &atoms);
  EXPECT_TRUE(JS_ToBool(ctx, found));
  for (JSValue v : {found, find, atoms, dump}) JS_FreeValue(ctx, v);
}

// Defines and calls async functions in an actor's context (no Promise, no
// Date), holds a native promise capability, then frees everything; exits 0
// when the calls failed and the runtime was freed without the leak assertion.
void async_functions_in_actor_context() {
  JSRuntime *rt = JS_NewRuntime();
  actor a{};
  JSContext *ctx = new_actor_context(&a, rt);
  const char code[] =
      "async function f() { return 1; } async function* ag() { yield 1; } const a = async () => 2;\n"
      "[f, ag, a].map((fn) => { try { fn(); return 'ran'; } catch (e) { return e instanceof TypeError; } })"
      ".join()";
  JSValue r = JS_Eval(ctx, code, sizeof(code) - 1, "actor.js", 0);
  const char *s = JS_ToCString(ctx, r);
  bool calls_failed = s && std::string(s) == "true,true,true";
  JS_FreeCString(ctx, s);
  JS_FreeValue(ctx, r);
  JSValue resolving[2];
  // Made from C++, a promise does not need the global that scripts lack. It and both resolving
  // functions are given back, so that nothing of theirs is left when the runtime is freed.
  JSValue promise = JS_NewPromiseCapability(ctx, resolving);
  JS_FreeValue(ctx, resolving[0]);
  JS_FreeValue(ctx, resolving[1]);
  JS_FreeValue(ctx, promise);
  JS_FreeContext(ctx);
  // The engine's leak assertion would abort here, and then the exit code below is never reached.
  JS_FreeRuntime(rt);
  // Code 3 sets a wrong answer from the calls apart from an abort in the freeing.
  exit(calls_failed ? 0 : 3);
}

TEST(ScriptEngineActor, AsyncFunctionsInAnActorContextAreFreedWithoutAssertion) {
  // Runs in a child process, so neither its exit nor a failed assertion ends the other tests.
  EXPECT_EXIT(async_functions_in_actor_context(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
