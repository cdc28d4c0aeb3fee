// Render and compute passes. Each pass keeps what is bound on it, and a draw
// or dispatch reaches SDL only when every slot its pipeline reads is bound:
// SDL's release build dereferences empty slots. A pass object is valid from
// its beginning to its end, while its command buffer records.
#include "jsffi/gpu/gpu.h"
#include "gpu_plan.h"
#include "host/args.h"
#include "host/convert.h"
#include "jsffi/classes.h"
#include "jsffi/gpu/data_arrays.h"
#include "jsffi/gpu/descriptors.h"

// Wraps SDL render and compute passes as script objects and forwards their methods to SDL after
// checking them. A method finds its gpu_pass record from self, gets the shared gpu_commands
// through open_pass_of, and tests the call against render_state or compute_state there. Binding
// methods record slots as bits once their checks pass, and draw_refusal and dispatch_refusal later
// compare those bits with the bound pipeline's needs. The bind functions outside the anonymous
// namespaces take the command buffer directly, so native code shares the same bookkeeping. Ending
// a pass sets the state to PASS_NONE, after which its object's methods throw.
JSClassID js_SDL_GPURenderPass_id = 0;
JSClassID js_SDL_GPUComputePass_id = 0;

namespace {

// Drops the reference wrap_pass took, then the record. It makes no end call to SDL, so letting go
// of a pass object is not the same as calling its end method.
void pass_free(gpu_pass *p) {
  if (!p) return;
  commands_release(p->commands);
  delete p;
}

// The serial tells apart two passes of one kind on the same command buffer: an object made at
// serial 1 stays closed when a second render pass opens at serial 2, though the kind matches
// again. A record without a command buffer is never open by this test.
bool pass_open(const gpu_pass *p, open_pass kind) {
  const gpu_commands *c = p->commands;
  return c && c->handle && c->pass == kind && c->serial == p->serial;
}

// The pass's handle while it is open; a bare handle wrapped by the pattern's
// wrapper is taken as it is.
void *open_handle(const gpu_pass *p, open_pass kind) {
  // JS_GetOpaque gives null for an object of another class, so the converters below pass null on
  // without an exception pending.
  if (!p) return nullptr;
  return !p->commands || pass_open(p, kind) ? p->handle : nullptr;
}

// The record holds its own reference to c, since the object may outlive the command buffer's. It
// copies the current serial, so the pass must already be counted in c->serial when this runs;
// otherwise the object would never match its own pass.
JSValue wrap_pass(JSContext *ctx, JSClassID id, gpu_commands *c, void *handle, const char *name,
                  void (*release)(JSRuntime *, gpu_pass *)) {
  if (c) commands_retain(c);
  return wrap_native(ctx, id, new gpu_pass{c, c ? c->serial : 0, handle}, release, name);
}

}  // namespace

void SDL_GPURenderPass_free(JSRuntime *rt, gpu_pass *p) { pass_free(p); }
void SDL_GPUComputePass_free(JSRuntime *rt, gpu_pass *p) { pass_free(p); }

void js_SDL_GPURenderPass_finalizer(JSRuntime *rt, JSValue v) {
  auto *p = static_cast<gpu_pass *>(JS_GetOpaque(v, js_SDL_GPURenderPass_id));
  report_release(p, "SDL_GPURenderPass");
  pass_free(p);
}

void js_SDL_GPUComputePass_finalizer(JSRuntime *rt, JSValue v) {
  auto *p = static_cast<gpu_pass *>(JS_GetOpaque(v, js_SDL_GPUComputePass_id));
  report_release(p, "SDL_GPUComputePass");
  pass_free(p);
}

// Gives null, with no exception set, both for a value of another class and for a pass that has
// ended, so callers must test the result.
SDL_GPURenderPass *js2SDL_GPURenderPass(JSContext *ctx, JSValueConst v) {
  auto *p = static_cast<gpu_pass *>(JS_GetOpaque(v, js_SDL_GPURenderPass_id));
  return static_cast<SDL_GPURenderPass *>(open_handle(p, PASS_RENDER));
}

SDL_GPUComputePass *js2SDL_GPUComputePass(JSContext *ctx, JSValueConst v) {
  auto *p = static_cast<gpu_pass *>(JS_GetOpaque(v, js_SDL_GPUComputePass_id));
  return static_cast<SDL_GPUComputePass *>(open_handle(p, PASS_COMPUTE));
}

