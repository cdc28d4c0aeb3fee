// Actor records: creation and boot, the actor table, the allocation hooks of
// every script runtime, reference counting and destruction.
#include "vantrel/actor.h"
#include <malloc.h>
#include <physfs.h>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include "script_engine/quickjs_additions.h"
#include "profiler/profiler.h"
#include "vantrel/script_cache.h"
#include "host/exception.h"
#include "jsffi/registry.h"
#include "vantrel/timer.h"

namespace {

// The profiler's memory pool of every script runtime.
const char QUICKJS_POOL[] = "quickjs";

void *js_tracy_malloc(JSMallocState *s, size_t size) {
  if (s->malloc_size + size > s->malloc_limit) return nullptr;
  void *p = malloc(size);
  if (!p) return nullptr;
  size_t usable = malloc_usable_size(p);
  s->malloc_count++;
  s->malloc_size += usable;
  prof_alloc(p, usable, QUICKJS_POOL);
  return p;
}

void js_tracy_free(JSMallocState *s, void *p) {
  if (!p) return;
  s->malloc_count--;
  s->malloc_size -= malloc_usable_size(p);
  prof_free(p, QUICKJS_POOL);
  free(p);
}

void *js_tracy_realloc(JSMallocState *s, void *p, size_t size) {
  if (!p) return size == 0 ? nullptr : js_tracy_malloc(s, size);
  if (size == 0) {
    js_tracy_free(s, p);
    return nullptr;
  }
  size_t old = malloc_usable_size(p);
  if (s->malloc_size + size - old > s->malloc_limit) return nullptr;
  prof_free(p, QUICKJS_POOL);
  void *q = realloc(p, size);
  if (!q) {
    // A failed resize keeps the old block.
    prof_alloc(p, old, QUICKJS_POOL);
    return nullptr;
  }
  size_t usable = malloc_usable_size(q);
  s->malloc_size += usable - old;
  prof_alloc(q, usable, QUICKJS_POOL);
  return q;
}

size_t js_tracy_malloc_usable_size(const void *p) { return malloc_usable_size(const_cast<void *>(p)); }

const JSMallocFunctions actor_malloc = {js_tracy_malloc, js_tracy_free, js_tracy_realloc,
                                        js_tracy_malloc_usable_size};

const char *BOOT_SCRIPT = "scripts/core/engine.js";

// The boot script's text, from the core archive's cache when it serves it.
bool read_boot_script(std::string &text) {
  if (read_core_file(BOOT_SCRIPT, text)) return true;
  PHYSFS_File *f = PHYSFS_openRead(BOOT_SCRIPT);
  if (!f) {
    printf("Could not open file! %s\n", PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    return false;
  }
  PHYSFS_sint64 len = PHYSFS_fileLength(f);
  if (len < 0) len = 0;
  text.resize(static_cast<size_t>(len));
  PHYSFS_sint64 got = PHYSFS_readBytes(f, text.data(), static_cast<PHYSFS_uint64>(len));
  PHYSFS_close(f);
  text.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return true;
}

// Whether the boot script is the core archive's and stops before the
// actor's own start: actors can then be booted that far ahead of need.
std::atomic<bool> boot_can_wait{false};

// Runs the boot script. Its value is the actor's own start (the part that
// reads the actor's arguments) when it stops before it; else undefined.
JSValue run_boot_script(actor *a) {
  std::string text;
  bool from_core = read_core_file(BOOT_SCRIPT, text);
  if (!from_core && !read_boot_script(text)) return JS_UNDEFINED;
  JSValue v = eval_cached(a->context, BOOT_SCRIPT, text.c_str(), text.size());
  if (JS_IsFunction(a->context, v)) {
    if (from_core && !a->read_outside_core) boot_can_wait.store(true);
    return v;
  }
  a->last_item_failed = !uncaught_exception(a->context, v);
  return JS_UNDEFINED;
}

JSValue script_startup(actor *a) {
  JSRuntime *rt = JS_NewRuntime2(&actor_malloc, nullptr);
  // A script still running when the process exits is stopped, so its thread
  // can be joined.
  JS_SetInterruptHandler(rt, interrupt_for_exit, nullptr);
  new_actor_context(a, rt);
  ffi_load(a->context);
  JSValue start = run_boot_script(a);
  // The boot's tables are grown in steps as it fills them; most stay as
  // they are from here on.
  JS_CompactProperties(a->context);
  return start;
}

void run_start(actor *a, JSValue start) {
  JSValue r = JS_Call(a->context, start, JS_UNDEFINED, 0, nullptr);
  JS_FreeValue(a->context, start);
  a->last_item_failed = !uncaught_exception(a->context, r);
}

actor *new_record(int argc, char **argv) {
  actor *a = new actor{};
  a->argc = argc;
  a->argv = argv;
  a->cycle_hook = a->quad_index_buffer = JS_UNDEFINED;
  a->message_handler = a->unneeded_handler = JS_UNDEFINED;
  a->mailbox.reserve(5);
  a->event_queue.reserve(5);
  a->refs.store(1);
  a->core.script_lock = SDL_CreateMutex();
  a->message_lock = SDL_CreateMutex();
  a->turn_lock = SDL_CreateMutex();
  return a;
}

// Actors booted up to their own start on a thread of their own, so that a
// new actor only runs the part that reads its arguments: about a tenth of
// the boot. An actor taken from here is told its arguments first; nothing
// it ran before reads them, so it is the actor a whole boot would make.
struct warm_actor {
  actor *a;
  JSValue start;
};

struct warm_pool {
  std::mutex lock;
  std::condition_variable wanted;
  std::vector<warm_actor> ready;
  bool running = false;
};

const size_t WARM_ACTORS = 2;

// Never destroyed: the warming thread runs until the process ends.
warm_pool &pool() {
  static warm_pool *p = new warm_pool;
  return *p;
}

void free_runtime_of(actor *a);

// Whether the file system still answers as it did while the actor booted:
// a module file that appeared or went since would make a whole boot load
// something else.
bool probes_still_hold(actor *a) {
  bool core_kept = core_in_memory();
  for (const file_probe &q : *a->boot_probes)
    if (!(q.by_core && core_kept) && q.ask(q.path.c_str()) != q.answer) return false;
  return true;
}

// A warm actor whose file system answers still hold; one that no longer
// matches is freed and the next is tried.
warm_actor take_warm_actor() {
  warm_pool &p = pool();
  for (;;) {
    warm_actor w;
    {
      std::lock_guard<std::mutex> hold(p.lock);
      if (p.ready.empty()) return {nullptr, JS_UNDEFINED};
      w = p.ready.front();
      p.ready.erase(p.ready.begin());
      p.wanted.notify_one();
    }
    bool holds = probes_still_hold(w.a);
    delete w.a->boot_probes;
    w.a->boot_probes = nullptr;
    if (holds) return w;
    SDL_LockMutex(w.a->core.script_lock);
    JS_FreeValue(w.a->context, w.start);
    SDL_UnlockMutex(w.a->core.script_lock);
    free_runtime_of(w.a);
  }
}

int warm_actors(void *) {
  warm_pool &p = pool();
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(p.lock);
      p.wanted.wait(hold, [&] { return p.ready.size() < WARM_ACTORS; });
    }
    // Once the process exits no actor is wanted any more.
    if (exit_requested()) return 0;
    actor *a = new_record(0, static_cast<char **>(calloc(1, sizeof(char *))));
    a->boot_probes = new std::vector<file_probe>;
    SDL_LockMutex(a->core.script_lock);
    JSValue start = script_startup(a);
    SDL_UnlockMutex(a->core.script_lock);
    if (JS_IsUndefined(start) || a->read_outside_core) {
      // A boot that failed before its start is never handed out, and one
      // that read the game's own files could be stale by the time it is
      // wanted: warming stops, and actors boot whole.
      JS_FreeValue(a->context, start);
      delete a->boot_probes;
      a->boot_probes = nullptr;
      free_runtime_of(a);
      return 0;
    }
    std::lock_guard<std::mutex> hold(p.lock);
    p.ready.push_back({a, start});
  }
  return 0;
}

