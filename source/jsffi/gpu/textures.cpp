// Textures the device makes: empty ones from descriptors, and ones loaded
// from surfaces, uploaded as they are when a texture format has the
// surface's exact layout, else converted, optionally block-compressed.
#include "jsffi/gpu/gpu.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "gpu_texture.h"
#include "host/args.h"
#include "host/convert.h"
#include "jsffi/classes.h"
#include "jsffi/gpu/descriptors.h"
#include "jsffi/graphics/surface.h"

namespace {

// Makes GPU textures for scripts in two ways. js_gpu_texture turns a descriptor into a create
// info, has texture_refusal check it, and creates an empty texture. js_gpu_load_texture picks a
// format from a surface's layout, creates the texture, wraps it in a script object, and only then
// locks the pixels and hands a fill callback to upload_texture. Once the object exists, a failure
// just frees it. Reasons travel as plain C strings, null meaning success, until texture_refused
// turns them into a script exception.
JSValue texture_refused(JSContext *ctx, const char *why) {
  return JS_ThrowReferenceError(ctx, "Unable to create texture: %s", why);
}

// A surface to read: the given one, or a converted copy released with this.
struct readable_surface {
  // Borrowed when it is the caller's surface, equal to converted after convert(); only converted
  // is ever destroyed here.
  SDL_Surface *surface = nullptr;
  SDL_Surface *converted = nullptr;
  bool locked = false;
  readable_surface() = default;
  readable_surface(const readable_surface &) = delete;
  readable_surface &operator=(const readable_surface &) = delete;
  // Unlocking comes first because surface may be the converted copy that the next line destroys. A
  // failed or skipped lock leaves locked false, so surface is not touched then, even if it is
  // null.
  ~readable_surface() {
    if (locked) SDL_UnlockSurface(surface);
    SDL_DestroySurface(converted);
  }
  // Must run before lock(), since it redirects surface to the copy. On a little-endian machine
  // ABGR8888 lies in memory as R, G, B, A bytes, the order of R8G8B8A8_UNORM.
  bool convert(SDL_Surface *from) {
    converted = SDL_ConvertSurface(from, SDL_PIXELFORMAT_ABGR8888);
    surface = converted;
    return converted != nullptr;
  }
  bool lock() { return (locked = SDL_LockSurface(surface)); }
};

// An upload transfer buffer filled by fill, copied into the texture's mip 0
// on a command buffer of its own. Why it could not be done, or null.
template <typename F>
const char *upload_texture(SDL_GPUDevice *d, SDL_GPUTexture *texture, uint32_t w, uint32_t h, uint64_t bytes,
                           uint32_t pixels_per_row, F fill) {
  // The count arrives in 64 bits so that it can be compared before the narrowing cast below. A
  // packed image of 32768 x 32768 pixels at 4 bytes each needs 4294967296 bytes, one more than
  // UINT32_MAX, and would otherwise become 0.
  if (bytes > UINT32_MAX) return "the pixels do not fit one transfer buffer";
  SDL_GPUTransferBufferCreateInfo tinfo = {SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, static_cast<Uint32>(bytes), 0};
  SDL_GPUTransferBuffer *staging = SDL_CreateGPUTransferBuffer(d, &tinfo);
  if (!staging) return SDL_GetError();
  const char *why = nullptr;
  void *map = SDL_MapGPUTransferBuffer(d, staging, false);
  // Each step runs only if the one before it worked, so a null in any of the three marks the first
  // failure and the later ones stay null.
  SDL_GPUCommandBuffer *cmd = map ? SDL_AcquireGPUCommandBuffer(d) : nullptr;
  SDL_GPUCopyPass *pass = cmd ? SDL_BeginGPUCopyPass(cmd) : nullptr;
  if (!map || !cmd || !pass) why = SDL_GetError();
  if (map) {
    // The buffer has to be unmapped before the upload that reads it is recorded, so filling comes
    // ahead of the copy below.
    fill(static_cast<uint8_t *>(map));
    SDL_UnmapGPUTransferBuffer(d, staging);
  }
  if (pass) {
    // Zero pixels_per_row tells SDL the rows are tightly packed, which is what the
    // block-compressed path passes.
    SDL_GPUTextureTransferInfo src = {staging, 0, pixels_per_row, 0};
    // Zeroed fields select mip level 0, layer 0 and the origin; the depth must still be set to 1
    // for a flat image.
    SDL_GPUTextureRegion dst{};
    dst.texture = texture;
    dst.w = w;
    dst.h = h;
    dst.d = 1;
    SDL_UploadToGPUTexture(pass, &src, &dst, false);
    SDL_EndGPUCopyPass(pass);
  }
  // With a pass, the submit inside this condition consumes the command buffer whether or not it
  // succeeds, so cancelling is left to the case where no pass began and nothing was submitted.
  if (cmd && (!pass || !SDL_SubmitGPUCommandBuffer(cmd))) {
    if (!pass) SDL_CancelGPUCommandBuffer(cmd);
    why = SDL_GetError();
  }
  // Releasing right after submission is allowed: SDL keeps the buffer until the GPU has finished
  // with it.
  SDL_ReleaseGPUTransferBuffer(d, staging);
  return why;
}


// Texture usage flags by descriptor key.
struct usage_key {
  const char *key;
  SDL_GPUTextureUsageFlags usage;
};

// Each key is a boolean in the descriptor and the flags of all true keys are combined. "read"
// covers both graphics and compute shaders, while "readwrite" is SDL's separate simultaneous
// usage, not "read" plus "write".
const usage_key USAGE_KEYS[] = {
    {"sampler", SDL_GPU_TEXTUREUSAGE_SAMPLER},
    {"color_target", SDL_GPU_TEXTUREUSAGE_COLOR_TARGET},
    {"depth_target", SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET},
    {"read", SDL_GPU_TEXTUREUSAGE_GRAPHICS_STORAGE_READ | SDL_GPU_TEXTUREUSAGE_COMPUTE_STORAGE_READ},
    {"write", SDL_GPU_TEXTUREUSAGE_COMPUTE_STORAGE_WRITE},
    {"readwrite", SDL_GPU_TEXTUREUSAGE_COMPUTE_STORAGE_SIMULTANEOUS_READ_WRITE},
};

// Relies on SDL's enum keeping the unsigned and signed integer formats in one unbroken run.
bool is_integer(SDL_GPUTextureFormat f) {
  return f >= SDL_GPU_TEXTUREFORMAT_R8_UINT && f <= SDL_GPU_TEXTUREFORMAT_R32G32B32A32_INT;
}

// Counts halvings of the largest side down to 1. A side of 300 goes 150, 75, 37, 18, 9, 4, 2, 1,
// so it allows 9 levels.
uint32_t max_levels(uint32_t w, uint32_t h, uint32_t d) {
  uint32_t size = std::max({w, h, d}), levels = 1;
  while (size >>= 1) levels++;
  return levels;
}

// Why SDL must not see the description, or null: what SDL itself checks only
// in debug mode, where a release build crashes or breaks Vulkan's rules.
const char *texture_refusal(SDL_GPUDevice *d, const SDL_GPUTextureCreateInfo &t) {
  const uint32_t MAX_2D = 16384, MAX_3D = 2048;
  if (t.format == SDL_GPU_TEXTUREFORMAT_INVALID) return "no texture format";
  // Later checks lean on this one: 0 layers would pass the multiple-of-6 test for cube arrays.
  if (!t.width || !t.height || !t.layer_count_or_depth || !t.num_levels)
    return "width, height, layers and mip levels must be at least 1";
  bool multisample = t.sample_count > SDL_GPU_SAMPLECOUNT_1;
  const SDL_GPUTextureUsageFlags SAMPLED_OR_STORAGE =
      SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_GRAPHICS_STORAGE_READ |
      SDL_GPU_TEXTUREUSAGE_COMPUTE_STORAGE_READ | SDL_GPU_TEXTUREUSAGE_COMPUTE_STORAGE_WRITE;
  if (multisample && ((t.usage & SAMPLED_OR_STORAGE) || t.num_levels > 1))
    return "a multisample texture has one mip level and no sampler or storage use";
  if (is_depth_format(t.format) &&
      (t.usage & ~(SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER)))
    return "a depth texture is only a depth target or sampled";
  if (is_integer(t.format) && (t.usage & SDL_GPU_TEXTUREUSAGE_SAMPLER)) return "an integer texture cannot be sampled";
  // Only a 3D texture shrinks in depth from level to level. A 64 x 64 array of 256 layers may have
  // 7 levels, a 64 x 64 x 256 volume 9.
  uint32_t depth = t.type == SDL_GPU_TEXTURETYPE_3D ? t.layer_count_or_depth : 1;
  if (t.num_levels > max_levels(t.width, t.height, depth)) return "more mip levels than the size has";
  bool cube = t.type == SDL_GPU_TEXTURETYPE_CUBE || t.type == SDL_GPU_TEXTURETYPE_CUBE_ARRAY;
  if (cube && (t.width != t.height || t.width > MAX_2D || multisample)) return "a cube is square, one sample";
  if (t.type == SDL_GPU_TEXTURETYPE_CUBE && t.layer_count_or_depth != 6) return "a cube has 6 layers";
  if (t.type == SDL_GPU_TEXTURETYPE_CUBE_ARRAY && t.layer_count_or_depth % 6) return "a cube array has 6n layers";
  bool flat_array = t.type == SDL_GPU_TEXTURETYPE_3D || t.type == SDL_GPU_TEXTURETYPE_2D_ARRAY;
  if (flat_array && ((t.usage & SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET) || multisample))
    return "a 3D or array texture is no depth target and has one sample";
  if (t.type == SDL_GPU_TEXTURETYPE_3D &&
      (t.width > MAX_3D || t.height > MAX_3D || t.layer_count_or_depth > MAX_3D))
    return "a 3D texture is at most 2048 texels a side";
  if (!SDL_GPUTextureSupportsFormat(d, t.format, t.type, t.usage)) return "the device does not support the format";
  return nullptr;
}

}  // namespace

