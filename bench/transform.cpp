// os.clean_transforms over 10,000 dirty nodes in a three-level tree: one
// root, 99 children, 100 grandchildren under each child.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>
#include "jsffi/classes.h"
#include "transform.h"
#include "support/actor_context.h"

namespace {

const char *const TREE =
    "var root = os.make_transform(), nodes = [root];"
    "for (var i = 0; i < 99; i++) {"
    "  var c = os.make_transform(); c.pos = [i, 1, 0]; c.rotate([0, 0, 1], i / 99); c.parent = root; nodes.push(c);"
    "  for (var j = 0; j < 100; j++) {"
    "    var g = os.make_transform(); g.pos = [j, 2, 0]; g.scale = 0.5; g.parent = c; nodes.push(g);"
    "  }"
    "}"
    "var hooked = 0; function hook() { hooked++; }"
    "os.clean_transforms(); nodes.length";

struct scene {
  actor_context ac;
  JSContext *ctx = ac.ctx;
  JSValue clean = JS_UNDEFINED;
  // Creation order: root, then each child followed by its grandchildren.
  std::vector<transform *> nodes;

  explicit scene(bool hooks) {
    JS_FreeValue(ctx, eval(TREE));
    if (hooks) JS_FreeValue(ctx, eval("nodes.forEach(function (n) { n.change_hook = hook; })"));
    JSValue list = eval("nodes");
    for (uint32_t i = 0; i < 10000; i++) {
      JSValue v = JS_GetPropertyUint32(ctx, list, i);
      nodes.push_back(js2transform(ctx, v));
      JS_FreeValue(ctx, v);
    }
    JS_FreeValue(ctx, list);
    clean = eval("os.clean_transforms");
  }

  ~scene() {
    JS_FreeValue(ctx, clean);
  }

  JSValue eval(const char *src) { return JS_Eval(ctx, src, strlen(src), "<bench>", JS_EVAL_TYPE_GLOBAL); }

  void run(benchmark::State &state, bool leaves_first) {
    for (auto _ : state) {
      state.PauseTiming();
      if (leaves_first)
        for (size_t i = nodes.size(); i-- > 0;) transform_apply(nodes[i]);
      else
        for (transform *t : nodes) transform_apply(t);
      state.ResumeTiming();
      JS_FreeValue(ctx, JS_Call(ctx, clean, JS_UNDEFINED, 0, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nodes.size()));
  }
};

// Every node marked, root first: the root's clean covers the whole tree and
// the other entries return at once.
void BM_clean_transforms_root_first(benchmark::State &state) {
  scene s(false);
  s.run(state, false);
}
BENCHMARK(BM_clean_transforms_root_first)->Unit(benchmark::kMillisecond);

// Leaves marked first: each level is cleaned again by the level above.
void BM_clean_transforms_leaves_first(benchmark::State &state) {
  scene s(false);
  s.run(state, true);
}
BENCHMARK(BM_clean_transforms_leaves_first)->Unit(benchmark::kMillisecond);

// Root first, a script hook on every node.
void BM_clean_transforms_hooked(benchmark::State &state) {
  scene s(true);
  s.run(state, false);
}
BENCHMARK(BM_clean_transforms_hooked)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
