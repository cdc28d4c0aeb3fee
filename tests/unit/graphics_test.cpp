// The image kernels (decoders with their caps, the GIF frame walk, writers,
// packing, colours) and the graphics module over them: surfaces from every
// decoder, Aseprite results, surface members and the guards before stb reads.
#include "graphics.h"
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include "jsffi/graphics/surface.h"
#include "support/actor_context.h"
#include "support/aseprite_writer.h"
#include "support/image_files.h"
#include "support/script_test.h"

namespace {

using bytes = std::vector<uint8_t>;

// PIXELS is W * H * 4 = 24 bytes, and later tests spell the derived numbers out: a tight stride of
// 12, buffer sizes from 23 to 28, script calls with 3 and 2. Changing either constant means
// changing those literals as well.
const int W = 3, H = 2;
// Every alpha kind: opaque, half, none, a quarter.
const bytes PIXELS = {255, 0,  0,  255, 0,   255, 0,  128, 0,   0,   255, 0,
                      10,  20, 30, 255, 200, 100, 50, 64,  255, 255, 255, 255};

// A file that cannot be opened gives an empty vector and no error. The fixture tests and the check
// for a file that must not exist both depend on that.
bytes read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A missing fixture comes back empty, so a test that indexes into the result should check its size
// first.
bytes fixture(const char *name) {
  return read_file(std::string(VANTREL_SOURCE_DIR) + "/tests/fixtures/graphics/" + name);
}

std::string output_path(const std::string &name) { return std::string(VANTREL_BINARY_DIR) + "/tests/" + name; }

// Within tolerance per channel; otherwise the test fails and the pixels are
// kept as a PNG beside the tests.
void expect_pixels(const std::string &name, int w, int h, const uint8_t *got, const bytes &want, int tolerance = 0) {
  // A failed ASSERT returns from this helper alone; the calling test goes on. The size of got
  // cannot be checked here, so the caller must pass at least w * h * 4 bytes.
  ASSERT_EQ(want.size(), size_t(w) * size_t(h) * 4) << name;
  for (size_t i = 0; i < want.size(); i++) {
    if (std::abs(int(got[i]) - int(want[i])) > tolerance) {
      std::string path = output_path("failed_" + name + ".png");
      // The stride of 0 tells stb the rows are tightly packed. The function stops at the first
      // differing byte, so an image reports one failure and is saved once.
      stbi_write_png(path.c_str(), w, h, 4, got, 0);
      ADD_FAILURE() << name << ": byte " << i << " is " << int(got[i]) << ", want " << int(want[i]) << " (saved "
                    << path << ")";
      return;
    }
  }
}

TEST(ImageDecode, ExactPixelsFromEveryLosslessFormat) {
  struct format_case {
    const char *name;
    bytes encoded;
  };
  const format_case cases[] = {
      {"png", image_files::png(W, H, PIXELS)},
      {"bmp", image_files::bmp(W, H, PIXELS)},
      {"tga", image_files::tga(W, H, PIXELS)},
      {"qoi", image_files::qoi(W, H, PIXELS)},
  };
  for (const format_case &c : cases) {
    decoded_image image;
    const char *why = decode_image(c.encoded.data(), c.encoded.size(), image_limits{}, image);
    // The message is built only when the assertion fails, and why is non-null then, so streaming
    // it is fine. ASSERT also ends the test before the pixels of a failed decode are read.
    ASSERT_EQ(why, nullptr) << c.name << ": " << why;
    EXPECT_EQ(image.width, W) << c.name;
    EXPECT_EQ(image.height, H) << c.name;
    expect_pixels(c.name, W, H, image.pixels.get(), PIXELS);
  }
}

TEST(ImageDecode, JpegWithinATolerance) {
  bytes grey(16 * 16 * 4, 128);
  // JPEG carries no alpha and decodes as opaque, so the expected alpha is set to 255 while the
  // colour channels stay at 128. The tolerance of 2 below allows for the lossy coding.
  for (size_t i = 3; i < grey.size(); i += 4) grey[i] = 255;
  bytes encoded = image_files::jpg(16, 16, grey, 95);
  decoded_image image;
  ASSERT_EQ(decode_image(encoded.data(), encoded.size(), image_limits{}, image), nullptr);
  expect_pixels("jpg", 16, 16, image.pixels.get(), grey, 2);
}

// Writes the most significant byte first, as PNG and QOI headers store their numbers: 16000 is
// 0x3E80 and becomes 00 00 3E 80. The at() call throws if the offset lies outside the data, so a
// wrong offset cannot write past the buffer.
void put_be32(bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b.at(at + size_t(i)) = uint8_t(v >> (24 - 8 * i));
}

// The caps hold before anything is decoded: a header claiming a huge image
// fails with the cap's reason, not with the decoder running out of memory.
TEST(ImageDecode, SizesAreCappedFromTheHeader) {
  image_limits small;
  // Exactly W * H, so the 3 x 2 images sit on the cap and must decode, while the 4 x 2 image with
  // its 8 pixels must not. This pins the cap as inclusive.
  small.max_pixels = 6;
  bytes png = image_files::png(W, H, PIXELS);
  bytes qoi = image_files::qoi(W, H, PIXELS);
  bytes huge_png = png;
  // IHDR width and height: within what stb_image itself accepts.
  put_be32(huge_png, 16, 16000);
  // The 8-byte signature, the 4-byte chunk length and the 4-byte chunk type come first, which puts
  // the width at offset 16 and the height at 20. Together they claim 256 million pixels.
  put_be32(huge_png, 20, 16000);
  bytes huge_qoi = qoi;
  // The QOI width follows the 4-byte magic and the height follows the width. 60000 x 60000 is 3.6
  // billion, more than a signed 32-bit int can hold, so the case also covers a pixel count that
  // must be computed in a wider type.
  put_be32(huge_qoi, 4, 60000);
  put_be32(huge_qoi, 8, 60000);
  bytes wide = image_files::png(W + 1, H, bytes(size_t(W + 1) * H * 4, 7));
  struct cap_case {
    const char *name;
    // This is a reference, not a copy: the vectors built above must outlive the table.
    const bytes &encoded;
    image_limits limits;
    const char *reason;  // null: decodes
  };
  const cap_case cases[] = {
      {"png at the cap", png, small, nullptr},
      {"qoi at the cap", qoi, small, nullptr},
      {"png over the cap", wide, small, "image larger than the decoder's limit"},
      {"png claiming 16000 x 16000", huge_png, image_limits{}, "image larger than the decoder's limit"},
      {"qoi claiming 60000 x 60000", huge_qoi, image_limits{}, "image larger than the decoder's limit"},
  };
  for (const cap_case &c : cases) {
    decoded_image image;
    const char *why = decode_image(c.encoded.data(), c.encoded.size(), c.limits, image);
    if (c.reason)
      EXPECT_STREQ(why, c.reason) << c.name;
    else
      EXPECT_EQ(why, nullptr) << c.name;
    // Pixels are present exactly when no reason is returned, so a caller can test either one.
    EXPECT_EQ(image.pixels != nullptr, c.reason == nullptr) << c.name;
  }
}

TEST(ImageDecode, BrokenInputSaysWhy) {
  bytes qoi = image_files::qoi(W, H, PIXELS);
  bytes no_width = qoi;
  put_be32(no_width, 4, 0);
  bytes bad_channels = qoi;
  // Byte 12 of a QOI header is the channel count, after the magic, the width and the height. The
  // format allows 3 or 4 there.
  bad_channels[12] = 7;
  const bytes garbage = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The first image-data chunk states 2 GiB; the decoder would grow its
  // buffer to that before finding the data short.
  bytes png = image_files::png(W, H, PIXELS);
  bytes idat_claim = png;
  const std::string tag = "IDAT";
  // A PNG chunk states its length in the 4 bytes before its type, hence the step back from the
  // tag. With IDAT directly after IHDR the tag is at 8 + 25 + 4 = 37 and the length at 33.
  const size_t idat = size_t(std::search(png.begin(), png.end(), tag.begin(), tag.end()) - png.begin()) - 4;
  put_be32(idat_claim, idat, 0x7FFFFFFF);
  struct broken_case {
    const char *name;
    bytes encoded;
    const char *reason;
  };
  // The reasons are compared word for word, so rewording a decoder message means updating this
  // table. In the last case, dropping 20 bytes removes the 12-byte IEND chunk and 8 bytes more,
  // which leaves the data ending inside the chunk before it.
  const broken_case cases[] = {
      {"no bytes", {}, "no image data"},
      {"garbage", garbage, "unknown image type"},
      {"qoi magic alone", {'q', 'o', 'i', 'f'}, "QOI data shorter than its header"},
      {"qoi of width 0", no_width, "QOI image has no pixels"},
      {"qoi of 7 channels", bad_channels, "QOI header is not valid"},
      {"png claiming a 2 GiB chunk", idat_claim, "PNG chunk runs past the end of the data"},
      {"png cut inside a chunk", bytes(png.begin(), png.end() - 20), "PNG chunk runs past the end of the data"},
  };
  for (const broken_case &c : cases) {
    decoded_image image;
    EXPECT_STREQ(decode_image(c.encoded.data(), c.encoded.size(), image_limits{}, image), c.reason) << c.name;
  }
}

// The fixtures' own noise, as the GIF writer makes it.
bytes gif_noise(int w, int h, uint32_t seed) {
  bytes out;
  uint32_t state = seed;
  for (int i = 0; i < w * h; i++) {
    // Unsigned arithmetic wraps by definition, so the sequence is the same on each platform. Seed
    // 1 gives 1103527590; shifted right by 16 that is 16838, whose low 6 bits are 6, so the first
    // pixel is 170, 85, 0, 255. Changing any constant here breaks the match with noise.gif.
    state = (state * 1103515245u + 12345u) & 0x7FFFFFFFu;
    uint32_t c = (state >> 16) & 63;
    // Six bits make three channels of two bits each. A two-bit value times 85 gives 0, 85, 170 or
    // 255, so the noise uses at most 64 colours, few enough for a GIF colour table.
    out.insert(out.end(), {uint8_t((c & 3) * 85), uint8_t(((c >> 2) & 3) * 85), uint8_t((c >> 4) * 85), 255});
  }
  return out;
}

TEST(GifDecode, FixturesDecodeExactly) {
  struct gif_case {
    const char *file;
    int w, h;
    std::vector<int> delays;
    std::vector<bytes> frames;
  };
  const bytes red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255};
  // Repeats one RGBA pixel four times, which fills a 2 x 2 frame.
  auto solid = [](const bytes &p) {
    bytes out;
    for (int i = 0; i < 4; i++) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Delays are in milliseconds, and a still image is expected to report 0. The last pixel of
  // one_frame.gif is transparent and must decode to four zero bytes.
  const gif_case cases[] = {
      {"one_frame.gif", 2, 2, {0}, {{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0}}},
      {"three_frames.gif", 2, 2, {100, 100, 50}, {solid(red), solid(green), solid(blue)}},
      {"noise.gif", 97, 61, {40}, {gif_noise(97, 61, 1)}},
  };
  for (const gif_case &c : cases) {
    bytes file = fixture(c.file);
    ASSERT_FALSE(file.empty()) << c.file;
    // The walk counts frames without decoding them. Its count is checked apart from the decoder's
    // own, because the two have to agree.
    EXPECT_EQ(walk_gif(file.data(), file.size()).frames, c.frames.size()) << c.file;
    decoded_gif gif;
    const char *why = decode_gif(file.data(), file.size(), image_limits{}, gif);
    ASSERT_EQ(why, nullptr) << c.file << ": " << why;
    EXPECT_EQ(gif.width, c.w);
    EXPECT_EQ(gif.height, c.h);
    // This has to be an ASSERT: the loop below indexes the delays and the pixels by frame, and
    // would read past them if fewer frames had been decoded.
    ASSERT_EQ(gif.frame_count, int(c.frames.size())) << c.file;
    // Frames lie one after another in a single allocation, so frame i starts at i * frame_bytes.
    // For the 2 x 2 files that is 16 bytes a frame, for noise.gif 97 * 61 * 4 = 23668.
    const size_t frame_bytes = size_t(c.w) * size_t(c.h) * 4;
    for (size_t i = 0; i < c.frames.size(); i++) {
      EXPECT_EQ(gif.delays_ms[i], c.delays[i]) << c.file << " frame " << i;
      expect_pixels(std::string(c.file) + "_" + std::to_string(i), c.w, c.h, gif.pixels.get() + i * frame_bytes,
                    c.frames[i]);
    }
  }
}

// A minimal GIF: header, no colour table, then the given blocks.
bytes gif_with(const bytes &blocks) {
  // After the six signature bytes come the width and height, 2 and 2 in little-endian order, then
  // a flags byte whose clear top bit means no global colour table, the background index and the
  // aspect byte. That makes 13 bytes, so the given blocks start at offset 13.
  bytes out = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0, 0, 0};
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

TEST(GifDecode, FrameWalkFollowsTheLoader) {
  // An image block in order: the separator 0x2C, left, top, width 2, height 2, flags without a
  // local colour table, LZW code size 2, one data sub-block of a single byte, and the terminating
  // empty sub-block.
  const bytes image = {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 1, 0x44, 0};
  bytes two = image;
  two.insert(two.end(), image.begin(), image.end());
  // A graphic control block of length 3: the loader skips 3 bytes and reads
  // the next byte as a block, which here starts an image.
  bytes odd_control = {0x21, 0xF9, 3, 9, 9, 9};
  odd_control.insert(odd_control.end(), image.begin(), image.end());
  struct walk_case {
    const char *name;
    bytes gif;
    size_t frames;
  };
  // An image counts as soon as its separator is read, so one cut off after three more bytes still
  // gives 1. After an unknown code the walk ends, and the 0x2C behind it is not counted. The last
  // case has 0x2C at offset 13, where blocks would start, yet gives 0 because the signature is
  // wrong.
  const walk_case cases[] = {
      {"no blocks", gif_with({0x3B}), 0},
      {"two images", gif_with(two), 2},
      {"a comment between", gif_with({0x21, 0xFE, 2, 'h', 'i', 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 0}), 1},
      {"an odd control block", gif_with(odd_control), 1},
      {"stops at an unknown code", gif_with({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 0, 0x00, 0x2C}), 1},
      {"truncated in an image", gif_with({0x2C, 0, 0, 0}), 1},
      {"no GIF", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0x2C}, 0},
  };
  for (const walk_case &c : cases) EXPECT_EQ(walk_gif(c.gif.data(), c.gif.size()).frames, c.frames) << c.name;
}

