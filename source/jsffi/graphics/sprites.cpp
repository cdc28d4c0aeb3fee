// The sprite class and the sprite functions of the graphics module. Script
// values are read into native records first; the kernels then sort them and
// build the quads without running script.
#include "jsffi/graphics/sprites.h"
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>
#include "host/args.h"
#include "host/convert.h"
#include "host/funclist.h"
#include "jsffi/classes.h"
#include "jsffi/gpu/camera_block.h"
#include "jsffi/gpu/data_arrays.h"
#include "script_engine/quickjs_additions.h"
#include "transform.h"

// Converts script sprites into GPU quads and draw commands, and defines the sprite class that
// wraps a native record. A queue copies array elements into records, or works directly in a packed
// ArrayBuffer, then sorts them, writes four vertices per record and emits one command per run of
// equal images. The mesh function keeps the list's order and can refill the arrays of an earlier
// mesh, and culling filters a list by the camera's view. Quads, indices and commands must all
// follow the same record order, because a command addresses its sprites only by index range.
JSClassID js_sprite_id = 0;

void js_sprite_finalizer(JSRuntime *rt, JSValue v) {
  auto *s = static_cast<sprite *>(JS_GetOpaque(v, js_sprite_id));
  // The report comes first because it is handed the record that the next call frees.
  report_release(s, "sprite");
  sprite_free(rt, s);
}

// An image held only by a sprite stays alive.
void js_sprite_mark(JSRuntime *rt, JSValueConst v, JS_MarkFunc *mark) {
  auto *s = static_cast<sprite *>(JS_GetOpaque(v, js_sprite_id));
  // Marking shows the collector the edge to the image, so a cycle can be collected, such as an
  // image with a property that points back at the sprite.
  if (s) JS_MarkValue(rt, s->image, mark);
}

// Returns a copy of the record, or a zeroed one when v is not a sprite. The copy's image is
// borrowed: no reference is added, so the caller must not free it or keep it longer than the
// sprite holds it.
sprite js_getsprite(JSContext *ctx, JSValueConst v) {
  auto *s = static_cast<sprite *>(JS_GetOpaque(v, js_sprite_id));
  if (s) return *s;
  sprite zero;
  memset(static_cast<void *>(&zero), 0, sizeof zero);
  return zero;
}

