// Aseprite reader: a bounds-checked little-endian cursor over the header,
// frames and chunks. Each frame is composited as soon as its chunks are read,
// with the layers and palette known by then. Raw cels are read in place;
// compressed cels are inflated one at a time into one buffer while drawing,
// so a cel's pixels are still in cache when blended.
#include "aseprite/aseprite.h"
#include <zlib.h>
#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace {

// A load and the read of its error happen in one call on one thread.
thread_local char last_error[256];

const size_t HEADER_SIZE = 128;
const size_t FRAME_HEADER_SIZE = 16;
const size_t CHUNK_HEADER_SIZE = 6;
// A tag with an empty name takes 2 + 2 + 1 + 2 + 10 bytes plus a 2-byte name length. Multiplied by
// the tag count, this gives the least room the tags can need, so a false count is refused before
// the loop.
const size_t TAG_MIN_SIZE = 19;
const size_t PALETTE_ENTRY_MIN_SIZE = 6;
const size_t SLICE_KEY_SIZE = 20;
const uint16_t FILE_MAGIC = 0xA5E0;
const uint16_t FRAME_MAGIC = 0xF1FA;
// Bit of the header flags. While it is clear, draw_cel ignores the layers' own opacity.
const uint32_t HEADER_LAYER_OPACITY = 1;
const uint16_t LAYER_VISIBLE = 1;
const int PALETTE_SIZE = 256;

enum chunk_type : uint16_t {
  CHUNK_OLD_PALETTE = 0x0004,
  CHUNK_OLD_PALETTE_64 = 0x0011,
  CHUNK_LAYER = 0x2004,
  CHUNK_CEL = 0x2005,
  CHUNK_TAGS = 0x2018,
  CHUNK_PALETTE = 0x2019,
  CHUNK_USER_DATA = 0x2020,
  CHUNK_SLICE = 0x2022,
};

enum layer_type : uint16_t { LAYER_IMAGE = 0, LAYER_GROUP = 1, LAYER_TILEMAP = 2 };
enum cel_type : uint16_t { CEL_RAW = 0, CEL_LINKED = 1, CEL_COMPRESSED = 2, CEL_TILEMAP = 3 };

// A view into bytes owned elsewhere. `at` never passes `size`, and `overrun` is never cleared once
// set.
struct cursor {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  bool overrun = false;
};

// The subtraction cannot wrap because `at` stays within `size`. Reporting 0 after an overrun is
// what makes the failure stick.
size_t remaining(const cursor &c) { return c.overrun ? 0 : c.size - c.at; }

// Null once a read would pass the end; every later read fails too.
const uint8_t *take(cursor &c, size_t n) {
  // Comparing against what is left, rather than testing `at + n`, keeps a huge n from wrapping
  // round and passing.
  if (remaining(c) < n) {
    c.overrun = true;
    return nullptr;
  }
  const uint8_t *p = c.data + c.at;
  c.at += n;
  return p;
}

void skip(cursor &c, size_t n) { take(c, n); }

// The readers return 0 on failure, which looks the same as a stored 0, so callers test `overrun`
// after a group of reads and before relying on the values.
uint8_t read_u8(cursor &c) {
  const uint8_t *p = take(c, 1);
  return p ? p[0] : 0;
}

uint16_t read_u16(cursor &c) {
  const uint8_t *p = take(c, 2);
  return p ? uint16_t(p[0] | p[1] << 8) : 0;
}

// Reinterprets the 16 bits as two's complement: 0xFFFF becomes -1.
int16_t read_i16(cursor &c) { return int16_t(read_u16(c)); }

uint32_t read_u32(cursor &c) {
  const uint8_t *p = take(c, 4);
  // Each byte is widened to unsigned first, since a top byte of 128 or more shifted by 24 would
  // not fit an int.
  return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0;
}

// The view points into the input and copies nothing, so text that must outlive the load has to be
// copied by the caller.
std::string_view read_string(cursor &c) {
  uint16_t n = read_u16(c);
  const uint8_t *p = take(c, n);
  return p ? std::string_view(reinterpret_cast<const char *>(p), n) : std::string_view();
}

