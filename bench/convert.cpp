// Converter costs per call and the cost of installing an actor's globals.
#include <benchmark/benchmark.h>
#include <cstring>
#include "../tests/fixtures/ffi/actor_context.h"
#include "jsffi/convert.h"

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

// A context as actor start-up makes it, without and with ffi_load: the
// difference is what ffi_load costs per actor.
void BM_context_alone(benchmark::State &state) {
  for (auto _ : state) {
    JSRuntime *rt = JS_NewRuntime();
    JSContext *ctx = JS_NewContextRaw(rt);
    JS_AddIntrinsicBaseObjects(ctx);
    JS_AddIntrinsicEval(ctx);
    JS_AddIntrinsicRegExp(ctx);
    JS_AddIntrinsicJSON(ctx);
    JS_AddIntrinsicMapSet(ctx);
    JS_AddIntrinsicTypedArrays(ctx);
    JS_AddIntrinsicWeakRef(ctx);
    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
  }
}
BENCHMARK(BM_context_alone)->Unit(benchmark::kMicrosecond);

void BM_context_with_ffi_load(benchmark::State &state) {
  for (auto _ : state) {
    actor_context ac;
    benchmark::DoNotOptimize(ac.ctx);
  }
}
BENCHMARK(BM_context_with_ffi_load)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
