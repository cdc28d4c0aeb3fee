// The GPU device and its resources: the window's make_gpu, the device's
// methods that make shaders, pipelines, samplers and the swapchain settings,
// and the resource classes. The device lives for the process and every
// release goes through global_gpu.
#include "jsffi/gpu/gpu.h"
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>
#include "host/args.h"
#include "host/convert.h"
#include "jsffi/classes.h"
#include "jsffi/gpu/data_arrays.h"
#include "jsffi/gpu/descriptors.h"
#include "jsffi/window.h"
#include "script_engine/quickjs_additions.h"
#include "sprite.h"

// Null until js_window_make_gpu stores the device, and no line here sets it back to null. Methods
// that act on the device without a device object, the release functions and naming_device all read
// it, so it must stay valid for as long as a texture, buffer, shader or pipeline object may still
// be finalized.
SDL_GPUDevice *global_gpu = nullptr;

// Null once SDL's video subsystem is down, even though global_gpu still holds its old pointer.
// Objects collected that late delete their records but make no SDL release call, because the
// device behind the handle can no longer be relied on.
SDL_GPUDevice *release_device() { return SDL_WasInit(SDL_INIT_VIDEO) ? global_gpu : nullptr; }

// A class whose objects hold a record R with the handle, released by body.
#define GPU_RECORD_CLASS(T, R, body)                                                                  \
  JSClassID js_##T##_id = 0;                                                                          \
  void T##_free(JSRuntime *rt, R *p) {                                                                \
    if (!p) return;                                                                                   \
    SDL_GPUDevice *device = release_device();                                                         \
    if (device && p->handle) body;                                                                    \
    delete p;                                                                                         \
  }                                                                                                   \
  void js_##T##_finalizer(JSRuntime *rt, JSValue v) {                                                 \
    auto *p = static_cast<R *>(JS_GetOpaque(v, js_##T##_id));                                        \
    report_release(p, #T);                                                                            \
    T##_free(rt, p);                                                                                  \
  }                                                                                                   \
  R *js2##R(JSContext *ctx, JSValueConst v) { return static_cast<R *>(JS_GetOpaque(v, js_##T##_id)); } \
  T *js2##T(JSContext *ctx, JSValueConst v) {                                                         \
    R *p = js2##R(ctx, v);                                                                            \
    return p ? p->handle : nullptr;                                                                   \
  }                                                                                                   \
  JSValue wrap_##R(JSContext *ctx, const R &r) { return wrap_native(ctx, js_##T##_id, new R(r), T##_free, #T); }

// The test keeps the collection of the script's device object from destroying the process-wide
// device. Other objects' finalizers still reach it through release_device, and they may run after
// this one.
NATIVE_CLASS(SDL_GPUDevice, { if (p != global_gpu) SDL_DestroyGPUDevice(p); })
GPU_RECORD_CLASS(SDL_GPUTexture, gpu_texture, { if (!p->swapchain) SDL_ReleaseGPUTexture(device, p->handle); })
NATIVE_CLASS(SDL_GPUCopyPass, {})
NATIVE_CLASS(SDL_GPUFence, {
  if (SDL_GPUDevice *device = release_device()) release_fence(device, p);
})
GPU_RECORD_CLASS(SDL_GPUTransferBuffer, gpu_transfer_buffer, SDL_ReleaseGPUTransferBuffer(device, p->handle))
GPU_RECORD_CLASS(SDL_GPUShader, gpu_shader, SDL_ReleaseGPUShader(device, p->handle))
NATIVE_CLASS(SDL_GPUSampler, {
  if (SDL_GPUDevice *device = release_device()) SDL_ReleaseGPUSampler(device, p);
})
GPU_RECORD_CLASS(SDL_GPUGraphicsPipeline, gpu_graphics_pipeline, SDL_ReleaseGPUGraphicsPipeline(device, p->handle))
GPU_RECORD_CLASS(SDL_GPUComputePipeline, gpu_compute_pipeline, SDL_ReleaseGPUComputePipeline(device, p->handle))

JSClassID js_SDL_GPUBuffer_id = 0;

// Follows the same steps as the functions GPU_RECORD_CLASS makes: the handle goes back to SDL only
// while there is a device, but the record is deleted either way. A null record is accepted because
// the finalizer passes on whatever JS_GetOpaque gave it.
void SDL_GPUBuffer_free(JSRuntime *rt, gpu_buffer *b) {
  if (!b) return;
  SDL_GPUDevice *device = release_device();
  if (device && b->handle) SDL_ReleaseGPUBuffer(device, b->handle);
  delete b;
}

// The record comes back through the class id. report_release has to run before SDL_GPUBuffer_free,
// since the pointer it is given dangles afterwards.
void js_SDL_GPUBuffer_finalizer(JSRuntime *rt, JSValue v) {
  auto *b = static_cast<gpu_buffer *>(JS_GetOpaque(v, js_SDL_GPUBuffer_id));
  report_release(b, "SDL_GPUBuffer");
  SDL_GPUBuffer_free(rt, b);
}

// JS_GetOpaque gives null, without throwing, for a value of another class. Callers therefore have
// to test the result and raise their own error.
gpu_buffer *js2gpu_buffer(JSContext *ctx, JSValueConst v) {
  return static_cast<gpu_buffer *>(JS_GetOpaque(v, js_SDL_GPUBuffer_id));
}

SDL_GPUBuffer *js2SDL_GPUBuffer(JSContext *ctx, JSValueConst v) {
  gpu_buffer *b = js2gpu_buffer(ctx, v);
  return b ? b->handle : nullptr;
}

// Usage and size are stored beside the handle at creation, so later checks can read them from the
// record. The new record belongs to the script object, and SDL_GPUBuffer_free is handed over as
// the function that undoes it.
JSValue SDL_GPUBuffer2js(JSContext *ctx, SDL_GPUBuffer *handle, SDL_GPUBufferUsageFlags usage, uint32_t size) {
  return wrap_native(ctx, js_SDL_GPUBuffer_id, new gpu_buffer{handle, usage, size}, SDL_GPUBuffer_free,
                     "SDL_GPUBuffer");
}

// The pattern's wrappers of bare handles: records that know nothing more,
// so the binding's checks refuse them where it needs to know.
JSValue SDL_GPUTexture2js(JSContext *ctx, SDL_GPUTexture *p) { return wrap_gpu_texture(ctx, {p}); }
JSValue SDL_GPUTransferBuffer2js(JSContext *ctx, SDL_GPUTransferBuffer *p) {
  return wrap_gpu_transfer_buffer(ctx, {p, 0});
}
JSValue SDL_GPUShader2js(JSContext *ctx, SDL_GPUShader *p) { return wrap_gpu_shader(ctx, {p}); }
JSValue SDL_GPUGraphicsPipeline2js(JSContext *ctx, SDL_GPUGraphicsPipeline *p) {
  return wrap_gpu_graphics_pipeline(ctx, {p});
}
JSValue SDL_GPUComputePipeline2js(JSContext *ctx, SDL_GPUComputePipeline *p) {
  return wrap_gpu_compute_pipeline(ctx, {p});
}

namespace {

// Fences whose objects are gone while their work still runs. SDL puts a
// released fence back in its pool at once and gives it to the next
// submission, which resets it while the first still runs; so each waits
// here until it has signalled.
struct unsignalled_fences {
  // Guards the list below. It is not recursive, so release_signalled takes no lock itself and
  // expects its caller to hold this one.
  std::mutex lock;
  std::vector<SDL_GPUFence *> fences;
};

// Allocated once and not deleted, so the mutex and the list outlive static destruction: a fence
// object finalized while the process exits still finds them whole. The function-local static also
// makes the first call from several threads create one list.
unsignalled_fences &waiting_fences() {
  static unsignalled_fences *w = new unsignalled_fences;
  return *w;
}

// Gives back each fence that has signalled and keeps the others, in no fixed order. The caller
// holds the list's lock.
void release_signalled(SDL_GPUDevice *device, std::vector<SDL_GPUFence *> &fences) {
  for (size_t i = 0; i < fences.size();) {
    if (SDL_QueryGPUFence(device, fences[i])) {
      SDL_ReleaseGPUFence(device, fences[i]);
      // The last fence fills the gap and i stays put, so the moved fence is queried next. With {A,
      // B, C} and A signalled, the list becomes {C, B} and index 0 is looked at again; advancing i
      // here would skip C.
      fences[i] = fences.back();
      fences.pop_back();
    } else {
      i++;
    }
  }
}

}  // namespace

// Takes over the fence. It joins the list first and the whole list is then swept, so one that has
// already signalled is released within this call, along with earlier ones that have finished
// since. One still running stays for a later sweep.
void release_fence(SDL_GPUDevice *device, SDL_GPUFence *fence) {
  unsignalled_fences &w = waiting_fences();
  std::lock_guard<std::mutex> hold(w.lock);
  w.fences.push_back(fence);
  release_signalled(device, w.fences);
}

// Sweeps without adding a fence. Without such calls, a fence that signals after the last
// release_fence would stay in the list, holding its place in SDL, until another fence object went
// away.
void release_signalled_fences(SDL_GPUDevice *device) {
  unsignalled_fences &w = waiting_fences();
  std::lock_guard<std::mutex> hold(w.lock);
  release_signalled(device, w.fences);
}

// Counts what the last sweep left. Nothing is queried here, so fences that have signalled since
// then are still included.
size_t fences_awaiting_release() {
  unsignalled_fences &w = waiting_fences();
  std::lock_guard<std::mutex> hold(w.lock);
  return w.fences.size();
}

// Defines plain data properties on the object that script may overwrite; the native record is not
// touched, so code that needs the true size must read the record. `dim` goes through float, which
// holds whole numbers exactly up to 16777216, far above real texture sizes.
void set_texture_size(JSContext *ctx, JSValueConst obj, uint32_t width, uint32_t height) {
  JS_DefinePropertyValueStr(ctx, obj, "width", number2js(ctx, width), JS_PROP_C_W_E);
  JS_DefinePropertyValueStr(ctx, obj, "height", number2js(ctx, height), JS_PROP_C_W_E);
  JS_DefinePropertyValueStr(ctx, obj, "dim", vec22js(ctx, static_cast<float>(width), static_cast<float>(height)),
                            JS_PROP_C_W_E);
}

// The size properties come from the record just wrapped, so both start out equal. If wrapping
// fails, the exception goes back as it is, because properties cannot be defined on it.
JSValue gpu_texture2js(JSContext *ctx, const gpu_texture &t) {
  JSValue obj = wrap_gpu_texture(ctx, t);
  if (!JS_IsException(obj)) set_texture_size(ctx, obj, t.width, t.height);
  return obj;
}

// The size goes to two places: the record, for native checks, and a `size` property for script to
// read. Changing the property leaves the record's size as it was.
JSValue gpu_transfer_buffer2js(JSContext *ctx, SDL_GPUTransferBuffer *handle, uint32_t size) {
  JSValue obj = wrap_gpu_transfer_buffer(ctx, {handle, size});
  if (!JS_IsException(obj)) JS_DefinePropertyValueStr(ctx, obj, "size", number2js(ctx, size), JS_PROP_C_W_E);
  return obj;
}

// A null fence still yields an object of the fence class, so script gets the same kind of value
// whether or not there is a fence to wait on.
JSValue gpu_fence2js(JSContext *ctx, SDL_GPUFence *fence) {
  return fence ? SDL_GPUFence2js(ctx, fence) : new_host_object(ctx, js_SDL_GPUFence_id);
}

// Returns the exception value, so a caller can throw and leave in one statement. Both texts go
// through %s, so a percent sign in either is printed and not taken as a format.
JSValue refuse(JSContext *ctx, const char *what, const char *why) {
  return JS_ThrowTypeError(ctx, "%s: %s", what, why);
}

// Relies on SDL listing its depth and depth-stencil formats in one unbroken run between these two
// names. The invalid format, 0, lies below the run and counts as no depth format.
bool is_depth_format(SDL_GPUTextureFormat f) {
  return f >= SDL_GPU_TEXTUREFORMAT_D16_UNORM && f <= SDL_GPU_TEXTUREFORMAT_D32_FLOAT_S8_UINT;
}

// Callers answer a null with JS_EXCEPTION and throw nothing themselves, so they depend on this_of
// having raised the error.
SDL_GPUDevice *device_of(JSContext *ctx, JSValueConst self) {
  return this_of<SDL_GPUDevice>(ctx, self, js_SDL_GPUDevice_id);
}

namespace {

// The number goes through double_to_u32 and not a plain cast, because C++ leaves the cast
// undefined for a double that is negative beyond -1, too large or NaN, and script can supply each
// of these.
uint32_t u32_key(JSContext *ctx, JSValueConst obj, const char *key) {
  return double_to_u32(js_getnum_str(ctx, obj, key));
}

float float_key(JSContext *ctx, JSValueConst obj, const char *key) {
  return static_cast<float>(js_getnum_str(ctx, obj, key));
}

// A key's text, released with the holder; null when the value has none.
struct text_key {
  JSContext *ctx;
  char *s;
  text_key(JSContext *c, JSValueConst obj, const char *key) : ctx(c) {
    JSValue v = js_getproperty(c, obj, key);
    // The text is copied before the value is freed, so it stays valid while later getters run,
    // whatever they do to the object it came from.
    s = js2strdup(c, v);
    JS_FreeValue(c, v);
  }
  // Two holders of one pointer would free it twice, so copying is ruled out.
  text_key(const text_key &) = delete;
  text_key &operator=(const text_key &) = delete;
  ~text_key() { free(s); }
};

// Compiled code held for a creating call: the ArrayBuffer is kept and its
// bytes read only once every other key has been, since getters may detach it.
struct shader_code {
  JSContext *ctx;
  // An owned reference. It keeps the ArrayBuffer object alive until the destructor, but it does
  // not stop script from detaching the memory behind it.
  JSValue buffer;
  // Null until read succeeds. It points into the buffer's own memory, so it may be used only while
  // this holder lives and no script has run since read.
  const uint8_t *bytes = nullptr;
  size_t size = 0;
  // Fetches the property without judging it. Callers ask is_buffer first, so a value that is no
  // ArrayBuffer gets their own message.
  shader_code(JSContext *c, JSValueConst obj, const char *key) : ctx(c), buffer(js_getproperty(c, obj, key)) {}
  shader_code(const shader_code &) = delete;
  shader_code &operator=(const shader_code &) = delete;
  ~shader_code() { JS_FreeValue(ctx, buffer); }
  bool is_buffer() const { return JS_IsArrayBuffer(buffer); }
  // Why the code cannot go to SDL as format, or null.
  const char *read(SDL_GPUShaderFormat format) {
    bytes = JS_GetArrayBuffer(ctx, &size, buffer);
    if (!bytes) {
      // JS_GetArrayBuffer leaves an exception pending when it fails. It is taken and dropped here
      // so that the caller can throw its own error with the reason returned.
      JS_FreeValue(ctx, JS_GetException(ctx));
      return "the code's buffer is detached";
    }
    if (size == 0) return "the code is empty";
    const uint32_t SPIRV_MAGIC = 0x07230203;
    uint32_t magic = 0;
    // Copied with memcpy because the buffer promises no alignment. Code shorter than four bytes
    // leaves magic at 0, which cannot match, so the next test refuses it.
    if (format == SDL_GPU_SHADERFORMAT_SPIRV && size >= 4) memcpy(&magic, bytes, 4);
    // SPIR-V is a stream of 32-bit words that starts with the magic number. Ten bytes fail on 10 %
    // 4 = 2, and eight bytes with another first word fail on the magic. Code in the other formats
    // needs only to be non-empty to pass here.
    if (format == SDL_GPU_SHADERFORMAT_SPIRV && (size % 4 || magic != SPIRV_MAGIC)) return "the code is no SPIR-V";
    return nullptr;
  }
};

// Why a shader format or resource counts cannot go to SDL, or null.
const char *shader_refusal(SDL_GPUDevice *d, SDL_GPUShaderFormat format, uint32_t samplers, uint32_t textures,
                           uint32_t buffers, uint32_t uniforms) {
  // The device's formats are a bit set and `format` is one bit of it, so a zero result means the
  // device lacks that format. With 2 | 8 = 10 on offer, 8 passes and 16 is refused.
  if (!(SDL_GetGPUShaderFormats(d) & format)) return "the device does not take this shader format";
  // The limits are inclusive: 16 samplers pass and 17 do not. The tests run in order and the first
  // failure gives the message.
  if (samplers > MAX_SAMPLERS) return "more than 16 samplers";
  if (textures > MAX_STORAGE_TEXTURES) return "more than 8 storage textures";
  if (buffers > MAX_STORAGE_BUFFERS) return "more than 8 storage buffers";
  if (uniforms > MAX_UNIFORM_BUFFERS) return "more than 4 uniform buffers";
  return nullptr;
}

// A graphics pipeline's description, with the lists and the shader objects
// it holds until SDL has made the pipeline.
struct pipeline_parts {
  JSContext *ctx;
  // Starts zeroed, so whatever the readers do not fill stays off or 0. Once filled, it points into
  // the three vectors below, so they must not grow or move after that.
  SDL_GPUGraphicsPipelineCreateInfo info{};
  std::vector<SDL_GPUVertexBufferDescription> buffers;
  std::vector<SDL_GPUVertexAttribute> attributes;
  std::vector<SDL_GPUColorTargetDescription> targets;
  // Owned references, freed by the destructor. They keep both shader objects, and so their
  // handles, alive while getters for the remaining keys run and until SDL has used them.
  JSValue vertex = JS_UNDEFINED, fragment = JS_UNDEFINED;
  // Set when an attribute names a format the table lacks. Reading goes on, and vertex_input_valid
  // turns the flag into a refusal.
  bool bad_format = false;
  explicit pipeline_parts(JSContext *c) : ctx(c) {}
  // A copy would free both shader references twice, and its info would still point into the first
  // object's vectors.
  pipeline_parts(const pipeline_parts &) = delete;
  pipeline_parts &operator=(const pipeline_parts &) = delete;
  ~pipeline_parts() {
    JS_FreeValue(ctx, vertex);
    JS_FreeValue(ctx, fragment);
  }
};

// The list under key, or null when it is longer than limit.
template <typename T, typename F>
bool read_list(JSContext *ctx, JSValueConst obj, const char *key, uint32_t limit, std::vector<T> *out, F read) {
  // A missing list counts as empty and fits. A list whose length cannot be read, or is above
  // limit, returns false with no entry read, so the vector holds no more than limit items in
  // either case.
  JSValue list = js_getproperty(ctx, obj, key);
  int n = JS_IsUndefined(list) ? 0 : js_arrlen(ctx, list);
  bool fits = n >= 0 && static_cast<uint32_t>(n) <= limit;
  for (int i = 0; fits && i < n; i++) {
    JSValue e = js_getpropertyuint32(ctx, list, i);
    // An entry that is no object becomes a zeroed item and is not dropped, so positions in the
    // vector match those in the script's array.
    T item{};
    if (JS_IsObject(e)) item = read(e);
    out->push_back(item);
    JS_FreeValue(ctx, e);
  }
  JS_FreeValue(ctx, list);
  return fits;
}

// Script passes a wrapper whose `gpu` property is the native shader object. The result is a new
// reference that the caller must free; here pipeline_parts takes it over.
JSValue shader_object(JSContext *ctx, JSValueConst obj, const char *key) {
  JSValue holder = js_getproperty(ctx, obj, key);
  JSValue shader = js_getproperty(ctx, holder, "gpu");
  JS_FreeValue(ctx, holder);
  return shader;
}

bool read_vertex_input(JSContext *ctx, JSValueConst desc, pipeline_parts *p) {
  bool buffers_fit = read_list(ctx, desc, "vertex_buffer_descriptions", MAX_VERTEX_BUFFERS, &p->buffers, [&](JSValueConst e) {
    SDL_GPUVertexBufferDescription b{};
    b.slot = u32_key(ctx, e, "slot");
    b.pitch = u32_key(ctx, e, "pitch");
    text_key rate(ctx, e, "input_rate");
    // Only the exact text "instance" selects stepping per instance. No text, or any other, means
    // per vertex.
    b.input_rate = rate.s && strcmp(rate.s, "instance") == 0 ? SDL_GPU_VERTEXINPUTRATE_INSTANCE
                                                             : SDL_GPU_VERTEXINPUTRATE_VERTEX;
    // Read so that vertex_input_valid can refuse a description that asks for a step rate other
    // than 0.
    b.instance_step_rate = u32_key(ctx, e, "instance_step_rate");
    return b;
  });
  bool attributes_fit = read_list(ctx, desc, "vertex_attributes", MAX_VERTEX_ATTRIBUTES, &p->attributes, [&](JSValueConst e) {
    SDL_GPUVertexAttribute a{};
    a.location = u32_key(ctx, e, "location");
    a.buffer_slot = u32_key(ctx, e, "buffer_slot");
    int format = converted_key(ctx, e, "format", js2SDL_GPUVertexElementFormat);
    if (format < 0) p->bad_format = true;
    // The converter's -1 is no member of SDL's enum, so 0 is stored in its place; bad_format
    // carries the refusal.
    a.format = static_cast<SDL_GPUVertexElementFormat>(format < 0 ? 0 : format);
    a.offset = u32_key(ctx, e, "offset");
    return a;
  });
  // Both lists have been read by now even if the first was too long, so the answer covers both.
  return buffers_fit && attributes_fit;
}

// Writes only what the script's `depth` and `stencil` objects give. The caller's state is zeroed,
// so a missing object leaves its tests disabled.
void read_depth_stencil(JSContext *ctx, JSValueConst desc, SDL_GPUDepthStencilState *s) {
  JSValue depth = js_getproperty(ctx, desc, "depth");
  if (JS_IsObject(depth)) {
    s->compare_op = converted_key(ctx, depth, "compare", js2SDL_GPUCompareOp);
    s->enable_depth_test = JS_GETBOOL(ctx, depth, "test");
    s->enable_depth_write = JS_GETBOOL(ctx, depth, "write");
  }
  JS_FreeValue(ctx, depth);
  JSValue stencil = js_getproperty(ctx, desc, "stencil");
  if (JS_IsObject(stencil)) {
    s->enable_stencil_test = JS_GETBOOL(ctx, stencil, "enabled");
    // With the stencil test off, the operations and masks stay zero and pipeline_valid does not
    // look at them, so script may leave them out.
    if (s->enable_stencil_test) {
      s->front_stencil_state = converted_key(ctx, stencil, "front", js2SDL_GPUStencilOpState);
      s->back_stencil_state = converted_key(ctx, stencil, "back", js2SDL_GPUStencilOpState);
      s->compare_mask = static_cast<Uint8>(u32_key(ctx, stencil, "compare_mask"));
      s->write_mask = static_cast<Uint8>(u32_key(ctx, stencil, "write_mask"));
    }
  }
  JS_FreeValue(ctx, stencil);
}

void read_depth_bias(JSContext *ctx, JSValueConst desc, SDL_GPURasterizerState *r) {
  JSValue depth = js_getproperty(ctx, desc, "depth");
  if (JS_IsObject(depth)) {
    r->depth_bias_constant_factor = float_key(ctx, depth, "bias");
    r->depth_bias_clamp = float_key(ctx, depth, "bias_clamp_val");
    r->depth_bias_slope_factor = float_key(ctx, depth, "bias_slope_scale");
  }
  JS_FreeValue(ctx, depth);
}

// Collects the colour targets and the depth format from the script's `target` object. Returns
// false only when the colour list does not fit; whether the formats suit the device is left to
// targets_valid.
bool read_target(JSContext *ctx, JSValueConst desc, pipeline_parts *p) {
  JSValue target = js_getproperty(ctx, desc, "target");
  bool fits = read_list(ctx, target, "color_targets", MAX_COLOR_TARGETS, &p->targets,
                        [&](JSValueConst e) { return js2SDL_GPUColorTargetDescription(ctx, e); });
  SDL_GPUTextureFormat depth = converted_key(ctx, target, "depth", js2SDL_GPUTextureFormat);
  JS_FreeValue(ctx, target);
  p->info.target_info.depth_stencil_format = depth;
  // A missing or unknown depth name converts to 0, the invalid format, and so means no depth
  // target. A colour format given as `depth` does set this flag and is then refused by
  // targets_valid.
  p->info.target_info.has_depth_stencil_target = depth != SDL_GPU_TEXTUREFORMAT_INVALID;
  return fits;
}

// Zero is SDL's invalid value for blend factors and operations, and it is also what an absent or
// unknown name converts to. All six are required only when blending is on.
bool blend_valid(const SDL_GPUColorTargetBlendState &b) {
  return !b.enable_blend || (b.src_color_blendfactor && b.dst_color_blendfactor && b.src_alpha_blendfactor &&
                             b.dst_alpha_blendfactor && b.color_blend_op && b.alpha_blend_op);
}

// As with blending, 0 stands for an absent or unknown name, so each of the four operations must
// have been given.
bool stencil_valid(const SDL_GPUStencilOpState &s) {
  return s.compare_op && s.fail_op && s.pass_op && s.depth_fail_op;
}

// Keeps one bit per slot and per location to find duplicates and attributes that read an
// undescribed buffer. Buffers in slots 0 and 2 give slots = 1 + 4 = 5; an attribute with
// buffer_slot 1 tests 5 & 2 = 0 and is refused.
bool vertex_input_valid(const pipeline_parts &p) {
  uint32_t slots = 0, locations = 0;
  for (const SDL_GPUVertexBufferDescription &b : p.buffers) {
    // The range test has to come first: shifting a 32-bit 1 by 32 or more is undefined, and the
    // slot is whatever number script gave. The location and buffer_slot tests below follow the
    // same order.
    if (b.slot >= MAX_VERTEX_BUFFERS || (slots & (1u << b.slot)) || b.instance_step_rate != 0) return false;
    slots |= 1u << b.slot;
  }
  for (const SDL_GPUVertexAttribute &a : p.attributes) {
    if (a.location >= MAX_VERTEX_ATTRIBUTES || (locations & (1u << a.location))) return false;
    if (a.buffer_slot >= MAX_VERTEX_BUFFERS || !(slots & (1u << a.buffer_slot))) return false;
    locations |= 1u << a.location;
  }
  return !p.bad_format;
}

// Each colour target needs a real colour format, complete blending and the device's support as a
// 2D target. The cheap tests come first, so the device is asked only about formats that are set
// and not depth formats.
bool targets_valid(SDL_GPUDevice *d, const pipeline_parts &p) {
  for (const SDL_GPUColorTargetDescription &t : p.targets)
    if (!t.format || is_depth_format(t.format) || !blend_valid(t.blend_state) ||
        !SDL_GPUTextureSupportsFormat(d, t.format, SDL_GPU_TEXTURETYPE_2D, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET))
      return false;
  const SDL_GPUGraphicsPipelineTargetInfo &t = p.info.target_info;
  // Without a depth target there is nothing more to check. With one, its format must be a depth
  // format the device can render to.
  return !t.has_depth_stencil_target ||
         (is_depth_format(t.depth_stencil_format) &&
          SDL_GPUTextureSupportsFormat(d, t.depth_stencil_format, SDL_GPU_TEXTURETYPE_2D,
                                       SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET));
}

// What a draw with the pipeline needs, or false when SDL must not see it.
bool pipeline_valid(SDL_GPUDevice *d, const pipeline_parts &p, const gpu_shader *vs, const gpu_shader *fs,
                    pipeline_needs *needs) {
  // The stage is checked as well as the handle, since both shaders share one class and script
  // could pass them the wrong way round.
  if (!vs || !vs->handle || vs->stage != SDL_GPU_SHADERSTAGE_VERTEX) return false;
  if (!fs || !fs->handle || fs->stage != SDL_GPU_SHADERSTAGE_FRAGMENT) return false;
  const SDL_GPUDepthStencilState &s = p.info.depth_stencil_state;
  // The compare operation matters only with the depth test on; 0 then means that no known name was
  // given.
  if (s.enable_depth_test && !s.compare_op) return false;
  if (s.enable_stencil_test && !(stencil_valid(s.front_stencil_state) && stencil_valid(s.back_stencil_state)))
    return false;
  if (!vertex_input_valid(p) || !targets_valid(d, p)) return false;
  *needs = {};
  needs->samplers[0] = vs->samplers;
  needs->samplers[1] = fs->samplers;
  // True when either stage uses at least one storage texture or storage buffer.
  needs->storage = vs->storage_textures + vs->storage_buffers + fs->storage_textures + fs->storage_buffers > 0;
  // Marks the slots the attributes read, not the ones described. With buffers described in slots 0
  // and 1 and attributes only in slot 0, the mask is 1 and slot 1 is not needed for a draw.
  for (const SDL_GPUVertexAttribute &a : p.attributes) needs->vertex_slots |= 1u << a.buffer_slot;
  needs->color_count = static_cast<uint32_t>(p.targets.size());
  // The index stays below MAX_COLOR_TARGETS because read_target refuses a longer list before any
  // entry is stored.
  for (size_t i = 0; i < p.targets.size(); i++) needs->color_formats[i] = p.targets[i].format;
  needs->depth_format = p.info.target_info.depth_stencil_format;
  // Nothing in js_gpu_make_pipeline sets the sample count, so this is the zeroed value, which in
  // SDL means one sample.
  needs->samples = p.info.multisample_state.sample_count;
  return true;
}

JSValue compute_refused(JSContext *ctx, const char *why) {
  return JS_ThrowReferenceError(ctx, "Could not create compute pipeline: %s", why);
}

JSValue shader_refused(JSContext *ctx, const char *why) {
  return JS_ThrowReferenceError(ctx, "Unable to create shader: %s", why);
}

// A name's position is its bit number in SDL's format flags: "spv" at index 1 is 1 << 1 = 2, and
// "metallib" at index 5 is 32. Reordering the list would make js_gpu_shader_format report the
// wrong names.
const char *const SHADER_FORMAT_NAMES[] = {".private", "spv", "dxbc", "dxil", "msl", "metallib"};

// The device an object's own `gpu` property names, when it is ours.
SDL_GPUDevice *naming_device(JSContext *ctx, JSValueConst self) {
  JSValue gpu = JS_UNDEFINED;
  JSAtom key = JS_NewAtom(ctx, "gpu");
  JSPropertyDescriptor desc;
  // Looks at the object's own property without running a getter. For an accessor, the value in the
  // descriptor is undefined, which yields no device.
  int own = JS_GetOwnProperty(ctx, &desc, self, key);
  JS_FreeAtom(ctx, key);
  // A failed lookup is dropped, so naming then does nothing instead of throwing.
  if (own < 0) JS_FreeValue(ctx, JS_GetException(ctx));
  if (own > 0) {
    gpu = desc.value;
    JS_FreeValue(ctx, desc.getter);
    JS_FreeValue(ctx, desc.setter);
  }
  SDL_GPUDevice *d = js2SDL_GPUDevice(ctx, gpu);
  JS_FreeValue(ctx, gpu);
  // Resources here are made on global_gpu, so a handle must not be named through some other
  // device.
  return d && d == global_gpu ? d : nullptr;
}

JSValue js_gpu_claim_window(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_GPUDevice *d = device_of(ctx, self);
  if (!d) return JS_EXCEPTION;
  SDL_ClaimWindowForGPUDevice(d, js2SDL_Window(ctx, arg(argc, argv, 0)));
  return JS_UNDEFINED;
}

// Reads the whole description first, checks it in pipeline_valid and calls SDL last. Until then
// pipeline_parts owns all that was read, so each return after its creation cleans up the same way.
JSValue js_gpu_make_pipeline(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_GPUDevice *d = device_of(ctx, self);
  if (!d) return JS_EXCEPTION;
  if (argc < 1) return JS_ThrowTypeError(ctx, "gpu_pipeline requires a pipeline object");
  if (!JS_IsObject(argv[0])) return JS_ThrowTypeError(ctx, "gpu_pipeline argument must be an object");
  JSValueConst desc = argv[0];
  pipeline_parts p(ctx);
  bool fits = read_vertex_input(ctx, desc, &p);
  // Both shader objects are held before the remaining keys are read, as a getter among those could
  // drop the script's last reference to them.
  p.vertex = shader_object(ctx, desc, "vertex");
  p.fragment = shader_object(ctx, desc, "fragment");
  SDL_GPUGraphicsPipelineCreateInfo &info = p.info;
  info.primitive_type = converted_key(ctx, desc, "primitive", js2SDL_GPUPrimitiveType);
  info.rasterizer_state.fill_mode = converted_key(ctx, desc, "fill", js2SDL_GPUFillMode);
  info.rasterizer_state.cull_mode = converted_key(ctx, desc, "cull", js2SDL_GPUCullMode);
  info.rasterizer_state.front_face = converted_key(ctx, desc, "face", js2SDL_GPUFrontFace);
  read_depth_bias(ctx, desc, &info.rasterizer_state);
  read_depth_stencil(ctx, desc, &info.depth_stencil_state);
  // read_target stands first so that it runs even when the vertex lists did not fit; the other
  // order would skip it.
  fits = read_target(ctx, desc, &p) && fits;
  // The pointers are taken after the last list has been read, because push_back can move a
  // vector's storage.
  info.vertex_input_state = {p.buffers.data(), static_cast<Uint32>(p.buffers.size()), p.attributes.data(),
                             static_cast<Uint32>(p.attributes.size())};
  info.target_info.color_target_descriptions = p.targets.data();
  info.target_info.num_color_targets = static_cast<Uint32>(p.targets.size());
  // Null when the property held no shader object. pipeline_valid refuses that before SDL sees the
  // info.
  const gpu_shader *vs = js2gpu_shader(ctx, p.vertex), *fs = js2gpu_shader(ctx, p.fragment);
  if (vs) info.vertex_shader = vs->handle;
  if (fs) info.fragment_shader = fs->handle;
  gpu_graphics_pipeline made{};
  // The order matters: lists that did not fit skip the checks, failed checks skip SDL, and SDL
  // runs last. All three failures end in the same error.
  if (!fits || !pipeline_valid(d, p, vs, fs, &made.needs) ||
      !(made.handle = SDL_CreateGPUGraphicsPipeline(d, &info)))
    return JS_ThrowInternalError(ctx, "Failed to create GPU pipeline");
  return wrap_gpu_graphics_pipeline(ctx, made);
}

// Reads each key, then checks, then takes the code's bytes and calls SDL. No getter may run
// between code.read and the creating call, or the bytes could be detached.
JSValue js_gpu_compute_pipeline(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_GPUDevice *d = device_of(ctx, self);
  if (!d) return JS_EXCEPTION;
  JSValueConst desc = arg(argc, argv, 0);
  SDL_GPUComputePipelineCreateInfo info{};
  gpu_compute_pipeline made{};
  compute_needs &n = made.needs;
  // Each chained assignment fills SDL's info and the record kept with the handle, so later checks
  // of a dispatch see the counts the pipeline was made with.
  info.num_samplers = n.samplers = u32_key(ctx, desc, "num_samplers");
  info.num_readonly_storage_textures = n.readonly_textures = u32_key(ctx, desc, "num_readonly_storage_textures");
  info.num_readonly_storage_buffers = n.readonly_buffers = u32_key(ctx, desc, "num_readonly_storage_buffers");
  info.num_readwrite_storage_textures = n.readwrite_textures = u32_key(ctx, desc, "num_readwrite_storage_textures");
  info.num_readwrite_storage_buffers = n.readwrite_buffers = u32_key(ctx, desc, "num_readwrite_storage_buffers");
  info.num_uniform_buffers = u32_key(ctx, desc, "num_uniform_buffers");
  info.threadcount_x = u32_key(ctx, desc, "threadcount_x");
  info.threadcount_y = u32_key(ctx, desc, "threadcount_y");
  info.threadcount_z = u32_key(ctx, desc, "threadcount_z");
  text_key entry(ctx, desc, "entrypoint");
  shader_code code(ctx, desc, "shader");
  info.format = converted_key(ctx, desc, "format", js2SDL_GPUShaderFormat);
  if (!entry.s) return compute_refused(ctx, "the entry point has no text");
  if (!code.is_buffer()) return compute_refused(ctx, "shader must be an ArrayBuffer");
  const char *why = shader_refusal(d, info.format, n.samplers, n.readonly_textures, n.readonly_buffers,
                                   info.num_uniform_buffers);
  // shader_refusal covers the read-only resources, so the writable ones are held to the same
  // limits here: 8 of each kind pass and 9 are refused.
  if (!why && (n.readwrite_textures > MAX_STORAGE_TEXTURES || n.readwrite_buffers > MAX_STORAGE_BUFFERS))
    why = "more than 8 read-write storage textures or buffers";
  if (!why && (!info.threadcount_x || !info.threadcount_y || !info.threadcount_z))
    why = "every thread count must be at least 1";
  if (!why) why = code.read(info.format);
  if (why) return compute_refused(ctx, why);
  info.code = code.bytes;
  info.code_size = code.size;
  // Points into entry, as info.code points into the script's buffer. Both holders live until the
  // function returns, after SDL has used them.
  info.entrypoint = entry.s;
  made.handle = SDL_CreateGPUComputePipeline(d, &info);
  if (!made.handle) return compute_refused(ctx, SDL_GetError());
  return wrap_gpu_compute_pipeline(ctx, made);
}

// Acts on global_gpu and global_window, whatever object it is called on. SDL also requires that
// the window has been claimed for the device, and its error is passed on to script otherwise.
JSValue js_gpu_set_swapchain(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_GPUSwapchainComposition composition = js2SDL_GPUSwapchainComposition(ctx, arg(argc, argv, 0));
  SDL_GPUPresentMode mode = js2SDL_GPUPresentMode(ctx, arg(argc, argv, 1));
  if (!global_gpu || !global_window) return JS_ThrowReferenceError(ctx, "Could not set: %s\n", "no window or device");
  if (!SDL_SetGPUSwapchainParameters(global_gpu, global_window, composition, mode))
    return JS_ThrowReferenceError(ctx, "Could not set: %s\n", SDL_GetError());
  return JS_UNDEFINED;
}

// Layer ascending, then y descending, then the images' identities: the
// sprite records' own orders, with y compared as the rects give it.
JSValue js_gpu_sort_sprite(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  // Both records are filled just far enough for the comparison at hand. The rects are read only
  // when the layers tie, and the images only when y ties too.
  JSValueConst a = arg(argc, argv, 0), b = arg(argc, argv, 1);
  sprite ra{}, rb{};
  ra.layer = double_to_i32(js_getnum_str(ctx, a, "layer"));
  rb.layer = double_to_i32(js_getnum_str(ctx, b, "layer"));
  if (ra.layer != rb.layer) return JS_NewInt32(ctx, sort_sprite_backtofront(&ra, &rb));
  float ya = converted_key(ctx, a, "rect", js2rect).y, yb = converted_key(ctx, b, "rect", js2rect).y;
  // Returned as a number and not an integer so that small differences count: y of 4.5 against 4.25
  // gives -0.25, which puts a first, where an integer would round it to a tie.
  if (ya != yb) return number2js(ctx, static_cast<double>(yb) - ya);
  ra.image = js_getproperty(ctx, a, "image");
  rb.image = js_getproperty(ctx, b, "image");
  int order = sort_sprite_texture(&ra, &rb);
  // The image references were taken by js_getproperty and are freed by hand once the comparison is
  // done.
  JS_FreeValue(ctx, ra.image);
  JS_FreeValue(ctx, rb.image);
  return JS_NewInt32(ctx, order);
}

// The record starts zeroed, and a name missing from a table gives that table's 0, so a misspelt
// filter or address mode passes quietly as the first value.
JSValue js_gpu_make_sampler(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_GPUDevice *d = device_of(ctx, self);
  if (!d) return JS_EXCEPTION;
  JSValueConst desc = arg(argc, argv, 0);
  SDL_GPUSamplerCreateInfo info{};
  info.min_filter = converted_key(ctx, desc, "min_filter", js2SDL_GPUFilter);
  info.mag_filter = converted_key(ctx, desc, "mag_filter", js2SDL_GPUFilter);
  info.mipmap_mode = converted_key(ctx, desc, "mipmap", js2SDL_GPUSamplerMipmapMode);
  info.address_mode_u = converted_key(ctx, desc, "u", js2SDL_GPUSamplerAddressMode);
  info.address_mode_v = converted_key(ctx, desc, "v", js2SDL_GPUSamplerAddressMode);
  info.address_mode_w = converted_key(ctx, desc, "w", js2SDL_GPUSamplerAddressMode);
  info.mip_lod_bias = float_key(ctx, desc, "mip_bias");
  info.max_anisotropy = float_key(ctx, desc, "max_anisotropy");
  info.compare_op = converted_key(ctx, desc, "compare_op", js2SDL_GPUCompareOp);
  info.min_lod = float_key(ctx, desc, "min_lod");
  info.max_lod = float_key(ctx, desc, "max_lod");
  // When this is on, the next step holds max_anisotropy within 1 to 16: 0 or NaN becomes 1, and 32
  // becomes 16. When it is off, the number goes to SDL as read.
  info.enable_anisotropy = JS_GETBOOL(ctx, desc, "anistropy");
  info.enable_compare = JS_GETBOOL(ctx, desc, "compare");
  // Every device SDL takes filters at least 16 samples; more is undefined.
  if (info.enable_anisotropy) info.max_anisotropy = fminf(fmaxf(info.max_anisotropy, 1), 16);
  SDL_GPUSampler *s = SDL_CreateGPUSampler(d, &info);
  if (!s) return JS_ThrowInternalError(ctx, "Failed to create GPU sampler");
  return SDL_GPUSampler2js(ctx, s);
}

JSValue js_gpu_make_quad(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) { return make_quad(ctx); }

JSValue js_gpu_driver(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_GPUDevice *d = device_of(ctx, self);
  if (!d) return JS_EXCEPTION;
  const char *name = SDL_GetGPUDeviceDriver(d);
  // JS_NewString needs a real string, so a driver without a name reads as empty text.
  return JS_NewString(ctx, name ? name : "");
}

// Reads the description, checks it against the device and the limits, and keeps the stage and
// counts in the record. pipeline_valid relies on these later, both to match stages and to work out
// what a draw must bind.
JSValue js_gpu_make_shader(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_GPUDevice *d = device_of(ctx, self);
  if (!d) return JS_EXCEPTION;
  if (argc < 1 || !JS_IsObject(argv[0]))
    return JS_ThrowTypeError(ctx, "make_shader expects an object with code, stage, num_samplers, num_textures, "
                                  "num_storage_buffers, num_uniform_buffers");
  JSValueConst desc = argv[0];
  shader_code code(ctx, desc, "code");
  if (!code.is_buffer()) return JS_ThrowTypeError(ctx, "shader.code must be an ArrayBuffer");
  text_key stage(ctx, desc, "stage");
  gpu_shader made{};
  // Anything other than the exact text "fragment", including no text at all, makes a vertex
  // shader.
  made.stage = stage.s && strcmp(stage.s, "fragment") == 0 ? SDL_GPU_SHADERSTAGE_FRAGMENT : SDL_GPU_SHADERSTAGE_VERTEX;
  made.samplers = u32_key(ctx, desc, "num_samplers");
  // The script's `num_textures` counts storage textures, so its limit is 8; sampled textures are
  // counted by num_samplers.
  made.storage_textures = u32_key(ctx, desc, "num_textures");
  made.storage_buffers = u32_key(ctx, desc, "num_storage_buffers");
  made.uniform_buffers = u32_key(ctx, desc, "num_uniform_buffers");
  SDL_GPUShaderFormat format = converted_key(ctx, desc, "format", js2SDL_GPUShaderFormat);
  text_key entry(ctx, desc, "entrypoint");
  if (!entry.s) return shader_refused(ctx, "the entry point has no text");
  const char *why = shader_refusal(d, format, made.samplers, made.storage_textures, made.storage_buffers,
                                   made.uniform_buffers);
  // The last step before SDL: every key has been read by now, so no getter can detach the buffer
  // between here and SDL_CreateGPUShader.
  if (!why) why = code.read(format);
  if (why) return shader_refused(ctx, why);
  SDL_GPUShaderCreateInfo info{};
  info.code_size = code.size;
  info.code = code.bytes;
  info.entrypoint = entry.s;
  info.format = format;
  info.stage = made.stage;
  info.num_samplers = made.samplers;
  info.num_storage_textures = made.storage_textures;
  info.num_storage_buffers = made.storage_buffers;
  info.num_uniform_buffers = made.uniform_buffers;
  made.handle = SDL_CreateGPUShader(d, &info);
  if (!made.handle) return shader_refused(ctx, SDL_GetError());
  return wrap_gpu_shader(ctx, made);
}

JSValue js_gpu_shader_format(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_GPUDevice *d = device_of(ctx, self);
  if (!d) return JS_EXCEPTION;
  SDL_GPUShaderFormat formats = SDL_GetGPUShaderFormats(d);
  if (!formats) return JS_ThrowReferenceError(ctx, "Shader format available invalid.");
  JSValue list = JS_NewArray(ctx);
  uint32_t n = 0;
  // n advances only when a name is added, so the array has no holes: formats 2 | 8 = 10 give "spv"
  // at 0 and "dxil" at 1.
  for (int bit = 0; bit < static_cast<int>(std::size(SHADER_FORMAT_NAMES)); bit++)
    if (formats & (1u << bit)) JS_SetPropertyUint32(ctx, list, n++, JS_NewString(ctx, SHADER_FORMAT_NAMES[bit]));
  return list;
}

JSValue js_texture_name(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  gpu_texture *t = this_of<gpu_texture>(ctx, self, js_SDL_GPUTexture_id);
  if (!t) return JS_EXCEPTION;
  text_arg name(ctx, arg(argc, argv, 0));
  if (!name.s) return JS_EXCEPTION;
  SDL_GPUDevice *d = naming_device(ctx, self);
  // Swapchain textures belong to SDL and are left alone. Without a matching device or a handle the
  // call does nothing, and script sees no error.
  if (d && t->handle && !t->swapchain) SDL_SetGPUTextureName(d, t->handle, name.s);
  return JS_UNDEFINED;
}

JSValue js_buffer_name(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  gpu_buffer *b = this_of<gpu_buffer>(ctx, self, js_SDL_GPUBuffer_id);
  if (!b) return JS_EXCEPTION;
  text_arg name(ctx, arg(argc, argv, 0));
  if (!name.s) return JS_EXCEPTION;
  SDL_GPUDevice *d = naming_device(ctx, self);
  // As with textures, a buffer whose object has no `gpu` property of its own naming the device
  // keeps its old name without an error.
  if (d && b->handle) SDL_SetGPUBufferName(d, b->handle, name.s);
  return JS_UNDEFINED;
}

const js_member_entry DEVICE_MEMBERS[] = {
    js_method("claim_window", 1, js_gpu_claim_window),
    js_method("make_pipeline", 1, js_gpu_make_pipeline),
    js_method("compute_pipeline", 1, js_gpu_compute_pipeline),
    js_method("set_swapchain", 2, js_gpu_set_swapchain),
    js_method("sort_sprite", 2, js_gpu_sort_sprite),
    js_method("make_sampler", 1, js_gpu_make_sampler),
    js_method("load_texture", 2, js_gpu_load_texture),
    js_method("texture", 1, js_gpu_texture),
    js_method("make_quad", 0, js_gpu_make_quad),
    js_method("driver", 0, js_gpu_driver),
    js_method("make_shader", 1, js_gpu_make_shader),
    js_method("acquire_cmd_buffer", 0, js_gpu_acquire_cmd_buffer),
    js_method("upload", 3, js_gpu_upload),
    js_method("wait_for_fences", 2, js_gpu_wait_for_fences),
    js_method("query_fence", 1, js_gpu_query_fence),
    js_method("shader_format", 0, js_gpu_shader_format),
};

const js_member_entry TEXTURE_MEMBERS[] = {js_method("name", 1, js_texture_name)};
const js_member_entry BUFFER_MEMBERS[] = {js_method("name", 1, js_buffer_name)};

}  // namespace

JSValue js_window_make_gpu(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  bool debug = js2bool(ctx, arg(argc, argv, 0));
  text_arg driver(ctx, arg(argc, argv, 1));
  if (!driver.s) return JS_EXCEPTION;
  // Tested after the arguments are converted, since turning one into text can run script, and that
  // script could itself have made the device.
  if (global_gpu) return JS_ThrowReferenceError(ctx, "A gpu has already been created somewhere.");
  SDL_PropertiesID props = SDL_CreateProperties();
  SDL_SetStringProperty(props, SDL_PROP_GPU_DEVICE_CREATE_NAME_STRING, driver.s);
  SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_DEBUGMODE_BOOLEAN, debug);
  const char *const FORMATS[] = {SDL_PROP_GPU_DEVICE_CREATE_SHADERS_SPIRV_BOOLEAN,
                                 SDL_PROP_GPU_DEVICE_CREATE_SHADERS_DXBC_BOOLEAN,
                                 SDL_PROP_GPU_DEVICE_CREATE_SHADERS_DXIL_BOOLEAN,
                                 SDL_PROP_GPU_DEVICE_CREATE_SHADERS_MSL_BOOLEAN,
                                 SDL_PROP_GPU_DEVICE_CREATE_SHADERS_METALLIB_BOOLEAN};
  // Declares every listed format as one the program can supply, so SDL does not rule out a driver
  // over its shader format. js_gpu_shader_format then tells script which ones the chosen device
  // takes.
  for (const char *format : FORMATS) SDL_SetBooleanProperty(props, format, true);
  SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_PREFERLOWPOWER_BOOLEAN, true);
  SDL_GPUDevice *device = SDL_CreateGPUDeviceWithProperties(props);
  SDL_DestroyProperties(props);
  if (!device) return JS_ThrowReferenceError(ctx, "Could not create GPU device! %s", SDL_GetError());
  // Stored before the object is made, so that the class's release body recognises the device and
  // leaves it running when its object is collected.
  global_gpu = device;
  return SDL_GPUDevice2js(ctx, device);
}

