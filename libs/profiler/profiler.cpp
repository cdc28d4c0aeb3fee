// Per-thread event buffers, the worker that drains them and the text lines
// the client reads.
#include "profiler/profiler.h"
#include <pthread.h>
#include <time.h>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// Written only under drain_lock. Relaxed loads suffice because a thread acting on a stale number
// still stamps it on its event, and drain_locked drops events whose number is not the current
// session.
std::atomic<uint32_t> prof_session_now{0};

namespace {

enum prof_kind : uint8_t {
  EVENT_ZONE_BEGIN,
  EVENT_ZONE_END,
  EVENT_FRAME,
  EVENT_MESSAGE,
  EVENT_PLOT,
  EVENT_PLOT_CONFIG,
  EVENT_ALLOC,
  EVENT_FREE,
};

// Texts the event owns live in its thread's arena: offset and length.
struct arena_text {
  uint32_t offset;
  uint32_t len;
};

struct prof_event {
  prof_kind kind;
  bool step;
  bool fill;
  uint32_t session;
  uint64_t time;
  uint64_t id;  // zone id, or the address of a memory event
  uint64_t size;
  double value;
  uint32_t line;
  uint32_t color;  // also the plot type's companion colour
  uint32_t type;
  arena_text text;
  arena_text text2;
  const char *name;  // plot, pool or frame name that lives for the process
};

// A thread's buffer stops growing here; later events are counted as lost.
const size_t MAX_THREAD_EVENTS = size_t(1) << 20;
// This bound also keeps arena offsets within the 32 bits of arena_text.
const size_t MAX_ARENA_BYTES = size_t(64) << 20;
const auto DRAIN_PERIOD = std::chrono::milliseconds(2);

// One thread's recording buffer, shared with whoever drains. The lock guards all of it except id,
// which is set before the buffer enters the list and does not change afterwards.
struct prof_thread {
  std::mutex lock;
  std::vector<prof_event> events;
  std::string arena;
  uint64_t dropped = 0;
  uint32_t id = 0;
  uint64_t next_zone = 0;
  bool ended = false;  // under lock
};

// The locks nest one way: drain_lock first, then threads_lock or a thread's own lock briefly
// inside it. wake_lock is never held together with drain_lock. Keep that order, or the worker and
// a flushing thread can deadlock.
struct prof_core {
  std::mutex threads_lock;
  std::vector<prof_thread *> threads;
  uint32_t next_thread = 0;

  // One drainer at a time; the sink changes only under it.
  std::mutex drain_lock;
  prof_sink sink{};
  uint32_t sessions = 0;

