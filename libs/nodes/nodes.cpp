// The node editor. Everything a frame draws is recorded as it is drawn;
// the mouse acts on it when the editor ends, and what it changes (positions,
// panning, the order on top) shows from the next frame.
#include "nodes/nodes.h"
#include <imgui_internal.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

const float NODE_PADDING = 8;
const float NODE_ROUNDING = 4;
const float PIN_RADIUS = 4;
// Reach of the mouse in pixels, wider than what is drawn: a pin of radius 4 answers within 8, a
// link 3 thick within 6 of its centre line.
const float PIN_HOVER = 8;
const float LINK_HOVER = 6;
const float LINK_THICKNESS = 3;
const float GRID_STEP = 32;
const float MINIMAP_PADDING = 8;
const ImVec2 FIRST_NODE(20, 20);
const ImVec2 NODE_SPACING(180, 140);
const int NODES_PER_ROW = 4;
// The editor's size in a window still sizing itself to its contents, which
// would otherwise shrink to nothing around it.
const ImVec2 DEFAULT_SIZE(500, 350);
// Positions and panning stay within this: the GUI turns positions into
// integers, which must not overflow.
const float CANVAS_LIMIT = 1e6f;

const ImU32 CANVAS = IM_COL32(30, 30, 36, 255);
const ImU32 GRID = IM_COL32(60, 60, 70, 120);
const ImU32 NODE = IM_COL32(52, 52, 60, 245);
const ImU32 NODE_HOVERED = IM_COL32(72, 72, 84, 245);
const ImU32 NODE_BORDER = IM_COL32(110, 110, 125, 255);
const ImU32 PIN = IM_COL32(53, 150, 250, 255);
const ImU32 PIN_HOVERED = IM_COL32(120, 190, 255, 255);
const ImU32 LINK = IM_COL32(61, 133, 224, 255);
const ImU32 LINK_HOVERED = IM_COL32(120, 180, 255, 255);
const ImU32 MINIMAP = IM_COL32(20, 20, 24, 200);
const ImU32 MINIMAP_NODE = IM_COL32(110, 110, 125, 255);
const ImU32 MINIMAP_VIEW = IM_COL32(255, 255, 255, 160);

enum drag_mode { DRAG_NONE, DRAG_NODE, DRAG_LINK, DRAG_PAN, DRAG_MINIMAP };

// What one editor keeps between frames, under its canvas window's ID. An id gains a position and a
// place in the order when it is first begun and keeps both in frames that don't draw it.
struct editor_state {
  std::unordered_map<int, ImVec2> positions;
  // Node ids bottom to top.
  std::vector<int> order;
  // Added to the canvas corner to get the origin of canvas units. There is no zoom, so a unit is a
  // pixel and mouse deltas apply unscaled.
  ImVec2 panning = ImVec2(0, 0);
  ImDrawListSplitter splitter;
  int last_node_count = 0;
  drag_mode drag = DRAG_NONE;
  int drag_button = 0;
  int drag_node = 0;
  int drag_pin = -1;
  bool hovered_node = false, hovered_link = false;
  int hovered_node_id = 0, hovered_link_id = 0;
  // An attribute id, with -1 for none, so attribute ids must not be negative.
  int hovered_pin = -1;
};

// A node begun this frame. Its index k in the list, not its id, picks its channels: 1 + 2k for the
// body and 2 + 2k for the contents.
struct frame_node {
  int id;
  ImRect rect;
};

// node is an index into nodes_context::nodes. pos.x stays 0 until the node ends, because an output
// sits on the right edge and the width isn't known earlier.
struct frame_pin {
  int attribute;
  bool output;
  ImVec2 pos;
  int node;
};

struct frame_link {
  int id, start, end;
};

}  // namespace

// current and last point into editors; an unordered_map keeps its elements in place when it grows,
// so they stay valid as editors are added. The nodes, pins and links are refilled by each editor.
struct nodes_context {
  std::unordered_map<ImGuiID, editor_state> editors;
  editor_state *current = nullptr;
  editor_state *last = nullptr;
  ImGuiWindow *canvas = nullptr;
  ImRect canvas_rect;
  ImVec2 origin;
  std::vector<frame_node> nodes;
  std::vector<frame_pin> pins;
  std::vector<frame_link> links;
  int node = -1;
  int attribute = -1;
  bool attribute_output = false;
  float minimap = 0;
  ImRect minimap_rect;
  ImRect minimap_bounds;
  float minimap_scale = 1;
  // What the last editor ended saw.
  bool created = false;
  int created_start = 0, created_end = 0;
  std::unordered_map<int, ImVec2> last_pins;
};

