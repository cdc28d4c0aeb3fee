// The MPEG-1 stream on the fixtures of tests/fixtures/mpeg, whose frame k is
// a flat colour coded from k: times, order and seeks are checked by colour.
#include "mpeg/mpeg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/counted_video.h"

namespace {

using namespace counted_video;

// Drives the stream through its C interface and checks what reaches the sink. A test loads fixture
// bytes, wraps the stream in stream_ptr, then calls advance or seek with a recorder, which
// converts each delivered frame to RGBA inside the callback and stores what it saw. Checks then
// compare the recorded indices, and often times, with hand-computed ones. An advance delivers the
// frames due from the current time up to, but not at, the new one; a seek delivers one intra frame
// and sets the time to it. Tests that repeat over these names expect the same results from all
// three.
const char *const VIDEOS[] = {"counted.mpg", "counted_audio.mpg", "counted.m1v"};

// Index comes from the pixels and time from the stream, so comparing the two shows a frame
// delivered under the wrong time.
struct seen_frame {
  double time;
  int index;
  bool flat;    // every pixel within a few steps of the frame's colour
  bool opaque;  // every alpha 255
};

// Frames pile up over successive calls, so checks after a second advance or a seek see the earlier
// frames as well.
struct recorder {
  std::vector<seen_frame> frames;
  // The sink carries a bare pointer to this recorder, which must stay in place and alive for as
  // long as the sink is used.
  mpeg_sink sink() {
    mpeg_sink s;
    s.user = this;
    // A lambda without captures converts to a plain function pointer; the recorder therefore
    // travels through user.
    s.frame = [](void *user, const mpeg_frame &f) { static_cast<recorder *>(user)->take(f); };
    return s;
  }
  void take(const mpeg_frame &f) {
    std::vector<uint8_t> px(static_cast<size_t>(f.width) * f.height * 4, 0);
    // Conversion has to happen here, as the frame is no longer convertible after the callback. A
    // failed ASSERT leaves only take: the test is marked failed and goes on without that frame.
    ASSERT_TRUE(mpeg_frame_rgba(f, px.data()));
    int k = frame_index(px.data(), f.width, f.height);
    frames.push_back({f.time, k, flat(px.data(), f.width, f.height, k), opaque(px.data(), f.width, f.height)});
  }
  std::vector<int> indices() const {
    std::vector<int> out;
    for (const auto &f : frames) out.push_back(f.index);
    return out;
  }
};

// Half open: range(0, 3) is 0, 1, 2, and from >= to gives an empty list.
std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int k = from; k < to; ++k) out.push_back(k);
  return out;
}

// Owns the stream and destroys it at scope end, also when an ASSERT returns early. Don't copy it,
// since both copies would destroy the same stream. The tests often pass a temporary vector, so
// they rely on the stream not needing the caller's bytes after creation.
struct stream_ptr {
  mpeg_stream *s;
  explicit stream_ptr(const std::vector<uint8_t> &bytes) : s(mpeg_create(bytes.data(), bytes.size())) {}
  ~stream_ptr() { mpeg_destroy(s); }
};

// Frame k must carry the time k / FPS, so frame 13 comes at 0.52 s. An empty recorder passes, so
// callers check the indices or the count as well.
void expect_true_frames(const recorder &r) {
  for (const auto &f : r.frames) {
    SCOPED_TRACE(testing::Message() << "frame " << f.index);
    EXPECT_NEAR(f.time, f.index / FPS, 1e-9);
    EXPECT_TRUE(f.flat);
    EXPECT_TRUE(f.opaque);
  }
}

TEST(MpegStream, ReportsSizeRateAndExactDuration) {
  for (const char *name : VIDEOS) {
    SCOPED_TRACE(name);
    stream_ptr st(read_fixture(name));
    ASSERT_NE(st.s, nullptr);
    // Exact comparison is possible because 2.0 and 25.0 have exact double values.
    EXPECT_EQ(mpeg_duration(st.s), 2.0);
    EXPECT_EQ(mpeg_framerate(st.s), 25.0);
    EXPECT_EQ(mpeg_width(st.s), 64);
    EXPECT_EQ(mpeg_height(st.s), 48);
    EXPECT_EQ(mpeg_time(st.s), 0.0);
  }
}

