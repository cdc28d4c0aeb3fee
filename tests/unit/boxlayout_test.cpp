// The box-layout engine: models, anchors, justification, fillers, squeezing,
// wrapping, auto sizes, tree building and its refusals, growth and failure.
#include "boxlayout/boxlayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds item trees in a layout context, runs the engine and compares the resulting rectangles.
// Most tests are tables: run_cases gives each case a fresh context, build turns its nodes into
// items whose ids equal their positions, bl_run lays out the tree under item 0, and all_rects
// reads the result back. Rectangles show the latest run, so a change counts only after another
// bl_run. The remaining tests call the engine directly to check refusals, bad ids, reset and
// failed allocations, or compare long random call sequences with a plain model of the tree.
struct context_deleter {
  void operator()(bl_context *ctx) const { bl_free_context(ctx); }
};
using context_ptr = std::unique_ptr<bl_context, context_deleter>;

// The smart pointer owns the context, so a test that leaves early on a failed ASSERT still frees
// it.
context_ptr make_context() { return context_ptr(bl_make_context(&bl_malloc_allocator)); }

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns one; after a failure the caller still receives the id from the status.
bl_id new_item(bl_context *ctx) {
  bl_status s = bl_new_item(ctx);
  EXPECT_EQ(s.error, bl_ok);
  return s.item;
}

bl_rect rect_of(const bl_context *ctx, bl_id id) {
  // No case expects a negative width, so a read that filled nothing in cannot pass for a result.
  bl_rect r{-1, -1, -1, -1};
  EXPECT_EQ(bl_get_rect(ctx, id, &r).error, bl_ok);
  return r;
}

// Ids run without gaps from 0 to the count, so the index in the result is the item's id.
std::vector<bl_rect> all_rects(const bl_context *ctx) {
  std::vector<bl_rect> out;
  for (bl_id i = 0; i < bl_item_count(ctx); i++) out.push_back(rect_of(ctx, i));
  return out;
}

// Compares within a few float rounding steps, not bit for bit, since positions come from sums and
// halves.
void expect_rect(const bl_rect &got, const bl_rect &want) {
  EXPECT_FLOAT_EQ(got.x, want.x);
  EXPECT_FLOAT_EQ(got.y, want.y);
  EXPECT_FLOAT_EQ(got.width, want.width);
  EXPECT_FLOAT_EQ(got.height, want.height);
}

void expect_rects(const std::vector<bl_rect> &got, const std::vector<bl_rect> &want) {
  // Must stop here on a mismatch, because the loop indexes want by the positions of got.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE("item " + std::to_string(i));
    expect_rect(got[i], want[i]);
  }
}

// One item of a table case; node 0 is the root, the others name an earlier
// node as parent and go in last.
struct node {
  // Nodes that leave this out become children of the root; for node 0 itself the field is ignored.
  // Designated initializers must follow the declaration order, so moving a field breaks the
  // tables.
  int parent = 0;
  // A size of 0 on an axis means automatic: the engine takes it from the children.
  float w = 0, h = 0;
  uint32_t contain = 0, behave = 0;
  float l = 0, t = 0, r = 0, b = 0;
};

// The expected list holds one absolute rectangle per node, in node order, the root included.
struct layout_case {
  const char *name;
  std::vector<node> nodes;
  std::vector<bl_rect> expected;
};

// Expects an empty context, since ids must equal node positions for the parent numbers to work.
// Each node is inserted as the last child of a parent made earlier, so siblings keep their order
// in the table. A failed ASSERT leaves only this function; the caller goes on.
void build(bl_context *ctx, const std::vector<node> &nodes) {
  for (size_t i = 0; i < nodes.size(); i++) {
    const node &n = nodes[i];
    bl_id id = new_item(ctx);
    ASSERT_EQ(id, i);
    bl_set_size(ctx, id, n.w, n.h);
    bl_set_margins(ctx, id, n.l, n.t, n.r, n.b);
    bl_set_contain(ctx, id, n.contain);
    bl_set_behave(ctx, id, n.behave);
    if (i) {
      ASSERT_EQ(bl_insert(ctx, n.parent, id).error, bl_ok);
    }
  }
}

void run_cases(const std::vector<layout_case> &cases) {
  for (const layout_case &c : cases) {
    SCOPED_TRACE(c.name);
    context_ptr ctx = make_context();
    build(ctx.get(), c.nodes);
    bl_run(ctx.get());
    expect_rects(all_rects(ctx.get()), c.expected);
  }
}

// The combined flags are unions: justify (24) is start (8) plus end (16), hfill (160) is left plus
// right, and vfill (320) is top plus bottom. Middle and centre are 0, so they are what an item
// gets when no flag is set.
constexpr uint32_t row = bl_contain_row, column = bl_contain_column, wrap = bl_contain_wrap;
constexpr uint32_t start = bl_contain_start, end = bl_contain_end, justify = bl_contain_justify;
constexpr uint32_t left = bl_behave_left, top = bl_behave_top, right = bl_behave_right,
                   bottom = bl_behave_bottom, hfill = bl_behave_hfill, vfill = bl_behave_vfill,
                   fill = bl_behave_fill, brk = bl_behave_break;

// Pins the numbers behind the flag names, in table order. Contain flags stay within the bits below
// 32 and behave flags start at 32, so the two sets never overlap. Several names share a value,
// such as row and flex, and the names worth 0 only spell out a default.
TEST(BoxLayout, FlagValues) {
  EXPECT_EQ(bl_contain_row | bl_contain_start, 10u);
  EXPECT_EQ(bl_behave_hfill | bl_behave_vfill, bl_behave_fill);
  EXPECT_EQ(bl_behave_fill, 480u);
  const std::vector<std::pair<std::string, uint32_t>> contain = {
      {"row", 2},    {"column", 3}, {"layout", 0}, {"flex", 2}, {"wrap", 4},
      {"nowrap", 0}, {"start", 8},  {"middle", 0}, {"end", 16}, {"justify", 24}};
  const std::vector<std::pair<std::string, uint32_t>> behave = {
      {"left", 32},   {"top", 64},    {"right", 128}, {"bottom", 256},
      {"hfill", 160}, {"vfill", 320}, {"hcenter", 0}, {"vcenter", 0},
      {"center", 0},  {"fill", 480},  {"break", 512}};
  // Checked before the loop, so a table that shrank cannot be read past its end.
  ASSERT_EQ(std::size(bl_contain_flags), contain.size());
  for (size_t i = 0; i < contain.size(); i++) {
    EXPECT_EQ(bl_contain_flags[i].name, contain[i].first);
    EXPECT_EQ(bl_contain_flags[i].value, contain[i].second);
  }
  ASSERT_EQ(std::size(bl_behave_flags), behave.size());
  for (size_t i = 0; i < behave.size(); i++) {
    EXPECT_EQ(bl_behave_flags[i].name, behave[i].first);
    EXPECT_EQ(bl_behave_flags[i].value, behave[i].second);
  }
}