namespace {

nodes_context *g_nodes = nullptr;

ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

float bounded(float v) { return v < -CANVAS_LIMIT ? -CANVAS_LIMIT : v > CANVAS_LIMIT ? CANVAS_LIMIT : v; }

ImVec2 bounded(ImVec2 p) { return ImVec2(bounded(p.x), bounded(p.y)); }
ImVec2 sub(ImVec2 a, ImVec2 b) { return ImVec2(a.x - b.x, a.y - b.y); }

float distance(ImVec2 a, ImVec2 b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); }

// Grows the splitter while it is split; new channels start empty and get a
// draw command on first use.
void ensure_channels(ImDrawListSplitter &s, int count) {
  if (s._Count >= count) return;
  int old = s._Channels.Size;
  if (old < count) {
    s._Channels.reserve(count * 2);
    s._Channels.resize(count);
    // ImVector::resize leaves new elements unconstructed.
    for (int i = old; i < count; i++) IM_PLACEMENT_NEW(&s._Channels[i]) ImDrawChannel();
  }
  // These channels were used in an earlier frame and still hold its commands; emptying them keeps
  // the memory but not the drawing.
  for (int i = s._Count; i < old && i < count; i++) {
    s._Channels[i]._CmdBuffer.resize(0);
    s._Channels[i]._IdxBuffer.resize(0);
  }
  s._Count = count;
}

int depth_of(const editor_state &e, int id) {
  auto it = std::find(e.order.begin(), e.order.end(), id);
  return it == e.order.end() ? -1 : static_cast<int>(it - e.order.begin());
}

// Removing the old entry first keeps one entry per id: raising 3 in {3, 5, 8} gives {5, 8, 3}.
void bring_to_top(editor_state &e, int id) {
  auto it = std::find(e.order.begin(), e.order.end(), id);
  if (it != e.order.end()) e.order.erase(it);
  e.order.push_back(id);
}

// Puts each node's two channels in the order the nodes are stacked, bottom
// first, behind channel 0 (the canvas). The channel records are moved as
// plain bytes: their buffers change hands, nothing is copied or freed.
void stack_channels(nodes_context &c, editor_state &e) {
  size_t n = c.nodes.size();
  if (n < 2) return;
  std::vector<size_t> by_depth(n);
  for (size_t i = 0; i < n; i++) by_depth[i] = i;
  // Stable, so nodes begun twice under one id, which have equal depth, keep the order they were
  // drawn in.
  std::stable_sort(by_depth.begin(), by_depth.end(),
                   [&](size_t a, size_t b) { return depth_of(e, c.nodes[a].id) < depth_of(e, c.nodes[b].id); });
  const size_t size = sizeof(ImDrawChannel);
  std::vector<unsigned char> moved(size * 2 * n);
  ImDrawChannel *channels = e.splitter._Channels.Data;
  // With two nodes begun as A, B and B lower, by_depth is {1, 0}: channels 3 and 4 move to 1 and
  // 2, and 1 and 2 to 3 and 4. The current channel must be 0 here, as the splitter keeps the
  // current channel's live buffers in the draw list and not in its record.
  for (size_t j = 0; j < n; j++) memcpy(moved.data() + size * 2 * j, static_cast<void *>(&channels[1 + 2 * by_depth[j]]), size * 2);
  memcpy(static_cast<void *>(&channels[1]), moved.data(), size * 2 * n);
}

struct bezier {
  ImVec2 p1, p2, p3, p4;
};

// The curve sets off rightwards and arrives from the left, with a pull of half the horizontal
// distance but at least 30. From (0, 0) to (200, 50) the control points are (100, 0) and (100,
// 50). Drawing and hit-testing both use it, so they agree.
bezier link_curve(ImVec2 from, ImVec2 to) {
  float reach = std::fmax(std::fabs(to.x - from.x) * 0.5f, 30.0f);
  return {from, ImVec2(from.x + reach, from.y), ImVec2(to.x - reach, to.y), to};
}

