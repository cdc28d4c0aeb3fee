// The GPU binding: the process-wide device, the records its objects hold and
// the methods its files share. SDL checks most arguments only in debug mode,
// so each record keeps what the binding needs to check a call before SDL
// sees it.
#pragma once
#include <SDL3/SDL.h>
#include <cstddef>
#include <cstdint>
#include <vector>
#include "quickjs.h"

// The process-wide GPU device, made by the window's make_gpu and kept for
// the life of the process.
extern SDL_GPUDevice *global_gpu;
// The device resources are released on; none once SDL has quit.
SDL_GPUDevice *release_device();

// The limits SDL's backends size their tables by.
const uint32_t MAX_SAMPLERS = 16;
const uint32_t MAX_STORAGE_TEXTURES = 8;
const uint32_t MAX_STORAGE_BUFFERS = 8;
const uint32_t MAX_UNIFORM_BUFFERS = 4;
const uint32_t MAX_COLOR_TARGETS = 4;
const uint32_t MAX_VERTEX_BUFFERS = 16;
const uint32_t MAX_VERTEX_ATTRIBUTES = 16;
const uint32_t MAX_UNIFORM_BYTES = 32768;
// Every Vulkan device dispatches at least this many groups along each axis.
const uint32_t MAX_COMPUTE_GROUPS = 65535;

struct gpu_texture {
  SDL_GPUTexture *handle;
  SDL_GPUTextureType type;
  SDL_GPUTextureFormat format;
  SDL_GPUTextureUsageFlags usage;
  uint32_t width, height, layers, levels;
  SDL_GPUSampleCount samples;
  // One of the window's swapchain textures: usable only on the command
  // buffer that acquired it, and never released here.
  bool swapchain;
};
// A texture object for t, owning its handle unless it is a swapchain
// texture, with own width, height and dim.
JSValue gpu_texture2js(JSContext *ctx, const gpu_texture &t);
gpu_texture *js2gpu_texture(JSContext *ctx, JSValueConst v);
void set_texture_size(JSContext *ctx, JSValueConst obj, uint32_t width, uint32_t height);

struct gpu_shader {
  SDL_GPUShader *handle;
  SDL_GPUShaderStage stage;
  uint32_t samplers, storage_textures, storage_buffers, uniform_buffers;
};
gpu_shader *js2gpu_shader(JSContext *ctx, JSValueConst v);

// What a draw needs bound, and the targets the pipeline draws to.
struct pipeline_needs {
  // Vertex and fragment stage.
  uint32_t samplers[2];
  // Reads storage textures or buffers, which render passes do not bind.
  bool storage;
  // Bit i: vertex buffer slot i.
  uint32_t vertex_slots;
  uint32_t color_count;
  SDL_GPUTextureFormat color_formats[MAX_COLOR_TARGETS];
  // INVALID for none.
  SDL_GPUTextureFormat depth_format;
  SDL_GPUSampleCount samples;
};

struct gpu_graphics_pipeline {
  SDL_GPUGraphicsPipeline *handle;
  pipeline_needs needs;
};
gpu_graphics_pipeline *js2gpu_graphics_pipeline(JSContext *ctx, JSValueConst v);

struct compute_needs {
  uint32_t samplers, readonly_textures, readonly_buffers, readwrite_textures, readwrite_buffers;
};

struct gpu_compute_pipeline {
  SDL_GPUComputePipeline *handle;
  compute_needs needs;
};
gpu_compute_pipeline *js2gpu_compute_pipeline(JSContext *ctx, JSValueConst v);

struct gpu_transfer_buffer {
  SDL_GPUTransferBuffer *handle;
  uint32_t size;
};
// An upload transfer buffer object of size bytes, with own `size`.
JSValue gpu_transfer_buffer2js(JSContext *ctx, SDL_GPUTransferBuffer *handle, uint32_t size);
gpu_transfer_buffer *js2gpu_transfer_buffer(JSContext *ctx, JSValueConst v);

// A fence object; one holding no fence for a refused submission.
JSValue gpu_fence2js(JSContext *ctx, SDL_GPUFence *fence);
// Releases the fence of a dropped fence object once it has signalled: SDL
// reuses a released fence at once, even while its submission runs.
void release_fence(SDL_GPUDevice *device, SDL_GPUFence *fence);
// Releases those of the fences above that have signalled by now.
void release_signalled_fences(SDL_GPUDevice *device);
// How many of them still wait.
size_t fences_awaiting_release();

enum open_pass { PASS_NONE, PASS_RENDER, PASS_COMPUTE };

// What the open render pass draws to and has bound.
struct render_pass_state {
  uint32_t color_count;
  SDL_GPUTextureFormat color_formats[MAX_COLOR_TARGETS];
  SDL_GPUTextureFormat depth_format;
  // The targets' one sample count.
  SDL_GPUSampleCount samples;
  bool pipeline;
  pipeline_needs needs;
  // Bit i: slot i, per stage (vertex, fragment).
  uint32_t samplers[2];
  uint32_t vertex_slots;
  bool index;
  // Indices from the bound offset to the index buffer's end.
  uint32_t index_count;
};