TEST(MpegStream, AdvanceDeliversEveryFrameOnceInOrder) {
  for (const char *name : VIDEOS) {
    SCOPED_TRACE(name);
    stream_ptr st(read_fixture(name));
    recorder r;
    // The step covers 0 s up to 0.04 s: frame 0 is due at once, frame 1 is due exactly at the
    // target and waits.
    ASSERT_EQ(mpeg_advance(st.s, 1 / FPS, r.sink()), MPEG_OK);
    EXPECT_EQ(r.indices(), std::vector<int>{0});
    EXPECT_DOUBLE_EQ(mpeg_time(st.s), 1 / FPS);
    ASSERT_EQ(mpeg_advance(st.s, 0.5, r.sink()), MPEG_OK);
    EXPECT_EQ(r.indices(), range(0, 14));  // frames up to 0.52 s
    ASSERT_EQ(mpeg_advance(st.s, 5, r.sink()), MPEG_OK);
    EXPECT_EQ(r.indices(), range(0, FRAMES));
    expect_true_frames(r);
  }
}

TEST(MpegStream, FrameDueExactlyAtTheTargetWaitsForTheNextAdvance) {
  stream_ptr st(read_fixture("counted.mpg"));
  recorder r;
  for (int step = 0; step < 10; ++step) mpeg_advance(st.s, 0.1, r.sink());
  // 0.1 s steps reach 1 s: frames 0..24 are below it, frame 25 is at it.
  EXPECT_EQ(r.indices(), range(0, 25));
  expect_true_frames(r);
}

TEST(MpegStream, TimeStopsWhenTheFramesRunOut) {
  for (const char *name : VIDEOS) {
    SCOPED_TRACE(name);
    stream_ptr st(read_fixture(name));
    recorder r;
    // Delivers frames 0 to 37, the last at 1.48 s, leaving twelve for the next step.
    mpeg_advance(st.s, 1.5, r.sink());
    EXPECT_EQ(mpeg_time(st.s), 1.5);
    // This step runs into the end: the last frames come, the time stays.
    mpeg_advance(st.s, 1, r.sink());
    EXPECT_EQ(r.indices(), range(0, FRAMES));
    EXPECT_EQ(mpeg_time(st.s), 1.5);
    // Once the end is reached, a further step must neither repeat a frame nor move the time.
    mpeg_advance(st.s, 1, r.sink());
    EXPECT_EQ(r.frames.size(), static_cast<size_t>(FRAMES));
    EXPECT_EQ(mpeg_time(st.s), 1.5);
    // A seek back leaves the end: time moves again.
    mpeg_seek(st.s, 0, r.sink());
    mpeg_advance(st.s, 0.1, r.sink());
    EXPECT_DOUBLE_EQ(mpeg_time(st.s), 0.1);
  }
}

TEST(MpegStream, AdvanceWithoutSinkStillMovesThePlayback) {
  stream_ptr st(read_fixture("counted.mpg"));
  // Frames 0 to 12 pass unseen, the last at 0.48 s. The next step ends at 0.54 s, so only frame 13
  // at 0.52 s is left for the recorder.
  ASSERT_EQ(mpeg_advance(st.s, 0.5, mpeg_sink{}), MPEG_OK);
  EXPECT_EQ(mpeg_time(st.s), 0.5);
  recorder r;
  mpeg_advance(st.s, 0.04, r.sink());
  EXPECT_EQ(r.indices(), std::vector<int>{13});
  expect_true_frames(r);
}

TEST(MpegStream, NanAdvanceIsNoStep) {
  stream_ptr st(read_fixture("counted.mpg"));
  recorder r;
  mpeg_advance(st.s, std::nan(""), r.sink());
  EXPECT_TRUE(r.frames.empty());
  EXPECT_EQ(mpeg_time(st.s), 0.0);
}

// Pairs such as 0.48 and 0.479 sit on either side of an intra frame's time. Times past the end
// land on the last intra frame; negative and NaN ones land on the first.
TEST(MpegStream, SeekLandsOnTheLastIntraFrameAtOrBeforeTheTime) {
  struct seek_case {
    double to;
    int frame;
  };
  // Intra frames are 0, 12, 24, 36 and 48 (0.48 s apart).
  const seek_case cases[] = {{1.3, 24}, {0.48, 12},  {0.479, 0}, {0.4, 0},  {0.96, 24}, {0.959, 12},
                             {1.92, 48}, {9, 48},    {-1, 0},    {0, 0},    {std::nan(""), 0}};
  for (const char *name : VIDEOS) {
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << name << " seek " << c.to);
      stream_ptr st(read_fixture(name));
      // Starting from 0.7 s makes the cases cover seeks both backward and forward.
      mpeg_advance(st.s, 0.7, mpeg_sink{});
      recorder r;
      ASSERT_EQ(mpeg_seek(st.s, c.to, r.sink()), MPEG_OK);
      EXPECT_EQ(r.indices(), std::vector<int>{c.frame});
      // The time becomes that of the landing frame, not the one asked for: a seek to 1.3 s leaves
      // 0.96 s.
      EXPECT_NEAR(mpeg_time(st.s), c.frame / FPS, 1e-9);
      // Playback goes on from the frame after it.
      mpeg_advance(st.s, 0.1, r.sink());
      std::vector<int> expected = {c.frame};
      // From 0.96 s the step ends at 1.06 s, which takes in frames 25 and 26 but not 27 at 1.08 s.
      // After frame 48 only frame 49 remains, hence the FRAMES bound. The landing frame must not
      // come a second time.
      for (int k = c.frame + 1; k <= c.frame + 2 && k < FRAMES; ++k) expected.push_back(k);
      EXPECT_EQ(r.indices(), expected);
      expect_true_frames(r);
    }
  }
}

