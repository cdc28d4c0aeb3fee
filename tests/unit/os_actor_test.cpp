// The actor services scripts reach through os: timers, mailboxes, the
// unneeded handler and their messages.
#include "support/runtime_support.h"

namespace {

// Checks the os functions that scripts use to reach the actor runtime: delayed callbacks, messages
// between mailboxes and the creation of child actors. Most tests make an actor, run a script in it
// and step its turns by hand through run_turn(), so they can say in which turn something happened.
// Scripts append to a log that log_of() reads back as comma-separated text. run_turn() first takes
// the actor's entries out of the ready queue, then holds a reference so that the actor outlives
// its turn.
void run_turn(actor *a, int runner, ring<actor *> &queue) {
  take_entries(queue, a);
  actor_retain(a);
  actor_turn(a, runner);
  actor_release(a);
}

TEST(Delay, ZeroRunsInTheSameRunnerTurn) {
  actor *a = make_actor("delay_runner", false, true);
  eval_in(a, "globalThis.onmsg = function () { log.push(String(os.delay(function () { log.push('d'); }, 0))); }");
  ASSERT_EQ(send_message("delay_runner", message("q")), nullptr);
  run_turn(a, 1, runtime().ready_queue);
  // The order shows when the callback ran. Had os.delay called it at once, d would stand before
  // the -1 that os.delay returned; instead it runs after the handler, within the same turn. No
  // timer is armed for a zero delay, hence the -1.
  EXPECT_EQ(log_of(a), "q,-1,d");
}

TEST(Delay, ZeroRunsInTheNextTurnOnTheMainThread) {
  actor *a = make_actor("delay_main", true, true);
  eval_in(a, "globalThis.onmsg = function () { os.delay(function () { log.push('d'); }, 0); }");
  ASSERT_EQ(send_message("delay_main", message("q")), nullptr);
  run_turn(a, 0, runtime().main_ready_queue);
  // Here the callback has to wait: the first turn leaves only the message in the log, and the
  // second adds d.
  EXPECT_EQ(log_of(a), "q");
  run_turn(a, 0, runtime().main_ready_queue);
  EXPECT_EQ(log_of(a), "q,d");
  flush_queue_events();
}

TEST(Delay, RemovedTimerNeverRuns) {
  actor *a = make_actor("remove1", false, true);
  eval_in(a, "var t = os.delay(function () { log.push('t'); }, 0.2); os.removetimer(t); os.removetimer(-1);");
  // Twice the delay, so a timer that was still armed would have queued the actor by now. Removing
  // -1, the id given when no timer was armed, has to be harmless.
  sleep_s(0.4);
  EXPECT_FALSE(queued(runtime().ready_queue, a));
  EXPECT_EQ(log_of(a), "");
}

TEST(Delay, AnotherActorCannotRemoveATimer) {
  actor *owner = make_actor("remove_owner", false, true);
  actor *other = make_actor("remove_other", false, true);
  std::string id = eval_in(owner, "String(os.delay(function () { log.push('t'); }, 0.2))");
  eval_in(other, ("os.removetimer(" + id + ")").c_str());
  // The id is a real one, but it was passed in from the wrong actor, so the owner's timer must
  // still fire and queue it.
  ASSERT_TRUE(wait_until([&] { return queued(runtime().ready_queue, owner); }));
  run_turn(owner, 1, runtime().ready_queue);
  EXPECT_EQ(log_of(owner), "t");
}

TEST(Delay, TinyAndMissingDelaysStillRun) {
  actor *a = make_actor("tiny1", false, true);
  std::string ids = eval_in(a,
                            "[os.delay(function () { log.push('tiny'); }, 0.0000001),"
                            " os.delay(function () { log.push('nan'); })].join(',')");
  EXPECT_EQ(ids.find("-1"), std::string::npos) << "both arm timers: " << ids;
  std::string log;
  // The two timers may fire together or apart, so turns are run inside the condition until both
  // entries are logged. Its result is ignored because the checks below say which one is missing.
  wait_until([&] {
    if (queued(runtime().ready_queue, a)) run_turn(a, 1, runtime().ready_queue);
    log = log_of(a);
    return log.find("tiny") != std::string::npos && log.find("nan") != std::string::npos;
  });
  EXPECT_NE(log.find("tiny"), std::string::npos) << log;
  EXPECT_NE(log.find("nan"), std::string::npos) << log;
}

TEST(Delay, HugeAndNegativeDelaysSaturate) {
  actor *a = make_actor("huge1", false, true);
  // Negative delays are treated like zero and arm no timer. 1e300 seconds does arm one, and it is
  // removed again so that it does not outlast the test.
  EXPECT_EQ(eval_in(a, "os.delay(function () {}, -5)"), "-1");
  EXPECT_EQ(eval_in(a, "os.delay(function () {}, -Infinity)"), "-1");
  std::string id = eval_in(a, "os.delay(function () { log.push('never'); }, 1e300)");
  EXPECT_NE(id, "-1");
  eval_in(a, ("os.removetimer(" + id + ")").c_str());
  run_turn(a, 1, runtime().ready_queue);
}

TEST(Delay, PendingTimerBlocksTheIdleFree) {
  actor *a = make_actor("pending1", false, false);
  // The actor is expected to be freed during this test, so a reference keeps the pointer valid for
  // log_of() and the calls around it.
  actor_retain(a);
  eval_in(a, "os.delay(function () { log.push('late'); }, 1.5);");
  // Past the idle second but short of the timer's 1.5, so only the pending timer can be what keeps
  // the actor.
  sleep_s(1.2);
  EXPECT_TRUE(exists("pending1")) << "a pending timer keeps the actor past the idle second";
  ASSERT_TRUE(wait_until([&] { return queued(runtime().ready_queue, a); }));
  run_turn(a, 1, runtime().ready_queue);
  EXPECT_EQ(log_of(a), "late");
  EXPECT_TRUE(wait_until([] { return !exists("pending1"); })) << "idle again after the timer, then freed";
  actor_release(a);
}

TEST(Delay, NotAFunctionThrows) {
  actor *a = make_actor("delay_bad", false, true);
  EXPECT_EQ(eval_in(a, "try { os.delay(5, 1) } catch (e) { e.name + ': ' + e.message }"),
            "ReferenceError: Argument must be a function.");
}

TEST(Mailbox, MessagesAndFailures) {
  actor *a = make_actor("mail1", false, true);
  // The actor sends to its own mailbox, so a message that got through by mistake would show up as
  // an entry in the ready queue, which is checked after the rows.
  struct row {
    const char *code;
    const char *result;
  } rows[] = {
      {"os.mailbox_push('mail1')", "InternalError: Need an actor and a message"},
      {"os.mailbox_push('mail1', 5)", "InternalError: Object to push must be an object."},
      {"os.mailbox_push('nobody', {})", "InternalError: No mailbox found for given ID"},
      {"var o = {}; o.self = o; os.mailbox_push('mail1', o)", "ReferenceError: Cannot encode cyclic object with wota"},
      {"var d = {}; for (var i = 0; i < 5000; i++) d = {d: d}; os.mailbox_push('mail1', d)",
       "RangeError: Cannot encode a value nested this deeply with wota"},
  };
  for (const row &r : rows) {
    std::string code = std::string("try { ") + r.code + "; 'sent' } catch (e) { e.name + ': ' + e.message }";
    EXPECT_EQ(eval_in(a, code.c_str()), r.result) << r.code;
  }
  EXPECT_FALSE(queued(runtime().ready_queue, a)) << "nothing was delivered";
  EXPECT_EQ(eval_in(a, "[os.mailbox_exist('mail1'), os.mailbox_exist('nobody')].join()"), "true,false");
}

TEST(Mailbox, MessageToSelfArrivesInALaterTurn) {
  actor *a = make_actor("self1", false, true);
  eval_in(a, "globalThis.onmsg = function (m) { if (m.tag === 'start') os.mailbox_push('self1', {tag: 'me'}); }");
  ASSERT_EQ(send_message("self1", message("start")), nullptr);
  take_entries(runtime().ready_queue, a);
  // One reference spans both turns. The first turn handles only 'start', though the handler has
  // already sent the second message by then, and the next turn delivers it.
  actor_retain(a);
  actor_turn(a, 0);
  EXPECT_EQ(log_of(a), "start");
  actor_turn(a, 1);
  actor_release(a);
  EXPECT_EQ(log_of(a), "start,me");
  // Takes out whatever entries the turns left behind, so later tests find none for this actor.
  take_entries(runtime().ready_queue, a);
}

// An argument count no command line has throws before anything is made.
TEST(CreateActor, RunawayArgumentCountsThrowRangeError) {
  actor *a = make_actor("creator2", false, true);
  // A length of -1 is refused like a huge one, not read as an empty list.
  for (const char *list : {"{length: 1e8}", "new Array(2 ** 32 - 1)", "{length: -1}"}) {
    std::string code = std::string("try { os.createactor(") + list + "); 'made' } catch (e) { e.name + ': ' + e.message }";
    EXPECT_EQ(eval_in(a, code.c_str()), "RangeError: createactor takes at most 65536 arguments") << list;
  }
}

TEST(CreateActor, ChildBootsBeforeTheCallReturns) {
  actor *a = make_actor("creator1", false, true);
  eval_in(a, "os.createactor(['test', '--id', 'child1', '--keep', '1'])");
  // Asked directly, without wait_until, as waiting would hide a child that boots late.
  EXPECT_TRUE(exists("child1")) << "the child boots before createactor returns";
}

}  // namespace
