/*
 * Tests the script-facing io functions, the file object they return and the script modules built
 * on them, by evaluating small JavaScript snippets and comparing the text of the result or of the
 * thrown error. The tests run against one PhysicsFS search path that mixes fixture folders, zip
 * archives built in memory and a temporary write folder. That search path is set up once per
 * process, while the script globals are set for each test. Files written and mounts changed by one
 * test therefore stay visible to the next, so a test that alters them either uses its own names or
 * puts things back.
 */
#include <gtest/gtest.h>
#include <physfs.h>
#include <zlib.h>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>
#include "support/script_test.h"
#include "jsffi/classes.h"
#include "jsffi/io.h"
#include "jsffi/modules.h"
#include "qjs-miniz/qjs_miniz.h"

namespace {

// A host path, not a virtual one; realdir and canonical report host paths for folder mounts, so
// expected values can be built from it.
const std::string FIXTURES = std::string(VANTREL_SOURCE_DIR) + "/tests/fixtures/io";

struct zip_member {
  std::string name;
  std::string data;
  // Written to both size fields of both headers in place of data.size(), so a test can make an
  // entry that promises more bytes than it has.
  uint32_t declared_size;
};

// Appends the low 16 bits, low byte first as zip requires; higher bits are dropped, so 0x14B50
// would be stored as 50 4B.
void put16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}

// Low half first, so the number 0x04034b50 lands in the archive as the bytes 50 4B 03 04.
void put32(std::vector<uint8_t> &out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

void put_text(std::vector<uint8_t> &out, const std::string &s) { out.insert(out.end(), s.begin(), s.end()); }

// A zip of stored entries; declared_size may lie about an entry's length.
std::vector<uint8_t> stored_zip(const std::vector<zip_member> &members) {
  // out takes the local headers and data while dir collects the matching central directory
  // records. The directory has to follow all the entries, and each of its records needs an offset
  // known only once its entry is placed.
  std::vector<uint8_t> out, dir;
  // The DOS date packs years since 1980, month and day: 0, 1 and 1 give 33, which is 1 January
  // 1980. A zero month or day would not be a valid date, and a fixed one keeps the archive bytes
  // the same on each run.
  const uint32_t dos_date = (0 << 9) | (1 << 5) | 1;
  for (const zip_member &m : members) {
    // Taken before the header is appended, because the directory record must point at the start of
    // the local header and not at the data.
    uint32_t offset = static_cast<uint32_t>(out.size());
    // Computed over the real data even when declared_size differs, so only the length is false.
    uint32_t crc = crc32(0, reinterpret_cast<const Bytef *>(m.data.data()), static_cast<uInt>(m.data.size()));
    put32(out, 0x04034b50);
    // Version needed 2.0, no flags, method 0 (stored, no compression), time and date. Changing the
    // order or width of a field shifts the rest of the header.
    for (uint32_t v : {20u, 0u, 0u, 0u, dos_date}) put16(out, v);
    put32(out, crc);
    // Compressed and uncompressed size, which are equal for a stored entry.
    put32(out, m.declared_size);
    put32(out, m.declared_size);
    put16(out, static_cast<uint32_t>(m.name.size()));
    put16(out, 0);
    put_text(out, m.name);
    put_text(out, m.data);
    put32(dir, 0x02014b50);
    // As in the local header, but with an extra leading field for the version that made the
    // archive.
    for (uint32_t v : {20u, 20u, 0u, 0u, 0u, dos_date}) put16(dir, v);
    put32(dir, crc);
    put32(dir, m.declared_size);
    put32(dir, m.declared_size);
    // Name length, then zero for extra length, comment length, starting disk and internal
    // attributes; the external attributes that follow are 32 bits wide.
    for (uint32_t v : {static_cast<uint32_t>(m.name.size()), 0u, 0u, 0u, 0u}) put16(dir, v);
    put32(dir, 0);
    put32(dir, offset);
    put_text(dir, m.name);
  }
  // Must be read before dir is appended, since the end record stores where the directory begins.
  uint32_t dir_offset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), dir.begin(), dir.end());
  put32(out, 0x06054b50);
  // Two disk numbers, then the entry count for this disk and for the whole archive, which are the
  // same in a single-part zip.
  for (uint32_t v : {0u, 0u, static_cast<uint32_t>(members.size()), static_cast<uint32_t>(members.size())})
    put16(out, v);
  put32(out, static_cast<uint32_t>(dir.size()));
  put32(out, dir_offset);
  put16(out, 0);
  return out;
}