// In the free model each child is placed on its own against the parent's box, and each axis is
// worked out separately: anchored at the start, at the end, stretched between both margins, or
// centred. Size is not clipped, so a child of 150 by 80 in 100 by 50 sticks out evenly and starts
// at -25, -15.
TEST(BoxLayout, FreeModelAnchors) {
  // A centred child is placed first and then moved by its start margin minus its end margin: (100
  // - 20) / 2 + 10 - 4 = 46, not half that difference. A filling child gets 100 - 5 - 7 = 88. A
  // child at the end counts only its end margin, 100 - 20 - 5 = 75, so the left margin of 5 on the
  // right-anchored child leaves it at 90.
  run_cases({
      {"centre", {{.w = 100, .h = 50}, {.w = 20, .h = 10}}, {{0, 0, 100, 50}, {40, 20, 20, 10}}},
      {"start",
       {{.w = 100, .h = 50}, {.w = 20, .h = 10, .behave = left | top}},
       {{0, 0, 100, 50}, {0, 0, 20, 10}}},
      {"end",
       {{.w = 100, .h = 50}, {.w = 20, .h = 10, .behave = right | bottom}},
       {{0, 0, 100, 50}, {80, 40, 20, 10}}},
      {"fill less both margins",
       {{.w = 100, .h = 50}, {.w = 20, .h = 10, .behave = fill, .l = 5, .t = 6, .r = 7, .b = 8}},
       {{0, 0, 100, 50}, {5, 6, 88, 36}}},
      {"hfill centres in y",
       {{.w = 100, .h = 50}, {.w = 20, .h = 10, .behave = hfill}},
       {{0, 0, 100, 50}, {0, 20, 100, 10}}},
      {"centre with margins",
       {{.w = 100, .h = 50}, {.w = 20, .h = 10, .l = 10, .t = 2, .r = 4, .b = 6}},
       {{0, 0, 100, 50}, {46, 16, 20, 10}}},
      {"end with margins",
       {{.w = 100, .h = 50}, {.w = 20, .h = 10, .behave = right | bottom, .r = 5, .b = 5}},
       {{0, 0, 100, 50}, {75, 35, 20, 10}}},
      {"not clipped",
       {{.w = 100, .h = 50}, {.w = 150, .h = 80}},
       {{0, 0, 100, 50}, {-25, -15, 150, 80}}},
      {"start margin only moves a start child",
       {{.w = 100, .h = 50},
        {.w = 10, .h = 10, .behave = left, .l = 5},
        {.w = 10, .h = 10, .behave = right, .l = 5}},
       {{0, 0, 100, 50}, {5, 20, 10, 10}, {90, 20, 10, 10}}},
      {"root at its margins",
       {{.w = 100, .h = 50, .l = 3, .t = 4}, {.w = 10, .h = 10, .behave = left | top}},
       {{3, 4, 100, 50}, {3, 4, 10, 10}}},
      {"NaN size and margins count as 0",
       {{.w = 100, .h = 50}, {.w = NAN, .h = 20, .behave = left | top, .l = NAN, .t = 3}},
       {{0, 0, 100, 50}, {0, 3, 0, 20}}},
  });
}

// Justification shares out the room the children leave along the stack: half of it before the
// first child for middle, none for start, the whole for end, and equal gaps between children for
// justify. Across the stack the children are centred here, at (50 - 10) / 2 = 20 in the rows.
TEST(BoxLayout, StackJustification) {
  // Two children of 20 leave 60, so middle starts at 30 and end at 60. Three leave 40, which
  // justify splits into two gaps of 20, giving 0, 40 and 80. Margins add up along the way: 5 + 10
  // + 5 + 3 = 23. Fixed children that overflow stay centred, (100 - 120) / 2 = -10, but under
  // justify the gap does not go negative and they start packed at 0.
  run_cases({
      {"row middle",
       {{.w = 100, .h = 50, .contain = row}, {.w = 20, .h = 10}, {.w = 20, .h = 10}},
       {{0, 0, 100, 50}, {30, 20, 20, 10}, {50, 20, 20, 10}}},
      {"row start",
       {{.w = 100, .h = 50, .contain = row | start}, {.w = 20, .h = 10}, {.w = 20, .h = 10}},
       {{0, 0, 100, 50}, {0, 20, 20, 10}, {20, 20, 20, 10}}},
      {"row end",
       {{.w = 100, .h = 50, .contain = row | end}, {.w = 20, .h = 10}, {.w = 20, .h = 10}},
       {{0, 0, 100, 50}, {60, 20, 20, 10}, {80, 20, 20, 10}}},
      {"row justify",
       {{.w = 100, .h = 50, .contain = row | justify},
        {.w = 20, .h = 10},
        {.w = 20, .h = 10},
        {.w = 20, .h = 10}},
       {{0, 0, 100, 50}, {0, 20, 20, 10}, {40, 20, 20, 10}, {80, 20, 20, 10}}},
      {"justify with one child starts it",
       {{.w = 100, .h = 50, .contain = row | justify}, {.w = 20, .h = 10}},
       {{0, 0, 100, 50}, {0, 20, 20, 10}}},
      {"row margins",
       {{.w = 100, .h = 50, .contain = row | start},
        {.w = 10, .h = 10, .l = 5, .r = 5},
        {.w = 10, .h = 10, .l = 3}},
       {{0, 0, 100, 50}, {5, 20, 10, 10}, {23, 20, 10, 10}}},
      {"column middle",
       {{.w = 50, .h = 100, .contain = column}, {.w = 10, .h = 20}, {.w = 10, .h = 20}},
       {{0, 0, 50, 100}, {20, 30, 10, 20}, {20, 50, 10, 20}}},
      {"column end",
       {{.w = 50, .h = 100, .contain = column | end}, {.w = 10, .h = 20}, {.w = 10, .h = 20}},
       {{0, 0, 50, 100}, {20, 60, 10, 20}, {20, 80, 10, 20}}},
      {"column justify",
       {{.w = 50, .h = 100, .contain = column | justify},
        {.w = 10, .h = 20},
        {.w = 10, .h = 20},
        {.w = 10, .h = 20}},
       {{0, 0, 50, 100}, {20, 0, 10, 20}, {20, 40, 10, 20}, {20, 80, 10, 20}}},
      {"overflow of fixed children stays centred",
       {{.w = 100, .h = 50, .contain = row}, {.w = 60, .h = 10}, {.w = 60, .h = 10}},
       {{0, 0, 100, 50}, {-10, 20, 60, 10}, {50, 20, 60, 10}}},
      {"overflow under justify starts packed",
       {{.w = 100, .h = 50, .contain = row | justify}, {.w = 60, .h = 10}, {.w = 60, .h = 10}},
       {{0, 0, 100, 50}, {0, 20, 60, 10}, {60, 20, 60, 10}}},
  });
}

// Across its direction a stack treats children much like the free model, with one difference: a
// child that does not wrap is clipped to the stack's breadth less its margins, where the free
// model would let it stick out.
TEST(BoxLayout, AcrossAStack) {
  // The child 80 high is cut to the row's 50, and to 50 - 5 - 5 = 40 when it has margins. In the
  // column the right-anchored child lands at 50 - 10 - 5 = 35, and the filling one is 50 - 1 - 2 =
  // 47 wide.
  run_cases({
      {"row anchors, fill and clipping",
       {{.w = 100, .h = 50, .contain = row | start},
        {.w = 20, .h = 10, .behave = top},
        {.w = 20, .h = 10, .behave = bottom},
        {.w = 20, .h = 10, .behave = vfill, .t = 5, .b = 5},
        {.w = 20, .h = 80},
        {.w = 20, .h = 80, .t = 5, .b = 5}},
       {{0, 0, 100, 50},
        {0, 0, 20, 10},
        {20, 40, 20, 10},
        {40, 5, 20, 40},
        {60, 0, 20, 50},
        {80, 5, 20, 40}}},
      {"column anchors",
       {{.w = 50, .h = 100, .contain = column | start},
        {.w = 10, .h = 20, .behave = left},
        {.w = 10, .h = 20, .behave = right, .r = 5},
        {.w = 10, .h = 20, .behave = hfill, .l = 1, .r = 2}},
       {{0, 0, 50, 100}, {0, 0, 10, 20}, {35, 20, 10, 20}, {1, 40, 47, 20}}},
  });
}