// Gives a warm actor its arguments: vantrel.argv, which its start reads.
void adopt_arguments(actor *a, int argc, char **argv) {
  free(a->argv);
  a->argc = argc;
  a->argv = argv;
  enter_runtime(a);
  ffi_set_argv(a->context);
}

void release_value(JSContext *ctx, JSValue &v) {
  JS_FreeValue(ctx, v);
  v = JS_UNDEFINED;
}

}  // namespace

void js_dofree(JSRuntime *rt, void *opaque, void *ptr) { js_free_rt(rt, ptr); }

JSContext *new_actor_context(actor *a, JSRuntime *rt) {
  JSContext *ctx = JS_NewContextRaw(rt);
  JS_AddIntrinsicBaseObjects(ctx);
  JS_AddIntrinsicEval(ctx);
  JS_AddIntrinsicRegExp(ctx);
  JS_AddIntrinsicJSON(ctx);
  JS_AddIntrinsicMapSet(ctx);
  JS_AddIntrinsicTypedArrays(ctx);
  JS_AddIntrinsicWeakRef(ctx);
  // Without Promise, async function objects still need their finalizers.
  JS_RegisterAsyncClasses(ctx);
  a->core.record = a;
  JS_SetContextOpaque(ctx, &a->core);
  a->context = ctx;
  return ctx;
}

