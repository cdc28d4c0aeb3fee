// The layout module from script, in an actor context made by ffi_load: a
// frame's worth of work (1,000 items built with item, insert, set_size and
// set_behave, one run, 1,000 get_rect calls), and its parts alone.
#include <benchmark/benchmark.h>
#include "support/script_bench.h"

namespace {

const char *SETUP =
    "var layout = use_embed('layout'), B = layout.behave, C = layout.contain;"
    "var kept = layout.make_context();"
    "function build(c) {"
    "  var root = c.item(); c.set_size(root, [800, 600]); c.set_contain(root, C.row | C.wrap);"
    "  for (var i = 1; i < 1000; i++) {"
    "    var id = c.item(); c.insert(root, id); c.set_size(id, [30, 20]); c.set_behave(id, B.top);"
    "  }"
    "}"
    "function read(c) { var r; for (var i = 0; i < 1000; i++) r = c.get_rect(i); return r; }";

// A context reused from frame to frame, as a UI script resets its own.
void BM_frame_reset(benchmark::State &s) {
  call_per_iteration(s, SETUP, "(function () { kept.reset(); build(kept); kept.run(); return read(kept); })");
}
void BM_frame_new_context(benchmark::State &s) {
  call_per_iteration(s, SETUP, "(function () { var c = layout.make_context(); build(c); c.run(); return read(c); })");
}
void BM_build_only(benchmark::State &s) { call_per_iteration(s, SETUP, "(function () { kept.reset(); build(kept); })"); }
void BM_run_only(benchmark::State &s) {
  call_per_iteration(s, SETUP, "(kept.reset(), build(kept), function () { kept.run(); })");
}
void BM_get_rect_only(benchmark::State &s) {
  call_per_iteration(s, SETUP, "(kept.reset(), build(kept), kept.run(), function () { return read(kept); })");
}

BENCHMARK(BM_frame_reset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_frame_new_context)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_build_only)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_run_only)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_get_rect_only)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
