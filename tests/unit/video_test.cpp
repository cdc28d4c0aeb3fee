// The video module over the counted fixtures (tests/fixtures/mpeg): frames
// reach the callback as surfaces, once each and in order; seeks, re-entry,
// throwing callbacks and bad bytes. Also the stream kernel beneath it.
#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <vector>
#include "datastream.h"
#include "host/convert.h"
#include "jsffi/graphics/surface.h"
#include "support/actor_context.h"
#include "support/counted_video.h"
#include "support/failure_png.h"
#include "support/script_module_support.h"
#include "support/script_test.h"

namespace {

using namespace counted_video;

void put_buffer(actor_context &ac, const char *name, const std::vector<uint8_t> &bytes) {
  // The script gets its own copy of the bytes, so the vector may go away while a stream still
  // reads the buffer.
  set_global(ac.ctx, name, JS_NewArrayBufferCopy(ac.ctx, bytes.data(), bytes.size()));
}

struct frame_check {
  int index;  // -1 for no surface of the video's size and format
  bool flat, opaque;
};

// The frame a surface object shows. A surface of another size or format
// shows none; a whole frame must be flat and opaque, a damaged one opaque.
// One that fails is saved as a PNG.
frame_check check_frame(actor_context &ac, JSValueConst v, bool whole, const std::string &label) {
  SDL_Surface *s = js2SDL_Surface(ac.ctx, v);
  // The pixel helpers receive only width and height, so rows must be packed without padding; that
  // is why the pitch is checked too.
  if (!s || s->w != WIDTH || s->h != HEIGHT || s->format != SDL_PIXELFORMAT_RGBA32 || s->pitch != WIDTH * 4)
    return {-1, false, false};
  const auto *px = static_cast<const uint8_t *>(s->pixels);
  int k = frame_index(px, WIDTH, HEIGHT);
  frame_check c{k, flat(px, WIDTH, HEIGHT, k), opaque(px, WIDTH, HEIGHT)};
  // Opacity is required of damaged frames as well, but flatness only of whole ones, since broken
  // data may spoil the picture without changing its format.
  if (!c.opaque || (whole && !c.flat))
    ADD_FAILURE() << label << " is not frame " << k << ": " << save_failure_png(label, px, WIDTH, HEIGHT, s->pitch);
  return c;
}

// The frames the surfaces of a script array show.
std::vector<int> frames_of(actor_context &ac, const char *array_expr, bool whole = true) {
  // Both this array and each element fetched below are owned references. They must be freed, or
  // the surfaces would outlive the test's runtime.
  JSValue arr = ac.eval(array_expr);
  std::vector<int> out;
  int n = js_arrlen(ac.ctx, arr);
  for (int i = 0; i < n; ++i) {
    JSValue v = JS_GetPropertyUint32(ac.ctx, arr, i);
    out.push_back(check_frame(ac, v, whole, std::string("video_frame_") + std::to_string(i)).index);
    JS_FreeValue(ac.ctx, v);
  }
  JS_FreeValue(ac.ctx, arr);
  return out;
}

// The upper end is excluded: range(0, 3) is 0, 1, 2.
std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int k = from; k < to; ++k) out.push_back(k);
  return out;
}

// SDL's allocations while counting is on, through wrappers over SDL's own
// functions, so memory crosses between them freely.
struct sdl_allocations {
  // SDL's memory hooks are plain function pointers without a user argument, so the wrappers can
  // reach only static state. The counter is atomic because SDL may allocate on other threads.
  static std::atomic<int> count;
  static SDL_malloc_func real_malloc;
  static SDL_calloc_func real_calloc;
  static SDL_realloc_func real_realloc;
  static SDL_free_func real_free;
  sdl_allocations() {
    // The current functions are saved before the wrappers go in, since the wrappers call them from
    // the first allocation on.
    SDL_GetMemoryFunctions(&real_malloc, &real_calloc, &real_realloc, &real_free);
    SDL_SetMemoryFunctions([](size_t n) { return ++count, real_malloc(n); },
                           [](size_t k, size_t n) { return ++count, real_calloc(k, n); },
                           [](void *p, size_t n) { return ++count, real_realloc(p, n); },
                           [](void *p) { real_free(p); });
    count = 0;
  }
  ~sdl_allocations() { SDL_SetMemoryFunctions(real_malloc, real_calloc, real_realloc, real_free); }
};
std::atomic<int> sdl_allocations::count{0};
SDL_malloc_func sdl_allocations::real_malloc;
SDL_calloc_func sdl_allocations::real_calloc;
SDL_realloc_func sdl_allocations::real_realloc;
SDL_free_func sdl_allocations::real_free;

