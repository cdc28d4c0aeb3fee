// Turns, the ready queues, the runner threads, message delivery and the two
// timer callbacks that feed the scheduler.
#include <cmath>
#include <cstdlib>
#include "vantrel/actor.h"
#include "host/exception.h"
#include "vantrel/timer.h"
#include "wota.h"

namespace {

const uint64_t NS_PER_SECOND = 1000000000ull;
// An idle runner polls the ready queue this long before it sleeps, and at
// most this many poll at once: a message then reaches a runner without the
// cost of waking a sleeping thread.
const uint64_t SPIN_NS = 50000;
const int MAX_SPINNERS = 2;
std::atomic<int> spinners{0};
// The ready queue's length as last seen under queue_mutex: a hint that lets
// a polling runner stop without taking the lock.
std::atomic<size_t> ready_count{0};

void enqueue(actor *a) {
  runtime_state &rs = runtime();
  SDL_LockMutex(rs.queue_mutex);
  actor_retain(a);
  if (a->main_thread_actor) {
    rs.main_ready_queue.push_back(a);
    SDL_Event ev{};
    ev.type = rs.queue_event;
    // A full event queue would strand the entry; the event loop picks
    // stranded entries up after its next event.
    if (!SDL_PushEvent(&ev)) rs.stranded_main_entries.fetch_add(1);
    SDL_SignalCondition(rs.main_cond);
  } else {
    rs.ready_queue.push_back(a);
    ready_count.store(rs.ready_queue.size(), std::memory_order_release);
    // A polling runner takes one entry; wake a sleeper for any beyond that.
    if (rs.ready_queue.size() > static_cast<size_t>(spinners.load())) SDL_SignalCondition(rs.queue_cond);
  }
  SDL_UnlockMutex(rs.queue_mutex);
}

void arm_idle_locked(actor *a) {
  if (JS_IsUndefined(a->unneeded_handler)) {
    arm_idle_timer(a, NS_PER_SECOND);
  } else if (!std::isinf(a->unneeded_delay)) {
    // Whole seconds: a delay below one second fires at once.
    arm_idle_timer(a, seconds_to_ns(std::trunc(a->unneeded_delay)));
  }
}

void actor_remove_cb(void *arg, uint32_t id) {
  actor *a = static_cast<actor *>(arg);
  SDL_LockMutex(a->core.script_lock);
  SDL_LockMutex(a->message_lock);
  bool current = !a->dying.load() && a->idle_timer == id;
  bool idle = a->state == ACTOR_IDLE && a->turns == 0 && a->mailbox.empty() &&
              a->event_queue.empty() && a->timers.empty();
  if (current && !idle) a->idle_timer = 0;  // busy after all: the end of that work re-arms
  if (!current || !idle) {
    SDL_UnlockMutex(a->message_lock);
    SDL_UnlockMutex(a->core.script_lock);
    actor_release(a);
    return;
  }
  if (JS_IsUndefined(a->unneeded_handler)) {
    // The re-check and the claim share the lock with send_message, so a
    // message either arrived first (and the actor lives) or fails to send.
    bool claimed = claim_dying_locked(a);
    SDL_UnlockMutex(a->message_lock);
    SDL_UnlockMutex(a->core.script_lock);
    if (claimed) destroy_actor(a);
    actor_release(a);
    return;
  }
  JSValue handler = JS_DupValue(a->context, a->unneeded_handler);
  SDL_UnlockMutex(a->message_lock);
  enter_runtime(a);
  JSValue r = JS_Call(a->context, handler, JS_UNDEFINED, 0, nullptr);
  uncaught_exception(a->context, r);
  JS_FreeValue(a->context, handler);
  SDL_UnlockMutex(a->core.script_lock);
  set_actor_state(a);
  actor_release(a);
}

void actor_timer_cb(void *arg, uint32_t id) {
  actor *a = static_cast<actor *>(arg);
  SDL_LockMutex(a->message_lock);
  bool moved = false;
  if (!a->dying.load()) {
    auto it = a->timers.find(id);
    if (it != a->timers.end()) {
      a->event_queue.push_back(it->second);
      a->timers.erase(it);
      moved = true;
    }
  }
  SDL_UnlockMutex(a->message_lock);
  if (moved) set_actor_state(a);
  actor_release(a);
}

bool another_actor_waits() {
  runtime_state &rs = runtime();
  SDL_LockMutex(rs.queue_mutex);
  bool waiting = !rs.ready_queue.empty();
  SDL_UnlockMutex(rs.queue_mutex);
  return waiting;
}

// How a turn ends: normally, or with the actor freed.
void end_turn(actor *a) {
  SDL_LockMutex(a->message_lock);
  a->turns--;
  SDL_UnlockMutex(a->message_lock);
  SDL_UnlockMutex(a->turn_lock);
  set_actor_state(a);
}

void end_turn_destroyed(actor *a) {
  SDL_LockMutex(a->message_lock);
  a->turns--;
  bool claimed = claim_dying_locked(a);
  SDL_UnlockMutex(a->message_lock);
  SDL_UnlockMutex(a->turn_lock);
  if (claimed) destroy_actor(a);
}

enum class next_item { none, message, function, destroy };

// Under message_lock: what the turn does next, taking that item.
next_item take_item(actor *a, bool mail_phase, uint64_t **msg, JSValue *fn) {
  SDL_LockMutex(a->message_lock);
  next_item what = next_item::none;
  if (a->dying.load() || a->destroy_requested) {
    what = next_item::destroy;
  } else if (mail_phase && !a->mailbox.empty()) {
    *msg = a->mailbox.pop_front();
    what = next_item::message;
  } else if (!mail_phase && !a->event_queue.empty()) {
    *fn = a->event_queue.pop_front();
    what = next_item::function;
  }
  SDL_UnlockMutex(a->message_lock);
  return what;
}

void deliver(actor *a, uint64_t *msg) {
  SDL_LockMutex(a->core.script_lock);
  enter_runtime(a);
  JSContext *ctx = a->context;
  JSValue value = wota2value(ctx, msg);
  free(msg);
  JSValue handler = JS_DupValue(ctx, a->message_handler);
  JSValue r = JS_Call(ctx, handler, JS_UNDEFINED, 1, &value);
  uncaught_exception(ctx, r);
  JS_FreeValue(ctx, handler);
  JS_FreeValue(ctx, value);
  SDL_UnlockMutex(a->core.script_lock);
}

void call_queued(actor *a, JSValue fn) {
  SDL_LockMutex(a->core.script_lock);
  enter_runtime(a);
  JSValue r = JS_Call(a->context, fn, JS_UNDEFINED, 0, nullptr);
  uncaught_exception(a->context, r);
  JS_FreeValue(a->context, fn);
  SDL_UnlockMutex(a->core.script_lock);
}

// Under message_lock: true when work remains for this turn.
bool work_remains(actor *a, bool *destroy) {
  SDL_LockMutex(a->message_lock);
  *destroy = a->dying.load() || a->destroy_requested;
  bool more = !a->mailbox.empty() || !a->event_queue.empty();
  SDL_UnlockMutex(a->message_lock);
  return more;
}

}  // namespace