  std::mutex wake_lock;
  std::condition_variable wake;
  bool worker_running = false;
};

// Never destroyed: threads may record until the process ends.
prof_core &core() {
  static prof_core *c = new prof_core;
  return *c;
}

thread_local prof_thread *this_thread = nullptr;
pthread_key_t thread_key;
pthread_once_t thread_key_once = PTHREAD_ONCE_INIT;

// At thread exit the buffer is left to the worker, which frees it drained.
void thread_ended(void *p) {
  auto *t = static_cast<prof_thread *>(p);
  std::lock_guard<std::mutex> hold(t->lock);
  t->ended = true;
  // An event recorded later in the thread's exit, by another destructor, then gets a fresh buffer
  // instead of touching one the worker may already have freed.
  this_thread = nullptr;
}

void make_thread_key() { pthread_key_create(&thread_key, thread_ended); }

// Creates and lists the buffer on the thread's first event. Storing the pointer under thread_key
// is what makes thread_ended run at thread exit, since pthread skips destructors for null values.
prof_thread *current_thread() {
  if (this_thread) return this_thread;
  pthread_once(&thread_key_once, make_thread_key);
  auto *t = new prof_thread;
  prof_core &c = core();
  {
    std::lock_guard<std::mutex> hold(c.threads_lock);
    t->id = ++c.next_thread;
    c.threads.push_back(t);
  }
  pthread_setspecific(thread_key, t);
  this_thread = t;
  return t;
}

uint64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Caller holds t->lock and has already asked has_room for these bytes. Offsets are kept rather
// than pointers because a growing arena moves: with 10 bytes stored, a text of 4 becomes {10, 4}
// and the next one starts at 14.
arena_text keep_text(prof_thread *t, const char *s, size_t len) {
  if (!s) len = 0;
  arena_text at{static_cast<uint32_t>(t->arena.size()), static_cast<uint32_t>(len)};
  t->arena.append(s ? s : "", len);
  return at;
}

// Not a pure test: a refusal counts one lost event, so call it once per event, under t->lock.
bool has_room(prof_thread *t, size_t text_bytes) {
  if (t->events.size() < MAX_THREAD_EVENTS && t->arena.size() + text_bytes <= MAX_ARENA_BYTES) return true;
  t->dropped++;
  return false;
}

prof_event new_event(prof_kind kind, uint32_t session) {
  prof_event e{};
  e.kind = kind;
  e.session = session;
  e.time = now_ns();
  return e;
}

// Records an event without texts of its own.
void record(prof_event e) {
  prof_thread *t = current_thread();
  std::lock_guard<std::mutex> hold(t->lock);
  if (has_room(t, 0)) t->events.push_back(e);
}

// --- text lines ---

// Tabs, newlines and backslashes inside a field are escaped, so a line is
// always one event and its fields split on tabs.
void append_escaped(std::string &out, const char *s, size_t len) {
  for (size_t i = 0; i < len; i++) {
    char ch = s[i];
    if (ch == '\t') {
      out += "\\t";
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\\') {
      out += "\\\\";
    } else {
      out += ch;
    }
  }
}

void append_field(std::string &out, const char *s, size_t len) {
  out += '\t';
  append_escaped(out, s, len);
}

void append_name(std::string &out, const char *name) {
  out += '\t';
  if (name) append_escaped(out, name, strlen(name));
}

void append_number(std::string &out, auto value) {
  char buf[32];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out += '\t';
  out.append(buf, static_cast<size_t>(end - buf));
}

void append_hex(std::string &out, uint64_t value) {
  char buf[32];
  auto end = std::to_chars(buf, buf + sizeof buf, value, 16).ptr;
  out += '\t';
  out.append(buf, static_cast<size_t>(end - buf));
}

// Indexed by prof_kind, so the order must follow the enum.
const char *const KIND_NAMES[] = {"zone_begin", "zone_end", "frame", "message",
                                  "plot",       "plot_config", "alloc", "free"};

// Text offsets refer to the arena passed in, which take_buffer has swapped out of the thread; t is
// read only for its id.
void format_event(std::string &out, const prof_thread &t, const std::string &arena, const prof_event &e) {
  out += KIND_NAMES[e.kind];
  append_number(out, t.id);
  append_number(out, e.time);
  switch (e.kind) {
    case EVENT_ZONE_BEGIN:
      append_number(out, e.id);
      append_field(out, arena.data() + e.text.offset, e.text.len);
      append_number(out, e.line);
      append_field(out, arena.data() + e.text2.offset, e.text2.len);
      append_number(out, e.color);
      break;
    case EVENT_ZONE_END:
      append_number(out, e.id);
      break;
    case EVENT_FRAME:
      append_name(out, e.name);
      break;
    case EVENT_MESSAGE:
      append_field(out, arena.data() + e.text.offset, e.text.len);
      break;
    case EVENT_PLOT:
      append_name(out, e.name);
      append_number(out, e.value);
      break;
    case EVENT_PLOT_CONFIG:
      append_name(out, e.name);
      append_number(out, e.type);
      append_number(out, e.step ? 1 : 0);
      append_number(out, e.fill ? 1 : 0);
      append_number(out, e.color);
      break;
    case EVENT_ALLOC:
      append_name(out, e.name);
      append_hex(out, e.id);
      append_number(out, e.size);
      break;
    case EVENT_FREE:
      append_name(out, e.name);
      append_hex(out, e.id);
      break;
  }
  out += '\n';
}

// --- draining ---

struct drained {
  std::vector<prof_event> events;
  std::string arena;
  uint64_t dropped = 0;
  bool ended = false;
};

// Clearing happens before locking, so a recording thread waits only for the swaps. Events and
// arena must be swapped under one lock, as the offsets are valid only in their own arena.
void take_buffer(prof_thread *t, drained &d) {
  d.events.clear();
  d.arena.clear();
  std::lock_guard<std::mutex> hold(t->lock);
  d.events.swap(t->events);
  d.arena.swap(t->arena);
  d.dropped = t->dropped;
  t->dropped = 0;
  d.ended = t->ended;
}

// Returns a copy so threads_lock is free during the drain: forget_thread takes it again, and new
// threads can register meanwhile.
std::vector<prof_thread *> thread_list() {
  prof_core &c = core();
  std::lock_guard<std::mutex> hold(c.threads_lock);
  return c.threads;
}

void forget_thread(prof_thread *t) {
  prof_core &c = core();
  {
    std::lock_guard<std::mutex> hold(c.threads_lock);
    std::erase(c.threads, t);
  }
  delete t;
}

void end_session_locked() {
  prof_core &c = core();
  prof_session_now.store(0, std::memory_order_relaxed);
  c.sink = prof_sink{};
}

// Under drain_lock: every buffer goes to the client, or nowhere while none
// is attached. Events of an ended session are dropped.
void drain_locked() {
  prof_core &c = core();
  uint32_t session = prof_session();
  // Kept between drains, so the buffers swapped into the threads keep their
  // capacity and recording does not fault in fresh pages.
  static drained &d = *new drained;
  static std::string &out = *new std::string;
  for (prof_thread *t : thread_list()) {
    take_buffer(t, d);
    if (session) {
      out.clear();
      // A thread may have read an older session number just before that session ended and recorded
      // after the next client attached; such events are skipped here.
      for (const prof_event &e : d.events)
        if (e.session == session) format_event(out, *t, d.arena, e);
      if (d.dropped) {
        out += "dropped";
        append_number(out, t->id);
        append_number(out, d.dropped);
        out += '\n';
      }
      // The write runs without the thread's lock, so a slow client delays draining but not
      // recording. After a failed write the loop goes on with session 0, emptying the remaining
      // buffers without sending them.
      if (!out.empty() && !c.sink.write(c.sink.user, out.data(), out.size())) {
        end_session_locked();
        session = 0;
      }
    }
    // Done last, because formatting reads t->id. ended was read under the same lock as the swap,
    // so nothing recorded is left behind.
    if (d.ended) forget_thread(t);
  }
}

void worker_loop() {
  prof_core &c = core();
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(c.wake_lock);
      // Tested under wake_lock. prof_attach publishes the session before wake_worker takes that
      // lock, so the worker either sees the session here or is already waiting and receives the
      // notify.
      if (prof_connected())
        c.wake.wait_for(hold, DRAIN_PERIOD);
      else
        c.wake.wait(hold);
    }
    std::lock_guard<std::mutex> hold(c.drain_lock);
    drain_locked();
  }
}