const frame_pin *pin_of(const nodes_context &c, int attribute) {
  for (const frame_pin &p : c.pins)
    if (p.attribute == attribute) return &p;
  return nullptr;
}

// The pin nearest the mouse within reach, the upper node's first.
int pin_under(const nodes_context &c, const editor_state &e, ImVec2 mouse) {
  int best = -1, best_depth = -1;
  float best_distance = PIN_HOVER;
  for (size_t i = 0; i < c.pins.size(); i++) {
    const frame_pin &p = c.pins[i];
    float d = distance(p.pos, mouse);
    int depth = depth_of(e, c.nodes[static_cast<size_t>(p.node)].id);
    // Depth decides before distance: a pin 7 pixels away on the upper node beats one 1 pixel away
    // on a lower node.
    if (d < PIN_HOVER && (depth > best_depth || (depth == best_depth && d < best_distance))) {
      best = static_cast<int>(i);
      best_depth = depth;
      best_distance = d;
    }
  }
  return best;
}

int node_under(const nodes_context &c, const editor_state &e, ImVec2 mouse) {
  int best = -1, best_depth = -1;
  for (size_t i = 0; i < c.nodes.size(); i++) {
    int depth = depth_of(e, c.nodes[i].id);
    if (c.nodes[i].rect.Contains(mouse) && depth > best_depth) {
      best = static_cast<int>(i);
      best_depth = depth;
    }
  }
  return best;
}

int link_under(const nodes_context &c, ImVec2 mouse) {
  float tolerance = ImGui::GetStyle().CurveTessellationTol;
  // Backwards, since later links are drawn over earlier ones.
  for (size_t i = c.links.size(); i-- > 0;) {
    const frame_pin *a = pin_of(c, c.links[i].start), *b = pin_of(c, c.links[i].end);
    if (!a || !b) continue;
    bezier curve = link_curve(a->pos, b->pos);
    ImVec2 near = ImBezierCubicClosestPointCasteljau(curve.p1, curve.p2, curve.p3, curve.p4, mouse, tolerance);
    if (distance(near, mouse) < LINK_HOVER) return static_cast<int>(i);
  }
  return -1;
}

void draw_grid(nodes_context &c, editor_state &e) {
  ImDrawList *draw = c.canvas->DrawList;
  ImRect r = c.canvas_rect;
  draw->AddRectFilled(r.Min, r.Max, CANVAS);
  // fmod keeps the sign, so the lines follow the panning in both directions: -40 starts at -8 and
  // goes on at 24 and 56, while 40 starts at 8.
  for (float x = std::fmod(e.panning.x, GRID_STEP); x < r.GetWidth(); x += GRID_STEP)
    draw->AddLine(ImVec2(r.Min.x + x, r.Min.y), ImVec2(r.Min.x + x, r.Max.y), GRID);
  for (float y = std::fmod(e.panning.y, GRID_STEP); y < r.GetHeight(); y += GRID_STEP)
    draw->AddLine(ImVec2(r.Min.x, r.Min.y + y), ImVec2(r.Max.x, r.Min.y + y), GRID);
}

// Runs after the hit test, so a hovered link lights up in the same frame. A link with an end not
// drawn this frame is left out.
void draw_links(nodes_context &c, editor_state &e) {
  ImDrawList *draw = c.canvas->DrawList;
  for (const frame_link &l : c.links) {
    const frame_pin *a = pin_of(c, l.start), *b = pin_of(c, l.end);
    if (!a || !b) continue;
    bool hovered = e.hovered_link && e.hovered_link_id == l.id;
    bezier curve = link_curve(a->pos, b->pos);
    draw->AddBezierCubic(curve.p1, curve.p2, curve.p3, curve.p4, hovered ? LINK_HOVERED : LINK, LINK_THICKNESS);
  }
}

