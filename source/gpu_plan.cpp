/*
 * Works out buffer offsets and clipped rectangles by arithmetic alone, without calling the GPU. A
 * blit is split into two independent axes; each is clipped in doubles and rounded to whole texels
 * only at the end. No state is kept between calls.
 */
#include "gpu_plan.h"
#include <algorithm>
#include <cmath>
#include "host/convert.h"

namespace {

// One axis of a blit: src [s0, s0 + sl) on a texture of S texels drawn onto
// dst [d0, d0 + dl) of one of D, mirrored when flipped.
struct blit_axis {
  double s0, sl;
  double d0, dl;
};

// Rounds both ends into [0, limit]; false when no texel is left between them.
bool whole_span(double lo, double hi, uint32_t limit, int *start, int *length) {
  double a = std::clamp(std::round(lo), 0.0, static_cast<double>(limit));
  double b = std::clamp(std::round(hi), 0.0, static_cast<double>(limit));
  // Written as !(b > a) so that NaN is refused too. The limit is unsigned, so values past what
  // SDL_Rect's int holds are turned away before the casts.
  if (!(b > a) || b - a > INT32_MAX || a > INT32_MAX) return false;
  *start = static_cast<int>(a);
  *length = static_cast<int>(b - a);
  return true;
}

bool clip_axis(blit_axis a, uint32_t src_limit, uint32_t dst_limit, bool flipped, int *s, int *sl, int *d,
               int *dl) {
  if (!(a.sl > 0) || !(a.dl > 0) || !std::isfinite(a.s0 + a.sl) || !std::isfinite(a.d0 + a.dl)) return false;
  // Source texels per destination texel. Source 0 to 100 drawn onto -10 to 40 gives k = 2; the
  // visible 0 to 40 maps back to 20 to 100, or to 0 to 80 when flipped.
  double k = a.sl / a.dl;
  auto to_src = [&](double u) { return flipped ? a.s0 + a.sl - (u - a.d0) * k : a.s0 + (u - a.d0) * k; };
  auto to_dst = [&](double v) { return flipped ? a.d0 + (a.s0 + a.sl - v) / k : a.d0 + (v - a.s0) / k; };
  double u0 = std::max(a.d0, 0.0), u1 = std::min(a.d0 + a.dl, static_cast<double>(dst_limit));
  if (!(u1 > u0)) return false;
  double lo = std::min(to_src(u0), to_src(u1)), hi = std::max(to_src(u0), to_src(u1));
  lo = std::max(lo, 0.0);
  hi = std::min(hi, static_cast<double>(src_limit));
  if (!(hi > lo)) return false;
  // Clipping the source may have shortened it, so the destination is recomputed from what remains;
  // a flip reverses the ends, hence the sorting.
  double ulo = std::min(to_dst(lo), to_dst(hi)), uhi = std::max(to_dst(lo), to_dst(hi));
  return whole_span(lo, hi, src_limit, s, sl) && whole_span(ulo, uhi, dst_limit, d, dl);
}

}  // namespace

staging_plan plan_staging(const std::vector<uint64_t> &sizes, bool given, uint32_t given_size) {
  staging_plan p{STAGING_NONE, 0, 0, {}};
  p.offsets.reserve(sizes.size());
  uint64_t total = 0;
  for (uint64_t size : sizes) {
    p.offsets.push_back(static_cast<uint32_t>(total));
    // Compared by subtraction so that the sum cannot wrap. On failure offsets ends with the entry
    // that did not fit.
    if (size > UINT32_MAX - total) {
      p.action = STAGING_TOO_LARGE;
      return p;
    }
    total += size;
  }
  p.total = static_cast<uint32_t>(total);
  if (total == 0) return p;
  if (given && given_size >= total) {
    p.action = STAGING_REUSE;
    p.capacity = given_size;
  } else {
    p.action = STAGING_CREATE;
    p.capacity = given ? static_cast<uint32_t>(std::min<uint64_t>(total + total / 2, UINT32_MAX)) : p.total;
  }
  return p;
}

bool clip_blit(blit_area src, uint32_t src_w, uint32_t src_h, blit_area dst, uint32_t dst_w, uint32_t dst_h,
               SDL_FlipMode flip, blit_regions *out) {
  bool flip_x = flip == SDL_FLIP_HORIZONTAL, flip_y = flip == SDL_FLIP_VERTICAL;
  // The x results are already written when the y axis fails, so out is meaningful only on true.
  return clip_axis({src.x, src.w, dst.x, dst.w}, src_w, dst_w, flip_x, &out->src.x, &out->src.w, &out->dst.x,
                   &out->dst.w) &&
         clip_axis({src.y, src.h, dst.y, dst.h}, src_h, dst_h, flip_y, &out->src.y, &out->src.h, &out->dst.y,
                   &out->dst.h);
}

SDL_Rect clip_scissor(SDL_FRect r) {
  int64_t x = double_to_i32(r.x), y = double_to_i32(r.y);
  int64_t w = std::max(double_to_i32(r.w), 0), h = std::max(double_to_i32(r.h), 0);
  // An x of -10 with width 50 becomes 0 with width 40.
  if (x < 0) {
    w = std::max<int64_t>(w + x, 0);
    x = 0;
  }
  if (y < 0) {
    h = std::max<int64_t>(h + y, 0);
    y = 0;
  }
  w = std::min<int64_t>(w, INT32_MAX - x);
  h = std::min<int64_t>(h, INT32_MAX - y);
  return {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
}
