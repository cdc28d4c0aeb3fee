// A bare script context for unit tests: a runtime and context per test,
// module objects set as globals, code run to text in one format, and script
// module files loaded the way the bootstrap loads their module section.
#pragma once
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include "quickjs.h"
#include "support/script_source.h"

// The string form of v, or "?" when it has none (an exception that making
// it raises is dropped, so nothing is left pending).
inline std::string script_text(JSContext *ctx, JSValueConst v) {
  const char *s = JS_ToCString(ctx, v);
  if (!s) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return "?";
  }
  std::string out = s;
  JS_FreeCString(ctx, s);
  return out;
}

// "throws " and the string form of the pending exception, which is cleared.
inline std::string exception_text(JSContext *ctx) {
  JSValue e = JS_GetException(ctx);
  std::string out = "throws " + script_text(ctx, e);
  JS_FreeValue(ctx, e);
  return out;
}

// Sets a global; takes v over.
inline void set_global(JSContext *ctx, const char *name, JSValue v) {
  JSValue global = JS_GetGlobalObject(ctx);
  JS_SetPropertyStr(ctx, global, name, v);
  JS_FreeValue(ctx, global);
}

inline JSValue get_global(JSContext *ctx, const char *name) {
  JSValue global = JS_GetGlobalObject(ctx);
  JSValue v = JS_GetPropertyStr(ctx, global, name);
  JS_FreeValue(ctx, global);
  return v;
}

class ScriptTest : public ::testing::Test {
 protected:
  JSRuntime *rt = nullptr;
  JSContext *ctx = nullptr;
  // A fixture that needs another set of intrinsics sets its own maker.
  JSContext *(*make_context)(JSRuntime *) = JS_NewContext;

  void SetUp() override {
    rt = JS_NewRuntime();
    ctx = make_context(rt);
  }

  void TearDown() override {
    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
  }

  void set_global(const char *name, JSValue v) { ::set_global(ctx, name, v); }
  JSValue get_global(const char *name) { return ::get_global(ctx, name); }

  // The completion value of code, which the caller frees; a throw is a test
  // failure and gives JS_EXCEPTION.
  JSValue eval(const std::string &code) {
    JSValue v = JS_Eval(ctx, code.c_str(), code.size(), "<test>", JS_EVAL_TYPE_GLOBAL);
    if (JS_IsException(v)) ADD_FAILURE() << code << "\n" << exception_text(ctx);
    return v;
  }

  // The completion value of code as text, or "throws " and the exception's
  // string form ("throws TypeError: message" for an error).
  std::string run(const std::string &code) {
    JSValue v = JS_Eval(ctx, code.c_str(), code.size(), "<test>", JS_EVAL_TYPE_GLOBAL);
    if (JS_IsException(v)) return exception_text(ctx);
    std::string out = script_text(ctx, v);
    JS_FreeValue(ctx, v);
    return out;
  }

  // The JSON text of v, which is taken over.
  std::string json(JSValue v) {
    JSValue text = JS_JSONStringify(ctx, v, JS_UNDEFINED, JS_UNDEFINED);
    std::string out = JS_IsException(text) ? exception_text(ctx) : script_text(ctx, text);
    JS_FreeValue(ctx, text);
    JS_FreeValue(ctx, v);
    return out;
  }

  // Runs the module section of a script file (a path below the source tree)
  // as the bootstrap does: a strict function with `self` as this. Gives the
  // module value, or JS_EXCEPTION after a test failure.
  JSValue run_module_section(const std::string &path, JSValueConst self) {
    std::string text = read_source(path);
    if (text.empty()) return module_failure(path, "cannot be read");
    std::string section = module_section(text);
    if (section.empty()) return module_failure(path, "has no module section");
    std::string name = path.substr(path.find_last_of('/') + 1);
    name = name.substr(0, name.rfind('.'));
    std::string wrapped = module_function(name, section);
    JSValue fn = JS_Eval(ctx, wrapped.c_str(), wrapped.size(), path.c_str(), JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
    if (JS_IsException(fn)) return module_failure(path, exception_text(ctx));
    JSValue mod = JS_Call(ctx, fn, self, 0, nullptr);
    JS_FreeValue(ctx, fn);
    if (JS_IsException(mod)) return module_failure(path, exception_text(ctx));
    if (JS_IsUndefined(mod) || JS_IsNull(mod)) return module_failure(path, "returns no module value");
    return mod;
  }

  JSValue module_failure(const std::string &path, const std::string &why) {
    ADD_FAILURE() << path << " " << why;
    return JS_EXCEPTION;
  }
};