// The minimap's frame and scale: the nodes and the view fitted into its
// corner of the canvas.
void lay_out_minimap(nodes_context &c, editor_state &e) {
  ImVec2 size = c.canvas_rect.GetSize();
  ImVec2 min = add(c.canvas_rect.Min, ImVec2(MINIMAP_PADDING, MINIMAP_PADDING));
  c.minimap_rect = ImRect(min, add(min, ImVec2(size.x * c.minimap, size.y * c.minimap)));
  ImRect bounds(ImVec2(-e.panning.x, -e.panning.y), sub(size, e.panning));
  for (const frame_node &n : c.nodes) {
    bounds.Add(sub(n.rect.Min, c.origin));
    bounds.Add(sub(n.rect.Max, c.origin));
  }
  c.minimap_bounds = bounds;
  // The floor of 1 prevents a division by zero. The smaller scale wins so that both directions
  // fit: a 100 by 70 minimap over bounds of 1000 by 350 gives 0.1 and 0.2, so 0.1.
  float sx = c.minimap_rect.GetWidth() / std::fmax(bounds.GetWidth(), 1.0f);
  float sy = c.minimap_rect.GetHeight() / std::fmax(bounds.GetHeight(), 1.0f);
  c.minimap_scale = std::fmin(sx, sy);
}

ImVec2 minimap_point(const nodes_context &c, ImVec2 canvas_units) {
  ImVec2 d = sub(canvas_units, c.minimap_bounds.Min);
  return add(c.minimap_rect.Min, ImVec2(d.x * c.minimap_scale, d.y * c.minimap_scale));
}

void draw_minimap(nodes_context &c, editor_state &e) {
  ImDrawList *draw = c.canvas->DrawList;
  draw->AddRectFilled(c.minimap_rect.Min, c.minimap_rect.Max, MINIMAP);
  for (const frame_node &n : c.nodes)
    draw->AddRectFilled(minimap_point(c, sub(n.rect.Min, c.origin)), minimap_point(c, sub(n.rect.Max, c.origin)),
                        MINIMAP_NODE);
  ImVec2 view_min(-e.panning.x, -e.panning.y);
  draw->AddRect(minimap_point(c, view_min), minimap_point(c, add(view_min, c.canvas_rect.GetSize())), MINIMAP_VIEW);
}

// The view centred on the canvas point under the mouse in the minimap.
void pan_to_minimap_point(nodes_context &c, editor_state &e, ImVec2 mouse) {
  ImVec2 d = sub(mouse, c.minimap_rect.Min);
  ImVec2 at = add(c.minimap_bounds.Min, ImVec2(d.x / c.minimap_scale, d.y / c.minimap_scale));
  ImVec2 half(c.canvas_rect.GetWidth() / 2, c.canvas_rect.GetHeight() / 2);
  // The view's centre is half - panning, so panning is half - at: for a canvas 500 wide and at.x
  // 600, it becomes -350 and the view runs from 350 to 850.
  e.panning = bounded(sub(half, at));
}

// Picks what a fresh click starts. The middle button pans wherever it is pressed on the canvas;
// the left goes to the minimap first, then, unless an ImGui item wants it, to a pin, a node or the
// empty canvas.
void start_drag(nodes_context &c, editor_state &e, int pin, int node, bool on_minimap, bool item_busy) {
  bool left = ImGui::IsMouseClicked(0), middle = ImGui::IsMouseClicked(2);
  if (middle) {
    e.drag = DRAG_PAN;
    e.drag_button = 2;
  } else if (left && on_minimap) {
    e.drag = DRAG_MINIMAP;
    e.drag_button = 0;
  } else if (left && !item_busy) {
    e.drag_button = 0;
    if (pin >= 0) {
      e.drag = DRAG_LINK;
      e.drag_pin = pin;
      e.drag_node = c.pins[static_cast<size_t>(pin)].attribute;
    } else if (node >= 0) {
      e.drag = DRAG_NODE;
      e.drag_node = c.nodes[static_cast<size_t>(node)].id;
      // stack_channels runs later in the same nodes_end_editor, so the raised node is already on
      // top this frame.
      bring_to_top(e, e.drag_node);
    } else {
      e.drag = DRAG_PAN;
    }
  }
  if (e.drag == DRAG_NONE) return;
  // Holding ImGui's active id keeps other items from reacting to the mouse until the button is
  // released.
  ImGui::SetActiveID(c.canvas->GetID("##canvas_drag"), c.canvas);
  ImGui::FocusWindow(c.canvas);
}