// stb_image's loader would restore such frames from memory before its
// buffer: a wide canvas puts that far outside any allocation.
TEST(GifDecode, FramesRestoringThePreviousOneDecodeInsideTheBuffer) {
  bytes gif = fixture("three_frames.gif");
  ASSERT_GE(gif.size(), 13u);
  // Bytes 6 and 7 hold the canvas width, low byte first. 28930 is 0x7102, so they become 02 and
  // 71. The images keep their own 2 x 2 size, and the rest of each row lies outside them.
  gif[6] = uint8_t(28930 & 0xFF);
  gif[7] = uint8_t(28930 >> 8);
  size_t marked = 0;
  for (size_t i = 0; i + 3 < gif.size(); i++) {
    if (gif[i] == 0x21 && gif[i + 1] == 0xF9 && gif[i + 2] == 4) {
      // Bits 2 to 4 of this byte are the disposal method, and 3 means restore the previous frame.
      // The other bits, transparency among them, are kept: 0x09 would become 0x01 and then 0x0D.
      gif[i + 3] = uint8_t((gif[i + 3] & ~0x1C) | 3 << 2);
      marked++;
    }
  }
  // The scan compares raw bytes and could also match inside image data. Exactly three matches, one
  // for each frame, show that the graphic control blocks were found and nothing else was changed.
  ASSERT_EQ(marked, 3u);
  EXPECT_EQ(walk_gif(gif.data(), gif.size()).restore_previous.size(), 3u);
  decoded_gif out;
  ASSERT_EQ(decode_gif(gif.data(), gif.size(), image_limits{}, out), nullptr);
  ASSERT_EQ(out.frame_count, 3);
  // A frame is now 231440 bytes although its image covers just 2 x 2 pixels in the left corner.
  const size_t frame_bytes = size_t(28930) * 2 * 4;
  const bytes firsts[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
  for (size_t i = 0; i < 3; i++) {
    const uint8_t *frame = out.pixels.get() + i * frame_bytes;
    EXPECT_EQ(bytes(frame, frame + 4), firsts[i]) << "frame " << i;
    // Bytes 8 to 11 are the third pixel of the first row, the first one right of the 2-pixel-wide
    // image. It must stay transparent.
    EXPECT_EQ(bytes(frame + 8, frame + 12), bytes(4, 0)) << "outside the image, frame " << i;
  }
  // The caller's bytes stay as they were.
  EXPECT_EQ(walk_gif(gif.data(), gif.size()).restore_previous.size(), 3u);
}

TEST(GifDecode, AllFramesTogetherAreCapped) {
  bytes three = fixture("three_frames.gif");
  image_limits two_frames;
  // Room for two frames of 2 x 2 pixels at 4 bytes each, 32 bytes in all. Three frames need 48 and
  // are refused, while the single frame of the other fixture needs 16 and passes under the same
  // limits.
  two_frames.max_total_bytes = 2 * 2 * 2 * 4;
  decoded_gif gif;
  EXPECT_STREQ(decode_gif(three.data(), three.size(), two_frames, gif), "image larger than the decoder's limit");
  EXPECT_EQ(gif.pixels, nullptr);
  bytes one = fixture("one_frame.gif");
  EXPECT_EQ(decode_gif(one.data(), one.size(), two_frames, gif), nullptr);
  image_limits three_pixels;
  // The canvas has 4 pixels, so this cap refuses even a GIF with a single frame. It is a separate
  // limit from the total over all frames.
  three_pixels.max_pixels = 3;
  EXPECT_STREQ(decode_gif(one.data(), one.size(), three_pixels, gif), "image larger than the decoder's limit");
}

TEST(GifDecode, FailuresSayWhy) {
  bytes one = fixture("one_frame.gif");
  bytes no_canvas = one;
  no_canvas[6] = no_canvas[7] = 0;
  struct broken_case {
    const char *name;
    bytes gif;
    const char *reason;
  };
  // In the colour table case, neither the header nor the image descriptor announces a table. In
  // the LZW case, flags 0x80 announce a local table of two colours, which the six zero bytes
  // supply, so the decoder gets as far as the code size of 13. GIF codes are at most 12 bits long.
  const broken_case cases[] = {
      {"png bytes", image_files::png(1, 1, {1, 2, 3, 4}), "not GIF"},
      {"no frames", gif_with({0x3B}), "GIF holds no frames"},
      {"no canvas", no_canvas, "GIF canvas has no pixels"},
      {"an image without a colour table", gif_with({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 1, 0x44, 0, 0x3B}),
       "missing color table"},
      {"an LZW code size over 12", gif_with({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0x80, 0, 0, 0, 0, 0, 0, 13, 0, 0x3B}),
       "corrupt image data"},
  };
  for (const broken_case &c : cases) {
    decoded_gif gif;
    EXPECT_STREQ(decode_gif(c.gif.data(), c.gif.size(), image_limits{}, gif), c.reason) << c.name;
    // After a failure neither the pixels nor the delays are set, so a caller has nothing to
    // release or to read by mistake.
    EXPECT_EQ(gif.pixels, nullptr) << c.name;
    EXPECT_EQ(gif.delays_ms, nullptr) << c.name;
  }
}

TEST(ImageWrite, RowsAreCheckedAgainstTheBuffer) {
  struct rows_case {
    int w, h;
    size_t size;
    int stride;
    const char *reason;
  };
  // The bytes needed are (h - 1) * stride + w * 4, with stride 0 standing for tight rows. For 3 x
  // 2 and stride 16 that is 16 + 12 = 28, so 27 is refused and 28 accepted. In the last case the
  // buffer is exactly long enough at 2000000000 bytes, so it is the writer's own limit that
  // refuses it.
  const rows_case cases[] = {
      {3, 2, 24, 0, nullptr},
      {3, 2, 24, 12, nullptr},
      {3, 2, 23, 0, "pixel buffer is shorter than its rows"},
      {3, 2, 27, 16, "pixel buffer is shorter than its rows"},
      {3, 2, 28, 16, nullptr},  // the last row needs no padding
      {0, 2, 24, 0, "image size is not positive"},
      {3, -1, 24, 0, "image size is not positive"},
      {3, 2, 24, -12, "stride is shorter than a row"},
      {3, 2, 24, 11, "stride is shorter than a row"},
      {1, 500000000, size_t(2000000000), 0, "image larger than the writer handles"},
  };
  for (const rows_case &c : cases) {
    const char *why = image_rows_problem(c.w, c.h, c.size, c.stride);
    if (c.reason)
      EXPECT_STREQ(why, c.reason) << c.w << "x" << c.h << " stride " << c.stride;
    else
      EXPECT_EQ(why, nullptr) << c.w << "x" << c.h << " stride " << c.stride;
  }
}

TEST(ImageWrite, PngRoundTripsExactlyWithAStride) {
  // Rows 16 bytes apart, the padding marked so a reader of it would show.
  bytes padded;
  for (int y = 0; y < H; y++) {
    // Each row is 12 bytes of pixels followed by 4 bytes of 9. A writer that ignored the stride
    // would take those for the first pixel of the second row, and the comparison after decoding
    // would fail.
    padded.insert(padded.end(), PIXELS.begin() + y * W * 4, PIXELS.begin() + (y + 1) * W * 4);
    padded.insert(padded.end(), {9, 9, 9, 9});
  }
  std::string path = output_path("round_trip.png");
  ASSERT_TRUE(write_png(path.c_str(), W, H, padded.data(), 16));
  bytes file = read_file(path);
  decoded_image image;
  ASSERT_EQ(decode_image(file.data(), file.size(), image_limits{}, image), nullptr);
  expect_pixels("png_round_trip", W, H, image.pixels.get(), PIXELS);
  EXPECT_FALSE(write_png("/nonexistent-folder/x.png", W, H, PIXELS.data(), 0));
}

TEST(RectPack, PlacesAllOrNone) {
  std::vector<pack_place> places;
  // The areas are 1024 + 1024 + 2048 = 4096, exactly 64 * 64. The rectangles fit with no space to
  // spare, so a packer that wasted any would fail here.
  ASSERT_EQ(rect_pack(64, 64, {{32, 32}, {32, 32}, {64, 32}}, places), PACK_PLACED);
  ASSERT_EQ(places.size(), 3u);
  const pack_size sizes[] = {{32, 32}, {32, 32}, {64, 32}};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_LE(places[i].x + sizes[i].width, 64);
    EXPECT_LE(places[i].y + sizes[i].height, 64);
    for (size_t j = 0; j < i; j++) {
      // Two rectangles are apart when one starts at or past the other's far edge on either axis.
      // Touching edges count as apart: x = 32 is clear of a rectangle that covers 0 to 31.
      bool apart = places[i].x >= places[j].x + sizes[j].width || places[j].x >= places[i].x + sizes[i].width ||
                   places[i].y >= places[j].y + sizes[j].height || places[j].y >= places[i].y + sizes[i].height;
      EXPECT_TRUE(apart) << i << " overlaps " << j;
    }
  }
  EXPECT_EQ(rect_pack(16, 16, {{32, 32}}, places), PACK_NOT_PLACED);
  // A rectangle without area takes no space, so it is placed beside one that fills the whole
  // target.
  EXPECT_EQ(rect_pack(8, 8, {{0, 5}, {8, 8}}, places), PACK_PLACED);
  // The vector still holds places from the calls before; an empty request must succeed and leave
  // it empty.
  EXPECT_EQ(rect_pack(8, 8, {}, places), PACK_PLACED);
  EXPECT_TRUE(places.empty());
}

