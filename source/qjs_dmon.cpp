// The dmon module: the process's one watch of the working directory, fed
// by the watcher's thread into one queue; poll hands the queued changes to
// a script callback on the polling actor's own thread.
#include "qjs_dmon.h"
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>
#include "host/args.h"
#include "host/exception.h"
#include "host/funclist.h"
#include "vantrel/log_sink.h"
#include "watch/watch.h"

namespace {

// Never destroyed: the watcher may still report while the process ends.
struct dmon_state {
  std::mutex lock;  // guards watch and owner
  watcher *watch = nullptr;
  JSContext *owner = nullptr;
  watch_queue queue;
};

dmon_state &state() {
  static dmon_state *s = new dmon_state;
  return *s;
}

void log_warning(const std::string &text) {
  std::string line = "dmon: " + text + "\n";
  fputs(line.c_str(), stderr);
  log_sink_write(line.data(), line.size());
}

// Runs on the watcher's thread (or inside watch_start): no script values.
void on_watch_warning(void *, const char *text) { log_warning(text); }

void stop_locked(dmon_state &s) {
  watch_stop(s.watch);
  s.watch = nullptr;
  s.owner = nullptr;
}

bool set_text(JSContext *ctx, JSValueConst obj, const char *name, const std::string &text) {
  JSValue v = JS_NewStringLen(ctx, text.data(), text.size());
  return !JS_IsException(v) && JS_SetPropertyStr(ctx, obj, name, v) >= 0;
}

// {action, root, file, old}, or JS_EXCEPTION.
JSValue change_object(JSContext *ctx, const watch_event &e) {
  JSValue obj = JS_NewObject(ctx);
  if (JS_IsException(obj)) return obj;
  if (set_text(ctx, obj, "action", watch_action_name(e.action)) && set_text(ctx, obj, "root", e.root) &&
      set_text(ctx, obj, "file", e.file) && set_text(ctx, obj, "old", e.old))
    return obj;
  JS_FreeValue(ctx, obj);
  return JS_EXCEPTION;
}

JSValue js_dmon_watch(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  dmon_state &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.watch) return JS_ThrowReferenceError(ctx, "Already watching a directory.");
  std::string error;
  s.watch = watch_start(watch_options{".", &s.queue, on_watch_warning, nullptr}, error);
  if (s.watch)
    s.owner = ctx;
  else
    log_warning(error);
  return JS_UNDEFINED;
}

JSValue js_dmon_unwatch(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  dmon_state &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.watch) return JS_ThrowReferenceError(ctx, "Not watching a directory.");
  stop_locked(s);
  return JS_UNDEFINED;
}

// The queue is emptied before any callback runs, so a callback may poll,
// watch or unwatch in turn.
JSValue js_dmon_poll(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  std::vector<watch_event> changes;
  watch_poll(state().queue, changes);
  JSValueConst callback = arg(argc, argv, 0);
  if (!JS_IsFunction(ctx, callback)) return JS_UNDEFINED;
  for (const watch_event &e : changes) {
    JSValue change = change_object(ctx, e);
    if (JS_IsException(change)) {
      uncaught_exception(ctx, change);
      continue;
    }
    uncaught_exception(ctx, JS_Call(ctx, callback, JS_UNDEFINED, 1, &change));
    JS_FreeValue(ctx, change);
  }
  return JS_UNDEFINED;
}

const js_function_entry DMON_FUNCTIONS[] = {
    {"watch", 0, js_dmon_watch},
    {"unwatch", 0, js_dmon_unwatch},
    {"poll", 1, js_dmon_poll},
};

int dmon_module_init(JSContext *ctx, JSModuleDef *m) {
  return JS_SetModuleExport(ctx, m, "default", js_dmon_use(ctx));
}

}  // namespace

JSValue js_dmon_use(JSContext *ctx) {
  JSValue mod = JS_NewObject(ctx);
  if (JS_IsException(mod)) return mod;
  set_functions(ctx, mod, DMON_FUNCTIONS);
  return mod;
}

JSModuleDef *js_init_module_dmon(JSContext *ctx, const char *module_name) {
  JSModuleDef *m = JS_NewCModule(ctx, module_name, dmon_module_init);
  if (!m || JS_AddModuleExport(ctx, m, "default") < 0) return nullptr;
  return m;
}

void dmon_release(JSContext *ctx) {
  dmon_state &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.watch && s.owner == ctx) stop_locked(s);
}

void dmon_stop_watch() {
  dmon_state &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.watch) stop_locked(s);
}

void dmon_set_queue_limit(size_t limit) {
  dmon_state &s = state();
  std::lock_guard<std::mutex> hold(s.queue.lock);
  s.queue.limit = limit;
}
