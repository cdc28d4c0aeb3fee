// Command buffers: the device's methods that record and submit work, and
// the command buffer's own. A command buffer's record knows whether it was
// submitted, which pass is open on it and what that pass has bound, so calls
// SDL would only catch in debug mode are refused before SDL sees them.
// Arguments are read first: their getters run script, which may submit the
// command buffer or free an object, so the checks come after.
#include "jsffi/gpu/gpu.h"
#include <cstring>
#include "gpu_plan.h"
#include "host/args.h"
#include "host/convert.h"
#include "jsffi/classes.h"
#include "jsffi/gpu/camera_block.h"
#include "jsffi/gpu/data_arrays.h"
#include "jsffi/gpu/descriptors.h"
#include "jsffi/window.h"
#include "script_engine/quickjs_additions.h"
#include "vantrel/actor.h"

// Records GPU work for script and hands it to SDL. A device method acquires a command buffer and
// wraps it in a reference-counted gpu_commands record; the methods then convert their arguments to
// SDL structures, look the record up again, check it, call SDL and update it. Beginning a pass
// sets the record's pass, serial and binding state, which later calls consult. Submitting or
// cancelling clears the handle, after which the record refuses further work. Uploads run a copy
// pass of their own inside one call.
JSClassID js_SDL_GPUCommandBuffer_id = 0;

// For holders other than the script object, whose own reference is the 1 set at creation. A
// retained record can outlive that object.
void commands_retain(gpu_commands *c) { c->refs++; }

// Null is accepted. The record is deleted with its last reference, so a caller must not touch c
// afterwards unless it holds another one.
void commands_release(gpu_commands *c) {
  if (c && --c->refs == 0) delete c;
}

void SDL_GPUCommandBuffer_free(JSRuntime *rt, gpu_commands *c) { commands_release(c); }

void js_SDL_GPUCommandBuffer_finalizer(JSRuntime *rt, JSValue v) {
  auto *c = static_cast<gpu_commands *>(JS_GetOpaque(v, js_SDL_GPUCommandBuffer_id));
  // Reported first, because the release on the next line may delete the record.
  report_release(c, "SDL_GPUCommandBuffer");
  SDL_GPUCommandBuffer_free(rt, c);
}

// Gives null both for a value of another class and for a command buffer already submitted or
// canceled, and raises no exception in either case. Methods that must report the difference use
// live_commands.
SDL_GPUCommandBuffer *js2SDL_GPUCommandBuffer(JSContext *ctx, JSValueConst v) {
  auto *c = static_cast<gpu_commands *>(JS_GetOpaque(v, js_SDL_GPUCommandBuffer_id));
  return c ? c->handle : nullptr;
}

JSValue SDL_GPUCommandBuffer2js(JSContext *ctx, SDL_GPUCommandBuffer *p) {
  auto *c = new gpu_commands{};
  c->refs = 1;
  c->handle = p;
  return wrap_native(ctx, js_SDL_GPUCommandBuffer_id, c, SDL_GPUCommandBuffer_free, "SDL_GPUCommandBuffer");
}

// Null means an exception is pending, so callers return JS_EXCEPTION without throwing again. The
// pointer is good only until script runs next: a getter could submit the command buffer, which is
// why methods call this after reading their arguments.
gpu_commands *live_commands(JSContext *ctx, JSValueConst v) {
  auto *c = this_of<gpu_commands>(ctx, v, js_SDL_GPUCommandBuffer_id);
  if (c && !c->handle) {
    JS_ThrowReferenceError(ctx, "The command buffer was already submitted or canceled");
    return nullptr;
  }
  return c;
}

bool texture_usable(const gpu_commands &c, const gpu_texture &t) {
  // Ordinary textures pass. A swapchain texture passes only while c holds the same handle, so one
  // kept from an earlier frame is refused once its command buffer has been submitted and
  // c.swapchain is null. Testing c.swapchain first keeps two null handles from counting as a
  // match.
  return !t.swapchain || (c.swapchain && c.swapchain == t.handle);
}

