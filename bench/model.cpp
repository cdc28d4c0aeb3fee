// Posing a skin of the most joints a skin may have: fifty in a chain, each
// turned and moved, listed children first so the parent order is exercised.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "model.h"
#include "support/gltf_builder.h"

namespace {

void BM_SkinCalculateFiftyJoints(benchmark::State &state) {
  gltf_builder b;
  std::vector<int> joints;
  for (int i = 0; i < MAX_JOINTS; ++i) {
    float a = 0.05f * i;
    b.node({0, 1, 0}, {0, 0, std::sin(a / 2), std::cos(a / 2)}, {1, 1, 1}, {i + 1});
    joints.insert(joints.begin(), i);
  }
  b.m.nodes.back().children.clear();
  std::vector<HMM_Mat4> binds(MAX_JOINTS, HMM_Translate({0, -1, 0}));
  b.skin(joints, b.matrices(binds));
  auto s = make_gltf_skin(b.m.skins[0], b.m);
  if (!s) {
    state.SkipWithError("the skin was refused");
    return;
  }
  for (auto _ : state) {
    skin_calculate(*s);
    benchmark::DoNotOptimize(s->skinning[MAX_JOINTS - 1]);
  }
}
BENCHMARK(BM_SkinCalculateFiftyJoints)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