// A filler is a child that fills along the stack's own direction. Fillers divide what the other
// children and the margins leave, in equal parts, and since that uses up the free room the
// justification has nothing left to move.
TEST(BoxLayout, Fillers) {
  // One child of 20 leaves 80, so two fillers get 40 each. The filler with width 90 shows that its
  // own size is not counted: 100 - 30 - 10 of margins gives 60, starting at 30 + 5 = 35.
  run_cases({
      {"filler beside a fixed child",
       {{.w = 100, .h = 50, .contain = row}, {.w = 30, .h = 10}, {.h = 10, .behave = hfill}},
       {{0, 0, 100, 50}, {0, 20, 30, 10}, {30, 20, 70, 10}}},
      {"two fill children",
       {{.w = 100, .h = 50, .contain = row}, {.behave = fill}, {.behave = fill}},
       {{0, 0, 100, 50}, {0, 0, 50, 50}, {50, 0, 50, 50}}},
      {"fillers share equally",
       {{.w = 100, .h = 50, .contain = row},
        {.h = 10, .behave = hfill},
        {.w = 20, .h = 10},
        {.h = 10, .behave = hfill}},
       {{0, 0, 100, 50}, {0, 20, 40, 10}, {40, 20, 20, 10}, {60, 20, 40, 10}}},
      {"a filler counts only its margins, whatever its size",
       {{.w = 100, .h = 50, .contain = row},
        {.w = 30, .h = 10},
        {.w = 90, .h = 10, .behave = hfill, .l = 5, .r = 5}},
       {{0, 0, 100, 50}, {0, 20, 30, 10}, {35, 20, 60, 10}}},
      {"fillers ignore justification",
       {{.w = 100, .h = 50, .contain = row | end}, {.w = 30, .h = 10}, {.h = 10, .behave = hfill}},
       {{0, 0, 100, 50}, {0, 20, 30, 10}, {30, 20, 70, 10}}},
      {"column filler",
       {{.w = 50, .h = 100, .contain = column}, {.w = 10, .h = 30}, {.w = 10, .behave = vfill}},
       {{0, 0, 50, 100}, {20, 0, 10, 30}, {20, 30, 10, 70}}},
  });
}

// When the children of a stack that does not wrap need more than it has, the ones with an
// automatic size along the stack give way by equal shares. Children with a fixed size keep it, and
// fillers end at 0.
TEST(BoxLayout, Squeezing) {
  // Two automatic children of 80 are 60 over, so each loses 30 and becomes 50; a grandchild of 80
  // is then centred in that, at (50 - 80) / 2 = -15. In the third case 90 + 80 + 10 is 80 over, a
  // share of 40 each: the child of 10 stops at 0, and what it could not give is not taken from its
  // sibling, so the row still overflows.
  run_cases({
      {"auto children shrink by equal shares",
       {{.w = 100, .h = 50, .contain = row | start},
        {},
        {.parent = 1, .w = 80, .h = 10},
        {},
        {.parent = 3, .w = 80, .h = 10}},
       {{0, 0, 100, 50}, {0, 20, 50, 10}, {-15, 20, 80, 10}, {50, 20, 50, 10}, {35, 20, 80, 10}}},
      {"fixed children keep their size",
       {{.w = 100, .h = 50, .contain = row | start},
        {.w = 60, .h = 10},
        {},
        {.parent = 2, .w = 80, .h = 10}},
       {{0, 0, 100, 50}, {0, 20, 60, 10}, {60, 20, 40, 10}, {40, 20, 80, 10}}},
      {"never below 0",
       {{.w = 100, .h = 50, .contain = row | start},
        {.w = 90, .h = 10},
        {},
        {.parent = 2, .w = 80, .h = 10},
        {},
        {.parent = 4, .w = 10, .h = 10}},
       {{0, 0, 100, 50},
        {0, 20, 90, 10},
        {90, 20, 40, 10},
        {70, 20, 80, 10},
        {130, 20, 0, 10},
        {125, 20, 10, 10}}},
      {"fillers get nothing of an overflow",
       {{.w = 100, .h = 50, .contain = row | start},
        {.h = 10, .behave = hfill},
        {},
        {.parent = 2, .w = 120, .h = 10}},
       {{0, 0, 100, 50}, {0, 20, 0, 10}, {0, 20, 100, 10}, {-10, 20, 120, 10}}},
      {"a wrapping stack does not squeeze",
       {{.w = 100, .h = 50, .contain = row | wrap | start}, {}, {.parent = 1, .w = 120, .h = 10}},
       {{0, 0, 100, 50}, {0, 0, 120, 10}, {0, 0, 120, 10}}},
  });
}

// A wrapping stack starts a new line where the next child no longer fits or carries the break
// flag. Each line is then justified by itself, lines follow one another from the start edge, and a
// line is as broad as its broadest child, which is the space its children are anchored in or fill
// across.
TEST(BoxLayout, Wrapping) {
  // Three children of 40 need 120, so the third drops to the next line; under middle the lines
  // start at 10 and 30. With a tallest child of 30, a child of 10 sits at (30 - 10) / 2 = 10 in
  // its line. A filler does not count its own width when lines are broken: 60 + 30 leaves it 10,
  // although it asks for 50. In the last case a child in the second column must shift its own
  // child along with it.
  run_cases({
      {"automatic break",
       {{.w = 100, .h = 100, .contain = row | wrap | start},
        {.w = 40, .h = 10},
        {.w = 40, .h = 10},
        {.w = 40, .h = 10}},
       {{0, 0, 100, 100}, {0, 0, 40, 10}, {40, 0, 40, 10}, {0, 10, 40, 10}}},
      {"each line justified",
       {{.w = 100, .h = 100, .contain = row | wrap},
        {.w = 40, .h = 10},
        {.w = 40, .h = 10},
        {.w = 40, .h = 10}},
       {{0, 0, 100, 100}, {10, 0, 40, 10}, {50, 0, 40, 10}, {30, 10, 40, 10}}},
      {"manual break",
       {{.w = 100, .h = 100, .contain = row | wrap | start},
        {.w = 20, .h = 10},
        {.w = 20, .h = 10, .behave = brk},
        {.w = 20, .h = 10}},
       {{0, 0, 100, 100}, {0, 0, 20, 10}, {0, 10, 20, 10}, {20, 10, 20, 10}}},
      {"a break on the first child makes no empty line",
       {{.w = 100, .h = 100, .contain = row | wrap | start},
        {.w = 20, .h = 10, .behave = brk},
        {.w = 20, .h = 10}},
       {{0, 0, 100, 100}, {0, 0, 20, 10}, {20, 0, 20, 10}}},
      {"a break does nothing in a stack that does not wrap",
       {{.w = 100, .h = 100, .contain = row | start},
        {.w = 20, .h = 10},
        {.w = 20, .h = 10, .behave = brk}},
       {{0, 0, 100, 100}, {0, 45, 20, 10}, {20, 45, 20, 10}}},
      {"lines as tall as their tallest child",
       {{.w = 100, .h = 100, .contain = row | wrap | start},
        {.w = 40, .h = 10},
        {.w = 40, .h = 30},
        {.w = 40, .h = 20}},
       {{0, 0, 100, 100}, {0, 10, 40, 10}, {40, 0, 40, 30}, {0, 30, 40, 20}}},
      {"across fill takes the line's breadth",
       {{.w = 100, .h = 100, .contain = row | wrap | start},
        {.w = 40, .h = 10},
        {.w = 40, .h = 30},
        {.w = 20, .behave = vfill}},
       {{0, 0, 100, 100}, {0, 10, 40, 10}, {40, 0, 40, 30}, {80, 0, 20, 30}}},
      {"a filler takes what its line leaves",
       {{.w = 100, .h = 100, .contain = row | wrap | start},
        {.w = 60, .h = 10},
        {.h = 10, .behave = hfill},
        {.w = 60, .h = 10}},
       {{0, 0, 100, 100}, {0, 0, 60, 10}, {60, 0, 40, 10}, {0, 10, 60, 10}}},
      {"a filler's own size does not break its line",
       {{.w = 100, .h = 100, .contain = row | wrap | start},
        {.w = 60, .h = 10},
        {.w = 50, .h = 10, .behave = hfill},
        {.w = 30, .h = 10}},
       {{0, 0, 100, 100}, {0, 0, 60, 10}, {60, 0, 10, 10}, {70, 0, 30, 10}}},
      {"column automatic break",
       {{.w = 100, .h = 100, .contain = column | wrap | start},
        {.w = 10, .h = 40},
        {.w = 20, .h = 40},
        {.w = 30, .h = 40}},
       {{0, 0, 100, 100}, {5, 0, 10, 40}, {0, 40, 20, 40}, {20, 0, 30, 40}}},
      {"column manual break",
       {{.w = 100, .h = 100, .contain = column | wrap | start},
        {.w = 10, .h = 20},
        {.w = 10, .h = 20, .behave = brk},
        {.w = 10, .h = 20}},
       {{0, 0, 100, 100}, {0, 0, 10, 20}, {10, 0, 10, 20}, {10, 20, 10, 20}}},
      {"column lines justified",
       {{.w = 100, .h = 100, .contain = column | wrap},
        {.w = 10, .h = 40},
        {.w = 10, .h = 40},
        {.w = 10, .h = 40}},
       {{0, 0, 100, 100}, {0, 10, 10, 40}, {0, 50, 10, 40}, {10, 30, 10, 40}}},
      {"a moved column takes its children along",
       {{.w = 100, .h = 100, .contain = column | wrap | start},
        {.w = 10, .h = 40},
        {.w = 10, .h = 40},
        {},
        {.parent = 3, .w = 10, .h = 40}},
       {{0, 0, 100, 100}, {0, 0, 10, 40}, {0, 40, 10, 40}, {10, 0, 10, 40}, {10, 0, 10, 40}}},
  });
}

