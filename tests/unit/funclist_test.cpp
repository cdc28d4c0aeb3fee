// Module functions made on first use: to scripts each is an ordinary data
// property holding the same function every time, in list order, with the
// list's flags; a name the object already holds is replaced as before.
#include "host/funclist.h"
#include <gtest/gtest.h>
#include <iterator>
#include "script_engine/quickjs_additions.h"
#include "support/bare_context.h"
#include "support/script_test.h"

namespace {

// Runs scripts against an object m filled from static lists of native functions and accessors, and
// checks that it looks like an ordinary object while its functions are made only on first use. The
// context fixtures create m, run optional setup on it, then fill it; run passes a script's result
// to text, which makes it a string to compare. Where the time of creation matters, tests compare
// the runtime's count of native functions before and after a step.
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

// Takes ownership of v and frees it. An exception marker is first swapped for the pending
// exception, which also clears it from the context, so a thrown error comes back as its text and
// can be compared like a result.
std::string text(JSContext *ctx, JSValue v) {
  if (JS_IsException(v)) v = JS_GetException(ctx);
  const char *s = JS_ToCString(ctx, v);
  std::string out = s ? s : "";
  JS_FreeCString(ctx, s);
  JS_FreeValue(ctx, v);
  return out;
}

// Reads through self, the receiver, not through the object that holds the accessor. With o made by
// Object.create(m), o.size = 4 stores _size on o and m._size stays 3.
JSValue js_get_size(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  return JS_GetPropertyStr(ctx, self, "_size");
}
JSValue js_set_size(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  // JS_SetPropertyStr consumes the value it stores, while argv is only borrowed from the caller,
  // so an argument needs a reference of its own.
  JS_SetPropertyStr(ctx, self, "_size", JS_DupValue(ctx, argc > 0 ? argv[0] : JS_UNDEFINED));
  return JS_UNDEFINED;
}

const js_accessor_entry module_accessors[] = {
    {"size", js_get_size, js_set_size},
    {"read_only", js_get_size, nullptr},
};

using filler = void (*)(JSContext *ctx, JSValueConst m, int flags);
void fill_functions(JSContext *ctx, JSValueConst m, int flags) { set_functions(ctx, m, module_functions, flags); }
void fill_accessors(JSContext *ctx, JSValueConst m, int flags) {
  set_accessors(ctx, m, module_accessors, std::size(module_accessors), flags);
}

// A global m built by set_functions (or set_accessors), after setup ran on it.
struct module_context : bare_context {
  // Setup runs between the creation of m and the fill, so a test can place properties there for
  // the list to meet.
  explicit module_context(const char *setup = "", int flags = FUNCTION_FLAGS, filler fill = fill_functions) {
    JS_FreeValue(ctx, eval(std::string("globalThis.m = {}; ") + setup));
    JSValue global = JS_GetGlobalObject(ctx);
    JSValue m = JS_GetPropertyStr(ctx, global, "m");
    fill(ctx, m, flags);
    JS_FreeValue(ctx, m);
    JS_FreeValue(ctx, global);
  }
  std::string run(const char *src) { return text(ctx, eval(src)); }
};

// The accessors' object, holding the value they read and write.
struct accessor_context : module_context {
  // The joined setup string is a temporary that lives until the base constructor returns, so its
  // c_str stays valid throughout. The default flags leave out enumerable, which is why
  // Object.keys(m) shows just _size.
  explicit accessor_context(const char *setup = "", int flags = JS_PROP_CONFIGURABLE)
      : module_context((std::string("m._size = 3; ") + setup).c_str(), flags, fill_accessors) {}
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
    // Rows delete, overwrite and freeze members of m, so each needs a new context.
    module_context mc;
    EXPECT_EQ(mc.run(r.code), r.result) << r.code;
  }
}

// The count spans the whole runtime, built-in functions included, so callers use differences and
// not the absolute number.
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
  // One name starts as a data property, the other as a non-enumerable getter. Both are replaced in
  // place: the keys keep the setup's order, twice before answer, and answer now shows up because
  // the list's flags make it enumerable.
  module_context mc("m.twice = 'old'; Object.defineProperty(m, 'answer', {get() { return 1; }, configurable: true});");
  EXPECT_EQ(mc.run("[m.twice(3), m.answer(), Object.keys(m).join()].join(' ')"), "6 42 twice,answer");
}

