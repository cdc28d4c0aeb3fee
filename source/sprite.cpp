/*
 * Builds sprite transforms and quads and puts sprites in drawing order. sprite_apply has to run
 * after rotation or skew changes, because sprite_transform and sprite_quad read the cached affine
 * and not the angles. Sorting has two routes: a stable merge sort driven by a comparator, and
 * sort_sprite_queue, which turns layer, y and image into integer keys and radix sorts those. A
 * sprite holds a reference to its image, which sprite_free gives back.
 */
#include "sprite.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include "host/convert.h"

// Zeroed memory means scale and affine start at 0, so the sprite has no extent until they are set.
// The image is set apart because a zeroed JSValue is not undefined. Returns null when memory runs
// out.
sprite *make_sprite() {
  auto *s = static_cast<sprite *>(calloc(1, sizeof(sprite)));
  if (s) s->image = JS_UNDEFINED;
  return s;
}

void sprite_apply(sprite *s) {
  float c = std::cos(s->rotation), sn = std::sin(s->rotation);
  float kx = s->skew.X, ky = s->skew.Y;
  // The four values are two columns: where local x goes, then where local y goes. They equal the
  // skew matrix times the rotation, so a point is rotated first and skewed after. A quarter turn
  // without skew gives about (0, 1, -1, 0), sending (1, 0) to (0, 1). Scale is not included.
  s->affine[0] = std::fmaf(kx, sn, c);
  s->affine[1] = std::fmaf(ky, c, sn);
  s->affine[2] = std::fmaf(kx, c, -sn);
  s->affine[3] = std::fmaf(-ky, sn, c);
}

void sprite_free(JSRuntime *rt, sprite *s) {
  if (!s) return;
  JS_FreeValueRT(rt, s->image);
  free(s);
}

HMM_Vec2 sprite_transform(const sprite &s, HMM_Vec2 local) {
  return {std::fmaf(s.affine[0], local.X, s.affine[2] * local.Y), std::fmaf(s.affine[1], local.X, s.affine[3] * local.Y)};
}