namespace {

const char NO_SPRITES[] = "Expected an array of sprites with length > 0.";
const int C_W_E = JS_PROP_C_W_E;

sprite *this_sprite(JSContext *ctx, JSValueConst self) { return this_of<sprite>(ctx, self, js_sprite_id); }

int32_t layer_of(JSContext *ctx, JSValueConst v) { return double_to_i32(js2number(ctx, v)); }

// The property names a call reads, interned once for the call rather than
// once per element.
struct element_names {
  // Kept because the destructor needs a context to free the atoms.
  JSContext *ctx;
  JSAtom pos, center, skew, scale, color, layer, image, rect, rect_px, transform, src;
  explicit element_names(JSContext *c)
      : ctx(c), pos(JS_NewAtom(c, "pos")), center(JS_NewAtom(c, "center")), skew(JS_NewAtom(c, "skew")),
        scale(JS_NewAtom(c, "scale")), color(JS_NewAtom(c, "color")), layer(JS_NewAtom(c, "layer")),
        image(JS_NewAtom(c, "image")), rect(JS_NewAtom(c, "rect")), rect_px(JS_NewAtom(c, "rect_px")),
        transform(JS_NewAtom(c, "transform")), src(JS_NewAtom(c, "src")) {}
  // A copy would free the same atoms a second time.
  element_names(const element_names &) = delete;
  element_names &operator=(const element_names &) = delete;
  ~element_names() {
    // A name added to the struct has to be added to this list too, or its atom leaks.
    for (JSAtom a : {pos, center, skew, scale, color, layer, image, rect, rect_px, transform, src}) JS_FreeAtom(ctx, a);
  }
};

// A property of an object; undefined for other values and for a read that
// threw, which leaves nothing pending.
JSValue get_at(JSContext *ctx, JSValueConst obj, JSAtom name) {
  // Without this test a read from undefined or null would throw; a missing element or image simply
  // has no properties.
  if (!JS_IsObject(obj)) return JS_UNDEFINED;
  JSValue v = JS_GetProperty(ctx, obj, name);
  if (!JS_IsException(v)) return v;
  // JS_GetException takes the error out of the context, and freeing it drops it. An error left
  // pending here would make batch discard its commands later.
  JS_FreeValue(ctx, JS_GetException(ctx));
  return JS_UNDEFINED;
}

// The converter also receives undefined when the property is missing, so the fallback is the
// converter's. The property value is freed here because the result is a native copy.
HMM_Vec2 vec2_at(JSContext *ctx, JSValueConst obj, JSAtom name) {
  JSValue v = get_at(ctx, obj, name);
  HMM_Vec2 out = js2vec2(ctx, v);
  JS_FreeValue(ctx, v);
  return out;
}

HMM_Vec4 color_at(JSContext *ctx, JSValueConst obj, JSAtom name) {
  JSValue v = get_at(ctx, obj, name);
  HMM_Vec4 out = js2color(ctx, v);
  JS_FreeValue(ctx, v);
  return out;
}

SDL_FRect rect_at(JSContext *ctx, JSValueConst obj, JSAtom name) {
  JSValue v = get_at(ctx, obj, name);
  SDL_FRect out = js2rect(ctx, v);
  JS_FreeValue(ctx, v);
  return out;
}

// ---- sprite members

JSValue js_sprite_set_affine(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  // The setters below change just their own field and do not call sprite_apply; this method is how
  // script brings the affine up to date after them.
  sprite *s = this_sprite(ctx, self);
  if (!s) return JS_EXCEPTION;
  sprite_apply(s);
  return JS_UNDEFINED;
}

JSValue js_sprite_set_image(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  sprite *s = this_sprite(ctx, self);
  if (!s) return JS_EXCEPTION;
  JSValue old = s->image;
  // The new reference is taken before the old one is dropped. Setting the same image again
  // therefore cannot bring its count to zero, and the record never holds a freed value.
  s->image = JS_DupValue(ctx, arg(argc, argv, 0));
  JS_FreeValue(ctx, old);
  return JS_UNDEFINED;
}

JSValue js_sprite_move(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  // Reading the vector can run script getters, so the record is fetched afterwards and no script
  // runs between the fetch and the write.
  HMM_Vec2 d = js2vec2(ctx, arg(argc, argv, 0));
  sprite *s = this_sprite(ctx, self);
  if (!s) return JS_EXCEPTION;
  s->pos = HMM_AddV2(s->pos, d);
  return JS_UNDEFINED;
}

// The accessors of the record's vector fields, one pair per field.
template <HMM_Vec2 sprite::*field>
JSValue get_vec2(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  sprite *s = this_sprite(ctx, self);
  // The vector is built from two floats, so a script that changes the returned value does not move
  // the sprite; it has to assign the property again.
  return s ? vec22js(ctx, (s->*field).X, (s->*field).Y) : JS_EXCEPTION;
}

template <HMM_Vec2 sprite::*field>
JSValue set_vec2(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  // The argument is converted before the record is fetched, as in js_sprite_move, and a wrong
  // receiver leaves nothing written.
  HMM_Vec2 v = js2vec2(ctx, arg(argc, argv, 0));
  sprite *s = this_sprite(ctx, self);
  if (!s) return JS_EXCEPTION;
  s->*field = v;
  return JS_UNDEFINED;
}

JSValue js_sprite_get_layer(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  sprite *s = this_sprite(ctx, self);
  return s ? number2js(ctx, s->layer) : JS_EXCEPTION;
}

JSValue js_sprite_set_layer(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  int32_t layer = layer_of(ctx, arg(argc, argv, 0));
  sprite *s = this_sprite(ctx, self);
  if (!s) return JS_EXCEPTION;
  s->layer = layer;
  return JS_UNDEFINED;
}

JSValue js_sprite_get_color(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  sprite *s = this_sprite(ctx, self);
  return s ? color2js(ctx, s->color) : JS_EXCEPTION;
}

JSValue js_sprite_set_color(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  HMM_Vec4 c = js2color(ctx, arg(argc, argv, 0));
  sprite *s = this_sprite(ctx, self);
  if (!s) return JS_EXCEPTION;
  s->color = c;
  return JS_UNDEFINED;
}

JSValue js_sprite_get_rotation(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  sprite *s = this_sprite(ctx, self);
  return s ? number2js(ctx, s->rotation) : JS_EXCEPTION;
}

JSValue js_sprite_set_rotation(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  // The number is narrowed to float and stored as it is, so the getter gives the same unit back.
  // The rotation option of js_make_sprite goes through js2angle instead.
  auto r = static_cast<float>(js2number(ctx, arg(argc, argv, 0)));
  sprite *s = this_sprite(ctx, self);
  if (!s) return JS_EXCEPTION;
  s->rotation = r;
  return JS_UNDEFINED;
}

// The image has no accessor pair in this table: script replaces it with set_image, which handles
// the references.
const js_member_entry SPRITE_MEMBERS[] = {
    js_method("set_affine", 0, js_sprite_set_affine),
    js_method("set_image", 1, js_sprite_set_image),
    js_method("move", 1, js_sprite_move),
    js_getset("pos", get_vec2<&sprite::pos>, set_vec2<&sprite::pos>),
    js_getset("scale", get_vec2<&sprite::scale>, set_vec2<&sprite::scale>),
    js_getset("skew", get_vec2<&sprite::skew>, set_vec2<&sprite::skew>),
    js_getset("layer", js_sprite_get_layer, js_sprite_set_layer),
    js_getset("color", js_sprite_get_color, js_sprite_set_color),
    js_getset("center", get_vec2<&sprite::center>, set_vec2<&sprite::center>),
    js_getset("rotation", js_sprite_get_rotation, js_sprite_set_rotation),
};

// ---- the working list of a queue

// Records read from script, each owning one reference to its image.
struct owned_records {
  JSContext *ctx;
  std::vector<sprite> records;
  // No record exists yet; every one pushed later must bring its own image reference, since the
  // destructor frees one for each.
  explicit owned_records(JSContext *c) : ctx(c) {}
  // A copy would free each image reference twice.
  owned_records(const owned_records &) = delete;
  owned_records &operator=(const owned_records &) = delete;
  ~owned_records() {
    for (sprite &s : records) JS_FreeValue(ctx, s.image);
  }
};

// A plain object as a record: its fields by name, the image as it is, no
// rotation, so the affine follows the skew alone.
sprite record_of_object(JSContext *ctx, const element_names &n, JSValueConst obj) {
  sprite s;
  // Clears the fields that are not read below, the rotation among them.
  memset(static_cast<void *>(&s), 0, sizeof s);
  s.pos = vec2_at(ctx, obj, n.pos);
  s.center = vec2_at(ctx, obj, n.center);
  s.skew = vec2_at(ctx, obj, n.skew);
  s.scale = vec2_at(ctx, obj, n.scale);
  s.color = color_at(ctx, obj, n.color);
  JSValue layer = get_at(ctx, obj, n.layer);
  s.layer = layer_of(ctx, layer);
  JS_FreeValue(ctx, layer);
  // This reference is kept rather than freed: it passes to the record, and owned_records releases
  // it.
  s.image = get_at(ctx, obj, n.image);
  // Runs after the fields are filled, because the affine is computed from the record's contents.
  sprite_apply(&s);
  return s;
}

// False with an exception pending when an element could not be read.
bool read_records(JSContext *ctx, const element_names &names, JSValueConst list, int64_t count,
                  owned_records &out) {
  // The count was taken before the loop, and getters may shorten the list meanwhile. A missing
  // element then reads as undefined and becomes a record built from undefined properties.
  for (int64_t i = 0; i < count; i++) {
    JSValue v = JS_GetPropertyUint32(ctx, list, uint32_t(i));
    if (JS_IsException(v)) return false;
    auto *s = static_cast<sprite *>(JS_GetOpaque(v, js_sprite_id));
    if (s) {
      out.records.push_back(*s);
      // The push copied the image's bits without a reference, so one is added here, while v still
      // keeps the sprite alive.
      out.records.back().image = JS_DupValue(ctx, s->image);
    } else {
      out.records.push_back(record_of_object(ctx, names, v));
    }
    // Released only after the record is complete, as this may be the last reference to the
    // element.
    JS_FreeValue(ctx, v);
  }
  return true;
}

// The quads of the sorted records; an image's rects are read when the image
// changes. A record without an image is drawn with the unit rect.
void build_quads(JSContext *ctx, const element_names &names, const sprite *records, size_t count,
                 quad_buffers &b) {
  // Borrowed from the records, which hold their images for the whole call.
  JSValue current = JS_UNDEFINED;
  bool have_current = false;
  SDL_FRect uv = {0, 0, 1, 1}, pixels = {0, 0, 1, 1};
  for (size_t i = 0; i < count; i++) {
    const sprite &r = records[i];
    // Sorted records with the same image sit in runs, so a run of 100 reads the rects once.
    // Undefined images are looked up each time, which is cheap because get_at returns at once for
    // them.
    if (!have_current || JS_IsUndefined(current) || !JS_StrictEq(ctx, current, r.image)) {
      current = r.image;
      have_current = true;
      uv = rect_at(ctx, current, names.rect);
      pixels = rect_at(ctx, current, names.rect_px);
    }
    // A quad has four vertices with two floats each for position and uv and four for colour:
    // record 3 starts at pos + 24, uv + 24 and color + 48.
    sprite_quad(r, pixels, uv, b.pos + 8 * i, b.uv + 8 * i, b.color + 16 * i);
  }
}

bool define(JSContext *ctx, JSValueConst obj, const char *name, JSValue v) {
  return JS_DefinePropertyValueStr(ctx, obj, name, v, C_W_E) >= 0;
}

// Builds the command for a range of sprites, each drawn with six indices: first 4 and sprites 3
// give first_index 24 and num_indices 18. The mesh, pipeline and image are borrowed, so the
// command takes its own references.
JSValue draw_command(JSContext *ctx, JSValueConst mesh, JSValueConst pipeline, JSValueConst image, size_t first,
                     size_t sprites) {
  JSValue cmd = JS_NewObject(ctx);
  if (JS_IsException(cmd)) return cmd;
  if (!define(ctx, cmd, "type", JS_NewString(ctx, "geometry")) || !define(ctx, cmd, "mesh", JS_DupValue(ctx, mesh)) ||
      !define(ctx, cmd, "pipeline", JS_DupValue(ctx, pipeline)) || !define(ctx, cmd, "image", JS_DupValue(ctx, image)) ||
      !define(ctx, cmd, "first_index", number2js(ctx, double(6 * first))) ||
      !define(ctx, cmd, "num_indices", number2js(ctx, double(6 * sprites)))) {
    JS_FreeValue(ctx, cmd);
    return JS_EXCEPTION;
  }
  return cmd;
}

// One command per run of the same image, in sorted order.
JSValue batch(JSContext *ctx, const sprite *records, size_t count, JSValueConst mesh, JSValueConst pipeline) {
  JSValue commands = JS_NewArray(ctx);
  if (JS_IsException(commands)) return commands;
  uint32_t made = 0;
  auto append = [&](JSValueConst image, size_t first, size_t k) {
    JSValue cmd = draw_command(ctx, mesh, pipeline, image, first, k);
    // The index advances only when the command was made, and the define consumes the command
    // whether it succeeds or not.
    return !JS_IsException(cmd) && JS_DefinePropertyValueUint32(ctx, commands, made++, cmd, C_W_E) >= 0;
  };
  // The run starts as undefined with a length of zero, so leading records without an image match
  // it at once and are counted from first 0.
  JSValueConst run = JS_UNDEFINED;
  size_t first = 0, k = 0;
  for (size_t i = 0; i < count; i++) {
    if (JS_SameValue(ctx, records[i].image, run)) {
      k++;
      continue;
    }
    // A failed append leaves its exception pending, and the test after the loop turns that into
    // the result.
    if (k > 0 && !append(run, first, k)) break;
    run = records[i].image;
    first = i;
    k = 1;
  }
  // The pending error is tested first, so that nothing is appended after a failure. The last run
  // has no following image to end it and is added here. No exception may be pending when this
  // function is entered, or good commands would be dropped.
  if (JS_HasException(ctx) || (k > 0 && !append(run, first, k))) {
    JS_FreeValue(ctx, commands);
    return JS_EXCEPTION;
  }
  return commands;
}

JSValue queue_of(JSContext *ctx, const element_names &names, sprite *records, size_t count, JSValueConst pipeline) {
  // Sorting comes before the quads and the commands, since both are made from the record positions
  // it leaves.
  if (!sort_sprite_queue(records, count)) return JS_ThrowOutOfMemory(ctx);
  quad_buffers b;
  // The division guards the product 4 * count, which would otherwise wrap round and allocate too
  // little.
  if (count > SIZE_MAX / 4 || !quad_buffers_new(4 * count, &b)) return JS_ThrowOutOfMemory(ctx);
  build_quads(ctx, names, records, count, b);
  // This takes the buffers over even when it fails, so there is nothing of b to free afterwards.
  JSValue mesh = quadbuffers_to_mesh(ctx, &b);
  if (JS_IsException(mesh)) return mesh;
  JSValue commands = batch(ctx, records, count, mesh, pipeline);
  // Each command holds its own reference to the mesh, so the local one can go.
  JS_FreeValue(ctx, mesh);
  return commands;
}

// A packed buffer's image fields are bytes a script wrote, never read as
// values: every packed record has no image.
JSValue packed_queue(JSContext *ctx, JSValueConst buffer, JSValueConst pipeline) {
  size_t len = 0;
  uint8_t *bytes = JS_GetArrayBuffer(ctx, &len, buffer);
  if (!bytes) return JS_EXCEPTION;
  // Bytes after the last whole record are ignored.
  size_t count = len / sizeof(sprite);
  auto *records = reinterpret_cast<sprite *>(bytes);
  // The records lie in the script's own buffer, so this write and the sort change what the script
  // sees afterwards. With no images, the rect lookups in build_quads run no script that could
  // detach the buffer while records points into it.
  for (size_t i = 0; i < count; i++) records[i].image = JS_UNDEFINED;
  element_names names(ctx);
  return queue_of(ctx, names, records, count, pipeline);
}

// The corners of an element: through its transform's 2D matrix, else its rect.
void element_corners(JSContext *ctx, const element_names &n, JSValueConst el, float *pos) {
  JSValue tv = get_at(ctx, el, n.transform);
  // The transform belongs to tv, which is therefore freed only after the corners are computed.
  transform *t = js2transform(ctx, tv);
  if (t) {
    HMM_Mat3 m = transform2mat3(t);
    const HMM_Vec2 unit[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int k = 0; k < 4; k++) {
      HMM_Vec2 p = mat_t_pos(m, unit[k]);
      pos[2 * k] = p.X;
      pos[2 * k + 1] = p.Y;
    }
  } else {
    SDL_FRect r = rect_at(ctx, el, n.rect);
    // The order matches the unit corners above, as the quad indices need. A rect of x 10, y 20, w
    // 30, h 40 gives (10,20), (40,20), (10,60), (40,60).
    const float corners[8] = {r.x, r.y, r.x + r.w, r.y, r.x, r.y + r.h, r.x + r.w, r.y + r.h};
    memcpy(pos, corners, sizeof corners);
  }
  JS_FreeValue(ctx, tv);
}

void element_uvs_colors(JSContext *ctx, const element_names &n, JSValueConst el, float *uv, float *color) {
  SDL_FRect src = rect_at(ctx, el, n.src);
  HMM_Vec4 c = color_at(ctx, el, n.color);
  // The vertical direction is the reverse of the corners': the first two vertices, at the rect's
  // y, get src.y + src.h. A src of {0, 0, 1, 1} gives (0,1), (1,1), (0,0), (1,0).
  const float uvs[8] = {src.x, src.y + src.h, src.x + src.w, src.y + src.h, src.x, src.y, src.x + src.w, src.y};
  memcpy(uv, uvs, sizeof uvs);
  // All four vertices carry the element's colour, so it does not vary across the quad.
  for (int k = 0; k < 4; k++) memcpy(color + 4 * k, &c, sizeof c);
}

// One vertex run per attribute, filled completely before any GPU array is chosen, so that an
// element that throws leaves the old mesh as it was.
struct mesh_arrays {
  std::vector<float> pos, uv, color;
};

// The old mesh's three arrays when each has room for the new data: then the
// data goes into them, with no script between the size check and the copy.
bool reuse_arrays(JSContext *ctx, JSValueConst old, const mesh_arrays &data, JSValue out[3]) {
  const char *names[3] = {"pos", "uv", "color"};
  const std::vector<float> *sources[3] = {&data.pos, &data.uv, &data.color};
  // All three are fetched before the first size test, because these reads can run getters that
  // might alter an array already checked.
  for (int i = 0; i < 3; i++) out[i] = js_getproperty(ctx, old, names[i]);
  void *targets[3];
  for (int i = 0; i < 3; i++) {
    size_t stride = 0, size = 0;
    targets[i] = get_gpu_buffer(ctx, out[i], &stride, &size);
    // A larger array is accepted and keeps its size; the new mesh's index count limits what is
    // drawn. When one array is too small, all three references are dropped and nothing has been
    // written.
    if (!targets[i] || size < sources[i]->size() * sizeof(float)) {
      for (int j = 0; j < 3; j++) JS_FreeValue(ctx, out[j]);
      return false;
    }
  }
  for (int i = 0; i < 3; i++) memcpy(targets[i], sources[i]->data(), sources[i]->size() * sizeof(float));
  return true;
}

bool new_arrays(JSContext *ctx, mesh_arrays &data, JSValue out[3]) {
  std::vector<float> *sources[3] = {&data.pos, &data.uv, &data.color};
  const int elements[3] = {2, 2, 4};
  for (int i = 0; i < 3; i++) {
    // The true asks for a copy, as the vectors keep their storage and free it themselves.
    // quadbuffers_to_mesh passes false for blocks it gives away.
    out[i] = make_gpu_buffer(ctx, sources[i]->data(), sources[i]->size() * sizeof(float), JS_TYPED_ARRAY_FLOAT32,
                             elements[i], true, false);
    if (JS_IsException(out[i])) {
      for (int j = 0; j < i; j++) JS_FreeValue(ctx, out[j]);
      return false;
    }
  }
  return true;
}

// {pos, uv, color, indices, vertices, ...counts}; takes the arrays over.
JSValue mesh_object(JSContext *ctx, JSValue arrays[3], int64_t quads, const char *const *count_names, size_t names,
                    double count) {
  // Every define below adds its own reference, so the arrays and indices are released once at the
  // end on success and failure alike. After the first failure ok stays false and the && skips the
  // remaining calls, which keeps the original exception.
  JSValue indices = make_quad_indices_buffer(ctx, quads);
  JSValue mesh = JS_IsException(indices) ? JS_EXCEPTION : JS_NewObject(ctx);
  bool ok = !JS_IsException(mesh);
  const char *keys[3] = {"pos", "uv", "color"};
  for (int i = 0; i < 3; i++) ok = ok && define(ctx, mesh, keys[i], JS_DupValue(ctx, arrays[i]));
  ok = ok && define(ctx, mesh, "indices", JS_DupValue(ctx, indices));
  ok = ok && define(ctx, mesh, "vertices", number2js(ctx, double(4 * quads)));
  // Each name receives the same count; js_make_sprite_mesh uses this to give "count" and
  // "num_indices" one value.
  for (size_t i = 0; i < names; i++) ok = ok && define(ctx, mesh, count_names[i], number2js(ctx, count));
  for (int i = 0; i < 3; i++) JS_FreeValue(ctx, arrays[i]);
  JS_FreeValue(ctx, indices);
  if (ok) return mesh;
  JS_FreeValue(ctx, mesh);
  return JS_EXCEPTION;
}

}  // namespace