// Accessors made on first use look as the ones made at once did: a getter
// and setter of the member's own name, the same pair on every read.
TEST(LazyAccessors, LookLikeTheAccessorsMadeAtOnce) {
  struct row {
    const char *code;
    const char *result;
  } rows[] = {
      {"Object.getOwnPropertyNames(m).join()", "_size,size,read_only"},
      {"JSON.stringify(Object.getOwnPropertyDescriptor(m, 'size'), (k, v) => typeof v === 'function' ? 'fn' : v)",
       "{\"get\":\"fn\",\"set\":\"fn\",\"enumerable\":false,\"configurable\":true}"},
      {"(d => [d.get.name, d.get.length, d.set.name, d.set.length].join())(Object.getOwnPropertyDescriptor(m, 'size'))",
       "size,0,size,1"},
      {"(d => [typeof d.get, d.set, 'writable' in d].join())(Object.getOwnPropertyDescriptor(m, 'read_only'))",
       "function,,false"},
      {"Object.getOwnPropertyDescriptor(m, 'size').get === Object.getOwnPropertyDescriptors(m).size.get", "true"},
      {"m.size", "3"},
      {"m.size = 9; [m.size, m._size].join()", "9,9"},
      {"var o = Object.create(m); o.size = 4; [o.size, Object.hasOwn(o, 'size'), m._size].join()", "4,false,3"},
      {"'use strict'; try { m.read_only = 1; 'set' } catch (e) { e.name }", "TypeError"},
      {"[Object.keys(m).join(), 'size' in m, Object.hasOwn(m, 'read_only')].join(' ')", "_size true true"},
      {"delete m.size; ['size' in m, m.size].join()", "false,"},
      {"Object.defineProperty(m, 'size', {value: 1}); JSON.stringify(Object.getOwnPropertyDescriptor(m, 'size'))",
       "{\"value\":1,\"writable\":false,\"enumerable\":false,\"configurable\":true}"},
      {"Object.freeze(m); [Object.isFrozen(m), m.size].join()", "true,3"},
  };
  for (const row &r : rows) {
    accessor_context ac;
    EXPECT_EQ(ac.run(r.code), r.result) << r.code;
  }
  accessor_context enumerable("", JS_PROP_CONFIGURABLE | JS_PROP_ENUMERABLE);
  EXPECT_EQ(enumerable.run("Object.keys(m).join()"), "_size,size,read_only");
  // Here size is a plain value before the fill. The pair replaces it, so writing 5 goes through
  // js_set_size to _size and reads back as 5.
  accessor_context held("Object.defineProperty(m, 'size', {value: 'old', configurable: true});");
  EXPECT_EQ(held.run("m.size = 5; [m.size, typeof Object.getOwnPropertyDescriptor(m, 'size').set].join()"),
            "5,function");
}

TEST(LazyAccessors, AreMadeWhenFirstUsed) {
  bare_context bc;
  JSValue m = JS_NewObject(bc.ctx);
  int64_t before = native_functions(bc.rt);
  set_accessors(bc.ctx, m, module_accessors, std::size(module_accessors), JS_PROP_CONFIGURABLE);
  EXPECT_EQ(native_functions(bc.rt), before) << "listing made no function";
  // Storing through size needs the setter, and the getter is made along with it: two functions.
  // The _size property the setter adds holds a number and adds none, and read_only stays unmade.
  JS_SetPropertyStr(bc.ctx, m, "size", JS_NewInt32(bc.ctx, 1));
  EXPECT_EQ(native_functions(bc.rt), before + 2) << "a write made that accessor's pair";
  JS_FreeValue(bc.ctx, m);
}