TEST(MpegStream, SeekBackAfterTheEndPlaysToTheEndAgain) {
  stream_ptr st(read_fixture("counted_audio.mpg"));
  mpeg_advance(st.s, 5, mpeg_sink{});
  recorder r;
  // Lands on frame 12 at 0.48 s, so the rest of the run is 13 up to the last frame.
  mpeg_seek(st.s, 0.5, r.sink());
  mpeg_advance(st.s, 5, r.sink());
  EXPECT_EQ(r.indices(), range(12, FRAMES));
  expect_true_frames(r);
}

// Creation still returns a stream here, not null; every query gives zero, and advance and seek
// succeed without delivering a frame or moving the time.
TEST(MpegStream, BytesWithoutVideoGiveAStreamWithNoVideo) {
  std::vector<uint8_t> noise(4096);
  uint32_t x = 12345;
  // A fixed seed gives the same noise on every run. The unsigned product wraps by definition, and
  // the top byte is taken because the low bits of such a generator repeat quickly.
  for (auto &b : noise) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
  auto text = [](const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  struct no_video_case {
    const char *what;
    std::vector<uint8_t> bytes;
  };
  // The playlist names a real video file: probing that followed it would find video.
  const std::string playlist =
      "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.4,\n" + fixture_path("segment.ts") + "\n#EXT-X-ENDLIST\n";
  const no_video_case cases[] = {
      {"empty", {}},
      {"noise", noise},
      {"audio only", read_fixture("tone.mpg")},
      {"playlist", text(playlist)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    stream_ptr st(c.bytes);
    ASSERT_NE(st.s, nullptr);
    EXPECT_EQ(mpeg_duration(st.s), 0.0);
    EXPECT_EQ(mpeg_framerate(st.s), 0.0);
    EXPECT_EQ(mpeg_width(st.s), 0);
    EXPECT_EQ(mpeg_height(st.s), 0);
    EXPECT_EQ(mpeg_time(st.s), 0.0);
    recorder r;
    EXPECT_EQ(mpeg_advance(st.s, 1, r.sink()), MPEG_OK);
    EXPECT_EQ(mpeg_seek(st.s, 0.5, r.sink()), MPEG_OK);
    EXPECT_TRUE(r.frames.empty());
    EXPECT_EQ(mpeg_time(st.s), 0.0);
  }
}

TEST(MpegStream, NullBufferOfSizeZeroIsEmpty) {
  mpeg_stream *s = mpeg_create(nullptr, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(mpeg_duration(s), 0.0);
  mpeg_destroy(s);
}

// Sets bits of every sequence header: after its start code 00 00 01 B3 come
// width (12 bits), height (12 bits), aspect (4 bits), frame rate code (4 bits).
std::vector<uint8_t> patch_sequence_headers(std::vector<uint8_t> bytes, uint32_t mask, uint32_t value) {
  int patched = 0;
  // The bound keeps all eight bytes, start code and fields, inside the buffer.
  for (size_t i = 0; i + 8 <= bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1 || bytes[i + 3] != 0xB3) continue;
    // The cast matters for the top byte: promoted to int, a value of 128 or more would shift into
    // the sign bit. The fields lie from the high end down, so 64 by 48 reads as bytes 04 00 30,
    // followed by aspect and rate.
    uint32_t fields = static_cast<uint32_t>(bytes[i + 4]) << 24 | bytes[i + 5] << 16 | bytes[i + 6] << 8 | bytes[i + 7];
    // Value must lie within mask, or it would also set bits of neighbouring fields.
    fields = (fields & ~mask) | value;
    for (int j = 0; j < 4; ++j) bytes[i + 4 + j] = static_cast<uint8_t>(fields >> (24 - 8 * j));
    ++patched;
  }
  // Guards against a vacuous test: the fixtures must repeat the header, and the patch must have
  // reached more than one.
  EXPECT_GT(patched, 1);
  return bytes;
}

// All headers are spoilt, so no later one can start the video. MPEG-1 defines frame rate codes 1
// to 8; 0 and 9 are the nearest values outside.
TEST(MpegStream, SequenceHeadersOutsideMpeg1AreNoVideo) {
  struct header_case {
    const char *what;
    uint32_t mask, value;
  };
  const header_case cases[] = {
      {"width 0", 0xFFF00000, 0},
      {"height 0", 0x000FFF00, 0},
      {"frame rate code 0", 0x0000000F, 0},
      {"frame rate code 9", 0x0000000F, 9},
  };
  for (const char *name : {"counted.mpg", "counted.m1v"}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << name << " " << c.what);
      stream_ptr st(patch_sequence_headers(read_fixture(name), c.mask, c.value));
      EXPECT_EQ(mpeg_width(st.s), 0);
      EXPECT_EQ(mpeg_framerate(st.s), 0.0);
      recorder r;
      mpeg_advance(st.s, 3, r.sink());
      EXPECT_TRUE(r.frames.empty());
    }
  }
}