// Moves the parent past all n bytes at once, so whatever the reader of the part leaves unread is
// skipped. On failure the result is already overrun, and its reads give zeros.
cursor sub_cursor(cursor &c, size_t n) {
  const uint8_t *p = take(c, n);
  return p ? cursor{p, n} : cursor{c.data, 0, 0, true};
}

// Returns false every time, so a bool reader can record the reason and give up in one statement.
bool fail(const char *reason) {
  aseprite_set_error(reason);
  return false;
}

struct layer {
  uint16_t type;
  uint8_t opacity;
  bool visible;  // its own flag and that of every enclosing group
};

// A cel's pixels stay in the input: width x height in the document's depth,
// raw or as a zlib stream.
struct cel {
  int layer;
  int x, y;
  uint8_t opacity;
  int z;
  int width, height;
  // Borrowed from the caller's bytes. That is enough because cels are dropped with the reader when
  // the load ends.
  const uint8_t *data;
  size_t size;
  bool compressed;
  bool linked;  // its stream was checked when its first frame was drawn
};

// One zlib state serves the whole load and is reset between cels. `ready` is set only after
// inflateInit succeeds, so the destructor never ends a stream that was not begun. Copying it would
// end the same state twice.
struct inflater {
  z_stream stream{};
  bool ready = false;
  ~inflater() {
    if (ready) inflateEnd(&stream);
  }
};

// The state of one load. Layers, palette and cels build up in file order, and each frame is drawn
// from what has been gathered so far.
struct reader {
  const aseprite_options &options;
  aseprite_document &doc;
  int bytes_per_pixel = 0;
  uint32_t flags = 0;
  uint8_t transparent_index = 0;
  // Starts at the size of all the canvases and never exceeds max_decoded_bytes, which
  // reserve_decoded relies on when it subtracts.
  size_t decoded_bytes = 0;
  std::vector<layer> layers{};
  // Entry i is the visibility of the latest layer at depth i on the path to the last layer read.
  std::vector<bool> visible_at_level{};
  uint8_t palette[PALETTE_SIZE][4] = {};
  bool has_new_palette = false;
  std::vector<std::vector<cel>> cels{};  // by frame, kept for links
  std::unique_ptr<uint8_t[]> inflated{};
  size_t inflated_capacity = 0;
  inflater zlib{};
};

bool allowed(const aseprite_options &o, aseprite_allocation what, size_t bytes) {
  return !o.allow_allocation || o.allow_allocation(o.context, what, bytes);
}

// Counts bytes against the decoding cap and the caller's gate.
bool reserve_decoded(reader &r, size_t bytes) {
  // Subtracting on the right avoids an overflow that adding `bytes` to the total could cause.
  if (bytes > r.options.limits.max_decoded_bytes - r.decoded_bytes) return fail("decoded size over the reader's limit");
  if (!allowed(r.options, ASEPRITE_ALLOC_PIXELS, bytes)) return fail("out of memory for pixels");
  r.decoded_bytes += bytes;
  return true;
}

