// Reading files through the io module, walking with globfs, and the miniz
// module's zlib streams against calling zlib directly.
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <sys/stat.h>
#include <zlib.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "jsffi/io.h"
#include "jsffi/modules.h"
#include "qjs-miniz/qjs_miniz.h"
#include "qjs-miniz/zip_kernels.h"


namespace {

// Times script module functions called through JS_Call and, for compression, the same work done by
// zlib directly. state() builds the shared fixture on first use: a temporary directory, three
// PhysicsFS mounts (dir, zip and tree) and one script context. The module benchmarks go through
// call(), which uses up its arguments. The compress and decompress pairs share one sample, so
// their byte rates can be compared.
const size_t BIG_FILE = 10u << 20;
const size_t STREAM_DATA = 4u << 20;
const int GLOB_DIRS = 100;
const int GLOB_FILES_PER_DIR = 100;

// Text-like bytes: words from a small vocabulary in a fixed pseudo-random order.
std::vector<uint8_t> sample_data(size_t n) {
  static const char *words[] = {"actor ", "message ", "render ", "sprite ", "vector ", "zip ", "the ", "of ",
                                "frame ", "queue ", "texture ", "sound ", "12.5 ", "-3 ", "\n", "{\"x\": "};
  std::vector<uint8_t> out;
  out.reserve(n);
  uint32_t state = 12345;
  // A word is cut off where n is reached, so the result is exactly n bytes long.
  while (out.size() < n) {
    state = state * 1103515245u + 12345u;
    // Uses bits 16 to 19, since the low bits of such a generator repeat after a few steps. The
    // first state is 3554416254, which gives 54236, and 54236 % 16 = 12 picks "12.5 ".
    const char *w = words[(state >> 16) % 16];
    while (*w && out.size() < n) out.push_back(static_cast<uint8_t>(*w++));
  }
  return out;
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// io and miniz belong to ctx and may only be used with it; root is the directory that holds all
// files of the run.
struct bench_state {
  JSRuntime *rt;
  JSContext *ctx;
  JSValue io;
  JSValue miniz;
  std::string root;
};

// One file system and one context for every benchmark of the run.
bench_state &state() {
  static bench_state *s = nullptr;
  if (s) return *s;
  // s is set before the fields are filled, so the setup below must not go through call(), which
  // would see a half-built state.
  s = new bench_state{};
  // A writable array, because mkdtemp puts the final name in place of the X's.
  char tmpl[] = "/tmp/vantrel_bench_io_XXXXXX";
  s->root = mkdtemp(tmpl);
  PHYSFS_init(nullptr);
  std::vector<uint8_t> big = sample_data(BIG_FILE);
  mkdir((s->root + "/dir").c_str(), 0755);
  write_file(s->root + "/dir/big.bin", big);
  // The second argument is the mount point: dir/big.bin under root is read as "dir/big.bin".
  PHYSFS_mount((s->root + "/dir").c_str(), "dir", 1);

  zip_file_writer *w = zip_writer_open((s->root + "/core.zip").c_str());
  zip_writer_add(w, "big.bin", big.data(), big.size());
  zip_writer_free(w);
  // Left allocated on purpose of the mount: PHYSFS_mountMemory reads from this buffer without
  // copying it, so it has to live as long as the archive is mounted.
  std::vector<uint8_t> *zip = new std::vector<uint8_t>(read_file(s->root + "/core.zip"));
  PHYSFS_mountMemory(zip->data(), zip->size(), nullptr, "core.zip", "zip", 1);

  std::string tree = s->root + "/tree";
  mkdir(tree.c_str(), 0755);
  for (int d = 0; d < GLOB_DIRS; d++) {
    std::string sub = tree + "/d" + std::to_string(d);
    mkdir(sub.c_str(), 0755);
    // Empty files are enough, as the glob benchmark only checks how many are listed: 100 times 100
    // is 10,000.
    for (int f = 0; f < GLOB_FILES_PER_DIR; f++) write_file(sub + "/f" + std::to_string(f) + ".txt", {});
  }
  PHYSFS_mount(tree.c_str(), "tree", 1);

  s->rt = JS_NewRuntime();
  s->ctx = JS_NewContext(s->rt);
  s->io = js_io_use(s->ctx);
  s->miniz = js_miniz_use(s->ctx);
  return *s;
}

// Frees every argument after the call, so callers pass fresh values or a JS_DupValue of one they
// keep. module serves as `this` and stays the caller's; the result, which may be an exception, is
// the caller's to free.
JSValue call(JSValueConst module, const char *name, std::vector<JSValue> args) {
  bench_state &s = state();
  JSValue fn = JS_GetPropertyStr(s.ctx, module, name);
  JSValue r = JS_Call(s.ctx, fn, module, static_cast<int>(args.size()), args.data());
  JS_FreeValue(s.ctx, fn);
  for (JSValue a : args) JS_FreeValue(s.ctx, a);
  return r;
}

void slurp_bench(benchmark::State &st, const char *path) {
  bench_state &s = state();
  for (auto _ : st) {
    JSValue r = call(s.io, "slurpbytes", {JS_NewString(s.ctx, path)});
    if (JS_IsException(r)) st.SkipWithError("slurp failed");
    JS_FreeValue(s.ctx, r);
  }
  // Both mounts hold the same 10 MiB, so the two rates compare directly.
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * BIG_FILE);
}

void BM_SlurpFromDirectory(benchmark::State &st) { slurp_bench(st, "dir/big.bin"); }
void BM_SlurpFromMemoryZip(benchmark::State &st) { slurp_bench(st, "zip/big.bin"); }

void BM_GlobfsTenThousandFiles(benchmark::State &st) {
  bench_state &s = state();
  for (auto _ : st) {
    JSValue patterns = JS_NewArray(s.ctx);
    // The files end in .txt, yet the check below wants all 10,000 listed: the patterns name what
    // to leave out. The array takes over the string.
    JS_SetPropertyUint32(s.ctx, patterns, 0, JS_NewString(s.ctx, "**/*.png"));
    JSValue r = call(s.io, "globfs", {patterns, JS_NewString(s.ctx, "tree")});
    JSValue len = JS_GetPropertyStr(s.ctx, r, "length");
    int32_t n = 0;
    JS_ToInt32(s.ctx, &n, len);
    if (n != GLOB_DIRS * GLOB_FILES_PER_DIR) st.SkipWithError("globfs listed the wrong number of files");
    JS_FreeValue(s.ctx, len);
    JS_FreeValue(s.ctx, r);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * GLOB_DIRS * GLOB_FILES_PER_DIR);
}

const std::vector<uint8_t> &stream_data() {
  static std::vector<uint8_t> *d = new std::vector<uint8_t>(sample_data(STREAM_DATA));
  return *d;
}

// compressBound gives the worst-case size; compress2 puts the real size in n, and the vector is
// cut to that.
const std::vector<uint8_t> &stream_packed() {
  static std::vector<uint8_t> *p = [] {
    const std::vector<uint8_t> &d = stream_data();
    uLongf n = compressBound(d.size());
    auto *out = new std::vector<uint8_t>(n);
    compress2(out->data(), &n, d.data(), d.size(), Z_DEFAULT_COMPRESSION);
    out->resize(n);
    return out;
  }();
  return *p;
}

void BM_CompressMiniz(benchmark::State &st) {
  bench_state &s = state();
  const std::vector<uint8_t> &d = stream_data();
  JSValue input = JS_NewArrayBufferCopy(s.ctx, d.data(), d.size());
  for (auto _ : st) {
    // The duplicate only raises the reference count, making up for the one call() frees; the bytes
    // are not copied.
    JSValue r = call(s.miniz, "compress", {JS_DupValue(s.ctx, input)});
    JS_FreeValue(s.ctx, r);
  }
  JS_FreeValue(s.ctx, input);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * d.size());
}

