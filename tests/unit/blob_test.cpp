// The blob class: make forms, bit order, stone, exact errors, and the host
// accessors the plug-in relies on.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "support/script_test.h"
#include "blob.h"

namespace {

// Runs JavaScript snippets against the blob functions and checks the outcome twice: as the string
// the script yields, and as the raw record or bytes seen through the host accessors. Tests on the
// fixture run read_all first when they need the script helpers, then leave blobs in globals, which
// record and stone_bytes fetch by name. Globals last from one run call to the next within a test,
// so later lines build on earlier ones. The BlobHost tests skip the fixture and open their own
// runtime, to start where the blob module has not been loaded.
struct script {
  JSRuntime *rt;
  JSContext *ctx;
};

script open_script() {
  JSRuntime *rt = JS_NewRuntime();
  return {rt, JS_NewContext(rt)};
}

// The context goes first because it lives inside the runtime; values a test still holds must be
// freed before this call.
void close_script(script s) {
  JS_FreeContext(s.ctx);
  JS_FreeRuntime(s.rt);
}

class Blob : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    set_global("blob", js_blob_use(ctx));
  }

  // Returns a borrowed pointer: the reference taken here is dropped again, so the record lives
  // only as long as the global holds the blob. A value of another class gives null, so name a blob
  // before dereferencing.
  const blob *record(const char *global_name) {
    JSValue v = get_global(global_name);
    const blob *b = static_cast<const blob *>(JS_GetOpaque(v, js_blob_class_id));
    JS_FreeValue(ctx, v);
    return b;
  }

  std::vector<uint8_t> stone_bytes(const char *global_name) {
    JSValue v = get_global(global_name);
    // Starts at a size no test expects, so an accessor that left it unset would be noticed.
    size_t size = 99;
    uint8_t *data = static_cast<uint8_t *>(js_get_blob_data(ctx, &size, v));
    JS_FreeValue(ctx, v);
    EXPECT_NE(data, nullptr) << global_name;
    // The bytes are copied while the global still keeps the blob alive. On null the empty vector
    // lets the caller's comparison fail instead of crashing.
    return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>{};
  }
};

// Bits as "0"/"1" characters, read after stoning.
const char *read_all =
    "function bits(b) { var s = ''; for (var i = 0; i < blob.length(b); i++) s += blob.read_logical(b, i) ? 1 : 0;"
    "  return s }"
    "function from(text) { var b = blob.make(); for (var c of text) blob.write_bit(b, c === '1'); return b }";

TEST_F(Blob, MakeFormsGiveTheirLengthAndStorage) {
  run(read_all);
  EXPECT_EQ(run("var e = blob.make(); blob.length(e)"), "0");
  EXPECT_EQ(record("e")->capacity, 0u);
  EXPECT_EQ(record("e")->data, nullptr);
  EXPECT_EQ(run("var sized = blob.make(10); blob.length(sized)"), "0");
  // Room for the 10 requested bits is rounded up to 16, while the length stays 0 until bits are
  // written.
  EXPECT_EQ(record("sized")->capacity, 16u);
  EXPECT_EQ(run("var ones = blob.make(10, true); blob.stone(ones); blob.length(ones) + ' ' + bits(ones)"),
            "10 1111111111");
  // Ten 1 bits fill byte 0 and the two low bits of byte 1, hence 0x03; the six bits past the
  // length stay 0.
  EXPECT_EQ(stone_bytes("ones"), (std::vector<uint8_t>{0xFF, 0x03}));
  EXPECT_EQ(run("var zeros = blob.make(9, false); blob.stone(zeros); bits(zeros)"), "000000000");
  EXPECT_EQ(run("blob.length(blob.make(-5, true)) + ' ' + blob.length(blob.make(NaN))"), "0 0");
  // The range is half-open: bits 2, 3 and 4 of src are 1, 0, 1. src is still growing here, so
  // copying does not need a stone source.
  EXPECT_EQ(run("var src = from('0110100111010011'); var mid = blob.make(src, 2, 5); blob.stone(mid);"
                "blob.length(mid) + ' ' + bits(mid)"),
            "3 101");
  // Bounds are clamped instead of refused: -3 and 'x' count as 0, 99 stops at the 16 bits of src,
  // and a start at or past the end gives an empty blob.
  const struct {
    const char *code;
    const char *bits;
  } ranges[] = {
      {"blob.make(src)", "0110100111010011"},
      {"blob.make(src, 5, 2)", ""},
      {"blob.make(src, 99)", ""},
      {"blob.make(src, -3, 4)", "0110"},
      {"blob.make(src, 8)", "11010011"},
      {"blob.make(src, 3, 99)", "0100111010011"},
      {"blob.make(src, 'x', 4)", "0110"},
  };
  for (const auto &r : ranges)
    EXPECT_EQ(run(std::string("var part = ") + r.code + "; blob.stone(part); bits(part)"), r.bits) << r.code;
  // Bits 1 and 2 give 11, and the copy still accepts a write, which makes 111.
  EXPECT_EQ(run("var copy = blob.make(src, 1, 3); blob.write_bit(copy, true); blob.stone(copy); bits(copy)"), "111");
}