TEST(MpegStream, StreamStartsAtItsFirstValidSequenceHeader) {
  // Only the first header is spoilt: the video starts with the second intra frame.
  std::vector<uint8_t> bytes = read_fixture("counted.m1v");
  // Makes sure the header sits at offset 0, so that the low half of byte 7 is its frame rate code;
  // clearing it gives code 0.
  ASSERT_EQ(bytes[3], 0xB3);
  bytes[7] &= 0xF0;
  stream_ptr st(bytes);
  EXPECT_EQ(mpeg_width(st.s), 64);
  recorder r;
  mpeg_advance(st.s, 5, r.sink());
  ASSERT_FALSE(r.frames.empty());
  EXPECT_EQ(r.frames.front().index, 12);
  EXPECT_EQ(r.frames.back().index, FRAMES - 1);
}

TEST(MpegStream, CutOrDamagedBytesNeverDeliverFramesOfAnotherSize) {
  for (const char *name : VIDEOS) {
    const std::vector<uint8_t> whole = read_fixture(name);
    // The + 1 keeps the step above zero and the number of cuts at 23 or fewer. The first cut is
    // the empty stream.
    for (size_t cut = 0; cut < whole.size(); cut += whole.size() / 23 + 1) {
      for (bool damage : {false, true}) {
        SCOPED_TRACE(testing::Message() << name << " cut " << cut << (damage ? " damaged" : ""));
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + cut);
        // XOR with a nonzero value changes each byte it touches. The first 64 bytes stay whole, so
        // cuts of that length or less are the same in both rounds.
        if (damage)
          for (size_t i = 64; i < bytes.size(); i += 61) bytes[i] ^= 0x5A;
        stream_ptr st(bytes);
        ASSERT_NE(st.s, nullptr);
        if (!damage) EXPECT_LE(mpeg_duration(st.s), 2.0);
        int w = mpeg_width(st.s), h = mpeg_height(st.s);
        EXPECT_TRUE((w == 0 && h == 0) || (w == 64 && h == 48));
        recorder r;
        mpeg_advance(st.s, 1, r.sink());
        mpeg_seek(st.s, 0.7, r.sink());
        mpeg_advance(st.s, 5, r.sink());
        // Colours and indices are not checked, as damage may alter the picture; only size, opacity
        // and silence without video must hold.
        if (w == 0) EXPECT_TRUE(r.frames.empty());
        for (const auto &f : r.frames) EXPECT_TRUE(f.opaque);
      }
    }
  }
}

TEST(MpegStream, CutStreamPlaysTheFramesBeforeTheCut) {
  std::vector<uint8_t> bytes = read_fixture("counted.m1v");
  bytes.resize(bytes.size() / 2);
  stream_ptr st(bytes);
  recorder r;
  mpeg_advance(st.s, 5, r.sink());
  // The bounds are loose because frames differ in coded size: half the bytes need not hold half
  // the frames.
  ASSERT_GT(r.frames.size(), 10u);
  ASSERT_LT(r.frames.size(), 40u);
  // The picture cut through may come out damaged; the ones before are whole.
  r.frames.pop_back();
  EXPECT_EQ(r.indices(), range(0, static_cast<int>(r.frames.size())));
  expect_true_frames(r);
}