// a * b / 255 rounded to nearest without a division, for a and b in 0..255. For 128 and 128: t =
// 16512, t >> 8 = 64, and (16512 + 64) >> 8 = 64. Multiplying by 255 gives the other value back
// unchanged.
unsigned mul255(unsigned a, unsigned b) {
  unsigned t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

// Source-over of straight (not premultiplied) colours.
inline void blend_pixel(uint8_t *d, unsigned r, unsigned g, unsigned b, unsigned a) {
  if (a == 0) return;
  unsigned da = d[3];
  // An opaque source hides what is below and an empty destination adds nothing, so the source is
  // stored as it is.
  if (a == 255 || da == 0) {
    d[0] = uint8_t(r), d[1] = uint8_t(g), d[2] = uint8_t(b), d[3] = uint8_t(a);
    return;
  }
  // What is left of the destination's alpha under the source. Red at alpha 128 over opaque blue
  // gives dw = 127 and oa = 255, so red becomes 128 and blue 127. oa cannot be 0 here, since a is
  // at least 1, nor pass 255.
  unsigned dw = mul255(da, 255 - a);
  unsigned oa = a + dw;
  d[0] = uint8_t((r * a + d[0] * dw + oa / 2) / oa);
  d[1] = uint8_t((g * a + d[1] * dw + oa / 2) / oa);
  d[2] = uint8_t((b * a + d[2] * dw + oa / 2) / oa);
  d[3] = uint8_t(oa);
}

void blend_rgba_row(uint8_t *d, const uint8_t *s, int n, unsigned opacity) {
  // At full opacity the source alpha needs no scaling, and opaque pixels can be copied whole.
  if (opacity == 255) {
    for (int i = 0; i < n; i++, d += 4, s += 4) {
      if (s[3] == 255)
        memcpy(d, s, 4);
      else
        blend_pixel(d, s[0], s[1], s[2], s[3]);
    }
    return;
  }
  for (int i = 0; i < n; i++, d += 4, s += 4) blend_pixel(d, s[0], s[1], s[2], mul255(s[3], opacity));
}

void blend_gray_row(uint8_t *d, const uint8_t *s, int n, unsigned opacity) {
  // Two bytes a pixel: the grey value, then its alpha.
  for (int i = 0; i < n; i++, d += 4, s += 2) blend_pixel(d, s[0], s[0], s[0], mul255(s[1], opacity));
}

void blend_indexed_row(const reader &r, uint8_t *d, const uint8_t *s, int n, unsigned opacity) {
  for (int i = 0; i < n; i++, d += 4, s++) {
    // The transparent index is skipped whatever colour the palette holds for it. Any other byte is
    // a valid row, as the palette has 256.
    if (s[0] == r.transparent_index) continue;
    const uint8_t *p = r.palette[s[0]];
    blend_pixel(d, p[0], p[1], p[2], mul255(p[3], opacity));
  }
}

// Cels on hidden, group or tilemap layers are kept but not drawn. The layer index needs no check
// here: read_cel made it, and layers are never removed.
bool drawn(const reader &r, const cel &c) {
  const layer &l = r.layers[size_t(c.layer)];
  return l.type == LAYER_IMAGE && l.visible;
}

void draw_cel(const reader &r, const cel &c, const uint8_t *pixels, uint8_t *canvas) {
  const layer &l = r.layers[size_t(c.layer)];
  unsigned opacity = c.opacity;
  if (r.flags & HEADER_LAYER_OPACITY) opacity = mul255(opacity, l.opacity);
  if (opacity == 0) return;
  const int width = r.doc.width, height = r.doc.height;
  // Clips the cel to the canvas. Positions come from 16-bit fields and sizes too, so the sums fit
  // an int. With x = -3, a cel width of 10 and a canvas width of 8, columns 0 to 6 are drawn,
  // starting at source column 3.
  int x0 = std::max(c.x, 0), y0 = std::max(c.y, 0);
  int x1 = std::min(c.x + c.width, width), y1 = std::min(c.y + c.height, height);
  if (x0 >= x1 || y0 >= y1) return;
  const size_t bpp = size_t(r.bytes_per_pixel);
  for (int y = y0; y < y1; y++) {
    // Source rows step by the cel's full width, not the clipped one, or a cel cut off at the side
    // would shear.
    const uint8_t *s = pixels + (size_t(y - c.y) * size_t(c.width) + size_t(x0 - c.x)) * bpp;
    uint8_t *d = canvas + (size_t(y) * size_t(width) + size_t(x0)) * 4;
    if (bpp == 4)
      blend_rgba_row(d, s, x1 - x0, opacity);
    else if (bpp == 2)
      blend_gray_row(d, s, x1 - x0, opacity);
    else
      blend_indexed_row(r, d, s, x1 - x0, opacity);
  }
}

bool read_layer(reader &r, cursor &c) {
  if (r.layers.size() >= size_t(r.options.limits.max_layers)) return fail("more layers than the reader's limit");
  uint16_t flags = read_u16(c);
  uint16_t type = read_u16(c);
  uint16_t level = read_u16(c);
  skip(c, 6);  // default width and height, blend mode
  uint8_t opacity = read_u8(c);
  skip(c, 3);
  read_string(c);
  if (type == LAYER_TILEMAP) read_u32(c);  // tileset index
  if (c.overrun) return fail("layer chunk shorter than its contents");
  // A layer may sit at most one level below the one before it. This also means the resize below
  // only ever shrinks the list.
  if (level > r.visible_at_level.size()) return fail("layer nested deeper than its group");
  // Forgets the levels closed by this layer. After a group at level 0 and a child at level 1, a
  // new layer at level 0 empties the list and becomes its only entry.
  r.visible_at_level.resize(level);
  // The parent's entry already includes its own ancestors, so one look up is enough for a hidden
  // group to hide everything nested in it.
  bool visible = (flags & LAYER_VISIBLE) && (level == 0 || r.visible_at_level[level - 1]);
  r.visible_at_level.push_back(visible);
  r.layers.push_back({type, opacity, visible});
  return true;
}

enum inflate_result { INFLATED, INFLATE_CORRUPT, INFLATE_WRONG_SIZE };

// Exactly out_size bytes from one whole zlib stream.
inflate_result inflate_exact(inflater &z, const uint8_t *in, uint32_t in_size, uint8_t *out, size_t out_size) {
  z_stream &s = z.stream;
  s.next_in = const_cast<Bytef *>(in);
  s.avail_in = in_size;
  size_t produced = 0;
  for (;;) {
    // Once the output is full, one spare byte tells a longer stream apart.
    uint8_t spare;
    // zlib counts output space in a uInt, so large outputs are handed over in pieces of at most 1
    // GiB.
    size_t room = std::min(out_size - produced, size_t{1} << 30);
    s.next_out = room ? out + produced : &spare;
    s.avail_out = room ? uInt(room) : 1;
    uInt given = s.avail_out;
    int ret = inflate(&s, Z_NO_FLUSH);
    produced += given - s.avail_out;
    // Only the spare byte can take the total past out_size, so no write lands outside the output.
    if (produced > out_size) return INFLATE_WRONG_SIZE;
    if (ret == Z_STREAM_END) return produced == out_size ? INFLATED : INFLATE_WRONG_SIZE;
    // A truncated stream ends here as well: once the input is used up, inflate makes no progress
    // and returns Z_BUF_ERROR.
    if (ret != Z_OK) return INFLATE_CORRUPT;
  }
}

// Every compressed cel is inflated, drawn or not, so a broken one fails the
// load wherever it is.
bool inflate_cel(reader &r, const cel &c) {
  const size_t bytes = size_t(c.width) * size_t(c.height) * size_t(r.bytes_per_pixel);
  if (bytes > r.inflated_capacity || !r.inflated) {
    // Only growth is charged. A 1000-byte cel followed by a 4000-byte one costs 1000 and then
    // 3000, and later cels of up to 4000 bytes cost nothing.
    if (!reserve_decoded(r, bytes - std::min(bytes, r.inflated_capacity))) return false;
    // The old contents are not carried over, since each cel rewrites the buffer. A cel without
    // area gets one byte, and its stream must then inflate to nothing.
    r.inflated.reset(new (std::nothrow) uint8_t[std::max(bytes, size_t{1})]);
    if (!r.inflated) return fail("out of memory for pixels");
    r.inflated_capacity = bytes;
  }
  if (!r.zlib.ready) {
    if (inflateInit(&r.zlib.stream) != Z_OK) return fail("out of memory for pixels");
    r.zlib.ready = true;
  } else if (inflateReset(&r.zlib.stream) != Z_OK) {
    return fail("compressed cel is corrupt");
  }
  // The cast loses nothing: a compressed cel lies inside a chunk whose size is a 32-bit field.
  inflate_result got = inflate_exact(r.zlib, c.data, uint32_t(c.size), r.inflated.get(), bytes);
  if (got == INFLATE_CORRUPT) return fail("compressed cel is corrupt");
  if (got == INFLATE_WRONG_SIZE) return fail("inflated cel is not width x height x bytes per pixel");
  return true;
}

bool composite_frame(reader &r, size_t index) {
  const size_t bytes = size_t(r.doc.width) * size_t(r.doc.height) * 4;
  // The gate is asked for each canvas, but the bytes are not added to decoded_bytes, because
  // read_document counted every canvas up front.
  if (!allowed(r.options, ASEPRITE_ALLOC_PIXELS, bytes)) return fail("out of memory for pixels");
  std::vector<uint8_t> &canvas = r.doc.frames[index].pixels;
  // New bytes are zero, so drawing starts on a fully transparent canvas.
  canvas.resize(bytes);
  // A cel's z-index moves it among the layers; equal places go by z-index.
  std::vector<cel> &cels = r.cels[index];
  // A cel on layer 1 with z 2 ties at 3 with a cel on layer 3 with z 0. The higher z sorts later
  // and so is drawn on top. Full ties keep their file order.
  std::stable_sort(cels.begin(), cels.end(), [](const cel &a, const cel &b) {
    return a.layer + a.z != b.layer + b.z ? a.layer + a.z < b.layer + b.z : a.z < b.z;
  });
  for (const cel &c : cels) {
    // A linked cel skips this check because its stream has already passed in an earlier frame; it
    // is inflated again only if it is drawn.
    if (c.compressed && !c.linked && !inflate_cel(r, c)) return false;
    if (!drawn(r, c)) continue;
    if (c.compressed && c.linked && !inflate_cel(r, c)) return false;
    draw_cel(r, c, c.compressed ? r.inflated.get() : c.data, canvas.data());
  }
  return true;
}

// A linked cel shows the image, place and opacity of the same layer's cel in
// an earlier frame.
bool resolve_link(reader &r, cel &c, uint16_t frame, size_t current) {
  // Earlier frames have been read and composited in full, so their cel lists are final.
  if (frame >= current) return fail("linked cel points at the current or a later frame");
  for (const cel &earlier : r.cels[frame]) {
    if (earlier.layer == c.layer) {
      int z = c.z;
      // The earlier cel may itself have been a link, but it was resolved when read, so this copies
      // real pixel data and no chain has to be followed. The assignment overwrites z, hence the
      // saved value.
      c = earlier;
      c.z = z;
      c.linked = true;
      return true;
    }
  }
  return fail("linked cel points at a frame with no cel on its layer");
}

bool read_cel(reader &r, cursor &c, size_t frame) {
  cel out{};
  out.layer = read_u16(c);
  out.x = read_i16(c);
  out.y = read_i16(c);
  out.opacity = read_u8(c);
  uint16_t type = read_u16(c);
  out.z = read_i16(c);
  skip(c, 5);
  if (c.overrun) return fail("cel chunk shorter than its contents");
  // Layers are numbered in the order their chunks are read, so a layer's chunk has to come before
  // any cel that names it.
  if (size_t(out.layer) >= r.layers.size()) return fail("cel on a layer that does not exist");
  if (type == CEL_LINKED) {
    if (!resolve_link(r, out, read_u16(c), frame)) return false;
  } else if (type == CEL_RAW || type == CEL_COMPRESSED) {
    out.width = read_u16(c);
    out.height = read_u16(c);
    if (c.overrun) return fail("cel chunk shorter than its contents");
    out.compressed = type == CEL_COMPRESSED;
    // A raw cel's size follows from its dimensions, while a compressed one takes the rest of the
    // chunk. Taking what remains cannot fail, so the error below only concerns raw cels.
    out.size = out.compressed ? remaining(c) : size_t(out.width) * size_t(out.height) * size_t(r.bytes_per_pixel);
    out.data = take(c, out.size);
    if (!out.data) return fail("raw cel shorter than its pixels");
  } else if (type == CEL_TILEMAP) {
    return fail("tilemap cels are not supported");
  } else {
    return fail("unknown cel type");
  }
  r.cels[frame].push_back(out);
  return true;
}

bool read_tags(reader &r, cursor &c) {
  uint16_t count = read_u16(c);
  skip(c, 8);
  if (size_t(count) * TAG_MIN_SIZE > remaining(c)) return fail("tags chunk shorter than its tags");
  for (uint16_t i = 0; i < count; i++) {
    aseprite_tag tag;
    tag.from = read_u16(c);
    tag.to = read_u16(c);
    tag.direction = read_u8(c);
    tag.repeat = read_u16(c);
    skip(c, 10);  // reserved, colour, extra byte
    std::string_view name = read_string(c);
    if (c.overrun) return fail("tags chunk shorter than its tags");
    if (tag.from > tag.to) return fail("tag starts after it ends");
    // The frame array has its full length before the first chunk is read, so a tag in frame 0 can
    // be checked against later frames.
    if (size_t(tag.to) >= r.doc.frames.size()) return fail("tag ends past the last frame");
    // Copies the name out of the input, so the document does not depend on the caller's bytes.
    tag.name = name;
    r.doc.tags.push_back(std::move(tag));
  }
  return true;
}

bool read_palette(reader &r, cursor &c) {
  read_u32(c);  // total size of the palette
  uint32_t first = read_u32(c);
  uint32_t last = read_u32(c);
  skip(c, 8);
  if (c.overrun) return fail("palette chunk shorter than its contents");
  if (first > last) return fail("palette range out of order");
  // The count is worked out in 64 bits: a range from 0 to 0xFFFFFFFF has 2^32 entries, which would
  // wrap to 0 in 32 bits and pass.
  if ((uint64_t(last) - first + 1) * PALETTE_ENTRY_MIN_SIZE > remaining(c))
    return fail("palette chunk shorter than its entries");
  // Entries past 256 cannot be named by an index: read and dropped.
  for (uint64_t i = first; i <= last; i++) {
    uint16_t flags = read_u16(c);
    const uint8_t *rgba = take(c, 4);
    if (flags & 1) read_string(c);
    if (c.overrun) return fail("palette chunk shorter than its entries");
    // Entries outside the chunk's range keep their earlier colours, so a later palette chunk can
    // change just part of the palette.
    if (i < PALETTE_SIZE) memcpy(r.palette[i], rgba, 4);
  }
  // From here on read_old_palette ignores its chunks, so they cannot overwrite these colours.
  r.has_new_palette = true;
  return true;
}

// Stretches 0..63 over 0..255: 63 gives 255 and 32 gives 129. Larger values are clamped so the
// result fits a byte.
uint8_t widen_six_bits(uint8_t v) { return uint8_t(std::min<unsigned>(v, 63) * 255 / 63); }

// The old chunks only matter in files written before the new palette chunk.
bool read_old_palette(reader &r, cursor &c, bool six_bits) {
  if (r.has_new_palette) return true;
  uint16_t packets = read_u16(c);
  size_t index = 0;
  for (uint16_t p = 0; p < packets; p++) {
    // The skip counts from the end of the previous packet. Skip 2 with 3 colours fills entries 2
    // to 4, and a following skip of 1 starts at 6.
    index += read_u8(c);
    size_t count = read_u8(c);
    // A count byte cannot hold 256, so 0 stands for it.
    if (count == 0) count = PALETTE_SIZE;
    const uint8_t *rgb = take(c, count * 3);
    if (c.overrun) return fail("palette chunk shorter than its entries");
    if (index + count > PALETTE_SIZE) return fail("palette holds more than 256 colours");
    for (size_t i = 0; i < count; i++, index++, rgb += 3) {
      for (int k = 0; k < 3; k++) r.palette[index][k] = six_bits ? widen_six_bits(rgb[k]) : rgb[k];
      r.palette[index][3] = 255;
    }
  }
  return true;
}

// Keeps nothing; it only checks that the contents fit the chunk. A set flag bit means the matching
// field is present, and the fields come in bit order.
bool read_user_data(cursor &c) {
  uint32_t flags = read_u32(c);
  if (flags & 1) read_string(c);
  if (flags & 2) skip(c, 4);
  if (flags & 4) {
    // The properties' size counts its own field.
    uint32_t size = read_u32(c);
    if (c.overrun || size < 4 || size - 4 > remaining(c)) return fail("user data chunk shorter than its properties");
    skip(c, size - 4);
  }
  if (c.overrun) return fail("user data chunk shorter than its contents");
  return true;
}

// Also checks without keeping anything. The two flag bits lengthen every key: with both set, a key
// takes 20 + 16 + 8 = 44 bytes.
bool read_slice(cursor &c) {
  uint32_t keys = read_u32(c);
  uint32_t flags = read_u32(c);
  skip(c, 4);
  read_string(c);
  size_t key_size = SLICE_KEY_SIZE + (flags & 1 ? 16 : 0) + (flags & 2 ? 8 : 0);
  if (c.overrun || uint64_t(keys) * key_size > remaining(c)) return fail("slice chunk shorter than its keys");
  skip(c, size_t(keys) * key_size);
  return true;
}

bool read_chunk(reader &r, cursor &frame, size_t index) {
  if (remaining(frame) < CHUNK_HEADER_SIZE) return fail("chunk runs past its frame");
  uint32_t size = read_u32(frame);
  uint16_t type = read_u16(frame);
  if (size < CHUNK_HEADER_SIZE) return fail("chunk smaller than its header");
  // The size covers the chunk's own header, already consumed. The test above must come first, or
  // this subtraction could wrap.
  if (size - CHUNK_HEADER_SIZE > remaining(frame)) return fail("chunk runs past its frame");
  // Each handler gets a cursor limited to its own chunk, so it cannot read into the next one, and
  // the frame moves on by the stated size even for types ignored below.
  cursor c = sub_cursor(frame, size - CHUNK_HEADER_SIZE);
  switch (type) {
    case CHUNK_OLD_PALETTE: return read_old_palette(r, c, false);
    case CHUNK_OLD_PALETTE_64: return read_old_palette(r, c, true);
    case CHUNK_LAYER: return read_layer(r, c);
    case CHUNK_CEL: return read_cel(r, c, index);
    case CHUNK_TAGS: return read_tags(r, c);
    case CHUNK_PALETTE: return read_palette(r, c);
    case CHUNK_USER_DATA: return read_user_data(c);
    case CHUNK_SLICE: return read_slice(c);
    default: return true;
  }
}

bool read_frame(reader &r, cursor &c, size_t index) {
  if (remaining(c) < FRAME_HEADER_SIZE) return fail("frame header runs past the end of the data");
  uint32_t size = read_u32(c);
  if (read_u16(c) != FRAME_MAGIC) return fail("Frame is not an aseprite magic number.");
  uint16_t old_count = read_u16(c);
  r.doc.frames[index].duration_ms = read_u16(c);
  skip(c, 2);
  uint32_t new_count = read_u32(c);
  if (size < FRAME_HEADER_SIZE) return fail("frame smaller than its header");
  if (size - FRAME_HEADER_SIZE > remaining(c)) return fail("frame runs past the end of the data");
  // `c` now stands at the next frame, so bytes left after the last chunk of this one are passed
  // over.
  cursor body = sub_cursor(c, size - FRAME_HEADER_SIZE);
  // The 32-bit count wins unless it is 0, in which case the 16-bit one is used.
  uint32_t chunks = new_count ? new_count : old_count;
  for (uint32_t i = 0; i < chunks; i++)
    if (!read_chunk(r, body, index)) return false;
  return composite_frame(r, index);
}

bool read_document(const uint8_t *bytes, size_t size, const aseprite_options &options, aseprite_document &doc) {
  if (size < HEADER_SIZE) return fail("header runs past the end of the data");
  cursor c{bytes, size};
  skip(c, 6);  // file size, magic
  uint16_t frames = read_u16(c);
  doc.width = read_u16(c);
  doc.height = read_u16(c);
  uint16_t depth = read_u16(c);
  reader r{options, doc};
  r.flags = read_u32(c);
  skip(c, 10);  // speed, two reserved words
  r.transparent_index = read_u8(c);
  skip(c, HEADER_SIZE - c.at);
  if (depth != 32 && depth != 16 && depth != 8) return fail("Unsupported bits per pixel.");
  r.bytes_per_pixel = depth / 8;
  const aseprite_limits &limits = options.limits;
  const size_t pixels = size_t(doc.width) * size_t(doc.height);
  if (pixels == 0) return fail("canvas has no pixels");
  if (pixels > limits.max_canvas_pixels) return fail("canvas larger than the reader's limit");
  if (frames > limits.max_frames) return fail("more frames than the reader's limit");
  // Every frame needs at least its header, so the input's length bounds the frame count before any
  // array is sized by it.
  if (size_t(frames) * FRAME_HEADER_SIZE > remaining(c)) return fail("frames run past the end of the data");
  // All canvases are counted before any is allocated. Under the default limit of 2^29 bytes, a
  // 1024 x 1024 canvas takes 4 MiB a frame, so 128 frames just fit. What remains is for inflated
  // cels.
  if (pixels * 4 * frames > limits.max_decoded_bytes) return fail("decoded size over the reader's limit");
  r.decoded_bytes = pixels * 4 * frames;
  if (!allowed(options, ASEPRITE_ALLOC_FRAMES, frames * sizeof(aseprite_frame)))
    return fail("Failed to allocate memory for frames.");
  try {
    doc.frames.resize(frames);
    r.cels.resize(frames);
  } catch (const std::bad_alloc &) {
    return fail("Failed to allocate memory for frames.");
  }
  for (size_t i = 0; i < frames; i++)
    if (!read_frame(r, c, i)) return false;
  return true;
}

}  // namespace