class VideoModule : public ::testing::Test {
 protected:
  actor_context ac;

  // The tests share these script globals: s is a stream over the fixture, got collects the
  // surfaces it delivers, and reported collects the errors that reach the exception handler.
  void SetUp() override {
    put_buffer(ac, "counted", read_fixture("counted.mpg"));
    ASSERT_EQ(ac.run("var video = use_embed('video'), js = use_embed('js'), reported = [];"
                     "os.on('exception', function (e) { reported.push(e.name + ': ' + e.message); });"
                     "var s = video.make_video(counted), got = [];"
                     "s.callback = function (f) { got.push(f); }; 'ok'"),
              "ok");
  }
  // The fixture does not release the actor's handlers.
  void TearDown() override { EXPECT_EQ(ac.run("os.on('exception', undefined)"), "undefined"); }
};

TEST_F(VideoModule, ModuleClassAndDocumentation) {
  EXPECT_EQ(ac.run("Object.keys(video).join() + ' ' + video.make_video.length"), "make_video 1");
  EXPECT_EQ(ac.run("Object.keys(vantrel.c_types).pop()"), "datastream");
  EXPECT_EQ(ac.run("Object.getPrototypeOf(s) === vantrel.c_types.datastream"), "true");
  // The descriptor is inspected first because reading callback from the prototype would run its
  // getter on an object that is no stream. For methods the number is the argument count.
  EXPECT_EQ(ac.run("var p = vantrel.c_types.datastream;"
                   "Object.getOwnPropertyNames(p).map(k => typeof Object.getOwnPropertyDescriptor(p, k).get"
                   " == 'function' ? k + ':get' : k + ':' + p[k].length).join()"),
            "time:0,seek:1,advance:1,duration:0,framerate:0,callback:get");
  ASSERT_EQ(set_up_script_host(ac), "ok");
  ASSERT_EQ(load_script_module(ac, "video", "use_embed('video')"), "");
  EXPECT_EQ(ac.run("loaded_modules.video.make_video[vantrel.DOC]"),
            "Decode a video file (MPEG, etc.) from an ArrayBuffer, returning a datastream object.");
}

TEST_F(VideoModule, StreamReportsItsLengthRateAndTime) {
  EXPECT_EQ(ac.run("[Math.abs(s.duration() - 2) < 0.05, s.framerate(), s.time()].join()"), "true,25,0");
}

TEST_F(VideoModule, AdvanceDeliversEachFrameOnceInOrder) {
  EXPECT_EQ(ac.run("s.advance(1 / 25); s.time()"), "0.04");
  EXPECT_EQ(frames_of(ac, "got"), std::vector<int>{0});
  ac.run("s.advance(0.5)");
  std::vector<int> half = frames_of(ac, "got");
  // 0.54 s at 25 frames per second is 13.5 frames, so rounding may fall either way.
  EXPECT_TRUE(half.size() == 13 || half.size() == 14) << half.size() - 1 << " frames in 0.5 s";
  EXPECT_EQ(half, range(0, static_cast<int>(half.size())));
  // The stream lasts 2 s, so advancing by 5 delivers what is left and stops at the end without
  // starting over.
  ac.run("s.advance(5)");
  EXPECT_EQ(frames_of(ac, "got"), range(0, FRAMES));
  EXPECT_EQ(ac.run("new Set(got).size"), "50") << "each frame is a new surface";
}

