// The particle emitter's step with 10,000 live particles moving, growing
// and ageing, beside the transform calls it makes alone.
#include <benchmark/benchmark.h>
#include "support/game_bench.h"

namespace {

// The 120 steps of 1/60 that carry the two step figures add up to two simulated seconds, far below
// the life of 1e9 and grow_for of 1e6, so the particles stay alive and growing while timed. The
// first step figure leaves the clean out of the time and the second counts it, so their difference
// is roughly what the clean costs.
const char *MAIN = R"js(
var emitter = use("emitter");
this.transform = os.make_transform();
var e = this.spawn("emitter");
e.life = 1e9;
e.grow_for = 1e6;
e.burst(10000);
for (var i = 0; i < e.particles.length; i++) e.particles[i].body.velocity = [1, 2];
figure("live_particles", e.particles.length);
// The best step of many, each followed by the clean of the transforms a
// frame makes, outside the time; then steps and cleans together.
function best_ms(n, fn, after) {
  var best = Infinity;
  for (var k = 0; k < n; k++) {
    var t0 = os.now();
    fn();
    best = Math.min(best, os.now() - t0);
    if (after) after();
  }
  return best * 1000;
}
figure("step_ms", best_ms(60, () => e.step(1 / 60), () => os.clean_transforms()));
figure("step_and_clean_ms", best_ms(60, function () {
  e.step(1 / 60);
  os.clean_transforms();
}));
// The two transform calls a step makes for each particle, alone.
var ts = e.particles.map(p => p.transform), d = [0, 0, 0];
figure("moves_and_scales_alone_ms", best_ms(60, function () {
  for (var k = 0; k < ts.length; k++) {
    ts[k].move(d);
    ts[k].scale = 1;
  }
}, () => os.clean_transforms()));
console.print("done\n");
os.exit(0);
)js";

void BM_EmitterStep10000(benchmark::State &state) {
  game_figures(state, "emitter", {{"main.js", MAIN}});
}

}  // namespace

// One iteration is enough because the script repeats each piece of work 60 times itself and keeps
// the best.
BENCHMARK(BM_EmitterStep10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
