// The renderer context: SDL's 2D renderer drawing world coordinates, each
// position mapped to window pixels through the context's camera block. A
// primitive whose screen coordinates are not drawable is left out, since
// SDL's software renderer casts them to int.
#include "jsffi/renderer.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>
#include "host/args.h"
#include "host/convert.h"
#include "jsffi/classes.h"
#include "jsffi/gpu/camera_block.h"
#include "jsffi/gpu/data_arrays.h"
#include "jsffi/graphics/sprites.h"
#include "jsffi/graphics/surface.h"
#include "jsffi/window.h"

// The body is the finalizer: the SDL renderer goes first, since its pointer is read from the
// struct that is deleted next.
NATIVE_CLASS(renderer_ctx, {
  SDL_DestroyRenderer(p->renderer);
  delete p;
})

namespace {

// Null means an exception is already pending, which is why the members return JS_EXCEPTION without
// throwing one of their own.
renderer_ctx *this_renderer(JSContext *ctx, JSValueConst self) {
  return this_of<renderer_ctx>(ctx, self, js_renderer_ctx_id);
}

HMM_Vec2 screen_point(const renderer_ctx *r, HMM_Vec2 world) { return world_to_screen(r->camera, world); }

SDL_FPoint fpoint(HMM_Vec2 v) { return {v.X, v.Y}; }

// SDL's integer rects: each value truncated toward zero.
SDL_Rect int_rect(JSContext *ctx, JSValueConst v) {
  SDL_FRect r = js2rect(ctx, v);
  return {double_to_i32(r.x), double_to_i32(r.y), double_to_i32(r.w), double_to_i32(r.h)};
}

// The part of an axis-aligned screen rect within the drawable bounds, which
// shows the same pixels; false when nothing of it is left.
bool clamp_rect(SDL_FRect *r) {
  // Tested before the clamping because fmax and fmin ignore a NaN operand and would turn it into a
  // limit that looks valid.
  if (!std::isfinite(r->x) || !std::isfinite(r->y) || !std::isfinite(r->w) || !std::isfinite(r->h)) return false;
  float x0 = std::fmax(r->x, -SCREEN_LIMIT), y0 = std::fmax(r->y, -SCREEN_LIMIT);
  // With L for the limit, x = -L - 50 and w = 100 give x0 = -L and x1 = -L + 50, so a width of 50
  // is left. A sum that overflows to infinity is brought back to L.
  float x1 = std::fmin(r->x + r->w, SCREEN_LIMIT), y1 = std::fmin(r->y + r->h, SCREEN_LIMIT);
  // An empty or negative size stops here as well: w = 0 makes x1 equal to x0.
  if (!(x1 > x0) || !(y1 > y0)) return false;
  *r = {x0, y0, x1 - x0, y1 - y0};
  return true;
}

bool screen_rect_of(const renderer_ctx *r, JSContext *ctx, JSValueConst world, SDL_FRect *out) {
  *out = world_rect_to_screen(r->camera, js2rect(ctx, world));
  // The rect is written even when the answer is false, so callers must use it only on true.
  return clamp_rect(out);
}

// Turns, positive counter-clockwise on screen, as SDL's clockwise degrees
// within one turn; false when the angle is not finite.
bool degrees_of(double turns, double *out) {
  *out = std::fmod(turns * -360.0, 360.0);
  // A quarter turn gives -90, and 1.5 turns give -540, which fmod brings to -180. An infinite
  // product makes fmod return NaN, so a finite but huge angle that overflows is refused here too.
  return std::isfinite(*out);
}

// The image's piece of its texture in texture pixels: rect_px, which the
// image sets when it loads its texture, else rect.
SDL_FRect image_pixels(JSContext *ctx, JSValueConst image) {
  JSValue px = js_getproperty(ctx, image, "rect_px");
  // Both branches leave rect owning a reference, so the two frees below hold either way. Only
  // undefined falls back to rect, and rect's getter is not run when rect_px is there.
  JSValue rect = JS_IsUndefined(px) ? js_getproperty(ctx, image, "rect") : JS_DupValue(ctx, px);
  SDL_FRect out = js2rect(ctx, rect);
  JS_FreeValue(ctx, rect);
  JS_FreeValue(ctx, px);
  return out;
}

// ---- meshes

struct mesh_array {
  // Borrowed memory: it belongs to the script value held in mesh_view and must not be used after
  // that view is gone.
  const uint8_t *data;
  // Bytes from one element to the next, which may exceed the element itself when data is
  // interleaved.
  size_t stride;
  size_t size;
};

// A mesh as SDL draws it, its arrays checked against its counts. The
// arrays' values are held so no property read can drop them.
struct mesh_view {
  JSContext *ctx;
  // In the order of MESH_ARRAYS; read_mesh fills this and its list of mesh_array pointers by the
  // same index, so the three orders must change together.
  JSValue values[4];
  mesh_array pos, color, uv, indices;
  int vertices, num_indices, first_index;
  // Starting from undefined lets the destructor free all four even when a mesh was never read or
  // was refused halfway.
  explicit mesh_view(JSContext *c) : ctx(c), values{JS_UNDEFINED, JS_UNDEFINED, JS_UNDEFINED, JS_UNDEFINED} {}
  // A copy would free the same references a second time.
  mesh_view(const mesh_view &) = delete;
  mesh_view &operator=(const mesh_view &) = delete;
  ~mesh_view() {
    for (JSValue &v : values) JS_FreeValue(ctx, v);
  }
};

const char *const MESH_ARRAYS[4] = {"pos", "color", "uv", "indices"};

bool too_small(const mesh_array &a, int64_t count) {
  // Dividing avoids a product that could overflow: 100 bytes at a stride of 12 hold 8 elements, so
  // a count of 9 is too many. A stride of 0 passes here, and is refused by the stride checks of
  // the callers. The count must not be negative, since it is cast to unsigned.
  return a.stride && static_cast<uint64_t>(count) > a.size / a.stride;
}

JSValue range_error_small(JSContext *ctx, const char *name, const mesh_array &a, int64_t count) {
  return JS_ThrowRangeError(ctx, "Mesh %s holds %zu bytes, too few for %lld elements of %zu bytes", name, a.size,
                            static_cast<long long>(count), a.stride);
}

// A float array: strides of whole floats, at least the element; nothing is
// asked of an array no vertex reads.
bool check_float_array(JSContext *ctx, const char *name, const mesh_array &a, size_t element, int64_t count) {
  if (count == 0) return true;
  // The memory is later read as floats, so each element has to start on a whole float. For
  // positions of 8 bytes a stride of 12 is fine, while 10 and 4 are refused. This also rules out a
  // stride of 0 before too_small divides by it.
  if (a.stride < element || a.stride % sizeof(float)) {
    JS_ThrowRangeError(ctx, "Mesh %s stride %zu is not a multiple of 4 of at least %zu bytes", name, a.stride,
                       element);
    return false;
  }
  if (too_small(a, count)) {
    range_error_small(ctx, name, a, count);
    return false;
  }
  return true;
}

// Reads pos, color, uv, indices, vertices, num_indices and first_index
// (absent reads 0), then takes the arrays' memory with no script run
// between that and the draw. false with a RangeError pending for counts the
// arrays cannot hold. The uv array is read only for a textured draw.
bool read_mesh(JSContext *ctx, JSValueConst mesh, bool textured, mesh_view *m) {
  // Property reads can run getters, and so script, which might resize or replace a buffer. That is
  // why all reads, the strides included, come before the loop that takes the memory addresses.
  for (int i = 0; i < 4; i++) m->values[i] = js_getproperty(ctx, mesh, MESH_ARRAYS[i]);
  m->vertices = double_to_i32(js_getnum_str(ctx, mesh, "vertices"));
  m->num_indices = double_to_i32(js_getnum_str(ctx, mesh, "num_indices"));
  m->first_index = double_to_i32(js_getnum_str(ctx, mesh, "first_index"));
  mesh_array *arrays[4] = {&m->pos, &m->color, &m->uv, &m->indices};
  for (int i = 0; i < 4; i++) arrays[i]->stride = double_to_u32(js_getnum_str(ctx, m->values[i], "stride"));
  for (int i = 0; i < 4; i++) {
    size_t size = 0;
    void *data = get_gpu_buffer(ctx, m->values[i], nullptr, &size);
    arrays[i]->data = static_cast<const uint8_t *>(data);
    // Without memory the size counts as 0, so any count above 0 fails the checks below and the
    // null pointer is not read.
    arrays[i]->size = data ? size : 0;
  }
  // Has to come before the size checks, which cast the counts to unsigned: -1 would turn into a
  // huge number there.
  if (m->vertices < 0 || m->num_indices < 0 || m->first_index < 0) {
    JS_ThrowRangeError(ctx, "Mesh vertices, num_indices and first_index must not be negative");
    return false;
  }
  if (!check_float_array(ctx, "pos", m->pos, 2 * sizeof(float), m->vertices) ||
      !check_float_array(ctx, "color", m->color, sizeof(SDL_FColor), m->vertices) ||
      (textured && !check_float_array(ctx, "uv", m->uv, 2 * sizeof(float), m->vertices)))
    return false;
  // A mesh without indices draws its vertices in order, so the indices array may be missing or
  // have any stride.
  if (m->num_indices == 0) return true;
  size_t s = m->indices.stride;
  // The index sizes SDL accepts for raw geometry.
  if (s != 1 && s != 2 && s != 4) {
    JS_ThrowRangeError(ctx, "Mesh indices stride %zu is not 1, 2 or 4", s);
    return false;
  }
  // Summed in 64 bits, since first_index and num_indices may each be near the int limit. With
  // first_index 6 and num_indices 6, 12 elements are needed, which is 24 bytes at a stride of 2.
  int64_t needed = int64_t(m->first_index) + m->num_indices;
  if (too_small(m->indices, needed)) {
    range_error_small(ctx, "indices", m->indices, needed);
    return false;
  }
  return true;
}

const void *first_index_of(const mesh_view &m) {
  // first_index counts indices, not bytes: 6 at a stride of 2 starts 12 bytes in. Null tells the
  // callers that the mesh has no indices.
  return m.num_indices ? m.indices.data + size_t(m.first_index) * m.indices.stride : nullptr;
}

// A mesh as SDL gets it: the vertices its indices refer to (from first,
// span of them) in screen positions, and the indices relative to first.
// Indices are owned when they had to be rebased, or filtered because some
// vertex cannot be drawn.
struct screen_mesh {
  size_t first = 0, span = 0;
  // Two floats per vertex of the span: slots 2 * i and 2 * i + 1 belong to mesh vertex first + i.
  std::vector<float> xy;
  // Points either into the mesh's own memory or into owned, so the mesh_view must outlive this
  // struct, and a plain copy of it would still point at the source's vector.
  const void *indices = nullptr;
  int index_size = 0, count = 0;
  // Tells an index list that was filtered down to nothing from a mesh that never had one; both
  // have a count of 0, but the first must draw nothing.
  bool owns_indices = false;
  std::vector<int32_t> owned;
};

void take_indices(screen_mesh *out, std::vector<int32_t> indices) {
  out->owned = std::move(indices);
  out->owns_indices = true;
  // Taken after the move, so it points at the storage that owned now holds.
  out->indices = out->owned.data();
  out->index_size = 4;
  out->count = int(out->owned.size());
}

// Works in three steps: find the vertices in use, convert them to screen positions, then choose
// between the mesh's own indices and a rebuilt list. The mesh must have passed read_mesh, as no
// bounds are checked here.
void to_screen(const renderer_ctx *r, const mesh_view &m, bool textured, screen_mesh *out) {
  const void *indices = first_index_of(m);
  size_t vertices = size_t(m.vertices), stride = m.indices.stride;
  // A draw of a few quads of a long mesh converts those quads only.
  bool spanned = indices && index_span(indices, int(stride), size_t(m.num_indices), vertices, &out->first, &out->span);
  // Without indices, or when no span was found, every vertex of the mesh is converted.
  if (!spanned) out->span = vertices;
  size_t first = out->first, n = out->span;
  out->xy.resize(2 * n);
  // The source starts at vertex first while the output starts at 0, which is why indices must be
  // made relative to first. Indices 400, 401, 402, 402, 403, 400 give first 400 and a span of 4,
  // and become 0, 1, 2, 2, 3, 0.
  positions_to_screen(r->camera, m.pos.data + first * m.pos.stride, m.pos.stride, n, out->xy.data());
  const uint8_t *uv = textured ? m.uv.data + first * m.uv.stride : nullptr;
  // One flag for each vertex of the span, 0 where it cannot be drawn; uv takes part only in a
  // textured draw.
  std::vector<uint8_t> ok =
      drawable_vertices(out->xy.data(), uv, m.uv.stride, m.color.data + first * m.color.stride, m.color.stride, n);
  size_t count = indices ? size_t(m.num_indices) : vertices;
  // One bad vertex is enough to rebuild the list from the triangles that are left. This gives a
  // mesh without indices an owned list too, since leaving out vertices alone would shift the later
  // triangles.
  if (std::find(ok.begin(), ok.end(), 0) != ok.end())
    take_indices(out, drawable_triangles(ok, indices, int(stride), count, first));
  else if (indices && first > 0)
    take_indices(out, widen_indices(indices, int(stride), count, first));
  else {
    // Here first is 0 or there are no indices, so the mesh's own list is already right and is
    // passed on without a copy.
    out->indices = indices;
    out->index_size = int(stride);
    out->count = indices ? m.num_indices : 0;
  }
}

// ---- members

JSValue js_renderer_draw_color(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_FColor c = js2SDL_FColor(ctx, arg(argc, argv, 0));
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  SDL_SetRenderDrawColorFloat(r->renderer, c.r, c.g, c.b, c.a);
  return JS_UNDEFINED;
}

JSValue js_renderer_present(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  // SDL gathers the draws of the other members in a back buffer; they reach the window with this
  // call.
  SDL_RenderPresent(r->renderer);
  return JS_UNDEFINED;
}

JSValue js_renderer_clear(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  // Fills the target with the colour set last through draw_color; the camera plays no part.
  SDL_RenderClear(r->renderer);
  return JS_UNDEFINED;
}

// Each run of drawable points is its own polyline: the segments that touch
// a point that is not drawable are left out.
JSValue js_renderer_line(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  JSValueConst list = arg(argc, argv, 0);
  // JS_IsArray answers -1 on an error and 0 for other values, so both end here.
  if (JS_IsArray(ctx, list) <= 0) return JS_ThrowReferenceError(ctx, "First arugment must be an array of points.");
  std::vector<HMM_Vec2> points = js2cpvec2arr(ctx, list);
  if (points.size() < 2) return JS_ThrowReferenceError(ctx, "Must provide at least 2 points to render.");
  std::vector<SDL_FPoint> run;
  auto flush = [&] {
    // A single point between two gaps has no segment and is dropped.
    if (run.size() >= 2) SDL_RenderLines(r->renderer, run.data(), static_cast<int>(run.size()));
    run.clear();
  };
  // With points A to E and C not drawable, the runs are A-B and D-E; B-C and C-D are left out
  // rather than bridged by a line from B to D.
  for (HMM_Vec2 p : points) {
    HMM_Vec2 s = screen_point(r, p);
    if (drawable(s))
      run.push_back(fpoint(s));
    else
      flush();
  }
  // The last run has no undrawable point behind it to end it, so it is drawn here.
  flush();
  return JS_UNDEFINED;
}

JSValue js_renderer_point(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  JSValueConst v = arg(argc, argv, 0);
  // Takes a list of points or one point. In a list, undrawable points are skipped one by one and
  // the rest go to SDL in a single call.
  if (JS_IsArray(ctx, v) > 0) {
    std::vector<SDL_FPoint> out;
    for (HMM_Vec2 p : js2cpvec2arr(ctx, v)) {
      HMM_Vec2 s = screen_point(r, p);
      if (drawable(s)) out.push_back(fpoint(s));
    }
    if (!out.empty()) SDL_RenderPoints(r->renderer, out.data(), static_cast<int>(out.size()));
    return JS_UNDEFINED;
  }
  HMM_Vec2 s = screen_point(r, js2vec2(ctx, v));
  if (drawable(s)) SDL_RenderPoint(r->renderer, s.X, s.Y);
  return JS_UNDEFINED;
}

JSValue js_renderer_texture(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  SDL_FRect src = js2rect(ctx, arg(argc, argv, 1));
  SDL_FRect dst = world_rect_to_screen(r->camera, js2rect(ctx, arg(argc, argv, 2)));
  double turns = js2number(ctx, arg(argc, argv, 3));
  HMM_Vec2 anchor = js2vec2(ctx, arg(argc, argv, 4));
  // The anchor is a fraction of the rect measured from its lower left corner, while SDL wants the
  // pivot from the top left with y down. A 200 by 100 rect with anchor (0.5, 0.25) gives (100,
  // 75).
  SDL_FPoint centre = {anchor.X * dst.w, dst.h - anchor.Y * dst.h};
  double degrees = 0;
  // A draw that cannot be shown is left out quietly: the script gets undefined, not an exception.
  if (!drawable(src) || !drawable(dst) || !drawable(HMM_Vec2{centre.x, centre.y}) || !degrees_of(turns, &degrees))
    return JS_UNDEFINED;
  // Fetched after the other arguments are converted, so no property read runs between taking the
  // pointer and drawing with it.
  SDL_Texture *texture = js2SDL_Texture(ctx, arg(argc, argv, 0));
  SDL_RenderTextureRotated(r->renderer, texture, &src, &dst, degrees, &centre, SDL_FLIP_NONE);
  return JS_UNDEFINED;
}

JSValue js_renderer_rects(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  JSValueConst v = arg(argc, argv, 0);
  std::vector<SDL_FRect> rects;
  SDL_FRect one;
  if (JS_IsArray(ctx, v) > 0) {
    // The length is read once, before the elements, so a getter that grows the list adds no rects
    // to this draw.
    int n = js_arrlen(ctx, v);
    for (int i = 0; i < n; i++) {
      JSValue e = js_getpropertyuint32(ctx, v, uint32_t(i));
      // A rect partly outside the drawable bounds is cut to them; one fully outside, empty or not
      // finite is skipped while the others still draw.
      if (screen_rect_of(r, ctx, e, &one)) rects.push_back(one);
      JS_FreeValue(ctx, e);
    }
  } else if (screen_rect_of(r, ctx, v, &one)) {
    rects.push_back(one);
  }
  if (rects.empty()) return JS_UNDEFINED;
  if (!SDL_RenderFillRects(r->renderer, rects.data(), static_cast<int>(rects.size())))
    return JS_ThrowReferenceError(ctx, "SDL_RenderFillRects: %s", SDL_GetError());
  return JS_UNDEFINED;
}

JSValue js_renderer_geometry(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  // Only the fact that there is a texture is kept. read_mesh may run script, so the pointer itself
  // is fetched again just before the draw.
  bool textured = js2SDL_Texture(ctx, arg(argc, argv, 0)) != nullptr;
  mesh_view m(ctx);
  if (!read_mesh(ctx, arg(argc, argv, 1), textured, &m)) return JS_EXCEPTION;
  // Fewer than a triangle's vertices draw nothing, whatever the arrays.
  if (m.vertices < 3) return JS_UNDEFINED;
  screen_mesh s;
  to_screen(r, m, textured, &s);
  // Stops a mesh whose triangles were all filtered out. With a count of 0 SDL would take the
  // vertices in order and draw the very ones that were left out.
  if (s.owns_indices && s.count == 0) return JS_UNDEFINED;
  SDL_Texture *texture = js2SDL_Texture(ctx, arg(argc, argv, 0));
  // Colour and uv start at vertex first as well, so that index 0 means the same vertex in all
  // three arrays.
  const auto *color = reinterpret_cast<const SDL_FColor *>(m.color.data + s.first * m.color.stride);
  const float *uv = textured ? reinterpret_cast<const float *>(m.uv.data + s.first * m.uv.stride) : nullptr;
  if (!SDL_RenderGeometryRaw(r->renderer, texture, s.xy.data(), 2 * sizeof(float), color, int(m.color.stride), uv,
                             textured ? int(m.uv.stride) : 0, int(s.span), s.indices, s.count, s.index_size))
    return JS_ThrowReferenceError(ctx, "Error rendering geometry: %s", SDL_GetError());
  return JS_UNDEFINED;
}

// The same draw through SDL's vertex records, reporting on standard output.
JSValue js_renderer_geometry2(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  bool textured = js2SDL_Texture(ctx, arg(argc, argv, 0)) != nullptr;
  mesh_view m(ctx);
  if (!read_mesh(ctx, arg(argc, argv, 1), textured, &m)) return JS_EXCEPTION;
  // Printed ahead of the checks below, so a mesh that draws nothing still reports its counts.
  printf("num verts, num indices: %d, %d\n", m.vertices, m.num_indices);
  if (m.vertices < 3) return JS_UNDEFINED;
  screen_mesh s;
  to_screen(r, m, textured, &s);
  if (s.owns_indices && s.count == 0) return JS_UNDEFINED;
  // SDL_RenderGeometry takes int indices only, so a list of 1 or 2 byte indices is widened. Lists
  // that needed rebasing are owned already, so no offset is passed here.
  if (s.indices && !s.owns_indices) take_indices(&s, widen_indices(s.indices, s.index_size, size_t(s.count)));
  std::vector<SDL_Vertex> vertices(s.span);
  for (size_t i = 0; i < s.span; i++) {
    SDL_Vertex &v = vertices[i];
    // The screen positions count from the start of the span, the mesh arrays from the start of the
    // mesh. With first 400 and i = 2, the position is xy[4] and xy[5] and the colour is that of
    // vertex 402.
    size_t at = s.first + i;
    v.position = {s.xy[2 * i], s.xy[2 * i + 1]};
    // Copied by bytes because the stride may leave gaps between elements, so the array cannot be
    // indexed as plain SDL_FColor values.
    memcpy(&v.color, m.color.data + at * m.color.stride, sizeof v.color);
    v.tex_coord = {0, 0};
    if (textured) memcpy(&v.tex_coord, m.uv.data + at * m.uv.stride, sizeof v.tex_coord);
  }
  SDL_Texture *texture = js2SDL_Texture(ctx, arg(argc, argv, 0));
  const int *indices = s.owns_indices ? s.owned.data() : nullptr;
  // Unlike geometry, a failure is only printed and the script gets undefined. Null indices make
  // SDL draw the vertices in order.
  if (!SDL_RenderGeometry(r->renderer, texture, vertices.data(), int(s.span), indices, indices ? s.count : 0))
    printf("Error rendering geometry: %s\n", SDL_GetError());
  return JS_UNDEFINED;
}

// Upright with world y up: the image's top-left corner is drawn at the top.
JSValue js_renderer_sprite(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  sprite s = js_getsprite(ctx, arg(argc, argv, 0));
  // The image's getters may run script that lets the sprite drop it.
  JSValue image = JS_DupValue(ctx, s.image);
  JSValue texture = js_getproperty(ctx, image, "texture");
  SDL_FRect src = image_pixels(ctx, image);
  float w = src.w, h = src.h;
  HMM_Vec2 c = s.center;
  // Takes an offset from the sprite's centre in image pixels with y up, applies the sprite's
  // transform, moves it to the sprite's position and maps the result to the screen.
  auto corner = [&](float x, float y) {
    return screen_point(r, HMM_AddV2(sprite_transform(s, {x, y}), s.pos));
  };
  // SDL's affine draw wants the top left, top right and bottom left corners and derives the
  // fourth. A 64 by 32 image with its centre at (32, 16) gives the offsets (-32, 16), (32, 16) and
  // (-32, -16).
  HMM_Vec2 origin = corner(-c.X, h - c.Y), right = corner(w - c.X, h - c.Y), down = corner(-c.X, -c.Y);
  JSValue out = JS_UNDEFINED;
  if (drawable(src) && drawable(origin) && drawable(right) && drawable(down)) {
    SDL_FPoint o = fpoint(origin), rt = fpoint(right), dn = fpoint(down);
    if (!SDL_RenderTextureAffine(r->renderer, js2SDL_Texture(ctx, texture), &src, &o, &rt, &dn))
      out = JS_ThrowInternalError(ctx, "Render sprite error: %s", SDL_GetError());
  }
  // Both references are held until the draw is done, so the texture cannot go away under it, and
  // they are released on the skipped and failed paths too.
  JS_FreeValue(ctx, texture);
  JS_FreeValue(ctx, image);
  return out;
}

JSValue js_renderer_load_texture(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  SDL_Surface *surface = js2SDL_Surface(ctx, arg(argc, argv, 0));
  if (!surface) return JS_ThrowReferenceError(ctx, "Surface was not a surface.");
  // SDL ties the texture to this renderer, so it cannot be drawn with another one.
  SDL_Texture *texture = SDL_CreateTextureFromSurface(r->renderer, surface);
  if (!texture) return JS_ThrowReferenceError(ctx, "Could not create texture from surface: %s", SDL_GetError());
  return SDL_Texture2js(ctx, texture);
}

JSValue js_renderer_get_image(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  JSValueConst v = arg(argc, argv, 0);
  SDL_Rect rect = int_rect(ctx, v);
  // The rect is in pixels of the current render target, not in world units, and undefined reads
  // all of it. The image has to be taken before present, after which the back buffer's content is
  // not reliable.
  SDL_Surface *surface = SDL_RenderReadPixels(r->renderer, JS_IsUndefined(v) ? nullptr : &rect);
  if (!surface) return JS_ThrowReferenceError(ctx, "could not make surface from renderer");
  return SDL_Surface2js(ctx, surface);
}

// SDL turns the scale into integer viewports: a factor that is not finite is
// not set.
JSValue js_renderer_scale(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  HMM_Vec2 scale = js2vec2(ctx, arg(argc, argv, 0));
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  if (std::isfinite(scale.X) && std::isfinite(scale.Y)) SDL_SetRenderScale(r->renderer, scale.X, scale.Y);
  return JS_UNDEFINED;
}

// SDL scales an empty logical size by zero, which shows nothing: a size
// without area switches the logical presentation off.
JSValue js_renderer_logical_size(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  HMM_Vec2 size = js2vec2(ctx, arg(argc, argv, 0));
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  // Fractions are cut off before the test: 320.9 by 180 gives 320 by 180, while a width of 0.5
  // becomes 0 and switches the presentation off.
  int w = double_to_i32(size.X), h = double_to_i32(size.Y);
  bool on = w > 0 && h > 0;
  SDL_SetRenderLogicalPresentation(r->renderer, on ? w : 0, on ? h : 0,
                                   on ? SDL_LOGICAL_PRESENTATION_INTEGER_SCALE : SDL_LOGICAL_PRESENTATION_DISABLED);
  return JS_UNDEFINED;
}

JSValue js_renderer_viewport(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  JSValueConst v = arg(argc, argv, 0);
  SDL_Rect rect = int_rect(ctx, v);
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  // Undefined gives SDL null, which sets the viewport back to the whole target. The rect is in
  // render coordinates and does not pass through the camera.
  SDL_SetRenderViewport(r->renderer, JS_IsUndefined(v) ? nullptr : &rect);
  return JS_UNDEFINED;
}

JSValue js_renderer_clip(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  JSValueConst v = arg(argc, argv, 0);
  SDL_Rect rect = int_rect(ctx, v);
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  // Undefined turns clipping off; an empty rect is not the same thing and is passed on as given.
  SDL_SetRenderClipRect(r->renderer, JS_IsUndefined(v) ? nullptr : &rect);
  return JS_UNDEFINED;
}

JSValue js_renderer_vsync(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  int interval = double_to_i32(js2number(ctx, arg(argc, argv, 0)));
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  // An interval the driver refuses is reported as false rather than thrown, so a script can try
  // another one.
  return JS_NewBool(ctx, SDL_SetRenderVSync(r->renderer, interval));
}

JSValue js_renderer_coords(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  HMM_Vec2 p = js2vec2(ctx, arg(argc, argv, 0));
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  float x = 0, y = 0;
  // Undoes SDL's own mapping only, that is logical size, viewport and scale. The camera is left to
  // screen2world.
  SDL_RenderCoordinatesFromWindow(r->renderer, p.X, p.Y, &x, &y);
  return vec22js(ctx, x, y);
}

JSValue js_renderer_camera(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  TransformBuffer block = camera_globals(ctx, arg(argc, argv, 0));
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  // The block is stored by value and is used by each later draw, so changes to the script's camera
  // have no effect until this member is called again.
  r->camera = block;
  return JS_UNDEFINED;
}

JSValue js_renderer_screen2world(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  HMM_Vec3 p = js2vec3(ctx, arg(argc, argv, 0));
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  // The inverse of screen_point through the same camera block; the third component of the argument
  // is read but not used.
  HMM_Vec2 w = screen_to_world(r->camera, {p.X, p.Y});
  return vec22js(ctx, w.X, w.Y);
}

JSValue js_renderer_target(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  renderer_ctx *r = this_renderer(ctx, self);
  if (!r) return JS_EXCEPTION;
  // A null texture makes SDL draw to the window again.
  SDL_SetRenderTarget(r->renderer, js2SDL_Texture(ctx, arg(argc, argv, 0)));
  return JS_UNDEFINED;
}

// The graphics module's sprite mesh of the elements: positions from each
// one's transform or rect, num_indices as count.
JSValue js_renderer_make_sprite_mesh(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  // The renderer is looked up only to reject a wrong receiver; the mesh itself does not depend on
  // it.
  if (!this_renderer(ctx, self)) return JS_EXCEPTION;
  JSValue sprites = arg(argc, argv, 0);
  return js_make_sprite_mesh(ctx, JS_UNDEFINED, 1, &sprites);
}

const js_member_entry RENDERER_MEMBERS[] = {
    js_method("draw_color", 1, js_renderer_draw_color),
    js_method("present", 0, js_renderer_present),
    js_method("clear", 0, js_renderer_clear),
    js_method("line", 1, js_renderer_line),
    js_method("point", 1, js_renderer_point),
    js_method("texture", 5, js_renderer_texture),
    js_method("rects", 1, js_renderer_rects),
    js_method("geometry", 2, js_renderer_geometry),
    js_method("geometry2", 2, js_renderer_geometry2),
    js_method("sprite", 1, js_renderer_sprite),
    js_method("load_texture", 1, js_renderer_load_texture),
    js_method("get_image", 1, js_renderer_get_image),
    js_method("scale", 1, js_renderer_scale),
    js_method("logical_size", 1, js_renderer_logical_size),
    js_method("viewport", 1, js_renderer_viewport),
    js_method("clip", 1, js_renderer_clip),
    js_method("vsync", 1, js_renderer_vsync),
    js_method("coords", 1, js_renderer_coords),
    js_method("camera", 2, js_renderer_camera),
    js_method("screen2world", 1, js_renderer_screen2world),
    js_method("target", 1, js_renderer_target),
    js_method("make_sprite_mesh", 1, js_renderer_make_sprite_mesh),
};

}  // namespace

const native_class renderer_ctx_class = {"renderer_ctx", &js_renderer_ctx_id, js_renderer_ctx_finalizer, nullptr,
                                         {RENDERER_MEMBERS, std::size(RENDERER_MEMBERS)}};

JSValue js_window_make_renderer(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  // Checked before anything is allocated, so a call from another thread leaves nothing to clean
  // up.
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  auto *r = new renderer_ctx{};
  // The null name leaves the choice of render driver to SDL.
  r->renderer = SDL_CreateRenderer(js2SDL_Window(ctx, self), nullptr);
  if (!r->renderer) {
    // No script object owns the struct yet, so the finalizer will not run for it and it has to be
    // deleted by hand.
    delete r;
    return JS_ThrowReferenceError(ctx, "Error creating renderer: %s", SDL_GetError());
  }
  // SDL's default for lines, points and filled rects ignores alpha; with this the alpha given to
  // draw_color takes effect. Textures have a blend mode of their own.
  SDL_SetRenderDrawBlendMode(r->renderer, SDL_BLENDMODE_BLEND);
  // From here the script object owns the struct, and its finalizer destroys the SDL renderer.
  return renderer_ctx2js(ctx, r);
}
