// The 2D index and the rtree class over it.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <vector>
#include "support/actor_context.h"
#include "jsffi/classes.h"
#include "rtree/rtree_index.h"

namespace {

// Matches by identity: env is the pointer being looked for, so entries with equal boxes can be
// told apart.
bool same_pointer(void *value, void *env) { return value == env; }

// The results are sorted by address so that the comparisons do not depend on the order in which
// the tree yields them.
std::vector<void *> query(const rtree *t, rtree_box b) {
  std::vector<void *> out;
  EXPECT_TRUE(rtree_query(t, b, out));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(RtreeIndex, BoxesOfNegativeSizeAreNormalised) {
  struct box_case {
    double x, y, w, h;
    rtree_box box;
  };
  // A negative size moves the minimum: 10 - 5 = 5 and 10 - 2 = 8. NaN counts as 0, also when it
  // arises on the way: INFINITY plus -INFINITY is NaN, so the last box runs from 0 to INFINITY.
  const box_case cases[] = {
      {1, 2, 3, 4, {1, 2, 4, 6}},
      {10, 10, -5, -2, {5, 8, 10, 10}},
      {0, 0, 0, 0, {0, 0, 0, 0}},
      {NAN, 1, NAN, 2, {0, 1, 0, 3}},
      {INFINITY, 0, -INFINITY, 1, {0, 0, INFINITY, 1}},
  };
  for (const auto &c : cases) {
    rtree_box b = rtree_box_of(c.x, c.y, c.w, c.h);
    EXPECT_EQ(b.min_x, c.box.min_x);
    EXPECT_EQ(b.min_y, c.box.min_y);
    EXPECT_EQ(b.max_x, c.box.max_x);
    EXPECT_EQ(b.max_y, c.box.max_y);
  }
}

TEST(RtreeIndex, InsertQueryRemove) {
  rtree *t = rtree_new();
  ASSERT_NE(t, nullptr);
  // Only the addresses serve as values; the ints are never read, so they need no initial value.
  int a, b, c;
  ASSERT_TRUE(rtree_insert(t, rtree_box_of(0, 0, 1, 1), &a));
  ASSERT_TRUE(rtree_insert(t, rtree_box_of(0, 0, 1, 1), &b));
  ASSERT_TRUE(rtree_insert(t, rtree_box_of(5, 5, 1, 0), &c));
  EXPECT_EQ(rtree_size(t), 3u);

  std::vector<void *> ab = {&a, &b};
  std::sort(ab.begin(), ab.end());
  // Edges are inclusive: the stored boxes end at (1, 1), exactly where this query begins.
  EXPECT_EQ(query(t, rtree_box_of(1, 1, 2, 2)), ab);  // corner touching
  EXPECT_EQ(query(t, rtree_box_of(5.5, 5, 0, 0)), std::vector<void *>{&c});  // a box of no height
  EXPECT_TRUE(query(t, rtree_box_of(2, 2, 1, 1)).empty());

  void *removed = nullptr;
  // Removal needs the exact box and a match from the callback. A larger box that contains the
  // entry finds nothing, nor does the right box with another pointer; b is then removed while a,
  // with an equal box, stays.
  EXPECT_EQ(rtree_remove_first(t, rtree_box_of(0, 0, 1, 2), same_pointer, &a, &removed), RTREE_NOT_FOUND);
  EXPECT_EQ(rtree_remove_first(t, rtree_box_of(0, 0, 1, 1), same_pointer, &c, &removed), RTREE_NOT_FOUND);
  EXPECT_EQ(rtree_remove_first(t, rtree_box_of(0, 0, 1, 1), same_pointer, &b, &removed), RTREE_REMOVED);
  EXPECT_EQ(removed, &b);
  EXPECT_EQ(rtree_size(t), 2u);
  EXPECT_EQ(query(t, rtree_box_of(0, 0, 1, 1)), std::vector<void *>{&a});
  rtree_destroy(t);
}

TEST(RtreeIndex, ManyBoxesAreAllFound) {
  rtree *t = rtree_new();
  // Sized once, because the tree holds pointers to the elements and a later reallocation would
  // leave them dangling.
  std::vector<int> ids(5000);
  for (int i = 0; i < 5000; i++) ASSERT_TRUE(rtree_insert(t, rtree_box_of(i % 100, i / 100, 0.5, 0.5), &ids[i]));
  EXPECT_EQ(query(t, rtree_box_of(-1, -1, 200, 200)).size(), 5000u);
  // The range 10 to 12.5 at y = 10 meets the boxes starting at x = 10, 11 and 12. The box at 9
  // ends at 9.5, and so does row 9, so neither counts.
  EXPECT_EQ(query(t, rtree_box_of(10, 10, 2.5, 0)).size(), 3u);
  int seen = 0;
  // The callback returns false on its tenth call, and the scan has to stop there instead of
  // visiting all 5000 entries.
  rtree_scan(t, [](void *, void *env) { return ++*static_cast<int *>(env) < 10; }, &seen);
  EXPECT_EQ(seen, 10);
  rtree_destroy(t);
}

// The context is an ordinary member, so each case starts with a fresh one and an empty tree t,
// unlike a suite that shares its globals.
class RtreeClass : public ::testing::Test {
 protected:
  actor_context ac;
  void SetUp() override {
    JSValue global = JS_GetGlobalObject(ac.ctx);
    JS_SetPropertyStr(ac.ctx, global, "make_rtree",
                      JS_NewCFunction(ac.ctx, [](JSContext *ctx, JSValueConst, int, JSValueConst *) {
                        rtree *t = rtree_new();
                        // rtree2js wraps the tree in a script object; a failed allocation becomes
                        // a script exception.
                        return t ? rtree2js(ctx, t) : JS_ThrowOutOfMemory(ctx);
                      }, "make_rtree", 0));
    JS_FreeValue(ac.ctx, global);
    // a and b have equal rects on purpose, so only identity separates them. names sorts its output
    // because the tree promises no order.
    ASSERT_EQ(ac.run("var t = make_rtree(); var a = {rect: {x: 0, y: 0, width: 10, height: 10}, n: 'a'};"
                     "var b = {rect: {x: 0, y: 0, width: 10, height: 10}, n: 'b'};"
                     "var names = list => list.map(o => o.n).sort().join(); 'ok'"),
              "ok");
  }
};

struct script_case {
  const char *code;
  const char *expected;
};

// The rows share one context and run in order, so each may build on the tree left by the row
// before. A failed row does not stop the rest.
void run_cases(actor_context &ac, const script_case *cases, size_t n) {
  for (size_t i = 0; i < n; i++) EXPECT_EQ(ac.run(cases[i].code), cases[i].expected) << cases[i].code;
}

TEST_F(RtreeClass, PrototypeAndMembers) {
  // size is a getter that is not enumerable, so it shows up among the own property names but not
  // in Object.keys. Its undefined setter joins as an empty field.
  const script_case cases[] = {
      {"Object.getPrototypeOf(t) === vantrel.c_types.rtree", "true"},
      {"Object.keys(vantrel.c_types.rtree).join()", "add,delete,query,forEach,has,values"},
      {"Object.getOwnPropertyNames(vantrel.c_types.rtree).join()", "add,delete,query,size,forEach,has,values"},
      {"['add','delete','query','forEach','has','values'].map(k => t[k].length).join()", "1,1,1,1,1,0"},
      {"var d = Object.getOwnPropertyDescriptor(vantrel.c_types.rtree, 'size');"
       " [typeof d.get, d.set, d.enumerable, d.configurable].join()",
       "function,,false,true"},
      {"t.size", "0"},
      {"try { vantrel.c_types.rtree.add.call({}, a) } catch (e) { e.name }", "TypeError"},
      {"try { Object.getOwnPropertyDescriptor(vantrel.c_types.rtree, 'size').get.call(5) } catch (e) { e.name }",
       "TypeError"},
  };
  run_cases(ac, cases, std::size(cases));
  JSValue plain = ac.eval("({})");
  EXPECT_EQ(js2rtree(ac.ctx, plain), nullptr);
  JS_FreeValue(ac.ctx, plain);
}

TEST_F(RtreeClass, AddQueryDelete) {
  // Adding a twice makes two entries, and delete takes one. delete looks under the object's
  // current rect: once a.rect has moved, the entry is not found, though has still sees it. Putting
  // the old rect back makes it removable again.
  const script_case cases[] = {
      {"t.add(a); t.add(a); t.size", "2"},
      {"names(t.values())", "a,a"},
      {"t.delete(a); t.size", "1"},
      {"t.add(b); names(t.query({x: 10, y: 10, width: 5, height: 5}))", "a,b"},
      {"names(t.query({x: 10.5, y: 0, width: 5, height: 5}))", ""},
      {"names(t.query({x: 5, y: 5, width: 0, height: 0}))", "a,b"},
      // Two equal boxes: delete removes exactly the entry of the object given.
      {"t.delete(b); [t.size, t.has(a), t.has(b)].join()", "1,true,false"},
      {"t.delete(b); t.size", "1"},
      {"a.rect = {x: 50, y: 50, width: 1, height: 1}; t.delete(a); [t.size, t.has(a)].join()", "1,true"},
      {"a.rect = {x: 0, y: 0, width: 10, height: 10}; t.delete(a); [t.size, t.has(a)].join()", "0,false"},
      {"t.has({})", "false"},
      {"t.has(undefined)", "false"},
  };
  run_cases(ac, cases, std::size(cases));
}

TEST_F(RtreeClass, OddValuesAndRects) {
  // The unit rect ends at (1, 1) and so touches the first query; query() without a rect uses the
  // unit rect as well. The anchored rect starts at 100 - 0.5 x 4 = 98, the edge of the query from
  // 97 to 98. NaN is found although it is not === to itself.
  const script_case cases[] = {
      // Objects without a rect are the unit rect; any value can be stored.
      {"t.add({n: 'norect'}); t.add(7); t.add(undefined); t.size", "3"},
      {"t.query({x: 1, y: 1, width: 1, height: 1}).length", "3"},
      {"t.query().length", "3"},
      {"t.has(7) && t.has(undefined) && !t.has(8)", "true"},
      {"t.delete(7); t.delete(undefined); t.size", "1"},
      {"t.add({rect: {x: 100, y: 100, width: 4, height: 4, anchor_x: 0.5, anchor_y: 0.5}, n: 'anch'});"
       " names(t.query({x: 97, y: 97, width: 1, height: 1}))",
       "anch"},
      {"t.has(NaN) || (t.add(NaN), t.has(NaN))", "true"},
  };
  run_cases(ac, cases, std::size(cases));
}

TEST_F(RtreeClass, NegativeSizeBoxesAreFound) {
  // The stored box becomes (5, 5) to (10, 10), and the negative query (-2, -2) to (8, 8) overlaps
  // it. delete must normalise in the same way to find the entry again.
  const script_case cases[] = {
      {"var neg = {rect: {x: 10, y: 10, width: -5, height: -5}, n: 'neg'}; t.add(neg); t.size", "1"},
      {"names(t.query({x: 6, y: 6, width: 1, height: 1}))", "neg"},
      {"names(t.query({x: 10, y: 10, width: 3, height: 3}))", "neg"},
      {"names(t.query({x: 11, y: 11, width: 3, height: 3}))", ""},
      {"names(t.query({x: 8, y: 8, width: -10, height: -10}))", "neg"},
      {"t.delete(neg); t.size", "0"},
  };
  run_cases(ac, cases, std::size(cases));
}

TEST_F(RtreeClass, ForEachRunsOnASnapshot) {
  // Each object is visited once even if an earlier call deleted it, and the added ones are not
  // visited. The size stays 200 - 200 + 200 = 200. The second loop then deletes each remaining
  // entry during its own visit.
  const script_case cases[] = {
      {"var objs = []; for (var i = 0; i < 200; i++) { var o = {rect: {x: i, y: 0, width: 1, height: 1}, n: i};"
       " objs.push(o); t.add(o); } t.size",
       "200"},
      // Each call deletes the entry after it and adds a new one.
      {"var seen = []; t.forEach(function (o) { seen.push(o.n); t.delete(objs[(o.n + 1) % 200]);"
       " t.add({rect: {x: 0, y: 0, width: 1, height: 1}, n: -1}); });"
       " [seen.length, new Set(seen).size, seen.indexOf(-1), t.size].join()",
       "200,200,-1,200"},
      {"var calls = 0; t.forEach(function (o) { calls++; t.delete(o); }); [calls, t.size].join()", "200,0"},
  };
  run_cases(ac, cases, std::size(cases));
}

TEST_F(RtreeClass, ForEachGoesOnAfterAThrow) {
  // Strict mode keeps this undefined instead of the global object, and the appended 1 is the
  // argument count. The throw at b must not end the loop, and a callback that is no function is
  // tolerated.
  const script_case cases[] = {
      {"t.add(a); t.add(b); t.add({n: 'c'}); var got = [];"
       " t.forEach(function (o) { 'use strict'; if (this !== undefined) throw 1; got.push(o.n + arguments.length);"
       " if (o.n === 'b') throw new Error('b'); }); got.sort().join()",
       "a1,b1,c1"},
      {"t.forEach(5); t.size", "3"},
  };
  run_cases(ac, cases, std::size(cases));
  // An error swallowed by forEach must not stay pending, or a later call would seem to fail.
  EXPECT_FALSE(JS_HasException(ac.ctx));
}

// The tree marks its values, so a cycle through it is garbage.
TEST_F(RtreeClass, CycleThroughTheTreeIsCollected) {
  // The function scope drops the direct references, leaving only the cycle. o is added twice
  // because each entry holds its own reference: if marking skipped one, the collector would count
  // o as still held from outside.
  ASSERT_EQ(ac.run("var weak = (function () { var tree = make_rtree(); var o = {tree: tree}; tree.add(o);"
                   " tree.add(o); return [new WeakRef(tree), new WeakRef(o)]; })(); 'ok'"),
            "ok");
  JS_RunGC(ac.rt);
  // Two cleared references join as two empty strings around a comma.
  EXPECT_EQ(ac.run("[weak[0].deref(), weak[1].deref()].join()"), ",");
  // The opposite case: an object reachable only through a live tree must survive the collection.
  ASSERT_EQ(ac.run("var kept = make_rtree(); kept.add({n: 'held'}); 'ok'"), "ok");
  JS_RunGC(ac.rt);
  EXPECT_EQ(ac.run("names(kept.values())"), "held");
}

}  // namespace
