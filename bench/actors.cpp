// Actor runtime figures: message round trips between two runner actors,
// main-thread wake latency, and runtime plus context creation per actor.
#include <physfs.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "vantrel/actor.h"
#include "wota.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t) {
  return std::chrono::duration<double>(clock_type::now() - t).count();
}

// The argument vector and its strings are heap copies, so they outlive the list passed in. Five
// arguments give six slots, and calloc leaves the last one null as the terminator.
actor *make_actor(std::vector<std::string> list) {
  char **argv = static_cast<char **>(calloc(list.size() + 1, sizeof(char *)));
  for (size_t i = 0; i < list.size(); i++) argv[i] = strdup(list[i].c_str());
  return create_actor(static_cast<int>(list.size()), argv);
}

// Builds a record of one pair, "n" and its number, and hands back the buffer's words without
// freeing them, since they are the message that send_message takes.
uint64_t *hop_message(double n) {
  wota_buffer wb;
  wota_buffer_init(&wb, 8);
  wota_write_record(&wb, 1);
  wota_write_text(&wb, "n");
  wota_write_number(&wb, n);
  return wb.words;
}

// One runner for each logical core. main calls this after creation_cost, so these threads do not
// yet compete for the cores while creation and freeing are timed.
void start_runners() {
  int cores = SDL_GetNumLogicalCPUCores();
  for (int i = 0; i < cores; i++) {
    runtime().runners.push_back(SDL_CreateThread(crank_actor, "bench runner", nullptr));
  }
}

void round_trips() {
  const int trips = 200000;
  make_actor({"bench", "--id", "ping", "--peer", "pong"});
  make_actor({"bench", "--id", "pong", "--peer", "ping"});
  auto start = clock_type::now();
  // A round trip is two messages, and the numbers from 2 * 200000 - 1 = 399999 down to 0 are
  // 400000 values, two for each trip.
  send_message("ping", hop_message(2.0 * trips - 1));
  while (actor_exists("ping") && actor_exists("pong")) std::this_thread::sleep_for(std::chrono::microseconds(200));
  double s = seconds_since(start);
  printf("round trips between two runner actors: %.0f/s (%d in %.3f s)\n", trips / s, trips, s);
}

// The sender waits until the main thread sleeps in the event loop, then
// sends; the sample is the time until the main actor's turn took the message.
void main_wake_latency() {
  actor *m = make_actor({"bench", "--id", "mainbench", "--peer", "none", "--main", "1"});
  // The loop below reads the actor's mailbox and state directly, so this reference keeps the
  // pointer valid until the release at the end.
  actor_retain(m);
  std::vector<double> samples;
  for (int i = 0; i < 2000; i++) {
    std::atomic<bool> sent{false};
    clock_type::time_point t_send;
    std::thread sender([&] {
      // The pause gives the main thread time to enter main_loop_once and go to sleep there, as the
      // sample is meant to cover a wake and not a busy loop.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      t_send = clock_type::now();
      send_message("mainbench", hop_message(-1));
      // t_send is a plain variable. Storing the flag after writing it lets the main thread read
      // the time once it has loaded true.
      sent.store(true);
      // The main thread may take the message before the flag is set and then wait again.
      // Signalling after the store gives a waiter on main_cond another pass in which to see it.
      SDL_LockMutex(runtime().queue_mutex);
      SDL_SignalCondition(runtime().main_cond);
      SDL_UnlockMutex(runtime().queue_mutex);
    });
    for (;;) {
      main_loop_once();
      SDL_LockMutex(m->message_lock);
      bool delivered = m->mailbox.empty() && m->state != ACTOR_READY;
      SDL_UnlockMutex(m->message_lock);
      if (sent.load() && delivered) break;
    }
    samples.push_back(seconds_since(t_send) * 1e6);
    sender.join();
  }
  std::sort(samples.begin(), samples.end());
  // With 2000 sorted samples the median is the one at index 1000 and the 99th percentile the one
  // at index 1980.
  printf("main-thread wake latency: median %.1f us, p99 %.1f us\n", samples[samples.size() / 2],
         samples[samples.size() * 99 / 100]);
  actor_release(m);
}

void creation_cost() {
  const int n = 300;
  std::vector<actor *> made;
  auto start = clock_type::now();
  for (int i = 0; i < n; i++) {
    actor *a = make_actor({"bench", "--id", "made" + std::to_string(i), "--peer", "none"});
    actor_retain(a);
    made.push_back(a);
  }
  double create_s = seconds_since(start);
  start = clock_type::now();
  for (actor *a : made) {
    SDL_LockMutex(a->message_lock);
    // The request is set under message_lock and before actor_free. The benchmark's own reference
    // goes last, so the pointer stays usable through the free.
    a->destroy_requested = 1;
    SDL_UnlockMutex(a->message_lock);
    actor_free(a);
    actor_release(a);
  }
  double free_s = seconds_since(start);
  printf("actor creation (runtime, context, globals, boot script): %.3f ms; free: %.3f ms\n",
         create_s * 1e3 / n, free_s * 1e3 / n);
}

}  // namespace

int main() {
  // Video as in the program: its driver wakes the event wait at once.
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) return 1;
  runtime_init();
  runtime().queue_event = SDL_RegisterEvents(1);
  main_thread = SDL_GetCurrentThreadID();
  PHYSFS_init("bench");
  PHYSFS_mount(VANTREL_BENCH_FIXTURES "/actors", "/", 0);
  // Keepers, so no free in the benchmark leaves a single actor.
  make_actor({"bench", "--id", "keeper1", "--peer", "none"});
  make_actor({"bench", "--id", "keeper2", "--peer", "none"});
  creation_cost();
  start_runners();
  round_trips();
  main_wake_latency();
  fflush(stdout);
  // The runner threads are still going, so the process ends without static destructors or exit
  // handlers running under them. _exit does not flush stdio either, which is why stdout is flushed
  // just before.
  _exit(0);
}
