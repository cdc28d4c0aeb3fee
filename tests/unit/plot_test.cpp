// The plot widget in a bare ImGui context with synthetic mouse input.
#include "plot/plot.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include "support/gui_context.h"

namespace {

// Each test gets a fresh ImGui context and a fresh plot context. Members are built in the order
// declared, so gui exists before plots is created, and the destructor body frees the plot context
// while gui is still alive. Keep that order when adding members.
struct Plot : ::testing::Test {
  gui_context gui;
  plot_context *plots = plot_create_context();

  Plot() { plot_set_context(plots); }
  ~Plot() override { plot_destroy_context(plots); }

  // A frame with one plot "p"; body runs between its begin and end.
  void frame(const std::function<void()> &body) {
    // plot_end runs only when plot_begin returned true. The plot has the same name in each frame,
    // so limits set or dragged in one call of this helper are still there in the next.
    gui.frame([&] {
      if (plot_begin("p", ImVec2(600, 400))) {
        body();
        plot_end();
      }
    });
  }

  // Limits are read after body but before plot_end, in the same frame. A fit caused by the data
  // that body draws therefore shows in the next call, which is why many tests draw a frame first
  // and then call this.
  std::pair<plot_range, plot_range> limits_after(const std::function<void()> &body) {
    plot_range x{}, y{};
    frame([&] {
      body();
      plot_get_limits(&x, &y);
    });
    return {x, y};
  }
};

const std::vector<plot_point> RAMP = {{0, 0}, {2, 4}, {4, 8}, {10, 20}};

TEST(PlotBins, SturgesCounts) {
  struct row {
    size_t n;
    int bins;
  };
  // From one value up the count is the base-2 logarithm of n rounded up, plus one: 5 gives 2.32,
  // so 3 + 1 = 4, while 8 gives exactly 3 and also 4, and 9 moves on to 5. No values give no bins.
  const row rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 4}, {8, 4}, {9, 5}, {1000, 11}, {1u << 20, 21}};
  for (const row &r : rows) EXPECT_EQ(plot_sturges_bins(r.n), r.bins) << r.n;
}

TEST_F(Plot, NewPlotFitsItsFirstData) {
  auto [x0, y0] = limits_after([] { plot_line("ramp", RAMP.data(), RAMP.size(), false); });
  EXPECT_EQ(x0.min, 0);
  EXPECT_EQ(x0.max, 1) << "the fit shows from the next frame";
  auto [x, y] = limits_after([] { plot_line("ramp", RAMP.data(), RAMP.size(), false); });
  EXPECT_EQ(x.min, 0);
  EXPECT_EQ(x.max, 10);
  EXPECT_EQ(y.min, 0);
  EXPECT_EQ(y.max, 20);
}

TEST_F(Plot, LimitsGivenOnceStayWhereTheUserMovesThem) {
  auto setup = [] {
    // Passed again on each frame but applied once; otherwise the drag below would be undone by the
    // next frame.
    plot_setup_axes_limits(0, 10, 0, 5, PLOT_ONCE);
    plot_line("ramp", RAMP.data(), RAMP.size(), false);
  };
  auto [x, y] = limits_after(setup);
  EXPECT_EQ(x.min, 0);
  EXPECT_EQ(x.max, 10);
  EXPECT_EQ(y.max, 5);
  // A drag of 60 pixels to the right over a 10-unit axis.
  ImVec2 from;
  frame([&] { from = plot_to_pixels(5, 2.5); });
  // The move, the press, the drag and the release each get a frame of their own, so the plot sees
  // the mouse resting over it before the button goes down.
  gui.move(from);
  frame(setup);
  gui.button(0, true);
  frame(setup);
  gui.move(ImVec2(from.x + 60, from.y));
  frame(setup);
  gui.button(0, false);
  frame(setup);
  auto [moved, unmoved] = limits_after(setup);
  float width = 0;
  // Measures how many pixels ten units take. Were it 500, the drag of 60 pixels would be 1.2 units
  // and the new minimum -1.2.
  frame([&] { width = plot_to_pixels(10, 0).x - plot_to_pixels(0, 0).x; });
  EXPECT_NEAR(moved.min, -60 * 10 / width, 1e-3) << "dragged right, the view moves left";
  EXPECT_NEAR(moved.max - moved.min, 10, 1e-9);
  EXPECT_EQ(unmoved.max, 5);
  // PLOT_ALWAYS replaces the dragged limits, and does so within the same frame.
  auto [again, y_again] = limits_after([] { plot_setup_axes_limits(1, 2, 3, 4, PLOT_ALWAYS); });
  EXPECT_EQ(again.min, 1);
  EXPECT_EQ(y_again.max, 4);
}

