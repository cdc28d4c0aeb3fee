// The zip reader and the zlib inflater on arbitrary bytes: an archive is
// indexed, every entry a name probe finds is extracted, and the same bytes
// are inflated as a zlib stream, all under a small output cap.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include "qjs-miniz/zip_kernels.h"

namespace {

const size_t OUTPUT_CAP = 1 << 20;

void *heap_realloc(void *, void *p, size_t n) { return realloc(p, n); }
void heap_free(void *, void *p) { free(p); }
const byte_allocator HEAP = {heap_realloc, heap_free, nullptr};

void extract(zip_memory_reader *r, const char *name) {
  uint8_t *out = nullptr;
  size_t len = 0;
  if (zip_reader_extract(r, name, OUTPUT_CAP, HEAP, &out, &len) == BYTES_OK) free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t *out = nullptr;
  size_t len = 0;
  if (inflate_zlib(data, size, OUTPUT_CAP, HEAP, &out, &len) == BYTES_OK) free(out);

  const char *error = nullptr;
  zip_memory_reader *r = zip_reader_open(data, size, &error);
  if (!r) return 0;
  // Names an archive made by hand is likely to hold, in any letter case.
  for (const char *name : {"a", "A", "a.txt", "dir/a", "x", ""}) {
    time_t when;
    zip_reader_modtime(r, name, &when);
    if (zip_reader_has(r, name)) extract(r, name);
  }
  zip_reader_close(r);
  return 0;
}
