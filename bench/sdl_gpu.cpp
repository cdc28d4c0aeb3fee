// Whole frames of the GPU back end against the 2D back end, each in a game
// of its own run by the program on a 1280 x 720 window under the display
// (run it under xvfb-run: Vulkan is lavapipe there): 10,000 and 100,000
// sprites of one 32 x 32 image at random places, 10,000 sprites of two
// images alternating (a draw each), and a frame whose target is kept
// against one made anew every frame. A game's figure is the median of seven
// batches' milliseconds a frame; the ratios are the 2D back end's frame time
// over the GPU back end's, so above 1 the GPU back end is the faster.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>
#include "support/game_bench.h"

namespace {

// Shared by both games: the scene and the frame timing.
const char *const SCENE = R"js(
function figure(name, value) { console.print("figure " + name + " " + value + "\n"); }
var seed = 1;
function random() {
  seed = (seed * 16807) % 2147483647;
  return seed / 2147483647;
}
function sprites(n, images) {
  var list = [];
  for (var i = 0; i < n; i++)
    list.push({type: "sprite", image: images[i % images.length],
      rect: {x: random() * 1280 - 656, y: random() * 720 - 376, width: 32, height: 32}});
  return list;
}
// The median over seven batches of the milliseconds a frame takes.
function frame_ms(frames, frame) {
  for (var w = 0; w < 5; w++) frame(w);
  var batches = [];
  for (var b = 0; b < 7; b++) {
    var t0 = os.now();
    for (var f = 0; f < frames; f++) frame(f);
    batches.push((os.now() - t0) * 1000 / frames);
  }
  batches.sort(function (x, y) { return x - y; });
  return batches[3];
}
function surface(color) {
  var s = use("graphics").make_surface([32, 32]);
  s.fill(color);
  return s;
}
var queue = [];
vantrel.hud = function () {};
)js";

const char *const GPU_GAME = R"js(
var back_end = use("sdl_gpu");
back_end.initialize({width: 1280, height: 720});
var one = [back_end.load_texture(surface([1, 0.5, 0, 1]))];
var two = [one[0], back_end.load_texture(surface([0, 0.5, 1, 1]))];
vantrel.draw = function () { back_end.queue(queue); };
function frame() {
  back_end.setup_draw();
  back_end.setup_hud();
  back_end.present();
}
queue = sprites(10000, one);
figure("gpu_10k_ms", frame_ms(20, frame));
queue = sprites(100000, one);
figure("gpu_100k_ms", frame_ms(5, frame));
queue = sprites(10000, two);
figure("gpu_10k_draws_ms", frame_ms(20, frame));
queue = sprites(1000, one);
figure("target_kept_ms", frame_ms(20, frame));
figure("target_new_ms", frame_ms(20, function (f) {
  vantrel.camera.size = f % 2 ? [1280, 720] : [1280, 719];
  frame();
}));
console.print("done\n");
)js";

// The shipped 2D back end opens a 500 x 500 window; here it gets the same
// 1280 x 720 one.
const char *const RENDER_GAME = R"js(
var engine_start = vantrel.engine_start;
vantrel.engine_start = function () { return engine_start({width: 1280, height: 720}); };
var render = use("render");
render.initialize();
var one = [render.load_texture(surface([1, 0.5, 0, 1]))];
vantrel.draw = function () { render.queue(queue); };
function frame() {
  render.setup_draw();
  render.setup_hud();
  render.present();
}
queue = sprites(10000, one);
figure("render_10k_ms", frame_ms(20, frame));
queue = sprites(100000, one);
figure("render_100k_ms", frame_ms(5, frame));
console.print("done\n");
)js";

std::map<std::string, double> run_game(const std::string &name, const char *main) {
  fs::path dir = game_dir(name);
  write_file(dir / "main.js", std::string(SCENE) + main);
  return run_for_figures(dir);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The two games take turns, three times, so a change in the machine's load
// falls on both; each figure is the median of its three.
void BM_frames_against_the_2d_back_end(benchmark::State &state) {
  // The window goes to the display, where the GPU device can present.
  if (getenv("DISPLAY")) setenv("SDL_VIDEO_DRIVER", "x11", 0);
  std::map<std::string, std::vector<double>> runs;
  for (auto _ : state)
    for (int round = 0; round < 3; round++)
      for (const auto &game : {run_game("sdl_gpu", GPU_GAME), run_game("sdl_render", RENDER_GAME)})
        for (const auto &[key, value] : game) runs[key].push_back(value);
  if (runs.size() < 7) {
    state.SkipWithError("a game printed too few figures");
    return;
  }
  for (const auto &[key, values] : runs) state.counters[key] = median(values);
  state.counters["ratio_10k"] = median(runs["render_10k_ms"]) / median(runs["gpu_10k_ms"]);
  state.counters["ratio_100k"] = median(runs["render_100k_ms"]) / median(runs["gpu_100k_ms"]);
}
BENCHMARK(BM_frames_against_the_2d_back_end)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