void actor_retain(actor *a) { a->refs.fetch_add(1, std::memory_order_relaxed); }

void actor_release(actor *a) {
  if (a->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  SDL_DestroyMutex(a->core.script_lock);
  SDL_DestroyMutex(a->message_lock);
  SDL_DestroyMutex(a->turn_lock);
  delete a;
}

actor *create_actor(int argc, char **argv, bool main_program) {
  warm_actor w = take_warm_actor();
  actor *a = w.a;
  JSValue start = w.start;
  if (a) {
    SDL_LockMutex(a->core.script_lock);
    adopt_arguments(a, argc, argv);
  } else {
    a = new_record(argc, argv);
    SDL_LockMutex(a->core.script_lock);
    start = script_startup(a);
  }
  a->main_program = main_program;
  if (!JS_IsUndefined(start)) run_start(a, start);
  SDL_UnlockMutex(a->core.script_lock);
  set_actor_state(a);
  return a;
}

bool note_file_probe(JSContext *ctx, bool (*ask)(const char *path), const char *path) {
  bool answer = ask(path);
  actor *a = context_actor(ctx);
  if (a && a->boot_probes) a->boot_probes->push_back({ask, path, answer, served_by_core(path)});
  return answer;
}

void start_actor_warming() {
  if (!boot_can_wait.load()) return;
  warm_pool &p = pool();
  {
    std::lock_guard<std::mutex> hold(p.lock);
    if (p.running) return;
    p.running = true;
  }
  SDL_Thread *t = SDL_CreateThread(warm_actors, "actor warmer", nullptr);
  if (t) SDL_DetachThread(t);
}

namespace {

actor_shard &shard_of(std::string_view id) {
  return runtime().actor_shards[std::hash<std::string_view>()(id) % ACTOR_SHARDS];
}

}  // namespace

const char *register_actor(const char *id, actor *a, bool main_thread_flag) {
  actor_shard &shard = shard_of(id);
  std::lock_guard<std::mutex> hold(shard.lock);
  if (a->id || shard.actors.count(id)) return "Actor with given ID already exists.";
  a->main_thread_actor = main_thread_flag;
  a->id = strdup(id);
  actor_retain(a);
  shard.actors.emplace(std::string_view(a->id), a);
  runtime().actor_count.fetch_add(1);
  return nullptr;
}

actor *get_actor(const char *id) {
  actor_shard &shard = shard_of(id);
  std::lock_guard<std::mutex> hold(shard.lock);
  auto it = shard.actors.find(id);
  if (it == shard.actors.end()) return nullptr;
  actor_retain(it->second);
  return it->second;
}

bool actor_exists(const char *id) {
  actor_shard &shard = shard_of(id);
  std::lock_guard<std::mutex> hold(shard.lock);
  return shard.actors.count(id) != 0;
}

std::vector<actor *> actor_snapshot() {
  runtime_state &rs = runtime();
  std::vector<actor *> list;
  for (actor_shard &shard : rs.actor_shards) {
    std::lock_guard<std::mutex> hold(shard.lock);
    for (auto &entry : shard.actors) {
      actor_retain(entry.second);
      list.push_back(entry.second);
    }
  }
  return list;
}

bool claim_dying_locked(actor *a) {
  if (a->turns > 0 || a->dying.load() || runtime().exit_started.load()) return false;
  a->dying.store(1);
  return true;
}

void actor_free(actor *a) {
  SDL_LockMutex(a->message_lock);
  bool claimed = claim_dying_locked(a);
  SDL_UnlockMutex(a->message_lock);
  if (claimed) destroy_actor(a);
}

namespace {

void release_actor_contents(actor *a) {
  JSContext *ctx = a->context;
  release_value(ctx, a->cycle_hook);
  release_value(ctx, a->quad_index_buffer);
  release_value(ctx, a->core.exception_handler);
  release_value(ctx, a->message_handler);
  release_value(ctx, a->unneeded_handler);
  cancel_idle_timer(a);
  for (JSValue &v : a->swapchains) JS_FreeValue(ctx, v);
  for (auto &entry : a->timers) {
    cancel_actor_timer(a, entry.first);
    JS_FreeValue(ctx, entry.second);
  }
  a->timers.clear();
  a->swapchains.clear();
  a->embedded_modules.clear();
  while (!a->mailbox.empty()) free(a->mailbox.pop_front());
  while (!a->event_queue.empty()) JS_FreeValue(ctx, a->event_queue.pop_front());
  // Emptied, not destroyed: finalizers look their nodes up in it while the
  // runtime is torn down.
  transform_list_release(a->dirties);
}

}  // namespace

void destroy_actor(actor *a) {
  runtime_state &rs = runtime();
  bool removed = false;
  if (a->id) {
    actor_shard &shard = shard_of(a->id);
    std::lock_guard<std::mutex> hold(shard.lock);
    auto it = shard.actors.find(a->id);
    if (it != shard.actors.end() && it->second == a) {
      shard.actors.erase(it);
      removed = true;
    }
  }
  // The count goes down with the removal it counts, so of two actors freed
  // at once exactly one sees a single actor left.
  size_t remaining = removed ? rs.actor_count.fetch_sub(1) - 1 : rs.actor_count.load();
  if (removed) actor_release(a);

  size_t queued = unqueue_actor(a);
  for (size_t i = 0; i < queued; i++) actor_release(a);
  free_runtime_of(a);
  // When another caller already ends the process this thread goes back to
  // its loop, which it leaves.
  if (remaining == 1) try_exit(rs.main_failed.load() ? 1 : 0);
}

namespace {

// The teardown of a record that no table, queue or timer reaches any more.
void free_runtime_of(actor *a) {
  SDL_LockMutex(a->core.script_lock);
  SDL_LockMutex(a->message_lock);
  SDL_LockMutex(a->turn_lock);
  // Freed as idle right after a failure: the program died of that error.
  if (a->main_program && a->last_item_failed && !a->destroy_requested) runtime().main_failed.store(1);
  enter_runtime(a);
  release_actor_contents(a);
  // Module state such as archives still being written is completed and
  // released, not left for the collector.
  ffi_unload(a->context);
  JSRuntime *rt = JS_GetRuntime(a->context);
  JS_FreeContext(a->context);
  JS_FreeRuntime(rt);
  a->context = nullptr;
  free(a->id);
  a->id = nullptr;
  for (int i = 0; i < a->argc; i++) free(a->argv[i]);
  free(a->argv);
  a->argv = nullptr;
  SDL_UnlockMutex(a->turn_lock);
  SDL_UnlockMutex(a->message_lock);
  SDL_UnlockMutex(a->core.script_lock);
  actor_release(a);
}

}  // namespace
