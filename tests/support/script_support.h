// A real actor context made ready the way the bootstrap makes it before a
// module loads: the prelude, a global json, and module sections run with
// their native module as this. The documentation symbol is the host's.
#pragma once
#include <string>
#include "support/actor_context.h"
#include "support/script_test.h"

// The json module's two functions, as the bootstrap makes them global.
constexpr const char *JSON_STAND_IN = R"(globalThis.json = {
  encode(value, replacer, space = 1) { return JSON.stringify(value, replacer, space); },
  decode(text, reviver) { return JSON.parse(text, reviver); },
};)";

struct expect_case {
  const char *expr;
  const char *expected;
};

struct script_context : actor_context {
  // Sanitizer builds make the interpreter's frames many times larger than
  // the engine's default stack allows for a few nested module calls.
  script_context() { JS_SetMaxStackSize(rt, 4 * 1024 * 1024); }

  // The exception's text, or the empty text when the value is no exception.
  std::string failure(JSValue v) {
    if (!JS_IsException(v)) {
      JS_FreeValue(ctx, v);
      return "";
    }
    JSValue exc = JS_GetException(ctx);
    std::string out = thrown_text(exc);
    JS_FreeValue(ctx, exc);
    return out.empty() ? "exception" : out;
  }

  // Compiles `wrapped` (a function expression) strictly under `file` and
  // calls it with `self` as this; the result, or JS_EXCEPTION.
  JSValue call_wrapped(const std::string &wrapped, const char *file, JSValueConst self) {
    JSValue fn = JS_Eval(ctx, wrapped.c_str(), wrapped.size(), file, JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
    if (JS_IsException(fn)) return fn;
    JSValue result = JS_Call(ctx, fn, self, 0, nullptr);
    JS_FreeValue(ctx, fn);
    return result;
  }

  // The prelude as the body of a function named base, then json. Empty
  // text on success.
  std::string boot() {
    std::string base = read_source("scripts/core/base.js");
    if (base.empty()) return "no scripts/core/base.js";
    std::string err = failure(call_wrapped("(function base() { " + base + "; })", "scripts/core/base.js", JS_UNDEFINED));
    if (!err.empty()) return err;
    return failure(eval(JSON_STAND_IN));
  }

  // Runs the module section of scripts/modules/<name>.js with `native` as
  // this and stores its result in the global `global_name`.
  std::string load_module(const char *name, JSValueConst native, const char *global_name) {
    std::string path = std::string("scripts/modules/") + name + ".js";
    std::string section = module_section(read_source(path));
    if (section.empty()) return "no module section in " + path;
    JSValue mod = call_wrapped(module_function(name, section), path.c_str(), native);
    if (JS_IsException(mod)) return failure(mod);
    JSValue global = JS_GetGlobalObject(ctx);
    JS_SetPropertyStr(ctx, global, global_name, mod);
    JS_FreeValue(ctx, global);
    return "";
  }

  // Each expression's JSON text (or thrown error) against the expected text.
  template <size_t N>
  void check(const expect_case (&cases)[N]) {
    for (const expect_case &c : cases) {
      SCOPED_TRACE(c.expr);
      EXPECT_EQ(strict(std::string("JSON.stringify((() => ") + c.expr + ")())"), c.expected);
    }
  }

  // Strict evaluation, as the bootstrap's scripts run.
  std::string strict(const std::string &src) {
    JSValue v = JS_Eval(ctx, src.c_str(), src.size(), "<test>", JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
    bool threw = JS_IsException(v);
    if (threw) v = JS_GetException(ctx);
    std::string out = threw ? thrown_text(v) : text(v);
    JS_FreeValue(ctx, v);
    return out;
  }
};
