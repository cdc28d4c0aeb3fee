/*
 * Table-driven checks of the arithmetic behind staging buffers, blits and scissor rectangles, run
 * with no GPU device. Each test walks rows that pair inputs with the expected result and calls one
 * planning function per row. Blit results are turned into text by a small helper, so that "no
 * blit" and a pair of regions can be compared the same way.
 */
#include "gpu_plan.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

// A given buffer is reused when it is large enough. One that is too small is replaced by one of
// one and a half times the need, while with none given the capacity is exactly the total.
TEST(StagingPlan, ReusesGrowsOrMakesExactly) {
  struct row {
    std::vector<uint64_t> sizes;
    bool given;
    uint32_t given_size;
    staging_action action;
    uint32_t total, capacity;
    std::vector<uint32_t> offsets;
  };
  // For 400 and 200 bytes the total is 600 and the second entry starts at 400. A given 500 is too
  // small, so the capacity is 600 x 3 / 2 = 900; a need of 3 gives 4, the half dropped. Growth
  // stops at 0xFFFFFFFF instead of wrapping.
  const row rows[] = {
      {{400, 200}, true, 500, STAGING_CREATE, 600, 900, {0, 400}},
      {{400, 200}, true, 600, STAGING_REUSE, 600, 600, {0, 400}},
      {{400, 200}, false, 0, STAGING_CREATE, 600, 600, {0, 400}},
      // A skipped (empty) entry takes no room.
      {{400, 0, 200}, false, 0, STAGING_CREATE, 600, 600, {0, 400, 400}},
      {{}, true, 500, STAGING_NONE, 0, 0, {}},
      {{0, 0}, false, 0, STAGING_NONE, 0, 0, {0, 0}},
      {{3}, true, 1, STAGING_CREATE, 3, 4, {0}},
      {{0xFFFFFFFFull}, true, 8, STAGING_CREATE, 0xFFFFFFFFu, 0xFFFFFFFFu, {0}},
      {{0xFFFFFFFFull, 1}, false, 0, STAGING_TOO_LARGE, 0, 0, {0, 0xFFFFFFFFu}},
      {{uint64_t(1) << 40}, false, 0, STAGING_TOO_LARGE, 0, 0, {0}},
  };
  for (const row &r : rows) {
    staging_plan p = plan_staging(r.sizes, r.given, r.given_size);
    EXPECT_EQ(p.action, r.action) << r.sizes.size() << " entries, given " << r.given_size;
    // The rest of a refused plan is not compared, so the numbers in those rows only fill the
    // table.
    if (p.action == STAGING_TOO_LARGE) continue;
    EXPECT_EQ(p.total, r.total);
    EXPECT_EQ(p.capacity, r.capacity);
    EXPECT_EQ(p.offsets, r.offsets);
  }
}

std::string regions(const blit_regions &r) {
  // Eight ints of at most 11 characters, 9 of separators and the end byte come to 98, so nothing
  // is cut off.
  char s[128];
  snprintf(s, sizeof s, "%d %d %d %d / %d %d %d %d", r.src.x, r.src.y, r.src.w, r.src.h, r.dst.x, r.dst.y, r.dst.w,
           r.dst.h);
  return s;
}