TEST(RectPack, SizesThePackerCannotTakeAreInvalid) {
  struct invalid_case {
    int w, h;
    std::vector<pack_size> sizes;
  };
  // Negative rectangle sizes, targets that are not positive and targets above 65536 a side are
  // told apart from a request that merely does not fit. Callers can therefore separate bad
  // arguments from a full target.
  const invalid_case cases[] = {
      {64, 64, {{-1, 4}}}, {64, 64, {{4, -1}}},  {0, 64, {{1, 1}}},    {64, 0, {{1, 1}}},
      {-5, 64, {{1, 1}}},  {65537, 8, {{1, 1}}}, {8, 65537, {{1, 1}}},
  };
  for (const invalid_case &c : cases) {
    std::vector<pack_place> places;
    EXPECT_EQ(rect_pack(c.w, c.h, c.sizes, places), PACK_INVALID) << c.w << "x" << c.h;
  }
  std::vector<pack_place> places;
  // 65536 is the largest side accepted for a target. The second rectangle is taller than that, yet
  // the answer is not placed rather than invalid, since the upper limit applies to the target.
  EXPECT_EQ(rect_pack(65536, 1, {{65536, 1}, {5, 70000}}, places), PACK_NOT_PLACED);
}

TEST(Colour, HslToRgb) {
  struct hsl_case {
    float h, s, l;
    HMM_Vec4 rgb;
  };
  // For hue 240 and lightness 0.25 the chroma is 1 - |2 * 0.25 - 1| = 0.5 and the offset added to
  // each channel is 0, which gives blue 0.5. With saturation 0 the hue has no effect. The hue -390
  // is more than one turn below zero, so adding 360 once would not be enough.
  const hsl_case cases[] = {
      {0, 1, 0.5f, {1, 0, 0, 1}},
      {120, 1, 0.5f, {0, 1, 0, 1}},
      {240, 1, 0.25f, {0, 0, 0.5f, 1}},
      {77, 0, 0.5f, {0.5f, 0.5f, 0.5f, 1}},
      {300, 0, 0.5f, {0.5f, 0.5f, 0.5f, 1}},
      // Hues outside [0, 360) wrap: -30 is 330, 420 is 60, 720 is 0.
      {-30, 1, 0.5f, {1, 0, 0.5f, 1}},
      {420, 1, 0.5f, {1, 1, 0, 1}},
      {720, 1, 0.5f, {1, 0, 0, 1}},
      {-390, 1, 0.5f, {1, 0, 0.5f, 1}},
  };
  for (const hsl_case &c : cases) {
    HMM_Vec4 got = hsl_to_rgb(c.h, c.s, c.l);
    const float g[] = {got.X, got.Y, got.Z, got.W}, w[] = {c.rgb.X, c.rgb.Y, c.rgb.Z, c.rgb.W};
    for (int i = 0; i < 4; i++) EXPECT_NEAR(g[i], w[i], 1e-6) << "hue " << c.h << " channel " << i;
  }
}

