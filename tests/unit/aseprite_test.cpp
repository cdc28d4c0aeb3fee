// The Aseprite reader over documents built in code: the load checks and their
// texts, tags, compositing of every pixel kind, and malformed documents.
#include "aseprite/aseprite.h"
#include <gtest/gtest.h>
#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include "support/aseprite_writer.h"

namespace {

using pixel = std::array<int, 4>;

// Feeds aseprite_load with documents assembled in memory and checks either the composited pixels
// and tags or the exact error text. The small builders fill in header, layer and cel records,
// which the ase_ writer functions turn into bytes; the loaded document is then read back one RGBA
// pixel at a time. Failure tests mostly take a good document and overwrite fields at fixed
// offsets, so that a chosen check is the one that trips. The error text belongs to the calling
// thread and is replaced by its next load, so it is read straight after the load it describes.
ase_bytes rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {r, g, b, a}; }

pixel at(const aseprite_document &doc, size_t frame, int x, int y) {
  // Rows are packed without padding at four bytes a pixel: on a canvas 3 wide, pixel (2, 0) starts
  // at byte 8. Nothing is range checked here, so the caller must pass a frame and a position that
  // exist.
  const uint8_t *p = doc.frames[frame].pixels.data() + (size_t(y) * size_t(doc.width) + size_t(x)) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Gives null when the reader refuses the bytes and reports nothing itself, so failure tests can
// use it too.
std::unique_ptr<aseprite_document> load(const ase_bytes &bytes, const aseprite_options &options = {}) {
  return aseprite_load(bytes.data(), bytes.size(), options);
}

// Loads, or fails the test with the reader's reason.
std::unique_ptr<aseprite_document> load_ok(const ase_bytes &bytes) {
  auto doc = load(bytes);
  // The fatal ASSERT macros need a function returning void, so this one records the failure and
  // goes on. Null can therefore come back, and callers assert on the result before they use it.
  EXPECT_TRUE(doc) << aseprite_GetError();
  return doc;
}

// The depth is in bits per pixel: 32 for RGBA, 16 for a grey value with alpha, 8 for palette
// indices.
ase_header canvas(uint16_t w, uint16_t h, uint16_t depth = 32) {
  ase_header header;
  header.width = w;
  header.height = h;
  header.depth = depth;
  return header;
}

// Flag 1 makes the layer visible, type 1 makes it a group, and level is its nesting depth below
// the groups listed before it.
ase_layer layer_named(const char *name, uint16_t flags = 1, uint16_t type = 0, uint16_t level = 0) {
  ase_layer l;
  l.name = name;
  l.flags = flags;
  l.type = type;
  l.level = level;
  return l;
}

// The position is signed because a cel may start left of or above the canvas.
ase_cel cel_at(uint16_t layer, int16_t x = 0, int16_t y = 0, uint8_t opacity = 255) {
  ase_cel c;
  c.layer = layer;
  c.x = x;
  c.y = y;
  c.opacity = opacity;
  return c;
}

// One frame, one layer, one raw 2 x 2 red cel.
ase_bytes small_document() {
  return ase_document(canvas(2, 2), {{100, {ase_layer_chunk(layer_named("a")),
                                            ase_raw_cel(cel_at(0), 2, 2, ase_fill(2, 2, rgba(255, 0, 0, 255)))}}});
}

// The format stores numbers low byte first, so 0xA5E1 is written as E1 A5. The bytes are
// overwritten in place and must already exist; the document's length does not change.
void put_u16_at(ase_bytes &b, size_t at, unsigned v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

void put_u32_at(ase_bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Here n must not exceed the size of b, or the end iterator would lie outside it.
ase_bytes prefix(const ase_bytes &b, size_t n) { return ase_bytes(b.begin(), b.begin() + long(n)); }

// The file header takes 128 bytes and the first frame follows. Inside a frame the size is at
// offset 0, the magic number at 4 and the chunk count at 12.
const size_t FIRST_FRAME = 128;

// Allocation hook that denies the one kind the context points to and allows the others, whatever
// their size. The pointed-to value has to live until the load returns.
bool refuse(void *context, aseprite_allocation what, size_t) {
  return what != *static_cast<aseprite_allocation *>(context);
}

// Four bytes hold just the file size field and end before the magic number at offset 4.
TEST(AsepriteLoad, FourBytesAreTooSmall) {
  const uint8_t four[4] = {0x80, 0, 0, 0};
  EXPECT_FALSE(aseprite_load(four, sizeof four));
  EXPECT_STREQ(aseprite_GetError(), "Invalid memory buffer or size too small.");
}

// One document and the error it must give. The bytes come from a function so that they are built
// when the case runs; the refused kind counts only when refuse_allocation is set.
struct check_case {
  const char *name;
  std::function<ase_bytes()> bytes;
  bool refuse_allocation;
  aseprite_allocation refused;
  const char *error;
};

// Each document breaks one check and, where it can, a later one too: the
// earlier check is the one reported.
TEST(AsepriteLoad, SevenChecksInOrder) {
  // The order is buffer size, file magic, document allocation, depth, frame allocation, frame
  // magic. The file magic fills bytes 4 and 5, so five bytes are too few, while six are enough to
  // reach the magic check.
  const check_case cases[] = {
      {"no bytes", [] { return ase_bytes(); }, false, ASEPRITE_ALLOC_DOCUMENT, "Invalid memory buffer or size too small."},
      {"five bytes", [] { return ase_bytes{0, 0, 0, 0, 0xE0}; }, false, ASEPRITE_ALLOC_DOCUMENT,
       "Invalid memory buffer or size too small."},
      {"magic", [] {
         ase_bytes b = small_document();
         // This differs from the real magic 0xA5E0 in the low byte, and the six-byte case differs
         // in the high byte, so both bytes have to be compared.
         put_u16_at(b, 4, 0xA5E1);
         // The depth is wrong too and the document allocation is refused, yet the magic number is
         // reported.
         put_u16_at(b, 12, 24);
         return b;
       }, true, ASEPRITE_ALLOC_DOCUMENT, "Incorrect magic number. Not a valid Aseprite file."},
      {"magic in six bytes", [] { return ase_bytes{6, 0, 0, 0, 0xE0, 0xA4}; }, false, ASEPRITE_ALLOC_DOCUMENT,
       "Incorrect magic number. Not a valid Aseprite file."},
      {"document allocation", [] {
         ase_bytes b = small_document();
         // With the bad depth in place as well, the case shows that the document is allocated
         // before the depth is looked at.
         put_u16_at(b, 12, 24);
         return b;
       }, true, ASEPRITE_ALLOC_DOCUMENT, "Failed to allocate memory for aseprite import."},
      {"depth 24", [] {
         ase_bytes b = small_document();
         put_u16_at(b, 12, 24);
         // The frame magic is broken and the frame allocation refused, so the depth check has to
         // come before both.
         put_u16_at(b, FIRST_FRAME + 4, 0);
         return b;
       }, true, ASEPRITE_ALLOC_FRAMES, "Unsupported bits per pixel."},
      {"depth 33", [] {
         ase_bytes b = small_document();
         // 33 / 8 is 4 in whole numbers, so a check on bytes per pixel alone would take this depth
         // for 32.
         put_u16_at(b, 12, 33);
         return b;
       }, false, ASEPRITE_ALLOC_DOCUMENT, "Unsupported bits per pixel."},
      {"frame allocation", [] {
         ase_bytes b = small_document();
         // The zeroed frame magic must go unnoticed, because the frames are allocated before the
         // first one is read.
         put_u16_at(b, FIRST_FRAME + 4, 0);
         return b;
       }, true, ASEPRITE_ALLOC_FRAMES, "Failed to allocate memory for frames."},
      {"frame magic", [] {
         ase_bytes b = small_document();
         // One above the real frame magic, 0xF1FA.
         put_u16_at(b, FIRST_FRAME + 4, 0xF1FB);
         put_u32_at(b, FIRST_FRAME, 3);  // a frame size that is wrong as well
         return b;
       }, false, ASEPRITE_ALLOC_DOCUMENT, "Frame is not an aseprite magic number."},
  };
  for (const check_case &c : cases) {
    SCOPED_TRACE(c.name);
    aseprite_options options;
    // The hook takes its context as a pointer to non-const, and the case is const, so a local copy
    // is passed. It outlives the load below.
    aseprite_allocation refused = c.refused;
    if (c.refuse_allocation) {
      options.allow_allocation = refuse;
      options.context = &refused;
    }
    ase_bytes bytes = c.bytes();
    // An empty vector may still return a non-null data pointer, so null is passed explicitly.
    EXPECT_FALSE(aseprite_load(bytes.empty() ? nullptr : bytes.data(), bytes.size(), options));
    EXPECT_STREQ(aseprite_GetError(), c.error);
  }
}

TEST(AsepriteLoad, ErrorIsEmptiedByTheNextLoad) {
  EXPECT_FALSE(aseprite_load(nullptr, 0));
  // Without a text left by the failed load, the empty text after the good one would prove nothing.
  ASSERT_STRNE(aseprite_GetError(), "");
  ase_bytes good = small_document();
  EXPECT_TRUE(load(good));
  EXPECT_STREQ(aseprite_GetError(), "");
}

TEST(AsepriteLoad, NullBytesWithASizeAreRejected) {
  // The pointer is checked as well as the size: 4096 bytes would be plenty if they existed.
  EXPECT_FALSE(aseprite_load(nullptr, 4096));
  EXPECT_STREQ(aseprite_GetError(), "Invalid memory buffer or size too small.");
}

TEST(AsepriteError, TextIsCutAt255AndNullEmptiesIt) {
  // Of the 300 characters the first 255 are kept and the last 45 dropped.
  std::string longer(300, 'x');
  aseprite_set_error(longer.c_str());
  EXPECT_EQ(std::string(aseprite_GetError()), std::string(255, 'x'));
  aseprite_set_error(nullptr);
  EXPECT_STREQ(aseprite_GetError(), "");
  // A text is set again first, so that aseprite_clear_error has something to remove.
  aseprite_set_error("reason");
  aseprite_clear_error();
  EXPECT_STREQ(aseprite_GetError(), "");
}

TEST(AsepriteLoad, TagsKeepRangeDirectionAndRepeat) {
  ase_bytes red = ase_fill(1, 1, rgba(255, 0, 0, 255));
  std::vector<ase_frame> frames;
  for (uint16_t i = 0; i < 4; i++) {
    ase_frame f;
    // The frames last 100, 150, 200 and 250 ms, so a duration taken from the wrong frame is
    // noticed.
    f.duration_ms = uint16_t(100 + 50 * i);
    // The layer and the tags are written in the first frame and hold for the whole document, while
    // each frame brings its own cel.
    if (i == 0) {
      f.chunks.push_back(ase_layer_chunk(layer_named("body")));
      // A tag lists its name, first frame, last frame, direction and repeat count. Direction 2 is
      // ping-pong and 0 is forward; both ends of the range are included.
      f.chunks.push_back(ase_tags_chunk({{"idle", 0, 1, 2, 0}, {"run", 2, 3, 0, 3}}));
    }
    f.chunks.push_back(ase_raw_cel(cel_at(0), 1, 1, red));
    frames.push_back(f);
  }
  auto doc = load_ok(ase_document(canvas(1, 1), frames));
  ASSERT_TRUE(doc);
  // The tags are bound by index just below, so a wrong count has to stop the test here.
  ASSERT_EQ(doc->tags.size(), 2u);
  const aseprite_tag &idle = doc->tags[0], &run = doc->tags[1];
  EXPECT_EQ(idle.name, "idle");
  EXPECT_EQ(idle.from, 0);
  EXPECT_EQ(idle.to, 1);
  EXPECT_EQ(idle.direction, ASEPRITE_PINGPONG);
  EXPECT_EQ(idle.repeat, 0);
  EXPECT_EQ(run.name, "run");
  EXPECT_EQ(run.from, 2);
  EXPECT_EQ(run.to, 3);
  EXPECT_EQ(run.direction, ASEPRITE_FORWARD);
  EXPECT_EQ(run.repeat, 3);
  ASSERT_EQ(doc->frames.size(), 4u);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(doc->frames[size_t(i)].duration_ms, 100 + 50 * i);
    EXPECT_EQ(at(*doc, size_t(i), 0, 0), (pixel{255, 0, 0, 255}));
  }
}

TEST(AsepriteComposite, UpperLayerCoversLowerWhereOpaque) {
  // The upper cel starts at x = 1 and holds one opaque blue and one fully clear pixel. Red must
  // therefore show at x = 0, outside that cel, and at x = 2, through its clear pixel.
  ase_bytes doc_bytes = ase_document(
      canvas(3, 1), {{100, {ase_layer_chunk(layer_named("under")), ase_layer_chunk(layer_named("over")),
                            ase_raw_cel(cel_at(0), 3, 1, ase_fill(3, 1, rgba(255, 0, 0, 255))),
                            ase_raw_cel(cel_at(1, 1), 2, 1, {0, 0, 255, 255, 0, 0, 0, 0})}}});
  auto doc = load_ok(doc_bytes);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->width, 3);
  EXPECT_EQ(doc->height, 1);
  EXPECT_EQ(at(*doc, 0, 0, 0), (pixel{255, 0, 0, 255}));
  EXPECT_EQ(at(*doc, 0, 1, 0), (pixel{0, 0, 255, 255}));
  EXPECT_EQ(at(*doc, 0, 2, 0), (pixel{255, 0, 0, 255}));
}

TEST(AsepriteComposite, CelsWithoutALayerCelLeaveTheCanvasClear) {
  auto doc = load_ok(ase_document(canvas(2, 1), {{100, {ase_layer_chunk(layer_named("empty"))}}}));
  ASSERT_TRUE(doc);
  // A canvas nothing is drawn on is zero in colour as well as in alpha.
  EXPECT_EQ(at(*doc, 0, 0, 0), (pixel{0, 0, 0, 0}));
  EXPECT_EQ(at(*doc, 0, 1, 0), (pixel{0, 0, 0, 0}));
}

// Layers by index: one pixel column each, so each layer's visibility reads
// back on its own column.
TEST(AsepriteComposite, HiddenLayersAndEverythingInHiddenGroupsAreSkipped) {
  // A hidden group hides what is nested in it at any depth, even a visible group and that group's
  // own children. The next layer at level 0 ends its reach. A hidden layer in a shown group hides
  // just itself.
  struct {
    ase_layer layer;
    bool drawn;
  } layers[] = {
      {layer_named("shown"), true},
      {layer_named("hidden", 0), false},
      {layer_named("hidden group", 0, 1), false},
      {layer_named("in hidden group", 1, 0, 1), false},
      {layer_named("group in hidden group", 1, 1, 1), false},
      {layer_named("two deep in hidden group", 1, 0, 2), false},
      {layer_named("shown group", 1, 1), true},
      {layer_named("in shown group", 1, 0, 1), true},
      {layer_named("hidden in shown group", 0, 0, 1), false},
      {layer_named("back at the top", 1, 0, 0), true},
  };
  // The layer count is also the canvas width, as layer i draws at column i.
  const uint16_t n = uint16_t(std::size(layers));
  ase_frame frame;
  // Layers go in before the cels, because a cel that names a layer not yet read is an error.
  for (const auto &l : layers) frame.chunks.push_back(ase_layer_chunk(l.layer));
  // Groups get a cel here too, which must not be drawn. The blue value equals the layer index, so
  // a pixel that lands in the wrong column is told apart.
  for (uint16_t i = 0; i < n; i++)
    frame.chunks.push_back(ase_raw_cel(cel_at(i, int16_t(i)), 1, 1, rgba(10, 20, uint8_t(i), 255)));
  auto doc = load_ok(ase_document(canvas(n, 1), {frame}));
  ASSERT_TRUE(doc);
  for (uint16_t i = 0; i < n; i++) {
    SCOPED_TRACE(layers[i].layer.name);
    bool group = layers[i].layer.type == 1;
    // A group shows nothing of its own even when it is visible, so its column stays clear although
    // the table marks it as drawn.
    pixel expected = layers[i].drawn && !group ? pixel{10, 20, i, 255} : pixel{0, 0, 0, 0};
    EXPECT_EQ(at(*doc, 0, i, 0), expected);
  }
}

TEST(AsepriteComposite, LinkedCelsShowTheImageOfAnEarlierFrame) {
  // The half transparent second pixel has to come through unchanged, as it is drawn over a clear
  // canvas.
  ase_bytes pixels = {1, 2, 3, 255, 4, 5, 6, 128};
  ase_cel moved = cel_at(0, 5, 5);  // a link shows the earlier cel's place
  // The third frame links to the second, which is itself a link to the first, so links have to be
  // followed through to a real image.
  ase_bytes bytes =
      ase_document(canvas(2, 1), {{100, {ase_layer_chunk(layer_named("a")), ase_zlib_cel(cel_at(0), 2, 1, pixels)}},
                                  {100, {ase_linked_cel(moved, 0)}},
                                  {100, {ase_linked_cel(moved, 1)}}});
  auto doc = load_ok(bytes);
  ASSERT_TRUE(doc);
  for (size_t f = 0; f < 3; f++) {
    EXPECT_EQ(at(*doc, f, 0, 0), (pixel{1, 2, 3, 255}));
    EXPECT_EQ(at(*doc, f, 1, 0), (pixel{4, 5, 6, 128}));
  }
}

TEST(AsepriteComposite, RawAndZlibCelsGiveTheSamePixels) {
  ase_bytes pixels;
  // The bytes run 0, 5, 10 up to 47 * 5 = 235. None repeats, so swapped rows, columns or channels
  // would be noticed.
  for (int i = 0; i < 4 * 3 * 4; i++) pixels.push_back(uint8_t(i * 5));
  // Each fourth byte is alpha. At 255 the pixels pass through compositing unchanged and the result
  // can be compared with the input byte for byte.
  for (int i = 3; i < 48; i += 4) pixels[size_t(i)] = 255;
  for (bool zlib : {false, true}) {
    SCOPED_TRACE(zlib ? "zlib" : "raw");
    ase_bytes cel = zlib ? ase_zlib_cel(cel_at(0), 4, 3, pixels) : ase_raw_cel(cel_at(0), 4, 3, pixels);
    auto doc = load_ok(ase_document(canvas(4, 3), {{100, {ase_layer_chunk(layer_named("a")), cel}}}));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->frames[0].pixels, pixels);
  }
}

