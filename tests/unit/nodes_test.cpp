// The node editor in a bare ImGui context with synthetic mouse input.
#include "nodes/nodes.h"
#include <gtest/gtest.h>
#include <functional>
#include <vector>
#include "support/gui_context.h"

namespace {

// Drives the node editor one frame at a time with a scripted mouse and checks what it reports
// back: positions, hover, new links, panning and draw order. frame() submits one small scene anew
// on each call, and drag() plays a whole press, move and release over a run of such frames. A
// mouse change made through gui is seen by the editor in the next frame, so the tests move or
// press first, run a frame, and ask afterwards. Positions are read back from the editor instead of
// being written down as constants.
struct Nodes : ::testing::Test {
  // Declared first, since members are built in declaration order and the ImGui context has to be
  // up when nodes_create_context() runs. The destructor body runs before members are destroyed, so
  // the editor context goes while gui is still alive.
  gui_context gui;
  nodes_context *nodes = nodes_create_context();

  Nodes() { nodes_set_context(nodes); }
  ~Nodes() override { nodes_destroy_context(nodes); }

  // Node 1 with output 10, node 2 with input 20 and output 21, a link from
  // 10 to 20; extra draws more inside the editor.
  void frame(const std::function<void()> &extra = [] {}) {
    gui.frame([&] {
      nodes_begin_editor();
      nodes_begin_node(1);
      ImGui::TextUnformatted("first node");
      nodes_begin_output(10);
      ImGui::TextUnformatted("out");
      nodes_end_attribute();
      nodes_end_node();
      nodes_begin_node(2);
      nodes_begin_input(20);
      ImGui::TextUnformatted("in");
      nodes_end_attribute();
      nodes_begin_output(21);
      ImGui::TextUnformatted("out too");
      nodes_end_attribute();
      nodes_end_node();
      nodes_link(100, 10, 20);
      // Runs once the shared nodes are submitted, so extra may link to pin 10, and while the
      // editor is still open to take more nodes.
      extra();
      nodes_end_editor();
    });
  }

  // A failed lookup is reported with the attribute's number, but the test carries on, because
  // EXPECT_TRUE is not fatal.
  ImVec2 pin(int attribute) {
    ImVec2 p(0, 0);
    EXPECT_TRUE(nodes_pin_position(attribute, &p)) << attribute;
    return p;
  }

  ImVec2 position(int node) {
    ImVec2 p(0, 0);
    EXPECT_TRUE(nodes_node_position(node, &p)) << node;
    return p;
  }