// A parent without a size on an axis takes it from its children, margins included: the sum along a
// stack, the largest across it, and the largest on both axes in the free model. Children must be
// sized before their parents for nested cases to come out. A wrapping row adds a dependency, since
// its height follows from where its lines break, and that follows from its width.
TEST(BoxLayout, AutoSizes) {
  // In the first case the row is 30 + 40 = 70 wide and 20 high, centred at (200 - 70) / 2 = 65.
  // The column with margins is max(5 + 30 + 5, 20) = 40 by 1 + 10 + 1 + 20 = 32. The wrapping row
  // of width 100 breaks after two children, so its lines give 30 + 20 = 50. Without a width there
  // is nothing to overflow, so just the manual break splits the row, and the longer line, 50 + 20,
  // sets the width to 70.
  run_cases({
      {"row in a free root",
       {{.w = 200, .h = 100},
        {.contain = row},
        {.parent = 1, .w = 30, .h = 10},
        {.parent = 1, .w = 40, .h = 20}},
       {{0, 0, 200, 100}, {65, 40, 70, 20}, {65, 45, 30, 10}, {95, 40, 40, 20}}},
      {"column counts margins",
       {{.w = 200, .h = 100},
        {.contain = column},
        {.parent = 1, .w = 30, .h = 10, .l = 5, .t = 1, .r = 5, .b = 1},
        {.parent = 1, .w = 20, .h = 20}},
       {{0, 0, 200, 100}, {80, 34, 40, 32}, {85, 35, 30, 10}, {90, 46, 20, 20}}},
      {"free model takes the largest",
       {{}, {.w = 30, .h = 10}, {.w = 10, .h = 40}},
       {{0, 0, 30, 40}, {0, 15, 30, 10}, {10, 0, 10, 40}}},
      {"nested parents",
       {{},
        {.contain = row},
        {.parent = 1, .contain = column},
        {.parent = 2, .w = 10, .h = 10},
        {.parent = 2, .w = 10, .h = 10},
        {.parent = 1, .w = 5, .h = 5}},
       {{0, 0, 15, 20},
        {0, 0, 15, 20},
        {0, 0, 10, 20},
        {0, 0, 10, 10},
        {0, 10, 10, 10},
        {10, 7.5, 5, 5}}},
      {"an axis with a size keeps it",
       {{}, {.w = 50, .contain = row}, {.parent = 1, .w = 30, .h = 10}},
       {{0, 0, 50, 10}, {0, 0, 50, 10}, {10, 0, 30, 10}}},
      {"wrapping row: height of its lines",
       {{.w = 200, .h = 200},
        {.w = 100, .contain = row | wrap | start},
        {.parent = 1, .w = 40, .h = 10},
        {.parent = 1, .w = 40, .h = 30},
        {.parent = 1, .w = 40, .h = 20}},
       {{0, 0, 200, 200},
        {50, 75, 100, 50},
        {50, 85, 40, 10},
        {90, 75, 40, 30},
        {50, 105, 40, 20}}},
      {"wrapping row: width of its longest line",
       {{.w = 200, .h = 200},
        {.contain = row | wrap | start},
        {.parent = 1, .w = 30, .h = 10},
        {.parent = 1, .w = 50, .h = 10, .behave = brk},
        {.parent = 1, .w = 20, .h = 10}},
       {{0, 0, 200, 200},
        {65, 90, 70, 20},
        {65, 90, 30, 10},
        {65, 100, 50, 10},
        {115, 100, 20, 10}}},
      {"wrapping column: as wide as its columns",
       {{.w = 200, .h = 200},
        {.contain = column | wrap | start},
        {.parent = 1, .w = 10, .h = 40},
        {.parent = 1, .w = 20, .h = 40, .behave = brk}},
       {{0, 0, 200, 200}, {85, 80, 30, 40}, {85, 80, 10, 40}, {95, 80, 20, 40}}},
  });
}

// Child positions include the offsets of each ancestor, so callers can use a rectangle without
// climbing the tree.
TEST(BoxLayout, RectsAreAbsolute) {
  // In the chain, 200 - 100 = 100 for the child, then 100 + 100 - 10 = 190 for the grandchild. The
  // offset root adds its own margins: 7 + 100 - 10 = 97 and 9 + (100 - 10) / 2 = 54.
  run_cases({
      {"anchored chain",
       {{.w = 200, .h = 200},
        {.w = 100, .h = 100, .behave = right | bottom},
        {.parent = 1, .w = 10, .h = 10, .behave = right | bottom},
        {.parent = 2, .w = 5, .h = 5, .behave = left | top}},
       {{0, 0, 200, 200}, {100, 100, 100, 100}, {190, 190, 10, 10}, {190, 190, 5, 5}}},
      {"row inside a column",
       {{.w = 100, .h = 100, .contain = column | start},
        {.w = 100, .h = 20, .contain = row | start},
        {.parent = 1, .w = 10, .h = 10},
        {.parent = 1, .w = 10, .h = 10},
        {.w = 50, .h = 30}},
       {{0, 0, 100, 100}, {0, 0, 100, 20}, {0, 5, 10, 10}, {10, 5, 10, 10}, {25, 20, 50, 30}}},
      {"offset root",
       {{.w = 100, .h = 100, .contain = row | end, .l = 7, .t = 9}, {.w = 10, .h = 10}},
       {{7, 9, 100, 100}, {97, 54, 10, 10}}},
  });
}