// The record has no command buffer, so js2SDL_GPURenderPass returns the handle unconditionally,
// while the script methods treat the object as ended because pass_open needs a command buffer.
JSValue SDL_GPURenderPass2js(JSContext *ctx, SDL_GPURenderPass *p) {
  return wrap_pass(ctx, js_SDL_GPURenderPass_id, nullptr, p, "SDL_GPURenderPass", SDL_GPURenderPass_free);
}

JSValue SDL_GPUComputePass2js(JSContext *ctx, SDL_GPUComputePass *p) {
  return wrap_pass(ctx, js_SDL_GPUComputePass_id, nullptr, p, "SDL_GPUComputePass", SDL_GPUComputePass_free);
}

JSValue render_pass2js(JSContext *ctx, gpu_commands *c, SDL_GPURenderPass *pass) {
  return wrap_pass(ctx, js_SDL_GPURenderPass_id, c, pass, "SDL_GPURenderPass", SDL_GPURenderPass_free);
}

JSValue compute_pass2js(JSContext *ctx, gpu_commands *c, SDL_GPUComputePass *pass) {
  return wrap_pass(ctx, js_SDL_GPUComputePass_id, c, pass, "SDL_GPUComputePass", SDL_GPUComputePass_free);
}

// Writes out only on success. The buffer's object goes into held even when the call then fails, so
// the handle copied to out lasts as long as held does, and the caller must keep held until the
// bind is done.
bool unpack_binding(JSContext *ctx, JSValueConst array, held_values &held, array_binding *out) {
  double elen = js_getnum_str(ctx, array, "elen");
  SDL_GPUBuffer *buffer = nullptr;
  JSValue holder = JS_UNDEFINED;
  gpu_buffer_unpack(ctx, global_gpu, array, nullptr, nullptr, &buffer, &holder);
  const gpu_buffer *b = js2gpu_buffer(ctx, held.hold(holder));
  // An element size of exactly 2 bytes selects 16-bit indices; every other value, a missing one
  // included, selects 32-bit. bind_index_array relies on this choice to count the indices.
  if (!buffer || !b) return refused(ctx, "bind", "the value gives no GPU buffer");
  *out = {buffer, b->size, b->usage, elen == 2 ? SDL_GPU_INDEXELEMENTSIZE_16BIT : SDL_GPU_INDEXELEMENTSIZE_32BIT};
  return true;
}

namespace {

const char *const NO_RENDER_PASS = "no render pass is open on the command buffer";

// Tests first + n <= limit without adding, because the sum could wrap: first 4294967295 with n 2
// would add up to 1 and seem to fit. The first comparison must come first, as it keeps limit -
// first from going below zero. An empty range at first == limit fits.
bool slots_fit(uint32_t first, uint32_t n, uint32_t limit) { return first <= limit && n <= limit - first; }

// Sets n bits starting at bit first: first 2 and n 3 give 7 << 2, which is binary 11100. Shifting
// a 32-bit value by 32 is undefined in C++, hence the separate case for n of 32 or more. Callers
// check the range beforehand, so first stays below 32.
uint32_t slot_mask(uint32_t first, uint32_t n) { return n >= 32 ? ~0u << first : ((1u << n) - 1) << first; }

}  // namespace

// Binds n arrays to consecutive slots, all at the same byte offset. Every array is checked before
// SDL is called, so a refusal leaves both SDL's bindings and vertex_slots as they were. The caller
// must have made sure that c is live, as only the kind of pass is tested here.
bool bind_vertex_arrays(JSContext *ctx, gpu_commands *c, uint32_t first, const array_binding *arrays, uint32_t n,
                        uint32_t offset) {
  if (c->pass != PASS_RENDER) return refused(ctx, "bind", NO_RENDER_PASS);
  // This also bounds the writes to the fixed bindings array below, which has room for 16 entries.
  if (!slots_fit(first, n, MAX_VERTEX_BUFFERS)) return refused(ctx, "bind", "vertex buffer slots are 0 to 15");
  SDL_GPUBufferBinding bindings[MAX_VERTEX_BUFFERS];
  for (uint32_t i = 0; i < n; i++) {
    if (!(arrays[i].usage & SDL_GPU_BUFFERUSAGE_VERTEX)) return refused(ctx, "bind", "an index array is no vertex buffer");
    // An offset equal to the size is refused too, since no byte would be left to read; an empty
    // buffer is therefore refused at offset 0.
    if (offset >= arrays[i].size) return refused(ctx, "bind", "the offset is past the buffer's end");
    bindings[i] = {arrays[i].buffer, offset};
  }
  // An empty list passes the checks but makes no SDL call, and its mask is 0, so the recorded
  // slots do not change.
  if (n) SDL_BindGPUVertexBuffers(c->render, first, bindings, n);
  c->render_state.vertex_slots |= slot_mask(first, n);
  return true;
}