void BM_CompressZlib(benchmark::State &st) {
  const std::vector<uint8_t> &d = stream_data();
  for (auto _ : st) {
    uLongf n = compressBound(d.size());
    // Made anew in each iteration, so allocating and zeroing the buffer counts in zlib's time.
    std::vector<uint8_t> out(n);
    compress2(out.data(), &n, d.data(), d.size(), Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * d.size());
}

void BM_DecompressMiniz(benchmark::State &st) {
  bench_state &s = state();
  const std::vector<uint8_t> &p = stream_packed();
  JSValue input = JS_NewArrayBufferCopy(s.ctx, p.data(), p.size());
  for (auto _ : st) {
    JSValue r = call(s.miniz, "decompress", {JS_DupValue(s.ctx, input)});
    if (JS_IsException(r)) st.SkipWithError("decompress failed");
    JS_FreeValue(s.ctx, r);
  }
  JS_FreeValue(s.ctx, input);
  // Counts unpacked bytes, as the zlib counterpart does.
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * stream_data().size());
}

// zlib told the output size up front, the best case for it.
void BM_DecompressZlib(benchmark::State &st) {
  // Also builds stream_data, so inside the loop its size is a mere lookup.
  const std::vector<uint8_t> &p = stream_packed();
  for (auto _ : st) {
    uLongf n = stream_data().size();
    std::vector<uint8_t> out(n);
    uncompress(out.data(), &n, p.data(), p.size());
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * stream_data().size());
}

}  // namespace

// Each module benchmark calls state() ahead of its loop, so any of them can run alone and the
// setup is not timed.
BENCHMARK(BM_SlurpFromDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlurpFromMemoryZip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlobfsTenThousandFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressMiniz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressMiniz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressZlib)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