// Line breaks found in one run must not survive into the next. The same context is run at three
// widths with nothing else changed, so a leftover break would keep children apart that now fit.
TEST(BoxLayout, WrappedRowRejoinsWhenItGrows) {
  context_ptr ctx = make_context();
  build(ctx.get(), {{.w = 50, .h = 100, .contain = row | wrap | start},
                    {.w = 30, .h = 10},
                    {.w = 30, .h = 10},
                    {.w = 30, .h = 10}});
  bl_run(ctx.get());
  expect_rects(all_rects(ctx.get()),
               {{0, 0, 50, 100}, {0, 0, 30, 10}, {0, 10, 30, 10}, {0, 20, 30, 10}});
  // The three children need 90, so at 100 they must come back together on one line.
  bl_set_size(ctx.get(), 0, 100, 100);
  bl_run(ctx.get());
  expect_rects(all_rects(ctx.get()),
               {{0, 0, 100, 100}, {0, 0, 30, 10}, {30, 0, 30, 10}, {60, 0, 30, 10}});
  // At 70 two children fit (60) and the third breaks again, so breaking still works after a run
  // without it.
  bl_set_size(ctx.get(), 0, 70, 100);
  bl_run(ctx.get());
  expect_rects(all_rects(ctx.get()),
               {{0, 0, 70, 100}, {0, 0, 30, 10}, {30, 0, 30, 10}, {0, 10, 30, 10}});
}

// Sets all 32 bits through each setter and checks that only the setter's own flags take effect,
// first on a child and then on the root.
TEST(BoxLayout, FlagsAreMasked) {
  context_ptr ctx = make_context();
  build(ctx.get(), {{.w = 100, .h = 50, .contain = row | start}, {.w = 20, .h = 10}});
  // All bits: contain keeps column, wrap and justify, behave fill and break;
  // neither reaches the other's bits.
  ASSERT_EQ(bl_set_contain(ctx.get(), 1, 0xFFFFFFFF).error, bl_ok);
  bl_run(ctx.get());
  // The child has no children, so its contain flags have nothing to arrange; a stray bit reaching
  // its behave flags would have moved or stretched it.
  expect_rect(rect_of(ctx.get(), 1), {0, 20, 20, 10});
  ASSERT_EQ(bl_set_behave(ctx.get(), 1, 0xFFFFFFFF).error, bl_ok);
  ASSERT_EQ(bl_set_contain(ctx.get(), 1, 0).error, bl_ok);
  bl_run(ctx.get());
  // Filling both ways takes the whole row. The break bit is set too but has no effect, because the
  // root does not wrap yet.
  expect_rect(rect_of(ctx.get(), 1), {0, 0, 100, 50});
  ASSERT_EQ(bl_set_behave(ctx.get(), 1, 0).error, bl_ok);
  ASSERT_EQ(bl_set_behave(ctx.get(), 0, 0xFFFFFFFF).error, bl_ok);
  bl_run(ctx.get());
  // The root is placed by its margins, not by a parent, so its behave flags must leave the layout
  // as it was.
  expect_rect(rect_of(ctx.get(), 1), {0, 20, 20, 10});
  ASSERT_EQ(bl_set_contain(ctx.get(), 0, 0xFFFFFFFF).error, bl_ok);
  bl_run(ctx.get());
  expect_rect(rect_of(ctx.get(), 0), {0, 0, 100, 50});
  // The root is now a wrapping, justified column: a single child starts at y 0, and its line is
  // just 20 wide, so x is 0. Without the wrap bit it would be centred at (100 - 20) / 2 = 40.
  expect_rect(rect_of(ctx.get(), 1), {0, 0, 20, 10});
}

TEST(BoxLayout, IdsCountFromZeroAfterReset) {
  context_ptr ctx = make_context();
  EXPECT_EQ(bl_item_count(ctx.get()), 0u);
  EXPECT_EQ(new_item(ctx.get()), 0u);
  EXPECT_EQ(new_item(ctx.get()), 1u);
  // Leaves a size and a link behind on purpose, so that the checks after the reset can tell
  // cleared items from reused ones.
  bl_set_size(ctx.get(), 0, 10, 10);
  bl_insert(ctx.get(), 0, 1);
  bl_reset(ctx.get());
  EXPECT_EQ(bl_item_count(ctx.get()), 0u);
  EXPECT_EQ(new_item(ctx.get()), 0u);
  EXPECT_EQ(new_item(ctx.get()), 1u);
  // Fresh items: no size, no links, so item 1 can go into item 0 again.
  EXPECT_EQ(bl_insert(ctx.get(), 0, 1).error, bl_ok);
  bl_run(ctx.get());
  // The size of 10 given before the reset would show up here if it had been kept.
  expect_rects(all_rects(ctx.get()), {{0, 0, 0, 0}, {0, 0, 0, 0}});
}

// There is no item 0 to start from, so the run must return without touching anything.
TEST(BoxLayout, RunWithoutItemsDoesNothing) {
  context_ptr ctx = make_context();
  bl_run(ctx.get());
  bl_rect r;
  EXPECT_EQ(bl_get_rect(ctx.get(), 0, &r).error, bl_no_such_item);
}