// Binds the one index buffer of the pass, replacing any earlier one, and records how many indices
// lie behind the offset so that draw_indexed can check its range without asking SDL.
bool bind_index_array(JSContext *ctx, gpu_commands *c, const array_binding &array, uint32_t offset) {
  if (c->pass != PASS_RENDER) return refused(ctx, "bind_index_buffer", NO_RENDER_PASS);
  if (!(array.usage & SDL_GPU_BUFFERUSAGE_INDEX))
    return refused(ctx, "bind_index_buffer", "the array was not made for indices");
  uint32_t elen = array.index_size == SDL_GPU_INDEXELEMENTSIZE_16BIT ? 2 : 4;
  // The offset must be a multiple of the index size: offset 6 suits 16-bit indices but falls
  // inside the second 32-bit one.
  if (offset >= array.size || offset % elen)
    return refused(ctx, "bind_index_buffer", "the offset is past the end or between indices");
  SDL_GPUBufferBinding binding = {array.buffer, offset};
  SDL_BindGPUIndexBuffer(c->render, &binding, array.index_size);
  c->render_state.index = true;
  // A 12-byte buffer of 16-bit indices bound at offset 4 leaves (12 - 4) / 2 = 4 indices. The
  // division rounds down, so a trailing partial index is not counted.
  c->render_state.index_count = (array.size - offset) / elen;
  return true;
}

namespace {

// Why textures and samplers cannot be bound for sampling on c, or null.
const char *sampler_refusal(const gpu_commands &c, uint32_t first, const SDL_GPUTextureSamplerBinding *bindings,
                            const gpu_texture *const *textures, uint32_t n) {
  if (!slots_fit(first, n, MAX_SAMPLERS)) return "sampler slots are 0 to 15";
  for (uint32_t i = 0; i < n; i++) {
    const gpu_texture *t = textures[i];
    if (!t || !t->handle || !bindings[i].sampler) return "a binding lacks its texture or sampler";
    if (!texture_usable(c, *t)) return "a swapchain texture acquired on another command buffer";
    if (!(t->usage & SDL_GPU_TEXTUREUSAGE_SAMPLER)) return "a texture was not made to be sampled";
  }
  return nullptr;
}

}  // namespace

// Checks everything before the bind, so a refused call changes no slot. Bits are added to those
// already set: slots bound by earlier calls in the pass still count for later draws.
bool bind_texture_samplers(JSContext *ctx, gpu_commands *c, bool vertex, uint32_t first,
                           const SDL_GPUTextureSamplerBinding *bindings, const gpu_texture *const *textures,
                           uint32_t n) {
  if (c->pass != PASS_RENDER) return refused(ctx, "bind_samplers", NO_RENDER_PASS);
  if (const char *why = sampler_refusal(*c, first, bindings, textures, n))
    return refused(ctx, "bind_samplers", why);
  if (vertex)
    SDL_BindGPUVertexSamplers(c->render, first, bindings, n);
  else
    SDL_BindGPUFragmentSamplers(c->render, first, bindings, n);
  // Index 0 is the vertex stage and 1 the fragment stage, the same order as
  // pipeline_needs::samplers, which draw_refusal compares index by index.
  c->render_state.samplers[vertex ? 0 : 1] |= slot_mask(first, n);
  return true;
}

namespace {

// The open pass's command buffer for a method of kind's class, or null with
// the exception pending.
gpu_commands *open_pass_of(JSContext *ctx, JSValueConst self, JSClassID id, open_pass kind) {
  auto *p = this_of<gpu_pass>(ctx, self, id);
  if (!p) return nullptr;
  if (!pass_open(p, kind)) {
    JS_ThrowReferenceError(ctx, "The pass has ended");
    return nullptr;
  }
  return p->commands;
}

gpu_commands *open_compute(JSContext *ctx, JSValueConst self) {
  return open_pass_of(ctx, self, js_SDL_GPUComputePass_id, PASS_COMPUTE);
}

}  // namespace