JSValue js_gpu_load_texture(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_GPUDevice *d = device_of(ctx, self);
  if (!d) return JS_EXCEPTION;
  // 0 uploads uncompressed, 1 compresses, 2 compresses with the high setting; other numbers are
  // pulled into that range, so 7 acts as 2.
  int level = std::clamp(double_to_i32(js2number(ctx, arg(argc, argv, 1))), 0, 2);
  SDL_Surface *given = js2SDL_Surface(ctx, arg(argc, argv, 0));
  if (!given) return JS_ThrowReferenceError(ctx, "Surface was not a surface.");
  if (given->w <= 0 || given->h <= 0) return texture_refused(ctx, "the surface has no pixels");
  texture_layout layout = surface_texture_layout(given->format);
  bool compress = level > 0;
  readable_surface src;
  src.surface = given;
  // A missing matching format forces a copy only for uncompressed uploads, as the block compressor
  // is given the pixel format details and reads the surface itself.
  bool convert = layout.convert || (!compress && layout.same == SDL_GPU_TEXTUREFORMAT_INVALID);
  if (convert && !src.convert(given)) return JS_ThrowReferenceError(ctx, "Unable to get pixel format details.");
  // Taken from src.surface, not given, so that the pixel size and channel layout describe the
  // pixels actually read after a conversion.
  const SDL_PixelFormatDetails *details = SDL_GetPixelFormatDetails(src.surface->format);
  if (!details) return JS_ThrowReferenceError(ctx, "Unable to get pixel format details.");
  SDL_GPUTextureFormat format = layout.same == SDL_GPU_TEXTUREFORMAT_INVALID ? SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM
                                                                             : layout.same;
  // BC3 stores a separate alpha block beside the colour and takes 16 bytes per 4 x 4 block; BC1
  // takes 8, so it is used when the layout has no alpha.
  if (compress) format = layout.alpha ? SDL_GPU_TEXTUREFORMAT_BC3_RGBA_UNORM : SDL_GPU_TEXTUREFORMAT_BC1_RGBA_UNORM;

  uint32_t w = static_cast<uint32_t>(src.surface->w), h = static_cast<uint32_t>(src.surface->h);
  gpu_texture t = {nullptr, SDL_GPU_TEXTURETYPE_2D, format, SDL_GPU_TEXTUREUSAGE_SAMPLER, w, h, 1, 1,
                   SDL_GPU_SAMPLECOUNT_1, false};
  SDL_GPUTextureCreateInfo info = {t.type, t.format, t.usage, w, h, 1, 1, t.samples, 0};
  t.handle = SDL_CreateGPUTexture(d, &info);
  if (!t.handle) return texture_refused(ctx, SDL_GetError());
  JSValue obj = gpu_texture2js(ctx, t);
  if (JS_IsException(obj)) return obj;
  if (!src.lock()) {
    // The exception is built before the object is freed, because the release could overwrite SDL's
    // error text.
    JSValue e = texture_refused(ctx, SDL_GetError());
    JS_FreeValue(ctx, obj);
    return e;
  }

  const uint8_t *pixels = static_cast<const uint8_t *>(src.surface->pixels);
  size_t pitch = static_cast<size_t>(src.surface->pitch);
  int bpp = details->bytes_per_pixel;
  const char *why;
  if (compress) {
    bool high = level == 2;
    why = upload_texture(d, t.handle, w, h, block_image_bytes(w, h, layout.alpha), 0, [&](uint8_t *out) {
      compress_image_blocks(pixels, pitch, w, h, *details, layout.alpha, high, out);
    });
  } else {
    // Rows of pitch / bpp pixels as the surface holds them, or packed when
    // the pitch is no whole number of pixels; the last row is read only as
    // far as the image goes.
    size_t row = size_t(w) * bpp, stride = pitch % bpp ? row : pitch;
    // For 3 x 2 pixels of 4 bytes, row is 12. A pitch of 16 is kept: 16 * 1 + 12 = 28 bytes, 4
    // pixels per row. A pitch of 14 is no multiple of 4, so rows are packed to 12: 24 bytes, 3
    // pixels per row. h is at least 1 here, so h - 1 cannot wrap.
    why = upload_texture(d, t.handle, w, h, uint64_t(stride) * (h - 1) + row, static_cast<uint32_t>(stride / bpp),
                         [&](uint8_t *out) {
                           // Source rows advance by pitch and target rows by stride, which differ
                           // when packing; padding is not copied.
                           for (uint32_t y = 0; y < h; y++) memcpy(out + y * stride, pixels + y * pitch, row);
                         });
  }
  if (why) {
    JSValue e = texture_refused(ctx, why);
    JS_FreeValue(ctx, obj);
    return e;
  }
  return obj;
}

