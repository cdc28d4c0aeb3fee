// Turns, the ready queues, the runner threads, message delivery and the two
// timer callbacks that feed the scheduler.
//
// How ready actors reach the runners:
// - Every runner owns a run queue (a ring under its own lock) and a next
//   slot. An actor made ready by a send from a turn on a runner goes to that
//   runner's next slot, so a reply runs on the warm thread right after the
//   sender's turn, without waking anyone; whatever stood in the slot moves
//   to the back of the queue. An actor re-queued at the end of its own turn
//   goes to the back of the queue of the runner it ran on.
// - Actors made ready off the runners (the main thread, the timer thread)
//   go to the shared queue, `ready_queue` under `queue_mutex`; a runner
//   takes a share of it at a time.
// - A runner takes work in this order: the shared queue first after it gave
//   way to an actor waiting there and on every 61st pick, so nothing there
//   starves; the next slot, unless it has run 16 times in a row while the
//   queue waited; the front of its queue; the shared queue; half of another
//   runner's queue (stealing). The next slot is never stolen: its actor
//   waits at most for the rest of the sender's item.
// - A runner with nothing to do looks for work for 50 us ("spinning"; at
//   most half the awake runners spin) and then sleeps on its own semaphore.
//   Work put where another runner could take it wakes one sleeper, and only
//   when nobody spins; a spinner that finds work wakes the next one if it
//   was the last spinner, so runners join one at a time as work grows. A
//   sleeper re-checks every queue after listing itself, so no wake is lost.
// - A runner turn gives way after any item while another actor waits on
//   that runner (its next slot or queue) or in the shared queue; the waiting
//   one runs next, the actor goes to the back.
// - A turn counts itself before it takes turn_lock. A runner that takes an
//   entry of an actor whose turn runs elsewhere does not wait for it: it
//   leaves the actor to that turn, whose end queues it again if work is left.
//   The look and the count are one locked step, so a stolen or stale entry
//   never makes two turns of one actor overlap, and never parks a runner on
//   turn_lock.
// - Once the process exits nothing is queued any more, turns stop before
//   their next item, and every runner, woken, leaves its loop.
// - Nothing process-wide is taken per letter: the addressee is found in its
//   share of the actor table, and an actor's idle timer is armed once per
//   idle second rather than cancelled and armed again around every letter
//   (see idle_timer in the record).
// Lock order: an actor's message_lock, then queue_mutex or a runner's lock;
// no two runner locks are ever held at once.
#include <cmath>
#include <cstdlib>
#include <mutex>
#include "vantrel/actor.h"
#include "host/exception.h"
#include "vantrel/timer.h"
#include "wota.h"