const native_class sprite_class = {"sprite", &js_sprite_id, js_sprite_finalizer, js_sprite_mark,
                                   {SPRITE_MEMBERS, std::size(SPRITE_MEMBERS)}};

JSValue quadbuffers_to_mesh(JSContext *ctx, quad_buffers *b) {
  // The fields are copied out and the struct is emptied before anything can fail, which leaves
  // each block with one owner.
  size_t vertices = b->vertices;
  float *data[3] = {b->pos, b->uv, b->color};
  const int elements[3] = {2, 2, 4};
  *b = {nullptr, nullptr, nullptr, 0};
  JSValue arrays[3];
  for (int i = 0; i < 3; i++) {
    arrays[i] = make_gpu_buffer(ctx, data[i], vertices * elements[i] * sizeof(float), JS_TYPED_ARRAY_FLOAT32,
                                elements[i], false, false);
    if (JS_IsException(arrays[i])) {
      // On failure at i, earlier blocks already belong to arrays and go with them, block i went to
      // make_gpu_buffer, and only the later ones are still plain memory to free.
      for (int j = 0; j < i; j++) JS_FreeValue(ctx, arrays[j]);
      for (int j = i + 1; j < 3; j++) free(data[j]);
      return JS_EXCEPTION;
    }
  }
  const char *count_name = "num_indices";
  // Four vertices make a quad and six indices draw it: 8 vertices give 2 quads and (8 / 2) * 3 =
  // 12 indices.
  return mesh_object(ctx, arrays, int64_t(vertices / 4), &count_name, 1, double((vertices / 2) * 3));
}