TEST_F(Plot, PixelsAndPlotUnitsAreInverses) {
  frame([] { plot_setup_axes_limits(-5, 5, 100, 200, PLOT_ONCE); });
  const plot_point points[] = {{0, 150}, {-5, 100}, {5, 200}, {1.25, 133.5}, {-4.5, 199}};
  frame([&] {
    for (const plot_point &p : points) {
      plot_point back = plot_from_pixels(plot_to_pixels(p.x, p.y));
      // Pixels are floats, so the way back is not exact. The y axis spans 100 units against 10 for
      // x, hence the tolerance ten times as wide.
      EXPECT_NEAR(back.x, p.x, 1e-4) << p.x;
      EXPECT_NEAR(back.y, p.y, 1e-3) << p.y;
    }
    // Pixel y grows downwards, so the area's top left corner is the smallest x with the largest y.
    ImVec2 corner = plot_to_pixels(-5, 200);
    EXPECT_FLOAT_EQ(corner.x, plot_pos().x);
    EXPECT_FLOAT_EQ(corner.y, plot_pos().y);
  });
  gui.move(ImVec2(0, 0));
  frame([] {});
  ImVec2 at;
  frame([&] { at = plot_to_pixels(2, 120); });
  // Rounded down to a whole pixel, as the mouse position is, so that the way to plot units and
  // back can be compared with it.
  gui.move(ImVec2(std::floor(at.x), std::floor(at.y)));
  frame([&] {
    plot_point p = plot_mouse_pos();
    ImVec2 back = plot_to_pixels(p.x, p.y);
    EXPECT_FLOAT_EQ(back.x, std::floor(at.x));
    EXPECT_FLOAT_EQ(back.y, std::floor(at.y));
    EXPECT_TRUE(plot_hovered());
  });
}

TEST_F(Plot, WheelZoomKeepsThePointUnderTheMouse) {
  frame([] { plot_setup_axes_limits(0, 10, 0, 10, PLOT_ONCE); });
  ImVec2 at;
  frame([&] { at = plot_to_pixels(2, 7); });
  at = ImVec2(std::floor(at.x), std::floor(at.y));  // where the mouse can be
  gui.move(at);
  frame([] {});
  plot_point under{};
  // Taken before the wheel turns, because the zoom changes what this pixel stands for.
  frame([&] { under = plot_from_pixels(at); });
  gui.wheel(2);
  plot_range x{}, y{};
  frame([&] { plot_get_limits(&x, &y); });
  // Two steps of a tenth each, around the point under the mouse.
  const double f = 0.81;
  // Each side keeps 0.9 * 0.9 = 0.81 of its distance from the point. With the point at x = 2, the
  // limits 0 and 10 become 2 - 1.62 = 0.38 and 2 + 6.48 = 8.48.
  EXPECT_NEAR(x.min, under.x - under.x * f, 1e-6);
  EXPECT_NEAR(x.max, under.x + (10 - under.x) * f, 1e-6);
  EXPECT_NEAR(y.min, under.y - under.y * f, 1e-6);
  EXPECT_NEAR(y.max, under.y + (10 - under.y) * f, 1e-6);
}

TEST_F(Plot, DoubleClickFitsTheData) {
  auto draw = [] {
    // Far away from the ramp's values, so limits of 0 to 10 and 0 to 20 can come only from a fit.
    plot_setup_axes_limits(100, 200, 100, 200, PLOT_ONCE);
    plot_line("ramp", RAMP.data(), RAMP.size(), false);
  };
  frame(draw);
  ImVec2 centre;
  frame([&] {
    draw();
    centre = plot_to_pixels(150, 150);
  });
  gui.move(centre);
  frame(draw);
  // Press and release are shown in separate frames, without moving, so that ImGui counts two
  // clicks in one place.
  for (int click = 0; click < 2; click++) {
    gui.button(0, true);
    frame(draw);
    gui.button(0, false);
    frame(draw);
  }
  auto [x, y] = limits_after(draw);
  EXPECT_EQ(x.min, 0);
  EXPECT_EQ(x.max, 10);
  EXPECT_EQ(y.max, 20);
}