// The run covers item 0 and what hangs below it. Items elsewhere read as empty rectangles even
// though they have sizes of 5 by 5.
TEST(BoxLayout, ItemsOutsideTheTreeGetEmptyRects) {
  context_ptr ctx = make_context();
  build(ctx.get(), {{.w = 100, .h = 100}, {.w = 10, .h = 10}});
  // These become items 2, 3 and 4, the ids used below.
  for (int i = 0; i < 3; i++) bl_set_size(ctx.get(), new_item(ctx.get()), 5, 5);
  ASSERT_EQ(bl_insert(ctx.get(), 2, 3).error, bl_ok);
  // The root can itself sit inside another tree; its siblings stay outside.
  ASSERT_EQ(bl_insert(ctx.get(), 4, 0).error, bl_ok);
  // Item 0 now has a parent, yet the layout still starts from it, so item 4 neither gets a
  // rectangle nor shifts the tree.
  bl_run(ctx.get());
  expect_rects(all_rects(ctx.get()),
               {{0, 0, 100, 100}, {45, 45, 10, 10}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
}

enum op_kind { op_insert, op_push, op_append };

// For insert and push, a is the parent; for append it is the sibling that b goes right after. In
// each case b is the item being placed.
struct op {
  op_kind kind;
  bl_id a, b;
};

// The default branch is append, so a new kind needs its own case here and in the shadow model.
bl_status apply(bl_context *ctx, const op &o) {
  switch (o.kind) {
    case op_insert:
      return bl_insert(ctx, o.a, o.b);
    case op_push:
      return bl_push(ctx, o.a, o.b);
    default:
      return bl_append(ctx, o.a, o.b);
  }
}

// Reads the sibling order back from the layout: children 10 wide in a row packed from the start
// make x / 10 the position in the list.
TEST(BoxLayout, PlacementOrder) {
  struct order_case {
    const char *name;
    std::vector<op> ops;
    std::vector<float> x;  // of items 1-4
  };
  // In the first case the order becomes 3, 4, 1, 2, so items 1 to 4 lie at 20, 30, 0 and 10. The
  // second case checks that append moves the last-child end: the insert of 3 must land after 2,
  // not after 1. In the last, the later append after 1 goes ahead of the earlier one, giving 1, 4,
  // 3, 2.
  const order_case cases[] = {
      {"insert last, push first, append after",
       {{op_insert, 0, 1}, {op_insert, 0, 2}, {op_push, 0, 3}, {op_append, 3, 4}},
       {20, 30, 0, 10}},
      {"insert after an appended last child",
       {{op_insert, 0, 1}, {op_append, 1, 2}, {op_insert, 0, 3}, {op_append, 2, 4}},
       {0, 10, 30, 20}},
      {"push into an empty parent, then insert",
       {{op_push, 0, 1}, {op_insert, 0, 2}, {op_push, 0, 3}, {op_insert, 0, 4}},
       {10, 20, 0, 30}},
      {"append in the middle",
       {{op_insert, 0, 1}, {op_insert, 0, 2}, {op_append, 1, 3}, {op_append, 1, 4}},
       {0, 30, 20, 10}},
  };
  for (const order_case &c : cases) {
    SCOPED_TRACE(c.name);
    context_ptr ctx = make_context();
    bl_id root = new_item(ctx.get());
    bl_set_size(ctx.get(), root, 100, 10);
    bl_set_contain(ctx.get(), root, row | start);
    // Ids 1 to 4 follow the root's 0, and their total of 40 fits in the 100, so no squeezing or
    // overflow blurs the order.
    for (int i = 0; i < 4; i++) bl_set_size(ctx.get(), new_item(ctx.get()), 10, 10);
    for (const op &o : c.ops) ASSERT_EQ(apply(ctx.get(), o).error, bl_ok);
    bl_run(ctx.get());
    for (bl_id i = 1; i <= 4; i++)
      EXPECT_FLOAT_EQ(rect_of(ctx.get(), i).x, c.x[i - 1]) << "item " << i;
  }
}

// Root row 0 with child 1, grandchild 2; 3 stands alone; 4 stands alone
// holding 5.
context_ptr small_forest() {
  context_ptr ctx = make_context();
  build(ctx.get(),
        {{.w = 100, .h = 50, .contain = row}, {.w = 30, .h = 10}, {.parent = 1, .w = 5, .h = 5}});
  // These become items 3, 4 and 5.
  for (int i = 0; i < 3; i++) bl_set_size(ctx.get(), new_item(ctx.get()), 10, 10);
  EXPECT_EQ(bl_insert(ctx.get(), 4, 5).error, bl_ok);
  // Run once here so that callers can record the rectangles before they try a bad call.
  bl_run(ctx.get());
  return ctx;
}

// Calls with an id that does not exist must report it and change nothing. The layout is run again
// after each call, so a value written in spite of the error would show in the rectangles.
TEST(BoxLayout, BadIdsAreReported) {
  enum call { c_insert, c_push, c_append, c_size, c_margins, c_contain, c_behave, c_rect };
  struct bad_case {
    call what;
    bl_id a, b;
    // The first bad id wins: an append with none as the sibling and past as the item reports none.
    // Calls on one item leave b unused.
    bl_id reported;
  };
  // Six items exist, so 6 is the first id past the end, the boundary a wrong comparison would let
  // through.
  const bl_id past = 6, none = bl_invalid_id;
  const bad_case cases[] = {
      {c_insert, past, 1, past},  {c_insert, 0, past, past},  {c_insert, none, none, none},
      {c_insert, 0, none, none},  {c_push, none, 3, none},    {c_push, 0, past, past},
      {c_append, past, 3, past},  {c_append, 1, none, none},  {c_append, none, past, none},
      {c_size, past, 0, past},    {c_size, none, 0, none},    {c_margins, past, 0, past},
      {c_margins, none, 0, none}, {c_contain, past, 0, past}, {c_contain, none, 0, none},
      {c_behave, past, 0, past},  {c_behave, none, 0, none},  {c_rect, past, 0, past},
      {c_rect, none, 0, none},
  };
  context_ptr ctx = small_forest();
  const std::vector<bl_rect> before = all_rects(ctx.get());
  for (const bad_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.what) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
    bl_rect r{1, 2, 3, 4};
    bl_status s{};
    switch (c.what) {
      case c_insert:
        s = bl_insert(ctx.get(), c.a, c.b);
        break;
      case c_push:
        s = bl_push(ctx.get(), c.a, c.b);
        break;
      case c_append:
        s = bl_append(ctx.get(), c.a, c.b);
        break;
      case c_size:
        s = bl_set_size(ctx.get(), c.a, 77, 77);
        break;
      case c_margins:
        s = bl_set_margins(ctx.get(), c.a, 7, 7, 7, 7);
        break;
      case c_contain:
        s = bl_set_contain(ctx.get(), c.a, column);
        break;
      case c_behave:
        s = bl_set_behave(ctx.get(), c.a, fill);
        break;
      case c_rect:
        s = bl_get_rect(ctx.get(), c.a, &r);
        // A failed read must leave the caller's rectangle as it was.
        expect_rect(r, {1, 2, 3, 4});
        break;
    }
    EXPECT_EQ(s.error, bl_no_such_item);
    EXPECT_EQ(s.item, c.reported);
    bl_run(ctx.get());
    expect_rects(all_rects(ctx.get()), before);
  }
  EXPECT_EQ(bl_item_count(ctx.get()), 6u);
}

// Placements are refused for three reasons: the item would end up inside itself, it already has a
// parent, or the sibling to append after has no parent to share. The status names the item being
// placed, not the target.
TEST(BoxLayout, RefusedPlacementsLeaveTheTree) {
  struct refusal {
    const char *name;
    op placement;
  };
  const refusal cases[] = {
      {"insert into itself", {op_insert, 3, 3}},
      {"push into itself", {op_push, 3, 3}},
      {"append after itself", {op_append, 3, 3}},
      {"append after itself with a parent", {op_append, 1, 1}},
      {"insert the root into its grandchild", {op_insert, 2, 0}},
      {"push into its own child", {op_push, 5, 4}},
      {"append after its own child", {op_append, 5, 4}},
      {"insert with a parent already", {op_insert, 3, 1}},
      {"push with a parent already", {op_push, 3, 2}},
      {"append with a parent already", {op_append, 1, 2}},
      {"insert a child into its own parent again", {op_insert, 4, 5}},
      {"append after an item with no parent", {op_append, 3, 4}},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.name);
    context_ptr ctx = small_forest();
    const std::vector<bl_rect> before = all_rects(ctx.get());
    bl_status s = apply(ctx.get(), c.placement);
    EXPECT_EQ(s.error, bl_cannot_go_there);
    // In each operation b is the item that was to be placed.
    EXPECT_EQ(s.item, c.placement.b);
    bl_run(ctx.get());
    expect_rects(all_rects(ctx.get()), before);
    // The tree still takes placements that are sound.
    EXPECT_EQ(bl_insert(ctx.get(), 0, 3).error, bl_ok);
    EXPECT_EQ(bl_append(ctx.get(), 3, 4).error, bl_ok);
    bl_run(ctx.get());
    // The row now holds 30 + 10 + 10 = 50 and centres them from 25, so item 4 starts at 25 + 30 +
    // 10 = 65.
    expect_rect(rect_of(ctx.get(), 4), {65, 20, 10, 10});
  }
}

// At this depth, work that recursed once per level could exhaust the call stack, and a loop check
// that climbed the whole chain for each placement would take billions of steps.
TEST(BoxLayout, DeepChains) {
  constexpr bl_id depth = 100000;
  // Built top-down, then bottom-up: both ways the loop check stays cheap.
  for (bool top_down : {true, false}) {
    SCOPED_TRACE(top_down ? "top-down" : "bottom-up");
    context_ptr ctx = make_context();
    for (bl_id i = 0; i < depth; i++) {
      new_item(ctx.get());
      // Left 1 and top 2 with nothing on the far sides give x and y different sums, so a mix-up of
      // the axes shows.
      bl_set_margins(ctx.get(), i, 1, 2, 0, 0);
      bl_set_behave(ctx.get(), i, left | top);
    }
    bl_set_size(ctx.get(), depth - 1, 10, 20);
    // Top-down, the target has a long chain above it but the new item has no children; bottom-up,
    // the item carries the long chain and the target has no parent. Each order is bad for a check
    // that handles only the other one cheaply.
    if (top_down)
      for (bl_id i = 0; i + 1 < depth; i++) ASSERT_EQ(bl_insert(ctx.get(), i, i + 1).error, bl_ok);
    else
      for (bl_id i = depth - 1; i > 0; i--) ASSERT_EQ(bl_push(ctx.get(), i - 1, i).error, bl_ok);
    // Here the loop is real and spans the full chain, so a shortcut in the check must not let it
    // through.
    EXPECT_EQ(bl_insert(ctx.get(), depth - 1, 0).error, bl_cannot_go_there);
    bl_run(ctx.get());
    // Each parent adds its child's margins to the child's size, so the root is 10 + 99999 by 20 +
    // 2 * 99999. Its own margins set its position but not its size. These whole numbers still fit
    // a float exactly.
    expect_rect(rect_of(ctx.get(), 0), {1, 2, float(10 + depth - 1), float(20 + 2 * (depth - 1))});
    expect_rect(rect_of(ctx.get(), depth - 1), {float(depth), float(2 * depth), 10, 20});
  }
}