// Builds an honest entry, whose declared size is its real one; a test that wants a false size
// fills in zip_member directly.
zip_member member(const std::string &name, const std::string &data) {
  return {name, data, static_cast<uint32_t>(data.size())};
}

// Archive bytes must outlive their mounts, which last for the whole run.
void mount_memory_zip(const std::vector<uint8_t> &bytes, const char *name, int append, const char *at = "/") {
  // The copy is deliberately never freed: PhysicsFS reads from this memory for as long as the
  // archive is mounted, and the nullptr passed below means it has no callback to release it. An
  // append of 0 puts the mount at the front of the search path, 1 at the end.
  std::vector<uint8_t> *kept = new std::vector<uint8_t>(bytes);
  ASSERT_TRUE(PHYSFS_mountMemory(kept->data(), kept->size(), nullptr, name, at, append))
      << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
}

// Some names, such as shared/both.txt, also exist in the game fixture with other contents, so a
// test can tell from the text which mount answered. MountCoreDetectsTheExistingMount calls this
// again to restore the mount.
std::vector<uint8_t> core_archive() {
  return stored_zip({member("shared/both.txt", "core"), member("shared/core_only.txt", "core only"),
                     member("tree/sub/c.png", "core C"), member("core_top.txt", "top")});
}

// Host path of the temporary folder, filled in by set_up_file_system. It is also mounted at the
// root, so what a script writes there can be read back through the virtual path, unless a mount
// nearer the front has the same name.
std::string write_dir;

// One virtual file system for the whole program: the game fixture at the
// root, the core archive from memory in front of it, the write folder last.
void set_up_file_system() {
  // SetUp calls this for each test, but only the first call does the work; a second round would
  // mount another copy of each archive and switch to a new write folder.
  if (PHYSFS_isInit()) return;
  ASSERT_TRUE(PHYSFS_init(nullptr));
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/vantrel_io_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  write_dir = tmpl;
  ASSERT_TRUE(PHYSFS_setWriteDir(write_dir.c_str()));
  ASSERT_TRUE(PHYSFS_mount((FIXTURES + "/game").c_str(), "/", 1));
  mount_memory_zip(core_archive(), "core.zip", 0);
  ASSERT_TRUE(PHYSFS_mount(write_dir.c_str(), "/", 1));
  ASSERT_TRUE(PHYSFS_mount((FIXTURES + "/res").c_str(), "res", 1));
  ASSERT_TRUE(PHYSFS_mount((FIXTURES + "/packme").c_str(), "packme", 1));
  // The same folder from an archive in front: its hero.png wins.
  mount_memory_zip(stored_zip({member("art/hero.png", "zip hero")}), "packover.zip", 0, "packme");
}