void start_worker() {
  prof_core &c = core();
  std::lock_guard<std::mutex> hold(c.wake_lock);
  if (c.worker_running) return;
  c.worker_running = true;
  std::thread(worker_loop).detach();
}

void wake_worker() {
  prof_core &c = core();
  std::lock_guard<std::mutex> hold(c.wake_lock);
  c.wake.notify_one();
}

const char HELLO[] = "vantrel-profile\t1\n";

}  // namespace

// Room for both texts is checked before either is stored, so a refused zone leaves nothing half
// written. It then returns session 0, which makes prof_zone_end skip the matching end.
prof_zone prof_emit_zone_begin(uint32_t session, const prof_srcloc &loc) {
  prof_thread *t = current_thread();
  prof_event e = new_event(EVENT_ZONE_BEGIN, session);
  e.line = loc.line;
  e.color = loc.color;
  std::lock_guard<std::mutex> hold(t->lock);
  if (!has_room(t, loc.file_len + loc.function_len)) return {0, 0};
  e.id = ++t->next_zone;
  e.text = keep_text(t, loc.file, loc.file_len);
  e.text2 = keep_text(t, loc.function, loc.function_len);
  t->events.push_back(e);
  return {session, e.id};
}

// The end goes into the calling thread's buffer, and zone ids count per thread, so a zone must end
// on the thread that began it for the two lines to match.
void prof_emit_zone_end(prof_zone zone) {
  prof_event e = new_event(EVENT_ZONE_END, zone.session);
  e.id = zone.id;
  record(e);
}

