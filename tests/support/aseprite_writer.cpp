// Little-endian writer of the Aseprite layout: a 128-byte header, then per
// frame a 16-byte header and its chunks, each chunk sized with its own header.
#include "support/aseprite_writer.h"
#include <zlib.h>

namespace {

// Builds Aseprite documents in memory as plain byte vectors. The put_ helpers append little-endian
// fields, the chunk builders fill a payload and finish through ase_chunk, which puts size and type
// in front, and ase_document lays finished chunks into frames and writes the total size last.
// Sizes given by the caller are not compared with the pixel data, so a document can contradict
// itself when a test wants that.
void put_u8(ase_bytes &out, unsigned v) { out.push_back(uint8_t(v)); }

// Keeps the low 16 bits, low byte first: 0x2005 becomes 05 20.
void put_u16(ase_bytes &out, unsigned v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void put_u32(ase_bytes &out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

void put_zeros(ase_bytes &out, size_t n) { out.insert(out.end(), n, 0); }

void put_bytes(ase_bytes &out, const ase_bytes &bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The length counts bytes and no terminator follows the text.
void put_string(ase_bytes &out, const std::string &s) {
  put_u16(out, unsigned(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

// The common start of a cel payload, 16 bytes long. Signed positions go out as two's complement,
// so x = -1 becomes ff ff.
ase_bytes cel_head(const ase_cel &cel, uint16_t type) {
  ase_bytes p;
  put_u16(p, cel.layer);
  put_u16(p, uint16_t(cel.x));
  put_u16(p, uint16_t(cel.y));
  put_u8(p, cel.opacity);
  put_u16(p, type);
  put_u16(p, uint16_t(cel.z));
  put_zeros(p, 5);
  return p;
}

}  // namespace

ase_bytes ase_document(const ase_header &header, const std::vector<ase_frame> &frames) {
  ase_bytes out;
  put_u32(out, 0);  // file size, set below
  put_u16(out, 0xA5E0);
  put_u16(out, unsigned(frames.size()));
  put_u16(out, header.width);
  put_u16(out, header.height);
  put_u16(out, header.depth);
  put_u32(out, header.flags);
  put_u16(out, 100);  // speed
  put_zeros(out, 8);
  put_u8(out, header.transparent_index);
  put_zeros(out, 3);
  put_u16(out, 256);  // colour count
  put_u8(out, 1);     // pixel ratio
  put_u8(out, 1);
  put_zeros(out, 4);  // grid origin
  put_u16(out, 16);
  put_u16(out, 16);
  // The fields so far take 44 bytes; these 84 fill the header up to 128.
  put_zeros(out, 84);
  for (const ase_frame &f : frames) {
    // The frame size includes its own 16-byte header: a single chunk of 30 bytes gives 46.
    size_t size = 16;
    for (const ase_bytes &c : f.chunks) size += c.size();
    put_u32(out, uint32_t(size));
    put_u16(out, 0xF1FA);
    // The 16-bit count stops at 0xFFFF and the 32-bit one below holds the real number: 70000
    // chunks are written as 65535 here and 70000 there.
    put_u16(out, f.chunks.size() < 0xFFFF ? unsigned(f.chunks.size()) : 0xFFFF);
    put_u16(out, f.duration_ms);
    put_zeros(out, 2);
    put_u32(out, uint32_t(f.chunks.size()));
    for (const ase_bytes &c : f.chunks) put_bytes(out, c);
  }
  // The size is known only now and covers the whole file, including these four bytes; it
  // overwrites the zero put at the start.
  uint32_t total = uint32_t(out.size());
  for (int i = 0; i < 4; i++) out[size_t(i)] = uint8_t(total >> (8 * i));
  return out;
}

ase_bytes ase_chunk(uint16_t type, const ase_bytes &payload) {
  ase_bytes out;
  // The size counts itself (4 bytes) and the type (2). A raw 1x1 RGBA cel has 16 + 4 + 4 = 24
  // payload bytes, so 30 is written.
  put_u32(out, uint32_t(payload.size() + 6));
  put_u16(out, type);
  put_bytes(out, payload);
  return out;
}

ase_bytes ase_layer_chunk(const ase_layer &layer) {
  ase_bytes p;
  put_u16(p, layer.flags);
  put_u16(p, layer.type);
  put_u16(p, layer.level);
  put_u16(p, 0);  // default width and height
  put_u16(p, 0);
  put_u16(p, 0);  // blend mode: normal
  put_u8(p, layer.opacity);
  put_zeros(p, 3);
  put_string(p, layer.name);
  // Only a tilemap layer has this extra field, the index of its tileset.
  if (layer.type == 2) put_u32(p, 0);
  return ase_chunk(0x2004, p);
}

ase_bytes ase_cel_of_type(const ase_cel &cel, uint16_t type, const ase_bytes &rest) {
  ase_bytes p = cel_head(cel, type);
  put_bytes(p, rest);
  return ase_chunk(0x2005, p);
}

ase_bytes ase_raw_cel(const ase_cel &cel, uint16_t w, uint16_t h, const ase_bytes &pixels) {
  ase_bytes rest;
  put_u16(rest, w);
  put_u16(rest, h);
  put_bytes(rest, pixels);
  return ase_cel_of_type(cel, 0, rest);
}

// Stores the stream untouched, so a test can pass a damaged or cut one; ase_zlib_cel comes through
// here with a proper one.
ase_bytes ase_compressed_cel(const ase_cel &cel, uint16_t w, uint16_t h, const ase_bytes &stream) {
  ase_bytes rest;
  put_u16(rest, w);
  put_u16(rest, h);
  put_bytes(rest, stream);
  return ase_cel_of_type(cel, 2, rest);
}

ase_bytes ase_zlib_cel(const ase_cel &cel, uint16_t w, uint16_t h, const ase_bytes &pixels) {
  return ase_compressed_cel(cel, w, h, ase_zlib(pixels));
}

// A linked cel has no size or pixels of its own, just the number of the frame whose cel it shows.
ase_bytes ase_linked_cel(const ase_cel &cel, uint16_t frame) {
  ase_bytes rest;
  put_u16(rest, frame);
  return ase_cel_of_type(cel, 1, rest);
}

ase_bytes ase_tags_chunk(const std::vector<ase_tag> &tags) {
  ase_bytes p;
  put_u16(p, unsigned(tags.size()));
  put_zeros(p, 8);
  for (const ase_tag &t : tags) {
    put_u16(p, t.from);
    put_u16(p, t.to);
    put_u8(p, t.direction);
    put_u16(p, t.repeat);
    put_zeros(p, 6);
    put_zeros(p, 4);  // colour and extra byte
    put_string(p, t.name);
  }
  return ase_chunk(0x2018, p);
}

ase_bytes ase_palette_chunk(uint32_t first, const std::vector<ase_rgba> &colours) {
  ase_bytes p;
  put_u32(p, uint32_t(first + colours.size()));
  put_u32(p, first);
  // The last index is inclusive: three colours from index 2 write size 5, first 2, last 4.
  put_u32(p, uint32_t(first + colours.size() - 1));
  put_zeros(p, 8);
  for (size_t i = 0; i < colours.size(); i++) {
    const ase_rgba &c = colours[i];
    // Named entries are longer than unnamed ones, so a reader has to heed the flag to find the
    // next colour.
    bool named = i % 2 == 1;  // every other entry carries a name
    put_u16(p, named ? 1 : 0);
    put_u8(p, c.r);
    put_u8(p, c.g);
    put_u8(p, c.b);
    put_u8(p, c.a);
    if (named) put_string(p, "colour");
  }
  return ase_chunk(0x2019, p);
}

ase_bytes ase_old_palette_chunk(const std::vector<ase_rgba> &colours, bool six_bits) {
  ase_bytes p;
  put_u16(p, 1);
  put_u8(p, 0);
  // A byte cannot hold 256, so the format writes a full palette as 0.
  put_u8(p, colours.size() == 256 ? 0 : unsigned(colours.size()));
  for (const ase_rgba &c : colours) {
    put_u8(p, c.r);
    put_u8(p, c.g);
    put_u8(p, c.b);
  }
  // six_bits changes only the chunk type. The channels are written as given, so the caller has to
  // supply values from 0 to 63 for it.
  return ase_chunk(six_bits ? 0x0011 : 0x0004, p);
}

ase_bytes ase_user_data_chunk(const std::string &text, const ase_rgba *colour) {
  ase_bytes p;
  // Bit 1 announces the text and bit 2 the colour, so the flags are 1 or 3; an empty text is still
  // announced and written with length 0.
  put_u32(p, 1 | (colour ? 2 : 0));
  put_string(p, text);
  if (colour) {
    put_u8(p, colour->r);
    put_u8(p, colour->g);
    put_u8(p, colour->b);
    put_u8(p, colour->a);
  }
  return ase_chunk(0x2020, p);
}

ase_bytes ase_slice_chunk(const std::string &name, const std::vector<ase_slice_key> &keys) {
  ase_bytes p;
  put_u32(p, uint32_t(keys.size()));
  put_u32(p, 0);  // no nine-patch, no pivot
  put_u32(p, 0);
  put_string(p, name);
  for (const ase_slice_key &k : keys) {
    put_u32(p, k.frame);
    put_u32(p, uint32_t(k.x));
    put_u32(p, uint32_t(k.y));
    put_u32(p, k.w);
    put_u32(p, k.h);
  }
  return ase_chunk(0x2022, p);
}

ase_bytes ase_zlib(const ase_bytes &data) {
  // compressBound gives the worst case, so the buffer is large enough; compress2 then sets size to
  // the length really used and the resize cuts off the rest.
  uLongf size = compressBound(uLong(data.size()));
  ase_bytes out(size);
  compress2(out.data(), &size, data.data(), uLong(data.size()), Z_DEFAULT_COMPRESSION);
  out.resize(size);
  return out;
}

ase_bytes ase_fill(int w, int h, const ase_bytes &pixel) {
  ase_bytes out;
  out.reserve(size_t(w) * size_t(h) * pixel.size());
  for (int i = 0; i < w * h; i++) put_bytes(out, pixel);
  return out;
}

ase_header ase_canvas(uint16_t w, uint16_t h) {
  ase_header header;
  header.width = w;
  header.height = h;
  return header;
}

ase_cel ase_cel_on(uint16_t layer) {
  ase_cel c;
  c.layer = layer;
  return c;
}

// Frames of one red, green, blue... pixel each, 100 + 10 i ms long, with the
// given tags in the first.
ase_bytes ase_tagged_document(int frames, const std::vector<ase_tag> &tags) {
  const ase_bytes colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {9, 9, 9, 255}};
  std::vector<ase_frame> list;
  for (int i = 0; i < frames; i++) {
    ase_frame f;
    f.duration_ms = uint16_t(100 + 10 * i);
    if (i == 0) {
      // The layer is declared once, in the first frame; the cels of all frames refer to it as
      // layer 0.
      f.chunks.push_back(ase_layer_chunk(ase_layer{}));
      if (!tags.empty()) f.chunks.push_back(ase_tags_chunk(tags));
    }
    // The colours repeat after four frames: frame 4 is red again and differs from frame 0 in its
    // duration, 140 ms instead of 100.
    f.chunks.push_back(ase_raw_cel(ase_cel_on(0), 1, 1, colours[i % 4]));
    list.push_back(f);
  }
  return ase_document(ase_canvas(1, 1), list);
}