TEST_F(Blob, BitsGoLeastSignificantFirst) {
  run(read_all);
  // join turns null into an empty string, so the trailing comma stands for the read past the end;
  // the next check proves that it is null and not undefined.
  EXPECT_EQ(run("var b = from('101'); blob.stone(b); [blob.length(b), blob.read_logical(b, 0), "
                "blob.read_logical(b, 1), blob.read_logical(b, 2), blob.read_logical(b, 3)].join()"),
            "3,true,false,true,");
  EXPECT_EQ(run("blob.read_logical(b, 3) === null && blob.read_logical(b, -1) === null"), "true");
  EXPECT_EQ(stone_bytes("b"), std::vector<uint8_t>{0x05});
  // Stoning trims the spare room left by writing, so the capacity equals the 3 bits in use.
  EXPECT_EQ(record("b")->capacity, 3u);
  EXPECT_EQ(run("var long = from('11110000' + '1'); blob.stone(long); bits(long)"), "111100001");
  EXPECT_EQ(stone_bytes("long"), (std::vector<uint8_t>{0x0F, 0x01}));
}

// A growing blob takes writes and answers reads with null; a stone one does the reverse and throws
// on a write. Stoning twice is harmless, and length works in both states.
TEST_F(Blob, OnlyStoneBlobsReadAndOnlyGrowingBlobsWrite) {
  run(read_all);
  EXPECT_EQ(run("var g = from('1'); blob.read_logical(g, 0) === null"), "true");
  EXPECT_EQ(run("blob.stone(g); blob.stone(g); blob.read_logical(g, 0)"), "true");
  EXPECT_EQ(run("blob.write_bit(g, true)"), "throws TypeError: blob.write_bit: cannot write (maybe stone or OOM)");
  EXPECT_EQ(run("blob.length(g)"), "1");
}

TEST_F(Blob, FirstWrittenBitAllocatesSixtyFourBits) {
  run(read_all);
  run("var w = blob.make()");
  EXPECT_EQ(record("w")->data, nullptr);
  run("blob.write_bit(w, 1)");
  EXPECT_EQ(record("w")->capacity, 64u);
  EXPECT_NE(record("w")->data, nullptr);
  // With the bit written before, this makes 65 bits, one more than the first allocation holds, so
  // the last write forces the growth to 128.
  run("for (var i = 0; i < 64; i++) blob.write_bit(w, i % 3 === 0)");
  EXPECT_EQ(record("w")->capacity, 128u);
  EXPECT_EQ(record("w")->length, 65u);
  // Byte 8 holds only bit 64, which is 1 because 63 % 3 is 0; the mask leaves it out and checks
  // the other seven.
  EXPECT_EQ(record("w")->data[8] & ~1, 0) << "bits past the length stay 0";
}

TEST_F(Blob, ErrorsNameTheCall) {
  run("var plain = {}; var b = blob.make()");
  // b is never stoned, yet the throwing valueOf is reported, so the position is converted before
  // the blob's state can answer null.
  const struct {
    const char *code;
    const char *error;
  } cases[] = {
      {"blob.make('x')", "throws TypeError: blob.make: invalid arguments"},
      {"blob.make(5, 'x')", "throws TypeError: blob.make: invalid arguments"},
      {"blob.make(plain)", "throws TypeError: blob.make: argument 1 not a blob"},
      {"blob.write_bit(b)", "throws TypeError: blob.write_bit(blob, logical) requires 2 arguments"},
      {"blob.write_bit(plain, 1)", "throws TypeError: blob.write_bit: argument 1 not a blob"},
      {"blob.read_logical(b)", "throws TypeError: blob.read_logical(blob, from) requires 2 arguments"},
      {"blob.read_logical(5, 0)", "throws TypeError: blob.read_logical: argument 1 not a blob"},
      {"blob.stone()", "throws TypeError: blob.stone(blob) requires 1 argument"},
      {"blob.stone(plain)", "throws TypeError: blob.stone: argument not a blob"},
      {"blob.length()", "throws TypeError: blob.length(blob) requires 1 argument"},
      {"blob.length(plain)", "throws TypeError: blob.length: argument not a blob"},
      {"blob.read_logical(b, {valueOf() { throw new RangeError('pos') }})", "throws RangeError: pos"},
      {"blob.make(1e18)", "throws InternalError: out of memory"},
      {"blob.make(Infinity, true)", "throws InternalError: out of memory"},
  };
  for (const auto &c : cases) EXPECT_EQ(run(c.code), c.error) << c.code;
  EXPECT_EQ(run("[blob.isblob(b), blob.isblob(plain), blob.isblob(), blob.isblob(3)].join()"), "true,false,false,false");
}

TEST_F(Blob, ClassHasAnEmptyPrototype) {
  EXPECT_EQ(run("var p = Object.getPrototypeOf(blob.make()); Object.getOwnPropertyNames(p).length + ' ' +"
                "(Object.getPrototypeOf(p) === Object.prototype)"),
            "0 true");
}

