// Converter costs per call and the cost of installing an actor's globals.
#include <benchmark/benchmark.h>
#include <cstring>
#include "jsffi/registry.h"
#include "vantrel/actor.h"
#include "host/convert.h"
#include "support/bare_context.h"

namespace {

void BM_js2vec2(benchmark::State &state) {
  bare_context b;
  JSValue v = b.eval("[1.5, 2.5]");
  for (auto _ : state) benchmark::DoNotOptimize(js2vec2(b.ctx, v));
  JS_FreeValue(b.ctx, v);
}
BENCHMARK(BM_js2vec2);

void BM_js2rect(benchmark::State &state) {
  bare_context b;
  install_converter_atoms(b.ctx);
  JSValue v = b.eval("({x: 10, y: 10, width: 4, height: 2, anchor_x: 0.5, anchor_y: 1})");
  for (auto _ : state) benchmark::DoNotOptimize(js2rect(b.ctx, v));
  JS_FreeValue(b.ctx, v);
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