// Splits interleaved vertices into the separate arrays a mesh uses. Each four vertices in sequence
// form a quad, and a null list gives the same result as an empty one.
JSValue quads_to_mesh(JSContext *ctx, const vertex_list *list) {
  size_t n = list ? list->size() : 0;
  quad_buffers b;
  if (!quad_buffers_new(n, &b)) return JS_ThrowOutOfMemory(ctx);
  for (size_t i = 0; i < n; i++) {
    const quad_vertex &v = (*list)[i];
    memcpy(b.pos + 2 * i, v.pos, sizeof v.pos);
    memcpy(b.uv + 2 * i, v.uv, sizeof v.uv);
    memcpy(b.color + 4 * i, v.color, sizeof v.color);
  }
  return quadbuffers_to_mesh(ctx, &b);
}

JSValue throw_mesh_too_large(JSContext *ctx) {
  return JS_ThrowRangeError(ctx, "a mesh holds at most %llu quads", static_cast<unsigned long long>(max_mesh_quads));
}

bool reserve_quads(JSContext *ctx, vertex_list *list, uint64_t quads) {
  // Tested before the multiplication below, so 4 * quads is formed only for a count within the
  // limit. False means an exception is pending.
  if (quads > max_mesh_quads) {
    throw_mesh_too_large(ctx);
    return false;
  }
  try {
    // The capacity is a total, not an addition: quads must include those already in the list.
    list->reserve(size_t(4 * quads));
  } catch (const std::bad_alloc &) {
    JS_ThrowOutOfMemory(ctx);
    return false;
  }
  return true;
}

