// The UI layout module: laying out 500 items (draw) and drawing their boxes
// (draw_commands) through a back end that draws nothing, with fonts that
// measure 8 pixels a character.
#include <benchmark/benchmark.h>
#include "support/game_bench.h"

namespace {

const char *NULL_RENDER = R"js(
var render = {};
for (var name of ["settings", "pipeline", "rects", "rectangle", "point", "line", "image", "slice9", "queue"])
  render[name] = function () {};
return render;
)js";

// Fonts as the layout reads them, without baking one.
const char *GRAPHICS = R"js(
var graphics = this;
var fonts = {};
graphics.get_font = function (path) {
  if (!fonts[path]) fonts[path] = {texture: {}, text_size(t) { return [8 * String(t).length, 16]; }};
  return fonts[path];
};
graphics.make_text_buffer = function (text) { return {num_indices: 6 * String(text).length}; };
return graphics;
)js";

const char *MAIN = R"js(
var clay = use("clay");
function frame() {
  return clay.draw([1280, 720], function () {
    for (var col = 0; col < 10; col++) {
      clay.vstack({child_gap: 2, padding: 1}, function () {
        for (var i = 0; i < 49; i++) clay.text("item " + i, {margin: 1, background_color: [0, 0, 0, 1]});
      });
    }
  });
}
var boxes = frame();
figure("items", boxes.length);
figure("draw_ms", time_us(200, frame) / 1000);
figure("draw_commands_ms", time_us(200, () => clay.draw_commands(boxes, [0, 0], [100, 100])) / 1000);
console.print("done\n");
os.exit(0);
)js";

void BM_ClayFrameOf500Items(benchmark::State &state) {
  game_figures(state, "clay", {{"render.js", NULL_RENDER}, {"graphics.js", GRAPHICS}, {"main.js", MAIN}});
}

}  // namespace

BENCHMARK(BM_ClayFrameOf500Items)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
