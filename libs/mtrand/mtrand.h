// MT19937 over caller-owned state: 624 words and the index of the next word
// to temper. Seeding fills word i with 6069 x word i-1.
#pragma once
#include <cstdint>

inline constexpr int mt_words = 624;
// The generator's default seed; also replaces a zero seed, which would make
// every word 0 and the stream constant.
inline constexpr uint32_t mt_default_seed = 4357;

void mt_seed(uint32_t *mt, int32_t *index, uint32_t seed);
// Next 32-bit value. An index past the end of the state reseeds with the
// default seed first.
uint32_t mt_next(uint32_t *mt, int32_t *index);
// Next value / 4294967295.0: a double in [0, 1], both ends reachable.
double mt_next_unit(uint32_t *mt, int32_t *index);