TEST_F(Plot, NextAxisFitAndAutoFit) {
  std::vector<plot_point> points = RAMP;
  // Captures points by reference and asks for data() at each call, so the point added later is
  // seen even if the vector has moved its storage.
  auto draw = [&] {
    plot_setup_axes_limits(0, 1, 0, 1, PLOT_ONCE);
    plot_line("ramp", points.data(), points.size(), false);
  };
  frame(draw);
  // Asked for between frames: the next frame collects the data, and the one after it shows the
  // fitted axis. The x axis keeps its 0 to 1.
  plot_set_next_axis_to_fit(PLOT_Y1);
  frame(draw);
  auto [x, y] = limits_after(draw);
  EXPECT_EQ(x.max, 1) << "only the axis asked for is fitted";
  EXPECT_EQ(y.max, 20);
  auto follow = [&] {
    plot_setup_axis(PLOT_X1, "x", PLOT_AXIS_AUTO_FIT);
    plot_line("ramp", points.data(), points.size(), false);
  };
  frame(follow);
  // Raises the largest x from 10 to 40. One frame takes in the new point, and the next reports the
  // wider axis.
  points.push_back({40, 1});
  frame(follow);
  auto [fx, fy] = limits_after(follow);
  EXPECT_EQ(fx.max, 40) << "an auto-fit axis follows its data";
}

TEST_F(Plot, TicksAreWholeStepsLabelledByTheFormatter) {
  // The prefix comes in through data, so the lambda captures nothing and both uses of the
  // formatter's arguments can be checked in the label.
  auto format = [](double v, char *buf, int size, void *data) {
    snprintf(buf, static_cast<size_t>(size), "%s%g", static_cast<const char *>(data), v);
  };
  std::vector<plot_tick> x(32), y(32);
  int nx = 0, ny = 0;
  frame([] { plot_setup_axes_limits(0, 10, -1, 1, PLOT_ONCE); });
  frame([&] {
    plot_setup_axis_format(PLOT_Y1, format, const_cast<char *>("y="));
    nx = plot_axis_ticks(PLOT_X1, x.data(), 32);
    ny = plot_axis_ticks(PLOT_Y1, y.data(), 32);
  });
  ASSERT_GE(nx, 3);
  for (int i = 0; i < nx; i++) {
    // remainder is near zero for whole multiples of the step: with a step of 2, 6 gives 0 and 7
    // gives -1. Unlike fmod it stays near zero when rounding leaves a value just below a multiple.
    EXPECT_NEAR(std::remainder(x[i].value, x[1].value - x[0].value), 0, 1e-9);
    EXPECT_EQ(std::string(x[i].label), std::to_string(static_cast<int>(x[i].value))) << "whole steps carry no decimals";
  }
  EXPECT_EQ(x[0].value, 0);
  EXPECT_EQ(x[nx - 1].value, 10);
  ASSERT_GE(ny, 3);
  for (int i = 0; i < ny; i++) {
    char expected[64];
    snprintf(expected, sizeof expected, "y=%g", y[i].value);
    EXPECT_STREQ(y[i].label, expected);
    // The first tick is compared with a huge pixel value and so passes. Each later one must lie
    // above the tick before it, at a smaller pixel y.
    EXPECT_LT(y[i].pixel, i ? y[i - 1].pixel : 1e9f) << "y ticks climb up the screen";
  }
}

TEST_F(Plot, LongerTickLabelsWidenTheirAxis) {
  // Ignores the value, so all labels on the axis are the same text and the width depends on data
  // alone.
  auto format = [](double, char *buf, int size, void *data) {
    snprintf(buf, static_cast<size_t>(size), "%s", static_cast<const char *>(data));
  };
  float narrow = 0, wide = 0;
  frame([&] {
    plot_setup_axis_format(PLOT_Y1, format, const_cast<char *>("1"));
    // Read after the formatter is set, because the labels take their room to the left of the area
    // and push its edge to the right.
    narrow = plot_pos().x;
  });
  frame([&] {
    plot_setup_axis_format(PLOT_Y1, format, const_cast<char *>("a much longer tick label"));
    wide = plot_pos().x;
  });
  EXPECT_GT(wide, narrow + 100);
}