TEST(Colour, ChannelBytesAreClamped) {
  // The scaled value is cut, not rounded: 0.5 * 255 = 127.5 gives 127. NaN needs handling of its
  // own, because it passes ordinary range comparisons unnoticed and converting it to an integer is
  // undefined. 1/255 has to come back as 1 although the quotient is not exact in a float.
  const std::pair<float, int> cases[] = {{0, 0}, {1, 255}, {0.5f, 127}, {2, 255}, {-1, 0}, {NAN, 0}, {1.0f / 255, 1}};
  for (auto [v, byte] : cases) EXPECT_EQ(channel_byte(v), byte) << v;
}

// The module in an actor's context.
struct module_context : actor_context {
  // Stores the module in a global that the scripts below use by name. EXPECT is used because
  // ASSERT returns from the function, which a constructor does not allow.
  module_context() { EXPECT_EQ(run("globalThis.graphics = use_embed('graphics'); 'ok'"), "ok"); }
  // The script gets a copy of the bytes, so a temporary may be passed and the caller may change
  // its vector afterwards.
  void set_bytes(const char *name, const bytes &b) {
    set_global(name, JS_NewArrayBufferCopy(ctx, b.data(), b.size()));
  }
};

TEST(GraphicsModule, FunctionsInTableOrder) {
  module_context m;
  // Keys are listed in the order they were added, so this pins the order of the table as well as
  // its names. The next check lists each function's declared argument count in the same order;
  // adding a function means editing both strings.
  EXPECT_EQ(m.run("Object.keys(graphics).join()"),
            "make_sprite_mesh,make_sprite_queue,make_text_buffer,rectpack,make_rtree,make_texture,make_gif,"
            "make_aseprite,cull_sprites,make_surface,make_cursor,make_font,make_sprite,make_line_prim,hsl_to_rgb,"
            "save_png,save_jpg,surface_from_pixels");
  EXPECT_EQ(m.run("Object.values(graphics).map(f => f.length).join()"), "2,4,6,3,0,1,1,1,2,1,2,2,1,5,3,5,6,1");
  EXPECT_EQ(m.run("var t = graphics.make_rtree(); [Object.getPrototypeOf(t) === vantrel.c_types.rtree, t.size].join()"),
            "true,0");
}

