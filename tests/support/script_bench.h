// Script benchmarks: a function made once in an actor context and called
// once per iteration.
#pragma once
#include <benchmark/benchmark.h>
#include "support/actor_context.h"

// Evaluates setup, then calls the function that function_src evaluates to
// on every iteration; a throw ends the run with the thrown text. prepare,
// when given, first installs what the scripts need (native functions on a
// global, say).
inline void call_per_iteration(benchmark::State &state, const char *setup, const char *function_src,
                               void (*prepare)(actor_context &) = nullptr) {
  actor_context ac;
  if (prepare) prepare(ac);
  JS_FreeValue(ac.ctx, ac.eval(setup));
  JSValue fn = ac.eval(function_src);
  if (JS_IsException(fn)) {
    JS_FreeValue(ac.ctx, JS_GetException(ac.ctx));
    state.SkipWithError("the benchmark's function does not compile");
    return;
  }
  for (auto _ : state) {
    JSValue r = JS_Call(ac.ctx, fn, JS_UNDEFINED, 0, nullptr);
    if (JS_IsException(r)) {
      JSValue e = JS_GetException(ac.ctx);
      state.SkipWithError(ac.thrown_text(e).c_str());
      JS_FreeValue(ac.ctx, e);
      break;
    }
    JS_FreeValue(ac.ctx, r);
  }
  JS_FreeValue(ac.ctx, fn);
}