TEST_F(Plot, SeriesDrawWhatTheyAreGiven) {
  struct row {
    const char *name;
    // Wraps calls with different extra arguments in one signature, so a single loop can test them
    // all.
    std::function<void(const plot_point *, size_t)> draw;
  };
  const row rows[] = {
      {"line", [](const plot_point *p, size_t n) { plot_line("s", p, n, false); }},
      {"shaded line", [](const plot_point *p, size_t n) { plot_line("s", p, n, true); }},
      {"scatter", [](const plot_point *p, size_t n) { plot_scatter("s", p, n); }},
      {"stairs", [](const plot_point *p, size_t n) { plot_stairs("s", p, n, true); }},
      {"digital", [](const plot_point *p, size_t n) { plot_digital("s", p, n); }},
      {"bars", [](const plot_point *p, size_t n) { plot_bars("s", p, n, 0.5); }},
  };
  std::vector<plot_point> points;
  // Heights alternate between 0.5 and 1, inside the limits of 0 to 2 and never zero, so bars and
  // shading have an area to draw.
  for (int i = 0; i < 50; i++) points.push_back({static_cast<double>(i), 0.5 + (i % 2) * 0.5});
  for (const row &r : rows) {
    int empty = 0, full = 0;
    frame([&] {
      ImDrawList *dl = ImGui::GetWindowDrawList();
      // All rows share the plot "p", so the limits are forced on each frame and no row depends on
      // the one before it.
      plot_setup_axes_limits(0, 50, 0, 2, PLOT_ALWAYS);
      plot_pos();  // the frame, grid and ticks are drawn when the set-up ends
      int before = dl->VtxBuffer.Size;
      r.draw(points.data(), 0);
      // The growth of the vertex buffer is what the call drew. The empty call comes first, so its
      // zero is not hidden by the full one.
      empty = dl->VtxBuffer.Size - before;
      before = dl->VtxBuffer.Size;
      r.draw(points.data(), points.size());
      full = dl->VtxBuffer.Size - before;
    });
    EXPECT_EQ(empty, 0) << r.name;
    EXPECT_GT(full, 100) << r.name;
  }
}

TEST_F(Plot, BarsSpanTheirWidthFromZero) {
  frame([] { plot_setup_axes_limits(0, 10, 0, 10, PLOT_ONCE); });
  frame([] {
    ImDrawList *dl = ImGui::GetWindowDrawList();
    plot_pos();
    int before = dl->VtxBuffer.Size;
    // Centred on 5 with width 2 and height 4, the bar covers x from 4 to 6 and y from 0 to 4, the
    // corners converted to pixels below.
    plot_point bar = {5, 4};
    plot_bars("bar", &bar, 1, 2);
    ImVec2 lo = plot_to_pixels(4, 0), hi = plot_to_pixels(6, 4);
    // The extremes start out reversed, so the first vertex replaces all four.
    float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
    for (int i = before; i < dl->VtxBuffer.Size; i++) {
      ImVec2 p = dl->VtxBuffer[i].pos;
      min_x = std::fmin(min_x, p.x);
      max_x = std::fmax(max_x, p.x);
      min_y = std::fmin(min_y, p.y);
      max_y = std::fmax(max_y, p.y);
    }
    EXPECT_NEAR(min_x, lo.x, 1);
    EXPECT_NEAR(max_x, hi.x, 1);
    // The smallest pixel y is the top of the bar, hence hi and not lo. One pixel of slack covers
    // rounding and softened edges.
    EXPECT_NEAR(min_y, hi.y, 1);
    EXPECT_NEAR(max_y, lo.y, 1);
  });
}

// The histogram reads its values through a callback of this form, given an untyped pointer and an
// index, so the caller chooses how they are stored.
double read_double(const void *data, size_t i) { return static_cast<const double *>(data)[i]; }

TEST_F(Plot, HistogramBinsBySturges) {
  // 8 values: 4 bins 1.75 wide over [0, 7]: counts 4, 2, 1, 1. NaN is left out.
  const double values[] = {0, 0, 0, 1, 2, 3, 4, 7, NAN};
  frame([&] { plot_histogram("h", read_double, values, 9); });
  auto [x, y] = limits_after([&] { plot_histogram("h", read_double, values, 9); });
  EXPECT_EQ(x.min, 0);
  EXPECT_EQ(x.max, 7);
  EXPECT_EQ(y.min, 0);
  EXPECT_EQ(y.max, 4);
  const double same[] = {3, 3, 3};
  frame([&] { plot_set_next_axis_to_fit(PLOT_X1); });
  // The plot still has the 0 to 7 range of the first histogram and needs a new request to fit. It
  // is made just before the frame that draws the equal values.
  plot_set_next_axis_to_fit(PLOT_X1);
  frame([&] { plot_histogram("h", read_double, same, 3); });
  auto [sx, sy] = limits_after([&] { plot_histogram("h", read_double, same, 3); });
  // Three equal values span nothing, so the single unit of width is laid evenly around 3.
  EXPECT_EQ(sx.min, 2.5) << "equal values get a bin a unit wide";
  EXPECT_EQ(sx.max, 3.5);
}