// An allocator that counts its calls, tracks what is live, and can fail a
// chosen call.
struct tracker {
  // Counts allocations and reallocations, including failed ones, but not frees.
  int calls = 0;
  // The zero-based number of the call to fail; -1 never matches, since counting starts at 0.
  int fail_call = -1;
  std::map<void *, size_t> live;
};

// Compares before counting, so setting fail_call to the current value of calls fails the very next
// call.
bool should_fail(tracker *t) { return t->calls++ == t->fail_call; }

void *tracked_alloc(void *opaque, size_t size) {
  tracker *t = static_cast<tracker *>(opaque);
  if (should_fail(t)) return nullptr;
  void *p = malloc(size);
  t->live[p] = size;
  return p;
}

// On a chosen failure it returns before touching anything, so the old block stays live and must
// still be freed by its owner, as with realloc.
void *tracked_realloc(void *opaque, void *ptr, size_t size) {
  tracker *t = static_cast<tracker *>(opaque);
  if (should_fail(t)) return nullptr;
  // A null pointer is not in the map either, so the engine has to make its first block through
  // alloc.
  EXPECT_EQ(t->live.count(ptr), 1u);
  // Removed before the call because the block may move, after which the old pointer must not be
  // used.
  t->live.erase(ptr);
  void *p = realloc(ptr, size);
  t->live[p] = size;
  return p;
}

void tracked_free(void *opaque, void *ptr) {
  tracker *t = static_cast<tracker *>(opaque);
  // Fails on a double free, on a block from elsewhere and on null, not just on leaks.
  EXPECT_EQ(t->live.erase(ptr), 1u);
  free(ptr);
}

// Keeps a pointer to the tracker, which must therefore outlive the context made with it.
bl_allocator tracking(tracker *t) { return {tracked_alloc, tracked_realloc, tracked_free, t}; }

// Finds the growth steps by watching which new items cause allocator calls, so it holds whatever
// number of calls one step takes.
TEST(BoxLayout, ArraysStartAt32AndGrowFourfold) {
  tracker t;
  bl_allocator a = tracking(&t);
  bl_context *ctx = bl_make_context(&a);
  ASSERT_NE(ctx, nullptr);
  std::vector<bl_id> grew_at;
  for (bl_id i = 0; i <= 2048; i++) {
    int calls = t.calls;
    ASSERT_EQ(bl_new_item(ctx).item, i);
    if (t.calls != calls) grew_at.push_back(i);
  }
  // Growth comes when the item no longer fits: id 0 makes room for 32, and ids 32, 128, 512 and
  // 2048 each multiply the room by four. The loop runs up to 2048 inclusive to reach the last
  // step.
  EXPECT_EQ(grew_at, (std::vector<bl_id>{0, 32, 128, 512, 2048}));
  // Reset keeps the memory: the same items again need no allocation.
  int calls = t.calls;
  bl_reset(ctx);
  for (bl_id i = 0; i <= 2048; i++) ASSERT_EQ(bl_new_item(ctx).item, i);
  EXPECT_EQ(t.calls, calls);
  bl_free_context(ctx);
  EXPECT_TRUE(t.live.empty());
}

// A growth that fails partway must leave the context as it was: same count, same rectangles, and
// still able to grow later.
TEST(BoxLayout, FailedGrowthLeavesTheContext) {
  tracker t;
  bl_allocator a = tracking(&t);
  bl_context *ctx = bl_make_context(&a);
  ASSERT_NE(ctx, nullptr);
  bl_id root = bl_new_item(ctx).item;
  // The 31 children of 10 fill the 310 exactly, so one more item must start right at the far edge.
  bl_set_size(ctx, root, 310, 10);
  bl_set_contain(ctx, root, row | start);
  // Brings the count to 32, which fills the first allocation, so the next new item has to grow.
  for (int i = 1; i < 32; i++) {
    bl_id id = bl_new_item(ctx).item;
    bl_set_size(ctx, id, 10, 10);
    bl_insert(ctx, root, id);
  }
  bl_run(ctx);
  const std::vector<bl_rect> before = all_rects(ctx);
  // Fail each of the growth's allocations in turn, then let it through.
  for (int k = 0; k < 4; k++) {
    SCOPED_TRACE(k);
    // The next k calls succeed and the one after them fails, so up to three allocations go through
    // before the failure. What they obtained must neither leak nor show in the results.
    t.fail_call = t.calls + k;
    bl_status s = bl_new_item(ctx);
    EXPECT_EQ(s.error, bl_out_of_memory);
    EXPECT_EQ(s.item, bl_invalid_id);
    EXPECT_EQ(bl_item_count(ctx), 32u);
    bl_rect r;
    // Id 32 would be the new item, and it must not become readable through the failed attempt.
    EXPECT_EQ(bl_get_rect(ctx, 32, &r).error, bl_no_such_item);
    bl_run(ctx);
    expect_rects(all_rects(ctx), before);
  }
  // Switches failing off, so the same request can now succeed.
  t.fail_call = -1;
  bl_status s = bl_new_item(ctx);
  ASSERT_EQ(s.error, bl_ok);
  EXPECT_EQ(s.item, 32u);
  bl_set_size(ctx, 32, 5, 5);
  EXPECT_EQ(bl_insert(ctx, root, 32).error, bl_ok);
  bl_run(ctx);
  std::vector<bl_rect> after = all_rects(ctx);
  // Drops item 32, so the older items can be compared with their rectangles from before the
  // growth.
  after.pop_back();
  expect_rects(after, before);
  // Item 32 follows the 31 children at 310 and is centred across at (10 - 5) / 2 = 2.5. The fixed
  // sizes do not shrink, so it sticks out of the root.
  expect_rect(rect_of(ctx, 32), {310, 2.5, 5, 5});
  bl_free_context(ctx);
  EXPECT_TRUE(t.live.empty());
}

// Fails the very first allocation: making the context gives null and leaves no block behind.
TEST(BoxLayout, FailedMakeGivesNull) {
  tracker t;
  t.fail_call = 0;
  bl_allocator a = tracking(&t);
  EXPECT_EQ(bl_make_context(&a), nullptr);
  EXPECT_TRUE(t.live.empty());
}

// What the tree should be, kept beside the engine by the random tests.
struct shadow {
  // Indexed by item id; bl_invalid_id marks an item without a parent. Both vectors grow together,
  // so a change to one needs the same in the other.
  std::vector<bl_id> parent;
  std::vector<std::vector<bl_id>> children;