namespace {

// Only objects have an identity; every other image value counts as none.
uintptr_t image_identity(JSValueConst v) {
  return JS_IsObject(v) ? reinterpret_cast<uintptr_t>(JS_VALUE_GET_PTR(v)) : 0;
}

int compare_identity(const sprite *a, const sprite *b) {
  uintptr_t x = image_identity(a->image), y = image_identity(b->image);
  // Compared and not subtracted, since a difference of addresses need not fit an int. The order
  // itself has no meaning; it serves to put sprites with the same image side by side.
  return x == y ? 0 : x < y ? -1 : 1;
}

int compare_layer(int32_t a, int32_t b) { return a == b ? 0 : a < b ? -1 : 1; }

// Stable: the right half's record is taken just when it is strictly smaller, so equal records keep
// their order. Both recursive calls can share one scratch because each has copied its result back
// before the next merge begins.
void merge_sort(sprite *records, sprite *scratch, size_t count, sprite_comparator cmp) {
  if (count < 2) return;
  size_t half = count / 2;
  merge_sort(records, scratch, half, cmp);
  merge_sort(records + half, scratch, count - half, cmp);
  size_t i = 0, j = half, k = 0;
  while (i < half && j < count) scratch[k++] = cmp(&records[j], &records[i]) < 0 ? records[j++] : records[i++];
  while (i < half) scratch[k++] = records[i++];
  while (j < count) scratch[k++] = records[j++];
  memcpy(static_cast<void *>(records), scratch, count * sizeof(sprite));
}

// A sort key of the queue's order, compared as unsigned numbers field by
// field: layer, then y descending, then the image's rank among the images.
struct queue_key {
  uint32_t layer;
  uint32_t y;
  uint32_t image;
  // Where the record stood before sorting; the sorted keys are turned back into records through
  // it.
  uint32_t index;
};

// Flipping the sign bit makes unsigned order match signed order: -1 becomes 0x7FFFFFFF, 0 becomes
// 0x80000000.
uint32_t layer_key(int32_t layer) { return static_cast<uint32_t>(layer) ^ 0x80000000u; }

// Larger y first; NaN after every number; -0 with 0.
uint32_t descending_y_key(float y) {
  if (std::isnan(y)) return UINT32_MAX;
  if (y == 0) y = 0;
  uint32_t bits;
  memcpy(&bits, &y, sizeof bits);
  // Negative floats grow in bits as they fall in value, so they are inverted; the others get the
  // top bit to rank above them. The final inversion reverses the order: 2.0 gives 0x3FFFFFFF and
  // sorts before 1.0 with 0x407FFFFF.
  uint32_t ascending = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
  // At least 0x007FFFFF for every number, so no number meets NaN's key.
  return ~ascending;
}

// One stable counting pass on a byte of a key field.
template <uint32_t queue_key::*field>
void radix_pass(std::vector<queue_key> &keys, std::vector<queue_key> &out, int shift) {
  // Counts sit one slot up, so that after the running sum counts[b] is the first output slot for
  // byte b. Bytes 2, 0, 2 give start 0 for byte 0 and start 1 for byte 2.
  size_t counts[257] = {0};
  for (const queue_key &k : keys) counts[((k.*field >> shift) & 0xFF) + 1]++;
  for (size_t d = 0; d < 256; d++) {
    if (counts[d + 1] == keys.size()) return;  // every key shares this byte
    counts[d + 1] += counts[d];
  }
  for (const queue_key &k : keys) out[counts[(k.*field >> shift) & 0xFF]++] = k;
  // The result ends up in keys whether the pass ran or was skipped, so passes can be chained
  // freely. out must be as long as keys.
  keys.swap(out);
}

template <uint32_t queue_key::*field>
void radix_field(std::vector<queue_key> &keys, std::vector<queue_key> &out) {
  // Lowest byte first; each later pass keeps the order of the earlier ones among equal bytes.
  for (int shift = 0; shift < 32; shift += 8) radix_pass<field>(keys, out, shift);
}

// The rank of each record's image among the distinct images, in identity
// order. A frame holds few images, so each is looked up among those seen.
void rank_images(const sprite *records, std::vector<queue_key> &keys) {
  std::vector<uintptr_t> seen;
  for (size_t i = 0; i < keys.size(); i++) {
    uintptr_t id = image_identity(records[i].image);
    size_t r = 0;
    while (r < seen.size() && seen[r] != id) r++;
    if (r == seen.size()) seen.push_back(id);
    keys[i].image = static_cast<uint32_t>(r);
  }
  std::vector<uint32_t> by_identity(seen.size()), rank(seen.size());
  for (uint32_t r = 0; r < seen.size(); r++) by_identity[r] = r;
  std::sort(by_identity.begin(), by_identity.end(), [&](uint32_t a, uint32_t b) { return seen[a] < seen[b]; });
  for (uint32_t r = 0; r < seen.size(); r++) rank[by_identity[r]] = r;
  for (queue_key &k : keys) k.image = rank[k.image];
}

}  // namespace

int sort_sprite(const sprite *a, const sprite *b) {
  if (a->layer != b->layer) return compare_layer(a->layer, b->layer);
  if (a->pos.Y != b->pos.Y) return double_to_i32(b->pos.Y - a->pos.Y);
  return compare_identity(a, b);
}

int sprite_compare(const sprite *a, const sprite *b) { return sort_sprite(a, b); }

// Leaves y out, so under the stable merge sort sprites with equal layer and image stay in the
// order they came.
int sort_sprite_backtofront(const sprite *a, const sprite *b) {
  if (a->layer != b->layer) return compare_layer(a->layer, b->layer);
  return compare_identity(a, b);
}

int sort_sprite_fronttoback(const sprite *a, const sprite *b) {
  if (a->layer != b->layer) return compare_layer(b->layer, a->layer);
  return compare_identity(a, b);
}

int sort_sprite_texture(const sprite *a, const sprite *b) { return compare_identity(a, b); }

void better_sort_sprites(sprite *records, size_t count, sprite_comparator cmp) {
  if (count < 2) return;
  auto *scratch = static_cast<sprite *>(malloc(count * sizeof(sprite)));
  // Without scratch memory the records stay in their input order, and the caller gets no sign of
  // it.
  if (!scratch) return;
  merge_sort(records, scratch, count, cmp);
  free(scratch);
}

