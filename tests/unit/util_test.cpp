// The util module's native functions on a bare context.
#include <gtest/gtest.h>
#include <string>
#include "support/script_test.h"
#include "jsffi/modules.h"

namespace {

// Publishes the native module as the global util without the script part. The base SetUp runs
// first because ctx is used right after it.
class UtilTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    set_global("util", js_util_use(ctx));
  }
};

// Lists the module's whole set of keys, so a newly added native function has to be entered here.
TEST_F(UtilTest, ModuleHasTwoFunctionsWithLengths) {
  EXPECT_EQ(run("Object.keys(util).map(k => k + '/' + util[k].length).join()"), "guid/0,insertion_sort/2");
}

// The set drops duplicates, so a size of 1000 means that no value came up twice.
TEST_F(UtilTest, GuidIs32HexDigitsAndFresh) {
  EXPECT_EQ(run(R"(
    const seen = new Set();
    let ok = true;
    for (let i = 0; i < 1000; i++) {
      const g = util.guid();
      if (!/^[0-9a-f]{32}$/.test(g)) ok = false;
      seen.add(g);
    }
    ok + ' ' + seen.size)"),
            "true 1000");
}

// The sort returns the object it was given, and also accepts array-likes and undefined. A
// comparator that always answers '1' moves each new element to the front: 3,1,2 becomes 1,3,2 and
// then 2,1,3. A negative length leaves nothing to sort.
TEST_F(UtilTest, InsertionSortSortsInPlace) {
  struct {
    const char *code;
    const char *expected;
  } cases[] = {
      {"const a = [3, 1, 2]; const r = util.insertion_sort(a, (x, y) => x - y); (r === a) + ' ' + a.join()",
       "true 1,2,3"},
      {"util.insertion_sort([5, 4, 3, 2, 1, 0], (x, y) => x - y).join()", "0,1,2,3,4,5"},
      {"util.insertion_sort([], (x, y) => x - y).length", "0"},
      {"util.insertion_sort(['b', 'c', 'a'], (x, y) => x < y ? -1 : x > y ? 1 : 0).join()", "a,b,c"},
      // NaN and non-numbers count as 0: nothing moves.
      {"util.insertion_sort([3, 1, 2], () => NaN).join()", "3,1,2"},
      {"util.insertion_sort([3, 1, 2], () => 'x').join()", "3,1,2"},
      {"util.insertion_sort([3, 1, 2], () => ({valueOf() { throw 1; }})).join()", "3,1,2"},
      {"util.insertion_sort([3, 1, 2], () => '1').join()", "2,1,3"},
      // Holes read as undefined and are written back as undefined.
      {"const h = [2, , 1]; util.insertion_sort(h, (x, y) => (x ?? -1) - (y ?? -1)); JSON.stringify(h)",
       "[null,1,2]"},
      {"String(util.insertion_sort(undefined, (x, y) => x - y))", "undefined"},
      {"util.insertion_sort({length: 2, 0: 'y', 1: 'x'}, (a, b) => a > b ? 1 : -1)[0]", "x"},
      {"util.insertion_sort({length: -5}, () => 1).length", "-5"},
  };
  for (const auto &c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
}

// An element moves only past neighbours that compare as greater, so equal keys keep their order:
// e, then b and d, then a, c and f.
TEST_F(UtilTest, InsertionSortIsStable) {
  EXPECT_EQ(run(R"(
    const recs = [{k: 2, n: 'a'}, {k: 1, n: 'b'}, {k: 2, n: 'c'}, {k: 1, n: 'd'}, {k: 0, n: 'e'}, {k: 2, n: 'f'}];
    util.insertion_sort(recs, (x, y) => x.k - y.k).map(r => r.n).join(''))"),
            "ebdacf");
}

// A throwing comparator ends the sort, but every element is still there once.
TEST_F(UtilTest, InsertionSortKeepsEveryElementWhenTheComparatorThrows) {
  // Sorting these five values takes 1 + 2 + 3 + 4 = 10 comparisons, so stops 1 to 10 interrupt the
  // sort at each possible point and stop 11 is never reached, hence the single false.
  EXPECT_EQ(run(R"(
    const out = [];
    for (let stop = 1; stop < 12; stop++) {
      const a = [5, 3, 4, 1, 2];
      let calls = 0, err;
      try {
        util.insertion_sort(a, (x, y) => { if (++calls === stop) throw new RangeError('cmp ' + stop); return x - y; });
      } catch (e) { err = e; }
      out.push((err instanceof RangeError) + ':' + a.slice().sort().join(''));
    }
    out.join(' '))"),
            "true:12345 true:12345 true:12345 true:12345 true:12345 true:12345 true:12345 true:12345 "
            "true:12345 true:12345 false:12345");
  // A comparator that is not a function fails on its first call, before anything has moved.
  EXPECT_EQ(run("const b = [2, 1]; let m; try { util.insertion_sort(b, 5); } catch (e) { m = e.name; } m + ' ' + b.join()"),
            "TypeError 2,1");
}

// Reading the neighbour fails on the last step, after 3 has moved up.
TEST_F(UtilTest, InsertionSortPutsBackWhenAReadThrows) {
  // The first read of index 0 happens while placing 3. While placing 2, 3 has moved to index 2
  // when the second read throws, so 2 must be written into the gap at index 1, giving 2,3 rather
  // than 3,3.
  EXPECT_EQ(run(R"(
    const a = [0, 3, 2];
    let reads = 0;
    Object.defineProperty(a, 0, {get() { if (++reads === 2) throw new RangeError('read'); return 1; }});
    let name;
    try { util.insertion_sort(a, (x, y) => x - y); } catch (e) { name = e.name; }
    name + ' ' + [a[1], a[2]].join())"),
            "RangeError 2,3");
}

}  // namespace
