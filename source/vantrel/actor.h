// The actor record and the runtime functions that create, schedule and free
// actors. One record per actor; its context's opaque pointer is the record's
// core.
#pragma once
#include <SDL3/SDL.h>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>
#include "host/actor_core.h"
#include "vantrel/ring.h"
#include "quickjs.h"
#include "transform_list.h"

typedef JSValue (*module_entry)(JSContext *ctx);

struct embedded_module {
  const char *name;
  module_entry use;
};

// MT19937 state (libs/mtrand): the words and the index of the next word.
struct random_state {
  uint32_t mt[624];
  int32_t index;
};

// A question asked of the virtual file system, and its answer.
struct file_probe {
  bool (*ask)(const char *path);
  std::string path;
  bool answer;
  // Answered by the core archive in memory, which nothing changes while it
  // stays mounted.
  bool by_core;
};

struct actor {
  // The script lock and the exception handler, which the host library reads.
  actor_core core;
  int argc;
  char **argv;
  JSContext *context;
  JSValue cycle_hook;
  JSValue quad_index_buffer;
  JSValue message_handler;
  JSValue unneeded_handler;
  std::vector<embedded_module> embedded_modules;
  std::vector<JSValue> swapchains;
  SDL_Mutex *turn_lock;
  // The actor id; null until the actor is registered, and again once freed.
  char *id;
  random_state random;
  double unneeded_delay;
  int quad_index_count;
  ring<uint64_t *> mailbox;
  ring<JSValue> event_queue;
  SDL_Mutex *message_lock;
  std::map<uint32_t, JSValue> timers;
  int state;
  // The pending idle timer, 0 when none. It is not cancelled when the actor
  // gets busy (that would take the timer service's lock on every message):
  // it lives on, and when it fires it acts only if the actor has been idle
  // until idle_deadline, else it re-arms for what is left or lapses.
  uint32_t idle_timer;
  // When the current idle period's timer acts; 0 while busy or not armed.
  uint64_t idle_deadline;
  // The unneeded handler ran in this idle period: nothing is armed until a
  // message, a timer or os.unneeded starts a new one.
  bool idle_handled;
  int destroy_requested;
  int main_thread_actor;
  // Its scripts read a file the core archive in memory did not serve (a
  // game's module shadowing a core one, a shared library): such a file may
  // change, so a boot that read one is never made ahead of need.
  bool read_outside_core;
  // While an actor boots ahead of need: what its scripts asked of the file
  // system (a module found or not), asked again when it is wanted.
  std::vector<file_probe> *boot_probes;
  // The actor's dirty transforms; its nodes point here, so the list lives
  // as long as the record.
  transform_list dirties;

  // Lifetime: table lookups, queue entries, armed timers and the actor's own
  // life each hold a reference; the record is deleted at zero.
  std::atomic<int> refs;
  // Set once, by whoever decides to free the actor.
  std::atomic<int> dying;
  // Turns started or waiting for turn_lock, counted under message_lock. A
  // turn counts itself before it takes turn_lock, and nobody else frees the
  // actor while one counts, so freeing never waits on a turn holding it.
  int turns;
  // Whether the last item handled (the boot, a message, a queued call, the
  // unneeded handler) ended in an uncaught exception.
  bool last_item_failed;
  bool main_program;
};

enum actor_state { ACTOR_IDLE = 0, ACTOR_READY = 1, ACTOR_RUNNING = 2 };

// The record of an actor's context.
inline actor *context_actor(JSContext *ctx) {
  actor_core *core = context_core(ctx);
  return core ? static_cast<actor *>(core->record) : nullptr;
}

// Makes and boots an actor on the calling thread; one booted ahead of need
// is taken when there is one (start_actor_warming). The main program's actor
// is marked: when it dies of an error, the process's last exit has status 1.
actor *create_actor(int argc, char **argv, bool main_program = false);
// From now on actors are booted ahead of need, up to the part of the boot
// script that reads the actor's arguments, when the boot script allows it.
void start_actor_warming();
// For the file system questions scripts ask: the answer, noted when the
// actor of ctx boots ahead of need.
bool note_file_probe(JSContext *ctx, bool (*ask)(const char *path), const char *path);
const char *register_actor(const char *id, actor *a, bool main_thread);
// Looks an actor up; the caller owns one reference and must actor_release it.
actor *get_actor(const char *id);
bool actor_exists(const char *id);
// Frees the actor unless a turn is running (that turn frees it) or it is
// already being freed. Call it holding none of the actor's locks.
void actor_free(actor *a);
// Under message_lock: decides that the actor dies; false when a turn runs,
// the process is exiting, or another thread decided first.
bool claim_dying_locked(actor *a);
// Destroys an actor whose death was claimed.
void destroy_actor(actor *a);
void actor_retain(actor *a);
void actor_release(actor *a);
// The registered actors, each retained; release them with actor_release.
std::vector<actor *> actor_snapshot();
void js_dofree(JSRuntime *rt, void *opaque, void *ptr);
// An actor's context in rt: the base objects, eval, regular expressions,
// JSON, Map and Set, typed arrays and weak references, with a as its opaque
// record. No Date, Promise or Proxy.
JSContext *new_actor_context(actor *a, JSRuntime *rt);