namespace {

const char *const PASS_OPEN = "a pass is open on the command buffer";

// The live record of `this` with no pass open, or null with the exception
// pending.
gpu_commands *idle_commands(JSContext *ctx, JSValueConst self, const char *what) {
  gpu_commands *c = live_commands(ctx, self);
  // SDL allows one pass at a time on a command buffer, and blits and submission are not allowed
  // inside one.
  if (c && c->pass != PASS_NONE) {
    refuse(ctx, what, PASS_OPEN);
    return nullptr;
  }
  return c;
}

// A slot number through the engine's integer conversion; -1 for none.
int32_t slot_arg(JSContext *ctx, int argc, JSValueConst *argv, int i) {
  return double_to_i32(js2number(ctx, arg(argc, argv, i)));
}

uint32_t u32_arg(JSContext *ctx, int argc, JSValueConst *argv, int i) {
  return double_to_u32(js2number(ctx, arg(argc, argv, i)));
}

// The window's swapchain texture, acquired on c once: SDL allows one
// acquisition a command buffer, so later calls get the same. False on SDL's
// failure; c->swapchain stays null while none is available.
bool acquire_swapchain_texture(gpu_commands *c) {
  if (c->swapchain) return true;
  if (!global_window) return SDL_SetError("There is no window");
  Uint32 w = 0, h = 0;
  SDL_GPUTexture *t = nullptr;
  // SDL can succeed and still give no texture, for example when too many frames are in flight. The
  // call then returns true with c->swapchain null, and a later call on the same command buffer
  // tries again.
  if (!SDL_AcquireGPUSwapchainTexture(c->handle, global_window, &t, &w, &h)) return false;
  c->swapchain = t;
  c->swapchain_width = w;
  c->swapchain_height = h;
  return true;
}

gpu_texture swapchain_record(const gpu_commands &c) {
  SDL_GPUTextureFormat format = SDL_GetGPUSwapchainTextureFormat(global_gpu, global_window);
  // The record describes a single-sampled 2D texture with one level and one layer, usable only as
  // a colour target. target_refusal therefore turns down any mip or layer above 0, and
  // blit_refusal turns it down as a source, which needs sampler usage.
  return {c.swapchain, SDL_GPU_TEXTURETYPE_2D, format, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, c.swapchain_width,
          c.swapchain_height, 1, 1, SDL_GPU_SAMPLECOUNT_1, true};
}

// Why t cannot be a target of c at mip and layer with usage, or null.
const char *target_refusal(const gpu_commands &c, const gpu_texture *t, uint32_t mip, uint32_t layer,
                           SDL_GPUTextureUsageFlags usage) {
  // This test comes first because the ones below read the record.
  if (!t || !t->handle) return "a target holds no texture";
  if (!texture_usable(c, *t)) return "a swapchain texture acquired on another command buffer";
  // One shared bit is enough. The compute pass relies on this: it passes two storage flags, either
  // of which makes a texture writable there.
  if (!(t->usage & usage)) return "a texture was not made for this use";
  // Both numbers count from zero, so a texture with one level accepts only mip 0.
  if (mip >= t->levels || layer >= t->layers) return "a mip level or layer is out of range";
  return nullptr;
}

bool resolving(SDL_GPUStoreOp op) { return op == SDL_GPU_STOREOP_RESOLVE || op == SDL_GPU_STOREOP_RESOLVE_AND_STORE; }

// Why SDL must not begin the render pass, or null; fills the pass's targets.
const char *render_targets_refusal(const gpu_commands &c, const std::vector<SDL_GPUColorTargetInfo> &colors,
                                   const std::vector<const gpu_texture *> &textures,
                                   const SDL_GPUDepthStencilTargetInfo *depth, const gpu_texture *depth_texture,
                                   render_pass_state *s) {
  // Checked before the loop, which writes color_formats at the target's index.
  if (colors.size() > MAX_COLOR_TARGETS) return "more than 4 colour targets";
  if (colors.empty() && !depth) return "no target";
  SDL_GPUSampleCount samples = SDL_GPU_SAMPLECOUNT_1;
  for (size_t i = 0; i < colors.size(); i++) {
    const gpu_texture *t = textures[i];
    const char *why = target_refusal(c, t, colors[i].mip_level, colors[i].layer_or_depth_plane,
                                     SDL_GPU_TEXTUREUSAGE_COLOR_TARGET);
    if (why) return why;
    if (is_depth_format(t->format)) return "a colour target has a depth format";
    if (resolving(colors[i].store_op)) return "there is no resolve texture";
    // The first target sets the sample count and the later ones must match it: counts of 4, 4 and
    // 1 are refused at the third. A pass with only a depth target takes its count from that target
    // below.
    if (i > 0 && t->samples != samples) return "the targets' sample counts differ";
    samples = t->samples;
    s->color_formats[i] = t->format;
  }
  s->color_count = static_cast<uint32_t>(colors.size());
  if (depth) {
    // The depth target is checked at mip 0 and layer 0, since the descriptor's depth_stencil
    // object has no keys read for either.
    const char *why = target_refusal(c, depth_texture, 0, 0, SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET);
    if (why) return why;
    if (!is_depth_format(depth_texture->format)) return "the depth target has no depth format";
    if (resolving(depth->store_op) || resolving(depth->stencil_store_op)) return "depth targets do not resolve";
    if (!colors.empty() && depth_texture->samples != samples) return "the targets' sample counts differ";
    samples = depth_texture->samples;
    s->depth_format = depth_texture->format;
  }
  s->samples = samples;
  return nullptr;
}

// The bytes of an ArrayBuffer, read without running script; null for any
// other value and for a detached buffer.
const uint8_t *buffer_bytes(JSContext *ctx, JSValueConst v, size_t *size) {
  *size = 0;
  if (!JS_IsArrayBuffer(v)) return nullptr;
  const uint8_t *p = JS_GetArrayBuffer(ctx, size, v);
  // The engine raises its own exception for a detached buffer. It is dropped here so that the
  // caller can raise one that names the method.
  if (!p) JS_FreeValue(ctx, JS_GetException(ctx));
  return p;
}

// SDL's vertex, fragment and compute push functions share this signature, so push_uniforms serves
// all three stages.
typedef void (*uniform_push)(SDL_GPUCommandBuffer *, Uint32, const void *, Uint32);

JSValue push_uniforms(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv, const char *what,
                      uniform_push push) {
  // The slot is read first because its conversion can run script. From live_commands down to the
  // push no script runs, so the data pointer cannot be detached or freed in between. SDL copies
  // the bytes during the call, and the ArrayBuffer may change afterwards.
  int32_t slot = slot_arg(ctx, argc, argv, 0);
  gpu_commands *c = live_commands(ctx, self);
  if (!c) return JS_EXCEPTION;
  size_t size = 0;
  const uint8_t *data = buffer_bytes(ctx, arg(argc, argv, 1), &size);
  if (!data) return refuse(ctx, what, "the data must be an ArrayBuffer");
  if (slot < 0 || static_cast<uint32_t>(slot) >= MAX_UNIFORM_BUFFERS) return refuse(ctx, what, "slots are 0 to 3");
  if (size > MAX_UNIFORM_BYTES) return refuse(ctx, what, "more than 32 KiB of uniform data");
  // An empty ArrayBuffer is accepted and pushes nothing, leaving the slot as it was.
  if (size) push(c->handle, static_cast<Uint32>(slot), data, static_cast<Uint32>(size));
  return JS_UNDEFINED;
}

// Sends a finished camera or hud block to the vertex stage only. The slot was converted by the
// caller, so no script runs between the check of the record and the push.
JSValue push_block(JSContext *ctx, JSValueConst self, const TransformBuffer &block, int32_t slot, const char *what) {
  gpu_commands *c = live_commands(ctx, self);
  if (!c) return JS_EXCEPTION;
  if (slot < 0 || static_cast<uint32_t>(slot) >= MAX_UNIFORM_BUFFERS) return refuse(ctx, what, "slots are 0 to 3");
  SDL_PushGPUVertexUniformData(c->handle, static_cast<Uint32>(slot), &block, sizeof block);
  return JS_UNDEFINED;
}

// One upload: the array, its bytes and the GPU buffer they go to.
struct upload_entry {
  // A borrowed reference: the held_values in js_gpu_upload keeps the array alive, together with
  // the object that owns the buffer.
  JSValueConst array;
  SDL_GPUBuffer *buffer;
  // In bytes, as first read. The staging plan, the copy and the GPU region all use this number.
  uint64_t size;
};

// The arrays' bytes as they stand now, copied into the mapping at the plan's
// offsets; false when an array's buffer changed size or went away since it
// was first read, while script ran.
bool entries_unchanged(JSContext *ctx, const std::vector<upload_entry> &entries, std::vector<const void *> *bytes) {
  for (const upload_entry &e : entries) {
    size_t size = 0;
    const void *p = get_gpu_buffer(ctx, e.array, nullptr, &size);
    // The size has to match exactly, because the later copy reads e.size bytes. An array that
    // shrank from 400 to 100 bytes would otherwise be read past its end. On success bytes has one
    // pointer per entry, in the same order.
    if (!p || size != e.size) return false;
    bytes->push_back(p);
  }
  return true;
}

JSValue render_pass_refused(JSContext *ctx) {
  return JS_ThrowInternalError(ctx, "render_pass: Failed to begin render pass");
}

JSValue compute_pass_refused(JSContext *ctx, const char *why) {
  return JS_ThrowReferenceError(ctx, "Unable to begin compute pass: %s", why);
}

// Reads one side of a blit descriptor. The side's own object is freed once converted, but its
// texture reference passes to held, which must last until the blit is recorded because the native
// record is looked up from it again.
blit_side blit_side_of(JSContext *ctx, JSValueConst desc, const char *key, held_values &held) {
  JSValue v = js_getproperty(ctx, desc, key);
  blit_side s = js2blit_side(ctx, v);
  JS_FreeValue(ctx, v);
  held.hold(s.texture);
  return s;
}

// Why the texture cannot be a side of the blit, or null.
const char *blit_refusal(const gpu_commands &c, const gpu_texture *t, const blit_side &s, bool source) {
  // SDL blits by sampling the source and drawing into the destination, so the two sides need
  // different usage flags.
  const char *why = target_refusal(c, t, s.mip_level, s.layer,
                                   source ? SDL_GPU_TEXTUREUSAGE_SAMPLER : SDL_GPU_TEXTUREUSAGE_COLOR_TARGET);
  if (why) return why;
  if (source && (t->samples != SDL_GPU_SAMPLECOUNT_1 || is_depth_format(t->format)))
    return "the source has several samples or a depth format";
  return nullptr;
}

// Each mip halves the size, rounding down and never below 1: a width of 300 is 37 at mip 3 and 1
// at mip 9. The test for 32 comes first because shifting a 32-bit value that far is undefined.
uint32_t mip_size(uint32_t size, uint32_t mip) { return mip >= 32 || (size >> mip) == 0 ? 1 : size >> mip; }

}  // namespace

