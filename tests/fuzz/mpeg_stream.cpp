// The MPEG stream on arbitrary bytes: made, played with frames converted,
// sought to times taken from the input's last byte, played again.
#include <cstdint>
#include <vector>
#include "mpeg/mpeg.h"

namespace {

void convert(void *, const mpeg_frame &f) {
  std::vector<uint8_t> px(static_cast<size_t>(f.width) * f.height * 4);
  mpeg_frame_rgba(f, px.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  mpeg_stream *s = mpeg_create(data, size);
  if (!s) return 0;
  const mpeg_sink sink{convert, nullptr};
  double t = size ? data[size - 1] / 64.0 : 0;
  mpeg_advance(s, 0.3, sink);
  mpeg_seek(s, t, sink);
  mpeg_advance(s, 0.5, sink);
  mpeg_seek(s, mpeg_duration(s) - t, sink);
  mpeg_advance(s, 60, mpeg_sink{});
  mpeg_seek(s, 0, sink);
  mpeg_destroy(s);
  return 0;
}
