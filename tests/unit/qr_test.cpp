// The qr module: encoding, drawing and decoding, and what each refuses.
#include <gtest/gtest.h>
#include <string>
#include "support/actor_context.h"

namespace {

// Runs before each test and leaves its helpers as globals for later run() calls. decode() gives an
// array of buffers, which payloads() prints as decimal bytes, with " | " between symbols. In
// canvas(), an image row lands at (top + row) * w + left: a symbol at [40, 6] on a canvas 72 wide
// starts at pixel 6 * 72 + 40 = 472.
const char *const PRELUDE = R"(
var qr = use_embed('qr');
function bytes(b) { return Array.from(new Uint8Array(b)).join(); }
function read(img) { return qr.decode(img.buffer, img.width, img.height, img.pitch); }
function payloads(found) { return found.map(bytes).join(' | '); }
function round_trip(data, options) { return payloads(read(qr.rgba(qr.encode(data, options)))); }
// Images pasted onto a white w x h canvas at their [x, y].
function canvas(w, h, pieces) {
  var px = new Uint32Array(w * h).fill(0xffffffff);
  for (var p of pieces) {
    var src = new Uint32Array(p[0].buffer);
    for (var y = 0; y < p[0].height; y++)
      px.set(src.subarray(y * p[0].width, (y + 1) * p[0].width), (p[2] + y) * w + p[1]);
  }
  return px.buffer;
}
)";

struct qr_fixture : ::testing::Test {
  actor_context ac;
  // The script consists of declarations, so its result is undefined. An exception would give its
  // message instead and stop the test before the body runs.
  void SetUp() override { ASSERT_EQ(ac.run(PRELUDE), "undefined"); }
  std::string run(const std::string &src) { return ac.run(src.c_str()); }
};

// A version 1 symbol is 21 modules wide, hence 21 * 21 = 441 entries. Both true and false must
// occur, so a blank grid does not pass, and the entries must be real booleans, not 0 and 1.
TEST_F(qr_fixture, five_letters_make_a_version_1_symbol_of_booleans) {
  EXPECT_EQ(run("var m = qr.encode('hello'); [m.width, m.data.length, m.data.every(d => typeof d == 'boolean'),"
                " m.data.some(d => d), m.data.some(d => !d), Object.keys(m).join('/')].join()"),
            "21,441,true,true,true,width/data");
}

TEST_F(qr_fixture, options_choose_version_and_level) {
  struct option_case {
    const char *options;
    const char *width;
  };
  // A symbol is 17 + 4 * version modules wide: version 2 gives 25 and version 40 gives 177.
  // Version 0 lets the encoder choose, and "hello" fits version 1 even at level H. Level and mode
  // ignore case, and missing options, null or an undefined field fall back to the defaults.
  const option_case cases[] = {
      {"{level: 'H'}", "21"},         {"{level: 'q'}", "21"},          {"{version: 2}", "25"},
      {"{version: 40}", "177"},       {"{version: 0, level: 'm'}", "21"}, {"{mode: 'TEXT'}", "21"},
      {"{version: undefined}", "21"}, {"null", "21"},
  };
  for (const option_case &c : cases)
    EXPECT_EQ(run(std::string("qr.encode('hello', ") + c.options + ").width"), c.width) << c.options;
  // A level changes the symbol even where the size stays.
  EXPECT_EQ(run("qr.encode('hello', {level: 'h'}).data.join() == qr.encode('hello').data.join()"), "false");
  // Data too long for the version asked for moves to a larger one.
  EXPECT_EQ(run("qr.encode('a'.repeat(100), {version: 1}).width > 21"), "true");
}

