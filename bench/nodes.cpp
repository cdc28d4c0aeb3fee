// The node editor alone: a frame of 200 nodes, each with an input and an
// output row, and 400 links.
#include "nodes/nodes.h"
#include <benchmark/benchmark.h>
#include "support/gui_context.h"

namespace {

void nodes_and_links(benchmark::State &state) {
  gui_context gui;
  nodes_context *nodes = nodes_create_context();
  nodes_set_context(nodes);
  for (auto _ : state) {
    gui.frame([] {
      nodes_begin_editor();
      for (int n = 0; n < 200; n++) {
        nodes_begin_node(n);
        ImGui::Text("node %d", n);
        nodes_begin_input(1000 + n);
        ImGui::TextUnformatted("in");
        nodes_end_attribute();
        nodes_begin_output(2000 + n);
        ImGui::TextUnformatted("out");
        nodes_end_attribute();
        nodes_end_node();
      }
      for (int l = 0; l < 400; l++) nodes_link(l, 2000 + l % 200, 1000 + (l * 7 + 1) % 200);
      nodes_end_editor();
    });
  }
  nodes_destroy_context(nodes);
}

}  // namespace

BENCHMARK(nodes_and_links)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