void continue_drag(nodes_context &c, editor_state &e, int pin) {
  ImGuiIO &io = ImGui::GetIO();
  ImGuiID drag_id = c.canvas->GetID("##canvas_drag");
  // The active id was cleared or went to something else, so the drag is dropped and no link is
  // made.
  if (GImGui->ActiveId != drag_id) {
    e.drag = DRAG_NONE;
    return;
  }
  if (ImGui::IsMouseDown(e.drag_button)) {
    if (e.drag == DRAG_NODE) {
      auto it = e.positions.find(e.drag_node);
      if (it != e.positions.end()) it->second = bounded(add(it->second, io.MouseDelta));
    } else if (e.drag == DRAG_PAN) {
      e.panning = bounded(add(e.panning, io.MouseDelta));
    } else if (e.drag == DRAG_MINIMAP) {
      pan_to_minimap_point(c, e, io.MousePos);
    }
    return;
  }
  if (e.drag == DRAG_LINK && pin >= 0) {
    const frame_pin &from = c.pins[static_cast<size_t>(e.drag_pin)];
    const frame_pin &to = c.pins[static_cast<size_t>(pin)];
    // Only an input and an output can be joined. The drag may have begun at either, so
    // created_start may be the input.
    if (from.output != to.output && from.attribute != to.attribute) {
      c.created = true;
      c.created_start = from.attribute;
      c.created_end = to.attribute;
    }
  }
  e.drag = DRAG_NONE;
  ImGui::ClearActiveID();
}

}  // namespace

nodes_context *nodes_create_context() { return new nodes_context; }

void nodes_destroy_context(nodes_context *c) {
  if (g_nodes == c) g_nodes = nullptr;
  for (auto &entry : c->editors) entry.second.splitter.ClearFreeMemory();
  delete c;
}

void nodes_set_context(nodes_context *c) { g_nodes = c; }

bool nodes_editor_active() { return g_nodes && g_nodes->current; }

bool nodes_node_active() { return nodes_editor_active() && g_nodes->node >= 0; }

bool nodes_attribute_active() { return nodes_node_active() && g_nodes->attribute >= 0; }

// Besides columns, a table or a nested child window rules a node out: a node switches channels of
// the canvas's own draw list and places its contents in the canvas window, which must therefore be
// the current one.
bool nodes_can_begin_node() {
  return nodes_editor_active() && g_nodes->node < 0 && GImGui->CurrentWindow == g_nodes->canvas &&
         !g_nodes->canvas->DC.CurrentColumns && !GImGui->CurrentTable;
}

void nodes_begin_editor() {
  nodes_context &c = *g_nodes;
  if (c.current) return;
  ImGuiWindow *parent = ImGui::GetCurrentWindow();
  bool fitting = parent->AutoFitFramesX > 0 || parent->AutoFitFramesY > 0;
  ImGui::BeginChild("##node_editor", fitting ? DEFAULT_SIZE : ImVec2(0, 0), ImGuiChildFlags_Border,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse);
  c.canvas = ImGui::GetCurrentWindow();
  editor_state &e = c.editors[c.canvas->ID];
  c.current = &e;
  c.canvas_rect = ImRect(c.canvas->Pos, add(c.canvas->Pos, c.canvas->Size));
  c.origin = add(c.canvas->Pos, e.panning);
  c.nodes.clear();
  c.pins.clear();
  c.links.clear();
  c.node = c.attribute = -1;
  c.minimap = 0;
  c.created = false;
  // ImGui drops an active id that nothing renews during a frame, and no item carries this one.
  if (e.drag != DRAG_NONE) ImGui::KeepAliveID(c.canvas->GetID("##canvas_drag"));
  e.splitter.Split(c.canvas->DrawList, 1 + 2 * e.last_node_count);
  e.splitter.SetCurrentChannel(c.canvas->DrawList, 0);
  draw_grid(c, e);
}