// A module function the boot read only to give it a text goes back to
// being made when first read, text included, once the boot's objects are
// compacted; one that anything else holds or changed stays as it is.
TEST(LazyFunctions, ReadOnlyForTheirTextAreMadeAgainWhenRead) {
  // Writing m.twice[DOC] first reads m.twice, which makes the function, then adds the text to it
  // under the symbol.
  const char *give_texts =
      "globalThis.DOC = doc_symbol; m.twice[DOC] = 'Twice a number.\\n:param n: The number.';"
      " m.answer[DOC] = 'The answer.';";
  // before runs ahead of compaction, after follows it. Rows with an empty before check functions
  // that nothing else holds. Others keep a strong or weak reference, add a property or prevent
  // extensions, and that state must survive; the read row keeps just the text, which must come
  // back equal. For extra, 1 plus a text of 37 characters gives 38.
  struct row {
    const char *before;
    const char *after;
    const char *result;
  } rows[] = {
      {"", "(f => [f(4), f.name, f.length, f[DOC]].join('|'))(m.twice)", "8|twice|1|Twice a number.\n:param n: The number."},
      {"", "Reflect.ownKeys(m.twice).map(k => k === DOC ? 'DOC' : k).join()", "length,name,DOC"},
      {"", "JSON.stringify(Object.getOwnPropertyDescriptor(m.answer, DOC))",
       "{\"value\":\"The answer.\",\"writable\":true,\"enumerable\":true,\"configurable\":true}"},
      {"", "JSON.stringify(Object.getOwnPropertyDescriptor(m, 'twice'), (k, v) => typeof v === 'function' ? 'fn' : v)",
       "{\"value\":\"fn\",\"writable\":true,\"enumerable\":true,\"configurable\":true}"},
      {"", "Object.keys(m).join() + ' ' + (m.twice === m.twice)", "answer,twice true"},
      {"globalThis.kept = m.answer;", "kept === m.answer && kept[DOC] === 'The answer.'", "true"},
      {"m.twice.extra = 1;", "m.twice.extra + m.twice[DOC].length", "38"},
      {"globalThis.read = m.twice[DOC];", "m.twice[DOC] === read", "true"},
      {"globalThis.weak = new WeakRef(m.answer);", "weak.deref() === m.answer", "true"},
      {"Object.preventExtensions(m.answer);", "Object.isExtensible(m.answer)", "false"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.after);
    module_context mc;
    // The setup script copies doc_symbol to DOC, so the global must exist before it runs.
    set_global(mc.ctx, "doc_symbol", JS_GetDocSymbol(mc.ctx));
    ASSERT_EQ(mc.run((std::string(give_texts) + r.before + " 'given'").c_str()), "given");
    JS_CompactProperties(mc.ctx);
    EXPECT_EQ(mc.run(r.after), r.result);
  }
}

TEST(LazyFunctions, ReadOnlyForTheirTextCostNothingOnceCompacted) {
  module_context mc;
  set_global(mc.ctx, "doc_symbol", JS_GetDocSymbol(mc.ctx));
  ASSERT_EQ(mc.run("m.twice[doc_symbol] = 'Twice.'; m.answer[doc_symbol] = 'The answer.'; 'given'"), "given");
  // Taken with both functions made, so compaction must bring the count down by two and calling
  // both must bring it back to exactly this number.
  int64_t given = native_functions(mc.rt);
  JS_CompactProperties(mc.ctx);
  EXPECT_EQ(native_functions(mc.rt), given - 2);
  EXPECT_EQ(mc.run("m.answer() + m.twice(1) + m.answer[doc_symbol]"), "44The answer.");
  EXPECT_EQ(native_functions(mc.rt), given);
}

TEST(LazyFunctions, EachContextMakesItsOwn) {
  module_context one, two;
  // Both references are held during the comparison, so neither address can be reused for the other
  // function.
  JSValue f1 = one.eval("m.answer");
  JSValue f2 = two.eval("m.answer");
  EXPECT_NE(JS_VALUE_GET_PTR(f1), JS_VALUE_GET_PTR(f2));
  EXPECT_EQ(one.run("m.answer() + m.twice(1)"), "44");
  JS_FreeValue(one.ctx, f1);
  JS_FreeValue(two.ctx, f2);
}

}  // namespace
