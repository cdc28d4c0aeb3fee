// Plans the GPU binding makes before it calls SDL: where an upload's bytes
// go in the staging buffer, and which texels a blit or a scissor may touch.
#pragma once
#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_surface.h>
#include <cstddef>
#include <cstdint>
#include <vector>

enum staging_action {
  // Nothing to copy: no buffer is used.
  STAGING_NONE,
  // The caller's buffer holds the bytes.
  STAGING_REUSE,
  // A new buffer of `capacity` bytes.
  STAGING_CREATE,
  // More bytes than one transfer buffer holds.
  STAGING_TOO_LARGE,
};

struct staging_plan {
  staging_action action;
  uint32_t total;
  uint32_t capacity;
  // Each entry's place in the buffer, in entry order without gaps; entries
  // of size 0 take no room and are not copied.
  std::vector<uint32_t> offsets;
};

// sizes: the bytes of each entry. given: the caller passed a staging buffer
// of given_size bytes. A buffer too small is replaced by one half again
// larger than the need, so growing frames soon stop allocating; without one
// the new buffer is exactly the need.
staging_plan plan_staging(const std::vector<uint64_t> &sizes, bool given, uint32_t given_size);

// A blit side as scripts give it: texels, signed and fractional.
struct blit_area {
  double x, y, w, h;
};

// The part of a blit that lands inside both textures.
struct blit_regions {
  SDL_Rect src;
  SDL_Rect dst;
};

// Clips dst to a dst_w x dst_h texture and src to a src_w x src_h one,
// shrinking the other side in proportion (mirrored along a flipped axis), and
// rounds to whole texels. False when nothing is left to copy.
bool clip_blit(blit_area src, uint32_t src_w, uint32_t src_h, blit_area dst, uint32_t dst_w, uint32_t dst_h,
               SDL_FlipMode flip, blit_regions *out);

// A scissor of whole pixels, truncated toward zero, with the part left of or
// below the origin cut off and its far edge within range.
SDL_Rect clip_scissor(SDL_FRect r);