JSValue js_gpu_acquire_cmd_buffer(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_GPUDevice *d = device_of(ctx, self);
  if (!d) return JS_EXCEPTION;
  SDL_GPUCommandBuffer *cmd = SDL_AcquireGPUCommandBuffer(d);
  if (!cmd) return JS_ThrowReferenceError(ctx, "Unable to acquire command buffer: %s", SDL_GetError());
  return SDL_GPUCommandBuffer2js(ctx, cmd);
}

// Copies script arrays into their GPU buffers through one staging buffer. It returns the staging
// buffer it used, which script can pass back as the third argument so that the next upload reuses
// it if it is large enough. The work falls in two halves: the first reads the arrays and may run
// script, the second checks everything again and talks to SDL.
JSValue js_gpu_upload(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_GPUDevice *d = js2SDL_GPUDevice(ctx, self);
  if (!d) return JS_ThrowTypeError(ctx, "Invalid GPU device");
  JSValueConst cmd = arg(argc, argv, 0), arrays = arg(argc, argv, 1), given = arg(argc, argv, 2);
  if (JS_GetClassID(cmd) != js_SDL_GPUCommandBuffer_id) return JS_ThrowTypeError(ctx, "Invalid command buffer");
  // An early check that saves the work below. It does not replace the later one, since reading the
  // arrays may submit this command buffer.
  if (!live_commands(ctx, cmd)) return JS_EXCEPTION;
  if (!JS_IsArray(ctx, arrays)) return JS_ThrowTypeError(ctx, "buffers must be an array");
  int n = js_arrlen(ctx, arrays);
  held_values held(ctx);
  std::vector<upload_entry> entries;
  std::vector<uint64_t> sizes;
  for (int i = 0; i < n; i++) {
    JSValueConst array = held.hold(js_getpropertyuint32(ctx, arrays, i));
    // Undefined elements and, further down, empty arrays are skipped, so entries, sizes and the
    // plan's offsets share an index that can differ from the array's. For [A, undefined, C], C is
    // entry 1.
    if (JS_IsUndefined(array)) continue;
    size_t size = 0;
    SDL_GPUBuffer *buffer = nullptr;
    JSValue holder = JS_UNDEFINED;
    gpu_buffer_unpack(ctx, d, array, &size, nullptr, &buffer, &holder);
    held.hold(holder);
    if (!buffer || size == 0) continue;
    entries.push_back({array, buffer, size});
    sizes.push_back(size);
  }
  gpu_transfer_buffer *kept = js2gpu_transfer_buffer(ctx, given);
  bool have = kept && kept->handle;
  staging_plan plan = plan_staging(sizes, have, have ? kept->size : 0);
  // With nothing to copy, the staging buffer passed in goes back with a new reference and the
  // command buffer is left untouched.
  if (plan.action == STAGING_NONE) return JS_DupValue(ctx, given);
  if (plan.action == STAGING_TOO_LARGE) return JS_ThrowTypeError(ctx, "upload: more than 4 GiB in one upload");
  SDL_GPUTransferBuffer *staging = have ? kept->handle : nullptr;
  // The function owns one reference to the result from here on, so each failure below has to free
  // it before returning.
  JSValue used = JS_DupValue(ctx, given);
  if (plan.action == STAGING_CREATE) {
    // The old staging buffer will not be returned, so its reference is dropped before the first
    // step that can fail.
    JS_FreeValue(ctx, used);
    SDL_GPUTransferBufferCreateInfo info = {SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, plan.capacity, 0};
    staging = SDL_CreateGPUTransferBuffer(d, &info);
    if (!staging) return JS_ThrowReferenceError(ctx, "Failed to create transfer buffer: %s", SDL_GetError());
    used = gpu_transfer_buffer2js(ctx, staging, plan.capacity);
    if (JS_IsException(used)) return used;
  }
  // From here on no script runs: the command buffer and every array's bytes
  // are taken as they are now.
  gpu_commands *c = live_commands(ctx, cmd);
  std::vector<const void *> bytes;
  const char *why = nullptr;
  // Tested here instead of through idle_commands so that all refusals share one cleanup. When c is
  // null its exception is already pending, and why stays null so that no second one is raised.
  if (c && c->pass != PASS_NONE) why = PASS_OPEN;
  if (c && !why && !entries_unchanged(ctx, entries, &bytes)) why = "an array changed while the upload read it";
  if (why) refuse(ctx, "upload", why);
  if (!c || why) {
    JS_FreeValue(ctx, used);
    return JS_EXCEPTION;
  }
  // This pass is not entered in the record, since it never outlasts the call. Both ways out from
  // here must end it, or SDL would find it still open at the next pass.
  SDL_GPUCopyPass *pass = SDL_BeginGPUCopyPass(c->handle);
  if (!pass) {
    JS_FreeValue(ctx, used);
    return JS_ThrowReferenceError(ctx, "Failed to begin copy pass");
  }
  // Cycling: last frame's copy from the same buffers may still be pending.
  auto *map = static_cast<uint8_t *>(SDL_MapGPUTransferBuffer(d, staging, true));
  if (!map) {
    SDL_EndGPUCopyPass(pass);
    // The exception is made before the staging buffer is released, so that the message carries the
    // mapping's error and not one left by the release.
    JSValue e = JS_ThrowReferenceError(ctx, "Failed to map transfer buffer: %s", SDL_GetError());
    JS_FreeValue(ctx, used);
    return e;
  }
  for (size_t i = 0; i < entries.size(); i++) memcpy(map + plan.offsets[i], bytes[i], entries[i].size);
  SDL_UnmapGPUTransferBuffer(d, staging);
  for (size_t i = 0; i < entries.size(); i++) {
    SDL_GPUTransferBufferLocation from = {staging, plan.offsets[i]};
    SDL_GPUBufferRegion to = {entries[i].buffer, 0, static_cast<Uint32>(entries[i].size)};
    // The last argument cycles the destination too: if earlier work still uses the buffer, SDL
    // switches to fresh storage instead of overwriting it.
    SDL_UploadToGPUBuffer(pass, &from, &to, true);
  }
  SDL_EndGPUCopyPass(pass);
  return used;
}

