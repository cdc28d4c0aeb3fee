// Script-level costs of the calls made on every log line and every message:
// time.text with the log format, crypto.random and util.guid.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include "jsffi/modules.h"
#include "qjs_crypto.h"
#include "qjs_time.h"

#ifndef VANTREL_SOURCE_DIR
// Builds a script context holding the native crypto and util objects and the time module, then
// times one script function in it. The benchmarks differ only in the source text they hand to
// call_loop, which makes its own context, evaluates the text to a function, calls it repeatedly
// and tears the context down. No script state therefore passes from one benchmark to the next.
#define VANTREL_SOURCE_DIR "."
#endif

namespace {

struct bench_context {
  JSRuntime *rt;
  JSContext *ctx;
};

// time.js holds only a module section; it runs with the native object as this.
bool load_time_module(JSContext *ctx, const std::string &root) {
  std::ifstream in(root + "/scripts/modules/time.js");
  std::stringstream ss;
  ss << in.rdbuf();
  // The function wrapper lets the module text return its object and lets JS_Call choose its this.
  // Nested functions have a this of their own and can reach the native object through self.
  std::string wrapped = "(function setup_time_module(){ var self = this; " + ss.str() + "})";
  JSValue fn = JS_Eval(ctx, wrapped.c_str(), wrapped.size(), "time.js", JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
  if (JS_IsException(fn)) return false;
  JSValue native = js_time_use(ctx);
  JSValue mod = JS_Call(ctx, fn, native, 0, nullptr);
  JS_FreeValue(ctx, fn);
  JS_FreeValue(ctx, native);
  if (JS_IsException(mod)) return false;
  JSValue global = JS_GetGlobalObject(ctx);
  // JS_SetPropertyStr takes over the reference to mod, so only global is freed here.
  JS_SetPropertyStr(ctx, global, "time", mod);
  JS_FreeValue(ctx, global);
  return true;
}

bench_context make_context() {
  bench_context b;
  b.rt = JS_NewRuntime();
  b.ctx = JS_NewContext(b.rt);
  JSValue global = JS_GetGlobalObject(b.ctx);
  JS_SetPropertyStr(b.ctx, global, "crypto", js_crypto_use(b.ctx));
  JS_SetPropertyStr(b.ctx, global, "util", js_util_use(b.ctx));
  JS_FreeValue(b.ctx, global);
  // Defined before time.js is loaded, so that vantrel.DOC is there while the module's text runs.
  const char *doc = "globalThis.vantrel = {DOC: Symbol('+documentation+')}";
  JS_FreeValue(b.ctx, JS_Eval(b.ctx, doc, strlen(doc), "<bench>", JS_EVAL_TYPE_GLOBAL));
  // The environment variable, when set, wins over the directory compiled in.
  const char *root = getenv("VANTREL_SOURCE");
  load_time_module(b.ctx, root ? root : VANTREL_SOURCE_DIR);
  return b;
}

// The context goes first because it belongs to the runtime; values such as fn must already be
// released by then.
void free_context(bench_context &b) {
  JS_FreeContext(b.ctx);
  JS_FreeRuntime(b.rt);
}

// Calls a script function of no arguments once per iteration.
void call_loop(benchmark::State &state, const char *source) {
  bench_context b = make_context();
  // The source must evaluate to a function, not to a result: an arrow function in parentheses, or
  // a property such as crypto.random.
  JSValue fn = JS_Eval(b.ctx, source, strlen(source), "<bench>", JS_EVAL_TYPE_GLOBAL);
  if (JS_IsException(fn)) {
    state.SkipWithError("script failed to compile or time.js failed to load");
    free_context(b);
    return;
  }
  for (auto _ : state) {
    JSValue r = JS_Call(b.ctx, fn, JS_UNDEFINED, 0, nullptr);
    if (JS_IsException(r)) {
      state.SkipWithError("call threw");
      break;
    }
    JS_FreeValue(b.ctx, r);
  }
  state.SetItemsProcessed(state.iterations());
  JS_FreeValue(b.ctx, fn);
  free_context(b);
}

void BM_time_text_log_line(benchmark::State &state) {
  // The figure includes the time.now() call and the arrow function around both calls.
  call_loop(state, "(() => time.text(time.now(), 'mb d yyyy h:nn:ss'))");
}

void BM_time_text_default_format(benchmark::State &state) {
  call_loop(state, "(() => time.text(time.now()))");
}

// The property's function is called directly, with this undefined and no arrow function around it.
void BM_crypto_random(benchmark::State &state) { call_loop(state, "crypto.random"); }

void BM_util_guid(benchmark::State &state) { call_loop(state, "util.guid"); }

}  // namespace

BENCHMARK(BM_time_text_log_line);
BENCHMARK(BM_time_text_default_format);
BENCHMARK(BM_crypto_random);
BENCHMARK(BM_util_guid);
BENCHMARK_MAIN();