// What the open compute pass has bound; read-write resources are bound when
// it begins.
struct compute_pass_state {
  bool pipeline;
  compute_needs needs;
  uint32_t samplers, readonly_textures, readonly_buffers;
  uint32_t readwrite_textures, readwrite_buffers;
};

// A command buffer as the binding sees it, shared by its object and the
// objects of its passes, which may outlive it.
struct gpu_commands {
  int refs;
  // Null once submitted or canceled: SDL reuses the memory.
  SDL_GPUCommandBuffer *handle;
  // The swapchain texture acquired on it; SDL allows one acquisition.
  SDL_GPUTexture *swapchain;
  uint32_t swapchain_width, swapchain_height;
  int debug_groups;
  open_pass pass;
  // Counts the passes begun, so a pass object knows whether it is the open one.
  uint32_t serial;
  SDL_GPURenderPass *render;
  SDL_GPUComputePass *compute;
  render_pass_state render_state;
  compute_pass_state compute_state;
};

// A pass object's record: its pass is open while the command buffer is live
// and the serial is the command buffer's.
struct gpu_pass {
  gpu_commands *commands;
  uint32_t serial;
  void *handle;
};

void commands_retain(gpu_commands *c);
void commands_release(gpu_commands *c);
// The record of a command buffer that may still record, or null with the
// exception pending: TypeError for another value, ReferenceError once
// submitted or canceled.
gpu_commands *live_commands(JSContext *ctx, JSValueConst v);
// Swapchain textures only on the command buffer that acquired them.
bool texture_usable(const gpu_commands &c, const gpu_texture &t);
// Throws TypeError "<what>: <why>"; the refusals of calls SDL would take.
JSValue refuse(JSContext *ctx, const char *what, const char *why);
inline bool refused(JSContext *ctx, const char *what, const char *why) {
  refuse(ctx, what, why);
  return false;
}

JSValue render_pass2js(JSContext *ctx, gpu_commands *c, SDL_GPURenderPass *pass);
JSValue compute_pass2js(JSContext *ctx, gpu_commands *c, SDL_GPUComputePass *pass);
// The command buffer of the render pass object v while that pass is open,
// or null with the exception pending.
gpu_commands *open_render_pass(JSContext *ctx, JSValueConst v);
// Whether a pipeline made for p's targets may draw in the pass.
bool same_targets(const pipeline_needs &p, const render_pass_state &s);
// Forgets what is bound on the open render pass, after native code bound
// its own pipeline and resources there.
void forget_render_bindings(gpu_commands *c);

// Script values a call holds until SDL has what it needs from them: a
// getter run meanwhile may drop the last other reference, and the objects
// own the handles.
struct held_values {
  JSContext *ctx;
  std::vector<JSValue> values;
  explicit held_values(JSContext *c) : ctx(c) {}
  held_values(const held_values &) = delete;
  held_values &operator=(const held_values &) = delete;
  ~held_values() {
    for (JSValue v : values) JS_FreeValue(ctx, v);
  }
  JSValueConst hold(JSValue v) {
    values.push_back(v);
    return v;
  }
};

bool is_depth_format(SDL_GPUTextureFormat f);

// A GPU data array ready to bind: its buffer, made on the process-wide
// device when it has none, and what it was made for.
struct array_binding {
  SDL_GPUBuffer *buffer;
  uint32_t size;
  SDL_GPUBufferUsageFlags usage;
  SDL_GPUIndexElementSize index_size;
};
// False, with TypeError pending, for a value that gives no GPU buffer; the
// buffer's object is held by held.
bool unpack_binding(JSContext *ctx, JSValueConst array, held_values &held, array_binding *out);
// Bindings on the command buffer's open render pass; false with the
// exception pending when none is open or a binding does not fit.
bool bind_vertex_arrays(JSContext *ctx, gpu_commands *c, uint32_t first, const array_binding *arrays, uint32_t n,
                        uint32_t offset);
bool bind_index_array(JSContext *ctx, gpu_commands *c, const array_binding &array, uint32_t offset);
bool bind_texture_samplers(JSContext *ctx, gpu_commands *c, bool vertex, uint32_t first,
                           const SDL_GPUTextureSamplerBinding *bindings, const gpu_texture *const *textures,
                           uint32_t n);

// The window's member.
JSValue js_window_make_gpu(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);

// Device methods of the files beside the device's.
JSValue js_gpu_load_texture(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
JSValue js_gpu_texture(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
JSValue js_gpu_acquire_cmd_buffer(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
JSValue js_gpu_upload(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
JSValue js_gpu_wait_for_fences(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
JSValue js_gpu_query_fence(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);

// The device of a device method's `this`, or null with TypeError pending.
SDL_GPUDevice *device_of(JSContext *ctx, JSValueConst self);
