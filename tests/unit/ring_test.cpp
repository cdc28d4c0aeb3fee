// The ring queue of mailboxes, event queues and ready queues: order kept
// across wrap-around and growth, removal that keeps the order of the rest.
#include "vantrel/ring.h"
#include <gtest/gtest.h>
#include <deque>

namespace {

// Drives a ring and a deque with the same pushes and pops; they must agree
// at every step.
void check_against_deque(const char *steps) {
  ring<int> r;
  std::deque<int> d;
  int next = 0;
  for (const char *s = steps; *s; s++) {
    if (*s == '+') {
      r.push_back(next);
      d.push_back(next++);
    } else {
      ASSERT_FALSE(d.empty()) << steps;
      EXPECT_EQ(r.pop_front(), d.front()) << steps << " at " << (s - steps);
      d.pop_front();
    }
    ASSERT_EQ(r.size(), d.size()) << steps;
    for (size_t i = 0; i < d.size(); i++) ASSERT_EQ(r[i], d[i]) << steps << " slot " << i;
  }
}

TEST(Ring, KeepsOrderThroughWrapAndGrowth) {
  const char *cases[] = {
      "+-+-+-+-+-",             // never more than one
      "+++-++-++-+++++----",   // wraps, then grows while wrapped
      "++++++++++++++++++---", // grows from empty several times
      "+++---+++++++++-----",  // head in the middle when it grows
  };
  for (const char *c : cases) check_against_deque(c);
}

TEST(Ring, ReserveMakesRoomWithoutLosingEntries) {
  ring<int> r;
  r.reserve(5);
  EXPECT_GE(r.capacity, 5u);
  size_t room = r.capacity;
  for (int i = 0; i < 5; i++) r.push_back(i);
  EXPECT_EQ(r.capacity, room) << "five entries fit in the room reserved for five";
  r.pop_front();
  r.pop_front();
  r.push_back(5);
  r.push_back(6);
  r.reserve(100);
  std::vector<int> v = r;
  EXPECT_EQ(v, (std::vector<int>{2, 3, 4, 5, 6}));
}

TEST(Ring, RemoveTakesEveryCopyAndKeepsTheRestInOrder) {
  struct row {
    std::vector<int> before;
    int gone;
    std::vector<int> after;
  } rows[] = {
      {{1, 2, 1, 3, 1}, 1, {2, 3}},
      {{4, 5, 6}, 7, {4, 5, 6}},
      {{8, 8}, 8, {}},
  };
  for (const row &w : rows) {
    ring<int> r;
    // Start past the front so the entries wrap around the end of the slots.
    for (int i = 0; i < 3; i++) r.push_back(-1);
    for (int i = 0; i < 3; i++) r.pop_front();
    for (int x : w.before) r.push_back(x);
    EXPECT_EQ(r.remove(w.gone), w.before.size() - w.after.size());
    EXPECT_EQ(static_cast<std::vector<int>>(r), w.after);
    EXPECT_FALSE(r.contains(w.gone));
  }
}

}  // namespace