// Exact texts are compared, so the table also fixes which check comes first when several would
// apply. An exception thrown by a caller's own toString passes through unchanged.
TEST_F(qr_fixture, bad_arguments_are_refused_with_their_messages) {
  struct refusal {
    const char *call;
    const char *thrown;
  };
  // In the decode messages "0x4" is width by height, not a hex number. Four rows of four pixels at
  // pitch 16 need 3 * 16 + 16 = 64 bytes, so 63 fail, and pitch 17 needs 3 * 17 + 16 = 67. The
  // last row succeeds: a single row needs just its 16 * 4 = 64 bytes, however large the pitch.
  // Sides of 2 ** 31 are reported as 2147483647, the largest 32-bit value.
  const refusal cases[] = {
      {"qr.encode()", "TypeError: encode expects a string or ArrayBuffer as first argument"},
      {"qr.encode('x', {mode: 'byte'})", "TypeError: encode expects a string or ArrayBuffer"},
      {"qr.encode('x', {mode: 'Binary'})", "TypeError: encode expects a string or ArrayBuffer"},
      {"qr.encode(5)", "TypeError: encode expects a string or ArrayBuffer"},
      {"qr.encode(new Uint8Array(3))", "TypeError: encode expects a string or ArrayBuffer"},
      {"qr.encode('x', {mode: 'kanji'})", "RangeError: mode must be 'byte' or 'text'"},
      {"qr.encode('x', {mode: {toString() { throw new Error('no text'); }}})", "Error: no text"},
      {"qr.encode('x', {version: 41})", "RangeError: version must be between 0 and 40"},
      {"qr.encode('x', {version: -1})", "RangeError: version must be between 0 and 40"},
      {"qr.encode('x', {version: 'many'})", "RangeError: version must be between 0 and 40"},
      {"qr.encode('x', {version: Symbol()})", "RangeError: version must be between 0 and 40"},
      {"qr.encode('x', {level: 'x'})", "RangeError: level must be 'l', 'm', 'q', or 'h'"},
      {"qr.encode('x', {level: 'hh'})", "RangeError: level must be 'l', 'm', 'q', or 'h'"},
      {"qr.encode('x', {level: Symbol()})", "TypeError: level must be a string"},
      {"qr.encode('')", "InternalError: Failed to encode QR code: Invalid argument"},
      {"qr.encode(new ArrayBuffer(0))", "InternalError: Failed to encode QR code: Invalid argument"},
      {"qr.encode('a'.repeat(3000))", "InternalError: Failed to encode QR code: Numerical result out of range"},
      {"qr.rgba()", "TypeError: qr.rgba(mods, ...) needs a modules object"},
      {"qr.rgba({})", "TypeError: mods.width missing"},
      {"qr.rgba({width: 0, data: []})", "RangeError: mods.width must be > 0"},
      {"qr.rgba({width: -3, data: []})", "RangeError: mods.width must be > 0"},
      {"qr.rgba({width: 3, data: [1, 0, 1]})", "RangeError: mods.data too small for width²"},
      {"qr.rgba({width: 3})", "RangeError: mods.data too small for width²"},
      {"qr.rgba({width: 65536, data: {length: 2 ** 32}})", "RangeError: mods.data too small for width²"},
      {"qr.rgba({width: 1e12, data: []})", "RangeError: mods.data too small for width²"},
      {"qr.decode([1, 2, 3], 1, 1, 4)", "TypeError: decode expects an ArrayBuffer"},
      {"qr.decode(new ArrayBuffer(64), 0, 4, 16)", "InternalError: Bad width or height: 0x4"},
      {"qr.decode(new ArrayBuffer(64), 4, -1, 16)", "InternalError: Bad width or height: 4x-1"},
      {"qr.decode(new ArrayBuffer(64), 4, 4, -16)", "TypeError: Pitch -16 is less than 4 * width 4"},
      {"qr.decode(new ArrayBuffer(64), 4, 4, 8)", "TypeError: Pitch 8 is less than 4 * width 4"},
      {"qr.decode(new ArrayBuffer(63), 4, 4, 16)", "TypeError: Buffer of 63 bytes is too small for 4x4 pixels at pitch 16"},
      {"qr.decode(new ArrayBuffer(64), 4, 4, 17)", "TypeError: Buffer of 64 bytes is too small for 4x4 pixels at pitch 17"},
      {"qr.decode(new ArrayBuffer(64), 2 ** 31, 2 ** 31, 2 ** 33)", "TypeError: Image sides must be at most 16384: 2147483647x2147483647"},
      {"qr.decode(new ArrayBuffer(64), 16385, 1, 65540)", "TypeError: Image sides must be at most 16384: 16385x1"},
      {"qr.decode(new ArrayBuffer(64), 65536, 65536, 262144)", "TypeError: Image sides must be at most 16384: 65536x65536"},
      {"qr.decode(new ArrayBuffer(64), 4096, 4096, 16384)", "TypeError: Buffer of 64 bytes is too small for 4096x4096 pixels at pitch 16384"},
      {"qr.decode(new ArrayBuffer(64), 16, 1, 2 ** 31 - 1).length", "0"},
  };
  // Streaming the call names the failing row, since all rows share this one line.
  for (const refusal &c : cases) EXPECT_EQ(run(c.call), c.thrown) << c.call;
}

TEST_F(qr_fixture, the_pitch_skips_bytes_past_each_row_and_a_last_row_may_end_the_buffer) {
  // Rows 8 bytes apart hold 1 pixel each: 3 rows need 2 * 8 + 4 bytes.
  EXPECT_EQ(run("qr.decode(new ArrayBuffer(20), 1, 3, 8).length"), "0");
  // One byte fewer cuts into the last pixel. Asking for whole rows instead would need 24 bytes and
  // would refuse the valid buffer above.
  EXPECT_EQ(run("qr.decode(new ArrayBuffer(19), 1, 3, 8)"),
            "TypeError: Buffer of 19 bytes is too small for 1x3 pixels at pitch 8");
}

