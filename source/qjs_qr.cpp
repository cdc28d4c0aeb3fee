// The qr module. Symbols are encoded by libqrencode and read by zbar, which
// is asked for QR symbols only and for their bytes as they stand (zbar would
// otherwise re-encode payloads as text).
#include "qjs_qr.h"
#include <qrencode.h>
#include <zbar.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#include "host/args.h"
#include "host/convert.h"
#include "host/funclist.h"
#include "script_engine/quickjs_additions.h"

namespace {

// zbar's header puts its C interface in a namespace when read as C++.
using namespace zbar;

const int MAX_VERSION = 40;
// Together with the positive checks in js_qr_decode, this keeps a grey image to at most 16384 *
// 16384 = 268,435,456 bytes.
const int64_t MAX_SIDE = 16384;
// zbar needs a few pixels per module and a quiet zone, so an image this
// small that gives nothing is scanned again, enlarged.
const int SMALL_SIDE = 256;
const int MIN_SCALE = 2;
// The largest enlarged image has sides of (256 + 2 * 4) * 8 = 2112 pixels, which bounds the cost
// of the repeated scans.
const int MAX_SCALE = 8;
const int BORDER = 4;  // white pixels around an enlarged image, before scaling
const uint32_t DEFAULT_ON = 0xff000000;
const uint32_t DEFAULT_OFF = 0xffffffff;

// The defaults stand for each option the script leaves out. Version 0 lets libqrencode pick the
// smallest symbol that fits the data.
struct encode_options {
  bool binary = false;
  int version = 0;
  QRecLevel level = QR_ECLEVEL_L;
  bool case_sensitive = true;
};

// One decoded symbol. The corner is the smallest x and y among zbar's location points and serves
// only to order the results, so it may be in enlarged pixels.
struct found_symbol {
  int top, left;
  std::vector<uint8_t> bytes;
};

// JS_GetException clears the pending exception and hands over its value, so freeing that value
// discards the error and another can be thrown.
void drop_exception(JSContext *ctx) { JS_FreeValue(ctx, JS_GetException(ctx)); }

// The bytes of an ArrayBuffer; false for other values and detached buffers.
bool buffer_bytes(JSContext *ctx, JSValueConst v, const uint8_t **bytes, size_t *len) {
  // Stands in for the null pointer of an empty buffer, so a true result comes with a non-null
  // pointer even when the length is 0.
  static const uint8_t none = 0;
  *len = 0;
  if (!JS_IsArrayBuffer(v)) return false;
  const uint8_t *p = JS_GetArrayBuffer(ctx, len, v);
  // A null pointer alone is not a failure; only a pending exception tells a detached buffer from
  // an empty one.
  if (!p && JS_HasException(ctx)) {
    drop_exception(ctx);
    return false;
  }
  *bytes = p ? p : &none;
  return true;
}

bool same_letters(const char *a, const char *b) { return strcasecmp(a, b) == 0; }

// The named option, or undefined when options is no object.
JSValue option(JSContext *ctx, JSValueConst options, const char *name) {
  return JS_IsObject(options) ? JS_GetPropertyStr(ctx, options, name) : JS_UNDEFINED;
}

bool read_mode(JSContext *ctx, JSValueConst v, encode_options *o) {
  text_arg mode(ctx, v);
  if (!mode.s) return false;
  if (same_letters(mode.s, "byte") || same_letters(mode.s, "binary")) o->binary = true;
  else if (same_letters(mode.s, "text")) o->binary = false;
  else {
    JS_ThrowRangeError(ctx, "mode must be 'byte' or 'text'");
    return false;
  }
  return true;
}

bool read_version(JSContext *ctx, JSValueConst v, encode_options *o) {
  double d;
  // A failed conversion becomes -1, so the script sees the same range error as for a number out of
  // range.
  if (JS_ToFloat64(ctx, &d, v) < 0) drop_exception(ctx), d = -1;
  // The test is negated so that NaN, for which both comparisons are false, is rejected too.
  if (!(d >= 0 && d <= MAX_VERSION)) {
    JS_ThrowRangeError(ctx, "version must be between 0 and 40");
    return false;
  }
  o->version = double_to_i32(d);
  return true;
}

bool read_level(JSContext *ctx, JSValueConst v, encode_options *o) {
  text_arg level(ctx, v);
  if (!level.s) {
    drop_exception(ctx);
    JS_ThrowTypeError(ctx, "level must be a string");
    return false;
  }
  const char *names = "lmqh";
  const QRecLevel levels[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
  // Exactly one character is accepted. The test of s[0] matters because strchr also finds the
  // terminating zero, which would give index 4, past the end of levels. "Q" is lowered to 'q',
  // found at offset 2, and selects QR_ECLEVEL_Q.
  const char *hit = level.s[0] && !level.s[1] ? strchr(names, tolower((unsigned char)level.s[0])) : nullptr;
  if (!hit) {
    JS_ThrowRangeError(ctx, "level must be 'l', 'm', 'q', or 'h'");
    return false;
  }
  o->level = levels[hit - names];
  return true;
}

// Reads each option that is present; false with an exception pending.
bool read_options(JSContext *ctx, JSValueConst options, encode_options *o) {
  typedef bool (*reader)(JSContext *, JSValueConst, encode_options *);
  const struct {
    const char *name;
    reader read;
  } fields[] = {{"mode", read_mode}, {"version", read_version}, {"level", read_level}};
  for (const auto &f : fields) {
    JSValue v = option(ctx, options, f.name);
    if (JS_IsException(v)) return false;
    // Only undefined keeps the default; null is passed to the reader like any other value. The
    // value is freed before ok is tested, so a failed read does not leak it.
    bool ok = JS_IsUndefined(v) || f.read(ctx, v, o);
    JS_FreeValue(ctx, v);
    if (!ok) return false;
  }
  JSValue ci = option(ctx, options, "caseinsensitive");
  if (JS_IsException(ci)) return false;
  // The option has the opposite sense of the field: a truthy caseinsensitive clears
  // case_sensitive.
  if (!JS_IsUndefined(ci)) o->case_sensitive = !JS_ToBool(ctx, ci);
  JS_FreeValue(ctx, ci);
  return true;
}

QRcode *encode_bytes(const uint8_t *bytes, size_t len, const encode_options &o) {
  // libqrencode takes the length as an int. Setting errno here gives js_qr_encode a reason to put
  // in its message, as it does for the library's own failures.
  if (len > INT_MAX) {
    errno = ERANGE;
    return nullptr;
  }
  return QRcode_encodeData(int(len), bytes, o.version, o.level);
}

// Text holding a zero byte goes whole as bytes, upper-cased as the text
// encoder would when asked to ignore case.
QRcode *encode_text(const char *text, size_t len, const encode_options &o) {
  // The string encoder stops at the first zero byte, so it is used only when strlen covers the
  // whole text. For "a", zero, "b" strlen gives 1 against a len of 3, and the bytes path below is
  // taken.
  if (strlen(text) == len) return QRcode_encodeString(text, o.version, o.level, QR_MODE_8, o.case_sensitive);
  std::vector<uint8_t> bytes(text, text + len);
  // Only ASCII letters change; the bytes of multi-byte UTF-8 characters are all 128 or above and
  // stay intact.
  if (!o.case_sensitive)
    for (uint8_t &b : bytes)
      if (b >= 'a' && b <= 'z') b = uint8_t(b - 'a' + 'A');
  return encode_bytes(bytes.data(), len, o);
}

// Copies the symbol into an object of width and a flat array of width * width booleans, row by
// row, which is the shape js_qr_rgba accepts. The lowest bit of a libqrencode module is its
// colour, 1 for dark; the other bits describe its role and are masked off.
JSValue module_record(JSContext *ctx, const QRcode *code) {
  JSValue rec = JS_NewObject(ctx);
  JS_SetPropertyStr(ctx, rec, "width", JS_NewInt32(ctx, code->width));
  JSValue data = JS_NewArray(ctx);
  uint32_t n = uint32_t(code->width) * uint32_t(code->width);
  for (uint32_t i = 0; i < n; i++) JS_SetPropertyUint32(ctx, data, i, JS_NewBool(ctx, code->data[i] & 1));
  JS_SetPropertyStr(ctx, rec, "data", data);
  return rec;
}

uint8_t grey_of(const uint8_t *px) {
  // Pixels less than half opaque count as white, so a symbol drawn on a transparent background
  // still has light surroundings.
  if (px[3] < 128) return 255;
  // The weights add up to 1000 and the 500 rounds to nearest, so white stays 255 and pure red
  // gives (76245 + 500) / 1000 = 76.
  return uint8_t((299 * px[0] + 587 * px[1] + 114 * px[2] + 500) / 1000);
}

void fill_grey(const uint8_t *rgba, int w, int h, int64_t pitch, uint8_t *grey) {
  for (int y = 0; y < h; y++) {
    // The pitch is 64-bit, so the row offset is computed without int overflow. Bytes past 4 * w in
    // a row are padding and are not read.
    const uint8_t *row = rgba + y * pitch;
    for (int x = 0; x < w; x++) grey[size_t(y) * w + x] = grey_of(row + 4 * x);
  }
}

// The QR symbols zbar finds in a grey image, or false when it cannot start.
bool scan_grey(const uint8_t *grey, int w, int h, std::vector<found_symbol> *found) {
  zbar_image_scanner_t *scanner = zbar_image_scanner_create();
  zbar_image_t *image = zbar_image_create();
  if (!scanner || !image) {
    if (scanner) zbar_image_scanner_destroy(scanner);
    if (image) zbar_image_destroy(image);
    return false;
  }
  // ZBAR_NONE addresses every symbology, so this must come before QR is enabled; in the other
  // order it would switch QR off again.
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
  zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image, unsigned(w), unsigned(h));
  // Without a cleanup handler zbar does not free the pixels. They stay the caller's and must
  // outlive the image, which is destroyed before this function returns.
  zbar_image_set_data(image, grey, size_t(w) * h, nullptr);
  // No symbols and a failed scan both leave found unchanged and still return true; false is kept
  // for failed creation.
  if (zbar_scan_image(scanner, image) > 0) {
    for (const zbar_symbol_t *s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s)) {
      if (zbar_symbol_get_type(s) != ZBAR_QRCODE) continue;
      // Starting from INT_MAX lets the first location point replace both values; a symbol without
      // points keeps them and sorts last.
      found_symbol f = {INT_MAX, INT_MAX, {}};
      for (unsigned i = 0; i < zbar_symbol_get_loc_size(s); i++) {
        f.left = std::min(f.left, zbar_symbol_get_loc_x(s, i));
        f.top = std::min(f.top, zbar_symbol_get_loc_y(s, i));
      }
      const uint8_t *bytes = reinterpret_cast<const uint8_t *>(zbar_symbol_get_data(s));
      // The bytes belong to the image, so they are copied before it is destroyed. The explicit
      // length keeps zero bytes inside a payload.
      f.bytes.assign(bytes, bytes + zbar_symbol_get_data_length(s));
      found->push_back(std::move(f));
    }
  }
  zbar_image_destroy(image);
  zbar_image_scanner_destroy(scanner);
  return true;
}

