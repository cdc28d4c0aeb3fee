// The vector members and math functions per call from script, in an actor
// context made by ffi_load. Each run is a script loop of LOOP calls; the
// empty loop is measured too, so its share can be taken off.
#include <benchmark/benchmark.h>
#include <cstring>
#include <string>
#include "support/script_bench.h"

namespace {

// Times small script expressions by running each 1,000 times inside one script function. Each
// benchmark supplies only a loop body that works on the values declared in VECTORS; script_loop
// wraps it and hands setup and source to call_per_iteration. LOOP goes into both the script text
// and the item count, so the two stay in step.
constexpr int LOOP = 1000;

// For "r = a2.x;" the source is a function that loops i from 0 to 999 over that body and returns
// r. The time shown is for the whole loop: 50 microseconds mean 50 ns per call, loop share
// included. Items per second are calls per second.
void script_loop(benchmark::State &state, const char *setup, const char *body) {
  std::string src = std::string("(function () { var r; for (var i = 0; i < ") + std::to_string(LOOP) +
                    "; i++) { " + body + " } return r; })";
  call_per_iteration(state, setup, src.c_str());
  state.SetItemsProcessed(state.iterations() * LOOP);
}

// list holds k * 7 % 13, so 0, 7, 1, 8, 2 and so on: unsorted and with repeats, which gives median
// real work.
const char *VECTORS =
    "var a2 = [1.5, 2.5], b2 = [3, 4], a3 = [1, 2, 3], b3 = [4, 5, 6], a4 = [1, 2, 3, 4], b4 = [5, 6, 7, 8],"
    " a5 = [1, 2, 3, 4, 5], list = []; for (var k = 0; k < 100; k++) list.push(k * 7 % 13);"
    " var math = use_embed('math');";

void BM_empty_loop(benchmark::State &s) { script_loop(s, VECTORS, "r = a2;"); }
// The same sum as BM_add_v2 in plain script, for comparison.
void BM_script_add_v2(benchmark::State &s) { script_loop(s, VECTORS, "r = [a2[0] + b2[0], a2[1] + b2[1]];"); }
void BM_add_v2(benchmark::State &s) { script_loop(s, VECTORS, "r = a2.add(b2);"); }
void BM_add_v3(benchmark::State &s) { script_loop(s, VECTORS, "r = a3.add(b3);"); }
void BM_add_v4(benchmark::State &s) { script_loop(s, VECTORS, "r = a4.add(b4);"); }
void BM_add_v5(benchmark::State &s) { script_loop(s, VECTORS, "r = a5.add(a5);"); }
void BM_add_number(benchmark::State &s) { script_loop(s, VECTORS, "r = a2.add(1);"); }
void BM_scale_v2(benchmark::State &s) { script_loop(s, VECTORS, "r = a2.scale(b2);"); }
void BM_lerp_v2(benchmark::State &s) { script_loop(s, VECTORS, "r = a2.lerp(b2, 0.5);"); }
void BM_get_x(benchmark::State &s) { script_loop(s, VECTORS, "r = a2.x;"); }
// Stores the value a2 starts with, so repeated runs leave the data unchanged.
void BM_set_x(benchmark::State &s) { script_loop(s, VECTORS, "a2.x = 1.5; r = a2;"); }
void BM_get_xy(benchmark::State &s) { script_loop(s, VECTORS, "r = a4.xy;"); }
// The parentheses are needed: in 2.lerp the dot would be read as a decimal point.
void BM_number_lerp(benchmark::State &s) { script_loop(s, VECTORS, "r = (2).lerp(4, 0.5);"); }
void BM_math_dot_v2(benchmark::State &s) { script_loop(s, VECTORS, "r = math.dot(a2, b2);"); }
void BM_math_length_v2(benchmark::State &s) { script_loop(s, VECTORS, "r = math.length(a2);"); }
void BM_math_sum_100(benchmark::State &s) { script_loop(s, VECTORS, "r = math.sum(list);"); }
void BM_math_median_100(benchmark::State &s) { script_loop(s, VECTORS, "r = math.median(list);"); }

BENCHMARK(BM_empty_loop);
BENCHMARK(BM_script_add_v2);
BENCHMARK(BM_add_v2);
BENCHMARK(BM_add_v3);
BENCHMARK(BM_add_v4);
BENCHMARK(BM_add_v5);
BENCHMARK(BM_add_number);
BENCHMARK(BM_scale_v2);
BENCHMARK(BM_lerp_v2);
BENCHMARK(BM_get_x);
BENCHMARK(BM_set_x);
BENCHMARK(BM_get_xy);
BENCHMARK(BM_number_lerp);
BENCHMARK(BM_math_dot_v2);
BENCHMARK(BM_math_length_v2);
BENCHMARK(BM_math_sum_100);
BENCHMARK(BM_math_median_100);

}  // namespace

BENCHMARK_MAIN();