// Gives scripts a way to detach a buffer at a moment of their choosing. Arguments are borrowed
// from the caller in QuickJS, so nothing is freed here.
JSValue detach(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JS_DetachArrayBuffer(ctx, argv[0]);
  return JS_UNDEFINED;
}

TEST_F(qr_fixture, a_buffer_detached_while_arguments_convert_is_refused) {
  JSValue global = JS_GetGlobalObject(ac.ctx);
  // JS_SetPropertyStr takes over the function value, so only the global object has to be released
  // afterwards. The declared length of 1 makes QuickJS fill in a missing argument, so argv[0] can
  // be read.
  JS_SetPropertyStr(ac.ctx, global, "detach", JS_NewCFunction(ac.ctx, detach, "detach", 1));
  JS_FreeValue(ac.ctx, global);
  // Converting the height calls valueOf, which detaches b after it was passed in as a valid
  // buffer. The decoder therefore has to look at the buffer after the numbers are converted; a
  // pointer taken earlier would refer to memory that is gone.
  EXPECT_EQ(run("var b = new ArrayBuffer(64); qr.decode(b, 4, {valueOf() { detach(b); return 4; }}, 16)"),
            "TypeError: decode expects an ArrayBuffer");
}

TEST_F(qr_fixture, rgba_draws_dark_modules_black_and_light_ones_white) {
  // The variables stay in the context, and the checks below read them in separate run() calls.
  run("var img = qr.rgba(qr.encode('hello')); var px = new Uint8Array(img.buffer);");
  // One pixel per module and four bytes per pixel: the pitch is 21 * 4 = 84 and the buffer 84 * 21
  // = 1764 bytes. Pixel 22, looked at next, is row 1, column 1, because 22 = 21 + 1.
  EXPECT_EQ(run("[img.width, img.height, img.pitch, img.format, img.buffer.byteLength].join()"), "21,21,84,rgba32,1764");
  // The top left corner lies in a finder pattern: dark, then its light ring.
  EXPECT_EQ(run("bytes(px.slice(0, 4)) + ' / ' + bytes(px.slice(4 * 22, 4 * 23))"), "0,0,0,255 / 255,255,255,255");
  // The second and third arguments set the dark and light colours. Reading the buffer as 32-bit
  // pixels checks that each module maps to the pixel with the same index, row by row.
  EXPECT_EQ(run("var m = qr.encode('hello'); var c = new Uint32Array(qr.rgba(m, 7, 9).buffer);"
                "m.data.every((d, i) => c[i] == (d ? 7 : 9))"),
            "true");
  // Modules count by truthiness, so 1 and 'x' are dark while 0 and '' are light. The dark colour
  // 0x01020304 is stored low byte first as 4,3,2,1. The light colour 2 ** 40 does not fit 32 bits
  // and comes out as 0xffffffff; cut to its low 32 bits it would have been 0.
  EXPECT_EQ(run("bytes(qr.rgba({width: 2, data: [1, 0, 'x', '']}, 0x01020304, 2 ** 40).buffer)"),
            "4,3,2,1,255,255,255,255,4,3,2,1,255,255,255,255");
}

TEST_F(qr_fixture, pixels_that_cannot_be_had_throw) {
  // The modules are built before the limit is set, so the large request left is the image of 300 *
  // 300 * 4 = 360000 bytes, against about 100000 bytes of room. The script catches the error and
  // lifts the limit again before it returns, as a limit left in place would also hit the next
  // run().
  EXPECT_EQ(run("var js = use_embed('js'); var mods = {width: 300, data: new Array(90000).fill(true)};"
                "js.mem_limit(js.mem().malloc_size + 100000);"
                "var r; try { r = qr.rgba(mods).buffer.byteLength; } catch (e) { r = e.name + ': ' + e.message; }"
                "js.mem_limit(Infinity); r"),
            "InternalError: out of memory");
  // The same call succeeds once the limit is lifted, so the failure came from memory alone and
  // left the context usable.
  EXPECT_EQ(run("qr.rgba(mods).buffer.byteLength"), "360000");
}