  bool exists(bl_id id) const { return id < parent.size(); }
  // Climbs from the item to the top of its tree and counts the item itself as a match. It ends
  // because place is called just for moves that predict accepts, so no loop can form.
  bool at_or_above(bl_id a, bl_id item) const {
    for (bl_id i = item; i != bl_invalid_id; i = parent[i])
      if (i == a) return true;
    return false;
  }
  // Gives the status the engine should return, without changing the model. Ids are checked before
  // anything is indexed, a first, in the order the engine reports them. Placing b is refused if it
  // has a parent, if it is a or lies above a, or if a is to be its sibling but has no parent.
  bl_status predict(const op &o) const {
    if (!exists(o.a)) return {bl_no_such_item, o.a};
    if (!exists(o.b)) return {bl_no_such_item, o.b};
    bool refused = parent[o.b] != bl_invalid_id || at_or_above(o.b, o.a) ||
                   (o.kind == op_append && parent[o.a] == bl_invalid_id);
    return {refused ? bl_cannot_go_there : bl_ok, o.b};
  }
  // Call this only after predict gives bl_ok: append reads the parent of a and searches for a in
  // that parent's list, and both must exist.
  void place(const op &o) {
    bl_id p = o.kind == op_append ? parent[o.a] : o.a;
    std::vector<bl_id> &list = children[p];
    if (o.kind == op_insert)
      list.push_back(o.b);
    else if (o.kind == op_push)
      list.insert(list.begin(), o.b);
    else
      list.insert(std::find(list.begin(), list.end(), o.a) + 1, o.b);
    parent[o.b] = p;
  }
  // Must go with each new item in the engine, or the ids of model and engine drift apart.
  void add() {
    parent.push_back(bl_invalid_id);
    children.emplace_back();
  }
  void reset() {
    parent.clear();
    children.clear();
  }
  // Every item a fixed [1, 1] row that starts its children: each sits one
  // unit past its elder sibling, and items outside the tree stay at 0.
  std::vector<float> expected_x() const {
    std::vector<float> x(parent.size(), 0);
    if (parent.empty()) return x;
    // Walks the tree from item 0 with its own stack. A parent's x is set before it is pushed, so
    // it is final when the children use it, and items the walk never reaches keep their 0.
    std::vector<bl_id> todo = {0};
    while (!todo.empty()) {
      bl_id p = todo.back();
      todo.pop_back();
      for (size_t i = 0; i < children[p].size(); i++) {
        // The fixed sizes do not shrink, so children keep this spacing even where they run past a
        // parent that is 1 wide.
        x[children[p][i]] = x[p] + float(i);
        todo.push_back(children[p][i]);
      }
    }
    return x;
  }
};

// Of eight draws, about five give an existing item, one the invalid id, one an id just past the
// end, and one any 32-bit number. With no items the default gives 0, which is then a missing id as
// well.
bl_id random_id(std::mt19937 &rng, uint32_t count) {
  switch (rng() % 8) {
    case 0:
      return bl_invalid_id;
    case 1:
      return count + rng() % 3;
    case 2:
      return rng();
    default:
      return count ? rng() % count : 0;
  }
}

// Compares status and position with the shadow model over a fixed seed, so a failing step comes up
// again at the same number.
TEST(BoxLayout, RandomPlacementsMatchAModel) {
  std::mt19937 rng(2024);
  context_ptr ctx = make_context();
  shadow model;
  for (int step = 0; step < 20000; step++) {
    uint32_t count = bl_item_count(ctx.get());
    uint32_t pick = rng() % 100;
    if (pick < 15 && count < 200) {
      bl_id id = new_item(ctx.get());
      // The size and flags that expected_x assumes; changing them here means changing the formula
      // there.
      bl_set_size(ctx.get(), id, 1, 1);
      bl_set_contain(ctx.get(), id, row | start);
      model.add();
    } else if (pick < 16 && rng() % 5 == 0) {
      // Rare while items are still being added, about one step in 500, so trees have time to grow.
      // Once the count reaches 200 the picks that would add items come here too, and a reset
      // follows sooner.
      bl_reset(ctx.get());
      model.reset();
    } else if (pick < 90) {
      // Braces evaluate their parts from left to right, so the random numbers are drawn in a fixed
      // order; a plain function call would not promise that.
      op o{op_kind(rng() % 3), random_id(rng, count), random_id(rng, count)};
      bl_status want = model.predict(o);
      bl_status got = apply(ctx.get(), o);
      ASSERT_EQ(got.error, want.error) << "step " << step;
      ASSERT_EQ(got.item, want.item) << "step " << step;
      // The model changes after the comparison and only on success, since place relies on a sound
      // move.
      if (got.error == bl_ok) model.place(o);
    } else {
      bl_run(ctx.get());
      std::vector<float> x = model.expected_x();
      // The count was read at the start of the step and still holds, because this branch adds no
      // items.
      for (bl_id i = 0; i < count; i++) {
        bl_rect r = rect_of(ctx.get(), i);
        ASSERT_FLOAT_EQ(r.x, x[i]) << "step " << step << " item " << i;
      }
    }
  }
}

// Mixes the calls with odd sizes, margins and flags. Exact positions are not predicted here; the
// checks are the error codes and that each rectangle stays finite with no negative size.
TEST(BoxLayout, RandomCallsNeverBreak) {
  std::mt19937 rng(77);
  // The engine behind rng gives the same numbers everywhere, but how they map to this range is up
  // to the standard library, so a failing step may not come up again with another one.
  std::uniform_real_distribution<float> length(0, 60);
  // A tenth of the values are NaN, which the engine counts as 0, and about a third of the others
  // are 0, which makes a size automatic. The rest stay below 60, so the sums remain far from the
  // float limit.
  auto value = [&] { return rng() % 10 == 0 ? NAN : rng() % 3 == 0 ? 0.0f : length(rng); };
  context_ptr ctx = make_context();
  shadow model;
  for (int step = 0; step < 50000; step++) {
    uint32_t count = bl_item_count(ctx.get());
    bl_id id = random_id(rng, count);
    // The setters and bl_get_rect have no other reason to fail, so whether the id exists decides
    // the expected error.
    bl_error bad = model.exists(id) ? bl_ok : bl_no_such_item;
    switch (rng() % 12) {
      case 0:
        if (count < 400) {
          new_item(ctx.get());
          model.add();
        }
        break;
      case 1:
        // Together with the switch this resets about once in 240 steps, so trees can grow in
        // between.
        if (rng() % 20 == 0) {
          bl_reset(ctx.get());
          model.reset();
        }
        break;
      case 2:
      case 3:
      case 4: {
        // Uses id as the item to place and draws another for the target, so either may be missing.
        op o{op_kind(rng() % 3), random_id(rng, count), id};
        bl_status want = model.predict(o);
        ASSERT_EQ(apply(ctx.get(), o).error, want.error);
        if (want.error == bl_ok) model.place(o);
        break;
      }
      case 5:
        ASSERT_EQ(bl_set_size(ctx.get(), id, value(), value()).error, bad);
        break;
      case 6:
        ASSERT_EQ(bl_set_margins(ctx.get(), id, value(), value(), value(), value()).error, bad);
        break;
      case 7:
        // Passes raw 32-bit numbers, so unknown bits occur constantly and have to be masked
        // without an error.
        ASSERT_EQ(bl_set_contain(ctx.get(), id, rng()).error, bad);
        break;
      case 8:
        ASSERT_EQ(bl_set_behave(ctx.get(), id, rng()).error, bad);
        break;
      case 9: {
        bl_rect r;
        ASSERT_EQ(bl_get_rect(ctx.get(), id, &r).error, bad);
        break;
      }
      // Takes the two remaining draws, 10 and 11, so about one step in six runs the layout on
      // whatever state the other calls have left.
      default:
        bl_run(ctx.get());
        for (bl_id i = 0; i < count; i++) {
          bl_rect r = rect_of(ctx.get(), i);
          ASSERT_TRUE(std::isfinite(r.x) && std::isfinite(r.y)) << "step " << step;
          ASSERT_TRUE(std::isfinite(r.width) && r.width >= 0) << "step " << step;
          ASSERT_TRUE(std::isfinite(r.height) && r.height >= 0) << "step " << step;
        }
    }
  }
}

}  // namespace