void prof_emit_frame(uint32_t session, const char *name) {
  prof_event e = new_event(EVENT_FRAME, session);
  e.name = name;
  record(e);
}

void prof_emit_message(uint32_t session, const char *text, size_t len) {
  prof_thread *t = current_thread();
  prof_event e = new_event(EVENT_MESSAGE, session);
  std::lock_guard<std::mutex> hold(t->lock);
  if (!has_room(t, len)) return;
  e.text = keep_text(t, text, len);
  t->events.push_back(e);
}

void prof_emit_plot(uint32_t session, const char *name, double value) {
  prof_event e = new_event(EVENT_PLOT, session);
  e.name = name;
  e.value = value;
  record(e);
}

void prof_emit_plot_config(uint32_t session, const char *name, uint32_t type, bool step, bool fill,
                           uint32_t color) {
  prof_event e = new_event(EVENT_PLOT_CONFIG, session);
  e.name = name;
  e.type = type;
  e.step = step;
  e.fill = fill;
  e.color = color;
  record(e);
}

void prof_emit_alloc(uint32_t session, const void *p, size_t size, const char *pool) {
  prof_event e = new_event(EVENT_ALLOC, session);
  e.name = pool;
  e.id = reinterpret_cast<uintptr_t>(p);
  e.size = size;
  record(e);
}

void prof_emit_free(uint32_t session, const void *p, const char *pool) {
  prof_event e = new_event(EVENT_FREE, session);
  e.name = pool;
  e.id = reinterpret_cast<uintptr_t>(p);
  record(e);
}

// Holds drain_lock through the handover, so no drain can write between the hello line and the new
// session. The sink's write is called with that lock held and must not call prof_flush,
// prof_attach or prof_detach, which would deadlock.
uint32_t prof_attach(prof_sink sink) {
  prof_core &c = core();
  uint32_t session;
  {
    std::lock_guard<std::mutex> hold(c.drain_lock);
    if (prof_connected() || !sink.write) return 0;
    // What was recorded before the client came is not its business.
    drain_locked();
    // Sent before the session is published, so it is the client's first line; if it fails, no
    // session starts.
    if (!sink.write(sink.user, HELLO, sizeof HELLO - 1)) return 0;
    c.sink = sink;
    session = ++c.sessions;
    // 0 means no client, so when the 32-bit count wraps from 4294967295 to 0 the next session is
    // 1.
    if (session == 0) session = ++c.sessions;
    prof_session_now.store(session, std::memory_order_relaxed);
  }
  start_worker();
  wake_worker();
  return session;
}

void prof_detach(uint32_t session) {
  prof_core &c = core();
  std::lock_guard<std::mutex> hold(c.drain_lock);
  if (session == 0 || prof_session() != session) return;
  // Ended before the drain, so drain_locked finds no session and discards what is pending instead
  // of sending it.
  end_session_locked();
  drain_locked();
}

void prof_flush() {
  prof_core &c = core();
  std::lock_guard<std::mutex> hold(c.drain_lock);
  drain_locked();
}

// --- the in-process client ---

namespace {

struct capture_state {
  std::mutex lock;
  std::string text;
  uint32_t session = 0;
};

capture_state &capture() {
  static capture_state *c = new capture_state;
  return *c;
}

bool capture_write(void *user, const char *text, size_t len) {
  auto *c = static_cast<capture_state *>(user);
  std::lock_guard<std::mutex> hold(c->lock);
  c->text.append(text, len);
  return true;
}

}  // namespace

uint32_t prof_capture_start() {
  capture_state &c = capture();
  {
    // Released before prof_attach, whose hello line goes through capture_write and takes this lock
    // again on the same thread.
    std::lock_guard<std::mutex> hold(c.lock);
    c.text.clear();
  }
  c.session = prof_attach({capture_write, &c});
  return c.session;
}

std::string prof_capture_take() {
  // Flush before locking: capture_write needs the capture lock while the drain runs.
  prof_flush();
  capture_state &c = capture();
  std::lock_guard<std::mutex> hold(c.lock);
  std::string out;
  out.swap(c.text);
  return out;
}

// Events not yet drained are discarded, so take the text before stopping. Lines already collected
// stay until the next take or start.
void prof_capture_stop() {
  capture_state &c = capture();
  prof_detach(c.session);
  c.session = 0;
}
