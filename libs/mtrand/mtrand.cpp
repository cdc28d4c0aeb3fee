/*
 * Hands out the state's words one by one, tempered, and rewrites the whole block in place once
 * they run out. Seeding sets the index to mt_words, so the first draw twists before reading.
 */
#include "mtrand/mtrand.h"

static constexpr int shift_words = 397;
static constexpr uint32_t upper_mask = 0x80000000u;
static constexpr uint32_t lower_mask = 0x7fffffffu;
static constexpr uint32_t twist_matrix = 0x9908b0dfu;

void mt_seed(uint32_t *mt, int32_t *index, uint32_t seed) {
  mt[0] = seed == 0 ? mt_default_seed : seed;
  for (int i = 1; i < mt_words; i++) mt[i] = 6069u * mt[i - 1];
  *index = mt_words;
}

static void twist(uint32_t *mt) {
  for (int k = 0; k < mt_words; k++) {
    uint32_t y = (mt[k] & upper_mask) | (mt[(k + 1) % mt_words] & lower_mask);
    // From k = 227 on, k + 397 wraps to words this pass has already rewritten, so the order must
    // stay ascending.
    mt[k] = mt[(k + shift_words) % mt_words] ^ (y >> 1) ^ ((y & 1u) ? twist_matrix : 0u);
  }
}

uint32_t mt_next(uint32_t *mt, int32_t *index) {
  if (*index < 0 || *index > mt_words) mt_seed(mt, index, mt_default_seed);
  if (*index == mt_words) {
    twist(mt);
    *index = 0;
  }
  uint32_t y = mt[(*index)++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

double mt_next_unit(uint32_t *mt, int32_t *index) { return mt_next(mt, index) / 4294967295.0; }