void nodes_begin_node(int id) {
  nodes_context &c = *g_nodes;
  if (!nodes_can_begin_node()) return;
  editor_state &e = *c.current;
  auto found = e.positions.find(id);
  if (found == e.positions.end()) {
    // New nodes fill rows of four by how many ids are known so far: the sixth has k = 5, column 1
    // and row 1, so it starts at (200, 160).
    int k = static_cast<int>(e.positions.size());
    ImVec2 at(FIRST_NODE.x + static_cast<float>(k % NODES_PER_ROW) * NODE_SPACING.x,
              FIRST_NODE.y + static_cast<float>(k / NODES_PER_ROW) * NODE_SPACING.y);
    found = e.positions.emplace(id, at).first;
    e.order.push_back(id);
  }
  int k = static_cast<int>(c.nodes.size());
  c.nodes.push_back({id, ImRect()});
  c.node = k;
  ensure_channels(e.splitter, 3 + 2 * k);
  // Contents go in the upper channel of the pair; the body is drawn under them in nodes_end_node,
  // once their size is known.
  e.splitter.SetCurrentChannel(c.canvas->DrawList, 2 + 2 * k);
  ImGui::SetCursorScreenPos(add(add(c.origin, found->second), ImVec2(NODE_PADDING, NODE_PADDING)));
  ImGui::PushID(id);
  ImGui::BeginGroup();
}

void nodes_end_node() {
  nodes_context &c = *g_nodes;
  if (!nodes_node_active() || c.attribute >= 0) return;
  editor_state &e = *c.current;
  ImGui::EndGroup();
  int k = c.node;
  frame_node &n = c.nodes[static_cast<size_t>(k)];
  ImVec2 pos = add(c.origin, e.positions[n.id]);
  ImVec2 max = add(ImGui::GetItemRectMax(), ImVec2(NODE_PADDING, NODE_PADDING));
  // At least 16 by 16, so that an empty node can still be seen and grabbed.
  n.rect = ImRect(pos, ImVec2(std::fmax(max.x, pos.x + 2 * NODE_PADDING), std::fmax(max.y, pos.y + 2 * NODE_PADDING)));
  ImDrawList *draw = c.canvas->DrawList;
  e.splitter.SetCurrentChannel(draw, 1 + 2 * k);
  bool hovered = e.hovered_node && e.hovered_node_id == n.id;
  draw->AddRectFilled(n.rect.Min, n.rect.Max, hovered ? NODE_HOVERED : NODE, NODE_ROUNDING);
  draw->AddRect(n.rect.Min, n.rect.Max, NODE_BORDER, NODE_ROUNDING);
  e.splitter.SetCurrentChannel(draw, 2 + 2 * k);
  for (size_t i = 0; i < c.pins.size(); i++) {
    frame_pin &p = c.pins[i];
    if (p.node != k) continue;
    p.pos.x = p.output ? n.rect.Max.x : n.rect.Min.x;
    draw->AddCircleFilled(p.pos, PIN_RADIUS, e.hovered_pin == p.attribute ? PIN_HOVERED : PIN);
  }
  ImGui::PopID();
  // Anything drawn between nodes lands in channel 0, behind them all.
  e.splitter.SetCurrentChannel(draw, 0);
  c.node = -1;
}

void begin_attribute(int id, bool output) {
  nodes_context &c = *g_nodes;
  if (!nodes_node_active() || c.attribute >= 0) return;
  c.attribute = id;
  c.attribute_output = output;
  ImGui::BeginGroup();
}

void nodes_begin_input(int id) { begin_attribute(id, false); }

void nodes_begin_output(int id) { begin_attribute(id, true); }

