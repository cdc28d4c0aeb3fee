// The plot widget. Limits live in plot units (doubles); everything drawn is
// first turned into pixels clamped to a range the draw list can take.
#include "plot/plot.h"
#include <imgui_internal.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const float DEFAULT_HEIGHT = 300;
// The width of a plot filling a window that is still sizing itself to its
// contents, which would otherwise shrink to nothing around it.
const float DEFAULT_WIDTH = 400;
const float MIN_SIDE = 64;
const float PAD = 8;
const float TICK_LENGTH = 4;
const float TICK_GAP = 3;
const float X_TICK_SPACING = 90;
const float Y_TICK_SPACING = 50;
const int MAX_TICKS = 100;
const float PIXEL_LIMIT = 1e7f;
// Largest magnitude drawn. Two such values differ by at most 2e300, which a double still holds.
const double VALUE_LIMIT = 1e300;
const float MARKER_RADIUS = 3;
const float DIGITAL_HEIGHT = 8;
const float DIGITAL_GAP = 4;
const float LEGEND_SWATCH = 10;
const float ZOOM_STEP = 0.1f;
const float FILL_ALPHA = 0.25f;

const ImU32 PALETTE[] = {
    IM_COL32(76, 114, 176, 255),  IM_COL32(221, 132, 82, 255), IM_COL32(85, 168, 104, 255),
    IM_COL32(196, 78, 82, 255),   IM_COL32(129, 114, 179, 255), IM_COL32(147, 120, 96, 255),
    IM_COL32(218, 139, 195, 255), IM_COL32(140, 140, 140, 255), IM_COL32(204, 185, 116, 255),
    IM_COL32(100, 181, 205, 255),
};
const int PALETTE_SIZE = static_cast<int>(sizeof PALETTE / sizeof PALETTE[0]);

bool is_x(int axis) { return axis < PLOT_Y1; }

// One axis of one plot. Limits and limits_taken last between frames; label, format, enabled and
// the extents are reset by plot_begin and given again each frame.
struct axis_state {
  double min = 0, max = 1;
  // Limits given with PLOT_ONCE are taken the first time only.
  bool limits_taken = false;
  bool enabled = false;
  // Input is handled before the set-up says which axes are in use, so it goes by last frame's.
  bool enabled_last = false;
  // While set, fit_point gathers data_min and data_max on this axis, and apply_fits turns them
  // into limits at plot_end.
  bool fit = false;
  bool auto_fit = false;
  std::string label;
  plot_formatter format = nullptr;
  void *format_data = nullptr;
  bool has_data = false;
  double data_min = 0, data_max = 0;
  std::vector<plot_tick> ticks;
  // Where the axis runs in pixels: its start (the low limit) and pixels per
  // unit, negative for y.
  float origin = 0;
  double scale = 1;
};

struct legend_entry {
  ImGuiID id;
  std::string label;
  ImU32 colour;
  bool hidden;
};

struct plot_state {
  axis_state axes[PLOT_AXIS_COUNT];
  // True until the first plot_end: there is no area yet to measure input against, and the axes fit
  // their data.
  bool fresh = true;
  ImRect area_last;
  ImRect legend_last;
  // Per series label: its colour slot, and 1 when the legend hid it.
  ImGuiStorage colours;
  ImGuiStorage hidden;
  int next_colour = 0;
};

}  // namespace

// current is set between plot_begin and plot_end. locked turns true at the first call that draws
// or asks for coordinates, after which the plot_setup calls are ignored.
struct plot_context {
  std::unordered_map<ImGuiID, plot_state> plots;
  plot_state *current = nullptr;
  ImGuiID current_id = 0;
  bool locked = false;
  // Requests wait here, outside a plot, for the next plot_begin that returns true.
  bool next_fit[PLOT_AXIS_COUNT] = {};
  int x_axis = PLOT_X1, y_axis = PLOT_Y1;
  std::string title;
  ImRect frame, area;
  ImDrawList *draw = nullptr;
  bool frame_hovered = false;
  bool legend_hovered = false;
  int digital_lanes = 0;
  std::vector<legend_entry> legend;
  std::vector<ImVec2> path;
};