void set_actor_state(actor *a);
// The same with the actor's message_lock held; it releases the lock.
void set_actor_state_locked(actor *a);
void actor_turn(actor *a, int runner);
// The body of each runner thread.
int crank_actor(void *unused);
// Wakes every sleeping runner, so that each sees the runners stop.
void wake_all_runners();
// Takes every queue entry of the actor, wherever it stands; how many there
// were (each held a reference).
size_t unqueue_actor(actor *a);
const char *send_message(const char *id, uint64_t *message);
// send_message to an actor already looked up.
const char *send_to_actor(actor *a, uint64_t *message);
void arm_idle_timer(actor *a, uint64_t ns);
// Cancels the idle timer outright (os.unneeded, freeing).
void cancel_idle_timer(actor *a);
// Under message_lock: the actor is busy again, so its idle period ends; the
// pending timer, if any, lapses when it fires.
void end_idle_period(actor *a);
// Cancels one of the actor's timers; the reference the timer held goes with
// it, unless its callback is already on its way and releases it itself.
void cancel_actor_timer(actor *a, uint32_t id);
uint32_t arm_delay_timer(actor *a, uint64_t ns, JSValue fn);
bool cancel_delay_timer(actor *a, uint32_t id);

const int ACTOR_SHARDS = 64;

struct alignas(64) actor_shard {
  std::mutex lock;
  // Keys view the records' own id texts, which live as long as the entries.
  std::unordered_map<std::string_view, actor *> actors;
};

// Process-wide state shared by start-up and the scheduler.
struct runtime_state {
  // The shared queue: actors made ready off the runner threads. Each runner
  // also keeps a queue of its own (see the scheduler).
  ring<actor *> ready_queue;
  ring<actor *> main_ready_queue;
  // Guards ready_queue and main_ready_queue.
  SDL_Mutex *queue_mutex;
  // Signalled with queue_event: wakes the event loop at once while no window
  // exists, when SDL's own wait only polls.
  SDL_Condition *main_cond;
  // The actor table in shares by the hash of the id, each under its own
  // lock, so that looking up the addressee of a send contends only with
  // sends to actors of the same share.
  actor_shard actor_shards[ACTOR_SHARDS];
  // Registered actors, counted as they enter and leave the table.
  std::atomic<size_t> actor_count;
  // Set once the process begins to exit; actors are no longer freed after it.
  std::atomic<int> exit_started;
  // The thread the process ends on, 0 until someone asks to exit. Scripts on
  // every other thread are interrupted from then on.
  std::atomic<SDL_ThreadID> exit_thread;
  // Until then the exit thread's own scripts (the exit listeners) may run.
  std::atomic<uint64_t> exit_scripts_until_ns;
  uint32_t queue_event;
  // The IO actor's id, copied once it registered.
  const char *io_actor_id;
  std::vector<SDL_Thread *> runners;
  std::atomic<int> shutdown;
  std::atomic<int> stranded_main_entries;
  // Set when the main program's actor was freed after an error without
  // being asked to stop.
  std::atomic<int> main_failed;
};

// Never destroyed: other threads may still use it while the process ends.
runtime_state &runtime();
// Creates the process-wide locks; start-up does this before the first actor.
void runtime_init();
extern "C" SDL_ThreadID main_thread;

// Ends the process with status through the exit hook. Any thread may call
// it; a second caller waits for the first to end the process.
[[noreturn]] void vantrel_exit(int status);
// Ends the process with status unless another caller already does; then it
// returns false at once, so a caller running a script can leave it.
bool try_exit(int status);
// True once the process is exiting.
bool exit_requested();
// The script interrupt handler of every actor runtime: true once the process
// exits, for scripts on any thread but the one it ends on.
int interrupt_for_exit(JSRuntime *rt, void *opaque);
// The program's start-up and event loop; returns main's exit status.
int vantrel_main(int argc, char **argv);
// One step of the event loop: handles at most one SDL event, waiting for
// one; false when SDL's wait failed.
bool main_loop_once();
// Mounts the core archive appended to the program file; nonzero on success.
int vantrel_mount_core();
void free_zip(void *ptr);
// The bytes of a file that the core archive in memory serves, read once per
// mount; false for any other file (the game's, or the core read from disk).
bool read_core_file(const char *path, std::string &out);
// Drops what read_core_file keeps, as the core archive is unmounted.
void forget_core_files();
// Whether the core archive in memory is mounted, and whether it serves path.
bool core_in_memory();
bool served_by_core(const char *path);
// The program path (argv[0] as given).
const char *program_path();

void script_evalf(JSContext *ctx, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Takes the mutex, giving up after the deadline; true when taken.
bool lock_with_deadline(SDL_Mutex *m, uint64_t ns);
// Calls JS_UpdateStackTop: every entry into a runtime on a thread does this.
void enter_runtime(actor *a);