TEST(AsepriteComposite, IndexedPixelsUseThePaletteAndTheTransparentIndex) {
  // Entry 0 is an opaque grey, so if the transparent index were drawn it would cover the red layer
  // with 9, 9, 9.
  std::vector<ase_rgba> colours = {{9, 9, 9, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 128}};
  // The same colours in three palette chunk forms. The old forms carry no alpha, so their entries
  // come out opaque, even those given alpha 0 here. The six bit form runs from 0 to 63, and 63 has
  // to widen to 255.
  struct {
    const char *name;
    ase_bytes palette;
    pixel green;
  } palettes[] = {
      {"new", ase_palette_chunk(0, colours), {0, 255, 0, 255}},
      {"old", ase_old_palette_chunk(colours, false), {0, 255, 0, 255}},
      {"old six bits", ase_old_palette_chunk({{9, 9, 9, 0}, {63, 0, 0, 0}, {0, 63, 0, 0}}, true), {0, 255, 0, 255}},
  };
  for (const auto &p : palettes) {
    SCOPED_TRACE(p.name);
    ase_header header = canvas(3, 1, 8);
    // Index 0 in the upper cel means no pixel, while its index 2 is drawn as green.
    header.transparent_index = 0;
    ase_bytes bytes = ase_document(header, {{100, {p.palette, ase_layer_chunk(layer_named("under")),
                                                   ase_layer_chunk(layer_named("over")),
                                                   ase_raw_cel(cel_at(0), 3, 1, {1, 1, 1}),
                                                   ase_raw_cel(cel_at(1), 3, 1, {0, 2, 0})}}});
    auto doc = load_ok(bytes);
    ASSERT_TRUE(doc);
    EXPECT_EQ(at(*doc, 0, 0, 0), (pixel{255, 0, 0, 255}));  // index 0 shows the layer below
    EXPECT_EQ(at(*doc, 0, 1, 0), p.green);
    EXPECT_EQ(at(*doc, 0, 2, 0), (pixel{255, 0, 0, 255}));
  }
}

