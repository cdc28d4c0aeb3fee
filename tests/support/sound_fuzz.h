// One decoder over fuzzed input: whatever it makes of the bytes stays
// within the cap, holds whole frames and can be read to its end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "soloud.h"

// Small enough that a run stays quick; hostile headers meet the same cap.
constexpr size_t FUZZ_MAX_SAMPLES = size_t(1) << 20;

inline int fuzz_decoder(sound_format format, const uint8_t *data, size_t size) {
  sound_data sound;
  if (!sound_decode_as(format, data, size, FUZZ_MAX_SAMPLES, &sound)) return 0;
  if (sound.count == 0 || sound.count > FUZZ_MAX_SAMPLES || sound.count % sound.channels != 0) abort();
  if (sound.channels > SOUND_MAX_CHANNELS || sound.rate == 0 || sound.format != format) abort();
  volatile float sum = 0;
  for (size_t i = 0; i < sound.count; i++) sum = sum + sound.samples[i];
  return 0;
}