void enter_runtime(actor *a) { JS_UpdateStackTop(JS_GetRuntime(a->context)); }

void arm_idle_timer(actor *a, uint64_t ns) {
  actor_retain(a);
  a->idle_timer = timer_add(ns, actor_remove_cb, a);
}

void cancel_actor_timer(actor *a, uint32_t id) {
  if (id && timer_cancel(id)) actor_release(a);
}

void cancel_idle_timer(actor *a) {
  cancel_actor_timer(a, a->idle_timer);
  a->idle_timer = 0;
}

uint32_t arm_delay_timer(actor *a, uint64_t ns, JSValue fn) {
  actor_retain(a);
  uint32_t id = timer_add(ns, actor_timer_cb, a);
  a->timers[id] = fn;
  cancel_idle_timer(a);
  return id;
}

bool cancel_delay_timer(actor *a, uint32_t id) {
  SDL_LockMutex(a->message_lock);
  auto it = a->timers.find(id);
  if (it == a->timers.end()) {
    SDL_UnlockMutex(a->message_lock);
    return false;
  }
  JSValue fn = it->second;
  a->timers.erase(it);
  cancel_actor_timer(a, id);
  SDL_UnlockMutex(a->message_lock);
  JS_FreeValue(a->context, fn);
  return true;
}

