// The actor runtime in-process: turns in both modes, the ready queues, idle
// frees, unneeded handlers and registration.
#include "support/runtime_support.h"

namespace {

// The test plays the main loop by hand with turns of mode 0. Three sends raise a single queue
// event, since an actor already waiting is not announced again, and each turn handles one letter
// and raises the next event itself if mail is left.
TEST(Turns, MainThreadActorTakesOneItemPerQueueEvent) {
  actor *a = make_actor("main1", true, true);
  flush_queue_events();
  for (const char *tag : {"a", "b", "c"}) ASSERT_EQ(send_message("main1", message(tag)), nullptr);
  EXPECT_EQ(queue_events(), 1);
  for (int turn = 1; turn <= 3; turn++) {
    flush_queue_events();
    ASSERT_EQ(take_entries(runtime().main_ready_queue, a), 1);
    // Held across the turn so the actor cannot go away while the turn still works on it.
    actor_retain(a);
    actor_turn(a, 0);
    actor_release(a);
    // The expected log is the first 2 * turn - 1 characters: turn 1 gives "a", turn 2 gives "a,b"
    // and turn 3 gives "a,b,c".
    EXPECT_EQ(log_of(a), std::string("a,b,c").substr(0, 2 * turn - 1));
    EXPECT_EQ(queue_events(), turn < 3 ? 1 : 0) << "after turn " << turn;
  }
  EXPECT_FALSE(queued(runtime().main_ready_queue, a));
}

// With no other actor waiting, a turn of mode 1 runs until nothing is left. The functions are
// queued before the letters arrive, yet both letters are handled first.
TEST(Turns, RunnerTurnHandlesAllMailThenQueuedFunctions) {
  actor *a = make_actor("runner1", false, true);
  eval_in(a, "os.delay(function () { log.push('f1'); }, 0); os.delay(function () { log.push('f2'); }, 0);");
  set_actor_state(a);
  ASSERT_EQ(send_message("runner1", message("m1")), nullptr);
  ASSERT_EQ(send_message("runner1", message("m2")), nullptr);
  // Queued functions and two letters still make one entry: an actor is in the ready queue at most
  // once.
  EXPECT_EQ(take_entries(runtime().ready_queue, a), 1);
  actor_turn(a, 1);
  EXPECT_EQ(log_of(a), "m1,m2,f1,f2");
  EXPECT_FALSE(queued(runtime().ready_queue, a));
}

// The counterpart of the test above: with another actor in the queue the turn stops after one
// item, so m2 stays for a later turn.
TEST(Turns, RunnerTurnGivesWayWhenAnotherActorWaits) {
  actor *a = make_actor("runner2", false, true);
  actor *other = make_actor("runner3", false, true);
  // Sent to first, so that this actor's entry is already waiting when the other one's turn starts.
  ASSERT_EQ(send_message("runner3", message("x")), nullptr);
  ASSERT_EQ(send_message("runner2", message("m1")), nullptr);
  ASSERT_EQ(send_message("runner2", message("m2")), nullptr);
  ASSERT_EQ(take_entries(runtime().ready_queue, a), 1);
  actor_turn(a, 1);
  EXPECT_EQ(log_of(a), "m1");
  // The queue is copied under its lock, so both positions are looked up in the same state of it.
  SDL_LockMutex(runtime().queue_mutex);
  std::vector<actor *> q = runtime().ready_queue;
  SDL_UnlockMutex(runtime().queue_mutex);
  // A missing entry would give q.end(), which is never before pos_a, so the comparison below would
  // fail for it too.
  auto pos_other = std::find(q.begin(), q.end(), other);
  auto pos_a = std::find(q.begin(), q.end(), a);
  ASSERT_NE(pos_a, q.end());
  EXPECT_LT(pos_other, pos_a) << "the actor is queued again behind the waiting one";
  // The tests share one runtime, and an entry left here would count as a waiting actor in later
  // turns.
  take_entries(runtime().ready_queue, a);
  take_entries(runtime().ready_queue, other);
}

// A turn with neither mail nor functions must do nothing in either mode, and must not free the
// actor.
TEST(Turns, StaleQueueEntryRunsAnEmptyTurn) {
  actor *a = make_actor("stale1", false, true);
  actor_retain(a);
  actor_turn(a, 1);
  actor_turn(a, 0);
  actor_release(a);
  EXPECT_EQ(log_of(a), "");
  EXPECT_TRUE(exists("stale1"));
}

TEST(Lifetime, IdleActorIsFreedAfterOneSecond) {
  auto start = std::chrono::steady_clock::now();
  // The last argument is false where an actor may be freed for being idle; tests that need their
  // actor to stay pass true.
  make_actor("idle1", false, false);
  sleep_s(0.6);
  EXPECT_TRUE(exists("idle1"));
  ASSERT_TRUE(wait_until([] { return !exists("idle1"); }));
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.95);
}