JSValue js_make_sprite(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValueConst opts = arg(argc, argv, 0);
  sprite *s = make_sprite();
  if (!s) return JS_ThrowOutOfMemory(ctx);
  // Getters in the options can run script here, but the record is not wrapped yet, so no script
  // can reach it half filled.
  s->pos = js_getvec2_str(ctx, opts, "pos");
  s->center = js_getvec2_str(ctx, opts, "center");
  s->skew = js_getvec2_str(ctx, opts, "skew");
  s->scale = js_getvec2_str(ctx, opts, "scale");
  JSValue rotation = js_getproperty(ctx, opts, "rotation");
  s->rotation = static_cast<float>(js2angle(ctx, rotation));
  JS_FreeValue(ctx, rotation);
  JSValue layer = js_getproperty(ctx, opts, "layer");
  s->layer = layer_of(ctx, layer);
  JS_FreeValue(ctx, layer);
  s->color = js_getcolor_str(ctx, opts, "color");
  // Brings the affine in line with the fields just read; the image is not among them and is given
  // through set_image.
  sprite_apply(s);
  return wrap_native(ctx, js_sprite_id, s, sprite_free, "sprite");
}

JSValue js_make_sprite_queue(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValueConst list = arg(argc, argv, 0);
  JSValueConst pipeline = arg(argc, argv, 2);
  // Tested before the length is read, since a packed buffer is counted in records by its byte size
  // and not as a list.
  if (JS_IsArrayBuffer(list)) return packed_queue(ctx, list, pipeline);
  int64_t count = js_arrlen(ctx, list);
  if (count <= 0) return JS_ThrowReferenceError(ctx, "%s", NO_SPRITES);
  owned_records work(ctx);
  try {
    // Room for all elements is made up front, so the pushes in read_records neither reallocate nor
    // throw while references are being taken.
    work.records.reserve(size_t(count));
  } catch (const std::bad_alloc &) {
    return JS_ThrowOutOfMemory(ctx);
  }
  element_names names(ctx);
  // On failure, work releases the images of the records read so far.
  if (!read_records(ctx, names, list, count, work)) return JS_EXCEPTION;
  return queue_of(ctx, names, work.records.data(), work.records.size(), pipeline);
}