void set_actor_state(actor *a) {
  SDL_LockMutex(a->message_lock);
  if (a->dying.load()) {
    SDL_UnlockMutex(a->message_lock);
    return;
  }
  if (a->destroy_requested) {
    bool claimed = claim_dying_locked(a);
    SDL_UnlockMutex(a->message_lock);
    if (claimed) destroy_actor(a);
    return;
  }
  if (a->state == ACTOR_RUNNING) a->state = ACTOR_IDLE;
  bool has_work = !a->mailbox.empty() || !a->event_queue.empty();
  if (a->state == ACTOR_READY && !has_work) {
    a->state = ACTOR_IDLE;
  } else if (a->state == ACTOR_IDLE && has_work) {
    a->state = ACTOR_READY;
    enqueue(a);
  }
  if (a->state == ACTOR_IDLE && a->idle_timer == 0 && a->timers.empty()) arm_idle_locked(a);
  SDL_UnlockMutex(a->message_lock);
}

void actor_turn(actor *a, int runner) {
  SDL_LockMutex(a->message_lock);
  if (a->dying.load()) {
    SDL_UnlockMutex(a->message_lock);
    return;
  }
  a->turns++;
  SDL_UnlockMutex(a->message_lock);
  SDL_LockMutex(a->turn_lock);
  SDL_LockMutex(a->message_lock);
  a->state = ACTOR_RUNNING;
  SDL_UnlockMutex(a->message_lock);

  bool destroy = false;
  for (bool mail_phase : {true, false}) {
    for (;;) {
      uint64_t *msg = nullptr;
      JSValue fn = JS_UNDEFINED;
      next_item what = take_item(a, mail_phase, &msg, &fn);
      if (what == next_item::destroy) return end_turn_destroyed(a);
      if (what == next_item::none) break;
      if (what == next_item::message)
        deliver(a, msg);
      else
        call_queued(a, fn);
      if (!runner) return end_turn(a);
      bool more = work_remains(a, &destroy);
      if (destroy) return end_turn_destroyed(a);
      if (!more) return end_turn(a);
      if (another_actor_waits()) return end_turn(a);
    }
  }
  end_turn(a);
}

// Polls for work for a moment; the caller re-checks under queue_mutex.
void spin_for_work() {
  if (spinners.fetch_add(1) < MAX_SPINNERS) {
    uint64_t until = SDL_GetTicksNS() + SPIN_NS;
    // The clock is read every few dozen polls: reading it costs more than a poll.
    for (unsigned polls = 1; ready_count.load(std::memory_order_acquire) == 0 && !runtime().shutdown.load(); polls++) {
      __builtin_ia32_pause();
      if (polls % 64 == 0 && SDL_GetTicksNS() >= until) break;
    }
  }
  spinners.fetch_sub(1);
}

int crank_actor(void *) {
  runtime_state &rs = runtime();
  for (;;) {
    SDL_LockMutex(rs.queue_mutex);
    if (rs.ready_queue.empty() && !rs.shutdown.load()) {
      SDL_UnlockMutex(rs.queue_mutex);
      spin_for_work();
      SDL_LockMutex(rs.queue_mutex);
    }
    while (!rs.shutdown.load() && rs.ready_queue.empty()) SDL_WaitCondition(rs.queue_cond, rs.queue_mutex);
    if (rs.shutdown.load()) {
      SDL_UnlockMutex(rs.queue_mutex);
      break;
    }
    actor *a = rs.ready_queue.pop_front();
    ready_count.store(rs.ready_queue.size(), std::memory_order_release);
    SDL_UnlockMutex(rs.queue_mutex);
    actor_turn(a, 1);
    actor_release(a);
  }
  rs.runners_running.fetch_sub(1);
  return 0;
}

const char *send_message(const char *id, uint64_t *message) {
  static const char *const unknown = "Could not get actor from id.";
  actor *a = get_actor(id);
  if (!a) return unknown;
  SDL_LockMutex(a->message_lock);
  if (a->dying.load()) {
    SDL_UnlockMutex(a->message_lock);
    actor_release(a);
    return unknown;
  }
  a->mailbox.push_back(message);
  cancel_idle_timer(a);
  SDL_UnlockMutex(a->message_lock);
  set_actor_state(a);
  actor_release(a);
  return nullptr;
}