// The first timer would fire about 1.0 s after creation. The message comes at 0.5 s and the check
// at about 1.2 s, past that timer but only 0.7 s into the new idle period.
TEST(Lifetime, MessageWithinTheSecondCancelsTheFree) {
  actor *a = make_actor("idle2", false, false);
  actor_retain(a);
  sleep_s(0.5);
  ASSERT_EQ(send_message("idle2", message("poke")), nullptr);
  take_entries(runtime().ready_queue, a);
  actor_turn(a, 1);
  actor_release(a);
  auto idle_again = std::chrono::steady_clock::now();
  sleep_s(0.7);
  EXPECT_TRUE(exists("idle2")) << "freed on the first timer despite the message";
  ASSERT_TRUE(wait_until([] { return !exists("idle2"); }));
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - idle_again).count(), 0.95)
      << "a second after it became idle again";
}

// An idle timer is not cancelled and armed again on every message: a busy
// actor takes the timer service about once per idle second, which timer ids
// (one per timer armed anywhere) show.
TEST(Lifetime, BusyActorKeepsOneIdleTimer) {
  actor *a = make_actor("idle3", false, false);
  actor_retain(a);
  // Arms a timer only to read its id and removes it at once; the distance between two such ids
  // tells how many timers were armed in between.
  std::string first = eval_in(a, "var t = os.delay(function () {}, 100); os.removetimer(t); String(t)");
  for (int i = 0; i < 50; i++) {
    ASSERT_EQ(send_message("idle3", message("m")), nullptr);
    take_entries(runtime().ready_queue, a);
    actor_turn(a, 1);
  }
  std::string last = eval_in(a, "var t = os.delay(function () {}, 100); os.removetimer(t); String(t)");
  // The second probe accounts for one id itself. A timer armed on each of the 50 turns would give
  // a difference of more than 50.
  EXPECT_LE(std::stoul(last) - std::stoul(first), 5u) << "timers armed for 50 busy turns";
  ASSERT_EQ(send_message("idle3", message("m")), nullptr);
  take_entries(runtime().ready_queue, a);
  actor_turn(a, 1);
  // 51 one-letter tags joined by commas make 51 * 2 - 1 = 101 characters, so no letter was lost.
  EXPECT_EQ(log_of(a).size(), 51u * 2 - 1);
  EXPECT_TRUE(wait_until([] { return !exists("idle3"); })) << "still freed once idle for a second";
  actor_release(a);
}

TEST(Lifetime, FreedActorLeavesTheMainQueue) {
  actor *a = make_actor("main2", true, true);
  // Keeps the pointer usable for the queue checks after the actor has been freed from the runtime.
  actor_retain(a);
  ASSERT_EQ(send_message("main2", message("m")), nullptr);
  ASSERT_TRUE(queued(runtime().main_ready_queue, a));
  eval_in(a, "os.destroy()");
  // The destroy asked for by the script takes effect here: the actor leaves the queue and its id
  // is unknown to later sends.
  set_actor_state(a);
  EXPECT_FALSE(queued(runtime().main_ready_queue, a));
  EXPECT_FALSE(exists("main2"));
  EXPECT_EQ(send_message("main2", message("late")), std::string("Could not get actor from id."));
  actor_release(a);
}

TEST(Lifetime, ActorThatMadeAsyncFunctionsIsFreedCleanly) {
  actor *a = make_actor("async1", false, true);
  actor_retain(a);
  std::string r = eval_in(a, "async function f() { return 1; } var g = async function* () {};"
                             " try { f(); 'called' } catch (e) { e.name }");
  EXPECT_EQ(r, "TypeError") << "async calls fail without Promise, but the objects exist";
  eval_in(a, "os.destroy()");
  set_actor_state(a);
  EXPECT_FALSE(exists("async1")) << "freed without the engine's leak assertion";
  actor_release(a);
}