// MPEG-1 codes whole 16 by 16 blocks, so 70 by 30 is coded as 80 by 32 and 2 by 2 as 16 by 16.
// Conversion must write just the visible part.
TEST(MpegStream, RgbaFillsEveryPixelOfOddSizesAndNoByteBeyond) {
  const size_t GUARD = 256;
  for (const char *name : {"red_70x30.m1v", "red_2x2.m1v"}) {
    SCOPED_TRACE(name);
    stream_ptr st(read_fixture(name));
    struct check {
      int frames = 0;
      bool red = true, guarded = true;
    } c;
    mpeg_sink sink{[](void *user, const mpeg_frame &f) {
                     auto *c = static_cast<check *>(user);
                     size_t size = static_cast<size_t>(f.width) * f.height * 4;
                     // The tail is filled with 7, and any other value found there afterwards shows
                     // a write past the picture.
                     std::vector<uint8_t> px(size + GUARD, 7);
                     EXPECT_TRUE(mpeg_frame_rgba(f, px.data()));
                     for (size_t i = 0; i < size; i += 4)
                       c->red = c->red && distance({255, 0, 0}, &px[i]) <= 10 && px[i + 3] == 255;
                     for (size_t i = size; i < px.size(); ++i) c->guarded = c->guarded && px[i] == 7;
                     ++c->frames;
                   },
                   &c};
    mpeg_advance(st.s, 1, sink);
    EXPECT_EQ(c.frames, 5);
    EXPECT_TRUE(c.red);
    EXPECT_TRUE(c.guarded);
  }
}

struct reentry {
  mpeg_stream *stream = nullptr;
  std::vector<mpeg_status> nested;
  int frames = 0;
  double time_seen = -1;
};

// Passes itself as the nested sink, so a nested call that delivered a frame would show up in the
// frame count.
void reenter(void *user, const mpeg_frame &) {
  auto *re = static_cast<reentry *>(user);
  ++re->frames;
  mpeg_sink same{reenter, user};
  re->nested.push_back(mpeg_advance(re->stream, 1, same));
  re->nested.push_back(mpeg_seek(re->stream, 0, same));
  re->time_seen = mpeg_time(re->stream);
}

TEST(MpegStream, AdvanceAndSeekFromTheSinkAreRefusedAndTheOuterCallGoesOn) {
  stream_ptr st(read_fixture("counted.mpg"));
  reentry re;
  re.stream = st.s;
  ASSERT_EQ(mpeg_advance(st.s, 0.2, mpeg_sink{reenter, &re}), MPEG_OK);
  EXPECT_EQ(re.frames, 5);
  // Two refusals for each of the five frames, 0 to 4; frame 5 is due exactly at 0.2 s and waits.
  EXPECT_EQ(re.nested, std::vector<mpeg_status>(10, MPEG_REENTERED));
  // The value was read during the last callback, so the outer advance moves the time only after
  // its frames are delivered.
  EXPECT_EQ(re.time_seen, 0.0);  // the nested calls changed nothing
  EXPECT_DOUBLE_EQ(mpeg_time(st.s), 0.2);

  // Assigning a fresh value resets the counters and the list of statuses before the seek round.
  re = reentry{st.s};
  ASSERT_EQ(mpeg_seek(st.s, 1.3, mpeg_sink{reenter, &re}), MPEG_OK);
  EXPECT_EQ(re.frames, 1);
  EXPECT_EQ(re.nested, std::vector<mpeg_status>(2, MPEG_REENTERED));
  EXPECT_NEAR(mpeg_time(st.s), 24 / FPS, 1e-9);
  recorder r;
  // From 0.96 s to 1.01 s only frame 25 at 1 s is due, which shows the refused calls left the
  // position alone.
  ASSERT_EQ(mpeg_advance(st.s, 0.05, r.sink()), MPEG_OK);
  EXPECT_EQ(r.indices(), std::vector<int>{25});
}

TEST(MpegStream, FrameConvertsOnlyWithinItsSinkCall) {
  stream_ptr st(read_fixture("counted.mpg"));
  struct keep {
    mpeg_frame frame{};
    bool inside = false;
  } k;
  mpeg_sink sink{[](void *user, const mpeg_frame &f) {
                   auto *kept = static_cast<keep *>(user);
                   // Copies the frame struct out of the callback. The stream is still alive at the
                   // later conversion, so the refusal comes from the ended call and not from a
                   // destroyed stream.
                   kept->frame = f;
                   std::vector<uint8_t> px(static_cast<size_t>(f.width) * f.height * 4);
                   kept->inside = mpeg_frame_rgba(f, px.data());
                 },
                 &k};
  mpeg_advance(st.s, 0.04, sink);
  EXPECT_TRUE(k.inside);
  std::vector<uint8_t> px(64 * 48 * 4);
  EXPECT_FALSE(mpeg_frame_rgba(k.frame, px.data()));
}

}  // namespace