TEST_F(VideoModule, SeekDeliversOnlyTheIntraFrameAtOrBeforeTheTime) {
  struct seek_case {
    const char *to;
    int frame;
  };
  // Intra frames are 0, 12, 24, 36 and 48.
  const seek_case cases[] = {{"1.3", 24}, {"0.5", 12}, {"0", 0}, {"9", 48}, {"-2", 0}, {"NaN", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.to);
    // The stream is shared by the cases, so each one first moves it on and empties got; the seek
    // then has to do real work.
    ac.run("s.advance(0.3); got = []");
    std::string seek = std::string("s.seek(") + c.to + "); Math.round(s.time() * 25)";
    // The time becomes that of the frame landed on, not the one asked for: 1.3 s is frame 32.5,
    // the intra frame before it is 24, and the time reads 0.96.
    EXPECT_EQ(ac.run(seek.c_str()), std::to_string(c.frame));
    EXPECT_EQ(frames_of(ac, "got"), std::vector<int>{c.frame});
    ac.run("s.advance(0.1)");
    std::vector<int> expected = {c.frame};
    // 0.1 s covers two more frames, or only one after frame 48, because 49 is the last.
    for (int k = c.frame + 1; k <= c.frame + 2 && k < FRAMES; ++k) expected.push_back(k);
    EXPECT_EQ(frames_of(ac, "got"), expected);
  }
}

TEST_F(VideoModule, WithoutCallbackNothingIsMadeYetTheStreamMoves) {
  ASSERT_EQ(ac.run("var quiet = video.make_video(counted); String(quiet.callback)"), "undefined");
  {
    // The hooks are active only inside this block, and the destructor puts SDL's own functions
    // back before the surfaces are examined.
    sdl_allocations counting;
    EXPECT_EQ(ac.run("quiet.advance(0.5); quiet.time()"), "0.5");
    EXPECT_EQ(sdl_allocations::count, 0);
    ac.run("quiet.callback = s.callback; quiet.advance(0.04)");
    EXPECT_GT(sdl_allocations::count, 0) << "a delivered frame makes a surface";
  }
  // Frames 0 to 12 went by silently during the first 0.5 s. Frame 13 is due at 0.52 s, so it is
  // the first one the callback sees.
  EXPECT_EQ(frames_of(ac, "got"), std::vector<int>{13});
}

TEST_F(VideoModule, CallbackPropertyGivesWhatWasSetAndUndefinedStopsDelivery) {
  EXPECT_EQ(ac.run("var f = function () {}; s.callback = f; s.callback === f"), "true");
  EXPECT_EQ(ac.run("s.callback = undefined; s.advance(0.2); [String(s.callback), got.length].join()"), "undefined,0");
  // Whatever is set is kept; a value that cannot be called is reported at each frame.
  EXPECT_EQ(ac.run("s.callback = 5; s.advance(0.12); [s.callback, reported.length, reported[0]].join()"),
            "5,3,TypeError: not a function");
}

// The first callback is held only by the stream, which lets go of it while
// it runs.
TEST_F(VideoModule, CallbackThatReplacesItselfFinishesItsCall) {
  // Assigning the new callback drops the stream's reference to the running one, and the collection
  // follows at once. The push after it works only if the caller holds its own reference during the
  // call.
  ac.run("s.callback = function (f) { s.callback = function (g) { got.push(g); }; js.gc(); got.push(f); };"
         "s.advance(0.12)");
  EXPECT_EQ(frames_of(ac, "got"), range(0, 3));
  EXPECT_EQ(ac.run("reported.length"), "0");
}

TEST_F(VideoModule, KeptSurfacesKeepTheirPixels) {
  // Only the first five surfaces are kept while the other frames are decoded. If a surface shared
  // the decoder's buffer, it would show a later frame by now.
  ac.run("s.callback = function (f) { if (got.length < 5) got.push(f); }; s.advance(5); js.gc()");
  EXPECT_EQ(frames_of(ac, "got"), range(0, 5));
}

TEST_F(VideoModule, ThrowingCallbackIsReportedAndTheNextFrameStillComes) {
  ac.run("s.callback = function (f) { got.push(f); if (got.length == 1) throw new Error('frame failed'); };"
         "s.advance(0.2)");
  EXPECT_EQ(frames_of(ac, "got"), range(0, 5));
  EXPECT_EQ(ac.run("reported.join('; ')"), "Error: frame failed");
}