// The fraction is cut off, not rounded: 0.5 becomes 0 and fires almost at once, 2.9 becomes 2 and
// fires before 2.8 s, and Infinity never fires.
TEST(Unneeded, HandlerDelaysTruncateToWholeSeconds) {
  struct row {
    const char *id;
    const char *delay;
    double earliest, latest;  // seconds; latest < 0 means never within 3.5 s
  } rows[] = {
      {"unneeded_half", "0.5", 0.0, 0.9},
      {"unneeded_two", "2.9", 1.9, 2.8},
      {"unneeded_inf", "Infinity", 0, -1},
  };
  std::vector<actor *> actors;
  for (const row &r : rows) {
    actor *a = make_actor(r.id, false, true);
    std::string code = std::string("globalThis.fired = 0; os.unneeded(function () { fired++; }, ") + r.delay + ");";
    eval_in(a, code.c_str());
    actors.push_back(a);
  }
  auto start = std::chrono::steady_clock::now();
  // -1 means not fired yet, which is also what the row with a negative latest must still hold at
  // the end.
  std::vector<double> fired_at(3, -1);
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3500)) {
    for (size_t i = 0; i < actors.size(); i++)
      if (fired_at[i] < 0 && eval_in(actors[i], "fired") != "0")
        fired_at[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sleep_s(0.02);
  }
  for (size_t i = 0; i < actors.size(); i++) {
    if (rows[i].latest < 0) {
      EXPECT_LT(fired_at[i], 0) << rows[i].id;
    } else {
      EXPECT_GE(fired_at[i], rows[i].earliest) << rows[i].id;
      EXPECT_LE(fired_at[i], rows[i].latest) << rows[i].id;
    }
  }
  EXPECT_EQ(eval_in(actors[0], "fired"), "1") << "once per idle period";
  // The handler ran once and stays quiet until the actor has worked again; the turn below ends
  // that idle period and starts another.
  ASSERT_EQ(send_message("unneeded_half", message("wake")), nullptr);
  take_entries(runtime().ready_queue, actors[0]);
  actor_turn(actors[0], 1);
  EXPECT_TRUE(wait_until([&] { return eval_in(actors[0], "fired") == "2"; })) << "a message starts a new idle period";
}

// The id is already taken by another actor, and the failed attempt must neither replace that actor
// nor give its id to the caller.
TEST(Registration, DuplicateIdFailsAndKeepsTheFirst) {
  actor *a = make_actor("dup1", false, true);
  std::string r = eval_in(a, "try { os.register_actor('keeper1', function () {}); 'no error' } catch (e) { e.message }");
  EXPECT_EQ(r, "Could not register actor: Actor with given ID already exists.");
  actor *k = get_actor("keeper1");
  ASSERT_NE(k, nullptr);
  EXPECT_NE(k, a);
  actor_release(k);
}

size_t blocks_in_use(JSRuntime *rt) {
  JSMemoryUsage usage;
  JS_ComputeMemoryUsage(rt, &usage);
  return static_cast<size_t>(usage.malloc_count);
}

TEST(Memory, LimitBelowUseRefusesAllocationsAndFreesKeepWorking) {
  actor *a = make_actor("mem1", false, true);
  JSContext *ctx = a->context;
  JSRuntime *rt = JS_GetRuntime(ctx);
  // The test works on the context directly, so it has to keep the runner threads out itself.
  SDL_LockMutex(a->core.script_lock);
  JSValue held = JS_NewArray(ctx);
  JSMemoryUsage usage;
  JS_ComputeMemoryUsage(rt, &usage);
  // Half of what is in use puts the runtime over its limit already, so even the smallest
  // allocation is refused.
  JS_SetMemoryLimit(rt, static_cast<size_t>(usage.malloc_size) / 2);

  JSValue refused = JS_NewObject(ctx);
  EXPECT_TRUE(JS_IsException(refused));
  JS_FreeValue(ctx, JS_GetException(ctx));
  const char *code = "[1, 2, 3].map(function (x) { return {x: x}; })";
  JSValue r = JS_Eval(ctx, code, strlen(code), "grow", JS_EVAL_TYPE_GLOBAL);
  EXPECT_TRUE(JS_IsException(r));
  JS_FreeValue(ctx, JS_GetException(ctx));

  size_t before = blocks_in_use(rt);
  JS_FreeValue(ctx, held);
  EXPECT_LT(blocks_in_use(rt), before) << "freeing works under the limit";

  JS_SetMemoryLimit(rt, static_cast<size_t>(-1));
  // Unlocked before eval_in, which needs the script lock itself.
  SDL_UnlockMutex(a->core.script_lock);
  EXPECT_EQ(eval_in(a, "[1, 2].length"), "2");
}

}  // namespace