namespace {

plot_context *g_plot = nullptr;

float clamp_pixel(double p) {
  // Written so that NaN fails the test and lands on the low limit.
  if (!(p > -PIXEL_LIMIT)) return -PIXEL_LIMIT;
  if (p > PIXEL_LIMIT) return PIXEL_LIMIT;
  return static_cast<float>(p);
}

bool drawable(double v) { return std::isfinite(v) && std::fabs(v) <= VALUE_LIMIT; }

// Limits that can be drawn: finite, ordered and apart.
void set_limits(axis_state &a, double lo, double hi) {
  if (!drawable(lo) || !drawable(hi)) return;
  if (lo > hi) std::swap(lo, hi);
  if (hi - lo < 1e-300 * std::fmax(1.0, std::fabs(lo)) || !(hi - lo > 0)) {
    lo -= 0.5;
    hi += 0.5;
  }
  a.min = lo;
  a.max = hi;
}

// With the area from pixel 100 to 500 and limits 0 to 10, scale is 40 and 2.5 falls on pixel 200.
// The result may lie outside the area or the drawable range, so callers clamp it.
double pixel_of(const axis_state &a, double v) { return a.origin + (v - a.min) * a.scale; }

double value_of(const axis_state &a, float p) { return a.min + (p - a.origin) / a.scale; }

// Must run again after the limits or the area change, since pixel_of and value_of use the stored
// origin and scale. Y starts at the bottom with a negative scale because pixels grow downwards.
void place_axis(axis_state &a, bool x, const ImRect &area) {
  double span = a.max - a.min;
  if (x) {
    a.origin = area.Min.x;
    a.scale = area.GetWidth() / span;
  } else {
    a.origin = area.Max.y;
    a.scale = -area.GetHeight() / span;
  }
}

// Rounds range / target to 1, 2, 5 or 10 times a power of ten. A range of 0.7 in 4 parts is 0.175,
// or 1.75 times 0.1, so the step is 0.2.
double nice_step(double range, int target) {
  double raw = range / target;
  double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double n = raw / magnitude;
  double step = n < 1.5 ? 1 : n < 3 ? 2 : n < 7 ? 5 : 10;
  return step * magnitude;
}

void default_label(double value, double step, char *buf, int size) {
  double magnitude = std::fmax(std::fabs(value), std::fabs(step));
  if (magnitude >= 1e7 || step < 1e-6) {
    snprintf(buf, static_cast<size_t>(size), "%g", value);
    return;
  }
  // As many decimals as the step needs: 0.05 has a log10 of about -1.3, rounded down to -2, so 2;
  // a step of 20 gives -1, raised to 0.
  int decimals = static_cast<int>(-std::floor(std::log10(step)));
  snprintf(buf, static_cast<size_t>(size), "%.*f", decimals > 0 ? decimals : 0, value);
}

// Ticks of a whole-step grid across the limits, about one per spacing pixels.
void make_ticks(axis_state &a, float length, float spacing) {
  a.ticks.clear();
  int target = static_cast<int>(length / spacing);
  if (target < 2) target = 2;
  double step = nice_step(a.max - a.min, target);
  if (!(step > 0) || !std::isfinite(step)) return;
  // The first multiple of the step inside the limits. For 0.3 to 2.3 over 360 pixels at 90 apiece
  // the step is 0.5, and the ticks are 0.5, 1, 1.5 and 2.
  double first = std::ceil(a.min / step) * step;
  for (int i = 0; i < MAX_TICKS; i++) {
    // Multiplied rather than added up, so rounding errors don't accumulate. The bound on i ends
    // the loop even if the step is too small to change v.
    double v = first + i * step;
    if (v > a.max) break;
    // Rounding can leave a tiny remainder where zero is meant, which would get a label such as -0.
    if (std::fabs(v) < step * 1e-9) v = 0;
    plot_tick t;
    t.value = v;
    t.pixel = clamp_pixel(pixel_of(a, v));
    // Empty in case the formatter writes nothing; the last byte is ended below in case it fills
    // the buffer.
    t.label[0] = '\0';
    if (a.format)
      a.format(v, t.label, PLOT_LABEL_SIZE, a.format_data);
    else
      default_label(v, step, t.label, PLOT_LABEL_SIZE);
    t.label[PLOT_LABEL_SIZE - 1] = '\0';
    a.ticks.push_back(t);
  }
}

float widest_label(const axis_state &a) {
  float w = 0;
  for (const plot_tick &t : a.ticks) w = std::fmax(w, ImGui::CalcTextSize(t.label).x);
  return w;
}

// The visible part of a label: the text before "##".
std::string shown_text(const char *label) {
  const char *end = ImGui::FindRenderedTextEnd(label);
  return std::string(label, end);
}

// Text turned a quarter left, for y axis labels: each glyph's quad is drawn
// with its corners rotated, reading bottom to top.
void vertical_text(ImDrawList *draw, ImVec2 pos, ImU32 colour, const char *text) {
  ImFont *font = ImGui::GetFont();
  float scale = ImGui::GetFontSize() / font->FontSize;
  const char *end = text + strlen(text);
  for (const char *s = text; s < end;) {
    unsigned int c = static_cast<unsigned char>(*s);
    if (c < 0x80)
      s++;
    else
      s += ImTextCharFromUtf8(&c, s, end);
    const ImFontGlyph *g = font->FindGlyph(static_cast<ImWchar>(c));
    if (!g) continue;
    ImVec2 a(pos.x + g->Y0 * scale, pos.y - g->X0 * scale), b(pos.x + g->Y1 * scale, pos.y - g->X1 * scale);
    draw->PrimReserve(6, 4);
    // The corners go round in the glyph's own order, top left first, to match the texture corners.
    draw->PrimQuadUV(ImVec2(a.x, a.y), ImVec2(a.x, b.y), ImVec2(b.x, b.y), ImVec2(b.x, a.y), ImVec2(g->U0, g->V0),
                     ImVec2(g->U1, g->V0), ImVec2(g->U1, g->V1), ImVec2(g->U0, g->V1), colour);
    pos.y -= g->AdvanceX * scale;
  }
}

float vertical_text_length(const char *text) { return ImGui::CalcTextSize(text).x; }

// Widens the extents of the two axes in use, each on its own: a point with a NaN y still counts
// for x. Hidden series return before calling it, so they don't affect a fit.
void fit_point(plot_context &c, double x, double y) {
  axis_state *axes[2] = {&c.current->axes[c.x_axis], &c.current->axes[c.y_axis]};
  double v[2] = {x, y};
  for (int i = 0; i < 2; i++) {
    axis_state &a = *axes[i];
    if (!a.fit || !drawable(v[i])) continue;
    if (!a.has_data) {
      a.data_min = a.data_max = v[i];
      a.has_data = true;
    } else {
      a.data_min = std::fmin(a.data_min, v[i]);
      a.data_max = std::fmax(a.data_max, v[i]);
    }
  }
}

// Pan, zoom and fit from the input of this frame, measured against the area
// of the last: this frame's is laid out once the set-up ends.
void handle_input(plot_context &c, plot_state &s) {
  ImGuiIO &io = ImGui::GetIO();
  c.legend_hovered = s.legend_last.Contains(io.MousePos);
  if (s.fresh || !c.frame_hovered || c.legend_hovered) return;
  ImRect area = s.area_last;
  if (ImGui::IsMouseDoubleClicked(0)) {
    // Takes effect in plot_end, once the data has been seen, so the new limits show in the next
    // frame.
    for (axis_state &a : s.axes)
      if (a.enabled_last) a.fit = true;
    return;
  }
  bool dragging = ImGui::IsItemActive() && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0);
  float wheel = io.MouseWheel;
  for (int i = 0; i < PLOT_AXIS_COUNT; i++) {
    axis_state &a = s.axes[i];
    if (!a.enabled_last) continue;
    // Placed anew because apply_fits may have changed the limits after the last placement.
    place_axis(a, is_x(i), area);
    if (dragging) {
      // The data follows the mouse: 40 pixels right at 40 pixels per unit shifts by 1, so 0 to 10
      // becomes -1 to 9. The negative y scale gives the right direction there too.
      double shift = (is_x(i) ? io.MouseDelta.x : io.MouseDelta.y) / a.scale;
      set_limits(a, a.min - shift, a.max - shift);
    }
    if (wheel != 0) {
      float mouse = is_x(i) ? io.MousePos.x : io.MousePos.y;
      double at = value_of(a, mouse);
      // Each notch in leaves nine tenths of the span, and the value under the mouse stays put: 0
      // to 10 around 4 becomes 0.4 to 9.4, where 4 is still two fifths of the way.
      double factor = std::pow(1.0 - ZOOM_STEP, wheel);
      set_limits(a, at - (at - a.min) * factor, at + (a.max - at) * factor);
    }
  }
}

