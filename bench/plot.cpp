// The plot widget alone: a frame with one line series of 10,000 points,
// shaded and not.
#include "plot/plot.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>
#include "support/gui_context.h"

namespace {

void line_of_points(benchmark::State &state) {
  gui_context gui;
  plot_context *plots = plot_create_context();
  plot_set_context(plots);
  std::vector<plot_point> points;
  for (int i = 0; i < 10000; i++) points.push_back({static_cast<double>(i), std::sin(i / 100.0)});
  bool shaded = state.range(0) != 0;
  for (auto _ : state) {
    gui.frame([&] {
      if (plot_begin("p", ImVec2(0, 0))) {
        plot_line("sin", points.data(), points.size(), shaded);
        plot_end();
      }
    });
  }
  plot_destroy_context(plots);
}

}  // namespace

BENCHMARK(line_of_points)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