JSValue js_make_sprite_mesh(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValueConst list = arg(argc, argv, 0);
  int64_t count = js_arrlen(ctx, list);
  mesh_arrays data;
  try {
    // Eight floats of position and uv and sixteen of colour per element: 10 elements need 80, 80
    // and 160.
    data.pos.resize(size_t(8 * count));
    data.uv.resize(size_t(8 * count));
    data.color.resize(size_t(16 * count));
  } catch (const std::bad_alloc &) {
    return JS_ThrowOutOfMemory(ctx);
  }
  element_names names(ctx);
  for (int64_t i = 0; i < count; i++) {
    JSValue el = JS_GetPropertyUint32(ctx, list, uint32_t(i));
    if (JS_IsException(el)) return el;
    element_uvs_colors(ctx, names, el, &data.uv[8 * i], &data.color[16 * i]);
    element_corners(ctx, names, el, &data.pos[8 * i]);
    JS_FreeValue(ctx, el);
  }
  JSValue arrays[3];
  JSValueConst old = arg(argc, argv, 1);
  // Old arrays that are reused are shared: the old mesh object shows the new data as well, and the
  // result is still a new object.
  bool reused = JS_IsObject(old) && reuse_arrays(ctx, old, data, arrays);
  if (!reused && !new_arrays(ctx, data, arrays)) return JS_EXCEPTION;
  const char *const counts[2] = {"count", "num_indices"};
  return mesh_object(ctx, arrays, count, counts, 2, double(6 * count));
}

