// Runs one of the engine's own test scripts on our patched engine, in a full
// context with the little the scripts need: print, console.log, std.gc,
// os.setTimeout, os.platform and loading of modules from files.
// With --hooks every call also goes through counting entry and exit hooks,
// which must pair up by the end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "script_engine/quickjs_additions.h"
#include "host/funclist.h"

namespace {

// Evaluates one script in a fresh QuickJS context and turns the outcome into an exit status: 0 for
// success, 1 for failure, 2 for wrong usage. main sets up the module loader and the globals;
// run_script then evaluates the text, drains the promise jobs, checks the result and works off the
// timers that os.setTimeout left in a shared list. An uncaught exception is printed and remembered
// while the later stages still run. The counters here are shared by both hooks and read by main
// after the runtime is gone.
struct hook_counts {
  long long entries;
  long long exits;
  long long depth;
  bool unbalanced;
};

hook_counts counts;

void count_entry(JSContext *, JSValue) {
  counts.entries++;
  counts.depth++;
}

void count_exit(JSContext *, JSValue) {
  counts.exits++;
  // The flag keeps what the final depth cannot show: an exit followed by an entry goes to -1 and
  // back to 0.
  if (--counts.depth < 0) counts.unbalanced = true;
}

// The delay only ranks the timers; nothing waits for it. fn is an owned reference, freed by
// run_timers after the call.
struct timer {
  double delay;
  JSValue fn;
};

std::vector<timer> timers;

bool read_file(const char *path, std::string &out) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
  // fread returns 0 both at the end and on an error, so the stream has to be asked before it is
  // closed.
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

void report_exception(JSContext *ctx) {
  JSValue exc = JS_GetException(ctx);
  const char *msg = JS_ToCString(ctx, exc);
  fprintf(stderr, "exception: %s\n", msg ? msg : "?");
  JS_FreeCString(ctx, msg);
  if (JS_IsObject(exc)) {
    JSValue stack = JS_GetPropertyStr(ctx, exc, "stack");
    const char *st = JS_IsException(stack) ? nullptr : JS_ToCString(ctx, stack);
    if (st) fprintf(stderr, "%s\n", st);
    JS_FreeCString(ctx, st);
    JS_FreeValue(ctx, stack);
  }
  JS_FreeValue(ctx, exc);
  // Converting the value or reading its stack can run script code that throws again. Taking and
  // freeing that second exception keeps it from staying pending.
  JS_FreeValue(ctx, JS_GetException(ctx));
}

JSValue js_print(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  for (int i = 0; i < argc; i++) {
    const char *s = JS_ToCString(ctx, argv[i]);
    if (!s) return JS_EXCEPTION;
    printf("%s%s", i ? " " : "", s);
    JS_FreeCString(ctx, s);
  }
  printf("\n");
  return JS_UNDEFINED;
}

JSValue js_gc(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  JS_RunGC(JS_GetRuntime(ctx));
  return JS_UNDEFINED;
}

JSValue js_set_timeout(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (argc < 1 || !JS_IsFunction(ctx, argv[0])) return JS_ThrowTypeError(ctx, "not a function");
  double delay = 0;
  if (argc > 1 && JS_ToFloat64(ctx, &delay, argv[1])) return JS_EXCEPTION;
  // Arguments are only borrowed for the length of the call, so the stored function needs its own
  // reference.
  timers.push_back({delay, JS_DupValue(ctx, argv[0])});
  return JS_UNDEFINED;
}

const js_function_entry print_funcs[] = {{"print", 1, js_print}};
const js_function_entry console_funcs[] = {{"log", 1, js_print}};
const js_function_entry std_funcs[] = {{"gc", 0, js_gc}};
const js_function_entry os_funcs[] = {{"setTimeout", 2, js_set_timeout}};

void add_globals(JSContext *ctx) {
  JSValue global = JS_GetGlobalObject(ctx);
  set_functions(ctx, global, print_funcs);
  JSValue console = JS_NewObject(ctx);
  set_functions(ctx, console, console_funcs);
  // JS_SetPropertyStr takes over the value, so console, std and os are not freed here; only the
  // global object is.
  JS_SetPropertyStr(ctx, global, "console", console);
  JSValue std = JS_NewObject(ctx);
  set_functions(ctx, std, std_funcs);
  JS_SetPropertyStr(ctx, global, "std", std);
  JSValue os = JS_NewObject(ctx);
  set_functions(ctx, os, os_funcs);
  JS_SetPropertyStr(ctx, os, "platform", JS_NewString(ctx, "linux"));
  JS_SetPropertyStr(ctx, global, "os", os);
  JS_FreeValue(ctx, global);
}

JSModuleDef *load_module(JSContext *ctx, const char *name, void *) {
  std::string text;
  if (!read_file(name, text)) {
    JS_ThrowReferenceError(ctx, "could not load module '%s'", name);
    return nullptr;
  }
  // Only compiles: the engine links and evaluates the module itself once the loader has returned
  // it.
  JSValue fn = JS_Eval(ctx, text.c_str(), text.size(), name, JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
  if (JS_IsException(fn)) return nullptr;
  auto *m = static_cast<JSModuleDef *>(JS_VALUE_GET_PTR(fn));
  // The context keeps its own hold on the module, so m stays valid after this reference is
  // dropped.
  JS_FreeValue(ctx, fn);
  return m;
}

// Runs queued jobs; false when one of them threw.
bool run_jobs(JSRuntime *rt) {
  JSContext *job_ctx;
  int r;
  // A throwing job ends the loop with a negative result; jobs queued behind it stay for the next
  // call.
  while ((r = JS_ExecutePendingJob(rt, &job_ctx)) > 0) {
  }
  if (r < 0) report_exception(job_ctx);
  return r == 0;
}

// Runs the timers in the order they would fire, jobs after each.
bool run_timers(JSContext *ctx) {
  bool ok = true;
  while (!timers.empty()) {
    size_t first = 0;
    // The strict comparison keeps the earlier of two equal delays: with 5, 0, 0 the timer at index
    // 1 runs first.
    for (size_t i = 1; i < timers.size(); i++)
      if (timers[i].delay < timers[first].delay) first = i;
    JSValue fn = timers[first].fn;
    // Taken out before the call, because the callback may add timers and so move the vector's
    // storage.
    timers.erase(timers.begin() + static_cast<long>(first));
    JSValue r = JS_Call(ctx, fn, JS_UNDEFINED, 0, nullptr);
    JS_FreeValue(ctx, fn);
    if (JS_IsException(r)) {
      report_exception(ctx);
      ok = false;
    }
    JS_FreeValue(ctx, r);
    // run_jobs stands first so that an earlier failure does not skip it.
    ok = run_jobs(JS_GetRuntime(ctx)) && ok;
  }
  return ok;
}

bool settled_ok(JSContext *ctx, JSValue result) {
  if (JS_IsException(result)) {
    report_exception(ctx);
    return false;
  }
  bool ok = true;
  // A module evaluates to a promise, so its error shows up as a rejection, not as an exception. A
  // promise that is still pending counts as success.
  if (JS_PromiseState(ctx, result) == JS_PROMISE_REJECTED) {
    // Throwing the reason again makes it the pending exception, which is where report_exception
    // looks.
    JS_Throw(ctx, JS_PromiseResult(ctx, result));
    report_exception(ctx);
    ok = false;
  }
  JS_FreeValue(ctx, result);
  return ok;
}

bool run_script(JSContext *ctx, const char *path) {
  std::string text;
  if (!read_file(path, text)) {
    fprintf(stderr, "cannot read %s\n", path);
    return false;
  }
  int type = JS_DetectModule(text.c_str(), text.size()) ? JS_EVAL_TYPE_MODULE : JS_EVAL_TYPE_GLOBAL;
  JSValue r = JS_Eval(ctx, text.c_str(), text.size(), path, type);
  // Jobs run before the result is judged, since a module that awaits at top level settles only
  // through them.
  bool ok = run_jobs(JS_GetRuntime(ctx));
  ok = settled_ok(ctx, r) && ok;
  return run_timers(ctx) && ok;
}

}  // namespace

int main(int argc, char **argv) {
  bool hooks = argc == 3 && !strcmp(argv[1], "--hooks");
  if (argc != 2 && !hooks) {
    fprintf(stderr, "usage: quickjs_runner [--hooks] script.js\n");
    return 2;
  }
  JSRuntime *rt = JS_NewRuntime();
  // Without a normalizer, QuickJS resolves relative imports against the importing module's name,
  // and load_module opens the result as a file path.
  JS_SetModuleLoaderFunc(rt, nullptr, load_module, nullptr);
  JSContext *ctx = JS_NewContext(rt);
  add_globals(ctx);
  if (hooks) {
    js_debug_sethook(ctx, count_entry, JS_HOOK_ENTRY);
    js_debug_sethook(ctx, count_exit, JS_HOOK_EXIT);
  }
  bool ok = run_script(ctx, argv[argc - 1]);
  // Both hooks come off before the context is freed, so nothing that runs during teardown is
  // counted.
  js_debug_sethook(ctx, nullptr, JS_HOOK_ENTRY);
  js_debug_sethook(ctx, nullptr, JS_HOOK_EXIT);
  JS_FreeContext(ctx);
  JS_FreeRuntime(rt);
  if (hooks) {
    printf("hooks: %lld entries, %lld exits\n", counts.entries, counts.exits);
    // Zero entries is a failure too; otherwise hooks that never fired would pass as balanced.
    if (counts.unbalanced || counts.depth != 0 || counts.entries == 0) {
      fprintf(stderr, "entry and exit hooks do not pair up\n");
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