// Ends the set-up: lays out the area and the ticks, and draws the frame,
// grid, ticks, labels and title under the series to come.
void lock(plot_context &c) {
  if (c.locked) return;
  c.locked = true;
  plot_state &s = *c.current;
  ImGuiStyle &style = ImGui::GetStyle();
  float line = ImGui::GetTextLineHeight();
  ImRect frame = c.frame;
  float top = frame.Min.y + PAD + (c.title.empty() ? 0 : line + TICK_GAP);
  float bottom = frame.Max.y - PAD;
  float left = frame.Min.x + PAD, right = frame.Max.x - PAD;
  // Height is settled before width: the y ticks depend on the height, and their labels decide the
  // width left for the x axes. X1 goes below the area, the others above.
  for (int i = PLOT_X1; i <= PLOT_X3; i++) {
    axis_state &a = s.axes[i];
    if (!a.enabled) continue;
    float h = line + TICK_LENGTH + TICK_GAP + (a.label.empty() ? 0 : line + TICK_GAP);
    if (i == PLOT_X1)
      bottom -= h;
    else
      top += h;
  }
  // Y tick labels are measured first, against the whole frame's height.
  for (int i = PLOT_Y1; i <= PLOT_Y3; i++) {
    axis_state &a = s.axes[i];
    if (!a.enabled) continue;
    place_axis(a, false, ImRect(left, top, right, bottom));
    make_ticks(a, bottom - top, Y_TICK_SPACING);
    float w = widest_label(a) + TICK_LENGTH + TICK_GAP + (a.label.empty() ? 0 : line + TICK_GAP);
    if (i == PLOT_Y1)
      left += w;
    else
      right -= w;
  }
  // At least one pixel each way, so no scale is zero when the labels leave no room.
  if (right < left + 1) right = left + 1;
  if (bottom < top + 1) bottom = top + 1;
  c.area = ImRect(left, top, right, bottom);
  // Disabled axes are placed too, since plot_set_axes can still direct a series to one after the
  // layout.
  for (int i = 0; i < PLOT_AXIS_COUNT; i++) {
    axis_state &a = s.axes[i];
    place_axis(a, is_x(i), c.area);
    if (a.enabled) make_ticks(a, is_x(i) ? c.area.GetWidth() : c.area.GetHeight(), is_x(i) ? X_TICK_SPACING : Y_TICK_SPACING);
  }

  ImDrawList *draw = c.draw;
  ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
  ImU32 grid = ImGui::GetColorU32(ImGuiCol_Border);
  draw->AddRectFilled(frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
  draw->AddRectFilled(c.area.Min, c.area.Max, ImGui::GetColorU32(ImGuiCol_WindowBg));
  if (!c.title.empty()) {
    float w = ImGui::CalcTextSize(c.title.c_str()).x;
    draw->AddText(ImVec2(frame.GetCenter().x - w / 2, frame.Min.y + PAD), text, c.title.c_str());
  }
  // Grid lines of the first axes; ticks and labels of every enabled one,
  // the secondary ones stacked outward.
  for (const plot_tick &t : s.axes[PLOT_X1].ticks)
    draw->AddLine(ImVec2(t.pixel, c.area.Min.y), ImVec2(t.pixel, c.area.Max.y), grid);
  for (const plot_tick &t : s.axes[PLOT_Y1].ticks)
    draw->AddLine(ImVec2(c.area.Min.x, t.pixel), ImVec2(c.area.Max.x, t.pixel), grid);
  float below = c.area.Max.y, above = c.area.Min.y;
  for (int i = PLOT_X1; i <= PLOT_X3; i++) {
    axis_state &a = s.axes[i];
    if (!a.enabled) continue;
    bool down = i == PLOT_X1;
    float edge = down ? below : above;
    float dir = down ? 1.0f : -1.0f;
    for (const plot_tick &t : a.ticks) {
      draw->AddLine(ImVec2(t.pixel, edge), ImVec2(t.pixel, edge + dir * TICK_LENGTH), text);
      float w = ImGui::CalcTextSize(t.label).x;
      float y = down ? edge + TICK_LENGTH + TICK_GAP : edge - TICK_LENGTH - TICK_GAP - line;
      draw->AddText(ImVec2(t.pixel - w / 2, y), text, t.label);
    }
    // Must add up to the room reserved for this axis in the layout above, or its text would run
    // into the next axis or out of the frame.
    float used = line + TICK_LENGTH + TICK_GAP;
    if (!a.label.empty()) {
      float w = ImGui::CalcTextSize(a.label.c_str()).x;
      float y = down ? edge + used + TICK_GAP : edge - used - TICK_GAP - line;
      draw->AddText(ImVec2(c.area.GetCenter().x - w / 2, y), text, a.label.c_str());
      used += line + TICK_GAP;
    }
    if (down)
      below += used;
    else
      above -= used;
  }
  float outer_left = c.area.Min.x, outer_right = c.area.Max.x;
  for (int i = PLOT_Y1; i <= PLOT_Y3; i++) {
    axis_state &a = s.axes[i];
    if (!a.enabled) continue;
    bool leftward = i == PLOT_Y1;
    float edge = leftward ? outer_left : outer_right;
    float dir = leftward ? -1.0f : 1.0f;
    float width = widest_label(a);
    for (const plot_tick &t : a.ticks) {
      draw->AddLine(ImVec2(edge, t.pixel), ImVec2(edge + dir * TICK_LENGTH, t.pixel), text);
      float w = ImGui::CalcTextSize(t.label).x;
      float x = leftward ? edge - TICK_LENGTH - TICK_GAP - w : edge + TICK_LENGTH + TICK_GAP;
      draw->AddText(ImVec2(x, t.pixel - line / 2), text, t.label);
    }
    float used = width + TICK_LENGTH + TICK_GAP;
    if (!a.label.empty()) {
      float x = leftward ? edge - used - TICK_GAP - line : edge + used + TICK_GAP;
      float length = vertical_text_length(a.label.c_str());
      vertical_text(draw, ImVec2(x, c.area.GetCenter().y + length / 2), text, a.label.c_str());
      used += line + TICK_GAP;
    }
    if (leftward)
      outer_left -= used;
    else
      outer_right += used;
  }
  // Series are clipped to the area; plot_end pops this, which is why it calls lock even for a plot
  // with no series.
  draw->PushClipRect(c.area.Min, c.area.Max, true);
}

// Needs plot_set_context to have been given a context.
plot_context &ctx() { return *g_plot; }

// The plot a series draws into, with its legend entry made and its colour;
// null outside a plot and when the legend hides the series.
plot_context *series_plot(const char *label, ImU32 *colour) {
  if (!g_plot || !g_plot->current) return nullptr;
  plot_context &c = *g_plot;
  lock(c);
  plot_state &s = *c.current;
  // Made from the whole label, so two series can share their visible text and differ after "##".
  ImGuiID id = ImGui::GetID(label);
  int slot = s.colours.GetInt(id, -1);
  if (slot < 0) {
    // Colours go by first appearance and stay with the label; the eleventh series gets the first
    // colour again.
    slot = s.next_colour++ % PALETTE_SIZE;
    s.colours.SetInt(id, slot);
  }
  *colour = PALETTE[slot];
  bool hidden = s.hidden.GetInt(id, 0) != 0;
  std::string shown = shown_text(label);
  // Done for hidden series too, so the legend entry remains to click. A label drawn twice is
  // listed once, and one with no visible text not at all.
  if (!shown.empty()) {
    bool listed = false;
    for (const legend_entry &e : c.legend) listed = listed || e.id == id;
    if (!listed) c.legend.push_back({id, shown, *colour, hidden});
  }
  return hidden ? nullptr : &c;
}

ImVec2 to_pixels(plot_context &c, double x, double y) {
  plot_state &s = *c.current;
  return ImVec2(clamp_pixel(pixel_of(s.axes[c.x_axis], x)), clamp_pixel(pixel_of(s.axes[c.y_axis], y)));
}

bool finite_point(const plot_point &p) { return drawable(p.x) && drawable(p.y); }

ImU32 with_alpha(ImU32 colour, float alpha) {
  ImVec4 v = ImGui::ColorConvertU32ToFloat4(colour);
  v.w *= alpha;
  return ImGui::ColorConvertFloat4ToU32(v);
}

void flush_path(plot_context &c, ImU32 colour) {
  if (c.path.size() >= 2) c.draw->AddPolyline(c.path.data(), static_cast<int>(c.path.size()), colour, 0, 1.5f);
  c.path.clear();
}

// The area between a segment and the line y = 0, split where it crosses.
void fill_segment(plot_context &c, ImVec2 a, ImVec2 b, float base, ImU32 colour) {
  ImDrawList *draw = c.draw;
  bool a_above = a.y <= base, b_above = b.y <= base;
  if (a_above == b_above) {
    draw->AddTriangleFilled(a, b, ImVec2(b.x, base), colour);
    draw->AddTriangleFilled(a, ImVec2(b.x, base), ImVec2(a.x, base), colour);
    return;
  }
  // The ends lie on opposite sides here, so the divisor isn't zero. From y 10 to 40 with base 20,
  // t is a third.
  float t = (base - a.y) / (b.y - a.y);
  ImVec2 cross(a.x + (b.x - a.x) * t, base);
  draw->AddTriangleFilled(a, cross, ImVec2(a.x, base), colour);
  draw->AddTriangleFilled(cross, b, ImVec2(b.x, base), colour);
}

// Shading is drawn without anti-aliased edges, which would show as seams
// between its triangles.
struct plain_fill {
  ImDrawList *draw;
  ImDrawListFlags saved;
  explicit plain_fill(ImDrawList *d) : draw(d), saved(d->Flags) { d->Flags &= ~ImDrawListFlags_AntiAliasedFill; }
  ~plain_fill() { draw->Flags = saved; }
};

float zero_line(plot_context &c) { return clamp_pixel(pixel_of(c.current->axes[c.y_axis], 0)); }

void draw_legend(plot_context &c, plot_state &s) {
  // Reset so that an absent legend doesn't keep blocking the mouse where the last one was.
  s.legend_last = ImRect();
  if (c.legend.empty()) return;
  ImDrawList *draw = c.draw;
  float line = ImGui::GetTextLineHeight();
  float w = 0;
  for (const legend_entry &e : c.legend) w = std::fmax(w, ImGui::CalcTextSize(e.label.c_str()).x);
  ImVec2 min(c.area.Min.x + PAD, c.area.Min.y + PAD);
  ImVec2 max(min.x + PAD * 2 + LEGEND_SWATCH + TICK_GAP * 2 + w, min.y + PAD + (line + TICK_GAP) * c.legend.size());
  ImRect box(min, max);
  s.legend_last = box;
  draw->AddRectFilled(box.Min, box.Max, ImGui::GetColorU32(ImGuiCol_PopupBg));
  draw->AddRect(box.Min, box.Max, ImGui::GetColorU32(ImGuiCol_Border));
  ImGuiIO &io = ImGui::GetIO();
  bool can_click = c.frame_hovered && ImGui::IsMouseClicked(0);
  float y = min.y + PAD / 2;
  for (const legend_entry &e : c.legend) {
    ImRect row(ImVec2(min.x, y), ImVec2(max.x, y + line + TICK_GAP));
    bool hover = row.Contains(io.MousePos) && c.frame_hovered;
    bool hidden = e.hidden;
    if (hover && can_click) {
      hidden = !hidden;
      // The series has already been drawn, so it goes or comes back in the next frame.
      s.hidden.SetInt(e.id, hidden ? 1 : 0);
    }
    if (hover) draw->AddRectFilled(row.Min, row.Max, ImGui::GetColorU32(ImGuiCol_HeaderHovered));
    ImVec2 sw(min.x + PAD, y + (line - LEGEND_SWATCH) / 2);
    draw->AddRectFilled(sw, ImVec2(sw.x + LEGEND_SWATCH, sw.y + LEGEND_SWATCH),
                        hidden ? ImGui::GetColorU32(ImGuiCol_TextDisabled) : e.colour);
    draw->AddText(ImVec2(sw.x + LEGEND_SWATCH + TICK_GAP * 2, y),
                  ImGui::GetColorU32(hidden ? ImGuiCol_TextDisabled : ImGuiCol_Text), e.label.c_str());
    y += line + TICK_GAP;
  }
}

// Fitted axes take this frame's data extents from the next frame on.
void apply_fits(plot_state &s) {
  for (axis_state &a : s.axes) {
    if (a.fit && a.has_data) set_limits(a, a.data_min, a.data_max);
    a.fit = false;
    a.has_data = false;
  }
}

}  // namespace

