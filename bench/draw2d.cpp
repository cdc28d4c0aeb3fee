// The immediate drawing module's rasterisers through a back end that only
// counts what it is given: strips made per millisecond for a radius-100
// circle fill and ring and for a 200 x 100 rounded rect of radius 20,
// filled and outlined; and the interpreter's own ceiling for such work.
#include <benchmark/benchmark.h>
#include "support/game_bench.h"

namespace {

const char *NULL_RENDER = R"js(
// Draws nothing; counts the strips and points it is handed.
var render = {strips: 0};
render.settings = function () {};
render.pipeline = function () {};
render.rects = function (list) { render.strips += list.length; };
render.rectangle = function () { render.strips += 1; };
render.point = function (list) { render.strips += list.length; };
render.line = function () {};
return render;
)js";

const char *MAIN = R"js(
var render = use("render");
var draw = use("draw2d");
var shapes = {
  circle_fill: () => draw.circle([0, 0], 100, {thickness: 0}),
  circle_ring: () => draw.circle([0, 0], 100, {thickness: 4}),
  circle_arc: () => draw.circle([0, 0], 100, {thickness: 0, start: 0.1, end: 0.6}),
  rounded_fill: () => draw.rectangle({x: 0, y: 0, width: 200, height: 100}, {thickness: 0, radius: 20}),
  rounded_outline: () => draw.rectangle({x: 0, y: 0, width: 200, height: 100}, {thickness: 3, radius: 20})
};
for (var name of Object.keys(shapes)) {
  render.strips = 0;
  shapes[name]();
  var per_call = render.strips;
  var us = time_us(2000, shapes[name]);
  figure(name + "_strips", per_call);
  figure(name + "_us", us);
  figure(name + "_strips_per_ms", per_call / us * 1000);
}
// The ceiling for any script rasteriser here: filling the four fields of a
// kept rect object, as each strip does, and nothing else.
var kept = {x: 0, y: 0, width: 0, height: 1};
figure("rect_fills_per_ms", 1000 / time_us(20000, function () {
  for (var k = 0; k < 100; k++) {
    kept.x = k;
    kept.y = k;
    kept.width = 3;
    kept.height = 1;
  }
}) * 100);
console.print("done\n");
os.exit(0);
)js";

void BM_Draw2dRasterisers(benchmark::State &state) {
  game_figures(state, "draw2d", {{"render.js", NULL_RENDER}, {"main.js", MAIN}});
}

}  // namespace

BENCHMARK(BM_Draw2dRasterisers)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