JSValue js_gpu_wait_for_fences(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_GPUDevice *d = device_of(ctx, self);
  if (!d) return JS_EXCEPTION;
  JSValueConst list = arg(argc, argv, 0);
  bool all = js2bool(ctx, arg(argc, argv, 1));
  if (!JS_IsArray(ctx, list)) return refuse(ctx, "wait_for_fences", "the fences must be an array");
  int n = js_arrlen(ctx, list);
  held_values held(ctx);
  std::vector<SDL_GPUFence *> fences;
  for (int i = 0; i < n; i++) {
    // The list elements are held until the wait is over, since their fence pointers are borrowed
    // and a getter may return an object that nothing else refers to.
    SDL_GPUFence *f = js2SDL_GPUFence(ctx, held.hold(js_getpropertyuint32(ctx, list, i)));
    if (!f) return refuse(ctx, "wait_for_fences", "an element holds no fence");
    fences.push_back(f);
  }
  // An empty list counts as done without asking SDL.
  if (fences.empty()) return JS_TRUE;
  return JS_NewBool(ctx, SDL_WaitForGPUFences(d, all, fences.data(), static_cast<Uint32>(fences.size())));
}

// Tells whether the fence has been signalled without blocking, unlike wait_for_fences.
JSValue js_gpu_query_fence(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_GPUDevice *d = device_of(ctx, self);
  if (!d) return JS_EXCEPTION;
  SDL_GPUFence *f = js2SDL_GPUFence(ctx, arg(argc, argv, 0));
  if (!f) return refuse(ctx, "query_fence", "the value holds no fence");
  return JS_NewBool(ctx, SDL_QueryGPUFence(d, f));
}

