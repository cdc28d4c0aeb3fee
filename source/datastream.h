// A video stream: an MPEG-1 decoder over a private copy of a file's bytes,
// and the function its frames go to. Frames come only within ds_advance and
// ds_seek, synchronously and in order.
#pragma once
#include <cstddef>
#include <cstdint>
#include "mpeg/mpeg.h"

struct datastream {
  mpeg_stream *decoder;
  mpeg_sink render;  // the owner's frame function and its record; no function skips frames
};

enum ds_status {
  DS_OK,
  DS_REENTERED,  // called from within the stream's own frame function; nothing was done
};

// Null only when memory is exhausted: the bytes are copied, not inspected.
datastream *ds_openvideo(const uint8_t *bytes, size_t size);
ds_status ds_advance(datastream *ds, double seconds);
// Lands on the last intra frame at or before the time, which goes to the
// frame function.
ds_status ds_seek(datastream *ds, double seconds);
double ds_length(const datastream *ds);
double ds_time(const datastream *ds);
double ds_framerate(const datastream *ds);
// Destroys the decoder, its copy of the bytes and the record.
void ds_close(datastream *ds);

// The byte count of an RGBA frame of that size, or 0 for a size no MPEG-1
// stream has (each side 1 to 4095).
size_t ds_frame_bytes(int width, int height);
// A new RGBA copy of the frame (free with free()), rows packed, alpha 255;
// null for a frame of no valid size or when memory is exhausted. Only within
// the frame function's call.
uint8_t *ds_frame_rgba(const mpeg_frame &frame);