std::unique_ptr<aseprite_document> aseprite_load(const uint8_t *bytes, size_t size, const aseprite_options &options) {
  // Cleared first, so a successful load does not leave an older error behind.
  aseprite_clear_error();
  // The magic number checked next occupies bytes 4 and 5, so at least six bytes are needed.
  if (!bytes || size <= 5) {
    fail("Invalid memory buffer or size too small.");
    return nullptr;
  }
  if ((bytes[4] | bytes[5] << 8) != FILE_MAGIC) {
    fail("Incorrect magic number. Not a valid Aseprite file.");
    return nullptr;
  }
  std::unique_ptr<aseprite_document> doc;
  if (allowed(options, ASEPRITE_ALLOC_DOCUMENT, sizeof(aseprite_document)))
    doc.reset(new (std::nothrow) aseprite_document{});
  if (!doc) {
    fail("Failed to allocate memory for aseprite import.");
    return nullptr;
  }
  try {
    // Any failure drops the partly filled document; callers never receive one with only some
    // frames.
    if (!read_document(bytes, size, options, *doc)) return nullptr;
  } catch (const std::bad_alloc &) {
    // Reached when a container such as a canvas or the layer list cannot grow.
    fail("out of memory");
    return nullptr;
  }
  return doc;
}

void aseprite_set_error(const char *text) {
  if (!text) text = "";
  // Stops one byte short of the buffer to leave room for the terminator; longer text is cut.
  size_t n = strnlen(text, sizeof last_error - 1);
  memcpy(last_error, text, n);
  last_error[n] = 0;
}

void aseprite_clear_error() { last_error[0] = 0; }

// Points at the thread's own buffer, so the text changes with the next load or error set on this
// thread. It is empty when there is no error.
const char *aseprite_GetError() { return last_error; }
