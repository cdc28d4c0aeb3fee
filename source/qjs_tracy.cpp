// Zones open on a per-thread stack. Hooks are per context, and a child actor
// boots inside its creator's turn on the same thread, so every entry carries
// its context and a return closes only an entry of its own context.
#include "qjs_tracy.h"
#include "host/args.h"
#include <SDL3/SDL.h>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>
#include "script_engine/quickjs_additions.h"
#include "host/convert.h"
#include "host/funclist.h"
#include "profiler/profiler.h"

namespace {

struct zone_entry {
  JSContext *ctx;
  prof_zone zone;
};

struct zone_stack {
  std::vector<zone_entry> entries;
};

SDL_TLSID zone_stack_slot;

void free_zone_stack(void *p) { delete static_cast<zone_stack *>(p); }

zone_stack *thread_stack() {
  auto *stack = static_cast<zone_stack *>(SDL_GetTLS(&zone_stack_slot));
  if (stack) return stack;
  stack = new zone_stack;
  if (!SDL_SetTLS(&zone_stack_slot, stack, free_zone_stack)) {
    delete stack;
    return nullptr;
  }
  return stack;
}

// While no client is attached both hooks are one atomic load.
void tracy_call_hook(JSContext *ctx, JSValue fn) {
  uint32_t session = prof_session();
  if (!session) return;
  zone_stack *stack = thread_stack();
  if (!stack) return;
  js_debug info;
  js_debug_info(ctx, fn, &info);
  const char *file = info.filename ? info.filename : "unknown";
  const char *name = info.name ? info.name : "<anonymous>";
  prof_srcloc loc = {file, strlen(file), name, strlen(name), static_cast<uint32_t>(info.line),
                     static_cast<uint32_t>(info.id)};
  stack->entries.push_back({ctx, prof_emit_zone_begin(session, loc)});
  free_js_debug_info(ctx, &info);
}

// Closes the innermost zone of this context. Entries above it belong to
// frames that already ended without a return hook (their context's hooks
// went, or they ran while no client was attached), so they close too.
void tracy_end_hook(JSContext *ctx, JSValue fn) {
  uint32_t session = prof_session();
  if (!session) return;
  auto *stack = static_cast<zone_stack *>(SDL_GetTLS(&zone_stack_slot));
  if (!stack) return;
  std::vector<zone_entry> &entries = stack->entries;
  size_t i = entries.size();
  while (i > 0 && entries[i - 1].ctx != ctx) i--;
  if (i == 0) return;
  for (size_t k = entries.size(); k-- > i - 1;)
    if (entries[k].zone.session == session) prof_emit_zone_end(entries[k].zone);
  entries.resize(i - 1);
}

// Plot names are identities to the profiler: one copy per text, kept for
// the process.
struct plot_names {
  std::mutex lock;
  std::unordered_set<std::string> names;
};

plot_names &interned() {
  static plot_names *p = new plot_names;
  return *p;
}

const char *intern_plot_name(const char *text, size_t len) {
  plot_names &p = interned();
  std::lock_guard<std::mutex> hold(p.lock);
  return p.names.emplace(text, len).first->c_str();
}

// The interned name of a value, or null with the exception pending.
const char *plot_name(JSContext *ctx, JSValueConst v) {
  size_t len = 0;
  const char *text = JS_ToCStringLen(ctx, &len, v);
  if (!text) return nullptr;
  const char *name = intern_plot_name(text, len);
  JS_FreeCString(ctx, text);
  return name;
}

JSValue js_tracy_level(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  double d = 0;
  if (argc > 0 && !JS_IsUndefined(argv[0]) && JS_ToFloat64(ctx, &d, argv[0]) < 0) return JS_EXCEPTION;
  int32_t n = double_to_i32(d);
  js_debug_sethook(ctx, n ? tracy_call_hook : nullptr, JS_HOOK_ENTRY);
  js_debug_sethook(ctx, n ? tracy_end_hook : nullptr, JS_HOOK_EXIT);
  // The zones are made only while a profiler is attached: until then the
  // engine does not call the hooks at all.
  static_assert(sizeof(prof_session_now) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
  js_debug_sethook_gate(ctx, n ? reinterpret_cast<const volatile uint32_t *>(&prof_session_now) : nullptr);
  return JS_UNDEFINED;
}

JSValue js_tracy_end_frame(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  prof_frame_mark(nullptr);
  return JS_UNDEFINED;
}

JSValue js_tracy_message(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  uint32_t session = prof_session();
  if (!session) return JS_UNDEFINED;
  size_t len = 0;
  const char *text = JS_ToCStringLen(ctx, &len, arg(argc, argv, 0));
  if (!text) return JS_EXCEPTION;
  prof_emit_message(session, text, len);
  JS_FreeCString(ctx, text);
  return JS_UNDEFINED;
}

JSValue js_tracy_plot(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  uint32_t session = prof_session();
  if (!session) return JS_UNDEFINED;
  const char *name = plot_name(ctx, arg(argc, argv, 0));
  if (!name) return JS_EXCEPTION;
  prof_emit_plot(session, name, js2number(ctx, arg(argc, argv, 1)));
  return JS_UNDEFINED;
}

JSValue js_tracy_plot_config(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  uint32_t session = prof_session();
  if (!session) return JS_UNDEFINED;
  const char *name = plot_name(ctx, arg(argc, argv, 0));
  if (!name) return JS_EXCEPTION;
  prof_emit_plot_config(session, name, double_to_u32(js2number(ctx, arg(argc, argv, 1))),
                        js2bool(ctx, arg(argc, argv, 2)), js2bool(ctx, arg(argc, argv, 3)),
                        double_to_u32(js2number(ctx, arg(argc, argv, 4))));
  return JS_UNDEFINED;
}

// The function's exception passes on; otherwise nothing is returned.
JSValue js_tracy_zone(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValue result = JS_Call(ctx, arg(argc, argv, 0), JS_UNDEFINED, 0, nullptr);
  if (JS_IsException(result)) return result;
  JS_FreeValue(ctx, result);
  return JS_UNDEFINED;
}

JSValue js_tracy_gpu_zone(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return JS_Call(ctx, arg(argc, argv, 0), JS_UNDEFINED, 0, nullptr);
}

JSValue js_tracy_nothing(JSContext *, JSValueConst, int, JSValueConst *) { return JS_UNDEFINED; }

const js_function_entry TRACY_FUNCTIONS[] = {
    {"level", 1, js_tracy_level},
    {"end_frame", 0, js_tracy_end_frame},
    {"message", 1, js_tracy_message},
    {"plot", 2, js_tracy_plot},
    {"plot_config", 5, js_tracy_plot_config},
    {"zone", 1, js_tracy_zone},
    {"gpu_zone", 1, js_tracy_gpu_zone},
    {"fiber", 0, js_tracy_nothing},
    {"fiber_leave", 0, js_tracy_nothing},
    {"gpu_collect", 0, js_tracy_nothing},
    {"gpu_init", 0, js_tracy_nothing},
    {"gpu_sync", 0, js_tracy_nothing},
    {"image", 0, js_tracy_nothing},
};

int tracy_module_init(JSContext *ctx, JSModuleDef *m) { return set_function_exports(ctx, m, TRACY_FUNCTIONS); }

// The link is opt-in: only the environment variable naming its port starts it.
void start_link_once() {
  static std::once_flag once;
  std::call_once(once, [] { prof_link_start_from_env(); });
}

}  // namespace

JSValue js_tracy_use(JSContext *ctx) {
  start_link_once();
  JSValue mod = JS_NewObject(ctx);
  if (JS_IsException(mod)) return mod;
  set_functions(ctx, mod, TRACY_FUNCTIONS);
  return mod;
}

JSModuleDef *js_init_module_tracy(JSContext *ctx, const char *module_name) {
  start_link_once();
  JSModuleDef *m = JS_NewCModule(ctx, module_name, tracy_module_init);
  if (!m || declare_function_exports(ctx, m, TRACY_FUNCTIONS) < 0) return nullptr;
  return m;
}
