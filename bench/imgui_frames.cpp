// The developer GUI from script, CPU time per frame (newframe to prepend,
// the upload included): the developer menu with 1,000 widgets, a line
// series of 10,000 points, 200 nodes with 400 links. Run under a display
// server (xvfb-run -a); the GPU device is lavapipe's there.
#include <benchmark/benchmark.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include "support/imgui_harness.h"

namespace {

// imgui.js over the harness's native module, as the bootstrap runs it.
bool load_menu(gui_harness &h) {
  std::ifstream file(std::string(VANTREL_SOURCE_DIR) + "/scripts/modules/imgui.js");
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::string setup = "vantrel.DOC = Symbol('doc'); vantrel.imgui = function () {};"
                      "globalThis.menu = (function () {" + text + "\n}).call(imgui); 'loaded'";
  return h.run(setup) == "loaded";
}

// The GUI at 1280 x 720, or null with the benchmark skipped.
std::unique_ptr<gui_harness> harness(benchmark::State &state) {
  try {
    return std::make_unique<gui_harness>(1280, 720);
  } catch (const std::runtime_error &e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
}

void run_frames(benchmark::State &state, gui_harness &h, const std::string &frame) {
  for (auto _ : state) {
    std::string r = h.run(frame);
    std::string ended = h.end_frame();
    if (r != "ok" || !ended.empty()) {
      state.SkipWithError((r + " " + ended).c_str());
      break;
    }
  }
}

void menu_and_widgets(benchmark::State &state) {
  std::unique_ptr<gui_harness> made = harness(state);
  if (!made) return;
  gui_harness &h = *made;
  if (!load_menu(h)) {
    state.SkipWithError("imgui.js did not load");
    return;
  }
  h.run("var values = []; for (var i = 0; i < 1000; i++) values.push(i % 7);"
        "function widgets() { for (var i = 0; i < 1000; i++) { switch (i % 4) {"
        "  case 0: imgui.text('line ' + i); break;"
        "  case 1: imgui.button('button ' + i); break;"
        "  case 2: values[i] = imgui.checkbox('box ' + i, values[i] > 3) ? 5 : 1; break;"
        "  case 3: values[i] = imgui.slider('slider ' + i, values[i], 0, 10); break; } } }");
  run_frames(state, h, "menu.vantrel_menu(); imgui.window('widgets', widgets); 'ok'");
}

void line_series(benchmark::State &state) {
  std::unique_ptr<gui_harness> made = harness(state);
  if (!made) return;
  gui_harness &h = *made;
  h.run("var points = []; for (var i = 0; i < 10000; i++) points.push([i, Math.sin(i / 100)]);");
  run_frames(state, h, "imgui.newframe(); imgui.window('plot', () => imgui.plot('p', () => imgui.lineplot('sin', points))); 'ok'");
}

void nodes_and_links(benchmark::State &state) {
  std::unique_ptr<gui_harness> made = harness(state);
  if (!made) return;
  gui_harness &h = *made;
  h.run("function graph() { for (var n = 0; n < 200; n++) imgui.node(n, () => { imgui.text('node ' + n);"
        "  imgui.nodein(1000 + n, () => imgui.text('in')); imgui.nodeout(2000 + n, () => imgui.text('out')); });"
        "  for (var l = 0; l < 400; l++) imgui.nodelink(l, 2000 + (l % 200), 1000 + ((l * 7 + 1) % 200)); }");
  run_frames(state, h, "imgui.newframe(); imgui.window('graph', () => imgui.startnode(graph)); 'ok'");
}

}  // namespace

BENCHMARK(menu_and_widgets)->Unit(benchmark::kMillisecond);
BENCHMARK(line_series)->Unit(benchmark::kMillisecond);
BENCHMARK(nodes_and_links)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
