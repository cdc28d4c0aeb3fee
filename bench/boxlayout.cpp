// Layout runs over trees of rows and columns nested three levels deep.
#include "boxlayout/boxlayout.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Lets unique_ptr release a context through the library's own call when a benchmark returns.
struct context_deleter {
  void operator()(bl_context *ctx) const { bl_free_context(ctx); }
};
using context_ptr = std::unique_ptr<bl_context, context_deleter>;

// Returns the new item's id so that callers can style it or, as run_chain does, use it as the next
// parent.
bl_id add_child(bl_context *ctx, bl_id parent) {
  bl_id id = bl_new_item(ctx).item;
  bl_insert(ctx, parent, id);
  return id;
}

// A column root of `a` rows, each of `b` columns, each of `c` leaves. Leaves
// alternate between a fixed size and filling; every third column wraps.
context_ptr nested_tree(int a, int b, int c) {
  context_ptr ctx(bl_make_context(&bl_malloc_allocator));
  bl_id root = bl_new_item(ctx.get()).item;
  bl_set_size(ctx.get(), root, 1920, 1080);
  bl_set_contain(ctx.get(), root, bl_contain_column | bl_contain_start);
  for (int i = 0; i < a; i++) {
    bl_id row = add_child(ctx.get(), root);
    bl_set_contain(ctx.get(), row, bl_contain_row | bl_contain_justify);
    bl_set_behave(ctx.get(), row, bl_behave_hfill);
    for (int j = 0; j < b; j++) {
      bl_id col = add_child(ctx.get(), row);
      // Of nine columns, numbers 0, 3 and 6 wrap.
      uint32_t wrap = j % 3 == 0 ? bl_contain_wrap : 0;
      bl_set_contain(ctx.get(), col, bl_contain_column | wrap);
      bl_set_behave(ctx.get(), col, bl_behave_vfill);
      bl_set_size(ctx.get(), col, 0, 100);
      bl_set_margins(ctx.get(), col, 2, 2, 2, 2);
      for (int k = 0; k < c; k++) {
        bl_id leaf = add_child(ctx.get(), col);
        // Odd leaves get no size and fill the width; even ones are fixed at 20 by 12.
        if (k % 2)
          bl_set_behave(ctx.get(), leaf, bl_behave_hfill);
        else
          bl_set_size(ctx.get(), leaf, 20, 12);
        bl_set_margins(ctx.get(), leaf, 1, 1, 1, 1);
      }
    }
  }
  return ctx;
}

void run_nested(benchmark::State &state) {
  // The tree is built once, outside the loop, so repeated layouts of an unchanged tree are what is
  // timed.
  context_ptr ctx = nested_tree(int(state.range(0)), int(state.range(1)), int(state.range(2)));
  for (auto _ : state) {
    bl_run(ctx.get());
    // Makes the compiler treat the layout's writes to memory as observed, so it cannot drop them.
    benchmark::ClobberMemory();
  }
  state.counters["items"] = bl_item_count(ctx.get());
  state.SetItemsProcessed(state.iterations() * bl_item_count(ctx.get()));
}

// 1 + 10 + 90 + 900 = 1,001 items; 1 + 20 + 400 + 9,600 = 10,021 items.
BENCHMARK(run_nested)->Args({10, 9, 10})->Args({20, 20, 24})->Unit(benchmark::kMicrosecond);

void run_chain(benchmark::State &state) {
  context_ptr ctx(bl_make_context(&bl_malloc_allocator));
  bl_id parent = bl_new_item(ctx.get()).item;
  // Starts at 1 because the root is already the first item, so an argument of 100,000 gives
  // exactly that many, each the sole child of the one before.
  for (int64_t i = 1; i < state.range(0); i++) parent = add_child(ctx.get(), parent);
  // After the loop, parent is the deepest item, and it is the only one given a size. A layout that
  // recursed once per level would need 100,000 nested calls here.
  bl_set_size(ctx.get(), parent, 10, 10);
  for (auto _ : state) {
    bl_run(ctx.get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(run_chain)->Arg(100000)->Unit(benchmark::kMicrosecond);

void build_and_run(benchmark::State &state) {
  context_ptr ctx(bl_make_context(&bl_malloc_allocator));
  for (auto _ : state) {
    // The context is made once and emptied at the start of each iteration, so building the items
    // is timed but making a context is not.
    bl_reset(ctx.get());
    bl_id root = bl_new_item(ctx.get()).item;
    bl_set_contain(ctx.get(), root, bl_contain_row | bl_contain_wrap);
    bl_set_size(ctx.get(), root, 800, 600);
    // 999 children and the root make 1,000 items. At 30 wide, 26 fit across the root's 800, as 27
    // would need 810, so the row has to wrap many times.
    for (int i = 1; i < 1000; i++) {
      bl_id id = add_child(ctx.get(), root);
      bl_set_size(ctx.get(), id, 30, 20);
      bl_set_behave(ctx.get(), id, bl_behave_top);
    }
    bl_run(ctx.get());
    bl_rect r;
    // Reads the rectangles by counting ids from 0 to 999, which relies on a reset context handing
    // out ids from 0 in order.
    for (bl_id i = 0; i < 1000; i++) bl_get_rect(ctx.get(), i, &r);
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(build_and_run)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