// The grey image enlarged by scale, nearest-neighbour, inside a white border.
std::vector<uint8_t> enlarged(const uint8_t *grey, int w, int h, int scale, int *sw, int *sh) {
  *sw = (w + 2 * BORDER) * scale;
  *sh = (h + 2 * BORDER) * scale;
  std::vector<uint8_t> out(size_t(*sw) * *sh, 255);
  for (int y = 0; y < h * scale; y++) {
    // Skips the border above and to the left. With w = 10 and scale 2, a row is (10 + 8) * 2 = 36
    // pixels wide and the first source pixel lands at row 8, column 8.
    uint8_t *row = out.data() + size_t(y + BORDER * scale) * *sw + BORDER * scale;
    const uint8_t *src = grey + size_t(y / scale) * w;
    for (int x = 0; x < w * scale; x++) row[x] = src[x / scale];
  }
  return out;
}

// Scans at the original size first and enlarges only small images that gave nothing. An empty
// found with a true result means no symbol was seen, not an error.
bool scan_image(const uint8_t *grey, int w, int h, std::vector<found_symbol> *found) {
  if (!scan_grey(grey, w, h, found)) return false;
  if (w > SMALL_SIDE || h > SMALL_SIDE) return true;
  // The loop ends with the first scale that finds something, so all symbols come from one pass and
  // their corners share one scale and can be compared.
  for (int scale = MIN_SCALE; found->empty() && scale <= MAX_SCALE; scale++) {
    int sw, sh;
    std::vector<uint8_t> big = enlarged(grey, w, h, scale, &sw, &sh);
    if (!scan_grey(big.data(), sw, sh, found)) return false;
  }
  return true;
}

