// The GPU classes. The device is process-wide and outlives any object that
// wraps it: every GPU call reaches it through global_gpu.
#include "jsffi/gpu/gpu.h"
#include "jsffi/classes.h"

SDL_GPUDevice *global_gpu = nullptr;

NATIVE_CLASS(SDL_GPUDevice, { if (p != global_gpu) SDL_DestroyGPUDevice(p); })
NATIVE_CLASS(SDL_GPUTexture, SDL_ReleaseGPUTexture(global_gpu, p))
// SDL owns command buffers and passes; their objects only forget them.
NATIVE_CLASS(SDL_GPUCommandBuffer, {})
NATIVE_CLASS(SDL_GPURenderPass, {})
NATIVE_CLASS(SDL_GPUComputePass, {})
NATIVE_CLASS(SDL_GPUCopyPass, {})
NATIVE_CLASS(SDL_GPUFence, SDL_ReleaseGPUFence(global_gpu, p))
NATIVE_CLASS(SDL_GPUTransferBuffer, SDL_ReleaseGPUTransferBuffer(global_gpu, p))
NATIVE_CLASS(SDL_GPUShader, SDL_ReleaseGPUShader(global_gpu, p))
NATIVE_CLASS(SDL_GPUSampler, SDL_ReleaseGPUSampler(global_gpu, p))
NATIVE_CLASS(SDL_GPUGraphicsPipeline, SDL_ReleaseGPUGraphicsPipeline(global_gpu, p))
NATIVE_CLASS(SDL_GPUComputePipeline, SDL_ReleaseGPUComputePipeline(global_gpu, p))

JSClassID js_SDL_GPUBuffer_id = 0;

void SDL_GPUBuffer_free(JSRuntime *rt, gpu_buffer *b) {
  if (!b) return;
  if (b->handle) SDL_ReleaseGPUBuffer(global_gpu, b->handle);
  delete b;
}

void js_SDL_GPUBuffer_finalizer(JSRuntime *rt, JSValue v) {
  auto *b = static_cast<gpu_buffer *>(JS_GetOpaque(v, js_SDL_GPUBuffer_id));
  report_release(b, "SDL_GPUBuffer");
  SDL_GPUBuffer_free(rt, b);
}

gpu_buffer *js2gpu_buffer(JSContext *ctx, JSValueConst v) {
  return static_cast<gpu_buffer *>(JS_GetOpaque(v, js_SDL_GPUBuffer_id));
}

SDL_GPUBuffer *js2SDL_GPUBuffer(JSContext *ctx, JSValueConst v) {
  gpu_buffer *b = js2gpu_buffer(ctx, v);
  return b ? b->handle : nullptr;
}

JSValue SDL_GPUBuffer2js(JSContext *ctx, SDL_GPUBuffer *handle, SDL_GPUBufferUsageFlags usage, uint32_t size) {
  return wrap_native(ctx, js_SDL_GPUBuffer_id, new gpu_buffer{handle, usage, size}, SDL_GPUBuffer_free,
                     "SDL_GPUBuffer");
}

NATIVE_CLASS_RECORD(SDL_GPUDevice)
NATIVE_CLASS_RECORD(SDL_GPUTexture)
NATIVE_CLASS_RECORD(SDL_GPUCommandBuffer)
NATIVE_CLASS_RECORD(SDL_GPURenderPass)
NATIVE_CLASS_RECORD(SDL_GPUComputePass)
NATIVE_CLASS_RECORD(SDL_GPUCopyPass)
NATIVE_CLASS_RECORD(SDL_GPUFence)
NATIVE_CLASS_RECORD(SDL_GPUTransferBuffer)
NATIVE_CLASS_RECORD(SDL_GPUShader)
NATIVE_CLASS_RECORD(SDL_GPUSampler)
NATIVE_CLASS_RECORD(SDL_GPUGraphicsPipeline)
NATIVE_CLASS_RECORD(SDL_GPUComputePipeline)
NATIVE_CLASS_RECORD(SDL_GPUBuffer)
