// An in-process actor runtime for tests: a fixture boot script that
// registers under --id and logs every message's tag, and helpers to drive
// turns by hand (no runner threads run).
#pragma once
#include <gtest/gtest.h>
#include <physfs.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include "vantrel/actor.h"
#include "wota.h"

namespace {

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// Polls until the condition holds or the seconds are over; timers fire on
// their own thread, which a loaded machine may delay.
template <typename F>
bool wait_until(F condition, double seconds = 5) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    sleep_s(0.005);
  }
  return true;
}

char **args_of(std::initializer_list<const char *> list, int *argc) {
  char **out = static_cast<char **>(calloc(list.size() + 1, sizeof(char *)));
  int i = 0;
  for (const char *s : list) out[i++] = strdup(s);
  *argc = i;
  return out;
}

actor *make_actor(const char *id, bool main_thread_flag, bool keep) {
  int argc = 0;
  char **argv = keep ? args_of({"test", "--id", id, "--main", main_thread_flag ? "1" : "0", "--keep", "1"}, &argc)
                     : args_of({"test", "--id", id, "--main", main_thread_flag ? "1" : "0"}, &argc);
  return create_actor(argc, argv);
}

uint64_t *message(const char *tag) {
  wota_buffer wb;
  wota_buffer_init(&wb, 8);
  wota_write_record(&wb, 1);
  wota_write_text(&wb, "tag");
  wota_write_text(&wb, tag);
  return wb.words;
}

// Evaluates code in the actor and returns its result as text.
std::string eval_in(actor *a, const char *code) {
  SDL_LockMutex(a->core.script_lock);
  enter_runtime(a);
  JSContext *ctx = a->context;
  JSValue v = JS_Eval(ctx, code, strlen(code), "test", JS_EVAL_TYPE_GLOBAL);
  if (JS_IsException(v)) v = JS_GetException(ctx);
  const char *s = JS_ToCString(ctx, v);
  std::string out = s ? s : "";
  JS_FreeCString(ctx, s);
  JS_FreeValue(ctx, v);
  SDL_UnlockMutex(a->core.script_lock);
  return out;
}

std::string log_of(actor *a) { return eval_in(a, "log.join(',')"); }

int queue_events() {
  SDL_PumpEvents();
  return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, runtime().queue_event, runtime().queue_event);
}

void flush_queue_events() { SDL_FlushEvent(runtime().queue_event); }

// Takes every entry of a from a ready queue; returns how many there were.
int take_entries(ring<actor *> &queue, actor *a) {
  SDL_LockMutex(runtime().queue_mutex);
  int n = static_cast<int>(queue.remove(a));
  SDL_UnlockMutex(runtime().queue_mutex);
  for (int i = 0; i < n; i++) actor_release(a);
  return n;
}

bool queued(ring<actor *> &queue, actor *a) {
  SDL_LockMutex(runtime().queue_mutex);
  bool found = queue.contains(a);
  SDL_UnlockMutex(runtime().queue_mutex);
  return found;
}

bool exists(const char *id) { return actor_exists(id); }

// Starts runner threads, as start-up does after the first actors booted.
void start_runners(int n) {
  for (int i = 0; i < n; i++) {
    runtime().runners.push_back(SDL_CreateThread(crank_actor, "test runner", nullptr));
  }
}

// Installs a native function as a global of the actor's context.
void set_native(actor *a, const char *name, JSCFunction *fn) {
  SDL_LockMutex(a->core.script_lock);
  JSContext *ctx = a->context;
  JSValue global = JS_GetGlobalObject(ctx);
  JS_SetPropertyStr(ctx, global, name, JS_NewCFunction(ctx, fn, name, 0));
  JS_FreeValue(ctx, global);
  SDL_UnlockMutex(a->core.script_lock);
}

class RuntimeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS));
    runtime_init();
    runtime().queue_event = SDL_RegisterEvents(1);
    main_thread = SDL_GetCurrentThreadID();
    ASSERT_TRUE(PHYSFS_init("test"));
    std::string dir = std::string(VANTREL_SOURCE_DIR) + "/tests/fixtures/runtime";
    ASSERT_TRUE(PHYSFS_mount(dir.c_str(), "/", 0));
    // Two actors that live for the whole run, so freeing one of the test
    // actors never leaves a single actor (which ends the process).
    make_actor("keeper1", false, true);
    make_actor("keeper2", false, true);
  }
};

const auto *env = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

}  // namespace