TEST_F(Plot, LegendClickHidesASeries) {
  int drawn = 0;
  auto draw = [&] {
    plot_setup_axes_limits(0, 10, 0, 20, PLOT_ONCE);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    plot_pos();
    int before = dl->VtxBuffer.Size;
    plot_line("first", RAMP.data(), RAMP.size(), false);
    // Measured before the second series is drawn, so it counts the first one alone.
    drawn = dl->VtxBuffer.Size - before;
    plot_line("second##id", RAMP.data(), RAMP.size(), false);
  };
  frame(draw);
  ImVec2 entry;
  frame([&] {
    draw();
    entry = plot_pos();
  });
  EXPECT_GT(drawn, 0);
  // The first entry sits a padding in from the area's corner.
  gui.move(ImVec2(entry.x + 20, entry.y + 14));
  frame(draw);
  gui.button(0, true);
  frame(draw);
  gui.button(0, false);
  frame(draw);
  // One more frame after the release, so drawn is measured with the entry already switched.
  frame(draw);
  EXPECT_EQ(drawn, 0) << "hidden by its legend entry";
  plot_range x{}, y{};
  frame([&] {
    draw();
    plot_get_limits(&x, &y);
  });
  EXPECT_EQ(x.max, 10) << "clicking the legend neither pans nor fits";
}

TEST_F(Plot, SecondaryAxesTakeTheirOwnSeries) {
  auto draw = [] {
    plot_setup_axis(PLOT_Y2, "right");
    plot_line("left", RAMP.data(), RAMP.size(), false);
    // Series drawn from here on belong to the second pair of axes. The pair stays chosen when draw
    // returns, so the first limits read below are those of X2 and Y2.
    plot_set_axes(PLOT_X2, PLOT_Y2);
    // Ranges far from the ramp's: had this series reached the first axes, y1 would go to 3000 and
    // not 20.
    const plot_point far[] = {{-100, 1000}, {100, 3000}};
    plot_line("right", far, 2, false);
  };
  frame(draw);
  plot_range x1{}, y1{}, x2{}, y2{};
  frame([&] {
    draw();
    plot_get_limits(&x2, &y2);
    plot_set_axes(PLOT_X1, PLOT_Y1);
    plot_get_limits(&x1, &y1);
  });
  EXPECT_EQ(y1.max, 20);
  EXPECT_EQ(x1.max, 10);
  EXPECT_EQ(y2.min, 1000);
  EXPECT_EQ(y2.max, 3000);
  EXPECT_EQ(x2.min, -100);
}

TEST_F(Plot, ValuesBeyondDrawingAreClamped) {
  // Finite doubles far beyond the float range, which would turn infinite as pixel coordinates,
  // mixed with NaN, infinity and two ordinary points.
  const plot_point wild[] = {{0, 1e308}, {1e300, -1e308}, {NAN, 1}, {INFINITY, 2}, {1, 1}, {2, 2}};
  frame([&] {
    // An x axis so narrow that dividing a large value by its width overflows even a double.
    plot_setup_axes_limits(0, 1e-300, -1e300, 1e300, PLOT_ONCE);
    plot_line("wild", wild, 6, true);
    plot_scatter("wild", wild, 6);
    plot_stairs("wild", wild, 6, true);
    plot_bars("wild", wild, 6, 1e308);
    plot_digital("wild", wild, 6);
    plot_text("far", 1e308, -1e308);
    // The values lie 2e308 apart, more than a double can hold, so a plain maximum minus minimum
    // would be infinite. The callback ignores its pointer, so null will do.
    plot_histogram("wild", [](const void *, size_t i) { return i % 2 ? 1e308 : -1e308; }, nullptr, 4);
    for (const ImDrawVert &v : ImGui::GetWindowDrawList()->VtxBuffer) {
      EXPECT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y));
    }
  });
}

TEST_F(Plot, OnePlotAtATime) {
  frame([] {
    EXPECT_TRUE(plot_active());
    // A refused begin must not be matched by an end; the plot_end in frame belongs to the outer
    // plot.
    EXPECT_FALSE(plot_begin("inner", ImVec2(100, 100)));
  });
  EXPECT_FALSE(plot_active());
}

}  // namespace
