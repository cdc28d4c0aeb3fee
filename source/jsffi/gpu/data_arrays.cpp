// GPU data arrays: making them, reading them, and the GPU buffer behind each.
#include "jsffi/gpu/data_arrays.h"
#include <cstdio>
#include <cstdlib>
#include "host/convert.h"
#include "jsffi/classes.h"
#include "render.h"
#include "vantrel/actor.h"

namespace {

// The engine's kind number is the index, so the order must follow its enumeration: kind 9,
// Float32, gives 4 and kind 10, Float64, gives 8.
const int ELEMENT_BYTES[] = {1, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8};

// An own property, whatever setters the prototypes carry.
void define(JSContext *ctx, JSValueConst obj, const char *name, JSValue v) {
  // The engine takes over v whether or not the definition succeeds, so a caller must not free it
  // afterwards.
  JS_DefinePropertyValueStr(ctx, obj, name, v, JS_PROP_C_W_E);
}

void clear_exception(JSContext *ctx) { JS_FreeValue(ctx, JS_GetException(ctx)); }

// The GPU buffer a `gpu` object holds, when it fits the array.
SDL_GPUBuffer *fitting_buffer(JSContext *ctx, JSValueConst gpu, SDL_GPUBufferUsageFlags usage, size_t size) {
  gpu_buffer *b = js2gpu_buffer(ctx, gpu);
  // Usage must match exactly, but a larger buffer will do: one of 256 bytes serves an array of 96,
  // not one of 300.
  return b && b->handle && b->usage == usage && b->size >= size ? b->handle : nullptr;
}

// A new GPU buffer for the array, stored as its own `gpu` property; null and
// nothing stored when the object cannot be kept there, since it owns the
// handle.
SDL_GPUBuffer *store_new_buffer(JSContext *ctx, SDL_GPUDevice *device, JSValueConst array,
                                SDL_GPUBufferUsageFlags usage, uint32_t size, JSValue *holder) {
  SDL_GPUBufferCreateInfo info = {usage, size, 0};
  SDL_GPUBuffer *handle = SDL_CreateGPUBuffer(device, &info);
  if (!handle) printf("COULDN'T MAKE GPU BUFFER: %s\n", SDL_GetError());
  JSValue gpu = SDL_GPUBuffer2js(ctx, handle, usage, size);
  if (JS_IsException(gpu)) {
    clear_exception(ctx);
    return nullptr;
  }
  // Duplicated before the definition below, which consumes gpu even when it fails.
  if (holder) *holder = JS_DupValue(ctx, gpu);
  // Defined, not set: a setter of the script's could drop the object.
  if (JS_DefinePropertyValueStr(ctx, array, "gpu", gpu, JS_PROP_C_W_E) <= 0) {
    // A refusal without an exception, as on a non-extensible array, comes here too.
    clear_exception(ctx);
    if (holder) {
      // With this last reference gone the object may be released along with its buffer, so the
      // handle must not be returned.
      JS_FreeValue(ctx, *holder);
      *holder = JS_UNDEFINED;
    }
    return nullptr;
  }
  return handle;
}

// Bytes of 6 x quads indices, 2 each up to MAX_QUADS_16 quads and 4 past
// them; -1 beyond what an ArrayBuffer holds.
int64_t quad_index_bytes(int64_t quads, int *elen) {
  *elen = quads > MAX_QUADS_16 ? 4 : 2;
  const int64_t MAX_BYTES = INT32_MAX;
  // Dividing the limit keeps the product from overflowing. At 4 bytes an index the most is
  // 89,478,485 quads, or 2,147,483,640 bytes.
  if (quads > MAX_BYTES / (6 * *elen)) return -1;
  return 6 * quads * *elen;
}

// A float array copied from constant data.
JSValue float_array(JSContext *ctx, const float *data, size_t count, int elements) {
  // Casting away const is sound only because copy is true: the bytes are read, never adopted or
  // freed.
  return make_gpu_buffer(ctx, const_cast<float *>(data), count * sizeof(float), JS_TYPED_ARRAY_FLOAT32, elements,
                         true, false);
}

const float QUAD_POS[] = {0, 1, 1, 1, 0, 0, 1, 0};
// v runs against y: corner (0, 1) takes (0, 0) and corner (0, 0) takes (0, 1).
const float QUAD_UV[] = {0, 0, 1, 0, 0, 1, 1, 1};
const float QUAD_COLOR[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

}  // namespace

int typed_array_bytes(int kind) {
  return kind >= 0 && kind < static_cast<int>(std::size(ELEMENT_BYTES)) ? ELEMENT_BYTES[kind] : 0;
}

void free_gpu_buffer(JSRuntime *rt, void *opaque, void *ptr) { free(ptr); }

JSValue make_gpu_buffer(JSContext *ctx, void *data, size_t size, int kind, int elements, bool copy, bool index) {
  int elen = typed_array_bytes(kind);
  // The zero test comes first because an unknown kind would otherwise divide by zero.
  if (!elen || size % elen) {
    if (!copy) free(data);
    return JS_ThrowRangeError(ctx, "No GPU data array of kind %d over %zu bytes", kind, size);
  }
  auto *bytes = static_cast<uint8_t *>(data);
  JSValue buffer = copy ? JS_NewArrayBufferCopy(ctx, bytes, size)
                        : JS_NewArrayBuffer(ctx, bytes, size, free_gpu_buffer, nullptr, false);
  if (JS_IsException(buffer)) {
    // A failed creation has not taken the block over, so it is still ours to free.
    if (!copy) free(data);
    return buffer;
  }
  // The engine reads offset and length whatever the count given.
  JSValue args[] = {buffer, JS_NewInt32(ctx, 0), JS_UNDEFINED};
  JSValue array = JS_NewTypedArray(ctx, 3, args, static_cast<JSTypedArrayEnum>(kind));
  // The array holds its own reference. If making it failed, this releases the buffer and, through
  // free_gpu_buffer, any adopted block, so data must not be freed again.
  JS_FreeValue(ctx, buffer);
  if (JS_IsException(array)) return array;
  // Multiplied as doubles to avoid int overflow; Float32 with 2 elements gives 8.
  define(ctx, array, "stride", number2js(ctx, static_cast<double>(elen) * elements));
  define(ctx, array, "elen", JS_NewInt32(ctx, elen));
  define(ctx, array, "index", JS_NewBool(ctx, index));
  return array;
}

void *get_gpu_buffer(JSContext *ctx, JSValueConst array, size_t *stride, size_t *size) {
  // Properties first: their getters may resize or detach the buffer.
  if (stride) *stride = double_to_u32(js_getnum_str(ctx, array, "stride"));
  JSValue buffer = JS_GetTypedArrayBuffer(ctx, array, nullptr, nullptr, nullptr);
  if (JS_IsException(buffer)) {
    clear_exception(ctx);
    return nullptr;
  }
  size_t length = 0;
  uint8_t *start = JS_GetArrayBuffer(ctx, &length, buffer);
  // The array still refers to the buffer, so start stays usable while the array lives and the
  // buffer is neither detached nor resized.
  JS_FreeValue(ctx, buffer);
  if (!start) {
    clear_exception(ctx);
    return nullptr;
  }
  if (size) *size = length;
  return start;
}

void *gpu_buffer_unpack(JSContext *ctx, SDL_GPUDevice *device, JSValueConst array, size_t *size, void **data,
                        SDL_GPUBuffer **buffer, JSValue *holder) {
  // Set before anything can fail, so the caller can free the holder on every path.
  if (holder) *holder = JS_UNDEFINED;
  if (buffer) *buffer = nullptr;
  // Properties first: their getters may resize or detach the buffer.
  SDL_GPUBufferUsageFlags usage = SDL_GPU_BUFFERUSAGE_VERTEX;
  JSValue gpu = JS_UNDEFINED;
  if (buffer) {
    if (JS_GETBOOL(ctx, array, "index")) usage = SDL_GPU_BUFFERUSAGE_INDEX;
    gpu = js_getproperty(ctx, array, "gpu");
  }
  size_t length = 0;
  void *start = get_gpu_buffer(ctx, array, nullptr, &length);
  if (size) *size = start ? length : 0;
  if (data) *data = start;
  if (buffer && start && length > 0) {
    *buffer = fitting_buffer(ctx, gpu, usage, length);
    if (*buffer && holder) *holder = JS_DupValue(ctx, gpu);
    // Nothing is uploaded here, so a new buffer's contents are undefined until the caller fills
    // it. An array whose index flag changed also gets a new one, replacing the old `gpu` object.
    if (!*buffer) *buffer = store_new_buffer(ctx, device, array, usage, static_cast<uint32_t>(length), holder);
  }
  JS_FreeValue(ctx, gpu);
  return start;
}

JSValue make_quad_indices_buffer(JSContext *ctx, int64_t quads) {
  actor *a = context_actor(ctx);
  if (quads < 0) quads = 0;
  int elen = 2;
  int64_t bytes = quad_index_bytes(quads, &elen);
  if (bytes < 0) return JS_ThrowOutOfMemory(ctx);
  int64_t count = 6 * quads;
  // The cached buffer may be larger and wider than asked for: after 20,000 quads, a request for 10
  // gets the same 120,000 Uint32 indices. Callers must take the index width from the array.
  if (JS_IsUndefined(a->quad_index_buffer) || a->quad_index_count < count) {
    // malloc(0) may return null, which would pass for running out of memory.
    void *indices = malloc(bytes ? static_cast<size_t>(bytes) : 1);
    if (!indices) return JS_ThrowOutOfMemory(ctx);
    if (elen == 2)
      fill_quad_indices(static_cast<uint16_t *>(indices), static_cast<size_t>(quads));
    else
      fill_quad_indices(static_cast<uint32_t *>(indices), static_cast<size_t>(quads));
    JSValue made = make_gpu_buffer(ctx, indices, static_cast<size_t>(bytes),
                                   elen == 2 ? JS_TYPED_ARRAY_UINT16 : JS_TYPED_ARRAY_UINT32, 1, false, true);
    // The indices were adopted or already freed by make_gpu_buffer, and the older cached buffer
    // stays in place.
    if (JS_IsException(made)) return made;
    JS_FreeValue(ctx, a->quad_index_buffer);
    a->quad_index_buffer = made;
    // Fits an int, since the byte limit keeps the count to at most 536,870,910.
    a->quad_index_count = static_cast<int>(count);
  }
  return JS_DupValue(ctx, a->quad_index_buffer);
}

JSValue make_quad(JSContext *ctx) {
  JSValue parts[] = {float_array(ctx, QUAD_POS, std::size(QUAD_POS), 2),
                     float_array(ctx, QUAD_UV, std::size(QUAD_UV), 2),
                     float_array(ctx, QUAD_COLOR, std::size(QUAD_COLOR), 4), make_quad_indices_buffer(ctx, 1),
                     JS_NewObject(ctx)};
  for (JSValue &v : parts)
    if (JS_IsException(v)) {
      // Freeing an exception value does nothing, so the failed parts need no separate handling.
      for (JSValue &p : parts) JS_FreeValue(ctx, p);
      return JS_EXCEPTION;
    }
  JSValue mesh = parts[4];
  const char *const NAMES[] = {"pos", "uv", "color", "indices"};
  // Each definition consumes its part, leaving the mesh as the only reference to free.
  for (int i = 0; i < 4; i++) define(ctx, mesh, NAMES[i], parts[i]);
  define(ctx, mesh, "vertices", JS_NewInt32(ctx, 4));
  // The shared index buffer may hold far more than one quad, so a draw must go by this count and
  // not by the array's length.
  define(ctx, mesh, "count", JS_NewInt32(ctx, 6));
  define(ctx, mesh, "num_indices", JS_NewInt32(ctx, 6));
  return mesh;
}