TEST(GraphicsModule, MakeTextureFromEveryFormat) {
  module_context m;
  m.set_bytes("png", image_files::png(W, H, PIXELS));
  m.set_bytes("qoi", image_files::qoi(W, H, PIXELS));
  m.set_bytes("tga", image_files::tga(W, H, PIXELS));
  // Builds the text that joining a Uint8Array gives in script, so the pixels can be compared as
  // one string.
  const std::string want = [] {
    std::string s;
    for (uint8_t b : PIXELS) s += (s.empty() ? "" : ",") + std::to_string(b);
    return s;
  }();
  for (const char *name : {"png", "qoi", "tga"}) {
    std::string src = std::string("var s = graphics.make_texture(") + name +
                      "); [s.width, s.height, s.pitch, s.format].join() + ':' + new Uint8Array(s.pixels()).join()";
    EXPECT_EQ(m.run(src.c_str()), "3,2,12,rgba32:" + want) << name;
  }
  // A typed array is not accepted in place of its ArrayBuffer. It gives the same message as no
  // argument at all, while a real buffer with unknown content also carries the decoder's reason.
  EXPECT_EQ(m.run("graphics.make_texture(new Uint8Array(png))"),
            "ReferenceError: could not load texture with array buffer");
  EXPECT_EQ(m.run("graphics.make_texture()"), "ReferenceError: could not load texture with array buffer");
  EXPECT_EQ(m.run("graphics.make_texture(new ArrayBuffer(10))"),
            "ReferenceError: no known image type from pixel data: unknown image type");
}

TEST(GraphicsModule, MakeGifShapes) {
  module_context m;
  m.set_bytes("one", fixture("one_frame.gif"));
  m.set_bytes("three", fixture("three_frames.gif"));
  // A GIF with a single frame gives an object with just a surface. Several frames give a list in
  // which each entry has its own surface and a time in seconds, so 50 ms reads as 0.05.
  EXPECT_EQ(m.run("var g = graphics.make_gif(one); Object.keys(g).join() + ':' + g.surface.width + 'x' +"
                  " g.surface.height + ':' + new Uint8Array(g.surface.pixels()).join()"),
            "surface:2x2:255,0,0,255,0,255,0,255,0,0,255,255,0,0,0,0");
  EXPECT_EQ(m.run("var g = graphics.make_gif(three); Object.keys(g).join() + ':' +"
                  " g.frames.map(f => Object.keys(f).join('+') + '=' + f.time + '/' +"
                  " new Uint8Array(f.surface.pixels()).slice(0, 4).join(' ')).join()"),
            "frames:time+surface=0.1/255 0 0 255,time+surface=0.1/0 255 0 255,time+surface=0.05/0 0 255 255");
  // Each frame has pixels of its own.
  EXPECT_EQ(m.run("g.frames[0].surface.fill([0, 0, 0, 0]); new Uint8Array(g.frames[1].surface.pixels())[1]"), "255");
  EXPECT_EQ(m.run("graphics.make_gif(new ArrayBuffer(8))"),
            "ReferenceError: could not load gif from supplied array buffer: not GIF");
  bytes three = fixture("three_frames.gif");
  // 13 bytes keep the signature and the screen descriptor and drop everything after them, so the
  // data is still a GIF but has no image block.
  m.set_bytes("cut", bytes(three.begin(), three.begin() + 13));
  EXPECT_EQ(m.run("graphics.make_gif(cut)"),
            "ReferenceError: could not load gif from supplied array buffer: GIF holds no frames");
  EXPECT_EQ(m.run("graphics.make_gif('x')"), "ReferenceError: could not load gif from supplied array buffer");
}

// Each frame as time/first pixel.
const char *const DESCRIBE = R"js(
function frames(list) { return list.map(f => f.time + '/' + new Uint8Array(f.surface.pixels()).join(' ')).join(); }
function describe(tag) { return JSON.stringify([tag.repeat, tag.loop, Object.keys(tag)]) + ' ' + frames(tag.frames); }
'ok'
)js";