// The class id is given by address because it is still 0 when this record is initialised.
const native_class SDL_GPUDevice_class = {"SDL_GPUDevice", &js_SDL_GPUDevice_id, js_SDL_GPUDevice_finalizer, nullptr,
                                          {DEVICE_MEMBERS, std::size(DEVICE_MEMBERS)}};
const native_class SDL_GPUTexture_class = {"SDL_GPUTexture", &js_SDL_GPUTexture_id, js_SDL_GPUTexture_finalizer,
                                           nullptr, {TEXTURE_MEMBERS, std::size(TEXTURE_MEMBERS)}};
const native_class SDL_GPUBuffer_class = {"SDL_GPUBuffer", &js_SDL_GPUBuffer_id, js_SDL_GPUBuffer_finalizer, nullptr,
                                          {BUFFER_MEMBERS, std::size(BUFFER_MEMBERS)}};
NATIVE_CLASS_RECORD(SDL_GPUCopyPass)
NATIVE_CLASS_RECORD(SDL_GPUFence)
NATIVE_CLASS_RECORD(SDL_GPUTransferBuffer)
NATIVE_CLASS_RECORD(SDL_GPUShader)
NATIVE_CLASS_RECORD(SDL_GPUSampler)
NATIVE_CLASS_RECORD(SDL_GPUGraphicsPipeline)
NATIVE_CLASS_RECORD(SDL_GPUComputePipeline)
