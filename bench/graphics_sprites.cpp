// A frame's sprite work from script: the queue of 10,000 sprite objects on 4
// layers of two images each, culling and a reused sprite mesh; and, in the
// same run, LÖVE filling a SpriteBatch with the same 10,000 sprites.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "host/funclist.h"
#include "jsffi/graphics/sprites.h"
#include "support/actor_context.h"

namespace {

const js_function_entry SPRITE_FUNCTIONS[] = {
    {"make_sprite", 1, js_make_sprite},
    {"make_sprite_queue", 4, js_make_sprite_queue},
    {"make_sprite_mesh", 2, js_make_sprite_mesh},
    {"cull_sprites", 2, js_cull_sprites},
};

// Sprite 5 is on layer 1 and takes image 1 * 2 + (5 >> 2) % 2 = 3. The elements spread over x from
// -1000 to 999 and y from -450 to 440, wider than the 1280 x 720 camera view, so culling has
// sprites to keep and to drop. Transforms are cleaned here so that their first clean is not timed.
const char SCENE[] = R"(
var images = [];
for (var i = 0; i < 8; i++) images.push({rect: {x: 0, y: 0, width: 1, height: 1}, rect_px: {x: 0, y: 0, width: 16, height: 16}});
var sprites = [], elements = [];
for (var i = 0; i < 10000; i++) {
  var layer = i % 4;
  var s = g.make_sprite({pos: [(i * 7919) % 1000, (i % 90) * 10], center: [0.5, 0.5], scale: [1, 1], rotation: i / 10000, layer: layer});
  s.set_image(images[layer * 2 + (i >> 2) % 2]);
  sprites.push(s);
  var t = os.make_transform(); t.pos = [(i * 7919) % 2000 - 1000, (i % 90) * 10 - 450, 0];
  elements.push({transform: t, rect: {x: i % 100, y: i % 77, width: 16, height: 16}, src: {x: 0, y: 0, width: 1, height: 1}, color: [1, 1, 1, 1]});
}
os.clean_transforms();
var camera = {size: [1280, 720], transform: os.make_transform(), ortho: true, anchor: [0.5, 0.5]};
os.clean_transforms();
var mesh = g.make_sprite_mesh(elements);
)";

// Carries the queue's time from ratio_reporter to main; it stays 0 when that benchmark was
// filtered out.
double queue_frame_ms = 0;

void script_benchmark(benchmark::State &state, const char *call) {
  // Each call builds its own context and scene, so the benchmarks share no script state.
  actor_context ac;
  JSValue g = JS_NewObject(ac.ctx);
  set_functions(ac.ctx, g, SPRITE_FUNCTIONS);
  JSValue global = JS_GetGlobalObject(ac.ctx);
  // The property takes over g, so only the global object is released.
  JS_SetPropertyStr(ac.ctx, global, "g", g);
  JS_FreeValue(ac.ctx, global);
  std::string setup = ac.run(SCENE);
  JSValue fn = ac.eval(call);
  for (auto _ : state) {
    JSValue r = JS_Call(ac.ctx, fn, JS_UNDEFINED, 0, nullptr);
    if (JS_IsException(r)) {
      JSValue e = JS_GetException(ac.ctx);
      state.SkipWithError(ac.thrown_text(e).c_str());
      JS_FreeValue(ac.ctx, e);
      // SkipWithError does not leave a running loop by itself, hence the break.
      break;
    }
    JS_FreeValue(ac.ctx, r);
  }
  JS_FreeValue(ac.ctx, fn);
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}

void BM_make_sprite_queue(benchmark::State &state) {
  script_benchmark(state, "(function () { return g.make_sprite_queue(sprites); })");
}
// MinTime becomes part of the benchmark's name, which ratio_reporter compares; change it there too
// or the ratio is lost.
BENCHMARK(BM_make_sprite_queue)->Unit(benchmark::kMillisecond)->MinTime(1);

void BM_cull_sprites(benchmark::State &state) {
  script_benchmark(state, "(function () { return g.cull_sprites(elements, camera); })");
}
BENCHMARK(BM_cull_sprites)->Unit(benchmark::kMillisecond)->MinTime(1);

// Passing the mesh that SCENE built is what makes this the reuse case.
void BM_make_sprite_mesh_reused(benchmark::State &state) {
  script_benchmark(state, "(function () { return g.make_sprite_mesh(elements, mesh); })");
}
BENCHMARK(BM_make_sprite_mesh_reused)->Unit(benchmark::kMillisecond)->MinTime(1);

// LÖVE's median frame, run as its own program under a display server.
double love_frame_ms(std::string *version) {
  std::string cmd = std::string("xvfb-run -a love ") + VANTREL_BENCH_FIXTURES + "/love_spritebatch 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  // When love is missing the shell still starts, no line matches, and the result is -1 as well.
  if (!p) return -1;
  char line[256];
  double ms = -1;
  while (fgets(line, sizeof line, p)) {
    if (sscanf(line, "frame_ms %lf", &ms) == 1) continue;
    // strcspn counts the characters before the newline, which keeps it out of the printed name.
    if (std::string(line).rfind("love ", 0) == 0) *version = std::string(line, strcspn(line, "\n"));
  }
  pclose(p);
  return ms;
}

class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  // The time is per iteration in the benchmark's own unit, milliseconds here, so it compares
  // directly with LÖVE's figure.
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      if (r.benchmark_name() == "BM_make_sprite_queue/min_time:1.000") queue_frame_ms = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::string version = "love (not installed)";
  // Runs after the benchmarks, so the two programs do not compete for the machine and
  // queue_frame_ms is already set.
  double love = love_frame_ms(&version);
  if (love > 0 && queue_frame_ms > 0)
    printf("%s SpriteBatch of 10,000: %.3f ms a frame; make_sprite_queue: %.3f ms; ratio (ours / LOVE) %.2f\n",
           version.c_str(), love, queue_frame_ms, queue_frame_ms / love);
  else
    printf("%s: no peer figure\n", version.c_str());
  return 0;
}
