// GPU data arrays: typed arrays over a whole ArrayBuffer whose own
// properties describe their layout (stride, elen, index) and, once uploaded
// or bound, hold the GPU buffer mirroring them (gpu).
#pragma once
#include <SDL3/SDL.h>
#include <cstddef>
#include <cstdint>
#include "quickjs.h"

// Bytes per element of a typed-array kind, the engine's numbering (0 to 10,
// Uint8Clamped to Float64); 0 for any other number.
int typed_array_bytes(int kind);

// The ArrayBuffer release of adopted memory: free().
void free_gpu_buffer(JSRuntime *rt, void *opaque, void *ptr);

// A typed array of kind over a whole new ArrayBuffer of size bytes, with
// stride = bytes per element x elements, elen and index set. copy: the
// bytes are copied from data; otherwise the buffer adopts data (a malloc'd
// block), which is freed here when the array cannot be made. An exception
// for an unknown kind or a size that is no whole number of elements.
JSValue make_gpu_buffer(JSContext *ctx, void *data, size_t size, int kind, int elements, bool copy, bool index);

// The first byte of the whole ArrayBuffer behind a typed array, whatever the
// array's own offset and length; null for anything else and for a detached
// buffer, with no exception pending. stride: the array's `stride`
// property (saturated, NaN 0); size: the whole buffer's byte length.
void *get_gpu_buffer(JSContext *ctx, JSValueConst array, size_t *stride, size_t *size);

// get_gpu_buffer, and with buffer given the array's GPU buffer: the one its
// `gpu` object holds when that was made for this usage and at least this
// size, else a new one made on device and stored as `gpu` (an object
// holding no buffer when SDL refused, so the next use tries again). An empty
// array gets none. holder, when given, receives a new reference to the
// `gpu` object: keep it while the handle is in use if script may run
// meanwhile, since the object owns the handle.
void *gpu_buffer_unpack(JSContext *ctx, SDL_GPUDevice *device, JSValueConst array, size_t *size, void **data,
                        SDL_GPUBuffer **buffer, JSValue *holder = nullptr);

// A new reference to the calling actor's shared quad index buffer, holding
// at least 6 x quads indices in the quad pattern: Uint16 up to 16,384 quads,
// Uint32 past them. It is rebuilt only when a larger one is asked for.
// Out of memory when the indices cannot be held.
JSValue make_quad_indices_buffer(JSContext *ctx, int64_t quads);

// The unit quad mesh {pos, uv, color, indices, vertices, count, num_indices}:
// corners (0, 1), (1, 1), (0, 0), (1, 0), white, the shared indices.
JSValue make_quad(JSContext *ctx);