void nodes_end_attribute() {
  nodes_context &c = *g_nodes;
  if (!nodes_attribute_active()) return;
  ImGui::EndGroup();
  float y = (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2;
  c.pins.push_back({c.attribute, c.attribute_output, ImVec2(0, y), c.node});
  c.attribute = -1;
}

// Only recorded, so a link may be given before the nodes it joins; its pins are looked up in
// nodes_end_editor.
void nodes_link(int id, int start_attribute, int end_attribute) {
  if (nodes_editor_active()) g_nodes->links.push_back({id, start_attribute, end_attribute});
}

void nodes_minimap(float fraction) {
  if (!nodes_editor_active()) return;
  // Held to 0 to 1; NaN fails both comparisons and gives 0, which means no minimap.
  // nodes_begin_editor resets it, so it must be asked for each frame.
  g_nodes->minimap = fraction > 1 ? 1 : fraction > 0 ? fraction : 0;
}

// Does nothing while a node is open, so nodes_end_node must come first. The order inside matters:
// hit test, then drag, then links, stacking and merging, then what lies above the nodes.
void nodes_end_editor() {
  nodes_context &c = *g_nodes;
  if (!c.current || c.node >= 0) return;
  editor_state &e = *c.current;
  ImGuiIO &io = ImGui::GetIO();
  ImVec2 mouse = io.MousePos;
  if (c.minimap > 0) lay_out_minimap(c, e);
  // The flag keeps the canvas hovered while an item is active, as during a drag, so a link can be
  // dropped on a pin.
  bool over = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  bool on_minimap = c.minimap > 0 && c.minimap_rect.Contains(mouse);
  // Each test runs only if the ones before found nothing, so at most one of pin, node and link is
  // hovered.
  int pin = over && !on_minimap ? pin_under(c, e, mouse) : -1;
  int node = over && !on_minimap && pin < 0 ? node_under(c, e, mouse) : -1;
  int link = over && !on_minimap && pin < 0 && node < 0 ? link_under(c, mouse) : -1;
  e.hovered_pin = pin >= 0 ? c.pins[static_cast<size_t>(pin)].attribute : -1;
  e.hovered_node = node >= 0;
  e.hovered_node_id = node >= 0 ? c.nodes[static_cast<size_t>(node)].id : 0;
  e.hovered_link = link >= 0;
  e.hovered_link_id = link >= 0 ? c.links[static_cast<size_t>(link)].id : 0;
  ImGuiID drag_id = c.canvas->GetID("##canvas_drag");
  bool item_busy = ImGui::IsAnyItemHovered() || (ImGui::IsAnyItemActive() && GImGui->ActiveId != drag_id);
  // Starting needs the mouse over the canvas; continuing doesn't, so a drag survives leaving it.
  if (e.drag == DRAG_NONE && over)
    start_drag(c, e, pin, node, on_minimap, item_busy);
  else if (e.drag != DRAG_NONE)
    continue_drag(c, e, pin);

  ImDrawList *draw = c.canvas->DrawList;
  e.splitter.SetCurrentChannel(draw, 0);
  draw_links(c, e);
  stack_channels(c, e);
  e.splitter.Merge(draw);
  // Drawn after the merge, so it lies over the nodes. The output end goes first because link_curve
  // sets off rightwards.
  if (e.drag == DRAG_LINK && e.drag_pin >= 0 && static_cast<size_t>(e.drag_pin) < c.pins.size()) {
    const frame_pin &from = c.pins[static_cast<size_t>(e.drag_pin)];
    bezier curve = from.output ? link_curve(from.pos, mouse) : link_curve(mouse, from.pos);
    draw->AddBezierCubic(curve.p1, curve.p2, curve.p3, curve.p4, LINK_HOVERED, LINK_THICKNESS);
  }
  if (c.minimap > 0) draw_minimap(c, e);
  e.last_node_count = static_cast<int>(c.nodes.size());
  c.last_pins.clear();
  for (const frame_pin &p : c.pins) c.last_pins[p.attribute] = p.pos;
  c.last = &e;
  c.current = nullptr;
  ImGui::EndChild();
}

bool nodes_link_created(int *start_attribute, int *end_attribute) {
  if (!g_nodes || !g_nodes->created) return false;
  *start_attribute = g_nodes->created_start;
  *end_attribute = g_nodes->created_end;
  return true;
}

bool nodes_node_hovered(int *id) {
  if (!g_nodes || !g_nodes->last || !g_nodes->last->hovered_node) return false;
  *id = g_nodes->last->hovered_node_id;
  return true;
}

bool nodes_link_hovered(int *id) {
  if (!g_nodes || !g_nodes->last || !g_nodes->last->hovered_link) return false;
  *id = g_nodes->last->hovered_link_id;
  return true;
}

// Includes this frame's drag, so it is where the node will be drawn next. Nodes left undrawn this
// frame are still found.
bool nodes_node_position(int id, ImVec2 *pos) {
  if (!g_nodes || !g_nodes->last) return false;
  auto it = g_nodes->last->positions.find(id);
  if (it == g_nodes->last->positions.end()) return false;
  *pos = it->second;
  return true;
}

bool nodes_pin_position(int attribute, ImVec2 *pos) {
  if (!g_nodes) return false;
  auto it = g_nodes->last_pins.find(attribute);
  if (it == g_nodes->last_pins.end()) return false;
  *pos = it->second;
  return true;
}
