// MPEG-1 streams over FFmpeg. At creation one demuxing pass over the bytes
// keeps every video packet; decoding, seeking, the duration and the keyframe
// list all work from those packets, so nothing reads the file again and no
// FFmpeg estimate or seek is trusted.
#include "mpeg/mpeg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace {

// Sizes are 12-bit fields of the sequence header.
const int MAX_SIDE = 4095;

struct packet_record {
  size_t offset;  // into the stream's packet bytes
  size_t size;
  int64_t pts, dts;
  bool key;
};

struct keyframe {
  size_t packet;
  double time;  // a lower bound until the frame has been decoded once
};

struct sequence_header {
  int width, height;
  AVRational framerate;
};

struct codec_closer {
  void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct frame_closer {
  void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct packet_closer {
  void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct scaler_closer {
  void operator()(SwsContext *s) const { sws_freeContext(s); }
};
struct av_freer {
  void operator()(uint8_t *p) const { av_free(p); }
};

}  // namespace

struct mpeg_stream {
  bool has_video = false;
  int width = 0, height = 0;
  AVRational framerate{0, 1};
  AVRational time_base{0, 1};
  int64_t start = 0;  // timestamp of time 0
  double duration = 0;
  double time = 0;

  std::vector<uint8_t> bytes;  // the video packets, back to back
  std::vector<packet_record> packets;
  std::vector<keyframe> keyframes;

  std::unique_ptr<AVCodecContext, codec_closer> codec;
  std::unique_ptr<AVFrame, frame_closer> frame;
  std::unique_ptr<AVPacket, packet_closer> packet;
  std::unique_ptr<SwsContext, scaler_closer> scaler;
  int scaler_width = 0, scaler_height = 0, scaler_format = -1;
  std::unique_ptr<uint8_t, av_freer> rgba;  // padded rows the scaler writes
  int rgba_stride = 0;

  size_t next_packet = 0;
  bool draining = false;
  bool pending = false;  // `frame` holds a decoded frame not yet due
  double pending_time = 0;
  double last_time = 0;  // of the frame decoded last, for frames without a timestamp
  bool busy = false;
  const AVFrame *delivering = nullptr;
};

namespace {

// ---- reading the bytes at creation ----

struct memory_reader {
  const uint8_t *data;
  size_t size, pos;
};

int read_memory(void *opaque, uint8_t *buf, int n) {
  auto *r = static_cast<memory_reader *>(opaque);
  size_t left = r->size - r->pos;
  if (left == 0) return AVERROR_EOF;
  size_t count = n < 0 ? 0 : static_cast<size_t>(n);
  if (count > left) count = left;
  memcpy(buf, r->data + r->pos, count);
  r->pos += count;
  return static_cast<int>(count);
}

int64_t seek_memory(void *opaque, int64_t offset, int whence) {
  auto *r = static_cast<memory_reader *>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return static_cast<int64_t>(r->size);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(r->pos)
                                     : whence == SEEK_END    ? static_cast<int64_t>(r->size)
                                                             : -1;
  if (base < 0 || offset < -base || offset > static_cast<int64_t>(r->size) - base)
    return AVERROR(EINVAL);
  r->pos = static_cast<size_t>(base + offset);
  return static_cast<int64_t>(r->pos);
}

// No demuxer we allow opens other inputs; refuse them all the same.
int refuse_open(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) {
  return AVERROR(EPERM);
}

struct demuxer {
  AVFormatContext *format = nullptr;
  AVIOContext *io = nullptr;
  ~demuxer() {
    avformat_close_input(&format);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

bool open_demuxer(demuxer &d, memory_reader &reader, const char *name) {
  const int buffer_size = 1 << 16;
  auto *buffer = static_cast<uint8_t *>(av_malloc(buffer_size));
  if (!buffer) return false;
  d.io = avio_alloc_context(buffer, buffer_size, 0, &reader, read_memory, nullptr, seek_memory);
  if (!d.io) {
    av_free(buffer);
    return false;
  }
  AVFormatContext *f = avformat_alloc_context();
  if (!f) return false;
  f->pb = d.io;
  f->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_NOFILLIN;
  f->io_open = refuse_open;
  f->format_whitelist = av_strdup("mpeg,mpegvideo");
  f->codec_whitelist = av_strdup("mpeg1video");
  f->protocol_whitelist = av_strdup("");
  if (!f->format_whitelist || !f->codec_whitelist || !f->protocol_whitelist) {
    avformat_free_context(f);
    return false;
  }
  // On failure avformat_open_input frees the context itself.
  if (avformat_open_input(&f, "", av_find_input_format(name), nullptr) < 0) return false;
  d.format = f;
  return true;
}

// ---- the bitstream facts we check ourselves ----

const AVRational MPEG1_RATES[] = {{0, 1},  {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001},
                                  {30, 1}, {50, 1},       {60000, 1001},    {60, 1}};

// Offset of the next start code at or after pos, or size.
size_t find_start_code(const uint8_t *p, size_t size, size_t pos) {
  for (; pos + 3 < size; ++pos)
    if (p[pos] == 0 && p[pos + 1] == 0 && p[pos + 2] == 1) return pos;
  return size;
}

// A valid MPEG-1 sequence header in the packet: sizes within 1..4095, a
// frame rate MPEG-1 knows, and no MPEG-2 extension after it.
bool find_sequence_header(const uint8_t *p, size_t size, sequence_header &out) {
  for (size_t at = find_start_code(p, size, 0); at < size; at = find_start_code(p, size, at + 3)) {
    if (p[at + 3] != 0xB3) continue;
    if (at + 12 > size) return false;
    const uint8_t *h = p + at + 4;
    int width = (h[0] << 4) | (h[1] >> 4);
    int height = ((h[1] & 15) << 8) | h[2];
    int rate = h[3] & 15;
    if (width == 0 || height == 0 || rate == 0 || rate > 8) return false;
    size_t next = find_start_code(p, size, at + 12);
    if (next < size && p[next + 3] == 0xB5) return false;
    out = {width, height, MPEG1_RATES[rate]};
    return true;
  }
  return false;
}

// ---- the packet pass ----

struct pass_result {
  sequence_header header{};
  bool found = false;
  AVRational time_base{0, 1};
  std::vector<uint8_t> bytes;
  std::vector<packet_record> packets;
};

bool is_video(const AVStream *s) {
  return s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
         (s->codecpar->codec_id == AV_CODEC_ID_MPEG1VIDEO ||
          s->codecpar->codec_id == AV_CODEC_ID_MPEG2VIDEO);
}

// Keeps the packets of the first video stream from its first sequence
// header on. The packets never hold more than the input, and each is at
// least a start code, which caps both tables.
bool read_packets(demuxer &d, size_t input_size, pass_result &out) {
  std::unique_ptr<AVPacket, packet_closer> pkt(av_packet_alloc());
  if (!pkt) return false;
  const size_t max_packets = input_size / 4 + 1;
  int video = -1;
  while (av_read_frame(d.format, pkt.get()) >= 0) {
    const AVStream *s = d.format->streams[pkt->stream_index];
    if (video < 0 && is_video(s)) video = pkt->stream_index;
    bool keep = pkt->stream_index == video && pkt->size > 0 &&
                (out.found || find_sequence_header(pkt->data, pkt->size, out.header));
    if (keep && !out.found) {
      out.found = true;
      out.time_base = s->time_base;
    }
    if (keep) {
      size_t size = static_cast<size_t>(pkt->size);
      if (out.packets.size() >= max_packets || out.bytes.size() + size > input_size) break;
      out.packets.push_back({out.bytes.size(), size, pkt->pts, pkt->dts,
                             (pkt->flags & AV_PKT_FLAG_KEY) != 0});
      out.bytes.insert(out.bytes.end(), pkt->data, pkt->data + size);
    }
    av_packet_unref(pkt.get());
  }
  return out.found;
}

bool demux(const uint8_t *data, size_t size, const char *name, pass_result &out) {
  memory_reader reader{data, size, 0};
  demuxer d;
  return open_demuxer(d, reader, name) && read_packets(d, size, out);
}

// FFmpeg fills missing timestamps as if pictures were never reordered, so
// it is asked for the container's own, and each packet without a decode
// timestamp takes its slot after the last one known: every MPEG-1 picture
// lasts one frame. A stream without any (an elementary one) counts slots
// from -1, since a reference picture shows when the next one is decoded.
void fill_decode_times(pass_result &p) {
  AVRational frame = av_inv_q(p.header.framerate);
  size_t anchor = 0;
  int64_t anchor_dts = -av_rescale_q(1, frame, p.time_base);
  for (size_t i = 0; i < p.packets.size(); ++i) {
    if (p.packets[i].dts == AV_NOPTS_VALUE) continue;
    anchor_dts = p.packets[i].dts - av_rescale_q(static_cast<int64_t>(i), frame, p.time_base);
    break;
  }
  for (size_t i = 0; i < p.packets.size(); ++i) {
    packet_record &rec = p.packets[i];
    if (rec.dts != AV_NOPTS_VALUE) {
      anchor = i;
      anchor_dts = rec.dts;
    } else {
      rec.dts = anchor_dts + av_rescale_q(static_cast<int64_t>(i - anchor), frame, p.time_base);
    }
  }
}

// ---- building the stream ----

double seconds(int64_t ticks, AVRational tb) {
  return static_cast<double>(ticks) * tb.num / tb.den;
}

// The first picture shows at the lowest presentation timestamp or, without
// any, one frame after the first decode timestamp.
int64_t first_timestamp(const std::vector<packet_record> &packets, AVRational tb, AVRational fps) {
  int64_t pts = INT64_MAX, dts = INT64_MAX;
  for (const auto &p : packets) {
    if (p.pts != AV_NOPTS_VALUE) pts = std::min(pts, p.pts);
    dts = std::min(dts, p.dts);
  }
  if (pts != INT64_MAX) return pts;
  return packets.empty() ? 0 : dts + av_rescale_q(1, av_inv_q(fps), tb);
}

// Every picture lasts one frame, so the decode timestamps span all frames
// but the last one.
double measure_duration(const std::vector<packet_record> &packets, AVRational tb, AVRational fps) {
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  for (const auto &p : packets) {
    if (p.dts == AV_NOPTS_VALUE) continue;
    lo = std::min(lo, p.dts);
    hi = std::max(hi, p.dts);
  }
  if (lo > hi) return static_cast<double>(packets.size()) * fps.den / fps.num;
  double span = static_cast<double>(hi) - static_cast<double>(lo);
  double num = span * tb.num * fps.num + static_cast<double>(tb.den) * fps.den;
  return num / (static_cast<double>(tb.den) * fps.num);
}

void list_keyframes(mpeg_stream &s) {
  for (size_t i = 0; i < s.packets.size(); ++i) {
    const auto &p = s.packets[i];
    if (!p.key) continue;
    // A reference picture is decoded before it is shown, so its decode
    // time never passes its display time.
    int64_t ts = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
    double t = ts == AV_NOPTS_VALUE ? 0 : seconds(ts - s.start, s.time_base);
    s.keyframes.push_back({i, t});
  }
}

bool open_decoder(mpeg_stream &s) {
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MPEG1VIDEO);
  if (!codec) return false;
  s.codec.reset(avcodec_alloc_context3(codec));
  s.frame.reset(av_frame_alloc());
  s.packet.reset(av_packet_alloc());
  if (!s.codec || !s.frame || !s.packet) return false;
  s.codec->max_pixels = static_cast<int64_t>(MAX_SIDE) * MAX_SIDE;
  s.codec->thread_count = 1;
  s.codec->pkt_timebase = s.time_base;
  AVDictionary *opts = nullptr;
  av_dict_set(&opts, "codec_whitelist", "mpeg1video", 0);
  int r = avcodec_open2(s.codec.get(), codec, &opts);
  av_dict_free(&opts);
  return r >= 0;
}

void quiet_ffmpeg() {
  static const bool done = (av_log_set_level(AV_LOG_QUIET), true);
  (void)done;
}

bool take_video(mpeg_stream &s, pass_result &p) {
  s.width = p.header.width;
  s.height = p.header.height;
  s.framerate = p.header.framerate;
  s.time_base = p.time_base;
  if (s.time_base.num <= 0 || s.time_base.den <= 0) return false;
  s.bytes = std::move(p.bytes);
  s.packets = std::move(p.packets);
  s.start = first_timestamp(s.packets, s.time_base, s.framerate);
  s.duration = measure_duration(s.packets, s.time_base, s.framerate);
  list_keyframes(s);
  if (!open_decoder(s)) return false;
  s.last_time = -1.0 * s.framerate.den / s.framerate.num;
  return true;
}

void drop_video(mpeg_stream &s) {
  s.has_video = false;
  s.width = s.height = 0;
  s.framerate = {0, 1};
  s.duration = 0;
  s.bytes.clear();
  s.packets.clear();
  s.keyframes.clear();
  s.codec.reset();
}

// ---- decoding ----

double frame_step(const mpeg_stream &s) { return static_cast<double>(s.framerate.den) / s.framerate.num; }

double stamp_frame(mpeg_stream &s) {
  int64_t ts = s.frame->best_effort_timestamp;
  s.last_time = ts == AV_NOPTS_VALUE ? s.last_time + frame_step(s) : seconds(ts - s.start, s.time_base);
  return s.last_time;
}

// False when the decoder wants its output read first.
bool send_packet(mpeg_stream &s, size_t index) {
  const packet_record &rec = s.packets[index];
  AVPacket *pkt = s.packet.get();
  av_packet_unref(pkt);
  if (av_new_packet(pkt, static_cast<int>(rec.size)) < 0) return true;  // the packet is lost
  memcpy(pkt->data, s.bytes.data() + rec.offset, rec.size);
  pkt->pts = rec.pts;
  pkt->dts = rec.dts;
  if (rec.key) pkt->flags |= AV_PKT_FLAG_KEY;
  int r = avcodec_send_packet(s.codec.get(), pkt);
  av_packet_unref(pkt);
  return r != AVERROR(EAGAIN);
}

// Decodes into s.frame, feeding packets below `limit` and draining the
// decoder once the last packet is in. False when no frame came. A damaged
// picture is an error from the decoder, which then goes on with the next
// packet; a decoder that makes no progress at all ends the call.
bool decode_frame(mpeg_stream &s, size_t limit) {
  for (int stalled = 0; stalled < 8;) {
    int r = avcodec_receive_frame(s.codec.get(), s.frame.get());
    if (r >= 0) return true;
    if (r == AVERROR_EOF) return false;
    if (s.next_packet < limit) {
      if (send_packet(s, s.next_packet)) {
        ++s.next_packet;
        stalled = 0;
      } else {
        ++stalled;
      }
    } else if (s.next_packet == s.packets.size() && !s.draining) {
      s.draining = true;
      avcodec_send_packet(s.codec.get(), nullptr);
    } else if (r == AVERROR(EAGAIN)) {
      return false;
    } else {
      ++stalled;
    }
  }
  return false;
}

void restart_at(mpeg_stream &s, size_t packet, double time_before) {
  avcodec_flush_buffers(s.codec.get());
  s.next_packet = packet;
  s.draining = false;
  s.pending = false;
  s.last_time = time_before;
}

void deliver(mpeg_stream &s, double time, const mpeg_sink &sink) {
  if (!sink.frame) return;
  s.delivering = s.frame.get();
  sink.frame(sink.user, mpeg_frame{time, s.width, s.height, &s});
  s.delivering = nullptr;
}

// Decodes from keyframe k until its intra picture comes out; pictures that
// show before it (open-GOP B-frames) are dropped. The picture must come out
// by the time the next keyframe's packet has gone in.
bool decode_keyframe(mpeg_stream &s, size_t k, double &time) {
  const keyframe &key = s.keyframes[k];
  restart_at(s, key.packet, key.time - frame_step(s));
  size_t limit = k + 1 < s.keyframes.size() ? s.keyframes[k + 1].packet + 1 : s.packets.size();
  while (decode_frame(s, limit)) {
    double t = stamp_frame(s);
    if (s.frame->pict_type == AV_PICTURE_TYPE_I) {
      time = t;
      return true;
    }
  }
  return false;
}

size_t last_keyframe_before(const mpeg_stream &s, double t) {
  for (size_t k = s.keyframes.size(); k-- > 0;)
    if (s.keyframes[k].time <= t) return k;
  return 0;
}

// The scaler's vector code writes whole blocks of pixels past the end of a
// row, so it writes into padded rows of our own, copied out after.
bool make_rgba_rows(mpeg_stream &s) {
  if (s.rgba) return true;
  s.rgba_stride = (s.width * 4 + 63) / 64 * 64 + 64;
  s.rgba.reset(static_cast<uint8_t *>(av_malloc(static_cast<size_t>(s.rgba_stride) * (s.height + 1))));
  return s.rgba != nullptr;
}

// Pictures are scaled to the stream's size should a later sequence header
// change it.
bool fit_scaler(mpeg_stream &s, const AVFrame &f) {
  if (!make_rgba_rows(s)) return false;
  if (s.scaler && f.width == s.scaler_width && f.height == s.scaler_height && f.format == s.scaler_format)
    return true;
  s.scaler.reset(sws_getContext(f.width, f.height, static_cast<AVPixelFormat>(f.format), s.width,
                                s.height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!s.scaler) return false;
  const int *bt601 = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(s.scaler.get(), bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);
  s.scaler_width = f.width;
  s.scaler_height = f.height;
  s.scaler_format = f.format;
  return true;
}

struct busy_guard {
  mpeg_stream &s;
  explicit busy_guard(mpeg_stream &st) : s(st) { s.busy = true; }
  ~busy_guard() { s.busy = false; }
};

}  // namespace

mpeg_stream *mpeg_create(const uint8_t *data, size_t size) {
  quiet_ffmpeg();
  auto *s = new (std::nothrow) mpeg_stream;
  if (!s || size == 0 || !data) return s;
  try {
    pass_result p;
    if (!demux(data, size, "mpeg", p)) {
      p = pass_result{};
      demux(data, size, "mpegvideo", p);
    }
    if (p.found) fill_decode_times(p);
    s->has_video = p.found && take_video(*s, p);
    if (!s->has_video) drop_video(*s);
  } catch (const std::bad_alloc &) {
    delete s;
    return nullptr;
  }
  return s;
}

void mpeg_destroy(mpeg_stream *stream) { delete stream; }

double mpeg_time(const mpeg_stream *s) { return s->time; }
double mpeg_duration(const mpeg_stream *s) { return s->duration; }
double mpeg_framerate(const mpeg_stream *s) { return s->has_video ? av_q2d(s->framerate) : 0; }
int mpeg_width(const mpeg_stream *s) { return s->width; }
int mpeg_height(const mpeg_stream *s) { return s->height; }

mpeg_status mpeg_advance(mpeg_stream *s, double seconds, const mpeg_sink &sink) {
  if (s->busy) return MPEG_REENTERED;
  busy_guard guard(*s);
  if (std::isnan(seconds)) seconds = 0;
  double target = s->time + seconds;
  while (s->has_video) {
    if (!s->pending) {
      s->pending = decode_frame(*s, s->packets.size());
      if (!s->pending) break;
      s->pending_time = stamp_frame(*s);
    }
    if (!(s->pending_time < target)) break;
    s->pending = false;
    deliver(*s, s->pending_time, sink);
  }
  if (s->pending) s->time = target;
  return MPEG_OK;
}

mpeg_status mpeg_seek(mpeg_stream *s, double seconds, const mpeg_sink &sink) {
  if (s->busy) return MPEG_REENTERED;
  if (!s->has_video || s->keyframes.empty()) return MPEG_OK;
  busy_guard guard(*s);
  if (std::isnan(seconds)) seconds = 0;
  // Keyframe times start as lower bounds: one that turns out later than the
  // target sends the search to the one before.
  for (size_t k = last_keyframe_before(*s, seconds);; --k) {
    double t = 0;
    bool found = decode_keyframe(*s, k, t);
    if (found) s->keyframes[k].time = t;
    if (found && (t <= seconds || k == 0)) {
      s->time = t;
      deliver(*s, t, sink);
      return MPEG_OK;
    }
    if (k == 0) break;
  }
  restart_at(*s, 0, -frame_step(*s));
  return MPEG_OK;
}

bool mpeg_frame_rgba(const mpeg_frame &frame, uint8_t *rgba) {
  if (!frame.stream || !rgba) return false;
  mpeg_stream &s = *frame.stream;
  const AVFrame *f = s.delivering;
  if (!f || !fit_scaler(s, *f)) return false;
  uint8_t *planes[4] = {s.rgba.get(), nullptr, nullptr, nullptr};
  int strides[4] = {s.rgba_stride, 0, 0, 0};
  if (sws_scale(s.scaler.get(), f->data, f->linesize, 0, f->height, planes, strides) != s.height) return false;
  size_t row = static_cast<size_t>(s.width) * 4;
  for (int y = 0; y < s.height; ++y) memcpy(rgba + y * row, s.rgba.get() + static_cast<size_t>(y) * s.rgba_stride, row);
  return true;
}