// Returns what the command prints on standard output, including the final newline, so expected
// values must end in one. If the command cannot be started the result is an empty string.
std::string command_output(const std::string &cmd) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Stands in for the host's use_embed, which scripts call to get a native module by name. A name
// that cannot be converted to a string becomes empty and ends in the ReferenceError like any
// unknown name.
JSValue test_use_embed(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  const char *name = JS_ToCString(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  std::string n = name ? name : "";
  JS_FreeCString(ctx, name);
  if (n == "io") return js_io_use(ctx);
  if (n == "miniz") return js_miniz_use(ctx);
  // 34 is the exact length of the source text and must change with it. The outer parentheses make
  // the braces an object literal; without them they would be parsed as a block.
  if (n == "os") return JS_Eval(ctx, "({platform() { return 'Linux'; }})", 34, "<os>", 0);
  return JS_ThrowReferenceError(ctx, "no module %s", n.c_str());
}

class Io : public ScriptTest {
 protected:
  void SetUp() override {
    // The mounts come first, and ctx is used only after the base class has run its own SetUp.
    set_up_file_system();
    ScriptTest::SetUp();
    JSValue vantrel = JS_NewObject(ctx);
    JSValue c_types = JS_NewObject(ctx);
    register_host_classes(ctx, c_types);
    // JS_SetPropertyStr takes over the reference to c_types, so it must not be freed here.
    JS_SetPropertyStr(ctx, vantrel, "c_types", c_types);
    set_global("vantrel", vantrel);
    set_global("io", js_io_use(ctx));
    set_global("use_embed", JS_NewCFunction(ctx, test_use_embed, "use_embed", 1));
  }

  void TearDown() override {
    // Has to run before the base TearDown, while ctx can still be used.
    miniz_close_writers(ctx);
    ScriptTest::TearDown();
  }

  // Loads a script module file as the bootstrap does, with the value of the
  // expression self as this, into the global name.
  void define_script_module(const char *global, const char *file, const char *self) {
    // DOC is kept if it already exists, because each Symbol() call makes a distinct key: a second
    // module loaded in the same test would otherwise store its texts under a key that no longer
    // matches the first one's. PATH lists the folders for the finders in search order.
    ASSERT_EQ(run("vantrel.DOC = vantrel.DOC || Symbol('+documentation+'); vantrel.PATH = ['res/', 'res/mods/']; 1"),
              "1");
    JSValue this_value = eval(self);
    JSValue mod = run_module_section(std::string("scripts/modules/") + file, this_value);
    JS_FreeValue(ctx, this_value);
    ASSERT_FALSE(JS_IsException(mod));
    // Reached only when the module loaded, so the global is not set to an exception value; the
    // test then goes on to read it by this name.
    set_global(global, mod);
  }
};

TEST_F(Io, ModuleHasItsFunctionsInOrder) {
  // Compares the property order as well as the names, so adding or moving a function means
  // changing this list.
  EXPECT_EQ(run("Object.keys(io).join(',')"),
            "rm,mkdir,stat,globfs,match,exists,mount,unmount,slurp,slurpbytes,slurpwrite,writepath,basedir,"
            "prefdir,realdir,open,searchpath,enumerate,mount_core,is_directory");
  // A function's length is its declared argument count, which scripts can see.
  EXPECT_EQ(run("[io.globfs.length, io.basedir.length, io.slurpwrite.length].join()"), "2,0,2");
}

TEST_F(Io, OverlappingDirectoriesListEachPathOnce) {
  // both.txt is in the core archive and in the game folder, yet must appear once. Sorting keeps
  // the check independent of the order in which mounts are walked.
  EXPECT_EQ(run("JSON.stringify(io.enumerate('shared', false).sort())"),
            R"(["shared/both.txt","shared/core_only.txt","shared/game_only.txt"])");
  EXPECT_EQ(run("JSON.stringify(io.globfs([], 'tree').sort())"), R"(["tree/a.png","tree/b.txt","tree/sub/c.png"])");
  // Runs the same check from the root. The filter finds one both.txt and one c.png, giving 2; a
  // repeated path would raise that count or make the Set smaller than the list.
  for (const char *listing : {"io.enumerate('', true)", "io.globfs([], '')"}) {
    std::string code = std::string("var l = ") + listing + "; [l.length === new Set(l).size, l.filter(p => p === "
                       "'shared/both.txt' || p === 'tree/sub/c.png').length].join()";
    EXPECT_EQ(run(code), "true,2") << listing;
  }
}

TEST_F(Io, CoreFileShadowsGameFile) {
  EXPECT_EQ(run("io.slurp('shared/both.txt')"), "core");
  EXPECT_EQ(run("io.slurp('tree/sub/c.png')"), "core C");
  EXPECT_EQ(run("io.realdir('shared/both.txt')"), "core.zip");
  EXPECT_EQ(run("io.slurp('shared/game_only.txt')"), "game only");
  // A path that no mount holds gives undefined, not an exception.
  EXPECT_EQ(run("io.realdir('nothing/here')"), "undefined");
}

TEST_F(Io, EnumerateListsChildrenBeforeTheirDirectory) {
  // Children first means a caller can delete entries in list order, emptying a directory before
  // reaching it. The four entries are a.png, b.txt, sub and sub/c.png.
  EXPECT_EQ(run("var l = io.enumerate('tree', true); [l.length, l.indexOf('tree/sub/c.png') < l.indexOf('tree/sub'),"
                " l.indexOf('tree/sub') >= 0].join()"),
            "4,true,true");
  // A trailing slash on the argument must not lead to a double slash in the results.
  EXPECT_EQ(run("JSON.stringify(io.enumerate('tree/', false).sort())"), R"(["tree/a.png","tree/b.txt","tree/sub"])");
  EXPECT_EQ(run("JSON.stringify(io.enumerate('missing', true))"), "[]");
}

TEST_F(Io, GlobfsExcludesAndPrunes) {
  // The patterns say what to leave out: the png files at both depths go and b.txt remains.
  EXPECT_EQ(run("JSON.stringify(io.globfs(['**/*.png'], 'tree'))"), R"(["tree/b.txt"])");
  // "**/sub" matches the directory but none of its files: only pruning drops c.png.
  EXPECT_EQ(run("JSON.stringify(io.globfs(['**/sub'], 'tree').sort())"), R"(["tree/a.png","tree/b.txt"])");
  // Leaving out the directory gives an empty list, unlike the empty string, which lists from the
  // root as in the overlap test above.
  EXPECT_EQ(run("JSON.stringify(io.globfs(['**/*.png']))"), "[]");
  EXPECT_EQ(run("JSON.stringify(io.globfs([], 'missing'))"), "[]");
}

// pattern and text are pieces of JavaScript source, quotes included, which lets a case pass the
// bare word undefined as well as a string.
struct match_case {
  const char *pattern;
  const char *text;
  const char *expected;
};

// A pattern list's length is a count from the script: a sparse array
// claiming billions of patterns is refused before anything is made.
TEST_F(Io, GlobfsRefusesARunawayPatternCount) {
  // 2 ** 32 - 1 is the largest length an array can have, and setting it allocates no elements.
  EXPECT_EQ(run("var many = []; many.length = 2 ** 32 - 1; io.globfs(many, 'tree')"),
            "throws RangeError: globfs takes at most 65536 patterns");
  // Exactly at the limit is still accepted, even though all 65536 slots are holes; the result is
  // empty because the directory does not exist.
  EXPECT_EQ(run("var some = []; some.length = 65536; io.globfs(some, 'nope').length"), "0");
}

TEST_F(Io, MatchFollowsTheGlobRules) {
  const match_case cases[] = {
      {"'**/*.js'", "'scripts/modules/io.js'", "true"}, {"'**/*.js'", "'io.js'", "true"},
      {"'*.js'", "'scripts/io.js'", "false"},          {"'*'", "'.hidden'", "false"},
      {"'scripts/**'", "'scripts/modules/io.js'", "true"}, {"'[[:digit:]]x'", "'7x'", "true"},
      {"undefined", "'a'", "false"},                    {"'a'", "undefined", "false"},
  };
  for (const match_case &c : cases)
    EXPECT_EQ(run(std::string("io.match(") + c.pattern + ", " + c.text + ")"), c.expected)
        << c.pattern << " " << c.text;
}

TEST_F(Io, SlurpwriteThenSlurpRoundTripsEveryKindOfData) {
  struct round_trip {
    const char *data;
    const char *bytes;
  };
  const round_trip cases[] = {
      {"'h\\u00e9llo \\u2713'", "[104,195,169,108,108,111,32,226,156,147]"},
      {"new Uint8Array([1,2,255]).buffer", "[1,2,255]"},
      {"new Uint8Array([9,8,7,6,5]).subarray(1,4)", "[8,7,6]"},
      {"new Int16Array([1,-2])", "[1,0,254,255]"},
      {"new Float64Array([1])", "[0,0,0,0,0,0,240,63]"},
      {"new DataView(new Uint8Array([1,2,3,4,5]).buffer, 1, 3)", "[2,3,4]"},
      {"new Uint8ClampedArray([300])", "[255]"},
      {"42", "[]"},
      {"undefined", "[]"},
  };
  // All cases write the same file, so each also shows that slurpwrite replaces the old contents:
  // the case 42 must leave nothing of the 255 written before it.
  for (const round_trip &c : cases) {
    std::string code = std::string("io.slurpwrite('rt.bin', ") + c.data +
                       "); JSON.stringify(Array.from(new Uint8Array(io.slurpbytes('rt.bin'))))";
    EXPECT_EQ(run(code), c.bytes) << c.data;
  }
  // Bytes that are gone, or a view claiming more than its buffer holds, are
  // refused, never read.
  run("var LOST = new Uint8Array([1, 2, 3]); var LOST_VIEW = LOST.subarray(1);"
      "var LIAR = new DataView(new ArrayBuffer(4)); Object.defineProperty(LIAR, 'byteLength', {value: 1e6});");
  JSValue global = JS_GetGlobalObject(ctx);
  JSValue lost = JS_GetPropertyStr(ctx, global, "LOST");
  JSValue lost_buffer = JS_GetPropertyStr(ctx, lost, "buffer");
  // LOST and LOST_VIEW share this buffer, so one detach takes the bytes from both; the views had
  // to be made first. LIAR differs: its buffer is intact, but its own byteLength property claims
  // 1000000 bytes where there are 4.
  JS_DetachArrayBuffer(ctx, lost_buffer);
  // Hands over the reference to lost_buffer, which is why only lost and global are freed below.
  JS_SetPropertyStr(ctx, global, "LOST_BUFFER", lost_buffer);
  JS_FreeValue(ctx, lost);
  JS_FreeValue(ctx, global);
  for (const char *data : {"LOST_BUFFER", "LOST_VIEW", "LIAR"})
    EXPECT_EQ(run(std::string("io.slurpwrite('gone.bin', ") + data + ")"),
              "throws TypeError: buffer is detached or the view lies outside it")
        << data;
  EXPECT_EQ(run("io.slurpwrite('rt.txt', 'text \\u2713'); io.slurp('rt.txt')"), "text \u2713");
  // An empty file is a valid result and must not be confused with a failed read.
  EXPECT_EQ(run("io.slurp('empty.txt')"), "");
  EXPECT_EQ(run("io.slurpbytes('empty.txt').byteLength"), "0");
}

TEST_F(Io, MissingFilesAndDirectoriesFailAsSpecified) {
  EXPECT_EQ(run("io.slurp('nope.txt')"), "throws ReferenceError: physfs error when slurping nope.txt: not found");
  EXPECT_EQ(run("io.slurpbytes('nope.txt')"),
            "throws ReferenceError: physfs error when slurping nope.txt: not found");
  EXPECT_EQ(run("io.slurp('tree')"), "throws ReferenceError: physfs error when slurping tree: not a file");
  EXPECT_EQ(run("io.is_directory('nope')"), "false");
  EXPECT_EQ(run("io.is_directory('tree')"), "true");
  EXPECT_EQ(run("io.stat('nope')"), "throws ReferenceError: not found");
  EXPECT_EQ(run("io.exists('nope')"), "false");
  // rfind with position 0 tests for a prefix, leaving the rest of the message, which describes the
  // cause, unchecked.
  EXPECT_EQ(run("io.rm('nope')").rfind("throws ReferenceError: could not remove nope. ", 0), 0u);
  EXPECT_EQ(run("io.mount('/no/such/dir', undefined)").rfind("throws ReferenceError: Unable to mount /no/such/dir at /: ", 0), 0u);
}

// The folder comes from the XDG rules and is made when missing; names whose
// folder cannot be made fail with PhysicsFS's text, and nothing is written
// outside the text of the folder (the sanitizer build sees such a write).
TEST_F(Io, PrefdirMakesTheDataHomeFolderOrSaysWhyNot) {
  // Kept inside the temporary folder so the test does not touch the user's real data directory.
  std::string home = write_dir + "/xdg";
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  // The expected text is fetched from PhysicsFS so that the test does not depend on its wording.
  std::string too_long = std::string("throws ReferenceError: ") + PHYSFS_getErrorByCode(PHYSFS_ERR_BAD_FILENAME);
  std::string invalid = std::string("throws ReferenceError: ") + PHYSFS_getErrorByCode(PHYSFS_ERR_INVALID_ARGUMENT);
  struct {
    const char *call;
    std::string want;
  } cases[] = {
      {"io.prefdir('org', 'game')", home + "/game/"},
      {"io.prefdir('org', 'game')", home + "/game/"},
      {"io.prefdir('org', 'deep/er')", home + "/deep/er/"},
      {"io.prefdir('org', 'a'.repeat(300))", too_long},
      {"io.prefdir('a'.repeat(100000), 'a'.repeat(100000))", too_long},
      {"io.prefdir('org', undefined)", invalid},
      {"io.prefdir(undefined, 'game')", invalid},
      {"io.prefdir('org', '')", invalid},
  };
  // The first case is listed twice on purpose: the folder is made by the first call and already
  // exists for the second, and both must return the same path. The org argument does not appear in
  // the result.
  for (const auto &c : cases) EXPECT_EQ(run(c.call), c.want) << c.call;
  EXPECT_EQ(command_output("test -d '" + home + "/deep/er' && echo made"), "made\n");
  // With XDG_DATA_HOME gone the folder falls back to .local/share under HOME, which the next check
  // relies on.
  unsetenv("XDG_DATA_HOME");
  // Copied into a string because the pointer from getenv may stop being valid once setenv changes
  // the variable.
  std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", write_dir.c_str(), 1);
  EXPECT_EQ(run("io.prefdir('org', 'game')"), write_dir + "/.local/share/game/");
  setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(Io, StatRecordHasItsFourFields) {
  // The 1 is the size of tree/b.txt in bytes; the times are not compared since they depend on the
  // checkout.
  EXPECT_EQ(run("var s = io.stat('tree/b.txt'); Object.keys(s).join() + ' ' + s.filesize"),
            "filesize,modtime,createtime,accesstime 1");
}

// A stored entry that claims 100000 bytes but holds 100: reading it stops
// short, and slurp must say so instead of returning unread memory.
TEST_F(Io, SlurpThrowsOnAShortRead) {
  // Mounts outlast a single test, so a repeated run in the same process must not add the archive
  // again.
  static bool mounted = false;
  if (!mounted) {
    mount_memory_zip(stored_zip({{"short/liar.bin", std::string(100, 'x'), 100000}}), "short.zip", 1);
    mounted = true;
  }
  EXPECT_EQ(run("io.stat('short/liar.bin').filesize"), "100000");
  // Makes PhysicsFS record a not-found error first, so the checks below would notice if a short
  // read reported that stale error instead of its own.
  run("io.slurp('make/an/error/pending')");
  // The 182 bytes are all that remains of the archive after the entry's header: 100 of data, 60
  // for the directory record (46 plus a 14-character name) and 22 for the end record. Changing the
  // entry's name or stored_zip's layout changes this number.
  EXPECT_EQ(run("io.slurpbytes('short/liar.bin')"),
            "throws ReferenceError: physfs error when slurping short/liar.bin: short read (182 of 100000 bytes)");
  EXPECT_EQ(run("io.slurp('short/liar.bin')"),
            "throws ReferenceError: physfs error when slurping short/liar.bin: short read (182 of 100000 bytes)");
}

TEST_F(Io, MountCoreDetectsTheExistingMount) {
  auto core_mounts = [&] { return run("io.searchpath().filter(s => s === 'core.zip').length"); };
  // The rest of the test only makes sense if core.zip starts out mounted exactly once.
  ASSERT_EQ(core_mounts(), "1");
  // Mounted already: the program file is not read again.
  testing::internal::CaptureStderr();
  run("io.mount_core(true)");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(core_mounts(), "1");
  run("io.mount_core(false)");
  EXPECT_EQ(core_mounts(), "0");
  // With the core archive gone the game folder's copy of the file shows through.
  EXPECT_EQ(run("io.slurp('shared/both.txt')"), "game");
  // Not mounted: it tries the program file (which holds no archive here).
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  run("io.mount_core(true)");
  testing::internal::GetCapturedStdout();
  // Output on stderr is the sign that mounting was attempted, in contrast to the silent call
  // above.
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  // Puts the archive back at the front of the search path, because later tests expect its files to
  // win over the game's.
  mount_memory_zip(core_archive(), "core.zip", 0);
  EXPECT_EQ(core_mounts(), "1");
}

TEST_F(Io, FileObjectWritesAndClosesOnce) {
  // 0x6463 is stored as 63 64, the letters c and d, so tell gives 4 before the byte 101 adds the
  // e. The script reaching its end also shows that neither buffer(Symbol()) nor a second close
  // throws.
  EXPECT_EQ(run("var f = io.open('obj.bin'); f.write('ab'); f.write(new Uint16Array([0x6463])); var t = f.tell();"
                "f.buffer(Symbol()); f.buffer(64); f.write(new DataView(new Uint8Array([101]).buffer)); f.close(); f.close();"
                "[t, io.slurp('obj.bin')].join()"),
            "4,abcde");
  EXPECT_EQ(run("Object.getPrototypeOf(io.open('o2.bin')) === vantrel.c_types.PHYSFS_File"), "true");
  EXPECT_EQ(run("var g = io.open('o3.bin'); g.close(); g.write('x')"), "throws ReferenceError: file is closed");
  EXPECT_EQ(run("var g2 = io.open('o4.bin'); g2.close(); g2.tell()"), "throws ReferenceError: file is closed");
  // The methods check their receiver, so borrowing one for a plain object or a number gives a
  // TypeError.
  EXPECT_EQ(run("vantrel.c_types.PHYSFS_File.tell.call({})"), "throws TypeError: PHYSFS_File object expected");
  EXPECT_EQ(run("vantrel.c_types.PHYSFS_File.eof.call(7)"), "throws TypeError: PHYSFS_File object expected");
  // The finalizer of a closed file leaves the handle alone; an open one is closed.
  EXPECT_EQ(run("f = undefined; g = undefined; var h = io.open('o5.bin'); h.write('zz'); h = undefined; 1"), "1");
  JS_RunGC(rt);
  EXPECT_EQ(run("io.slurp('o5.bin')"), "zz");
}

TEST_F(Io, WritingNeedsAWritableTarget) {
  // slurpwrite does not make missing parent folders, whereas mkdir on the next line makes made and
  // made/deeper in one call.
  EXPECT_EQ(run("io.slurpwrite('no/such/dir/x.txt', 'a')").rfind("throws ReferenceError: could not write to no/such/dir/x.txt: ", 0), 0u);
  EXPECT_EQ(run("io.mkdir('made/deeper'); io.is_directory('made/deeper')"), "true");
  EXPECT_EQ(run("io.rm('made/deeper'); io.exists('made/deeper')"), "false");
}

TEST_F(Io, ScriptModulesDocumentTheNativeFunctions) {
  define_script_module("io_doc", "io.js", "io");
  // The module returns the very object it was given as this, so the texts are attached to the
  // native functions themselves.
  EXPECT_EQ(run("io_doc === io"), "true");
  EXPECT_EQ(run("['rm','mkdir','exists','stat','slurpbytes','slurp','slurpwrite','mount','unmount','writepath',"
                "'match','globfs','enumerate','basedir','prefdir','open','realdir','searchpath']"
                ".every(k => typeof io[k][vantrel.DOC] === 'string' && io[k][vantrel.DOC].length > 20)"),
            "true");
  // Must come before the module is loaded, since define_script_module evaluates the expression mz
  // to get its this value.
  run("var mz = use_embed('miniz');");
  define_script_module("mz_doc", "miniz.js", "mz");
  EXPECT_EQ(run("mz_doc === mz && typeof mz.read[vantrel.DOC] === 'string' && typeof mz.write[vantrel.DOC]"),
            "string");
}

TEST_F(Io, FindersTryEveryExtensionInADirectoryAndRemember) {
  define_script_module("R", "resources.js", "({})");
  // All extensions are tried in res/ before res/mods/ is looked at, so a gif in the first folder
  // beats a png in the second.
  EXPECT_EQ(run("R.find_image('logo')"), "res/logo.gif");  // png comes first, but in the next directory
  EXPECT_EQ(run("R.find_script('tool')"), "res/mods/tool.js");
  // A name that already carries its extension is found as it is.
  EXPECT_EQ(run("R.find_script('main.js')"), "res/main.js");
  EXPECT_EQ(run("String(R.find_script('main.js.js'))"), "undefined");
  EXPECT_EQ(run("String(R.find_image('folder'))"), "undefined");  // a directory is no answer
  EXPECT_EQ(run("String(R.find_image(42))"), "undefined");
  // This miss is remembered by R, which is why the file written next stays invisible to it.
  EXPECT_EQ(run("String(R.find_font('later'))"), "undefined");
  // The res folder seen so far comes from a fixture mount; the write folder needs its own before
  // slurpwrite can put a file there.
  run("io.mkdir('res'); io.slurpwrite('res/later.ttf', 'font');");
  EXPECT_EQ(run("String(R.find_font('later'))"), "undefined");
  // Loading the module again gives an instance with its own memory, so it finds the new font;
  // after the file is removed it still returns the remembered path.
  define_script_module("R2", "resources.js", "({})");
  EXPECT_EQ(run("R2.find_font('later')"), "res/later.ttf");
  run("io.rm('res/later.ttf')");
  EXPECT_EQ(run("R2.find_font('later')"), "res/later.ttf");
  EXPECT_EQ(run("JSON.stringify([R.scripts, R.fonts, R.lib])"), R"([["js"],["ttf"],[".so"]])");
}

TEST_F(Io, CanonicalJoinsTheSourceAndThePath) {
  define_script_module("R", "resources.js", "({})");
  EXPECT_EQ(run("R.canonical('shared/game_only.txt')"), FIXTURES + "/game/shared/game_only.txt");
  // The leading slash is not doubled when the path is joined to the name of the mount.
  EXPECT_EQ(run("R.canonical('/shared/both.txt')"), "core.zip/shared/both.txt");
  EXPECT_EQ(run("String(R.canonical('no/such/file'))"), "undefined");
}

TEST_F(Io, GatherStatsCountsByCategory) {
  define_script_module("R", "resources.js", "({})");
  // Extensions are compared without regard to case, so a.JS and e.Ttf count. c.txt and noext make
  // up the two others, and the total is 5 + 2 = 7.
  EXPECT_EQ(run("JSON.stringify(R.gatherStats(['a.JS', 'b.png', 'c.txt', 'd.so', 'e.Ttf', 'f.flac', 'noext']))"),
            R"({"scripts":1,"images":1,"sounds":1,"fonts":1,"lib":1,"other":2,"total":7})");
}

TEST_F(Io, GetAllFilesSkipsIgnoredEmptyAndUnknownFiles) {
  define_script_module("R", "resources.js", "({})");
  // hero.png is in both the packme folder and the archive mounted over it, but is returned once.
  // The paths start with a slash although the argument does not.
  EXPECT_EQ(run("JSON.stringify(R.getAllFiles('packme').sort())"),
            R"(["/packme/art/hero.png","/packme/main.js","/packme/sound.wav"])");
}

// The archive is complete when pack returns: no collection is run here.
TEST_F(Io, PackWritesEachFileOnceAndACompleteArchive) {
  define_script_module("R", "resources.js", "({})");
  // pack is given a host path here; because write_dir is also mounted at the root, the same file
  // can be read below as packed.zip.
  std::string out = write_dir + "/packed.zip";
  run("R.pack('packme', '" + out + "')");
  // Has unzip, a separate implementation, check the entries and their checksums; the exit status
  // is 0 only if it finds no errors.
  EXPECT_EQ(system(("unzip -tq '" + out + "' > /dev/null").c_str()), 0);
  // Names are relative to the packed folder, without packme/ in front, and a file packed twice
  // would show up as two lines.
  EXPECT_EQ(command_output("unzip -Z1 '" + out + "' | sort"), "art/hero.png\nmain.js\nsound.wav\n");
  // The text zip hero shows that pack reads through the virtual file system, where the archive in
  // front wins over the folder.
  EXPECT_EQ(run("var r = use_embed('miniz').read(io.slurpbytes('packed.zip'));"
                "[r.slurp('art/hero.png', true), r.slurp('main.js', true), r.exists('build/out.png')].join()"),
            "zip hero,main,false");
  EXPECT_EQ(run("R.pack('nowhere', 'x.zip')"), "throws Error: Directory does not exist: nowhere");
}

}  // namespace
