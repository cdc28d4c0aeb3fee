// Eight runner threads under a flood of mail from many actors to a few, so
// that entries move between runners (next slots, stealing, the shared
// queue): every message arrives once and in order, and an actor never has a
// second turn started, or even waiting, while one runs.
#include <set>
#include "support/runtime_support.h"

namespace {

const int RUNNERS = 8;
const int SENDERS = 16;
const int RECEIVERS = 4;
const int PER_SENDER = 400;

class EightRunners : public ::testing::Environment {
 public:
  void SetUp() override { start_runners(RUNNERS); }
};

const auto *eight_runners = ::testing::AddGlobalTestEnvironment(new EightRunners);

// Turns of the calling actor started or waiting for its turn lock.
JSValue js_turns_now(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  actor *a = context_actor(ctx);
  SDL_LockMutex(a->message_lock);
  int n = a->turns;
  SDL_UnlockMutex(a->message_lock);
  return JS_NewInt32(ctx, n);
}

JSValue js_thread_id(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  return JS_NewInt64(ctx, static_cast<int64_t>(SDL_GetCurrentThreadID()));
}

std::string name(const char *kind, int i) { return std::string("steal_") + kind + std::to_string(i); }

TEST(Stealing, FloodArrivesOnceInOrderAndTurnsNeverOverlap) {
  std::vector<actor *> receivers;
  for (int i = 0; i < RECEIVERS; i++) {
    actor *r = make_actor(name("r", i).c_str(), false, true);
    set_native(r, "turns_now", js_turns_now);
    set_native(r, "thread_id", js_thread_id);
    // Each letter takes 20 us, so turns are long enough for senders on other
    // runners to queue the receiver again while its turn runs.
    eval_in(r, "globalThis.next_seq = {}; globalThis.bad = []; globalThis.got = 0; globalThis.overlaps = 0;"
               " globalThis.threads = new Set();"
               " globalThis.onmsg = function (m) {"
               "   if (m.tag !== 'm') return;"
               "   if (turns_now() !== 1) overlaps++;"
               "   threads.add(thread_id());"
               "   var want = next_seq[m.from] || 0;"
               "   if (m.seq !== want) bad.push(m.from + ':' + m.seq + ' for ' + want);"
               "   next_seq[m.from] = m.seq + 1;"
               "   got++;"
               "   var t = os.now(); while (os.now() - t < 0.00002);"
               " };");
    receivers.push_back(r);
  }
  for (int i = 0; i < SENDERS; i++) {
    actor *s = make_actor(name("s", i).c_str(), false, true);
    // Sends in chunks from queued functions, so the sends come from many
    // turns on whatever runner the sender has.
    std::string code = "globalThis.onmsg = function (m) {"
                       "  if (m.tag !== 'go') return;"
                       "  var sent = 0;"
                       "  (function chunk() {"
                       "    for (var k = 0; k < 25 && sent < " + std::to_string(PER_SENDER) + "; k++, sent++)"
                       "      for (var r = 0; r < " + std::to_string(RECEIVERS) + "; r++)"
                       "        os.mailbox_push('steal_r' + r, {tag: 'm', from: '" + name("s", i) + "', seq: sent});"
                       "    if (sent < " + std::to_string(PER_SENDER) + ") os.delay(chunk, 0);"
                       "  })();"
                       "};";
    eval_in(s, code.c_str());
  }
  for (int i = 0; i < SENDERS; i++) ASSERT_EQ(send_message(name("s", i).c_str(), message("go")), nullptr);
  const int expected = SENDERS * PER_SENDER;
  for (actor *r : receivers)
    EXPECT_TRUE(wait_until([&] { return atoi(eval_in(r, "got").c_str()) >= expected; }, 60)) << eval_in(r, "got");
  int moved = 0;
  for (actor *r : receivers) {
    EXPECT_EQ(eval_in(r, "got"), std::to_string(expected));
    EXPECT_EQ(eval_in(r, "bad.slice(0, 5).join(', ')"), "") << "letters of one sender arrive in order, none lost";
    EXPECT_EQ(eval_in(r, "overlaps"), "0") << "a second turn started or waited while one ran";
    if (eval_in(r, "threads.size") != "1") moved++;
  }
  EXPECT_GT(moved, 0) << "no receiver ever ran on a second runner: nothing was moved between runners";
}

}  // namespace