TEST(AsepriteComposite, TransparentIndexAloneGivesAlphaZero) {
  ase_header header = canvas(2, 1, 8);
  // Entry 3 is opaque in the palette but gives a pixel of four zeros, colour included. Index 0 is
  // then an ordinary colour, so the transparent index must come from the header and not be taken
  // as 0.
  header.transparent_index = 3;
  ase_bytes bytes = ase_document(
      header, {{100, {ase_palette_chunk(0, {{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}, {4, 4, 4, 255}}),
                      ase_layer_chunk(layer_named("a")), ase_raw_cel(cel_at(0), 2, 1, {3, 0})}}});
  auto doc = load_ok(bytes);
  ASSERT_TRUE(doc);
  EXPECT_EQ(at(*doc, 0, 0, 0), (pixel{0, 0, 0, 0}));
  EXPECT_EQ(at(*doc, 0, 1, 0), (pixel{1, 1, 1, 255}));
}

TEST(AsepriteComposite, GrayscaleSpreadsItsValueOverRgb) {
  // At 16 bits a pixel is two bytes, value then alpha: 100, 255 and 30, 200.
  ase_bytes bytes = ase_document(canvas(2, 1, 16), {{100, {ase_layer_chunk(layer_named("a")),
                                                          ase_zlib_cel(cel_at(0), 2, 1, {100, 255, 30, 200})}}});
  auto doc = load_ok(bytes);
  ASSERT_TRUE(doc);
  EXPECT_EQ(at(*doc, 0, 0, 0), (pixel{100, 100, 100, 255}));
  EXPECT_EQ(at(*doc, 0, 1, 0), (pixel{30, 30, 30, 200}));
}