TEST_F(qr_fixture, encoded_symbols_decode_to_their_bytes) {
  struct trip {
    const char *data;
    const char *options;
    const char *payload;
  };
  // Strings are encoded as UTF-8, so é becomes 195,169. A zero byte in the middle survives, which
  // rules out treating the data as a C string, with or without caseinsensitive. That option turns
  // letters into capitals before encoding, 104 becoming 72, and accepts any truthy value, here 1.
  const trip cases[] = {
      {"'hello'", "undefined", "104,101,108,108,111"},
      {"'h\\u00e9llo'", "undefined", "104,195,169,108,108,111"},
      {"'hello'", "{caseinsensitive: true}", "72,69,76,76,79"},
      {"'a\\u0000b'", "undefined", "97,0,98"},
      {"'a\\u0000b'", "{caseinsensitive: 1}", "65,0,66"},
      {"new Uint8Array([0, 255, 10, 13]).buffer", "undefined", "0,255,10,13"},
      {"new Uint8Array([1, 2]).buffer", "{mode: 'text'}", "1,2"},
  };
  for (const trip &c : cases)
    EXPECT_EQ(run(std::string("round_trip(") + c.data + ", " + c.options + ")"), c.payload) << c.data << c.options;
  // All 256 byte values in one buffer, so a byte that is altered or dropped on the way shows up.
  EXPECT_EQ(run("var all = new Uint8Array(256).map((_, i) => i); round_trip(all.buffer) == bytes(all)"), "true");
  // The text is 20 * 40 = 800 characters and needs a much larger symbol than the short cases. It
  // is plain ASCII, so its character codes equal the expected bytes.
  EXPECT_EQ(run("var long = 'The quick brown fox '.repeat(40); round_trip(long, {level: 'm'}) =="
                " bytes(new Uint8Array(Array.from(long, c => c.charCodeAt(0))))"),
            "true");
}

TEST_F(qr_fixture, pixels_with_alpha_below_128_count_as_white) {
  // Only the black pixels, those whose red byte is 0, get the new alpha; the white ones keep 255.
  // Each call works on a copy, so the two checks do not affect each other.
  run("var img = qr.rgba(qr.encode('alpha')); var px = new Uint8Array(img.buffer);"
      "function with_dark_alpha(a) { var copy = px.slice(); for (var i = 0; i < copy.length; i += 4)"
      "  if (copy[i] == 0) copy[i + 3] = a; return qr.decode(copy.buffer, img.width, img.height, img.pitch); }");
  // At 127 the dark modules all turn white and no symbol is left to find. At 128, one step higher,
  // the same pixels decode normally.
  EXPECT_EQ(run("with_dark_alpha(127).length"), "0");
  EXPECT_EQ(run("payloads(with_dark_alpha(128))"), "97,108,112,104,97");
}

TEST_F(qr_fixture, several_symbols_come_top_to_bottom_then_left_to_right) {
  // The symbols are pasted in the order C, B, A, D, so a decoder that followed that order would
  // fail. Each is 21 pixels wide: the left ones end at 27 and the right ones start at 40, which
  // leaves white space between them.
  run("var sym = s => qr.rgba(qr.encode(s));"
      "var px = canvas(72, 72, [[sym('C'), 6, 40], [sym('B'), 40, 6], [sym('A'), 6, 6], [sym('D'), 40, 40]]);");
  // A and B share the upper row, C and D the lower one, giving 65, 66, 67, 68. The pitch is 72 * 4
  // = 288 bytes.
  EXPECT_EQ(run("payloads(qr.decode(px, 72, 72, 288))"), "65 | 66 | 67 | 68");
}

// A 21-module symbol takes 21 * 4 + 32 = 116 pixels a side, with a margin of 16 pixels, or four
// modules, all round. The pitch is 116 * 4 + 12 = 476 bytes, so a decoder that assumed packed rows
// would see a skewed image. Shifting x and y right by 2 maps four pixels to one module, and
// filling three bytes leaves alpha at 255.
TEST_F(qr_fixture, an_enlarged_symbol_on_a_wider_row_decodes_at_once) {
  // Four pixels a module with a quiet zone, rows padded past the image.
  run("var m = qr.encode('scaled'); var n = m.width * 4 + 32, pitch = n * 4 + 12;"
      "var px = new Uint8Array(pitch * n).fill(255);"
      "for (var y = 0; y < m.width * 4; y++) for (var x = 0; x < m.width * 4; x++)"
      "  if (m.data[(y >> 2) * m.width + (x >> 2)]) px.fill(0, (y + 16) * pitch + (x + 16) * 4, (y + 16) * pitch + (x + 16) * 4 + 3);");
  EXPECT_EQ(run("payloads(qr.decode(px.buffer, n, n, pitch))"), "115,99,97,108,101,100");
}

TEST_F(qr_fixture, an_image_without_symbols_gives_an_empty_array) {
  // A white image of 40 by 30 pixels is valid input, so finding nothing is a normal result: an
  // empty array, neither null nor an exception.
  EXPECT_EQ(run("var r = qr.decode(new Uint8Array(40 * 30 * 4).fill(255).buffer, 40, 30, 160);"
                "[Array.isArray(r), r.length].join()"),
            "true,0");
}

}  // namespace
