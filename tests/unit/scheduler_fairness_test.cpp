// One runner thread serving several actors: an actor flooded with mail, or a
// pair passing a letter back and forth through the runner's next slot, never
// keeps another actor of the same runner from its turn for more than a few
// items.
#include <atomic>
#include <climits>
#include "support/runtime_support.h"

namespace {

// A process-wide clock of script events: every call is one tick later.
std::atomic<int> ticks{0};

JSValue js_tick(JSContext *ctx, JSValueConst, int, JSValueConst *) { return JS_NewInt32(ctx, ++ticks); }

class OneRunner : public ::testing::Environment {
 public:
  void SetUp() override { start_runners(1); }
};

const auto *one_runner = ::testing::AddGlobalTestEnvironment(new OneRunner);

actor *ticking_actor(const char *id, const char *onmsg) {
  actor *a = make_actor(id, false, true);
  set_native(a, "tick", js_tick);
  eval_in(a, ("globalThis.items = []; globalThis.seen = 0; globalThis.onmsg = " + std::string(onmsg)).c_str());
  return a;
}

int number_in(actor *a, const char *expr) { return atoi(eval_in(a, expr).c_str()); }

// Items of the busy actors that began after `from` and before `to`.
int items_between(std::initializer_list<actor *> busy, int from, int to) {
  int n = 0;
  for (actor *a : busy) {
    std::string code = "items.filter(function (t) { return t > " + std::to_string(from) + " && t < " +
                       std::to_string(to) + "; }).length";
    n += number_in(a, code.c_str());
  }
  return n;
}

// Each item of the flooded actor takes 0.2 ms.
const char *FLOODED = "function () { items.push(tick()); var t = os.now(); while (os.now() - t < 0.0002); }";
const char *WAITING = "function () { seen = tick(); }";

TEST(Fairness, MailFromOutsideReachesAnActorBesideAFloodedOne) {
  actor *f = ticking_actor("flood_outside", FLOODED);
  actor *g = ticking_actor("waits_outside", WAITING);
  for (int i = 0; i < 400; i++) ASSERT_EQ(send_message("flood_outside", message("m")), nullptr);
  // Watched on the clock: reading the actor's script values would wait for
  // its script lock, which a busy runner may keep taking first.
  int start = ticks.load();
  ASSERT_TRUE(wait_until([&] { return ticks.load() >= start + 20; }));
  int sent_at = ++ticks;
  ASSERT_EQ(send_message("waits_outside", message("g")), nullptr);
  ASSERT_TRUE(wait_until([&] { return number_in(g, "seen") > 0; }));
  int seen = number_in(g, "seen");
  EXPECT_LE(items_between({f}, sent_at, seen), 1) << "the flooded actor gives way after the item in hand";
  EXPECT_GT(items_between({f}, seen, INT_MAX), 0) << "the flood was still going when the other actor ran";
}

TEST(Fairness, MailSentFromTheFloodedTurnRunsNext) {
  actor *f = ticking_actor("flood_inside",
                           "function (m) { var at = tick(); items.push(at);"
                           " if (items.length === 30) { pushed_at = at; os.mailbox_push('waits_inside', {tag: 'g'}); }"
                           " var t = os.now(); while (os.now() - t < 0.0002); }");
  actor *g = ticking_actor("waits_inside", WAITING);
  for (int i = 0; i < 400; i++) ASSERT_EQ(send_message("flood_inside", message("m")), nullptr);
  ASSERT_TRUE(wait_until([&] { return number_in(g, "seen") > 0; }));
  int pushed_at = number_in(f, "pushed_at");
  EXPECT_EQ(items_between({f}, pushed_at, number_in(g, "seen")), 0) << "the flood gives way after the sending item";
}

TEST(Fairness, APairPassingALetterLetsAQueuedActorRun) {
  actor *a = ticking_actor("pair_a",
                           "function () { items.push(tick());"
                           " if (globalThis.wake_c) { wake_c = false; c_at = tick(); os.mailbox_push('pair_c', {tag: 'c'}); }"
                           " if (!globalThis.stop) os.mailbox_push('pair_b', {tag: 'b'}); }");
  actor *b = ticking_actor("pair_b", "function () { items.push(tick()); if (!globalThis.stop) os.mailbox_push('pair_a', {tag: 'a'}); }");
  actor *c = ticking_actor("pair_c", WAITING);
  ASSERT_EQ(send_message("pair_a", message("start")), nullptr);
  int start = ticks.load();
  ASSERT_TRUE(wait_until([&] { return ticks.load() >= start + 400; }));
  // C goes into the next slot and B, sent to after it, pushes it back into
  // the runner's queue: C then waits behind a pair that keeps the slot busy.
  eval_in(a, "globalThis.wake_c = true");
  ASSERT_TRUE(wait_until([&] { return number_in(c, "seen") > 0; })) << "the queued actor never ran";
  int between = items_between({a, b}, number_in(a, "c_at"), number_in(c, "seen"));
  eval_in(a, "globalThis.stop = true");
  eval_in(b, "globalThis.stop = true");
  EXPECT_LE(between, 20) << "the pair's run of the next slot is bounded";
}

}  // namespace