TEST_F(VideoModule, NestedAdvanceOrSeekThrowsAndTheOuterCallGoesOn) {
  const char *refused = "ReferenceError: A video stream cannot be advanced or sought from its own callback.";
  ac.run("var nested = []; s.callback = function (f) { got.push(f);"
         "  try { s.seek(0); } catch (e) { nested.push(e.name + ': ' + e.message); }"
         "  try { s.advance(1); } catch (e) { nested.push(e.name + ': ' + e.message); } };"
         "s.advance(0.2)");
  EXPECT_EQ(frames_of(ac, "got"), range(0, 5));
  // Five frames with two refused calls each make ten messages.
  EXPECT_EQ(ac.run("nested.length"), "10");
  EXPECT_EQ(ac.run("nested[0]"), refused);
  EXPECT_EQ(ac.run("nested.every(m => m == nested[0])"), "true");
  // The refused calls moved nothing, so the time is that of the outer advance alone.
  EXPECT_EQ(ac.run("s.time()"), "0.2");
  // Left uncaught, it is reported like any other; the seek still lands.
  ac.run("got = []; s.callback = function (f) { got.push(f); s.advance(1); }; s.seek(1.3)");
  EXPECT_EQ(frames_of(ac, "got"), std::vector<int>{24});
  EXPECT_EQ(ac.run("[reported.length, reported[0], Math.round(s.time() * 25)].join()"),
            std::string("1,") + refused + ",24");
}