TEST(AsepriteComposite, CelsAreClippedToTheCanvas) {
  ase_bytes pixels;
  // The red value numbers the 3 x 3 pixels row by row: 0 1 2, then 3 4 5, then 6 7 8.
  for (uint8_t i = 0; i < 9; i++) {
    ase_bytes p = rgba(i, 0, 0, 255);
    pixels.insert(pixels.end(), p.begin(), p.end());
  }
  // With the cel at (-1, -1), canvas pixel (0, 0) shows cel pixel (1, 1), number 4, and canvas
  // pixel (1, 1) shows number 8. At (-3, 0) and (2, 2) the cel just misses the canvas. In the last
  // case 32767 + 3 no longer fits 16 bits, so the cel's far edge needs a wider type.
  struct {
    int16_t x, y;
    pixel top_left, bottom_right;
  } cases[] = {
      {-1, -1, {4, 0, 0, 255}, {8, 0, 0, 255}},
      {1, 1, {0, 0, 0, 0}, {0, 0, 0, 255}},
      {-3, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {2, 2, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {-32768, 32767, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    auto doc = load_ok(
        ase_document(canvas(2, 2), {{100, {ase_layer_chunk(layer_named("a")), ase_raw_cel(cel_at(0, c.x, c.y), 3, 3, pixels)}}}));
    ASSERT_TRUE(doc);
    EXPECT_EQ(at(*doc, 0, 0, 0), c.top_left);
    EXPECT_EQ(at(*doc, 0, 1, 1), c.bottom_right);
  }
}

TEST(AsepriteComposite, HalfOpacityBlendsWithinOne) {
  // Red over blue at opacity 128 gives 255 * 128 / 255 = 128 red and 127 blue. Both opacities
  // multiply: 128 * 128 / 255 is about 64, which leaves 191 blue.
  struct {
    const char *name;
    uint32_t header_flags;
    uint8_t cel_opacity, layer_opacity;
    pixel expected;
  } cases[] = {
      {"cel", 1, 128, 255, {128, 0, 127, 255}},
      {"layer", 1, 255, 128, {128, 0, 127, 255}},
      {"layer opacity not valid", 0, 255, 128, {255, 0, 0, 255}},
      {"both", 1, 128, 128, {64, 0, 191, 255}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ase_header header = canvas(1, 1);
    // Bit 0 of the header flags says that layer opacities are valid. Without it the layer's 128 is
    // ignored and red covers fully.
    header.flags = c.header_flags;
    ase_layer over = layer_named("over");
    over.opacity = c.layer_opacity;
    auto doc = load_ok(ase_document(header, {{100, {ase_layer_chunk(layer_named("blue")), ase_layer_chunk(over),
                                                    ase_raw_cel(cel_at(0), 1, 1, rgba(0, 0, 255, 255)),
                                                    ase_raw_cel(cel_at(1, 0, 0, c.cel_opacity), 1, 1,
                                                                rgba(255, 0, 0, 255))}}}));
    ASSERT_TRUE(doc);
    pixel got = at(*doc, 0, 0, 0);
    // One step of difference is allowed per channel, since the rounding of the blend is not fixed
    // by this test.
    for (int k = 0; k < 4; k++) EXPECT_NEAR(got[size_t(k)], c.expected[size_t(k)], 1) << "channel " << k;
  }
}

TEST(AsepriteComposite, HalfOpacityOverNothingKeepsTheColour) {
  auto doc = load_ok(ase_document(canvas(1, 1), {{100, {ase_layer_chunk(layer_named("a")),
                                                        ase_raw_cel(cel_at(0, 0, 0, 128), 1, 1,
                                                                    rgba(200, 100, 50, 255))}}}));
  ASSERT_TRUE(doc);
  // The colour is not multiplied by alpha: 200 stays 200 and only the alpha becomes 128. Blending
  // with the clear canvas as if it were black would darken it to about 100.
  EXPECT_EQ(at(*doc, 0, 0, 0), (pixel{200, 100, 50, 128}));
}

TEST(AsepriteComposite, ZIndexMovesACelAboveLaterLayers) {
  ase_cel raised = cel_at(0);
  // The format orders cels by layer index plus z. Here that is 0 + 1 against 1 + 0, a tie, which
  // goes to the cel with the higher z, so red ends up on top.
  raised.z = 1;
  auto doc = load_ok(ase_document(canvas(1, 1), {{100, {ase_layer_chunk(layer_named("a")), ase_layer_chunk(layer_named("b")),
                                                        ase_raw_cel(raised, 1, 1, rgba(255, 0, 0, 255)),
                                                        ase_raw_cel(cel_at(1), 1, 1, rgba(0, 255, 0, 255))}}}));
  ASSERT_TRUE(doc);
  EXPECT_EQ(at(*doc, 0, 0, 0), (pixel{255, 0, 0, 255}));
}

TEST(AsepriteLoad, OtherChunksUserDataAndSlicesAreReadPast) {
  ase_rgba colour = {1, 2, 3, 4};
  // The cel comes last on purpose: if one of the chunks before it were stepped over by the wrong
  // length, its pixel would be lost. Chunk 0x7777 is of an unknown type and has no contents beyond
  // its header.
  ase_bytes bytes = ase_document(
      canvas(1, 1), {{100, {ase_chunk(0x2007, {1, 0, 0, 0, 0, 0, 0, 0}), ase_layer_chunk(layer_named("a")),
                            ase_user_data_chunk("note", &colour), ase_slice_chunk("hit", {{0, 0, 0, 1, 1}}),
                            ase_chunk(0x7777, {}), ase_raw_cel(cel_at(0), 1, 1, rgba(7, 8, 9, 255))}}});
  auto doc = load_ok(bytes);
  ASSERT_TRUE(doc);
  EXPECT_EQ(at(*doc, 0, 0, 0), (pixel{7, 8, 9, 255}));
}

// One broken document and its reason. The limits function adjusts the reader's limits before the
// load, for documents that are well formed but too large for them.
struct malformed_case {
  const char *name;
  std::function<ase_bytes()> bytes;
  std::function<void(aseprite_limits &)> limits;
  const char *error;
};

// The layer is put in front of the given chunks, so cels among them can use layer 0. The list is
// taken by value because it is changed here.
ase_bytes one_layer_frame(std::vector<ase_bytes> more, ase_header header = canvas(2, 2)) {
  more.insert(more.begin(), ase_layer_chunk(layer_named("a")));
  return ase_document(header, {{100, more}});
}

// A chunk begins with its own size in four bytes. Just that field is changed; the contents stay
// those of a real 1 x 1 cel.
ase_bytes cel_chunk_with_size(uint32_t size) {
  ase_bytes c = ase_raw_cel(cel_at(0), 1, 1, rgba(1, 1, 1, 1));
  put_u32_at(c, 0, size);
  return c;
}

ase_bytes properties_user_data(uint32_t size) {
  // Flag 4 announces properties. What follows is their declared size and a count of zero property
  // maps, 8 bytes in all, so a declared size of 100 runs past the chunk.
  ase_bytes p = {4, 0, 0, 0};
  for (int i = 0; i < 4; i++) p.push_back(uint8_t(size >> (8 * i)));
  p.insert(p.end(), {0, 0, 0, 0});
  return ase_chunk(0x2020, p);
}

// Sixteen bytes of red pixels, used as good cel contents and, passed uncompressed, as data that is
// not a zlib stream: its first byte, 255, cannot start one.
const ase_bytes RED4 = ase_fill(2, 2, {255, 0, 0, 255});

// The table goes from the file header through frames, chunks, cels, tags and palettes to the
// reader's limits. Patched offsets count from the start of the document or, for a single chunk,
// from the start of its six-byte header.
std::vector<malformed_case> malformed_cases() {
  // Leaves the default limits alone. The decoded size cases set a cap one byte short instead: the
  // canvas needs 16 bytes and gets 15, and canvas plus compressed cel need 32 and get 31.
  auto none = [](aseprite_limits &) {};
  return {
      {"6-byte header", [] { return prefix(small_document(), 6); }, none,
       "header runs past the end of the data"},
      {"127-byte header", [] { return prefix(small_document(), 127); }, none,
       "header runs past the end of the data"},
      {"frames past the end", [] {
         ase_bytes b = small_document();
         // The frame count is at offset 6. Forty frame headers of 16 bytes take 640 bytes, more
         // than the document holds.
         put_u16_at(b, 6, 40);
         return b;
       }, none, "frames run past the end of the data"},
      {"frame header past the end", [] {
         ase_bytes b = small_document();
         // Two frames are announced, and after the first there are 15 bytes, one short of a frame
         // header. The data is long enough for two bare headers, so the count check lets it
         // through.
         put_u16_at(b, 6, 2);
         b.resize(b.size() + 15);
         return b;
       }, none, "frame header runs past the end of the data"},
      {"frame past the end", [] {
         ase_bytes b = small_document();
         // The frame still declares its full size, which now ends one byte after the data.
         b.pop_back();
         return b;
       }, none, "frame runs past the end of the data"},
      {"frame under its header", [] {
         ase_bytes b = small_document();
         // A frame's size includes its 16-byte header, so 15 is the largest value that is too
         // small.
         put_u32_at(b, FIRST_FRAME, 15);
         return b;
       }, none, "frame smaller than its header"},
      {"chunk under 6 bytes", [] { return one_layer_frame({cel_chunk_with_size(5)}); }, none,
       "chunk smaller than its header"},
      {"chunk beyond its frame", [] { return one_layer_frame({cel_chunk_with_size(200)}); }, none,
       "chunk runs past its frame"},
      {"more chunks than the frame holds", [] {
         ase_bytes b = small_document();
         // The frame holds two chunks, so the third would begin exactly where the frame ends.
         put_u32_at(b, FIRST_FRAME + 12, 3);
         return b;
       }, none, "chunk runs past its frame"},
      {"layer index out of range", [] { return one_layer_frame({ase_raw_cel(cel_at(1), 1, 1, rgba(1, 1, 1, 1))}); }, none,
       "cel on a layer that does not exist"},
      {"cel before any layer", [] {
         // The frame has no layer chunk at all, so even layer 0 does not exist.
         return ase_document(canvas(1, 1), {{100, {ase_raw_cel(cel_at(0), 1, 1, rgba(1, 1, 1, 1))}}});
       }, none, "cel on a layer that does not exist"},
      {"link to the current frame", [] { return one_layer_frame({ase_linked_cel(cel_at(0), 0)}); }, none,
       "linked cel points at the current or a later frame"},
      {"link to a later frame", [] {
         // The later frame does have a cel on that layer; the direction of the link alone makes it
         // invalid.
         return ase_document(canvas(1, 1), {{100, {ase_layer_chunk(layer_named("a")), ase_linked_cel(cel_at(0), 1)}},
                                            {100, {ase_raw_cel(cel_at(0), 1, 1, rgba(1, 1, 1, 1))}}});
       }, none, "linked cel points at the current or a later frame"},
      {"link to a frame without the layer's cel", [] {
         // The link points backwards as it should, but the first frame has the layer without a cel
         // on it.
         return ase_document(canvas(1, 1), {{100, {ase_layer_chunk(layer_named("a"))}},
                                            {100, {ase_linked_cel(cel_at(0), 0)}}});
       }, none, "linked cel points at a frame with no cel on its layer"},
      {"inflated cel too short", [] { return one_layer_frame({ase_compressed_cel(cel_at(0), 2, 2, ase_zlib(ase_bytes(15, 1)))}); },
       none, "inflated cel is not width x height x bytes per pixel"},
      {"inflated cel a byte too long", [] { return one_layer_frame({ase_compressed_cel(cel_at(0), 2, 2, ase_zlib(ase_bytes(17, 1)))}); },
       none, "inflated cel is not width x height x bytes per pixel"},
      {"inflated cel far too long", [] { return one_layer_frame({ase_compressed_cel(cel_at(0), 2, 2, ase_zlib(ase_bytes(4096, 1)))}); },
       none, "inflated cel is not width x height x bytes per pixel"},
      {"compressed cel cut short", [] {
         ase_bytes z = ase_zlib(RED4);
         // A zlib stream ends in a four-byte checksum, so cutting five bytes also takes the last
         // byte of the compressed data.
         z.resize(z.size() - 5);
         return one_layer_frame({ase_compressed_cel(cel_at(0), 2, 2, z)});
       }, none, "compressed cel is corrupt"},
      {"compressed cel not zlib", [] { return one_layer_frame({ase_compressed_cel(cel_at(0), 2, 2, RED4)}); }, none,
       "compressed cel is corrupt"},
      {"compressed cel with a wrong checksum", [] {
         ase_bytes z = ase_zlib(RED4);
         // The last byte is part of the checksum. The pixels themselves still inflate correctly,
         // so only a compared checksum reveals the change.
         z.back() ^= 1;
         return one_layer_frame({ase_compressed_cel(cel_at(0), 2, 2, z)});
       }, none, "compressed cel is corrupt"},
      {"corrupt cel on a hidden layer", [] {
         // Cels are unpacked and checked even when their layer is not drawn, so a hidden layer
         // does not excuse corrupt data.
         return ase_document(canvas(2, 2), {{100, {ase_layer_chunk(layer_named("hidden", 0)),
                                                   ase_compressed_cel(cel_at(0), 2, 2, RED4)}}});
       }, none, "compressed cel is corrupt"},
      {"raw cel short of its pixels", [] { return one_layer_frame({ase_raw_cel(cel_at(0), 2, 2, ase_bytes(15, 1))}); },
       none, "raw cel shorter than its pixels"},
      {"cel header cut", [] { return one_layer_frame({ase_chunk(0x2005, {0, 0, 0, 0})}); }, none,
       "cel chunk shorter than its contents"},
      {"tilemap cel", [] { return one_layer_frame({ase_cel_of_type(cel_at(0), 3, ase_bytes(32, 0))}); }, none,
       "tilemap cels are not supported"},
      {"unknown cel type", [] { return one_layer_frame({ase_cel_of_type(cel_at(0), 9, {})}); }, none,
       "unknown cel type"},
      {"tag from after to", [] { return one_layer_frame({ase_tags_chunk({{"t", 1, 0, 0, 0}})}); }, none,
       "tag starts after it ends"},
      {"tag to past the frames", [] { return one_layer_frame({ase_tags_chunk({{"t", 0, 1, 0, 0}})}); }, none,
       "tag ends past the last frame"},
      {"tag count past the chunk", [] {
         ase_bytes c = ase_tags_chunk({{"t", 0, 0, 0, 0}});
         // The tag count comes right after the six-byte chunk header. It now says two, with one
         // tag present.
         put_u16_at(c, 6, 2);
         return one_layer_frame({c});
       }, none, "tags chunk shorter than its tags"},
      {"layer nested under nothing", [] { return ase_document(canvas(1, 1), {{100, {ase_layer_chunk(layer_named("a", 1, 0, 1))}}}); },
       none, "layer nested deeper than its group"},
      {"palette range reversed", [] {
         ase_bytes c = ase_palette_chunk(0, {{1, 1, 1, 1}});
         // Offset 10 holds the first index and 14 the last. The range becomes 5 to 0.
         put_u32_at(c, 10, 5);
         return one_layer_frame({c});
       }, none, "palette range out of order"},
      {"palette entries past the chunk", [] {
         ase_bytes c = ase_palette_chunk(0, {{1, 1, 1, 1}});
         // The range 0 to 0xFFFFFFFF has 2^32 entries, a count that wraps to 0 in 32 bits. The
         // chunk has just one entry, so the size check must not rely on a 32-bit count.
         put_u32_at(c, 14, 0xFFFFFFFF);
         return one_layer_frame({c});
       }, none, "palette chunk shorter than its entries"},
      {"old palette past 256", [] {
         std::vector<ase_rgba> colours(200, ase_rgba{1, 1, 1, 1});
         ase_bytes c = ase_old_palette_chunk(colours, false);
         // Offset 8 is the first packet's skip byte, after the chunk header and the packet count.
         // 100 + 200 = 300 entries is more than the 256 allowed.
         c[8] = 100;  // skip 100 entries before 200 colours
         return one_layer_frame({c});
       }, none, "palette holds more than 256 colours"},
      {"user data properties past the chunk", [] { return one_layer_frame({properties_user_data(100)}); }, none,
       "user data chunk shorter than its properties"},
      {"user data text past the chunk", [] { return one_layer_frame({ase_chunk(0x2020, {1, 0, 0, 0, 9, 0, 'a'})}); },
       none, "user data chunk shorter than its contents"},
      {"slice keys past the chunk", [] {
         ase_bytes c = ase_slice_chunk("s", {{0, 0, 0, 1, 1}});
         // The key count is at offset 6; a million keys are announced and one is there.
         put_u32_at(c, 6, 1000000);
         return one_layer_frame({c});
       }, none, "slice chunk shorter than its keys"},
      {"no canvas", [] { return one_layer_frame({}, canvas(0, 4)); }, none, "canvas has no pixels"},
      {"canvas over the cap", [] { return one_layer_frame({}, canvas(65535, 65535)); }, none,
       "canvas larger than the reader's limit"},
      {"frames over the cap", [] { return small_document(); }, [](aseprite_limits &l) { l.max_frames = 0; },
       "more frames than the reader's limit"},
      {"canvases over the decoded cap", [] { return small_document(); },
       [](aseprite_limits &l) { l.max_decoded_bytes = 15; }, "decoded size over the reader's limit"},
      {"cels over the decoded cap", [] { return one_layer_frame({ase_zlib_cel(cel_at(0), 2, 2, RED4)}); },
       [](aseprite_limits &l) { l.max_decoded_bytes = 16 + 15; }, "decoded size over the reader's limit"},
      {"layers over the cap", [] { return one_layer_frame({ase_layer_chunk(layer_named("b"))}); },
       [](aseprite_limits &l) { l.max_layers = 1; }, "more layers than the reader's limit"},
  };
}

TEST(AsepriteLoad, MalformedDocumentsFailWithTheirReason) {
  for (const malformed_case &c : malformed_cases()) {
    SCOPED_TRACE(c.name);
    aseprite_options options;
    // The limits have to be set before the load, which takes them as part of its options.
    c.limits(options.limits);
    ase_bytes bytes = c.bytes();
    EXPECT_FALSE(load(bytes, options));
    EXPECT_STREQ(aseprite_GetError(), c.error);
  }
}

// Every prefix of a good document fails cleanly, never reading past it.
TEST(AsepriteLoad, EveryTruncationFails) {
  // The document mixes a palette, a layer, tags, a compressed cel, a linked cel and a slice over
  // two frames, so the cuts fall inside many kinds of record.
  ase_bytes full = ase_document(
      canvas(2, 2, 8), {{100, {ase_palette_chunk(0, {{1, 2, 3, 255}}), ase_layer_chunk(layer_named("a")),
                               ase_tags_chunk({{"t", 0, 1, 2, 0}}), ase_zlib_cel(cel_at(0), 2, 2, {0, 0, 0, 0})}},
                        {100, {ase_linked_cel(cel_at(0), 0), ase_slice_chunk("s", {{0, 0, 0, 1, 1}})}}});
  // The whole document must load, or the failures below would say nothing about truncation.
  ASSERT_TRUE(load(full));
  // Lengths from 0 to one byte short of the whole are tried; the full length is the one that
  // loads.
  for (size_t n = 0; n < full.size(); n++) {
    // Each prefix is copied into a vector of its own, so a memory checker can notice a read past
    // the cut, which inside the full buffer would look valid.
    ase_bytes cut = prefix(full, n);
    EXPECT_FALSE(aseprite_load(cut.data(), cut.size())) << n;
    EXPECT_STRNE(aseprite_GetError(), "") << n;
  }
}

TEST(AsepriteLoad, ThreadsReadTheirOwnErrorText) {
  // The two documents fail for different reasons, so a text that came from the other thread can be
  // recognised.
  const ase_bytes broken[2] = {one_layer_frame({ase_tags_chunk({{"t", 1, 0, 0, 0}})}),
                               one_layer_frame({ase_linked_cel(cel_at(0), 0)})};
  const char *const reasons[2] = {"tag starts after it ends", "linked cel points at the current or a later frame"};
  std::atomic<int> ready{0};
  // Each thread writes only its own element, and both are read after the joins, so plain integers
  // are enough.
  int mismatches[2] = {0, 0};
  auto run = [&](int who) {
    ready++;
    // Both threads wait here until the other has started, so that their loads overlap instead of
    // running one after the other.
    while (ready.load() < 2) {
    }
    for (int i = 0; i < 2000; i++) {
      // A load that succeeds counts as a mismatch too. The text is compared straight after the
      // load, with the other thread failing at the same time; a shared text would sooner or later
      // show the wrong reason.
      if (aseprite_load(broken[who].data(), broken[who].size()) ||
          std::string(aseprite_GetError()) != reasons[who])
        mismatches[who]++;
    }
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_EQ(mismatches[0], 0);
  EXPECT_EQ(mismatches[1], 0);
}

}  // namespace
