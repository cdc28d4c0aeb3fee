// MPEG-1 video held in memory, played by elapsed time.
//
// A stream is made from a copy of a file's bytes (a program stream, or an
// elementary video stream) and never fails on their content: bytes without
// MPEG-1 video give a stream with no video, whose time, duration, frame rate
// and size are 0 and which delivers no frames. Audio is not decoded.
//
// Frames reach the caller only through the sink passed to mpeg_advance and
// mpeg_seek, synchronously and in display order. A frame is converted to
// RGBA only when the sink asks for it, so a sink that ignores frames costs
// no conversion.
#pragma once

#include <cstddef>
#include <cstdint>

struct mpeg_stream;

// A decoded frame, valid only during the sink's call.
struct mpeg_frame {
  double time;        // seconds from the start of the video
  int width, height;  // the stream's size; RGBA takes width * height * 4 bytes
  mpeg_stream *stream;
};

struct mpeg_sink {
  void (*frame)(void *user, const mpeg_frame &frame) = nullptr;  // null: frames are skipped
  void *user = nullptr;
};

enum mpeg_status {
  MPEG_OK,
  MPEG_REENTERED,  // advance or seek called from within a sink call; nothing was done
};

// Null only when memory is exhausted. The bytes are copied; data may be null
// when size is 0.
mpeg_stream *mpeg_create(const uint8_t *data, size_t size);
void mpeg_destroy(mpeg_stream *stream);

double mpeg_time(const mpeg_stream *stream);
double mpeg_duration(const mpeg_stream *stream);
double mpeg_framerate(const mpeg_stream *stream);
int mpeg_width(const mpeg_stream *stream);
int mpeg_height(const mpeg_stream *stream);

// Delivers, in order, each frame whose time is below time + seconds, then
// adds seconds to the time, unless the frames ran out on the way: at the end
// of the stream (and in a stream with no video) the time stays. NaN counts
// as 0.
mpeg_status mpeg_advance(mpeg_stream *stream, double seconds, const mpeg_sink &sink);

// Delivers the last intra frame at or before the given time (the first one
// for times before it) and sets the time to that frame's. Playback goes on
// from there. NaN counts as 0. A stream with no video keeps its time; so
// does one where no intra frame decodes, whose playback starts over.
mpeg_status mpeg_seek(mpeg_stream *stream, double seconds, const mpeg_sink &sink);

// Writes the frame as BT.601 RGBA with alpha 255, width * height * 4 bytes,
// rows packed. False outside the frame's sink call or if conversion failed.
bool mpeg_frame_rgba(const mpeg_frame &frame, uint8_t *rgba);