JSValue js_cull_sprites(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValueConst list = arg(argc, argv, 0);
  TransformBuffer block = camera_globals(ctx, arg(argc, argv, 1));
  // The camera position is the centre of the view, so half the size is taken off: position (100,
  // 50) with size (320, 180) starts at (-60, -40).
  SDL_FRect view = {block.camera_pos_world.X - block.render_size.X / 2,
                    block.camera_pos_world.Y - block.render_size.Y / 2, block.render_size.X, block.render_size.Y};
  JSValue kept = JS_NewArray(ctx);
  if (JS_IsException(kept)) return kept;
  int64_t count = js_arrlen(ctx, list);
  element_names names(ctx);
  uint32_t n = 0;
  for (int64_t i = 0; i < count; i++) {
    JSValue el = JS_GetPropertyUint32(ctx, list, uint32_t(i));
    if (JS_IsException(el)) {
      JS_FreeValue(ctx, kept);
      return el;
    }
    JSValue tv = get_at(ctx, el, names.transform);
    // An element without a transform object has no rect to meet the view.
    transform *t = js2transform(ctx, tv);
    // Computed before tv is released, because t points into it.
    SDL_FRect r = t ? transform2rect(t) : SDL_FRect{0, 0, 0, 0};
    JS_FreeValue(ctx, tv);
    // A kept element moves into the result with its reference, and others are freed. The index
    // grows only for kept ones, so the result has no gaps and keeps the list's order.
    if (t && SDL_HasRectIntersectionFloat(&r, &view))
      JS_DefinePropertyValueUint32(ctx, kept, n++, el, C_W_E);
    else
      JS_FreeValue(ctx, el);
  }
  return kept;
}