TEST(GraphicsModule, MakeAsepriteShapes) {
  module_context m;
  // Declares the script functions frames and describe as globals; the scripts below fail without
  // them.
  ASSERT_EQ(m.run(DESCRIBE), "ok");
  m.set_bytes("four", {0, 0, 0xE0, 0xA5});
  // As the results below show, a tag is its name, first and last frame (both included), direction
  // and repeat count. Directions 0, 1 and 2 read as forward, backward and pingpong. Direction 3
  // leaves the loop property out, which describe shows as null because JSON writes undefined in an
  // array that way.
  m.set_bytes("tagged", ase_tagged_document(4, {{"idle", 0, 1, 2, 0}, {"run", 2, 3, 0, 3}, {"odd", 3, 3, 3, 1}}));
  m.set_bytes("untagged", ase_tagged_document(3, {}));
  m.set_bytes("single", ase_tagged_document(1, {}));
  // A plain assignment to this key would replace the prototype of the result instead of adding a
  // property. The check below therefore wants the prototype unchanged and the tag listed among the
  // keys.
  m.set_bytes("proto", ase_tagged_document(2, {{"__proto__", 0, 1, 1, 2}}));
  EXPECT_EQ(
      m.run("graphics.make_aseprite(four)"),
      "ReferenceError: could not load aseprite from supplied array buffer: Invalid memory buffer or size too small.");
  EXPECT_EQ(
      m.run("graphics.make_aseprite([1, 2, 3, 4, 5, 6, 7])"),
      "ReferenceError: could not load aseprite from supplied array buffer: Invalid memory buffer or size too small.");
  EXPECT_EQ(m.run("var a = graphics.make_aseprite(tagged); Object.keys(a).join() + ' | ' + describe(a.idle) + ' | ' +"
                  " describe(a.run) + ' | ' + describe(a.odd)"),
            "idle,run,odd | [0,\"pingpong\",[\"repeat\",\"loop\",\"frames\"]] 0.1/255 0 0 255,0.11/0 255 0 255 | "
            "[3,\"forward\",[\"repeat\",\"loop\",\"frames\"]] 0.12/0 0 255 255,0.13/9 9 9 255 | "
            "[1,null,[\"repeat\",\"frames\"]] 0.13/9 9 9 255");
  // Several frames and no tags: one looping animation of them all.
  EXPECT_EQ(
      m.run("var u = graphics.make_aseprite(untagged); Object.keys(u).join() + ' ' + u.loop + ' ' + frames(u.frames)"),
      "frames,loop true 0.1/255 0 0 255,0.11/0 255 0 255,0.12/0 0 255 255");
  EXPECT_EQ(
      m.run(
          "var s = graphics.make_aseprite(single); Object.keys(s).join() + ' ' + frames([s]) + ' ' + s.surface.format"),
      "surface,time 0.1/255 0 0 255 rgba32");
  // A tag's name is an own property, whatever it is.
  EXPECT_EQ(m.run("var p = graphics.make_aseprite(proto); [Object.getPrototypeOf(p) === Object.prototype,"
                  " Object.keys(p).join(), p.__proto__.loop, p.__proto__.frames.length].join()"),
            "true,__proto__,backward,2");
}

TEST(GraphicsModule, AsepriteTagsCannotMultiplyPixelsWithoutBound) {
  // A 1024 x 1024 frame is 4 MiB: 200 tags over it ask for 800 MiB of copies.
  std::vector<ase_tag> tags(200);
  // Distinct names are needed because tags become properties of one object: equal names would
  // collapse into one key, and the count of 20 below would be wrong.
  for (size_t i = 0; i < tags.size(); i++) tags[i].name = "t" + std::to_string(i);
  ase_frame frame;
  frame.chunks = {ase_layer_chunk(ase_layer{}), ase_tags_chunk(tags)};
  module_context m;
  m.set_bytes("many", ase_document(ase_canvas(1024, 1024), {frame}));
  EXPECT_EQ(m.run("graphics.make_aseprite(many)"),
            "ReferenceError: could not load aseprite from supplied array buffer: tags cover more frames than the "
            "reader's limit");
  tags.resize(20);
  // The chunks hold the tags as they were when encoded, so shortening the vector is not enough and
  // they are built again. 20 tags over a 4 MiB frame come to 80 MiB, which the reader accepts.
  frame.chunks = {ase_layer_chunk(ase_layer{}), ase_tags_chunk(tags)};
  m.set_bytes("some", ase_document(ase_canvas(1024, 1024), {frame}));
  EXPECT_EQ(m.run("Object.keys(graphics.make_aseprite(some)).length"), "20");
}

// Each actor reads the error of its own load, while another fails its own.
TEST(GraphicsModule, ConcurrentAsepriteErrorsStayWithTheirActor) {
  struct runner {
    bytes doc;
    std::string want;
    int mismatches = 0;
  };
  // 64 zero bytes are enough to get past the size check, so this load fails at the magic number.
  // The two runners thus expect different messages, and a mix-up between threads would show.
  bytes bad_magic(64, 0);
  runner runners[] = {
      {{1, 2, 3, 4}, "Invalid memory buffer or size too small."},
      {bad_magic, "Incorrect magic number. Not a valid Aseprite file."},
  };
  std::atomic<int> ready{0};
  auto work = [&](runner &r) {
    // Each thread creates its own context. Anything placed before the counter goes up must not
    // leave the function early, since the other thread waits until both have arrived.
    module_context m;
    m.set_bytes("doc", r.doc);
    ready++;
    while (ready < 2) std::this_thread::yield();
    for (int i = 0; i < 500; i++) {
      std::string got = m.run("try { graphics.make_aseprite(doc); 'loaded' } catch (e) { e.message }");
      // Mismatches are counted here and checked after both joins, so the main thread reads the
      // counters when nobody writes them any more. The message is compared without the error's
      // class name, because the script returns e.message.
      if (got != "could not load aseprite from supplied array buffer: " + r.want) r.mismatches++;
    }
  };
  std::thread a([&] { work(runners[0]); }), b([&] { work(runners[1]); });
  a.join();
  b.join();
  for (const runner &r : runners) EXPECT_EQ(r.mismatches, 0) << r.want;
}

TEST(GraphicsModule, SurfaceFromPixels) {
  module_context m;
  ASSERT_EQ(m.run("var px = new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]).buffer; 'ok'"),
            "ok");
  // The 16 bytes are pitch 8 times height 2. The format only labels them: they come back in the
  // same order, with no conversion to another layout.
  EXPECT_EQ(m.run("var s = graphics.surface_from_pixels({width: 2, height: 2, format: 'bgra32', pitch: 8, buffer: px});"
                  " [s.width, s.height, s.pitch, s.format, new Uint8Array(s.pixels()).join(' ')].join()"),
            "2,2,8,bgra32,1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16");
  // The surface holds a copy: the script's buffer may change.
  EXPECT_EQ(m.run("new Uint8Array(px)[0] = 99; new Uint8Array(s.pixels())[0]"), "1");
  struct invalid_case {
    const char *desc;
    const char *error;
  };
  // The module answers Invalid source itself, and what passes its checks is left to SDL, whose
  // message follows the InternalError. A height of 0.5 is cut to 0 and stopped by the module.
  // Pitch 4 needs just 8 bytes, so the length check passes, and SDL refuses it because two pixels
  // take 8 bytes a row.
  const invalid_case cases[] = {
      {"{width: 2, height: 2, format: 'nosuch', pitch: 8, buffer: px}", "ReferenceError: Invalid source."},
      {"{width: 2, height: 2, pitch: 8, buffer: px}", "ReferenceError: Invalid source."},
      {"{width: 2, height: 2, format: 'rgba32', pitch: 8}", "ReferenceError: Invalid source."},
      {"{width: 2, height: 2, format: 'rgba32', pitch: 8, buffer: new Uint8Array(16)}",
       "ReferenceError: Invalid source."},
      {"{width: 0, height: 2, format: 'rgba32', pitch: 8, buffer: px}", "ReferenceError: Invalid source."},
      {"{width: 2, height: 0.5, format: 'rgba32', pitch: 8, buffer: px}", "ReferenceError: Invalid source."},
      // Shorter than pitch x height: SDL would read past it.
      {"{width: 2, height: 3, format: 'rgba32', pitch: 8, buffer: px}", "ReferenceError: Invalid source."},
      {"{width: 2, height: 1, format: 'rgba32', pitch: 32, buffer: px}", "ReferenceError: Invalid source."},
      {"{width: 2, height: 2, format: 'rgba32', pitch: 4, buffer: px}",
       "InternalError: Unable to create surface: Parameter 'pitch' is invalid"},
      {"{width: -2, height: 2, format: 'rgba32', pitch: 8, buffer: px}",
       "InternalError: Unable to create surface: Parameter 'width' is invalid"},
  };
  for (const invalid_case &c : cases) {
    std::string src = std::string("graphics.surface_from_pixels(") + c.desc + ")";
    EXPECT_EQ(m.run(src.c_str()), c.error) << c.desc;
  }
}

