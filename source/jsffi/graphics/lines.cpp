// Line meshes: one spine of points extruded into a triangle strip with
// bounded miters, its arrays written by the extruder straight into the GPU
// data arrays they become.
#include "jsffi/graphics/lines.h"
#include <cstdlib>
#include <vector>
#include "host/args.h"
#include "host/convert.h"
#include "jsffi/gpu/data_arrays.h"
#include "polyline/polyline.h"

namespace {

// The four arrays of a line mesh, malloc'd for make_gpu_buffer to adopt.
struct line_arrays {
  float *pos = nullptr, *uv = nullptr, *color = nullptr;
  uint32_t *indices = nullptr;
  ~line_arrays() {
    free(pos);
    free(uv);
    free(color);
    free(indices);
  }
};

// Never a null block for an empty mesh, so that null means out of memory.
template <typename T>
T *alloc(size_t count) {
  return static_cast<T *>(malloc(count ? count * sizeof(T) : 1));
}

bool alloc_arrays(line_arrays &a, const polyline_counts &c) {
  a.pos = alloc<float>(2 * size_t(c.vertices));
  a.uv = alloc<float>(2 * size_t(c.vertices));
  a.color = alloc<float>(4 * size_t(c.vertices));
  a.indices = alloc<uint32_t>(c.indices);
  return a.pos && a.uv && a.color && a.indices;
}

// Hands a block to a new GPU data array; the block is the array's (or
// freed) whatever happens.
template <typename T>
JSValue adopt(JSContext *ctx, T *&block, size_t count, int kind, int elements, bool index) {
  T *data = block;
  block = nullptr;
  return make_gpu_buffer(ctx, data, count * sizeof(T), kind, elements, false, index);
}

bool set(JSContext *ctx, JSValueConst obj, const char *name, JSValue v) {
  return !JS_IsException(v) && JS_DefinePropertyValueStr(ctx, obj, name, v, JS_PROP_C_W_E) >= 0;
}

// {pos, indices, uv, vertices, color, num_indices, first_index}.
JSValue line_mesh(JSContext *ctx, line_arrays &a, const polyline_counts &c) {
  JSValue mesh = JS_NewObject(ctx);
  if (JS_IsException(mesh)) return mesh;
  size_t v = c.vertices;
  bool ok = set(ctx, mesh, "pos", adopt(ctx, a.pos, 2 * v, JS_TYPED_ARRAY_FLOAT32, 2, false)) &&
            set(ctx, mesh, "indices", adopt(ctx, a.indices, c.indices, JS_TYPED_ARRAY_UINT32, 1, true)) &&
            set(ctx, mesh, "uv", adopt(ctx, a.uv, 2 * v, JS_TYPED_ARRAY_FLOAT32, 2, false)) &&
            set(ctx, mesh, "vertices", number2js(ctx, double(v))) &&
            set(ctx, mesh, "color", adopt(ctx, a.color, 4 * v, JS_TYPED_ARRAY_FLOAT32, 4, false)) &&
            set(ctx, mesh, "num_indices", number2js(ctx, c.indices)) &&
            set(ctx, mesh, "first_index", number2js(ctx, c.first_index));
  if (ok) return mesh;
  JS_FreeValue(ctx, mesh);
  return JS_EXCEPTION;
}

}  // namespace

JSValue js_make_line_prim(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValueConst list = arg(argc, argv, 0);
  // The spine's length is 16 bits: refuse before reading the points.
  if (js_arrlen(ctx, list) > int(polyline_max_points))
    return JS_ThrowRangeError(ctx, "%s", polyline_status_text(POLYLINE_TOO_MANY_POINTS));
  std::vector<HMM_Vec2> points = js2cpvec2arr(ctx, list);
  polyline_options options;
  options.thickness = js2number(ctx, arg(argc, argv, 1));
  options.u_mode = polyline_u_mode(double_to_i32(js2number(ctx, arg(argc, argv, 2))));
  options.closed = JS_ToBool(ctx, arg(argc, argv, 3)) > 0;
  HMM_Vec4 color = js2color(ctx, arg(argc, argv, 4));
  const float *xy = points.empty() ? nullptr : &points[0].X;
  polyline_counts counts;
  polyline_status status = polyline_count(xy, points.size(), options, &counts);
  if (status != POLYLINE_OK) return JS_ThrowRangeError(ctx, "%s", polyline_status_text(status));
  line_arrays a;
  if (!alloc_arrays(a, counts)) return JS_ThrowOutOfMemory(ctx);
  polyline_buffers out{a.pos, a.uv, a.indices, counts.vertices, counts.indices};
  status = polyline_extrude(xy, points.size(), options, out, &counts);
  if (status != POLYLINE_OK) return JS_ThrowRangeError(ctx, "%s", polyline_status_text(status));
  for (size_t i = 0; i < counts.vertices; i++) {
    const float c[4] = {color.X, color.Y, color.Z, color.W};
    for (int k = 0; k < 4; k++) a.color[4 * i + k] = c[k];
  }
  return line_mesh(ctx, a, counts);
}