gpu_commands *open_render_pass(JSContext *ctx, JSValueConst v) {
  return open_pass_of(ctx, v, js_SDL_GPURenderPass_id, PASS_RENDER);
}

// Formats must match position by position: a pipeline for two targets in swapped order is refused.
// Entries past color_count are not compared. The sample count is left out here, and
// js_render_pass_bind_pipeline compares it separately.
bool same_targets(const pipeline_needs &p, const render_pass_state &s) {
  if (p.color_count != s.color_count || p.depth_format != s.depth_format) return false;
  for (uint32_t i = 0; i < p.color_count; i++)
    if (p.color_formats[i] != s.color_formats[i]) return false;
  return true;
}

// Clears the bindings but keeps the target formats and sample count, which belong to the pass
// itself. With pipeline false the next draw is refused until script binds a pipeline again, and
// the slots that pipeline reads must be bound anew as well.
void forget_render_bindings(gpu_commands *c) {
  render_pass_state &s = c->render_state;
  s.pipeline = false;
  s.needs = {};
  s.samplers[0] = s.samplers[1] = 0;
  s.vertex_slots = 0;
  s.index = false;
  s.index_count = 0;
}

namespace {

uint32_t u32_arg(JSContext *ctx, int argc, JSValueConst *argv, int i) {
  return double_to_u32(js2number(ctx, arg(argc, argv, i)));
}

int32_t i32_arg(JSContext *ctx, int argc, JSValueConst *argv, int i) {
  return double_to_i32(js2number(ctx, arg(argc, argv, i)));
}

// A list argument's length, or -1 with TypeError pending when it is no list
// or longer than limit.
int list_length(JSContext *ctx, JSValueConst list, uint32_t limit, const char *what) {
  int n = JS_IsArray(ctx, list) ? js_arrlen(ctx, list) : -1;
  if (n < 0 || static_cast<uint32_t>(n) > limit) {
    refuse(ctx, what, "expects a list that fits the slots");
    return -1;
  }
  return n;
}

// Turns a count of slots into a mask of the lowest ones, since a pipeline that reads n slots reads
// 0 to n - 1: a count of 3 gives binary 111.
uint32_t count_mask(uint32_t n) { return slot_mask(0, n); }

// Why a draw must not reach SDL, or null.
const char *draw_refusal(const render_pass_state &s, bool indexed) {
  if (!s.pipeline) return "no pipeline is bound";
  if (s.needs.storage) return "the pipeline reads storage resources, which render passes do not bind";
  for (int stage = 0; stage < 2; stage++) {
    uint32_t need = count_mask(s.needs.samplers[stage]);
    if ((s.samplers[stage] & need) != need) return "a sampler slot the pipeline reads is not bound";
  }
  // Leaves the bits that are needed but not bound: needs 011 against bound 001 leaves 010, so slot
  // 1 is missing. Vertex slots are a mask rather than a count, so a pipeline may skip slots.
  if (s.needs.vertex_slots & ~s.vertex_slots) return "a vertex buffer slot the pipeline reads is not bound";
  if (indexed && !s.index) return "no index buffer is bound";
  return nullptr;
}

// Sampler and read-only slots are bound during the pass and compared as masks. Read-write
// resources are fixed when the pass begins, so for them a comparison of plain counts is enough.
const char *dispatch_refusal(const compute_pass_state &s) {
  if (!s.pipeline) return "no pipeline is bound";
  const compute_needs &n = s.needs;
  if ((s.samplers & count_mask(n.samplers)) != count_mask(n.samplers)) return "a sampler slot is not bound";
  if ((s.readonly_textures & count_mask(n.readonly_textures)) != count_mask(n.readonly_textures) ||
      (s.readonly_buffers & count_mask(n.readonly_buffers)) != count_mask(n.readonly_buffers))
    return "a storage slot is not bound";
  if (n.readwrite_textures > s.readwrite_textures || n.readwrite_buffers > s.readwrite_buffers)
    return "the pass began with fewer read-write bindings than the pipeline writes";
  return nullptr;
}

// Sampler bindings of a list, the objects held.
int read_sampler_bindings(JSContext *ctx, JSValueConst list, held_values &held, const char *what,
                          std::vector<SDL_GPUTextureSamplerBinding> *bindings,
                          std::vector<const gpu_texture *> *textures) {
  int n = list_length(ctx, list, MAX_SAMPLERS, what);
  for (int i = 0; i < n; i++) {
    JSValue texture = JS_UNDEFINED, sampler = JS_UNDEFINED;
    bindings->push_back(
        js2SDL_GPUTextureSamplerBinding(ctx, held.hold(js_getpropertyuint32(ctx, list, i)), &texture, &sampler));
    // The list element, its sampler and its texture are all held, because reading a later element
    // may run a script getter that drops the last other reference to an earlier one.
    held.hold(sampler);
    textures->push_back(js2gpu_texture(ctx, held.hold(texture)));
  }
  return n;
}

// Replaces the recorded needs but leaves the bound slots alone, so samplers and buffers bound
// before the pipeline count just as those bound after it. Missing slots are not reported here but
// at the draw.
JSValue js_render_pass_bind_pipeline(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  gpu_commands *c = open_render_pass(ctx, self);
  if (!c) return JS_EXCEPTION;
  const gpu_graphics_pipeline *p = js2gpu_graphics_pipeline(ctx, arg(argc, argv, 0));
  if (!p || !p->handle) return refuse(ctx, "bind_pipeline", "the value is no graphics pipeline");
  if (!same_targets(p->needs, c->render_state))
    return refuse(ctx, "bind_pipeline", "the pipeline draws to other targets than the pass's");
  if (p->needs.samples != c->render_state.samples)
    return refuse(ctx, "bind_pipeline", "the pipeline's sample count is not the pass's");
  SDL_BindGPUGraphicsPipeline(c->render, p->handle);
  c->render_state.pipeline = true;
  c->render_state.needs = p->needs;
  return JS_UNDEFINED;
}

JSValue js_render_pass_viewport(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_FRect r = js2rect(ctx, arg(argc, argv, 0));
  gpu_commands *c = open_render_pass(ctx, self);
  if (!c) return JS_EXCEPTION;
  // The last two values are the depth range, fixed at 0 to 1; script sets only the rectangle.
  SDL_GPUViewport v = {r.x, r.y, r.w, r.h, 0, 1};
  SDL_SetGPUViewport(c->render, &v);
  return JS_UNDEFINED;
}

JSValue js_render_pass_scissor(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_Rect r = clip_scissor(js2rect(ctx, arg(argc, argv, 0)));
  // The pass is looked up after the argument is read, so a pass ended by script that runs during
  // the conversion is still noticed. The draw methods and the list methods follow the same order.
  gpu_commands *c = open_render_pass(ctx, self);
  if (!c) return JS_EXCEPTION;
  SDL_SetGPUScissor(c->render, &r);
  return JS_UNDEFINED;
}

JSValue js_render_pass_draw(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  uint32_t vertices = u32_arg(ctx, argc, argv, 0), instances = u32_arg(ctx, argc, argv, 1);
  uint32_t first_vertex = u32_arg(ctx, argc, argv, 2), first_instance = u32_arg(ctx, argc, argv, 3);
  gpu_commands *c = open_render_pass(ctx, self);
  if (!c) return JS_EXCEPTION;
  if (const char *why = draw_refusal(c->render_state, false)) return refuse(ctx, "draw", why);
  SDL_DrawGPUPrimitives(c->render, vertices, instances, first_vertex, first_instance);
  return JS_UNDEFINED;
}

JSValue js_render_pass_draw_indexed(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  uint32_t indices = u32_arg(ctx, argc, argv, 0), instances = u32_arg(ctx, argc, argv, 1);
  uint32_t first_index = u32_arg(ctx, argc, argv, 2);
  // Signed, unlike the other arguments: SDL adds it to each index value, so it may be negative.
  int32_t vertex_offset = i32_arg(ctx, argc, argv, 3);
  uint32_t first_instance = u32_arg(ctx, argc, argv, 4);
  gpu_commands *c = open_render_pass(ctx, self);
  if (!c) return JS_EXCEPTION;
  // Must pass before the range check below, because index_count means something only while an
  // index buffer is bound. With 6 indices bound, first_index 3 and a count of 3 fit, while a count
  // of 4 is refused.
  if (const char *why = draw_refusal(c->render_state, true)) return refuse(ctx, "draw_indexed", why);
  // The device would read the indices past the buffer's end.
  if (!slots_fit(first_index, indices, c->render_state.index_count))
    return refuse(ctx, "draw_indexed", "the indices run past the end of the index buffer");
  SDL_DrawGPUIndexedPrimitives(c->render, indices, instances, first_index, vertex_offset, first_instance);
  return JS_UNDEFINED;
}

// Once pass is PASS_NONE, pass_open fails for this object, so a second end throws a ReferenceError
// instead of handing SDL an ended pass. The command buffer stays live and can begin another pass.
JSValue js_render_pass_end(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  gpu_commands *c = open_render_pass(ctx, self);
  if (!c) return JS_EXCEPTION;
  SDL_EndGPURenderPass(c->render);
  c->pass = PASS_NONE;
  c->render = nullptr;
  return JS_UNDEFINED;
}

JSValue js_render_pass_bind_index_buffer(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  held_values held(ctx);
  array_binding b{};
  // Unpacking may create the buffer and may run script, so it comes before the pass lookup; held
  // keeps the buffer's object until the bind has been made.
  if (!unpack_binding(ctx, arg(argc, argv, 0), held, &b)) return JS_EXCEPTION;
  gpu_commands *c = open_render_pass(ctx, self);
  if (!c) return JS_EXCEPTION;
  return bind_index_array(ctx, c, b, 0) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue js_render_pass_bind_buffers(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  int32_t first = i32_arg(ctx, argc, argv, 0);
  JSValueConst list = arg(argc, argv, 1);
  int n = list_length(ctx, list, MAX_VERTEX_BUFFERS, "bind_buffers");
  // Returning here also protects the vector below, whose size cannot be negative.
  if (n < 0) return JS_EXCEPTION;
  held_values held(ctx);
  std::vector<array_binding> arrays(n);
  for (int i = 0; i < n; i++)
    if (!unpack_binding(ctx, held.hold(js_getpropertyuint32(ctx, list, i)), held, &arrays[i])) return JS_EXCEPTION;
  gpu_commands *c = open_render_pass(ctx, self);
  if (!c) return JS_EXCEPTION;
  // Tested before the cast to unsigned, and after the pass lookup, so an ended pass is reported in
  // preference to a bad slot.
  if (first < 0) return refuse(ctx, "bind_buffers", "vertex buffer slots are 0 to 15");
  bool bound = bind_vertex_arrays(ctx, c, static_cast<uint32_t>(first), arrays.data(), static_cast<uint32_t>(n), 0);
  return bound ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue js_render_pass_bind_samplers(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  bool vertex = js2bool(ctx, arg(argc, argv, 0));
  int32_t first = i32_arg(ctx, argc, argv, 1);
  held_values held(ctx);
  std::vector<SDL_GPUTextureSamplerBinding> bindings;
  std::vector<const gpu_texture *> textures;
  int n = read_sampler_bindings(ctx, arg(argc, argv, 2), held, "bind_samplers", &bindings, &textures);
  // The reader has already set the exception, and on -1 both vectors are empty.
  if (n < 0) return JS_EXCEPTION;
  gpu_commands *c = open_render_pass(ctx, self);
  if (!c) return JS_EXCEPTION;
  if (first < 0) return refuse(ctx, "bind_samplers", "sampler slots are 0 to 15");
  bool bound = bind_texture_samplers(ctx, c, vertex, static_cast<uint32_t>(first), bindings.data(), textures.data(),
                                     static_cast<uint32_t>(n));
  return bound ? JS_UNDEFINED : JS_EXCEPTION;
}

// Reads no arguments and binds nothing. A pipeline that needs storage resources can still be
// bound, but draw_refusal stops its draws.
JSValue js_render_pass_bind_storage_buffers(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  return JS_UNDEFINED;
}

JSValue js_render_pass_bind_storage_textures(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  return JS_UNDEFINED;
}

// Zero groups along an axis is passed on to SDL; 65535 is the largest count accepted, and 65536 is
// refused.
JSValue js_compute_pass_dispatch(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  uint32_t x = u32_arg(ctx, argc, argv, 0), y = u32_arg(ctx, argc, argv, 1), z = u32_arg(ctx, argc, argv, 2);
  gpu_commands *c = open_compute(ctx, self);
  if (!c) return JS_EXCEPTION;
  if (const char *why = dispatch_refusal(c->compute_state)) return refuse(ctx, "dispatch", why);
  if (x > MAX_COMPUTE_GROUPS || y > MAX_COMPUTE_GROUPS || z > MAX_COMPUTE_GROUPS)
    return refuse(ctx, "dispatch", "more than 65535 groups along an axis");
  SDL_DispatchGPUCompute(c->compute, x, y, z);
  return JS_UNDEFINED;
}

JSValue js_compute_pass_end(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  gpu_commands *c = open_compute(ctx, self);
  if (!c) return JS_EXCEPTION;
  SDL_EndGPUComputePass(c->compute);
  c->pass = PASS_NONE;
  c->compute = nullptr;
  return JS_UNDEFINED;
}

// There are no targets to match in a compute pass, so any compute pipeline can be bound;
// dispatch_refusal decides later whether the bound resources are enough for it.
JSValue js_compute_pass_pipeline(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  gpu_commands *c = open_compute(ctx, self);
  if (!c) return JS_EXCEPTION;
  const gpu_compute_pipeline *p = js2gpu_compute_pipeline(ctx, arg(argc, argv, 0));
  if (!p || !p->handle) return refuse(ctx, "pipeline", "the value is no compute pipeline");
  SDL_BindGPUComputePipeline(c->compute, p->handle);
  c->compute_state.pipeline = true;
  c->compute_state.needs = p->needs;
  return JS_UNDEFINED;
}

// Takes the list first and the first slot second, the reverse of the render pass's order.
JSValue js_compute_pass_samplers(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  held_values held(ctx);
  std::vector<SDL_GPUTextureSamplerBinding> bindings;
  std::vector<const gpu_texture *> textures;
  int n = read_sampler_bindings(ctx, arg(argc, argv, 0), held, "samplers", &bindings, &textures);
  if (n < 0) return JS_EXCEPTION;
  int32_t first = i32_arg(ctx, argc, argv, 1);
  gpu_commands *c = open_compute(ctx, self);
  if (!c) return JS_EXCEPTION;
  // A negative slot becomes 17, which slots_fit rejects against the limit of 16 even for an empty
  // list; 16 itself would let an empty list through.
  uint32_t from = first < 0 ? MAX_SAMPLERS + 1 : static_cast<uint32_t>(first);
  if (const char *why = sampler_refusal(*c, from, bindings.data(), textures.data(), static_cast<uint32_t>(n)))
    return refuse(ctx, "samplers", why);
  SDL_BindGPUComputeSamplers(c->compute, from, bindings.data(), static_cast<uint32_t>(n));
  c->compute_state.samplers |= slot_mask(from, static_cast<uint32_t>(n));
  return JS_UNDEFINED;
}

// Binds read-only buffers for the compute stage. The records are collected first and judged after
// the pass lookup, and held keeps their objects alive in between, since the vector stores bare
// pointers.
JSValue js_compute_pass_storage_buffers(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  JSValueConst list = arg(argc, argv, 0);
  int n = list_length(ctx, list, MAX_STORAGE_BUFFERS, "storage_buffers");
  if (n < 0) return JS_EXCEPTION;
  held_values held(ctx);
  std::vector<const gpu_buffer *> records;
  for (int i = 0; i < n; i++) records.push_back(js2gpu_buffer(ctx, held.hold(js_getpropertyuint32(ctx, list, i))));
  int32_t first = i32_arg(ctx, argc, argv, 1);
  gpu_commands *c = open_compute(ctx, self);
  if (!c) return JS_EXCEPTION;
  // The sign test comes first so that the cast sees only valid values. Starting at slot 6, a list
  // of 2 fits (2 <= 8 - 6) and a list of 3 does not.
  if (first < 0 || !slots_fit(static_cast<uint32_t>(first), n, MAX_STORAGE_BUFFERS))
    return refuse(ctx, "storage_buffers", "storage buffer slots are 0 to 7");
  std::vector<SDL_GPUBuffer *> buffers;
  for (const gpu_buffer *b : records) {
    // One unsuitable buffer refuses the whole list before SDL is called, so no slot is bound in
    // part. Only the compute read usage counts here.
    if (!b || !b->handle || !(b->usage & SDL_GPU_BUFFERUSAGE_COMPUTE_STORAGE_READ))
      return refuse(ctx, "storage_buffers", "a buffer was not made for compute storage");
    buffers.push_back(b->handle);
  }
  SDL_BindGPUComputeStorageBuffers(c->compute, static_cast<uint32_t>(first), buffers.data(), static_cast<uint32_t>(n));
  c->compute_state.readonly_buffers |= slot_mask(static_cast<uint32_t>(first), static_cast<uint32_t>(n));
  return JS_UNDEFINED;
}

// Works as the storage buffer method does, with one more condition: a swapchain texture must have
// been acquired on this command buffer, which is why texture_usable can be asked only once c is
// known.
JSValue js_compute_pass_storage_textures(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  JSValueConst list = arg(argc, argv, 0);
  int n = list_length(ctx, list, MAX_STORAGE_TEXTURES, "storage_textures");
  if (n < 0) return JS_EXCEPTION;
  held_values held(ctx);
  std::vector<const gpu_texture *> records;
  for (int i = 0; i < n; i++) records.push_back(js2gpu_texture(ctx, held.hold(js_getpropertyuint32(ctx, list, i))));
  int32_t first = i32_arg(ctx, argc, argv, 1);
  gpu_commands *c = open_compute(ctx, self);
  if (!c) return JS_EXCEPTION;
  if (first < 0 || !slots_fit(static_cast<uint32_t>(first), n, MAX_STORAGE_TEXTURES))
    return refuse(ctx, "storage_textures", "storage texture slots are 0 to 7");
  std::vector<SDL_GPUTexture *> textures;
  for (const gpu_texture *t : records) {
    if (!t || !t->handle || !texture_usable(*c, *t) || !(t->usage & SDL_GPU_TEXTUREUSAGE_COMPUTE_STORAGE_READ))
      return refuse(ctx, "storage_textures", "a texture was not made for compute storage reads");
    textures.push_back(t->handle);
  }
  SDL_BindGPUComputeStorageTextures(c->compute, static_cast<uint32_t>(first), textures.data(),
                                    static_cast<uint32_t>(n));
  c->compute_state.readonly_textures |= slot_mask(static_cast<uint32_t>(first), static_cast<uint32_t>(n));
  return JS_UNDEFINED;
}

// Every entry except the two storage binders resolves its object through open_render_pass, and a
// new method that touches c->render must do so too.
const js_member_entry RENDER_PASS_MEMBERS[] = {
    js_method("bind_pipeline", 1, js_render_pass_bind_pipeline),
    js_method("viewport", 1, js_render_pass_viewport),
    js_method("scissor", 1, js_render_pass_scissor),
    js_method("draw", 4, js_render_pass_draw),
    js_method("draw_indexed", 5, js_render_pass_draw_indexed),
    js_method("end", 0, js_render_pass_end),
    js_method("bind_index_buffer", 1, js_render_pass_bind_index_buffer),
    js_method("bind_buffers", 2, js_render_pass_bind_buffers),
    js_method("bind_samplers", 3, js_render_pass_bind_samplers),
    js_method("bind_storage_buffers", 2, js_render_pass_bind_storage_buffers),
    js_method("bind_storage_textures", 2, js_render_pass_bind_storage_textures),
};

const js_member_entry COMPUTE_PASS_MEMBERS[] = {
    js_method("dispatch", 3, js_compute_pass_dispatch),
    js_method("end", 0, js_compute_pass_end),
    js_method("pipeline", 1, js_compute_pass_pipeline),
    js_method("samplers", 2, js_compute_pass_samplers),
    js_method("storage_buffers", 2, js_compute_pass_storage_buffers),
    js_method("storage_textures", 2, js_compute_pass_storage_textures),
};

}  // namespace

// The class id is passed by address because the variable still holds 0 when this constant is set
// up; the finalizer and the converters read the same variable later.
const native_class SDL_GPURenderPass_class = {"SDL_GPURenderPass", &js_SDL_GPURenderPass_id,
                                              js_SDL_GPURenderPass_finalizer, nullptr,
                                              {RENDER_PASS_MEMBERS, std::size(RENDER_PASS_MEMBERS)}};
const native_class SDL_GPUComputePass_class = {"SDL_GPUComputePass", &js_SDL_GPUComputePass_id,
                                               js_SDL_GPUComputePass_finalizer, nullptr,
                                               {COMPUTE_PASS_MEMBERS, std::size(COMPUTE_PASS_MEMBERS)}};