TEST_F(VideoModule, BadBytesNeverCrashAndNeverGiveFramesOfAnotherSize) {
  std::vector<uint8_t> whole = read_fixture("counted.mpg");
  std::vector<uint8_t> junk(4096);
  uint32_t x = 99;
  // A small generator with wrapping 32-bit arithmetic yields the same junk on each run; the top
  // byte is taken because the low bits of such a generator repeat quickly.
  for (auto &b : junk) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
  std::vector<uint8_t> damaged = whole;
  // The first hundred bytes stay intact, and from there every 37th byte is changed, since XOR with
  // a nonzero value cannot leave it as it was.
  for (size_t i = 100; i < damaged.size(); i += 37) damaged[i] ^= 0xA5;
  struct bytes_case {
    const char *what;
    std::vector<uint8_t> bytes;
    bool video;
  };
  const bytes_case cases[] = {
      {"empty", {}, false},
      {"junk", junk, false},
      {"damaged", damaged, true},
      {"first quarter", {whole.begin(), whole.begin() + whole.size() / 4}, true},
      {"cut in a packet", {whole.begin(), whole.begin() + whole.size() / 2 + 7}, true},
      {"last half", {whole.begin() + whole.size() / 2, whole.end()}, true},
      {"a few bytes", {whole.begin(), whole.begin() + 20}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    put_buffer(ac, "bad", c.bytes);
    EXPECT_EQ(ac.run("got = []; var b = video.make_video(bad); b.callback = s.callback;"
                     "b.advance(1); b.seek(0.7); b.advance(5); b.seek(9); 'ok'"),
              "ok");
    // Frames from broken data need not be flat, so only opacity, size and format are checked; -1
    // marks a surface of the wrong size or format.
    for (int k : frames_of(ac, "got", false)) EXPECT_GE(k, 0) << "a frame of another size or format";
    if (!c.video) EXPECT_EQ(ac.run("[b.duration(), b.framerate(), b.time(), got.length].join()"), "0,0,0,0");
  }
  EXPECT_EQ(ac.run("reported.length"), "0");
}

TEST_F(VideoModule, ValuesOtherThanAnArrayBufferGiveAStreamWithoutVideo) {
  // The typed array and the object with a byteLength show that a look-alike does not count: only a
  // real ArrayBuffer is read.
  const char *values[] = {"undefined", "5", "'text'", "new Uint8Array(counted)", "({byteLength: 9})"};
  for (const char *v : values) {
    SCOPED_TRACE(v);
    std::string src = std::string("var n = video.make_video(") + v +
                      "); n.callback = s.callback; n.advance(1); [n.duration(), n.time(), got.length].join()";
    EXPECT_EQ(ac.run(src.c_str()), "0,0,0");
  }
}

TEST_F(VideoModule, MethodsRefuseAnotherThis) {
  EXPECT_EQ(ac.run("try { vantrel.c_types.datastream.time.call({}); } catch (e) { e.name }"), "TypeError");
  EXPECT_EQ(ac.run("try { s.advance.call(5, 1); } catch (e) { e.name }"), "TypeError");
}

// The callback holding its own stream is a cycle through native memory: the
// collector must see it, or the stream lives on and the runtime cannot be freed.
TEST(VideoStream, StreamHeldByItsOwnCallbackIsCollected) {
  actor_context ac;
  put_buffer(ac, "counted", read_fixture("counted.mpg"));
  // The stream is a local of the inner function, so after it returns only the cycle through the
  // callback still refers to it. An undefined deref shows that the collector broke that cycle.
  EXPECT_EQ(ac.run("var video = use_embed('video');"
                   "var w = (function () { var t = video.make_video(counted);"
                   "  t.callback = function (f) { t.last = f; }; t.advance(0.1); return new WeakRef(t); })();"
                   "use_embed('js').gc(); String(w.deref())"),
            "undefined");
  // This second cycle is left in place on purpose, so that tearing down the actor has to release
  // it.
  ac.run("var u = video.make_video(counted); u.callback = function () { return u; }");
}

TEST(DatastreamKernel, FrameBytesOnlyForSizesMpeg1Has) {
  struct size_case {
    int w, h;
    size_t bytes;
  };
  // Both sides must lie between 1 and 4095; anything else gives 0 bytes. The last case has a
  // product far beyond a 32-bit int, so the sides must be checked before they are multiplied.
  const size_case cases[] = {{64, 48, 64 * 48 * 4}, {1, 1, 4}, {4095, 4095, size_t{4095} * 4095 * 4},
                             {0, 48, 0},            {64, 0, 0}, {4096, 1, 0},
                             {1, 4096, 0},          {-1, 5, 0}, {1 << 30, 1 << 30, 0}};
  for (const auto &c : cases) EXPECT_EQ(ds_frame_bytes(c.w, c.h), c.bytes) << c.w << "x" << c.h;
}

struct kernel_probe {
  datastream *ds;
  // The probe carries the stream itself so that the render function can try to call back into it.
  std::vector<int> frames;
  std::vector<ds_status> nested;
};

TEST(DatastreamKernel, FramesGoToTheRenderFunctionWhichCannotReenter) {
  std::vector<uint8_t> bytes = read_fixture("counted.m1v");
  kernel_probe probe{ds_openvideo(bytes.data(), bytes.size()), {}, {}};
  ASSERT_NE(probe.ds, nullptr);
  probe.ds->render = mpeg_sink{[](void *user, const mpeg_frame &f) {
                                 auto *p = static_cast<kernel_probe *>(user);
                                 uint8_t *px = ds_frame_rgba(f);
                                 // A failed assertion here leaves only the lambda; the advance
                                 // that called it carries on.
                                 ASSERT_NE(px, nullptr);
                                 p->frames.push_back(frame_index(px, f.width, f.height));
                                 // The converted pixels are a separate buffer that the receiver
                                 // must free.
                                 free(px);
                                 p->nested.push_back(ds_advance(p->ds, 1));
                                 p->nested.push_back(ds_seek(p->ds, 0));
                               },
                               &probe};
  EXPECT_EQ(ds_advance(probe.ds, 0.2), DS_OK);
  EXPECT_EQ(probe.frames, range(0, 5));
  // Compared before the seek below, whose own frame would add two more refusals.
  EXPECT_EQ(probe.nested, std::vector<ds_status>(10, DS_REENTERED));
  EXPECT_EQ(ds_seek(probe.ds, 0.5), DS_OK);
  // 0.5 s is frame 12.5, and the intra frame at or before it is 12.
  EXPECT_EQ(probe.frames.back(), 12);
  EXPECT_DOUBLE_EQ(ds_time(probe.ds), 12 / FPS);
  EXPECT_EQ(ds_length(probe.ds), 2.0);
  EXPECT_EQ(ds_framerate(probe.ds), 25.0);
  ds_close(probe.ds);
}

TEST(DatastreamKernel, NoBytesGiveAStreamWithoutFrames) {
  // No data still gives a valid stream, which has to be closed like any other.
  datastream *ds = ds_openvideo(nullptr, 0);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds_advance(ds, 1), DS_OK);
  EXPECT_EQ(ds_length(ds), 0.0);
  EXPECT_EQ(ds_time(ds), 0.0);
  ds_close(ds);
}

}  // namespace