TEST_F(Blob, HostDataOnlyForStoneBlobs) {
  run(read_all);
  run("var twelve = from('101010101010')");
  JSValue v = get_global("twelve");
  size_t size = 99;
  // v holds its own reference to the same object, so stoning it from script below shows through v.
  EXPECT_EQ(js_get_blob_data(ctx, &size, v), nullptr) << "a growing blob gives no data";
  run("blob.stone(twelve)");
  uint8_t *data = static_cast<uint8_t *>(js_get_blob_data(ctx, &size, v));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 2u);
  // Bits 0, 2, 4 and 6 make 0x55; bits 8 and 10 make 0x05, and 12 bits round up to 2 bytes.
  EXPECT_EQ(data[0], 0x55);
  EXPECT_EQ(data[1], 0x05);
  JS_FreeValue(ctx, v);

  run("var empty = blob.make(); blob.stone(empty)");
  v = get_global("empty");
  size = 99;
  EXPECT_NE(js_get_blob_data(ctx, &size, v), nullptr) << "an empty stone blob is not 'not a blob'";
  EXPECT_EQ(size, 0u);
  JS_FreeValue(ctx, v);

  v = JS_NewObject(ctx);
  EXPECT_EQ(js_get_blob_data(ctx, &size, v), nullptr);
  EXPECT_FALSE(js_is_blob(ctx, v));
  JS_FreeValue(ctx, v);
  EXPECT_FALSE(js_is_blob(ctx, JS_NewInt32(ctx, 1)));
}

// The class id is shared by both rounds but each has its own runtime, so the second round shows
// that the class is registered per runtime.
TEST(BlobHost, StonedCopyWorksWhereTheModuleWasNeverLoaded) {
  for (int round = 0; round < 2; round++) {
    script fresh = open_script();
    // The zero byte in the middle shows that the copy goes by size, not up to a terminator.
    const uint8_t source[3] = {0xAB, 0x00, 0x7F};
    JSValue v = js_new_blob_stoned_copy(fresh.ctx, source, sizeof source);
    ASSERT_FALSE(JS_IsException(v));
    EXPECT_TRUE(js_is_blob(fresh.ctx, v));
    size_t size = 0;
    const uint8_t *data = static_cast<const uint8_t *>(js_get_blob_data(fresh.ctx, &size, v));
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data, source);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(memcmp(data, source, 3), 0);
    const blob *b = static_cast<const blob *>(JS_GetOpaque(v, js_blob_class_id));
    EXPECT_EQ(b->length, 24u);
    EXPECT_EQ(b->capacity, 24u);
    EXPECT_TRUE(b->stone);

    // The module loaded afterwards sees the same class.
    set_global(fresh.ctx, "blob", js_blob_use(fresh.ctx));
    set_global(fresh.ctx, "copy", v);
    // Bit 0 of 0xAB is 1, so the first read must be true.
    const char *code = "blob.isblob(copy) && blob.length(copy) === 24 && blob.read_logical(copy, 0) === true";
    JSValue r = JS_Eval(fresh.ctx, code, strlen(code), "<test>", JS_EVAL_TYPE_GLOBAL);
    EXPECT_TRUE(JS_IsBool(r) && JS_VALUE_GET_BOOL(r));
    JS_FreeValue(fresh.ctx, r);

    JSValue empty = js_new_blob_stoned_copy(fresh.ctx, nullptr, 0);
    EXPECT_NE(js_get_blob_data(fresh.ctx, &size, empty), nullptr);
    EXPECT_EQ(size, 0u);
    JS_FreeValue(fresh.ctx, empty);
    close_script(fresh);
  }
}

// Wrapping hands the record over as it is, without copying; b must not be used or freed once v is
// released.
TEST(BlobHost, WrapOwnsTheRecord) {
  script fresh = open_script();
  blob *b = blob_new_filled(5, 1);
  JSValue v = js_blob_wrap(fresh.ctx, b);
  EXPECT_EQ(JS_GetOpaque(v, js_blob_class_id), b);
  JS_FreeValue(fresh.ctx, v);  // the finalizer frees b; the sanitizer build checks it
  close_script(fresh);
}

TEST(BlobHost, EngineModuleRegistersTheClass) {
  script fresh = open_script();
  ASSERT_NE(js_init_module_blob(fresh.ctx, "blob_module"), nullptr);
  // Module variables are not globals, so the result is put on globalThis for the host to read.
  const char *code =
      "import {make, write_bit, stone, read_logical, isblob} from 'blob_module';"
      "var b = make(); write_bit(b, true); stone(b); globalThis.ok = isblob(b) && read_logical(b, 0);";
  JSValue r = JS_Eval(fresh.ctx, code, strlen(code), "<module>", JS_EVAL_TYPE_MODULE);
  ASSERT_FALSE(JS_IsException(r));
  JS_FreeValue(fresh.ctx, r);
  JSValue ok = get_global(fresh.ctx, "ok");
  EXPECT_TRUE(JS_IsBool(ok) && JS_VALUE_GET_BOOL(ok));
  close_script(fresh);
}

}  // namespace