TEST(GraphicsModule, MakeSurfaceAndItsFailure) {
  module_context m;
  // Fractions are cut, so 3.7 x 2.2 becomes 3 x 2, with a pitch of 12 and 24 bytes in all.
  EXPECT_EQ(m.run("var s = graphics.make_surface([3.7, 2.2]); [s.width, s.height, s.pitch, s.format,"
                  " new Uint8Array(s.pixels()).length].join()"),
            "3,2,12,rgba32,24");
  EXPECT_EQ(m.run("graphics.make_surface([-1, 2])"), "ReferenceError: Parameter 'width' is invalid");
  // An empty surface is valid and gives a buffer of length 0, unlike a negative size, which
  // throws.
  EXPECT_EQ(m.run("graphics.make_surface([0, 0]).pixels().byteLength"), "0");
  EXPECT_EQ(m.run("graphics.make_surface([2, 2]).scale([-3, 1])"), "ReferenceError: Parameter 'width' is invalid");
}

TEST(GraphicsModule, FillMapsTheColourOnTheSurfaceFormat) {
  module_context m;
  struct fill_case {
    const char *format;
    const char *colour;
    const char *bytes;
  };
  // Bytes are listed in memory order, so the same colour lands differently by format: argb32 puts
  // the alpha of 0.5 first, as 127. Values outside 0 to 1 are clamped, and rgb24 takes a colour
  // without alpha.
  const fill_case cases[] = {
      {"rgba32", "[0, 1, 0, 1]", "0,255,0,255"},     {"rgba32", "[2, -1, 0.5, 1]", "255,0,127,255"},
      {"bgra32", "[1, 0.5, 0, 1]", "0,127,255,255"}, {"argb32", "[1, 0, 0, 0.5]", "127,255,0,0"},
      {"rgb24", "[0.2, 0.4, 0.6]", "51,102,153"},
  };
  for (const fill_case &c : cases) {
    // The comparison stops after one pixel, 3 bytes for rgb24 and 4 for the rest, because a row
    // may be padded beyond its pixels.
    std::string src = std::string("var s = graphics.make_surface([1, 1]).convert('") + c.format + "'); s.fill(" +
                      c.colour + "); Array.from(new Uint8Array(s.pixels()).slice(0, " +
                      (std::string(c.format) == "rgb24" ? "3" : "4") + ")).join()";
    EXPECT_EQ(m.run(src.c_str()), c.bytes) << c.format << " " << c.colour;
  }
  // The rectangle's fractions are cut: x 1.9 becomes 1 and width 1.5 becomes 1, so just the middle
  // pixel turns blue. Rounding would have coloured the last one.
  EXPECT_EQ(m.run("var s = graphics.make_surface([3, 1]); s.fill([1, 0, 0, 1]); s.rect({x: 1.9, y: 0, width: 1.5,"
                  " height: 1}, [0, 0, 1, 1]); new Uint8Array(s.pixels()).join(' ')"),
            "255 0 0 255 0 0 255 255 255 0 0 255");
}

TEST(GraphicsModule, ConvertDupAndBlit) {
  module_context m;
  ASSERT_EQ(m.run("var s = graphics.surface_from_pixels({width: 2, height: 1, format: 'rgba32', pitch: 8,"
                  " buffer: new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]).buffer}); 'ok'"),
            "ok");
  EXPECT_EQ(m.run("var c = s.convert('bgra32'); c.format + ' ' + new Uint8Array(c.pixels()).join(' ')"),
            "bgra32 3 2 1 4 7 6 5 8");
  EXPECT_EQ(m.run("var c = s.convert('bgr565'); [c.format, c.pitch >= 2 * c.width].join()"), "bgr565,true");
  // The check is for a prefix, since the text after it comes from SDL.
  EXPECT_EQ(m.run("s.convert('nosuch')").rfind("InternalError: Convert failed: ", 0), 0u);
  EXPECT_EQ(m.run("var d = s.dup(); d.fill([0, 0, 0, 0]); new Uint8Array(s.pixels())[0] + ',' + d.format"), "1,rgba32");
  EXPECT_EQ(m.run("s.blit(undefined, {}, undefined)"), "ReferenceError: Argument must be a surface.");
  // The pitch is 16, so pixel (2, 2) starts at 2 * 16 + 2 * 4 = 40, and two pixels end at 48. The
  // source alphas are 4 and 8 and the bytes still arrive unchanged, which shows that blit copies
  // without blending.
  EXPECT_EQ(m.run("var big = graphics.make_surface([4, 4]); big.blit({x: 2, y: 2, width: 2, height: 1}, s);"
                  " Array.from(new Uint8Array(big.pixels()).slice(40, 48)).join(' ')"),
            "1 2 3 4 5 6 7 8");
}

// Whatever the formats, sizes and rects, SDL clips and converts: nothing is
// read or written outside a surface.
TEST(GraphicsModule, BlitAndScaleAcrossFormatsStayInBounds) {
  module_context m;
  ASSERT_EQ(m.run("var names = ['rgba32', 'argb32', 'bgra32', 'abgr32', 'rgb565', 'bgr565', 'rgb24', 'bgr24',"
                  " 'rgb332', 'rgba64', 'rgb48'];"
                  " var base = graphics.make_surface([5, 3]); base.fill([0.2, 0.4, 0.6, 0.8]);"
                  " var all = names.map(n => base.convert(n)); all.every(s => s.width === 5 && s.height === 3)"),
            "true");
  // The rectangles reach past the surfaces on several sides, in the target as well as the source.
  // The second blit reads from the surface it writes to and stretches a small part over all of it.
  // 11 formats by 11 by 2 modes make the 242 rounds.
  EXPECT_EQ(m.run("var n = 0; for (var a of all) for (var b of all) for (var mode of [undefined, 'linear']) {"
                  " a.blit({x: -2, y: 1, width: 9, height: 7}, b, {x: 3, y: -1, width: 4, height: 9}, mode);"
                  " b.blit(undefined, b, {x: 1, y: 1, width: 2, height: 1}, mode); n++; } n"),
            "242");
  // Scaling cuts the size to 7 x 2 and keeps the format of the source.
  EXPECT_EQ(
      m.run("all.map(s => s.scale([7.9, 2.5], 'linear')).map(s => s.width + 'x' + s.height + s.format).join()"),
      "7x2rgba32,7x2argb32,7x2bgra32,7x2abgr32,7x2rgb565,7x2bgr565,7x2rgb24,7x2bgr24,7x2rgb332,7x2rgba64,7x2rgb48");
  EXPECT_EQ(m.run("all.map(s => { s.fill([1, 1, 1, 1]); s.rect({x: -5, y: -5, width: 100, height: 100}, [0, 0, 0, 1]);"
                  " return s.pixels().byteLength === s.pitch * s.height; }).every(x => x)"),
            "true");
}

