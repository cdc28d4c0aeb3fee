// Cost of the call hooks: a loop of 10 million calls (script functions, then
// native ones) on the unpatched engine, on ours with empty hook slots, and on
// ours with a counting hook in the entry and exit slots. The unpatched engine
// is a separate library, loaded so that it binds to its own symbols first.
//
// Figures (Release build, 20 repetitions, random interleaving, one core; the
// instruction counts from callgrind are steadier than time on a shared host):
//                      median    fastest   instructions per loop of 10M calls
//   script pristine    438 ms    420 ms    6325 M
//   script empty slots 430 ms    423 ms    6405 M  (+1.3 %)
//   script counting    492 ms    465 ms    7235 M
//   native pristine    407 ms    392 ms    6555 M
//   native empty slots 412 ms    392 ms    6665 M  (+1.7 %)
//   native counting    492 ms    472 ms    7565 M
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <algorithm>
#include <cstdio>
#include <vector>
#include "script_engine/quickjs_additions.h"

namespace {

struct engine_api {
  const char *name;
  JSRuntime *(*new_runtime)();
  JSContext *(*new_context)(JSRuntime *);
  JSValue (*eval)(JSContext *, const char *, size_t, const char *, int);
  int (*to_float64)(JSContext *, double *, JSValueConst);
  void (*free_context)(JSContext *);
  void (*free_runtime)(JSRuntime *);
};

const engine_api patched = {"patched", JS_NewRuntime, JS_NewContext, JS_Eval, JS_ToFloat64, JS_FreeContext,
                            JS_FreeRuntime};

bool load_pristine(engine_api &api) {
  void *lib = dlopen(QUICKJS_PRISTINE, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (!lib) {
    fprintf(stderr, "%s\n", dlerror());
    return false;
  }
  api.name = "pristine";
  api.new_runtime = reinterpret_cast<JSRuntime *(*)()>(dlsym(lib, "JS_NewRuntime"));
  api.new_context = reinterpret_cast<JSContext *(*)(JSRuntime *)>(dlsym(lib, "JS_NewContext"));
  api.eval = reinterpret_cast<JSValue (*)(JSContext *, const char *, size_t, const char *, int)>(
      dlsym(lib, "JS_Eval"));
  api.to_float64 = reinterpret_cast<int (*)(JSContext *, double *, JSValueConst)>(dlsym(lib, "JS_ToFloat64"));
  api.free_context = reinterpret_cast<void (*)(JSContext *)>(dlsym(lib, "JS_FreeContext"));
  api.free_runtime = reinterpret_cast<void (*)(JSRuntime *)>(dlsym(lib, "JS_FreeRuntime"));
  return api.new_runtime && api.new_context && api.eval && api.to_float64 && api.free_context &&
         api.free_runtime;
}

engine_api pristine;
long long hook_calls;

void count_call(JSContext *, JSValue) { hook_calls++; }

const long CALLS = 10000000;

const char SCRIPT_LOOP[] =
    "(function () { let s = 0; function f(x) { return x + 1; }\n"
    "  for (let i = 0; i < 10000000; i++) s = f(s); return s; })()";
const char NATIVE_LOOP[] =
    "(function () { let s = 0; const abs = Math.abs;\n"
    "  for (let i = 0; i < 10000000; i++) s += abs(1); return s; })()";

enum hook_mode { NO_HOOKS, COUNTING_HOOKS };

void run_loop(benchmark::State &state, const engine_api &api, const char *code, size_t len, hook_mode mode) {
  JSRuntime *rt = api.new_runtime();
  JSContext *ctx = api.new_context(rt);
  if (mode == COUNTING_HOOKS) {
    js_debug_sethook(ctx, count_call, JS_HOOK_ENTRY);
    js_debug_sethook(ctx, count_call, JS_HOOK_EXIT);
  }
  hook_calls = 0;
  for (auto _ : state) {
    JSValue r = api.eval(ctx, code, len, "bench.js", 0);
    double sum = 0;
    if (JS_VALUE_GET_TAG(r) == JS_TAG_EXCEPTION || api.to_float64(ctx, &sum, r) || sum != CALLS) {
      state.SkipWithError("the loop did not run");
      break;
    }
  }
  if (mode == COUNTING_HOOKS && hook_calls < 2 * CALLS * static_cast<long long>(state.iterations()))
    state.SkipWithError("the hooks were not called");
  state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(CALLS) * state.iterations(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  api.free_context(ctx);
  api.free_runtime(rt);
}

void BM_ScriptCalls_Pristine(benchmark::State &state) {
  run_loop(state, pristine, SCRIPT_LOOP, sizeof(SCRIPT_LOOP) - 1, NO_HOOKS);
}
void BM_ScriptCalls_EmptySlots(benchmark::State &state) {
  run_loop(state, patched, SCRIPT_LOOP, sizeof(SCRIPT_LOOP) - 1, NO_HOOKS);
}
void BM_ScriptCalls_CountingHook(benchmark::State &state) {
  run_loop(state, patched, SCRIPT_LOOP, sizeof(SCRIPT_LOOP) - 1, COUNTING_HOOKS);
}
void BM_NativeCalls_Pristine(benchmark::State &state) {
  run_loop(state, pristine, NATIVE_LOOP, sizeof(NATIVE_LOOP) - 1, NO_HOOKS);
}
void BM_NativeCalls_EmptySlots(benchmark::State &state) {
  run_loop(state, patched, NATIVE_LOOP, sizeof(NATIVE_LOOP) - 1, NO_HOOKS);
}
void BM_NativeCalls_CountingHook(benchmark::State &state) {
  run_loop(state, patched, NATIVE_LOOP, sizeof(NATIVE_LOOP) - 1, COUNTING_HOOKS);
}

// One loop per repetition; on a shared machine the fastest repetition is
// the figure least disturbed by others.
double fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

#define CALL_BENCHMARK(fn) \
  BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(1)->ComputeStatistics("min", fastest)

CALL_BENCHMARK(BM_ScriptCalls_Pristine);
CALL_BENCHMARK(BM_ScriptCalls_EmptySlots);
CALL_BENCHMARK(BM_ScriptCalls_CountingHook);
CALL_BENCHMARK(BM_NativeCalls_Pristine);
CALL_BENCHMARK(BM_NativeCalls_EmptySlots);
CALL_BENCHMARK(BM_NativeCalls_CountingHook);

}  // namespace

int main(int argc, char **argv) {
  if (!load_pristine(pristine)) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
