// A plot widget on Dear ImGui's draw list: three x and three y axes with
// ticks, grid and labels, a legend, panning, wheel zoom, double-click fit,
// series of points (lines, scatter, stairs, digital, bars, text) and
// histograms. Plots are items of the current window; each keeps its axis
// limits and legend state across frames by its id.
//
// A plot is begun, set up (axes, limits, formats), then drawn into (series
// and queries), then ended. The first series or query ends the set-up: set-up
// calls after it wait for the next frame.
#pragma once
#include <cstddef>
#include <imgui.h>

enum plot_axis { PLOT_X1, PLOT_X2, PLOT_X3, PLOT_Y1, PLOT_Y2, PLOT_Y3, PLOT_AXIS_COUNT };
enum plot_cond { PLOT_ONCE, PLOT_ALWAYS };
// Set-up flags of an axis.
enum { PLOT_AXIS_AUTO_FIT = 1 };

// Writes the label of a tick value into buf, which holds size bytes with
// the terminator; the label is cut to fit.
typedef void (*plot_formatter)(double value, char *buf, int size, void *data);
// The i-th value of a histogram's data.
typedef double (*plot_value_reader)(const void *data, size_t i);

struct plot_range {
  double min, max;
};

struct plot_point {
  double x, y;
};

const int PLOT_LABEL_SIZE = 64;

struct plot_tick {
  double value;
  float pixel;
  char label[PLOT_LABEL_SIZE];
};

struct plot_context;

plot_context *plot_create_context();
void plot_destroy_context(plot_context *c);
// The context plots are drawn with; one for the process at a time.
void plot_set_context(plot_context *c);

// Begins a plot item; false when it is clipped, and then nothing else is to
// be called for it this frame (no plot_end either). A size component of 0 or
// less takes the available width, or the default height.
bool plot_begin(const char *title, ImVec2 size);
void plot_end();
// Whether a plot is begun and not yet ended.
bool plot_active();

void plot_setup_axis(plot_axis axis, const char *label, int flags = 0);
void plot_setup_axes(const char *x_label, const char *y_label);
// Limits that are not finite are ignored; equal limits are widened by half
// a unit each way.
void plot_setup_axis_limits(plot_axis axis, double min, double max, plot_cond cond);
void plot_setup_axes_limits(double x_min, double x_max, double y_min, double y_max, plot_cond cond);
void plot_setup_axis_format(plot_axis axis, plot_formatter format, void *data);
// Fits the axis of the next plot begun to its data.
void plot_set_next_axis_to_fit(plot_axis axis);
// The axes the following series are drawn on; x must be an x axis and y a y
// axis, else the first is taken. Both are enabled.
void plot_set_axes(plot_axis x, plot_axis y);

// Series of points; points whose coordinates are not finite break the line.
void plot_line(const char *label, const plot_point *points, size_t count, bool shaded);
void plot_scatter(const char *label, const plot_point *points, size_t count);
void plot_stairs(const char *label, const plot_point *points, size_t count, bool shaded);
void plot_digital(const char *label, const plot_point *points, size_t count);
void plot_bars(const char *label, const plot_point *points, size_t count, double width);
void plot_text(const char *text, double x, double y);
// A histogram of the finite values: Sturges' bin count over their range,
// bars as tall as the bins' counts.
void plot_histogram(const char *label, plot_value_reader value, const void *data, size_t count);
int plot_sturges_bins(size_t count);

ImVec2 plot_to_pixels(double x, double y);
plot_point plot_from_pixels(ImVec2 pixel);
plot_point plot_mouse_pos();
// Whether the mouse is over the plot area (inside the axes).
bool plot_hovered();
// The top-left corner of the plot area.
ImVec2 plot_pos();
// The limits of the current axes: x then y.
void plot_get_limits(plot_range *x, plot_range *y);
// The ticks of an axis as laid out this frame; at most max are written.
int plot_axis_ticks(plot_axis axis, plot_tick *out, int max);