TEST(BlitClip, DestinationClippedAndSourceScaledToMatch) {
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  struct row {
    // A source area with its texture's size, then a destination area with its target's size; the
    // areas may reach outside those bounds.
    blit_area src;
    uint32_t sw, sh;
    blit_area dst;
    uint32_t dw, dh;
    SDL_FlipMode flip;
    const char *expected;
  };
  // In the camera row one target pixel is 640 / 1820.4 = 0.3516 texels. The 270.2 pixels lost on
  // the left are 95 texels, and the 1280 that show are 450.
  const row rows[] = {
      {{0, 0, 64, 32}, 64, 32, {0, 0, 64, 32}, 64, 32, SDL_FLIP_NONE, "0 0 64 32 / 0 0 64 32"},
      // A camera picture overscanned into a 1280 x 1024 window: its middle.
      {{0, 0, 640, 360}, 640, 360, {-270.2, 0, 1820.4, 1024}, 1280, 1024, SDL_FLIP_NONE, "95 0 450 360 / 0 0 1280 1024"},
      {{0, 0, 640, 360}, 640, 360, {0, 152, 1280, 720}, 1280, 1024, SDL_FLIP_NONE, "0 0 640 360 / 0 152 1280 720"},
      // Half off the right and bottom edges.
      {{0, 0, 10, 10}, 10, 10, {5, 5, 10, 10}, 10, 10, SDL_FLIP_NONE, "0 0 5 5 / 5 5 5 5"},
      // Flipped: the part cut off on the left is the source's right end.
      {{0, 0, 10, 10}, 10, 10, {-5, 0, 10, 10}, 10, 10, SDL_FLIP_HORIZONTAL, "0 0 5 10 / 0 0 5 10"},
      {{0, 0, 10, 10}, 10, 10, {-5, 0, 10, 10}, 10, 10, SDL_FLIP_NONE, "5 0 5 10 / 0 0 5 10"},
      {{0, 0, 10, 10}, 10, 10, {0, -4, 10, 10}, 10, 10, SDL_FLIP_VERTICAL, "0 0 10 6 / 0 0 10 6"},
      // A source past its texture shrinks the destination in proportion.
      {{-8, 0, 16, 8}, 8, 8, {0, 0, 32, 8}, 32, 8, SDL_FLIP_NONE, "0 0 8 8 / 16 0 16 8"},
      {{0, 0, 10, 10}, 10, 10, {-20, 0, 10, 10}, 10, 10, SDL_FLIP_NONE, "none"},
      {{0, 0, 10, 10}, 10, 10, {0, 0, 0, 10}, 10, 10, SDL_FLIP_NONE, "none"},
      {{0, 0, 10, 10}, 10, 10, {0, 0, -10, 10}, 10, 10, SDL_FLIP_NONE, "none"},
      {{0, 0, NaN, 10}, 10, 10, {0, 0, 10, 10}, 10, 10, SDL_FLIP_NONE, "none"},
      // Less than half a texel of source shows.
      {{0, 0, 10, 10}, 10, 10, {0, 0, 1e300, 10}, 10, 10, SDL_FLIP_NONE, "none"},
      {{0, 0, 10, 10}, 10, 10, {0, 0, INFINITY, 10}, 10, 10, SDL_FLIP_NONE, "none"},
      {{20, 0, 10, 10}, 10, 10, {0, 0, 10, 10}, 10, 10, SDL_FLIP_NONE, "none"},
  };
  for (const row &r : rows) {
    blit_regions out{};
    // The regions are read only when clip_blit returns true; otherwise the row must expect "none".
    bool any = clip_blit(r.src, r.sw, r.sh, r.dst, r.dw, r.dh, r.flip, &out);
    EXPECT_EQ(any ? regions(out) : "none", r.expected) << r.dst.x << " " << r.dst.w;
  }
}

TEST(ScissorClip, WholePixelsInsideTheTarget) {
  struct row {
    SDL_FRect r;
    SDL_Rect expected;
  };
  // Position and size are each truncated before clipping: x -0.9 becomes 0, so the width stays 10
  // and not 9. From x -3 a width of 10 keeps 7. The right edge stops at the largest int:
  // 2147483647 - 100 = 2147483547.
  const row rows[] = {
      {{1.7f, 2.2f, 10.9f, 5}, {1, 2, 10, 5}},
      {{-3, -2, 10, 5}, {0, 0, 7, 3}},
      {{-30, 0, 10, 5}, {0, 0, 0, 5}},
      {{0, 0, -4, -1}, {0, 0, 0, 0}},
      {{-0.9f, 0, 10, 5}, {0, 0, 10, 5}},
      {{1e20f, 0, 1e20f, 5}, {2147483647, 0, 0, 5}},
      {{100, 0, 3e9f, 5}, {100, 0, 2147483547, 5}},
  };
  for (const row &r : rows) {
    SDL_Rect s = clip_scissor(r.r);
    EXPECT_EQ(s.x, r.expected.x) << r.r.x;
    EXPECT_EQ(s.y, r.expected.y) << r.r.y;
    EXPECT_EQ(s.w, r.expected.w) << r.r.w;
    EXPECT_EQ(s.h, r.expected.h) << r.r.h;
  }
}

}  // namespace