  // Presses at from, moves to to in steps, releases there.
  void drag(ImVec2 from, ImVec2 to, int button = 0, const std::function<void()> &extra = [] {}) {
    // One frame with the button still up lets the editor see what lies under the mouse before the
    // press arrives.
    gui.move(from);
    frame(extra);
    gui.button(button, true);
    frame(extra);
    for (int i = 1; i <= 4; i++) {
      // Float arithmetic, so the steps are even and the last one lands on the target: from x 700
      // to 650 gives 687.5, 675, 662.5 and 650.
      gui.move(ImVec2(from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4));
      frame(extra);
    }
    gui.button(button, false);
    frame(extra);
  }
};

TEST_F(Nodes, NewNodesAreLaidOutAndKeepTheirPlace) {
  frame();
  ImVec2 first = position(1), second = position(2);
  EXPECT_NE(first.x, second.x);
  for (int i = 0; i < 5; i++) frame();
  EXPECT_EQ(position(1).x, first.x);
  EXPECT_EQ(position(2).y, second.y);
  // A frame that leaves node 2 out does not forget it.
  gui.frame([] {
    nodes_begin_editor();
    nodes_begin_node(1);
    ImGui::TextUnformatted("alone");
    nodes_end_node();
    nodes_end_editor();
  });
  frame();
  EXPECT_EQ(position(2).x, second.x);
}

TEST_F(Nodes, DraggingABodyMovesItsNode) {
  frame();
  frame();
  ImVec2 before = position(1);
  // A point up and left of pin 10, inside the body of node 1 and clear of the pin, so the press
  // takes hold of the node and does not start a link.
  ImVec2 grab(pin(10).x - 30, pin(10).y - 25);
  drag(grab, ImVec2(grab.x + 40, grab.y + 30));
  frame();
  EXPECT_FLOAT_EQ(position(1).x, before.x + 40);
  EXPECT_FLOAT_EQ(position(1).y, before.y + 30);
  for (int i = 0; i < 3; i++) frame();
  EXPECT_FLOAT_EQ(position(1).x, before.x + 40) << "positions persist";
}

// Node 2 starts on top of node 1; node 1, dragged onto it, comes on top.
TEST_F(Nodes, TheNodeTouchedLastIsOnTop) {
  frame();
  frame();
  ImVec2 p1 = position(1), p2 = position(2);
  ImVec2 inside2(pin(20).x + 12, pin(20).y);
  gui.move(inside2);
  frame();
  frame();
  int hovered = 0;
  ASSERT_TRUE(nodes_node_hovered(&hovered));
  EXPECT_EQ(hovered, 2);
  ImVec2 grab1(pin(10).x - 30, pin(10).y - 25);
  // Moving by p2 - p1 puts node 1 where node 2 stands. inside2 then lies in both nodes, and only
  // the stacking order decides which one is hovered.
  drag(grab1, ImVec2(grab1.x + (p2.x - p1.x), grab1.y + (p2.y - p1.y)));
  frame();
  ASSERT_FLOAT_EQ(position(1).x, p2.x);
  gui.move(inside2);
  frame();
  frame();
  ASSERT_TRUE(nodes_node_hovered(&hovered));
  EXPECT_EQ(hovered, 1);
  // And it is drawn last: in draw order, the hovered node's background
  // (node 1 now) follows every plain node background.
  const ImU32 plain = IM_COL32(52, 52, 60, 245), lit = IM_COL32(72, 72, 84, 245);
  int order = 0, last_plain = -1, first_lit = -1;
  ImDrawData *data = ImGui::GetDrawData();
  ASSERT_NE(data, nullptr);
  for (ImDrawList *list : data->CmdLists)
    for (const ImDrawCmd &cmd : list->CmdBuffer)
      for (unsigned e = 0; e < cmd.ElemCount; e++, order++) {
        // Index values are relative to the command's VtxOffset, so it must be added to reach the
        // vertex. order keeps counting across commands and lists, which makes the two positions
        // comparable over the whole frame.
        ImU32 col = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + e]].col;
        if (col == plain) last_plain = order;
        if (col == lit && first_lit < 0) first_lit = order;
      }
  ASSERT_GE(last_plain, 0);
  // first_lit stays -1 when no lit background was drawn, and that fails here as well.
  EXPECT_GT(first_lit, last_plain);
}

TEST_F(Nodes, DraggingPinToPinMakesALink) {
  struct row {
    int from, to;
    bool made;
  };
  // Pins 10 and 21 are outputs and 20 is an input. An output and an input join in either
  // direction, while two outputs, or a pin with itself, do not. The ids come back in drag order:
  // 20 dragged to 10 reports start 20 and end 10.
  const row rows[] = {{10, 20, true}, {20, 10, true}, {10, 21, false}, {21, 10, false}, {20, 20, false}};
  for (const row &r : rows) {
    frame();
    frame();
    int start = 0, end = 0;
    bool made = false;
    ImVec2 from = pin(r.from), to = pin(r.to);
    gui.move(from);
    frame();
    gui.button(0, true);
    frame();
    for (int i = 1; i <= 4; i++) {
      gui.move(ImVec2(from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4));
      frame();
    }
    gui.button(0, false);
    frame();
    made = nodes_link_created(&start, &end);
    EXPECT_EQ(made, r.made) << r.from << " to " << r.to;
    if (r.made) {
      EXPECT_EQ(start, r.from);
      EXPECT_EQ(end, r.to);
    }
    frame();
    EXPECT_FALSE(nodes_link_created(&start, &end)) << "told once";
  }
}