bool sort_sprite_queue(sprite *records, size_t count) {
  if (count < 2) return true;
  try {
    std::vector<queue_key> keys(count), out(count);
    for (size_t i = 0; i < count; i++)
      keys[i] = {layer_key(records[i].layer), descending_y_key(records[i].pos.Y), 0, static_cast<uint32_t>(i)};
    rank_images(records, keys);
    // The least important field goes first: each stable sort overrides the one before and leaves
    // its order standing among ties.
    radix_field<&queue_key::image>(keys, out);
    radix_field<&queue_key::y>(keys, out);
    radix_field<&queue_key::layer>(keys, out);
    std::unique_ptr<sprite[]> sorted(new sprite[count]);
    // Whole records move just here and in the copy back. Allocation is over before records is
    // written, so a false return leaves it as it was.
    for (size_t i = 0; i < count; i++) sorted[i] = records[keys[i].index];
    memcpy(static_cast<void *>(records), sorted.get(), count * sizeof(sprite));
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// Cloned for processors with fused multiply-add, where fmaf is one
// instruction instead of a library call. Clang before 15 gives the
// dispatcher a name of its own that other files cannot link to: there the
// function is not cloned.
#if defined(__clang__) && __clang_major__ < 15
#define FMA_CLONES
#else
#define FMA_CLONES __attribute__((target_clones("fma", "default")))
#endif
FMA_CLONES
void sprite_quad(const sprite &s, SDL_FRect pixels, SDL_FRect uv, float *pos, float *uvs, float *colors) {
  float w = pixels.w * s.scale.X, h = pixels.h * s.scale.Y;
  // center is a fraction of the scaled size: with w = 100 and center.X = 0.5 the local x runs from
  // -50 to 50 around pos. A negative scale mirrors the sprite about that same point.
  float ox = w * s.center.X, oy = h * s.center.Y;
  const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int k = 0; k < 4; k++) {
    float lx = std::fmaf(corners[k][0], w, -ox), ly = std::fmaf(corners[k][1], h, -oy);
    pos[2 * k] = std::fmaf(s.affine[0], lx, s.affine[2] * ly) + s.pos.X;
    pos[2 * k + 1] = std::fmaf(s.affine[1], lx, s.affine[3] * ly) + s.pos.Y;
    colors[4 * k] = s.color.X;
    colors[4 * k + 1] = s.color.Y;
    colors[4 * k + 2] = s.color.Z;
    colors[4 * k + 3] = s.color.W;
  }
  const float u[4] = {uv.x, uv.x + uv.w, uv.x, uv.x + uv.w};
  // v runs against y: the corners at the low y edge take the bottom of the uv rectangle, uv.y +
  // uv.h.
  const float v[4] = {uv.y + uv.h, uv.y + uv.h, uv.y, uv.y};
  for (int k = 0; k < 4; k++) {
    uvs[2 * k] = u[k];
    uvs[2 * k + 1] = v[k];
  }
}

// Overwrites what out held without freeing it, so pass one that owns no buffers. On failure its
// pointers are null.
bool quad_buffers_new(size_t vertices, quad_buffers *out) {
  *out = {nullptr, nullptr, nullptr, 0};
  // Tests the largest of the three sizes, four floats per vertex, which covers the two smaller
  // products as well.
  if (vertices > SIZE_MAX / (4 * sizeof(float))) return false;
  // malloc(0) may return null, which would look like a failure, so room for one vertex is taken
  // while the recorded count stays 0.
  size_t n = vertices ? vertices : 1;
  out->pos = static_cast<float *>(malloc(n * 2 * sizeof(float)));
  out->uv = static_cast<float *>(malloc(n * 2 * sizeof(float)));
  out->color = static_cast<float *>(malloc(n * 4 * sizeof(float)));
  if (!out->pos || !out->uv || !out->color) {
    quad_buffers_free(out);
    return false;
  }
  out->vertices = vertices;
  return true;
}

// Copes with a partly filled set, as quad_buffers_new needs on failure, since free ignores null.
// Clearing the pointers makes a second call harmless.
void quad_buffers_free(quad_buffers *b) {
  free(b->pos);
  free(b->uv);
  free(b->color);
  *b = {nullptr, nullptr, nullptr, 0};
}
