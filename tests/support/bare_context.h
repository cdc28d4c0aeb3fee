// A script runtime and context with the engine's intrinsics and nothing of
// the host, for tests and benchmarks of code that needs only an engine.
#pragma once
#include <cstring>
#include <string>
#include "quickjs.h"

struct bare_context {
  JSRuntime *rt = JS_NewRuntime();
  JSContext *ctx = JS_NewContext(rt);

  bare_context() = default;
  bare_context(const bare_context &) = delete;
  bare_context &operator=(const bare_context &) = delete;
  ~bare_context() {
    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
  }

  JSValue eval(const std::string &src) const {
    return JS_Eval(ctx, src.c_str(), src.size(), "<script>", JS_EVAL_TYPE_GLOBAL);
  }
};
