/*
 * Keeps one-shot timers in two tables under one mutex, one ordered by deadline and one keyed by
 * id, and fires them from a single detached thread that the first timer_add starts. That thread
 * sleeps until the earliest deadline, takes the due timer out of both tables, then runs its
 * callback. timer_cancel edits the same tables, so whichever side takes the lock first decides
 * whether the callback runs.
 */
#include "vantrel/timer.h"
#include <SDL3/SDL.h>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <unordered_map>

namespace {

struct pending_timer {
  uint64_t deadline;
  timer_fn fn;
  void *arg;
};

struct timer_service {
  std::mutex lock;
  std::condition_variable wake;
  std::multimap<uint64_t, uint32_t> by_deadline;
  std::unordered_map<uint32_t, pending_timer> pending;
  uint32_t next_id = 1;
  bool started = false;
  // When the thread next looks at the timers on its own; an earlier timer
  // must wake it, a later one need not (idle timers come and go constantly).
  uint64_t wakes_at = 0;
};

// Never destroyed: the timer thread outlives static destruction at exit.
timer_service &service() {
  static timer_service *s = new timer_service;
  return *s;
}

int timer_thread(void *) {
  timer_service &s = service();
  std::unique_lock<std::mutex> hold(s.lock);
  for (;;) {
    if (s.by_deadline.empty()) {
      s.wakes_at = UINT64_MAX;
      s.wake.wait(hold);
      // Zero means awake: no deadline is below it, so timer_add skips the wake-up and the loop
      // looks at the tables again anyway.
      s.wakes_at = 0;
      continue;
    }
    auto first = s.by_deadline.begin();
    uint64_t now = SDL_GetTicksNS();
    if (now < first->first) {
      s.wakes_at = first->first;
      s.wake.wait_for(hold, std::chrono::nanoseconds(first->first - now));
      s.wakes_at = 0;
      continue;
    }
    uint32_t id = first->second;
    s.by_deadline.erase(first);
    auto it = s.pending.find(id);
    pending_timer t = it->second;
    s.pending.erase(it);
    // The entry is already gone, so a cancel from here on returns false. Unlocking lets the
    // callback add or cancel timers itself without deadlock.
    hold.unlock();
    t.fn(t.arg, id);
    hold.lock();
  }
  return 0;
}

uint32_t take_id(timer_service &s) {
  for (;;) {
    uint32_t id = s.next_id++;
    if (id == 0 || id == 0xFFFFFFFFu) continue;
    if (!s.pending.count(id)) return id;
  }
}

}  // namespace

uint64_t seconds_to_ns(double seconds) {
  double ns = seconds * 1e9;
  if (!(ns > 0)) return 0;
  // As a double this literal is 2^64; casting a value that large would be undefined.
  if (ns >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(ns);
}

uint32_t timer_add(uint64_t ns, timer_fn fn, void *arg) {
  timer_service &s = service();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.started) {
    SDL_Thread *t = SDL_CreateThread(timer_thread, "vantrel timers", nullptr);
    SDL_DetachThread(t);
    s.started = true;
  }
  uint64_t now = SDL_GetTicksNS();
  uint64_t deadline = ns > UINT64_MAX - now ? UINT64_MAX : now + ns;
  uint32_t id = take_id(s);
  s.pending[id] = pending_timer{deadline, fn, arg};
  s.by_deadline.emplace(deadline, id);
  if (deadline < s.wakes_at) s.wake.notify_one();
  return id;
}

bool timer_cancel(uint32_t id) {
  timer_service &s = service();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.pending.find(id);
  if (it == s.pending.end()) return false;
  // Several timers can share a deadline, so the id picks the right entry.
  auto range = s.by_deadline.equal_range(it->second.deadline);
  for (auto d = range.first; d != range.second; ++d) {
    if (d->second == id) {
      s.by_deadline.erase(d);
      break;
    }
  }
  s.pending.erase(it);
  return true;
}