namespace {

const uint64_t NS_PER_SECOND = 1000000000ull;
const char UNKNOWN_ACTOR[] = "Could not get actor from id.";
const int MAX_RUNNERS = 512;
const uint64_t SPIN_NS = 50000;
const unsigned NEXT_STREAK = 16;
const unsigned SHARED_EVERY = 61;
const size_t SHARED_BATCH = 32;

struct runner {
  // Guards queue and next.
  std::mutex lock;
  ring<actor *> queue;
  actor *next = nullptr;
  // Lengths as last written under lock, for looks that take no lock.
  std::atomic<size_t> queued{0};
  std::atomic<bool> next_taken{false};
  SDL_Semaphore *wake = nullptr;
  // Under the scheduler's idle_lock: listed among the sleepers.
  bool asleep = false;
  // The owner's own, on a line of their own so that looks from other
  // runners do not disturb them: the actor whose turn runs here, whether
  // this runner counts among the spinners, and its pick counters.
  alignas(64) actor *current = nullptr;
  bool spinning = false;
  bool prefer_shared = false;
  unsigned next_streak = 0;
  unsigned picks = 0;
  uint32_t seed = 1;
};

struct scheduler {
  runner *runners[MAX_RUNNERS] = {};
  std::atomic<int> runner_count{0};
  std::atomic<int> spinning{0};
  std::atomic<int> sleeping{0};
  // Guards sleepers and every runner's asleep flag; registration too.
  std::mutex idle_lock;
  std::vector<runner *> sleepers;
  // The shared queue's length as last written under queue_mutex.
  std::atomic<size_t> shared_queued{0};
};

// Never destroyed: runners may still run while the process ends.
scheduler &sched() {
  static scheduler *s = new scheduler;
  return *s;
}

thread_local runner *this_runner = nullptr;

// Written only when changed: other runners read these all the time.
void note_lengths(runner *r) {
  if (r->queued.load(std::memory_order_relaxed) != r->queue.size()) r->queued.store(r->queue.size());
  if (r->next_taken.load(std::memory_order_relaxed) != (r->next != nullptr)) r->next_taken.store(r->next != nullptr);
}

void note_shared_length() { sched().shared_queued.store(runtime().ready_queue.size()); }

// Takes the runner that slept last off the list of sleepers; null when
// none sleeps.
runner *pop_sleeper() {
  scheduler &s = sched();
  std::lock_guard<std::mutex> hold(s.idle_lock);
  if (s.sleepers.empty()) return nullptr;
  runner *r = s.sleepers.back();
  s.sleepers.pop_back();
  r->asleep = false;
  s.sleeping.fetch_sub(1);
  return r;
}

// Wakes one sleeping runner to look for work, unless one looks already.
// The woken runner counts as spinning from here.
void wake_a_runner() {
  scheduler &s = sched();
  if (s.spinning.load() > 0 || s.sleeping.load() == 0) return;
  int none = 0;
  if (!s.spinning.compare_exchange_strong(none, 1)) return;
  runner *r = pop_sleeper();
  if (!r) {
    s.spinning.fetch_sub(1);
    return;
  }
  SDL_SignalSemaphore(r->wake);
}

void push_shared(actor *a) {
  runtime_state &rs = runtime();
  SDL_LockMutex(rs.queue_mutex);
  rs.ready_queue.push_back(a);
  note_shared_length();
  SDL_UnlockMutex(rs.queue_mutex);
  wake_a_runner();
}

void push_main(actor *a) {
  runtime_state &rs = runtime();
  SDL_LockMutex(rs.queue_mutex);
  rs.main_ready_queue.push_back(a);
  SDL_Event ev{};
  ev.type = rs.queue_event;
  // A full event queue would strand the entry; the event loop picks
  // stranded entries up after its next event.
  if (!SDL_PushEvent(&ev)) rs.stranded_main_entries.fetch_add(1);
  SDL_SignalCondition(rs.main_cond);
  SDL_UnlockMutex(rs.queue_mutex);
}

// Queues a ready actor, taking a reference for the entry. Runs under the
// actor's message_lock.
void enqueue(actor *a) {
  // No turn starts once the process exits.
  if (exit_requested()) return;
  actor_retain(a);
  if (a->main_thread_actor) return push_main(a);
  runner *r = this_runner;
  if (!r) return push_shared(a);
  bool stealable;
  {
    std::lock_guard<std::mutex> hold(r->lock);
    if (r->current && r->current != a) {
      // Sent to from the turn running here: it runs next.
      stealable = r->next != nullptr;
      if (r->next) r->queue.push_back(r->next);
      r->next = a;
    } else {
      r->queue.push_back(a);
      stealable = true;
    }
    note_lengths(r);
  }
  if (stealable) wake_a_runner();
}

// Moves the entries into the runner's own queue.
void keep_locally(runner *r, actor **list, size_t n) {
  if (n == 0) return;
  std::lock_guard<std::mutex> hold(r->lock);
  for (size_t i = 0; i < n; i++) r->queue.push_back(list[i]);
  note_lengths(r);
}

// One entry of the shared queue, and a share of the rest into the runner's
// queue.
actor *take_shared(runner *r) {
  scheduler &s = sched();
  if (s.shared_queued.load() == 0) return nullptr;
  runtime_state &rs = runtime();
  actor *batch[SHARED_BATCH];
  size_t n = 0;
  SDL_LockMutex(rs.queue_mutex);
  size_t share = rs.ready_queue.size() / static_cast<size_t>(s.runner_count.load()) + 1;
  if (share > SHARED_BATCH) share = SHARED_BATCH;
  while (n < share && !rs.ready_queue.empty()) batch[n++] = rs.ready_queue.pop_front();
  note_shared_length();
  SDL_UnlockMutex(rs.queue_mutex);
  if (n == 0) return nullptr;
  keep_locally(r, batch + 1, n - 1);
  return batch[0];
}

actor *take_own(runner *r) {
  std::lock_guard<std::mutex> hold(r->lock);
  actor *a = nullptr;
  if (r->next && (r->next_streak < NEXT_STREAK || r->queue.empty())) {
    a = r->next;
    r->next = nullptr;
    r->next_streak++;
  } else {
    // The next slot has had its share: it waits behind the others.
    if (r->next) r->queue.push_back(r->next);
    r->next = nullptr;
    r->next_streak = 0;
    if (!r->queue.empty()) a = r->queue.pop_front();
  }
  note_lengths(r);
  return a;
}

uint32_t next_random(runner *r) {
  r->seed ^= r->seed << 13;
  r->seed ^= r->seed >> 17;
  r->seed ^= r->seed << 5;
  return r->seed;
}

// Half of another runner's queue, the oldest entries first.
actor *steal(runner *r) {
  scheduler &s = sched();
  int count = s.runner_count.load();
  if (count < 2) return nullptr;
  int start = static_cast<int>(next_random(r) % static_cast<uint32_t>(count));
  actor *batch[SHARED_BATCH];
  for (int i = 0; i < count; i++) {
    runner *victim = s.runners[(start + i) % count];
    if (victim == r || victim->queued.load() == 0) continue;
    size_t n = 0;
    {
      std::unique_lock<std::mutex> hold(victim->lock, std::try_to_lock);
      if (!hold.owns_lock()) continue;
      size_t half = (victim->queue.size() + 1) / 2;
      if (half > SHARED_BATCH) half = SHARED_BATCH;
      while (n < half) batch[n++] = victim->queue.pop_front();
      note_lengths(victim);
    }
    if (n == 0) continue;
    keep_locally(r, batch + 1, n - 1);
    return batch[0];
  }
  return nullptr;
}

bool stopping() { return runtime().shutdown.load() != 0 || exit_requested(); }

// Work another runner could take: the shared queue or a runner's queue.
bool work_visible() {
  scheduler &s = sched();
  if (s.shared_queued.load() > 0) return true;
  int count = s.runner_count.load();
  for (int i = 0; i < count; i++)
    if (s.runners[i]->queued.load() > 0) return true;
  return false;
}

actor *take_any(runner *r) {
  actor *a = nullptr;
  if (r->prefer_shared || ++r->picks % SHARED_EVERY == 0) {
    r->prefer_shared = false;
    if ((a = take_shared(r))) return a;
  }
  if ((a = take_own(r))) return a;
  if ((a = take_shared(r))) return a;
  return steal(r);
}

// The runner found work: the last spinner to do so wakes another, since
// where there was work there may be more.
void stop_spinning(runner *r, bool found) {
  if (!r->spinning) return;
  r->spinning = false;
  if (sched().spinning.fetch_sub(1) == 1 && found) wake_a_runner();
}

// Looks for work for a moment; null when there was none.
actor *spin_for_work(runner *r) {
  scheduler &s = sched();
  if (!r->spinning) {
    int awake = s.runner_count.load() - s.sleeping.load();
    if (2 * s.spinning.load() >= awake) return nullptr;
    s.spinning.fetch_add(1);
    r->spinning = true;
  }
  uint64_t until = SDL_GetTicksNS() + SPIN_NS;
  // The clock is read every few dozen polls: reading it costs more than a poll.
  for (unsigned polls = 1; !stopping(); polls++) {
    if (actor *a = take_any(r)) {
      stop_spinning(r, true);
      return a;
    }
    __builtin_ia32_pause();
    if (polls % 16 == 0 && SDL_GetTicksNS() >= until) break;
  }
  stop_spinning(r, false);
  return nullptr;
}

// Sleeps until woken; a wake finds this runner counted as spinning.
void sleep_until_woken(runner *r) {
  scheduler &s = sched();
  {
    std::lock_guard<std::mutex> hold(s.idle_lock);
    s.sleepers.push_back(r);
    r->asleep = true;
    s.sleeping.fetch_add(1);
  }
  if (work_visible() || stopping()) {
    std::lock_guard<std::mutex> hold(s.idle_lock);
    if (r->asleep) {
      for (size_t i = 0; i < s.sleepers.size(); i++) {
        if (s.sleepers[i] != r) continue;
        s.sleepers.erase(s.sleepers.begin() + static_cast<long>(i));
        break;
      }
      r->asleep = false;
      s.sleeping.fetch_sub(1);
      return;
    }
  }
  // Listed, or already taken off the list by a waker whose signal comes.
  SDL_WaitSemaphore(r->wake);
  r->spinning = true;
}

// The next actor for this runner; null once the runners stop.
actor *find_work(runner *r) {
  while (!stopping()) {
    if (actor *a = take_any(r)) {
      stop_spinning(r, true);
      return a;
    }
    if (actor *a = spin_for_work(r)) return a;
    sleep_until_woken(r);
  }
  stop_spinning(r, false);
  return nullptr;
}

runner *register_runner() {
  scheduler &s = sched();
  runner *r = new runner;
  r->wake = SDL_CreateSemaphore(0);
  std::lock_guard<std::mutex> hold(s.idle_lock);
  int n = s.runner_count.load();
  if (n >= MAX_RUNNERS) {
    SDL_DestroySemaphore(r->wake);
    delete r;
    return nullptr;
  }
  r->seed = 2654435761u * static_cast<uint32_t>(n + 1);
  s.runners[n] = r;
  s.runner_count.store(n + 1);
  return r;
}

void arm_idle_locked(actor *a) {
  if (JS_IsUndefined(a->unneeded_handler)) {
    arm_idle_timer(a, NS_PER_SECOND);
  } else if (!std::isinf(a->unneeded_delay)) {
    // Whole seconds: a delay below one second fires at once.
    arm_idle_timer(a, seconds_to_ns(std::trunc(a->unneeded_delay)));
  }
}

void actor_remove_cb(void *arg, uint32_t id);

// Under message_lock, for the idle timer that just fired: whether the actor
// is due (idle since before its deadline); re-arms for what is left of an
// idle period that began after the timer was armed.
bool idle_timer_due(actor *a, uint32_t id) {
  if (a->dying.load() || a->idle_timer != id) return false;
  a->idle_timer = 0;
  bool idle = a->state == ACTOR_IDLE && a->turns == 0 && a->mailbox.empty() && a->event_queue.empty() &&
              a->timers.empty();
  // Busy, or between periods: the end of the work arms again.
  if (!idle || a->idle_deadline == 0) return false;
  uint64_t now = SDL_GetTicksNS();
  if (now >= a->idle_deadline) return true;
  actor_retain(a);
  a->idle_timer = timer_add(a->idle_deadline - now, actor_remove_cb, a);
  return false;
}

void actor_remove_cb(void *arg, uint32_t id) {
  actor *a = static_cast<actor *>(arg);
  SDL_LockMutex(a->core.script_lock);
  SDL_LockMutex(a->message_lock);
  if (!idle_timer_due(a, id)) {
    SDL_UnlockMutex(a->message_lock);
    SDL_UnlockMutex(a->core.script_lock);
    actor_release(a);
    return;
  }
  a->idle_deadline = 0;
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
  a->idle_handled = true;
  JSValue handler = JS_DupValue(a->context, a->unneeded_handler);
  SDL_UnlockMutex(a->message_lock);
  enter_runtime(a);
  JSValue r = JS_Call(a->context, handler, JS_UNDEFINED, 0, nullptr);
  a->last_item_failed = !uncaught_exception(a->context, r);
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

// Whether a runner turn gives way: another actor waits on this runner or in
// the shared queue. Off the runners only the shared queue counts.
bool another_actor_waits() {
  runner *r = this_runner;
  if (r) {
    if (r->queued.load(std::memory_order_relaxed) > 0 || r->next_taken.load(std::memory_order_relaxed))
      return true;
    if (sched().shared_queued.load(std::memory_order_relaxed) == 0) return false;
    r->prefer_shared = true;
    return true;
  }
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
  SDL_UnlockMutex(a->turn_lock);
  set_actor_state_locked(a);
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
  if (exit_requested()) {
    // The process ends: the turn stops before its next item.
  } else if (a->dying.load() || a->destroy_requested) {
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

// A letter as $_.send makes it: {type: "user", data, id} with a record,
// list or blob for data, a text id and no other field. Every check an
// envelope gets passes for it, so the script takes it apart no further;
// from_io tells whether the IO actor sent it.
bool plain_letter(const uint64_t *words, bool *from_io) {
  if (wota_type(words[0]) != WOTA_REC || wota_payload(words[0]) != 3) return false;
  bool type = false, data = false, id = false;
  const uint64_t *pos = words + 1;
  for (int i = 0; i < 3; i++) {
    const uint64_t *value = wota_skip(pos);
    unsigned kind = wota_type(*value);
    if (wota_text_is(pos, "type") && !type) {
      type = wota_text_is(value, "user");
      if (!type) return false;
    } else if (wota_text_is(pos, "data") && !data) {
      data = kind == WOTA_REC || kind == WOTA_ARR || kind == WOTA_BLOB;
      if (!data) return false;
    } else if (wota_text_is(pos, "id") && !id) {
      id = kind == WOTA_TEXT;
      if (!id) return false;
      const char *io = runtime().io_actor_id;
      *from_io = io && *io && wota_text_is(value, io);
    } else {
      return false;
    }
    pos = wota_skip(value);
  }
  return true;
}

void deliver(actor *a, uint64_t *msg) {
  SDL_LockMutex(a->core.script_lock);
  enter_runtime(a);
  JSContext *ctx = a->context;
  bool from_io = false;
  JSValue args[3] = {JS_UNDEFINED, JS_UNDEFINED, JS_FALSE};
  int argc = 1;
  if (plain_letter(msg, &from_io)) {
    args[0] = wota2value_without(ctx, msg, "data", &args[1]);
    args[2] = JS_NewBool(ctx, from_io);
    argc = 3;
  } else {
    args[0] = wota2value(ctx, msg);
  }
  free(msg);
  JSValue handler = JS_DupValue(ctx, a->message_handler);
  JSValue r = JS_Call(ctx, handler, JS_UNDEFINED, argc, args);
  a->last_item_failed = !uncaught_exception(ctx, r);
  JS_FreeValue(ctx, handler);
  JS_FreeValue(ctx, args[0]);
  JS_FreeValue(ctx, args[1]);
  SDL_UnlockMutex(a->core.script_lock);
}

void call_queued(actor *a, JSValue fn) {
  SDL_LockMutex(a->core.script_lock);
  enter_runtime(a);
  JSValue r = JS_Call(a->context, fn, JS_UNDEFINED, 0, nullptr);
  a->last_item_failed = !uncaught_exception(a->context, r);
  JS_FreeValue(a->context, fn);
  SDL_UnlockMutex(a->core.script_lock);
}

}  // namespace

void enter_runtime(actor *a) { JS_UpdateStackTop(JS_GetRuntime(a->context)); }

void arm_idle_timer(actor *a, uint64_t ns) {
  uint64_t now = SDL_GetTicksNS();
  a->idle_deadline = ns > UINT64_MAX - now ? UINT64_MAX : now + ns;
  // A timer still pending from an earlier period fires sooner, as the delay
  // only changes through os.unneeded, which cancels it; it re-arms then.
  if (a->idle_timer) return;
  actor_retain(a);
  a->idle_timer = timer_add(ns, actor_remove_cb, a);
}

void end_idle_period(actor *a) {
  a->idle_deadline = 0;
  a->idle_handled = false;
}

void cancel_actor_timer(actor *a, uint32_t id) {
  if (id && timer_cancel(id)) actor_release(a);
}

void cancel_idle_timer(actor *a) {
  cancel_actor_timer(a, a->idle_timer);
  a->idle_timer = 0;
  end_idle_period(a);
}

uint32_t arm_delay_timer(actor *a, uint64_t ns, JSValue fn) {
  actor_retain(a);
  uint32_t id = timer_add(ns, actor_timer_cb, a);
  a->timers[id] = fn;
  end_idle_period(a);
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
  set_actor_state_locked(a);
}

void set_actor_state_locked(actor *a) {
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
  if (a->state == ACTOR_IDLE && a->idle_deadline == 0 && !a->idle_handled && a->timers.empty()) arm_idle_locked(a);
  SDL_UnlockMutex(a->message_lock);
}

void actor_turn(actor *a, int runner) {
  SDL_LockMutex(a->message_lock);
  if (a->dying.load()) {
    SDL_UnlockMutex(a->message_lock);
    return;
  }
  // A runner entry of an actor whose turn runs or waits elsewhere belongs to
  // that turn: its end queues the actor again if work is left. Checked in
  // the step that counts this turn, so two never overlap.
  if (runner && a->turns > 0) {
    a->state = ACTOR_RUNNING;
    SDL_UnlockMutex(a->message_lock);
    return;
  }
  a->turns++;
  a->state = ACTOR_RUNNING;
  SDL_UnlockMutex(a->message_lock);
  SDL_LockMutex(a->turn_lock);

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
      if (!runner || another_actor_waits()) return end_turn(a);
    }
  }
  end_turn(a);
}

int crank_actor(void *) {
  runner *r = register_runner();
  if (r) {
    this_runner = r;
    while (actor *a = find_work(r)) {
      r->current = a;
      actor_turn(a, 1);
      r->current = nullptr;
      actor_release(a);
    }
    this_runner = nullptr;
  }
  return 0;
}

void wake_all_runners() {
  while (runner *r = pop_sleeper()) {
    sched().spinning.fetch_add(1);
    SDL_SignalSemaphore(r->wake);
  }
}

size_t unqueue_actor(actor *a) {
  runtime_state &rs = runtime();
  SDL_LockMutex(rs.queue_mutex);
  size_t removed = rs.ready_queue.remove(a) + rs.main_ready_queue.remove(a);
  note_shared_length();
  SDL_UnlockMutex(rs.queue_mutex);
  scheduler &s = sched();
  int count = s.runner_count.load();
  for (int i = 0; i < count; i++) {
    runner *r = s.runners[i];
    std::lock_guard<std::mutex> hold(r->lock);
    removed += r->queue.remove(a);
    if (r->next == a) {
      r->next = nullptr;
      removed++;
    }
    note_lengths(r);
  }
  return removed;
}

const char *send_message(const char *id, uint64_t *message) {
  actor *a = get_actor(id);
  if (!a) return UNKNOWN_ACTOR;
  const char *err = send_to_actor(a, message);
  actor_release(a);
  return err;
}

const char *send_to_actor(actor *a, uint64_t *message) {
  SDL_LockMutex(a->message_lock);
  if (a->dying.load()) {
    SDL_UnlockMutex(a->message_lock);
    return UNKNOWN_ACTOR;
  }
  a->mailbox.push_back(message);
  end_idle_period(a);
  set_actor_state_locked(a);
  return nullptr;
}