JSValue js_gpu_texture(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  SDL_GPUDevice *d = device_of(ctx, self);
  if (!d) return JS_EXCEPTION;
  JSValueConst desc = arg(argc, argv, 0);
  // Zeroing matters for usage, which the loop below builds up by OR.
  SDL_GPUTextureCreateInfo info{};
  info.width = double_to_u32(js_getnum_str(ctx, desc, "width"));
  info.height = double_to_u32(js_getnum_str(ctx, desc, "height"));
  info.layer_count_or_depth = double_to_u32(js_getnum_str(ctx, desc, "layers"));
  info.num_levels = double_to_u32(js_getnum_str(ctx, desc, "mip_levels"));
  uint32_t samples = double_to_u32(js_getnum_str(ctx, desc, "samples"));
  JSValue type = js_getproperty(ctx, desc, "type");
  info.type = js2SDL_GPUTextureType(ctx, type);
  JS_FreeValue(ctx, type);
  JSValue format = js_getproperty(ctx, desc, "format");
  info.format = js2SDL_GPUTextureFormat(ctx, format);
  JS_FreeValue(ctx, format);
  for (const usage_key &u : USAGE_KEYS)
    if (JS_GETBOOL(ctx, desc, u.key)) info.usage |= u.usage;
  // SDL's sample-count value, not a count.
  if (samples > SDL_GPU_SAMPLECOUNT_8) return texture_refused(ctx, "samples must be 0 to 3");
  // The value is SDL's enum, so 2 means 4 samples and 3 means 8; the range check above keeps the
  // cast within the enum.
  info.sample_count = static_cast<SDL_GPUSampleCount>(samples);
  // Must precede creation, as these are descriptions SDL may not reject by itself.
  if (const char *why = texture_refusal(d, info)) return texture_refused(ctx, why);
  gpu_texture t = {SDL_CreateGPUTexture(d, &info), info.type, info.format, info.usage, info.width, info.height,
                   info.layer_count_or_depth, info.num_levels, info.sample_count, false};
  if (!t.handle) return texture_refused(ctx, SDL_GetError());
  return gpu_texture2js(ctx, t);
}
