// MP3 input to its decoder alone.
#include "support/sound_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return fuzz_decoder(SOUND_MP3, data, size);
}