TEST(GraphicsModule, MembersOnOtherValuesThrowTypeErrors) {
  module_context m;
  ASSERT_EQ(m.run("var proto = vantrel.c_types.SDL_Surface; 'ok'"), "ok");
  // The members are called on a plain object, an object of another class, a number and null.
  // Getters have to be fetched through their property descriptors, because reading them normally
  // would run them on the prototype. The comparison covers the error class alone, not its text.
  for (const char *call : {"proto.fill.call({}, [1, 1, 1, 1])", "proto.pixels.call(graphics.make_rtree())",
                           "proto.blit.call(1, undefined, graphics.make_surface([1, 1]))",
                           "Object.getOwnPropertyDescriptor(proto, 'width').get.call({})",
                           "Object.getOwnPropertyDescriptor(proto, 'format').get.call(null)"}) {
    EXPECT_EQ(m.run(call).rfind("TypeError", 0), 0u) << call;
  }
  EXPECT_EQ(m.run("Object.keys(proto).join()"), "blit,scale,fill,rect,dup,pixels,convert");
  EXPECT_EQ(m.run("Object.getOwnPropertyNames(proto).join()"),
            "blit,scale,fill,rect,dup,pixels,convert,width,height,pitch,format");
}

TEST(GraphicsModule, FormatOutsideTheTableReadsUndefined) {
  module_context m;
  // The surface is made directly with SDL, to get a format that the module's table of names does
  // not list. Its format reads as undefined while the other properties keep working.
  set_global(m.ctx, "indexed", SDL_Surface2js(m.ctx, SDL_CreateSurface(2, 2, SDL_PIXELFORMAT_INDEX8)));
  EXPECT_EQ(m.run("String(indexed.format) + ' ' + indexed.width"), "undefined 2");
}

TEST(GraphicsModule, SaveChecksRowsBeforeWriting) {
  module_context m;
  std::string png = output_path("saved.png"), jpg = output_path("saved.jpg"), never = output_path("never.png");
  // A file left over from an earlier run would make the last check of this test fail.
  remove(never.c_str());
  set_global(m.ctx, "png_path", JS_NewString(m.ctx, png.c_str()));
  set_global(m.ctx, "jpg_path", JS_NewString(m.ctx, jpg.c_str()));
  set_global(m.ctx, "never", JS_NewString(m.ctx, never.c_str()));
  m.set_bytes("px", PIXELS);
  EXPECT_EQ(m.run("graphics.save_png(png_path, 3, 2, px, 12)"), "undefined");
  bytes file = read_file(png);
  decoded_image image;
  ASSERT_EQ(decode_image(file.data(), file.size(), image_limits{}, image), nullptr);
  expect_pixels("saved_png", W, H, image.pixels.get(), PIXELS);
  bytes grey(16 * 16 * 4, 128);
  m.set_bytes("grey", grey);
  EXPECT_EQ(m.run("graphics.save_jpg(jpg_path, 16, 16, grey, undefined, 0)"), "undefined");
  // The script received its copy above with alpha 128, so this changes just the expected pixels.
  for (size_t i = 3; i < grey.size(); i += 4) grey[i] = 255;  // JPEG keeps no alpha
  file = read_file(jpg);
  ASSERT_EQ(decode_image(file.data(), file.size(), image_limits{}, image), nullptr);
  expect_pixels("saved_jpg", 16, 16, image.pixels.get(), grey, 2);
  struct refused_case {
    const char *call;
    const char *error;
  };
  // 3 x 3 pixels need 36 bytes and px has 24; a stride of 16 needs 28. A string in place of a
  // buffer counts as too short. The last two calls have valid rows and fail when the file is
  // opened, so their message carries no reason.
  const refused_case cases[] = {
      {"graphics.save_png(never, 3, 3, px, 12)",
       "InternalError: Could not write png: pixel buffer is shorter than its rows"},
      {"graphics.save_png(never, 3, 2, px, 16)",
       "InternalError: Could not write png: pixel buffer is shorter than its rows"},
      {"graphics.save_png(never, 0, 2, px, 12)", "InternalError: Could not write png: image size is not positive"},
      {"graphics.save_png(never, 3, 2, px, -12)", "InternalError: Could not write png: stride is shorter than a row"},
      {"graphics.save_png(never, 3, 2, 'px', 12)",
       "InternalError: Could not write png: pixel buffer is shorter than its rows"},
      {"graphics.save_jpg(never, 4, 2, px, 0, 90)",
       "InternalError: Could not write jpg: pixel buffer is shorter than its rows"},
      {"graphics.save_jpg(never, 3, -2, px, 0, 90)", "InternalError: Could not write jpg: image size is not positive"},
      {"graphics.save_png('/nonexistent-folder/x.png', 3, 2, px, 12)", "InternalError: Could not write png"},
      {"graphics.save_jpg('/nonexistent-folder/x.jpg', 3, 2, px, 0, 90)", "InternalError: Could not write jpg"},
  };
  for (const refused_case &c : cases) EXPECT_EQ(m.run(c.call), c.error) << c.call;
  EXPECT_TRUE(read_file(never).empty()) << "nothing was written for refused rows";
}

TEST(GraphicsModule, RectpackAndHslThroughScript) {
  module_context m;
  EXPECT_EQ(m.run("JSON.stringify(graphics.rectpack(64, 64, [[32, 32], [32, 32], [64, 32]]).map(p => p.length))"),
            "[2,2,2]");
  // Script sees undefined both when the rectangles do not fit and when the sizes are invalid, so
  // the two results of rect_pack are not told apart here.
  EXPECT_EQ(m.run("String(graphics.rectpack(16, 16, [[32, 32]]))"), "undefined");
  EXPECT_EQ(m.run("String(graphics.rectpack(16, 16, [[-4, 2]]))"), "undefined");
  EXPECT_EQ(m.run("String(graphics.rectpack(0, 16, [[1, 1]]))"), "undefined");
  // Sizes may be given as objects with x and y as well as arrays, and fractions are cut, so this
  // places 16 x 16 in 16 x 16.
  EXPECT_EQ(m.run("JSON.stringify(graphics.rectpack(16.9, 16, [{x: 16.5, y: 16}]))"), "[[0,0]]");
  EXPECT_EQ(m.run("JSON.stringify(graphics.hsl_to_rgb(-30, 1, 0.5))"), "[1,0,0.5,1]");
}

}  // namespace