JSValue found_array(JSContext *ctx, std::vector<found_symbol> &found) {
  // Results run from top to bottom, then left to right; symbols with the same corner keep the
  // order zbar gave them.
  std::stable_sort(found.begin(), found.end(), [](const found_symbol &a, const found_symbol &b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
  JSValue arr = JS_NewArray(ctx);
  for (size_t i = 0; i < found.size(); i++)
    JS_SetPropertyUint32(ctx, arr, uint32_t(i), JS_NewArrayBufferCopy(ctx, found[i].bytes.data(), found[i].bytes.size()));
  return arr;
}

// On failure the exception stays pending for the caller to pass on.
bool to_int(JSContext *ctx, JSValueConst v, int32_t *out) {
  double d;
  if (JS_ToFloat64(ctx, &d, v) < 0) return false;
  *out = double_to_i32(d);
  return true;
}

// A colour argument, or the default when it is missing or undefined.
uint32_t colour_arg(JSContext *ctx, int argc, JSValueConst *argv, int i, uint32_t fallback) {
  JSValueConst v = arg(argc, argv, i);
  return JS_IsUndefined(v) ? fallback : double_to_u32(js2number(ctx, v));
}

// Runs when the ArrayBuffer made by js_qr_rgba is released, and must match the js_malloc that made
// the pixels.
void free_pixels(JSRuntime *rt, void *, void *ptr) { js_free_rt(rt, ptr); }

JSValue js_qr_encode(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (argc < 1) return JS_ThrowTypeError(ctx, "encode expects a string or ArrayBuffer as first argument");
  encode_options o;
  // Options are read before the data pointer is taken, since a getter on them can run script code
  // that detaches the buffer.
  if (!read_options(ctx, arg(argc, argv, 1), &o)) return JS_EXCEPTION;
  JSValueConst data = argv[0];
  bool as_bytes = o.binary || !JS_IsString(data);
  QRcode *code;
  size_t len = 0;
  if (as_bytes) {
    const uint8_t *bytes;
    // A string gets here only in byte mode, which takes nothing but an ArrayBuffer. In text mode
    // an ArrayBuffer is encoded as bytes all the same.
    if (JS_IsString(data) || !buffer_bytes(ctx, data, &bytes, &len))
      return JS_ThrowTypeError(ctx, "encode expects a string or ArrayBuffer");
    // Cleared so that the message below does not report an error left by some earlier call.
    errno = 0;
    code = encode_bytes(bytes, len, o);
  } else {
    const char *text = JS_ToCStringLen(ctx, &len, data);
    if (!text) {
      drop_exception(ctx);
      return JS_ThrowTypeError(ctx, "Invalid string input");
    }
    errno = 0;
    code = encode_text(text, len, o);
    JS_FreeCString(ctx, text);
  }
  if (!code) return JS_ThrowInternalError(ctx, "Failed to encode QR code: %s", strerror(errno));
  printf("Encoded %d of data into a QR of width %d\n", int(len), code->width);
  JSValue rec = module_record(ctx, code);
  QRcode_free(code);
  return rec;
}

JSValue js_qr_decode(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValueConst buffer = arg(argc, argv, 0);
  if (!JS_IsArrayBuffer(buffer)) return JS_ThrowTypeError(ctx, "decode expects an ArrayBuffer");
  int32_t w, h, pitch;
  if (!to_int(ctx, arg(argc, argv, 1), &w) || !to_int(ctx, arg(argc, argv, 2), &h) ||
      !to_int(ctx, arg(argc, argv, 3), &pitch))
    return JS_EXCEPTION;
  if (w <= 0 || h <= 0) return JS_ThrowInternalError(ctx, "Bad width or height: %dx%d", w, h);
  if (w > MAX_SIDE || h > MAX_SIDE) return JS_ThrowTypeError(ctx, "Image sides must be at most 16384: %dx%d", w, h);
  // Read after the conversions above, which may run script code.
  size_t len;
  const uint8_t *pixels;
  if (!buffer_bytes(ctx, buffer, &pixels, &len)) return JS_ThrowTypeError(ctx, "decode expects an ArrayBuffer");
  int64_t row = 4 * int64_t(w);
  // The row is at least 4 bytes, so this also turns away zero and negative pitches.
  if (pitch < row) return JS_ThrowTypeError(ctx, "Pitch %d is less than 4 * width %d", pitch, w);
  // The last row needs only its pixels, not a full pitch. An image of 100x10 at pitch 512 needs 9
  // * 512 + 400 = 5008 bytes rather than 5120.
  if ((int64_t(h) - 1) * pitch + row > int64_t(len))
    return JS_ThrowTypeError(ctx, "Buffer of %zu bytes is too small for %dx%d pixels at pitch %d", len, w, h, pitch);
  printf("decoding image size %dx%d, pitch %d and size %zu\n", w, h, pitch, len);
  uint8_t *grey = static_cast<uint8_t *>(js_malloc(ctx, size_t(w) * h));
  if (!grey) return JS_EXCEPTION;
  fill_grey(pixels, w, h, pitch, grey);
  std::vector<found_symbol> found;
  bool scanned = scan_image(grey, w, h, &found);
  // Released before the result is tested, so both outcomes free it; the symbols hold copies of
  // their bytes.
  js_free(ctx, grey);
  if (!scanned) return JS_ThrowInternalError(ctx, "Failed to initialize QR decoder");
  return found_array(ctx, found);
}

JSValue js_qr_rgba(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValueConst mods = arg(argc, argv, 0);
  if (!JS_IsObject(mods)) return JS_ThrowTypeError(ctx, "qr.rgba(mods, ...) needs a modules object");
  JSValue wv = JS_GetPropertyStr(ctx, mods, "width");
  if (JS_IsException(wv)) return wv;
  if (JS_IsUndefined(wv)) return JS_ThrowTypeError(ctx, "mods.width missing");
  double wd;
  int failed = JS_ToFloat64(ctx, &wd, wv);
  JS_FreeValue(ctx, wv);
  if (failed) return JS_EXCEPTION;
  int64_t w = double_to_i64(wd);
  if (w <= 0) return JS_ThrowRangeError(ctx, "mods.width must be > 0");
  JSValue data = JS_GetPropertyStr(ctx, mods, "data");
  if (JS_IsException(data)) return data;
  // A data value that is no object counts as length 0 and so ends in the "too small" error.
  JSValue lv = JS_IsObject(data) ? JS_GetPropertyStr(ctx, data, "length") : JS_NewInt32(ctx, 0);
  double ld = 0;
  failed = JS_IsException(lv) || JS_ToFloat64(ctx, &ld, lv) < 0;
  JS_FreeValue(ctx, lv);
  if (failed) {
    JS_FreeValue(ctx, data);
    return JS_EXCEPTION;
  }
  // From 65536 a side, width² exceeds any array's length.
  if (w > 65535 || double_to_i64(ld) < w * w) {
    JS_FreeValue(ctx, data);
    return JS_ThrowRangeError(ctx, "mods.data too small for width²");
  }
  uint32_t on = colour_arg(ctx, argc, argv, 1, DEFAULT_ON);
  uint32_t off = colour_arg(ctx, argc, argv, 2, DEFAULT_OFF);
  size_t count = size_t(w * w);
  uint32_t *pixels = static_cast<uint32_t *>(js_malloc(ctx, count * sizeof(uint32_t)));
  if (!pixels) {
    JS_FreeValue(ctx, data);
    return JS_EXCEPTION;
  }
  for (size_t i = 0; i < count; i++) {
    // The index fits in 32 bits because count is at most 65535 * 65535 = 4,294,836,225. Elements
    // are read as properties, which may run script code, and one that has gone missing since the
    // length check reads as undefined and gets the off colour.
    JSValue m = JS_GetPropertyUint32(ctx, data, uint32_t(i));
    if (JS_IsException(m)) {
      js_free(ctx, pixels);
      JS_FreeValue(ctx, data);
      return m;
    }
    pixels[i] = JS_ToBool(ctx, m) ? on : off;
    JS_FreeValue(ctx, m);
  }
  JS_FreeValue(ctx, data);
  // On success the ArrayBuffer owns the pixels without a copy; on failure they are still ours,
  // hence the js_free below.
  JSValue buffer = JS_NewArrayBuffer(ctx, reinterpret_cast<uint8_t *>(pixels), count * sizeof(uint32_t), free_pixels,
                                     nullptr, false);
  if (JS_IsException(buffer)) {
    js_free(ctx, pixels);
    return buffer;
  }
  JSValue img = JS_NewObject(ctx);
  JS_SetPropertyStr(ctx, img, "width", JS_NewInt64(ctx, w));
  JS_SetPropertyStr(ctx, img, "height", JS_NewInt64(ctx, w));
  JS_SetPropertyStr(ctx, img, "pitch", JS_NewInt64(ctx, w * 4));
  JS_SetPropertyStr(ctx, img, "buffer", buffer);
  JS_SetPropertyStr(ctx, img, "format", JS_NewString(ctx, "rgba32"));
  return img;
}

const js_function_entry QR_FUNCTIONS[] = {
    {"encode", 2, js_qr_encode},
    {"decode", 4, js_qr_decode},
    {"rgba", 3, js_qr_rgba},
};

}  // namespace

JSValue js_qr_use(JSContext *ctx) {
  JSValue mod = JS_NewObject(ctx);
  set_functions(ctx, mod, QR_FUNCTIONS);
  return mod;
}
