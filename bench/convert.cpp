// Converter costs per call and the cost of installing an actor's globals.
#include <benchmark/benchmark.h>
#include <cstring>
#include "jsffi/registry.h"
#include "vantrel/actor.h"
#include "host/convert.h"

namespace {

JSValue eval(JSContext *ctx, const char *src) {
  return JS_Eval(ctx, src, strlen(src), "<bench>", JS_EVAL_TYPE_GLOBAL);
}

void BM_js2vec2(benchmark::State &state) {
  JSRuntime *rt = JS_NewRuntime();
  JSContext *ctx = JS_NewContext(rt);
  JSValue v = eval(ctx, "[1.5, 2.5]");
  for (auto _ : state) benchmark::DoNotOptimize(js2vec2(ctx, v));
  JS_FreeValue(ctx, v);
  JS_FreeContext(ctx);
  JS_FreeRuntime(rt);
}
BENCHMARK(BM_js2vec2);

void BM_js2rect(benchmark::State &state) {
  JSRuntime *rt = JS_NewRuntime();
  JSContext *ctx = JS_NewContext(rt);
  install_converter_atoms(ctx);
  JSValue v = eval(ctx, "({x: 10, y: 10, width: 4, height: 2, anchor_x: 0.5, anchor_y: 1})");
  for (auto _ : state) benchmark::DoNotOptimize(js2rect(ctx, v));
  JS_FreeValue(ctx, v);
  JS_FreeContext(ctx);
  JS_FreeRuntime(rt);
}
BENCHMARK(BM_js2rect);

// ffi_load alone, on a fresh context made as actor start-up makes it.
void BM_ffi_load(benchmark::State &state) {
  actor a{};
  char prog[] = "prog";
  char *args[] = {prog};
  a.argc = 1;
  a.argv = args;
  for (auto _ : state) {
    state.PauseTiming();
    JSRuntime *rt = JS_NewRuntime();
    JSContext *ctx = new_actor_context(&a, rt);
    state.ResumeTiming();
    ffi_load(ctx);
    state.PauseTiming();
    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ffi_load)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