namespace {

// Begins a render pass in three stages: it reads the whole descriptor while holding the objects it
// meets, checks the record and the targets with no more script running, then has SDL begin the
// pass. The targets' formats and sample count are stored with the record to describe the open
// pass.
JSValue js_commands_render_pass(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  JSValueConst desc = arg(argc, argv, 0);
  if (!JS_IsObject(desc)) return JS_ThrowTypeError(ctx, "render_pass: Expected a render pass descriptor object");
  held_values held(ctx);
  JSValueConst list = held.hold(js_getproperty(ctx, desc, "color_targets"));
  if (!JS_IsArray(ctx, list)) return JS_ThrowTypeError(ctx, "render_pass: colorTargets must be an array");
  int n = js_arrlen(ctx, list);
  // Refused before any target is read, so an oversized list runs no element getters.
  if (n > static_cast<int>(MAX_COLOR_TARGETS)) return render_pass_refused(ctx);
  std::vector<SDL_GPUColorTargetInfo> colors;
  std::vector<const gpu_texture *> textures;
  for (int i = 0; i < n; i++) {
    JSValue texture = JS_UNDEFINED;
    // The converter passes the texture object out separately. Holding it keeps the native record
    // in textures alive, and that vector stays parallel to colors because each round adds to both.
    colors.push_back(js2SDL_GPUColorTargetInfo(ctx, held.hold(js_getpropertyuint32(ctx, list, i)), &texture));
    textures.push_back(js2gpu_texture(ctx, held.hold(texture)));
  }
  JSValueConst ds = held.hold(js_getproperty(ctx, desc, "depth_stencil"));
  SDL_GPUDepthStencilTargetInfo depth{};
  const gpu_texture *depth_texture = nullptr;
  if (!JS_IsUndefined(ds)) {
    // Fetched first and held, but converted to a handle only after the other keys are read, as
    // their getters could free the texture.
    JSValueConst texture = held.hold(js_getproperty(ctx, ds, "texture"));
    depth.clear_depth = static_cast<float>(js_getnum_str(ctx, ds, "clear"));
    depth.load_op = converted_key(ctx, ds, "load", js2SDL_GPULoadOp);
    depth.store_op = converted_key(ctx, ds, "store", js2SDL_GPUStoreOp);
    depth.stencil_load_op = converted_key(ctx, ds, "stencil_load", js2SDL_GPULoadOp);
    depth.stencil_store_op = converted_key(ctx, ds, "stencil_store", js2SDL_GPUStoreOp);
    // Only the low eight bits are kept, as the stencil value is one byte: 257 becomes 1 and -1
    // becomes 255.
    depth.clear_stencil = static_cast<Uint8>(double_to_i64(js_getnum_str(ctx, ds, "clear_stencil")) & 0xFF);
    depth_texture = js2gpu_texture(ctx, texture);
    depth.texture = depth_texture ? depth_texture->handle : nullptr;
  }
  gpu_commands *c = idle_commands(ctx, self, "render_pass");
  if (!c) return JS_EXCEPTION;
  render_pass_state state{};
  bool has_depth = !JS_IsUndefined(ds);
  // The specific reason is used only as a yes or no. Script sees the same message as for a pass
  // that SDL itself refuses.
  if (render_targets_refusal(*c, colors, textures, has_depth ? &depth : nullptr, depth_texture, &state))
    return render_pass_refused(ctx);
  SDL_GPURenderPass *pass = SDL_BeginGPURenderPass(c->handle, colors.data(), static_cast<Uint32>(colors.size()),
                                                   has_depth ? &depth : nullptr);
  if (!pass) return render_pass_refused(ctx);
  // The record changes only once SDL has begun the pass, so a refused pass leaves it idle. The
  // serial goes up with each render, compute or swapchain pass, and is set before the pass object
  // is made from the record.
  c->pass = PASS_RENDER;
  c->serial++;
  c->render = pass;
  c->render_state = state;
  return render_pass2js(ctx, c, pass);
}

// The arguments are a list of storage textures and a list of storage buffers, either of which may
// be undefined for none. Script values are gathered first; usage and handles are checked
// afterwards, in lists that run parallel to SDL's bindings.
JSValue js_commands_compute_pass(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  JSValueConst texture_list = arg(argc, argv, 0), buffer_list = arg(argc, argv, 1);
  int nt = JS_IsUndefined(texture_list) ? 0 : js_arrlen(ctx, texture_list);
  int nb = JS_IsUndefined(buffer_list) ? 0 : js_arrlen(ctx, buffer_list);
  // Checked before the vectors are sized from these numbers, so a huge length allocates nothing.
  if (nt > static_cast<int>(MAX_STORAGE_TEXTURES) || nb > static_cast<int>(MAX_STORAGE_BUFFERS))
    return compute_pass_refused(ctx, "more than 8 storage textures or buffers");
  held_values held(ctx);
  std::vector<SDL_GPUStorageTextureReadWriteBinding> textures(nt > 0 ? nt : 0);
  std::vector<const gpu_texture *> texture_records;
  for (int i = 0; i < nt; i++) {
    JSValueConst e = held.hold(js_getpropertyuint32(ctx, texture_list, i));
    JSValueConst t = held.hold(js_getproperty(ctx, e, "texture"));
    textures[i].mip_level = double_to_u32(js_getnum_str(ctx, e, "mip"));
    textures[i].layer = double_to_u32(js_getnum_str(ctx, e, "layer"));
    texture_records.push_back(js2gpu_texture(ctx, t));
  }
  std::vector<SDL_GPUStorageBufferReadWriteBinding> buffers(nb > 0 ? nb : 0);
  std::vector<const gpu_buffer *> buffer_records;
  for (int i = 0; i < nb; i++) {
    JSValueConst e = held.hold(js_getpropertyuint32(ctx, buffer_list, i));
    buffer_records.push_back(js2gpu_buffer(ctx, held.hold(js_getproperty(ctx, e, "buffer"))));
  }
  gpu_commands *c = idle_commands(ctx, self, "compute_pass");
  if (!c) return JS_EXCEPTION;
  const SDL_GPUTextureUsageFlags WRITABLE =
      SDL_GPU_TEXTUREUSAGE_COMPUTE_STORAGE_WRITE | SDL_GPU_TEXTUREUSAGE_COMPUTE_STORAGE_SIMULTANEOUS_READ_WRITE;
  for (int i = 0; i < nt; i++) {
    const char *why = target_refusal(*c, texture_records[i], textures[i].mip_level, textures[i].layer, WRITABLE);
    if (why) return compute_pass_refused(ctx, why);
    // The handle is filled in only now, after the last getter has run and the record has passed
    // its checks. The mip level and layer were set while reading.
    textures[i].texture = texture_records[i]->handle;
  }
  for (int i = 0; i < nb; i++) {
    const gpu_buffer *b = buffer_records[i];
    if (!b || !b->handle || !(b->usage & SDL_GPU_BUFFERUSAGE_COMPUTE_STORAGE_WRITE))
      return compute_pass_refused(ctx, "a buffer was not made for compute storage");
    buffers[i].buffer = b->handle;
  }
  SDL_GPUComputePass *pass = SDL_BeginGPUComputePass(c->handle, textures.data(), static_cast<Uint32>(nt > 0 ? nt : 0),
                                                     buffers.data(), static_cast<Uint32>(nb > 0 ? nb : 0));
  if (!pass) return compute_pass_refused(ctx, SDL_GetError());
  c->pass = PASS_COMPUTE;
  c->serial++;
  c->compute = pass;
  // Cleared so that nothing bound in an earlier compute pass counts for this one. The two counts
  // then record what was bound by beginning the pass.
  c->compute_state = {};
  c->compute_state.readwrite_textures = static_cast<uint32_t>(textures.size());
  c->compute_state.readwrite_buffers = static_cast<uint32_t>(buffers.size());
  return compute_pass2js(ctx, c, pass);
}

// Begins a pass that clears the window's texture and keeps what is drawn, without depth. A
// swapchain texture already acquired on this command buffer is used again, so a pass begun after
// another one clears away the earlier drawing.
JSValue js_commands_swapchain_pass(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_FColor clear = js2SDL_FColor(ctx, arg(argc, argv, 0));
  gpu_commands *c = idle_commands(ctx, self, "swapchain_pass");
  if (!c) return JS_EXCEPTION;
  if (!acquire_swapchain_texture(c) || !c->swapchain)
    return JS_ThrowReferenceError(ctx, "Unable to create swapchain pass: %s", SDL_GetError());
  SDL_GPUColorTargetInfo target{};
  target.texture = c->swapchain;
  target.clear_color = clear;
  target.load_op = SDL_GPU_LOADOP_CLEAR;
  target.store_op = SDL_GPU_STOREOP_STORE;
  SDL_GPURenderPass *pass = SDL_BeginGPURenderPass(c->handle, &target, 1, nullptr);
  if (!pass) return JS_ThrowReferenceError(ctx, "Unable to create swapchain pass: %s", SDL_GetError());
  c->pass = PASS_RENDER;
  c->serial++;
  c->render = pass;
  c->render_state = {};
  c->render_state.color_count = 1;
  c->render_state.color_formats[0] = swapchain_record(*c).format;
  c->render_state.samples = SDL_GPU_SAMPLECOUNT_1;
  JSValue obj = render_pass2js(ctx, c, pass);
  if (JS_IsException(obj)) return obj;
  // The size is the one reported when the texture was acquired, so it describes this frame's
  // texture even if the window is resized later.
  JS_DefinePropertyValueStr(ctx, obj, "size",
                            vec22js(ctx, static_cast<float>(c->swapchain_width), static_cast<float>(c->swapchain_height)),
                            JS_PROP_C_W_E);
  return obj;
}

// One object per swapchain texture handle, kept by the actor, so equal
// objects are equal textures.
JSValue js_commands_acquire_swapchain(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  gpu_commands *c = idle_commands(ctx, self, "acquire_swapchain");
  if (!c) return JS_EXCEPTION;
  // No texture this frame gives undefined instead of an exception, so script can skip drawing. An
  // SDL failure looks the same here, whereas swapchain_pass throws for both.
  if (!acquire_swapchain_texture(c) || !c->swapchain) return JS_UNDEFINED;
  gpu_texture record = swapchain_record(*c);
  actor *a = context_actor(ctx);
  // The list owns a reference to each object. On a match the record and the script-visible size
  // are refreshed, because the same handle value may come back with another size or format, and
  // the caller gets a reference of its own.
  for (JSValue obj : a->swapchains) {
    gpu_texture *t = js2gpu_texture(ctx, obj);
    if (t && t->handle == c->swapchain) {
      *t = record;
      set_texture_size(ctx, obj, record.width, record.height);
      return JS_DupValue(ctx, obj);
    }
  }
  JSValue obj = gpu_texture2js(ctx, record);
  if (JS_IsException(obj)) return obj;
  a->swapchains.push_back(JS_DupValue(ctx, obj));
  return obj;
}

JSValue js_commands_bind_vertex_buffer(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  int32_t slot = slot_arg(ctx, argc, argv, 0);
  uint32_t offset = u32_arg(ctx, argc, argv, 2);
  held_values held(ctx);
  array_binding b{};
  if (!unpack_binding(ctx, arg(argc, argv, 1), held, &b)) return JS_EXCEPTION;
  gpu_commands *c = live_commands(ctx, self);
  if (!c) return JS_EXCEPTION;
  // Only negative slots are caught here, before the cast would turn -1 into 4294967295. The slot
  // then goes on to bind_vertex_arrays as a run of one binding.
  if (slot < 0) return refuse(ctx, "bind_vertex_buffer", "slots are 0 to 15");
  return bind_vertex_arrays(ctx, c, static_cast<uint32_t>(slot), &b, 1, offset) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue js_commands_bind_index_buffer(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  uint32_t offset = u32_arg(ctx, argc, argv, 1);
  held_values held(ctx);
  array_binding b{};
  // Unpacking can run script, so it comes after the offset is read and before the record is looked
  // up. The objects it finds stay in held until the binding is made.
  if (!unpack_binding(ctx, arg(argc, argv, 0), held, &b)) return JS_EXCEPTION;
  gpu_commands *c = live_commands(ctx, self);
  if (!c) return JS_EXCEPTION;
  return bind_index_array(ctx, c, b, offset) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue js_commands_bind_fragment_sampler(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  int32_t slot = slot_arg(ctx, argc, argv, 0);
  gpu_commands *c = live_commands(ctx, self);
  if (!c) return JS_EXCEPTION;
  if (slot < 0) return refuse(ctx, "bind_fragment_sampler", "slots are 0 to 15");
  const gpu_texture *t = js2gpu_texture(ctx, arg(argc, argv, 1));
  // A value that is no texture gives a null record and a null handle, and both are passed on to
  // bind_texture_samplers.
  SDL_GPUTextureSamplerBinding b = {t ? t->handle : nullptr, js2SDL_GPUSampler(ctx, arg(argc, argv, 2))};
  return bind_texture_samplers(ctx, c, false, static_cast<uint32_t>(slot), &b, &t, 1) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue js_commands_push_vertex_uniform_data(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  return push_uniforms(ctx, self, argc, argv, "push_vertex_uniform_data", SDL_PushGPUVertexUniformData);
}

JSValue js_commands_push_fragment_uniform_data(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  return push_uniforms(ctx, self, argc, argv, "push_fragment_uniform_data", SDL_PushGPUFragmentUniformData);
}

JSValue js_commands_push_compute_uniform_data(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  return push_uniforms(ctx, self, argc, argv, "push_compute_uniform_data", SDL_PushGPUComputeUniformData);
}

// Needs every pass on the command buffer ended. The fence returned lets script wait for or query
// the end of this work through wait_for_fences and query_fence.
JSValue js_commands_submit(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  gpu_commands *c = idle_commands(ctx, self, "submit");
  if (!c) return JS_EXCEPTION;
  SDL_GPUFence *fence = SDL_SubmitGPUCommandBufferAndAcquireFence(c->handle);
  // SDL owns the command buffer once it is submitted, so the handle is cleared even if no fence
  // came back. Clearing the swapchain as well makes texture_usable refuse its texture from now on.
  c->handle = nullptr;
  c->swapchain = nullptr;
  if (SDL_GPUDevice *device = release_device()) release_signalled_fences(device);
  return gpu_fence2js(ctx, fence);
}

JSValue js_commands_cancel(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  gpu_commands *c = live_commands(ctx, self);
  if (!c) return JS_EXCEPTION;
  // SDL does not allow a cancel after a swapchain texture has been acquired, so such a command
  // buffer has to be submitted even if nothing was drawn.
  if (c->swapchain)
    return refuse(ctx, "cancel", "a swapchain texture was acquired: submit the command buffer instead");
  SDL_CancelGPUCommandBuffer(c->handle);
  c->handle = nullptr;
  c->pass = PASS_NONE;
  return JS_UNDEFINED;
}

JSValue js_commands_camera(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  // The block is complete before the slot is converted, and both are done before push_block looks
  // at the record, because reading the camera runs getters.
  TransformBuffer block = camera_globals(ctx, arg(argc, argv, 0));
  return push_block(ctx, self, block, slot_arg(ctx, argc, argv, 1), "camera");
}

JSValue js_commands_hud(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  TransformBuffer block = hud_globals(ctx, arg(argc, argv, 0));
  return push_block(ctx, self, block, slot_arg(ctx, argc, argv, 1), "hud");
}

JSValue js_commands_push_debug_group(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  text_arg name(ctx, arg(argc, argv, 0));
  // Converting the name to text can fail or run script, so it is settled before the record is
  // looked up. A failure leaves the exception pending.
  if (!name.s) return JS_EXCEPTION;
  gpu_commands *c = live_commands(ctx, self);
  if (!c) return JS_EXCEPTION;
  SDL_PushGPUDebugGroup(c->handle, name.s);
  c->debug_groups++;
  return JS_UNDEFINED;
}

JSValue js_commands_pop_debug_group(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  gpu_commands *c = live_commands(ctx, self);
  if (!c) return JS_EXCEPTION;
  // The count of open groups is kept per command buffer, so a pop without a matching push is
  // refused before it reaches SDL.
  if (c->debug_groups == 0) return refuse(ctx, "pop_debug_group", "no debug group is open");
  SDL_PopGPUDebugGroup(c->handle);
  c->debug_groups--;
  return JS_UNDEFINED;
}

JSValue js_commands_debug_label(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  text_arg text(ctx, arg(argc, argv, 0));
  if (!text.s) return JS_EXCEPTION;
  gpu_commands *c = live_commands(ctx, self);
  if (!c) return JS_EXCEPTION;
  SDL_InsertGPUDebugLabel(c->handle, text.s);
  return JS_UNDEFINED;
}

JSValue js_commands_blit(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  JSValueConst desc = arg(argc, argv, 0);
  held_values held(ctx);
  // The source is read in full before the destination, as declarators in one declaration are
  // evaluated in order.
  blit_side src = blit_side_of(ctx, desc, "src", held), dst = blit_side_of(ctx, desc, "dst", held);
  SDL_GPUBlitInfo info{};
  info.load_op = converted_key(ctx, desc, "load", js2SDL_GPULoadOp);
  info.flip_mode = converted_key(ctx, desc, "flip", js2SDL_FlipMode);
  info.filter = converted_key(ctx, desc, "filter", js2SDL_GPUFilter);
  info.clear_color = converted_key(ctx, desc, "color", js2SDL_FColor);
  gpu_commands *c = idle_commands(ctx, self, "blit");
  if (!c) return JS_EXCEPTION;
  // The records are looked up from the held objects only after all the descriptor's getters have
  // run, so a texture freed by one of them shows up as missing.
  const gpu_texture *from = js2gpu_texture(ctx, src.texture), *to = js2gpu_texture(ctx, dst.texture);
  const char *why = blit_refusal(*c, from, src, true);
  if (!why) why = blit_refusal(*c, to, dst, false);
  // One texture may serve as both sides as long as the mip level or layer differs, for example
  // when filling mip 1 from mip 0.
  if (!why && from->handle == to->handle && src.mip_level == dst.mip_level && src.layer == dst.layer)
    why = "the source and destination are one texture";
  if (why) return refuse(ctx, "blit", why);
  blit_regions r;
  // Regions are clipped against the chosen mip's size: a texture 256 wide is 64 wide at mip 2. The
  // flip mode takes part because under a horizontal flip a strip cut from one side's left belongs
  // to the other's right. If nothing remains, the blit is skipped without an error.
  if (!clip_blit({src.x, src.y, src.w, src.h}, mip_size(from->width, src.mip_level),
                 mip_size(from->height, src.mip_level), {dst.x, dst.y, dst.w, dst.h},
                 mip_size(to->width, dst.mip_level), mip_size(to->height, dst.mip_level), info.flip_mode, &r))
    return JS_UNDEFINED;
  info.source = {from->handle, src.mip_level, src.layer, static_cast<Uint32>(r.src.x), static_cast<Uint32>(r.src.y),
                 static_cast<Uint32>(r.src.w), static_cast<Uint32>(r.src.h)};
  info.destination = {to->handle, dst.mip_level, dst.layer, static_cast<Uint32>(r.dst.x),
                      static_cast<Uint32>(r.dst.y), static_cast<Uint32>(r.dst.w), static_cast<Uint32>(r.dst.h)};
  SDL_BlitGPUTexture(c->handle, &info);
  return JS_UNDEFINED;
}

// The numbers are the argument counts script sees as the functions' length. The trailing offset of
// bind_vertex_buffer and bind_index_buffer is read as well but left out of the count.
const js_member_entry COMMAND_BUFFER_MEMBERS[] = {
    js_method("render_pass", 1, js_commands_render_pass),
    js_method("compute_pass", 2, js_commands_compute_pass),
    js_method("swapchain_pass", 1, js_commands_swapchain_pass),
    js_method("acquire_swapchain", 0, js_commands_acquire_swapchain),
    js_method("bind_vertex_buffer", 2, js_commands_bind_vertex_buffer),
    js_method("bind_index_buffer", 1, js_commands_bind_index_buffer),
    js_method("bind_fragment_sampler", 3, js_commands_bind_fragment_sampler),
    js_method("push_vertex_uniform_data", 2, js_commands_push_vertex_uniform_data),
    js_method("push_fragment_uniform_data", 2, js_commands_push_fragment_uniform_data),
    js_method("push_compute_uniform_data", 2, js_commands_push_compute_uniform_data),
    js_method("submit", 0, js_commands_submit),
    js_method("cancel", 0, js_commands_cancel),
    js_method("camera", 2, js_commands_camera),
    js_method("hud", 2, js_commands_hud),
    js_method("push_debug_group", 1, js_commands_push_debug_group),
    js_method("pop_debug_group", 0, js_commands_pop_debug_group),
    js_method("debug_label", 1, js_commands_debug_label),
    js_method("blit", 1, js_commands_blit),
};

}  // namespace

const native_class SDL_GPUCommandBuffer_class = {"SDL_GPUCommandBuffer", &js_SDL_GPUCommandBuffer_id,
                                                 js_SDL_GPUCommandBuffer_finalizer, nullptr,
                                                 {COMMAND_BUFFER_MEMBERS, std::size(COMMAND_BUFFER_MEMBERS)}};