plot_context *plot_create_context() { return new plot_context; }

void plot_destroy_context(plot_context *c) {
  if (g_plot == c) g_plot = nullptr;
  delete c;
}

void plot_set_context(plot_context *c) { g_plot = c; }

bool plot_active() { return g_plot && g_plot->current; }

// Returns false inside another plot, in a window skipping its items and when clipped. Call
// plot_end only after true, as otherwise it would end the plot around it.
bool plot_begin(const char *title, ImVec2 size) {
  plot_context &c = ctx();
  if (c.current) return false;
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  ImGuiID id = window->GetID(title);
  ImVec2 avail = ImGui::GetContentRegionAvail();
  bool fitting = window->AutoFitFramesX > 0;
  ImVec2 full(size.x > 0 ? size.x : fitting ? DEFAULT_WIDTH : avail.x, size.y > 0 ? size.y : DEFAULT_HEIGHT);
  // Negated so that NaN is caught along with small and negative sizes.
  if (!(full.x >= MIN_SIDE)) full.x = MIN_SIDE;
  if (!(full.y >= MIN_SIDE)) full.y = MIN_SIDE;
  ImVec2 at = window->DC.CursorPos;
  ImRect frame(at, ImVec2(at.x + full.x, at.y + full.y));
  // Room is taken before the visibility test, so the layout doesn't jump when the plot is scrolled
  // out of view.
  ImGui::ItemSize(frame);
  if (!ImGui::ItemAdd(frame, id)) return false;
  bool hovered = false, held = false;
  // Makes the frame an active item while the button is held, so dragging pans the plot and not the
  // window.
  ImGui::ButtonBehavior(frame, id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
  // The wheel zooms the plot rather than scrolling its window.
  ImGui::SetItemKeyOwner(ImGuiKey_MouseWheelY);
  plot_state &s = c.plots[id];
  c.current = &s;
  c.current_id = id;
  c.locked = false;
  c.frame = frame;
  c.area = frame;
  c.draw = window->DrawList;
  c.frame_hovered = hovered;
  c.title = shown_text(title);
  c.x_axis = PLOT_X1;
  c.y_axis = PLOT_Y1;
  c.digital_lanes = 0;
  c.legend.clear();
  for (int i = 0; i < PLOT_AXIS_COUNT; i++) {
    axis_state &a = s.axes[i];
    a.enabled = i == PLOT_X1 || i == PLOT_Y1;
    a.label.clear();
    a.format = nullptr;
    a.format_data = nullptr;
    a.fit = a.fit || c.next_fit[i] || s.fresh;
    a.auto_fit = false;
    a.has_data = false;
    c.next_fit[i] = false;
  }
  handle_input(c, s);
  return true;
}

// The legend is drawn after the clip is popped and over the series. Fits come last, when the
// series have reported their points, and area_last is kept for the input of the next plot_begin.
void plot_end() {
  plot_context &c = ctx();
  if (!c.current) return;
  lock(c);
  plot_state &s = *c.current;
  c.draw->PopClipRect();
  draw_legend(c, s);
  c.draw->AddRect(c.area.Min, c.area.Max, ImGui::GetColorU32(ImGuiCol_Border));
  for (axis_state &a : s.axes) {
    if (a.auto_fit) a.fit = true;
    a.enabled_last = a.enabled;
  }
  apply_fits(s);
  s.area_last = c.area;
  s.fresh = false;
  c.current = nullptr;
}

void plot_setup_axis(plot_axis axis, const char *label, int flags) {
  plot_context &c = ctx();
  if (!c.current || c.locked || axis < 0 || axis >= PLOT_AXIS_COUNT) return;
  axis_state &a = c.current->axes[axis];
  a.enabled = true;
  a.label = label ? shown_text(label) : "";
  a.auto_fit = (flags & PLOT_AXIS_AUTO_FIT) != 0;
  if (a.auto_fit) a.fit = true;
}

void plot_setup_axes(const char *x_label, const char *y_label) {
  plot_setup_axis(PLOT_X1, x_label);
  plot_setup_axis(PLOT_Y1, y_label);
}

// PLOT_ONCE leaves later pans and zooms alone; otherwise the limits are set again on each call.
// Setting limits cancels a fit, the one of the first frame included, so the later of this and
// plot_setup_axis with PLOT_AXIS_AUTO_FIT decides.
void plot_setup_axis_limits(plot_axis axis, double min, double max, plot_cond cond) {
  plot_context &c = ctx();
  if (!c.current || c.locked || axis < 0 || axis >= PLOT_AXIS_COUNT) return;
  axis_state &a = c.current->axes[axis];
  if (cond == PLOT_ONCE && a.limits_taken) return;
  // Tested before limits_taken is set, so undrawable limits don't use up the one time.
  if (!drawable(min) || !drawable(max)) return;
  set_limits(a, min, max);
  a.limits_taken = true;
  a.fit = false;
}

void plot_setup_axes_limits(double x_min, double x_max, double y_min, double y_max, plot_cond cond) {
  plot_setup_axis_limits(PLOT_X1, x_min, x_max, cond);
  plot_setup_axis_limits(PLOT_Y1, y_min, y_max, cond);
}

// make_ticks calls the formatter when the layout is locked, twice per tick on y axes, so data must
// stay valid until then, at the latest in plot_end. plot_begin forgets both.
void plot_setup_axis_format(plot_axis axis, plot_formatter format, void *data) {
  plot_context &c = ctx();
  if (!c.current || c.locked || axis < 0 || axis >= PLOT_AXIS_COUNT) return;
  c.current->axes[axis].format = format;
  c.current->axes[axis].format_data = data;
}

void plot_set_next_axis_to_fit(plot_axis axis) {
  if (g_plot && axis >= 0 && axis < PLOT_AXIS_COUNT) g_plot->next_fit[axis] = true;
}

// Works between series, to spread them over axes. An axis needs to be enabled before the first
// drawing call to get room and ticks.
void plot_set_axes(plot_axis x, plot_axis y) {
  plot_context &c = ctx();
  if (!c.current) return;
  c.x_axis = x >= PLOT_X1 && x <= PLOT_X3 ? x : PLOT_X1;
  c.y_axis = y >= PLOT_Y1 && y <= PLOT_Y3 ? y : PLOT_Y1;
  c.current->axes[c.x_axis].enabled = true;
  c.current->axes[c.y_axis].enabled = true;
}

void plot_line(const char *label, const plot_point *points, size_t count, bool shaded) {
  ImU32 colour;
  plot_context *found = series_plot(label, &colour);
  if (!found) return;
  plot_context &c = *found;
  for (size_t i = 0; i < count; i++) fit_point(c, points[i].x, points[i].y);
  if (shaded) {
    plain_fill plain(c.draw);
    float base = zero_line(c);
    ImU32 fill = with_alpha(colour, FILL_ALPHA);
    // Written as i + 1 < count because count - 1 would wrap round for an empty series.
    for (size_t i = 0; i + 1 < count; i++)
      if (finite_point(points[i]) && finite_point(points[i + 1]))
        fill_segment(c, to_pixels(c, points[i].x, points[i].y), to_pixels(c, points[i + 1].x, points[i + 1].y), base, fill);
  }
  for (size_t i = 0; i < count; i++) {
    if (!finite_point(points[i])) {
      // An undrawable point breaks the line: 1, 2, NaN, 4, 5 is drawn as two pieces.
      flush_path(c, colour);
      continue;
    }
    c.path.push_back(to_pixels(c, points[i].x, points[i].y));
  }
  flush_path(c, colour);
}

void plot_scatter(const char *label, const plot_point *points, size_t count) {
  ImU32 colour;
  plot_context *found = series_plot(label, &colour);
  if (!found) return;
  plot_context &c = *found;
  for (size_t i = 0; i < count; i++) {
    fit_point(c, points[i].x, points[i].y);
    if (finite_point(points[i])) c.draw->AddCircleFilled(to_pixels(c, points[i].x, points[i].y), MARKER_RADIUS, colour, 8);
  }
}

void plot_stairs(const char *label, const plot_point *points, size_t count, bool shaded) {
  ImU32 colour;
  plot_context *found = series_plot(label, &colour);
  if (!found) return;
  plot_context &c = *found;
  float base = zero_line(c);
  ImU32 fill = with_alpha(colour, FILL_ALPHA);
  for (size_t i = 0; i < count; i++) {
    fit_point(c, points[i].x, points[i].y);
    if (!finite_point(points[i])) {
      flush_path(c, colour);
      continue;
    }
    ImVec2 p = to_pixels(c, points[i].x, points[i].y);
    // The old value is held up to the new x, then jumps: (0, 1) and (2, 3) give (0, 1), (2, 1),
    // (2, 3).
    if (!c.path.empty()) c.path.push_back(ImVec2(p.x, c.path.back().y));
    c.path.push_back(p);
    if (shaded && i + 1 < count && finite_point(points[i + 1])) {
      float next_x = to_pixels(c, points[i + 1].x, points[i].y).x;
      c.draw->AddRectFilled(ImVec2(std::fmin(p.x, next_x), std::fmin(p.y, base)),
                            ImVec2(std::fmax(p.x, next_x), std::fmax(p.y, base)), fill);
    }
  }
  flush_path(c, colour);
}

void plot_digital(const char *label, const plot_point *points, size_t count) {
  ImU32 colour;
  plot_context *found = series_plot(label, &colour);
  if (!found) return;
  plot_context &c = *found;
  // Each digital series has a lane of its own along the bottom of the area.
  float low = c.area.Max.y - DIGITAL_GAP - c.digital_lanes * (DIGITAL_HEIGHT + DIGITAL_GAP);
  // Counted for visible series only, so hiding one closes the gap. Lanes are 12 pixels apart: the
  // second has its foot 16 pixels above the bottom of the area.
  c.digital_lanes++;
  for (size_t i = 0; i < count; i++) {
    fit_point(c, points[i].x, 0);
    // A value holds until the next point's x, so the last point only ends the one before.
    if (i + 1 >= count || !finite_point(points[i]) || !drawable(points[i + 1].x)) continue;
    float level = static_cast<float>(points[i].y > 1 ? 1 : points[i].y < 0 ? 0 : points[i].y);
    if (level <= 0) continue;
    float x0 = to_pixels(c, points[i].x, 0).x, x1 = to_pixels(c, points[i + 1].x, 0).x;
    c.draw->AddRectFilled(ImVec2(std::fmin(x0, x1), low - DIGITAL_HEIGHT * level), ImVec2(std::fmax(x0, x1), low), colour);
  }
}

void plot_bars(const char *label, const plot_point *points, size_t count, double width) {
  ImU32 colour;
  plot_context *found = series_plot(label, &colour);
  if (!found) return;
  plot_context &c = *found;
  double half = drawable(width) ? std::fabs(width) / 2 : 0;
  for (size_t i = 0; i < count; i++) {
    const plot_point &p = points[i];
    // Both edges and the zero base count, so a fit shows whole bars: x = 3 and width 0.8 takes in
    // 2.6 to 3.4.
    fit_point(c, p.x - half, 0);
    fit_point(c, p.x + half, p.y);
    if (!finite_point(p)) continue;
    ImVec2 a = to_pixels(c, p.x - half, 0), b = to_pixels(c, p.x + half, p.y);
    c.draw->AddRectFilled(ImVec2(std::fmin(a.x, b.x), std::fmin(a.y, b.y)), ImVec2(std::fmax(a.x, b.x), std::fmax(a.y, b.y)),
                          colour);
  }
}

// Centred on the point; it counts for a fit but makes no legend entry.
void plot_text(const char *text, double x, double y) {
  plot_context &c = ctx();
  if (!c.current) return;
  lock(c);
  fit_point(c, x, y);
  if (!drawable(x) || !drawable(y)) return;
  ImVec2 p = to_pixels(c, x, y);
  ImVec2 size = ImGui::CalcTextSize(text, nullptr, true);
  c.draw->AddText(ImVec2(p.x - size.x / 2, p.y - size.y / 2), ImGui::GetColorU32(ImGuiCol_Text), text,
                  ImGui::FindRenderedTextEnd(text));
}

// 100 values give ceil(6.64) + 1 = 8 bins, and a single value gives 1.
int plot_sturges_bins(size_t count) {
  if (count == 0) return 0;
  return static_cast<int>(std::ceil(std::log2(static_cast<double>(count)))) + 1;
}

// Reads the values twice, once for the range and once to count, so value must return the same each
// time. Undrawable ones are skipped in both passes.
void plot_histogram(const char *label, plot_value_reader value, const void *data, size_t count) {
  ImU32 colour;
  plot_context *found = series_plot(label, &colour);
  if (!found) return;
  plot_context &c = *found;
  size_t finite_count = 0;
  double lo = 0, hi = 0;
  for (size_t i = 0; i < count; i++) {
    double v = value(data, i);
    if (!drawable(v)) continue;
    lo = finite_count ? std::fmin(lo, v) : v;
    hi = finite_count ? std::fmax(hi, v) : v;
    finite_count++;
  }
  int bins = plot_sturges_bins(finite_count);
  if (bins == 0) return;
  // Equal values would otherwise make the bins zero wide.
  if (hi <= lo) {
    lo -= 0.5;
    hi += 0.5;
  }
  std::vector<double> counts(static_cast<size_t>(bins), 0);
  double width = (hi - lo) / bins;
  for (size_t i = 0; i < count; i++) {
    double v = value(data, i);
    if (!drawable(v)) continue;
    // The highest value falls just past the end: 8 values from 0 to 8 make 4 bins 2 wide, and 8
    // gives bin 4, moved into bin 3.
    int bin = static_cast<int>((v - lo) / width);
    counts[static_cast<size_t>(bin < 0 ? 0 : bin >= bins ? bins - 1 : bin)]++;
  }
  for (int b = 0; b < bins; b++) {
    double x0 = lo + b * width, x1 = b + 1 == bins ? hi : lo + (b + 1) * width;
    fit_point(c, x0, 0);
    fit_point(c, x1, counts[static_cast<size_t>(b)]);
    ImVec2 p0 = to_pixels(c, x0, 0), p1 = to_pixels(c, x1, counts[static_cast<size_t>(b)]);
    c.draw->AddRectFilled(ImVec2(std::fmin(p0.x, p1.x), std::fmin(p0.y, p1.y)),
                          ImVec2(std::fmax(p0.x, p1.x), std::fmax(p0.y, p1.y)), colour);
  }
}

// Like the queries below, it ends the set-up, because pixels are known only after the layout.
ImVec2 plot_to_pixels(double x, double y) {
  plot_context &c = ctx();
  if (!c.current) return ImVec2(0, 0);
  lock(c);
  return to_pixels(c, x, y);
}

plot_point plot_from_pixels(ImVec2 pixel) {
  plot_context &c = ctx();
  if (!c.current) return {0, 0};
  lock(c);
  return {value_of(c.current->axes[c.x_axis], pixel.x), value_of(c.current->axes[c.y_axis], pixel.y)};
}

plot_point plot_mouse_pos() { return plot_from_pixels(ImGui::GetIO().MousePos); }

bool plot_hovered() {
  plot_context &c = ctx();
  if (!c.current) return false;
  lock(c);
  return c.frame_hovered && c.area.Contains(ImGui::GetIO().MousePos);
}

ImVec2 plot_pos() {
  plot_context &c = ctx();
  if (!c.current) return ImVec2(0, 0);
  lock(c);
  return c.area.Min;
}

// Gives the limits as drawn this frame; a fit changes them only in plot_end. Outside a plot both
// ranges are 0 to 1.
void plot_get_limits(plot_range *x, plot_range *y) {
  plot_context &c = ctx();
  if (!c.current) {
    *x = *y = {0, 1};
    return;
  }
  lock(c);
  *x = {c.current->axes[c.x_axis].min, c.current->axes[c.x_axis].max};
  *y = {c.current->axes[c.y_axis].min, c.current->axes[c.y_axis].max};
}

// Returns how many were copied, at most max, in ascending order of value.
int plot_axis_ticks(plot_axis axis, plot_tick *out, int max) {
  plot_context &c = ctx();
  if (!c.current || axis < 0 || axis >= PLOT_AXIS_COUNT) return 0;
  lock(c);
  const std::vector<plot_tick> &ticks = c.current->axes[axis].ticks;
  int n = 0;
  for (; n < max && n < static_cast<int>(ticks.size()); n++) out[n] = ticks[static_cast<size_t>(n)];
  return n;
}
