/*
 * Checks zlib compression and zip archives from script, and the C kernels beneath them directly,
 * with zlib and the unzip program as independent judges. The fixture gives each test a temporary
 * directory, known to scripts as DIR. Archives are written there, loaded back from disk as bytes
 * and passed to miniz.read as an ArrayBuffer. An archive is complete only after its writer has
 * been released or miniz_close_writers has run, so this must come before the file is read. Damaged
 * inputs are made by altering good ones, so that each differs in one known place.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "support/script_test.h"
#include "qjs-miniz/qjs_miniz.h"
#include "qjs-miniz/zip_kernels.h"

namespace {

class Miniz : public ScriptTest {
 protected:
  std::string dir;

  // The base class comes first because the calls after it need its ctx.
  void SetUp() override {
    ScriptTest::SetUp();
    set_global("miniz", js_miniz_use(ctx));
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vantrel_miniz_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    set_text("DIR", dir);
  }

  // Writers are closed while their context still exists, and the directory goes last, after
  // everything that may hold files open in it.
  void TearDown() override {
    miniz_close_writers(ctx);
    ScriptTest::TearDown();
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }

  // Passing the length keeps NUL characters inside the text.
  void set_text(const char *name, const std::string &text) {
    set_global(name, JS_NewStringLen(ctx, text.data(), text.size()));
  }

  // The engine copies the bytes, so the vector may change or go away afterwards.
  void set_bytes(const char *name, const std::vector<uint8_t> &bytes) {
    set_global(name, JS_NewArrayBufferCopy(ctx, bytes.data(), bytes.size()));
  }

  // Binary mode keeps the bytes as they are. A missing file gives an empty vector, not an error.
  static std::vector<uint8_t> file_bytes(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

  // unzip -t extracts in memory and checks every CRC without writing files. The program must be
  // installed: if it cannot be run, the result is false, as for a bad archive.
  bool unzip_test_passes(const std::string &path) {
    std::string cmd = "unzip -tq '" + path + "' > /dev/null 2>&1";
    return system(cmd.c_str()) == 0;
  }
};

// Turns a buffer into comma-separated text, because two buffers with equal content are still
// different objects to ===.
const char *BYTES_OF = "function bytes(ab) { return Array.from(new Uint8Array(ab)).join(); }";

TEST_F(Miniz, CompressRoundTripsTextBinaryAndEmpty) {
  run(BYTES_OF);
  // The text holds characters of two and three UTF-8 bytes. The second argument of decompress asks
  // for a string instead of an ArrayBuffer.
  EXPECT_EQ(run("var t = 'h\\u00e9llo '.repeat(1000) + '\\u2713'; miniz.decompress(miniz.compress(t), true) === t"),
            "true");
  // 70000 bytes is well over the 32 KiB window of deflate.
  EXPECT_EQ(run("var b = new Uint8Array(70000); for (var i = 0; i < b.length; i++) b[i] = (i * 7919) % 251;"
                "var back = miniz.decompress(miniz.compress(b.buffer)); back.byteLength + ' ' + (bytes(back) === bytes(b))"),
            "70000 true");
  // Empty input still gives a real stream, a few bytes of header and checksum. Its first byte,
  // 120, is 0x78, the usual start of a zlib stream.
  EXPECT_EQ(run("var e = miniz.compress(''); [e.byteLength > 0 && e.byteLength < 16, new Uint8Array(e)[0],"
                " miniz.decompress(e).byteLength, JSON.stringify(miniz.decompress(e, true))].join()"),
            "true,120,0,\"\"");
  EXPECT_EQ(run("miniz.decompress(miniz.compress(new ArrayBuffer(0))).byteLength"), "0");
}

TEST_F(Miniz, CompressedDataIsAZlibStream) {
  std::string text(5000, 'q');
  set_text("TEXT", text);
  JSValue v = eval("miniz.compress(TEXT)");
  size_t len = 0;
  // The pointer belongs to the ArrayBuffer, so v is freed only after the data has been unpacked.
  uint8_t *p = JS_GetArrayBuffer(ctx, &len, v);
  ASSERT_NE(p, nullptr);
  std::vector<uint8_t> out(text.size());
  // uncompress reads the room available from this variable and writes the produced size back into
  // it.
  uLongf out_len = out.size();
  ASSERT_EQ(uncompress(out.data(), &out_len, p, len), Z_OK);
  EXPECT_EQ(std::string(out.begin(), out.begin() + out_len), text);
  JS_FreeValue(ctx, v);
}

TEST_F(Miniz, BadStreamsThrowDecompressionFailed) {
  run("var good = new Uint8Array(miniz.compress('some text that is long enough to matter '.repeat(20)));");
  // slice copies, so each case damages its own bytes and good stays whole. Changing the last byte
  // spoils the Adler-32 checksum; a first byte of 0x12 names method 2, where zlib requires 8 for
  // deflate.
  const char *cases[] = {
      "good.slice(0, good.length - 4).buffer",  // Adler-32 cut off
      "good.slice(0, good.length >> 1).buffer",  // cut in the middle
      "good.slice(0, 2).buffer",                 // header only
      "(function () { var c = good.slice(); c[c.length - 1] ^= 0xff; return c.buffer; })()",
      "(function () { var c = good.slice(); c[0] = 0x12; return c.buffer; })()",
      "new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]).buffer",
      "new ArrayBuffer(0)",
  };
  for (const char *c : cases)
    EXPECT_EQ(run(std::string("miniz.decompress(") + c + ")"), "throws InternalError: miniz: decompression failed")
        << c;
}

TEST_F(Miniz, ArgumentErrorsHaveTheirMessages) {
  // A missing argument and one of the wrong type have separate messages. A typed array is refused;
  // its buffer must be passed. Opening a writer on a bad path does not throw: the failure shows
  // only at the first add_file.
  const std::pair<const char *, const char *> cases[] = {
      {"miniz.compress()", "throws TypeError: compress needs a string or ArrayBuffer"},
      {"miniz.compress(42)", "throws TypeError: Argument must be a string or ArrayBuffer"},
      {"miniz.compress(new Uint8Array(2))", "throws TypeError: Argument must be a string or ArrayBuffer"},
      {"miniz.decompress()", "throws TypeError: decompress: need compressed ArrayBuffer"},
      {"miniz.decompress('x')", "throws TypeError: decompress: first arg must be an ArrayBuffer"},
      {"miniz.write(DIR + '/a.zip').add_file('x')", "throws TypeError: add_file requires (path, arrayBuffer)"},
      {"miniz.write(DIR + '/b.zip').add_file('x', 'text')", "throws TypeError: Second argument must be an ArrayBuffer"},
      {"miniz.write(DIR + '/c.zip').add_file(Symbol(), new ArrayBuffer(1))", "throws TypeError: Could not parse path argument"},
      {"miniz.write(DIR + '/no/such/dir.zip').add_file('x', new ArrayBuffer(1))", "throws InternalError: Failed to add memory to zip"},
      {"Object.getPrototypeOf(miniz.write(DIR + '/d.zip')).add_file.call({}, 'x', new ArrayBuffer(1))",
       "throws TypeError: zip writer object expected"},
  };
  for (const auto &c : cases) EXPECT_EQ(run(c.first), c.second) << c.first;
}

// Names an extractor would put outside its target folder are refused, and
// a host path is taken whole or not at all.
TEST_F(Miniz, UnsafeNamesAndPathsAreRefused) {
  // w and one are globals, so all the names below go to the same writer and a refused name must
  // not spoil the accepted ones.
  run("var w = miniz.write(DIR + '/names.zip'), one = new ArrayBuffer(1);");
  // Only a whole path part equal to ".." is refused, so 'a..b' and '...' pass. Empty names, a
  // leading slash and an embedded NUL are refused as well.
  const std::pair<const char *, bool> names[] = {
      {"''", false},      {"'/x'", false},      {"'../x'", false},  {"'a/../b'", false}, {"'a/..'", false},
      {"'..'", false},    {"'a\\0b'", false}, {"'a..b'", true},   {"'...'", true},     {"'a/.../b'", true},
      {"'.hidden'", true}, {"'a/b/c.txt'", true},
  };
  for (const auto &n : names)
    EXPECT_EQ(run(std::string("w.add_file(") + n.first + ", one)"),
              n.second ? "undefined" : "throws TypeError: invalid zip entry name")
        << n.first;
  EXPECT_EQ(run("miniz.write(DIR + '/cut\\0.zip')"), "throws TypeError: zip path holds a NUL character");
  EXPECT_NE(access((dir + "/cut").c_str(), F_OK), 0) << "no file is made under the name before the NUL";
  // Finishes names.zip so that it can be read back while w still refers to its writer.
  miniz_close_writers(ctx);
  set_bytes("ZIP", file_bytes(dir + "/names.zip"));
  EXPECT_EQ(run("var r = miniz.read(ZIP); [r.exists('a..b'), r.exists('a/b/c.txt'), r.exists('x')].join()"),
            "true,true,false");
}

// The allocation limit of the context holds for inflated output: a small
// stream that inflates to far more than the limit fails instead.
TEST_F(Miniz, DecompressStaysWithinTheHeapLimit) {
  // 64 MiB of zeros pack to less than 100000 bytes, while the limit set below is 16 MiB.
  std::vector<uint8_t> zeros(64u << 20);
  uLongf bound = compressBound(zeros.size());
  std::vector<uint8_t> packed(bound);
  // bound holds the capacity on entry and the real size on return, hence the resize after it.
  ASSERT_EQ(compress2(packed.data(), &bound, zeros.data(), zeros.size(), 9), Z_OK);
  packed.resize(bound);
  ASSERT_LT(packed.size(), 100000u);
  set_bytes("BOMB", packed);
  JS_SetMemoryLimit(rt, 16u << 20);
  EXPECT_EQ(run("miniz.decompress(BOMB)"), "throws InternalError: out of memory");
  JS_SetMemoryLimit(rt, static_cast<size_t>(-1));
  // The same stream unpacks once the limit is lifted, which proves that the stream was good and
  // the limit caused the failure.
  EXPECT_EQ(run("miniz.decompress(BOMB).byteLength"), std::to_string(zeros.size()));
}

TEST(MinizKernel, InflateRefusesOutputBeyondItsCap) {
  std::vector<uint8_t> data(100000, 'z');
  uLongf bound = compressBound(data.size());
  std::vector<uint8_t> packed(bound);
  ASSERT_EQ(compress(packed.data(), &bound, data.data(), data.size()), Z_OK);
  // Plain realloc and free stand behind the allocator, so no script engine is needed. The lambdas
  // capture nothing, which lets them convert to function pointers.
  byte_allocator heap{[](void *, void *p, size_t n) { return realloc(p, n); }, [](void *, void *p) { free(p); },
                      nullptr};
  uint8_t *out = nullptr;
  size_t len = 0;
  // The cap is one byte below the real size of 100000. On refusal out stays null, so the caller
  // has nothing to free.
  EXPECT_EQ(inflate_zlib(packed.data(), bound, 99999, heap, &out, &len), BYTES_TOO_LARGE);
  EXPECT_EQ(out, nullptr);
  // A cap equal to the size is accepted: the limit is inclusive.
  ASSERT_EQ(inflate_zlib(packed.data(), bound, 100000, heap, &out, &len), BYTES_OK);
  EXPECT_EQ(len, data.size());
  free(out);
}

TEST_F(Miniz, ReadOfBytesThatAreNoZipReportsAndGivesUndefined) {
  // The reader reports the reason on standard output and returns undefined instead of throwing, so
  // the output has to be captured.
  testing::internal::CaptureStdout();
  // 22 bytes is the size of the smallest zip archive, so the length alone does not give this input
  // away.
  std::string r1 = run("String(miniz.read(new Uint8Array([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22]).buffer))");
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r1, "undefined");
  EXPECT_NE(printed, "");
  EXPECT_EQ(printed.back(), '\n');
  testing::internal::CaptureStdout();
  std::string r2 = run("String(miniz.read('not a buffer'))");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not create data.\n");
  EXPECT_EQ(r2, "undefined");
}

// Writes an archive, lets the writer go, and reads the file back.
TEST_F(Miniz, WrittenArchiveReadsBackAndPassesUnzip) {
  std::string path = dir + "/out.zip";
  time_t before = time(nullptr);
  // The writer is local to the function. When the function returns, its last reference goes and
  // the archive is completed.
  run("(function () { var w = miniz.write(DIR + '/out.zip');"
      " w.add_file('a.txt', miniz.decompress(miniz.compress('alpha')));"
      " var b = new Uint8Array(5000); for (var i = 0; i < b.length; i++) b[i] = i & 255;"
      " w.add_file('Dir/B.bin', b.buffer); w.add_file('empty', new ArrayBuffer(0)); })()");
  ASSERT_TRUE(unzip_test_passes(path));
  set_bytes("ZIP", file_bytes(path));
  run(BYTES_OF);
  run("var r = miniz.read(ZIP);");
  EXPECT_EQ(run("r.slurp('a.txt', true)"), "alpha");
  // Lookup ignores case. The bytes repeat every 256: 300 & 255 is 44 and 4999 & 255 is 135.
  EXPECT_EQ(run("var b = new Uint8Array(r.slurp('dir/b.BIN')); b.length + ' ' + b[300] + ' ' + b[4999]"),
            "5000 44 135");
  // Case is ignored but the whole path must match; a prefix or the bare file name is not enough.
  EXPECT_EQ(run("[r.exists('DIR/B.BIN'), r.exists('Dir/B'), r.exists('b.bin')].join()"), "true,false,false");
  EXPECT_EQ(run("r.slurp('empty').byteLength + ' ' + JSON.stringify(r.slurp('empty', true))"), "0 \"\"");
  EXPECT_EQ(run("String(r.slurp('missing')) + ' ' + String(r.mod('missing'))"), "undefined undefined");
  double mod = std::stod(run("r.mod('a.txt')"));
  // Zip timestamps count in steps of two seconds, so the stored time may lie slightly before the
  // moment of writing.
  EXPECT_GE(mod, static_cast<double>(before - 2));
  EXPECT_LE(mod, static_cast<double>(time(nullptr) + 2));
  EXPECT_EQ(run("Object.getPrototypeOf(r).slurp.call({}, 'a.txt')"), "throws TypeError: zip reader object expected");
}

// An archive is complete once its context's writers are closed, even while
// scripts still hold the writer; the writer then refuses more entries.
TEST_F(Miniz, ClosingTheContextsWritersCompletesTheirArchives) {
  std::string path = dir + "/held.zip";
  // held is a global, so the writer stays referenced and nothing completes the file until it is
  // closed from outside.
  run("var held = miniz.write(DIR + '/held.zip'); held.add_file('x.txt', new Uint8Array([120]).buffer);");
  // Without its central directory, which is written at the end, the file is not yet a valid
  // archive.
  EXPECT_FALSE(unzip_test_passes(path));
  miniz_close_writers(ctx);
  EXPECT_TRUE(unzip_test_passes(path));
  EXPECT_EQ(run("held.add_file('y.txt', new ArrayBuffer(1))"), "throws InternalError: Failed to add memory to zip");
  set_bytes("ZIP", file_bytes(path));
  EXPECT_EQ(run("var r = miniz.read(ZIP); [r.exists('x.txt'), r.exists('y.txt')].join()"), "true,false");
}

// Uses the C writer directly. zip_writer_free must come before the file is read, since it
// completes the archive.
std::vector<uint8_t> written_archive(const std::string &path, size_t entry_size) {
  zip_file_writer *w = zip_writer_open(path.c_str());
  std::vector<uint8_t> data(entry_size, 'k');
  EXPECT_TRUE(zip_writer_add(w, "k.bin", data.data(), data.size()));
  zip_writer_free(w);
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Zip fields are little-endian: 4001, or 0xFA1, is stored as A1 0F 00 00.
void patch32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Finds the first central directory signature, PK followed by 1 and 2. A local header comes before
// it in a real archive, so 0 can stand for not found.
size_t central_entry(const std::vector<uint8_t> &b) {
  for (size_t i = 0; i + 4 <= b.size(); i++)
    if (b[i] == 0x50 && b[i + 1] == 0x4b && b[i + 2] == 0x01 && b[i + 3] == 0x02) return i;
  return 0;
}

// Entries that lie about their size or content are not extracted.
TEST_F(Miniz, HostileEntriesGiveUndefined) {
  std::vector<uint8_t> good = written_archive(dir + "/k.zip", 4000);
  size_t cd = central_entry(good);
  ASSERT_GT(cd, 0u);
  std::vector<uint8_t> huge = good;
  patch32(huge, cd + 24, 0x7FFFFFFF);  // uncompressed size far beyond what deflate can give
  std::vector<uint8_t> longer = good;
  // At offset 24 of a central entry is the uncompressed size, at 16 the CRC-32. This claims just
  // one byte more than the 4000 present.
  patch32(longer, cd + 24, 4001);
  std::vector<uint8_t> bad_crc = good;
  patch32(bad_crc, cd + 16, 0x12345678);
  set_bytes("GOOD", good);
  EXPECT_EQ(run("miniz.read(GOOD).slurp('k.bin').byteLength"), "4000");
  for (auto *bytes : {&huge, &longer, &bad_crc}) {
    set_bytes("BAD", *bytes);
    // Either step may refuse the archive: r itself can be undefined, or slurp can return it. Both
    // count as a pass.
    EXPECT_EQ(run("var r = miniz.read(BAD); String(r && r.slurp('k.bin'))"), "undefined");
  }
}

// The reader keeps its buffer alive, and a buffer taken away under it
// gives no reads instead of stale memory.
TEST_F(Miniz, ReaderHoldsItsBuffer) {
  set_bytes("ZIP", written_archive(dir + "/h.zip", 10));
  run("var ZIP_COPY = (function (z) { return function () { return z.slice(0); }; })(ZIP);");
  run("var r = miniz.read(ZIP); ZIP = undefined;");
  JS_RunGC(rt);
  EXPECT_EQ(run("r.slurp('k.bin', true)"), "kkkkkkkkkk");
  // A cycle through the reader's buffer: freeing the runtime collects it
  // only when the reader marks what it holds.
  run("(function () { var b = ZIP_COPY(); b.reader = miniz.read(b); })()");
  // Detach through the engine API, as a transfer would.
  set_bytes("ZIP2", written_archive(dir + "/h2.zip", 10));
  run("var r2 = miniz.read(ZIP2);");
  JSValue zip2 = get_global("ZIP2");
  // Detaching takes the bytes away while the buffer object lives on. The reader must notice this
  // at each call: slurp gives undefined and exists gives false.
  JS_DetachArrayBuffer(ctx, zip2);
  JS_FreeValue(ctx, zip2);
  EXPECT_EQ(run("String(r2.slurp('k.bin')) + ' ' + r2.exists('k.bin')"), "undefined false");
}

TEST_F(Miniz, InitModuleExportsDefault) {
  // Only the creation of the module definition is checked; no script imports it here.
  JSModuleDef *m = js_init_module_miniz(ctx, "miniz");
  EXPECT_NE(m, nullptr);
}

}  // namespace