TEST_F(Nodes, LinksAndNodesAreHovered) {
  frame();
  frame();
  ImVec2 a = pin(10), b = pin(20);
  // The curve passes through the middle of its ends.
  gui.move(ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2));
  frame();
  frame();
  int id = 0;
  ASSERT_TRUE(nodes_link_hovered(&id));
  EXPECT_EQ(id, 100);
  EXPECT_FALSE(nodes_node_hovered(&id));
  gui.move(ImVec2(a.x - 30, a.y - 20));
  frame();
  frame();
  ASSERT_TRUE(nodes_node_hovered(&id));
  EXPECT_EQ(id, 1);
  EXPECT_FALSE(nodes_link_hovered(&id));
}

TEST_F(Nodes, PanningMovesEveryNodeOnScreen) {
  struct row {
    int button;
  };
  const row rows[] = {{2}, {0}};
  for (const row &r : rows) {
    frame();
    frame();
    // Read again for each button, as the first pan has already shifted the view.
    ImVec2 before = pin(20);
    ImVec2 empty(700, 500);
    drag(empty, ImVec2(empty.x - 50, empty.y + 20), r.button);
    frame();
    EXPECT_FLOAT_EQ(pin(20).x, before.x - 50) << r.button;
    EXPECT_FLOAT_EQ(pin(20).y, before.y + 20) << r.button;
  }
}

TEST_F(Nodes, MinimapClickMovesTheView) {
  auto mini = [] { nodes_minimap(0.25f); };
  // The minimap has to be submitted in every frame that should show it, so mini also goes through
  // drag().
  frame(mini);
  frame(mini);
  ImVec2 before = pin(20);
  // The minimap sits in the top-left corner; a click in it recentres.
  drag(ImVec2(30, 30), ImVec2(30, 30), 0, mini);
  frame(mini);
  EXPECT_TRUE(pin(20).x != before.x || pin(20).y != before.y);
  int id = 0;
  gui.move(ImVec2(30, 30));
  frame(mini);
  frame(mini);
  EXPECT_FALSE(nodes_node_hovered(&id)) << "the minimap covers the canvas";
}

TEST_F(Nodes, ManyNodesGetChannelsOfTheirOwn) {
  auto many = [] {
    for (int i = 0; i < 60; i++) {
      nodes_begin_node(1000 + i);
      ImGui::Text("node %d", i);
      nodes_begin_input(5000 + i);
      ImGui::TextUnformatted("in");
      nodes_end_attribute();
      nodes_end_node();
      // Node 0 gets no link, so the links are 9001 to 9059, all leaving the shared output 10.
      if (i) nodes_link(9000 + i, 10, 5000 + i);
    }
  };
  frame(many);
  frame(many);
  ImVec2 p;
  EXPECT_TRUE(nodes_node_position(1059, &p));
  EXPECT_TRUE(nodes_pin_position(5059, &p));
  ImDrawData *data = ImGui::GetDrawData();
  ASSERT_NE(data, nullptr);
  EXPECT_GT(data->TotalVtxCount, 60 * 20);
}

TEST_F(Nodes, NodesWaitForTheirEditor) {
  // Uses gui.frame directly, because the answers change within a single frame and must be asked
  // between the begin and end calls.
  gui.frame([] {
    EXPECT_FALSE(nodes_editor_active());
    EXPECT_FALSE(nodes_can_begin_node());
    nodes_begin_editor();
    EXPECT_TRUE(nodes_can_begin_node());
    ImGui::Columns(2);
    EXPECT_FALSE(nodes_can_begin_node()) << "columns split the canvas's draw list";
    ImGui::Columns(1);
    nodes_begin_node(7);
    EXPECT_FALSE(nodes_can_begin_node());
    EXPECT_TRUE(nodes_node_active());
    nodes_begin_input(1);
    EXPECT_TRUE(nodes_attribute_active());
    nodes_end_attribute();
    nodes_end_node();
    nodes_end_editor();
    EXPECT_FALSE(nodes_editor_active());
  });
}

}  // namespace
