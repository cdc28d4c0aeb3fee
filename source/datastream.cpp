/*
 * Ties an MPEG decoder to the sink that receives its frames, and turns frames into RGBA pixels.
 * The sink starts empty and is passed to the decoder afresh on each advance or seek, so the owner
 * can set render after opening. The calls between ds_openvideo and ds_close need a non-null
 * stream.
 */
#include "datastream.h"
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Sizes are 12-bit fields of the sequence header.
const int MAX_SIDE = 4095;

ds_status status_of(mpeg_status s) { return s == MPEG_REENTERED ? DS_REENTERED : DS_OK; }

}  // namespace

datastream *ds_openvideo(const uint8_t *bytes, size_t size) {
  auto *ds = new (std::nothrow) datastream{nullptr, mpeg_sink{}};
  if (!ds) return nullptr;
  ds->decoder = mpeg_create(bytes, size);
  // The record is released here too, so a failed open leaves nothing for the caller to close.
  if (!ds->decoder) {
    delete ds;
    return nullptr;
  }
  return ds;
}

ds_status ds_advance(datastream *ds, double seconds) { return status_of(mpeg_advance(ds->decoder, seconds, ds->render)); }

ds_status ds_seek(datastream *ds, double seconds) { return status_of(mpeg_seek(ds->decoder, seconds, ds->render)); }

double ds_length(const datastream *ds) { return mpeg_duration(ds->decoder); }
double ds_time(const datastream *ds) { return mpeg_time(ds->decoder); }
double ds_framerate(const datastream *ds) { return mpeg_framerate(ds->decoder); }

void ds_close(datastream *ds) {
  if (!ds) return;
  mpeg_destroy(ds->decoder);
  delete ds;
}

size_t ds_frame_bytes(int width, int height) {
  // Checking both sides first keeps the product small: at most 4095 * 4095 * 4 = 67,076,100 bytes.
  if (width < 1 || height < 1 || width > MAX_SIDE || height > MAX_SIDE) return 0;
  return static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

uint8_t *ds_frame_rgba(const mpeg_frame &frame) {
  size_t size = ds_frame_bytes(frame.width, frame.height);
  if (size == 0) return nullptr;
  auto *px = static_cast<uint8_t *>(malloc(size));
  // A frame that fails to convert shows as opaque white rather than as
  // whatever the heap held.
  if (px && !mpeg_frame_rgba(frame, px)) memset(px, 255, size);
  return px;
}
