/*
 * Checks how native handles become script objects: unwrapping by class, prototypes made on demand,
 * class ids shared by all runtimes, and what is released when an object is finalized. The tests
 * wrap a pointer, read it back and free the value inside an actor_context, whose end also
 * finalizes whatever the script still holds. Where a release is being tested, the handle's state
 * is checked after that point. Class ids are process-wide while prototypes belong to one context,
 * so the id tests span several runtimes and threads.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <set>
#include <vector>
#include "support/actor_context.h"
#include "jsffi/camera.h"
#include "jsffi/classes.h"
#include "jsffi/gpu/gpu.h"
#include "jsffi/graphics/surface.h"
#include "jsffi/io.h"

namespace {

// These 21 names are looked up one by one under vantrel.c_types. The scripts below count 26
// entries there; the other five are rtree, sprite, transform, font and datastream.
const char *const HOST_CLASSES[] = {
    "SDL_Window",           "SDL_Surface",           "SDL_Texture",            "SDL_Cursor",
    "SDL_Camera",           "SDL_AudioStream",       "renderer_ctx",           "SDL_GPUDevice",
    "SDL_GPUTexture",       "SDL_GPUCommandBuffer",  "SDL_GPURenderPass",      "SDL_GPUComputePass",
    "SDL_GPUCopyPass",      "SDL_GPUFence",          "SDL_GPUTransferBuffer",  "SDL_GPUShader",
    "SDL_GPUSampler",       "SDL_GPUGraphicsPipeline", "SDL_GPUComputePipeline", "SDL_GPUBuffer",
    "PHYSFS_File",
};

// The ids are variables filled in at run time, so this is called while a context exists and
// returns a copy that can outlive it.
std::vector<JSClassID> host_class_ids() {
  return {js_SDL_Window_id,         js_SDL_Surface_id,          js_SDL_Texture_id,
          js_SDL_Cursor_id,         js_SDL_Camera_id,           js_SDL_AudioStream_id,
          js_renderer_ctx_id,       js_SDL_GPUDevice_id,        js_SDL_GPUTexture_id,
          js_SDL_GPUCommandBuffer_id, js_SDL_GPURenderPass_id,  js_SDL_GPUComputePass_id,
          js_SDL_GPUCopyPass_id,    js_SDL_GPUFence_id,         js_SDL_GPUTransferBuffer_id,
          js_SDL_GPUShader_id,      js_SDL_GPUSampler_id,       js_SDL_GPUGraphicsPipeline_id,
          js_SDL_GPUComputePipeline_id, js_SDL_GPUBuffer_id,    js_PHYSFS_File_id};
}

// Handles whose release does nothing can be stood in for by any address.
int pass_storage[2];
// The two handles need different addresses, so that unwrapping one as the other could not pass by
// chance.
auto *const PASS = reinterpret_cast<SDL_GPURenderPass *>(&pass_storage[0]);
auto *const COMMANDS = reinterpret_cast<SDL_GPUCommandBuffer *>(&pass_storage[1]);

TEST(Classes, UnwrappingAnotherClassGivesNoObject) {
  actor_context ac;
  JSValue pass = SDL_GPURenderPass2js(ac.ctx, PASS);
  JSValue commands = SDL_GPUCommandBuffer2js(ac.ctx, COMMANDS);
  EXPECT_EQ(js2SDL_GPURenderPass(ac.ctx, pass), PASS);
  EXPECT_EQ(js2SDL_GPUCommandBuffer(ac.ctx, commands), COMMANDS);
  // A value of another class gives null, not its pointer under a wrong type. Callers can therefore
  // test for null alone.
  EXPECT_EQ(js2SDL_GPUCommandBuffer(ac.ctx, pass), nullptr);
  EXPECT_EQ(js2SDL_GPURenderPass(ac.ctx, commands), nullptr);
  EXPECT_EQ(js2SDL_Surface(ac.ctx, pass), nullptr);
  EXPECT_EQ(js2PHYSFS_File(ac.ctx, pass), nullptr);
  JSValue plain = ac.eval("({})");
  const JSValue others[] = {plain, JS_NewInt32(ac.ctx, 5), JS_NULL, JS_UNDEFINED};
  for (JSValueConst v : others) {
    EXPECT_EQ(js2SDL_GPURenderPass(ac.ctx, v), nullptr);
    EXPECT_EQ(js2SDL_Window(ac.ctx, v), nullptr);
    EXPECT_EQ(js2SDL_Surface(ac.ctx, v), nullptr);
  }
  // A failed unwrap reports through null and leaves no exception pending.
  EXPECT_FALSE(JS_HasException(ac.ctx));
  JS_FreeValue(ac.ctx, plain);
  JS_FreeValue(ac.ctx, pass);
  JS_FreeValue(ac.ctx, commands);
}

TEST(Classes, PrototypesArePublishedUnderCTypes) {
  actor_context ac;
  for (const char *name : HOST_CLASSES) {
    std::string src = std::string("typeof vantrel.c_types.") + name;
    EXPECT_EQ(ac.run(src.c_str()), "object") << name;
  }
  JSValue pass = SDL_GPURenderPass2js(ac.ctx, PASS);
  JSValue global = JS_GetGlobalObject(ac.ctx);
  // JS_SetPropertyStr takes over the reference to pass, so pass is not freed here. The global
  // object is a reference of its own and is.
  JS_SetPropertyStr(ac.ctx, global, "pass", pass);
  JS_FreeValue(ac.ctx, global);
  EXPECT_EQ(ac.run("Object.getPrototypeOf(pass) === vantrel.c_types.SDL_GPURenderPass"), "true");
  // The function is added after pass was made and is still found, because the object looks it up
  // through the shared prototype.
  EXPECT_EQ(ac.run("vantrel.c_types.SDL_GPURenderPass.tag = function() { return 'added'; }; pass.tag()"), "added");
  EXPECT_EQ(ac.run("Object.getPrototypeOf(vantrel.c_types.SDL_GPURenderPass) === Object.prototype"), "true");
}

// JS_GetClassProto returns a new reference, which has to be freed. Until a prototype is made, the
// result is not an object.
bool has_prototype(JSContext *ctx, JSClassID id) {
  JSValue proto = JS_GetClassProto(ctx, id);
  bool made = JS_IsObject(proto);
  JS_FreeValue(ctx, proto);
  return made;
}

// A prototype is made when first wanted, by a script reading c_types or by
// the first object of its class; either way a script sees what it would
// see had every prototype been made at start.
TEST(Classes, PrototypesMadeWhenFirstWantedLookMadeAtStart) {
  {
    actor_context ac;
    // These checks must come before anything wraps a handle or reads c_types, since either would
    // make the prototype.
    EXPECT_FALSE(has_prototype(ac.ctx, js_transform_id));
    EXPECT_FALSE(has_prototype(ac.ctx, js_SDL_GPURenderPass_id));
    JSValue pass = SDL_GPURenderPass2js(ac.ctx, PASS);
    EXPECT_TRUE(has_prototype(ac.ctx, js_SDL_GPURenderPass_id));
    JSValue global = JS_GetGlobalObject(ac.ctx);
    JS_SetPropertyStr(ac.ctx, global, "pass", pass);
    JS_FreeValue(ac.ctx, global);
    // The prototype came from wrapping the object, and reading c_types afterwards must find that
    // same one instead of making a second.
    EXPECT_EQ(ac.run("Object.getPrototypeOf(pass) === vantrel.c_types.SDL_GPURenderPass"), "true");
  }
  // The routes reach a prototype from either side, through an object first or through c_types
  // first. Four names at the front and six from position 20 agree with the count of 26. The
  // descriptor of font must read as a plain property, writable, enumerable and configurable, and
  // its value is an object. Deleting an entry leaves objects made later with a working prototype.
  const struct {
    const char *src;
    const char *expected;
  } routes[] = {
      {"Object.getPrototypeOf(os.make_transform()) === vantrel.c_types.transform", "true"},
      {"(p => p === Object.getPrototypeOf(os.make_transform()))(vantrel.c_types.transform)", "true"},
      {"typeof Object.getOwnPropertyDescriptor(Object.getPrototypeOf(os.make_transform()), 'pos').get", "function"},
      {"Object.keys(vantrel.c_types).slice(0, 4).join()", "rtree,SDL_Window,SDL_Surface,SDL_Texture"},
      {"Object.keys(vantrel.c_types).slice(20).join()",
       "sprite,SDL_GPUBuffer,PHYSFS_File,transform,font,datastream"},
      {"Reflect.ownKeys(vantrel.c_types).join() === Object.keys(vantrel.c_types).join()", "true"},
      {"(() => { var n = []; for (var k in vantrel.c_types) n.push(k); return n.length; })()", "26"},
      {"JSON.stringify(Object.values(Object.getOwnPropertyDescriptor(vantrel.c_types, 'font')).slice(1))",
       "[true,true,true]"},
      {"Object.getPrototypeOf(Object.getOwnPropertyDescriptor(vantrel.c_types, 'font').value) === Object.prototype",
       "true"},
      {"'rtree' in vantrel.c_types && Object.hasOwn(vantrel.c_types, 'datastream')", "true"},
      {"JSON.stringify(Object.keys(vantrel.c_types.transform).length > 0)", "true"},
      {"vantrel.c_types.transform === vantrel.c_types.transform", "true"},
      {"(delete vantrel.c_types.transform, typeof Object.getOwnPropertyDescriptor("
       "Object.getPrototypeOf(os.make_transform()), 'pos').get)",
       "function"},
      {"(vantrel.c_types.font = 1, vantrel.c_types.font)", "1"},
  };
  for (const auto &route : routes) {
    SCOPED_TRACE(route.src);
    // Each route needs a new context, because the first access is what is tested and some routes
    // delete or overwrite entries.
    actor_context ac;
    EXPECT_EQ(ac.run(route.src), route.expected);
  }
}

TEST(Classes, IdsAreTheSameAcrossRuntimesAndThreads) {
  std::vector<JSClassID> first;
  {
    actor_context ac;
    first = host_class_ids();
  }
  // As many distinct ids as classes means no two share one, and 0 would be an id never assigned.
  std::set<JSClassID> distinct(first.begin(), first.end());
  EXPECT_EQ(distinct.size(), first.size());
  EXPECT_EQ(distinct.count(0), 0u);

  const int THREADS = 8;
  std::vector<SDL_Thread *> threads;
  // The vector gets its full size before any thread starts, so the pointers to its elements stay
  // valid. Each thread writes only to its own element, so no lock is needed.
  std::vector<std::vector<JSClassID>> seen(THREADS);
  for (int i = 0; i < THREADS; i++) {
    threads.push_back(SDL_CreateThread(
        [](void *out) -> int {
          // Each thread builds a runtime of its own, so the classes are registered there again,
          // under the ids the process already has.
          actor_context ac;
          *static_cast<std::vector<JSClassID> *>(out) = host_class_ids();
          return ac.run("typeof vantrel.c_types.SDL_Window") == "object" ? 0 : 1;
        },
        "actor", &seen[i]));
  }
  for (int i = 0; i < THREADS; i++) {
    int status = -1;
    SDL_WaitThread(threads[i], &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(seen[i], first);
  }
}

TEST(Classes, RacingFirstRegistrationsAllocateEachIdOnce) {
  // Zero-initialized, which marks the ids as not yet allocated, and static so that the thread
  // function can reach them without a capture.
  static JSClassID ids[4];
  const int THREADS = 8;
  std::vector<SDL_Thread *> threads;
  for (int i = 0; i < THREADS; i++)
    threads.push_back(SDL_CreateThread(
        [](void *) -> int {
          for (JSClassID &id : ids) native_class_id(&id);
          return 0;
        },
        "allocator", nullptr));
  for (SDL_Thread *t : threads) SDL_WaitThread(t, nullptr);
  // A fresh id allocated after the race shows where the counter stands. If ids[0] were 60, the
  // others would be 61, 62 and 63 and this one 64; a double allocation would leave a gap.
  JSClassID next = 0;
  native_class_id(&next);
  // Four ids for four classes, then the next one: nothing was allocated twice.
  EXPECT_EQ(ids[1], ids[0] + 1);
  EXPECT_EQ(ids[2], ids[0] + 2);
  EXPECT_EQ(ids[3], ids[0] + 3);
  EXPECT_EQ(next, ids[0] + 4);
}

TEST(Classes, TheProcessGpuDeviceOutlivesItsObject) {
  // Every GPU release goes through global_gpu, so finalizing the device's
  // object must not destroy it. A destroy would dereference this stand-in.
  static int device_storage;
  global_gpu = reinterpret_cast<SDL_GPUDevice *>(&device_storage);
  {
    actor_context ac;
    JSValue obj = SDL_GPUDevice2js(ac.ctx, global_gpu);
    EXPECT_EQ(js2SDL_GPUDevice(ac.ctx, obj), global_gpu);
    JS_FreeValue(ac.ctx, obj);
  }
  global_gpu = nullptr;
}

// The write directory and the mounted root are the same folder, so a file written through
// PhysicsFS can be read back by name. The process id in the path keeps test processes running at
// the same time apart.
class PhysfsFiles : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("classes_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(PHYSFS_init(nullptr));
    ASSERT_TRUE(PHYSFS_setWriteDir(dir.c_str()));
    ASSERT_TRUE(PHYSFS_mount(dir.c_str(), "/", 0));
  }
  void TearDown() override {
    PHYSFS_deinit();
    std::filesystem::remove_all(dir);
  }
  // Reads at most 63 bytes. The zeroed buffer ends the text, and a file that does not open gives a
  // marker no test writes.
  std::string slurp(const char *name) {
    PHYSFS_File *f = PHYSFS_openRead(name);
    if (!f) return "<missing>";
    char buf[64] = {0};
    PHYSFS_readBytes(f, buf, sizeof buf - 1);
    PHYSFS_close(f);
    return buf;
  }
};

TEST_F(PhysfsFiles, FinalizerClosesAnOpenFile) {
  actor_context ac;
  PHYSFS_File *f = PHYSFS_openWrite("open.txt");
  ASSERT_NE(f, nullptr);
  PHYSFS_writeBytes(f, "abc", 3);
  JSValue obj = PHYSFS_File2js(ac.ctx, f);
  EXPECT_EQ(js2PHYSFS_File(ac.ctx, obj), f);
  PHYSFS_getLastErrorCode();  // reading the code clears it
  // This was the last reference, so the finalizer runs at once and the error code read next tells
  // how its close went.
  JS_FreeValue(ac.ctx, obj);
  EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_OK);
  EXPECT_EQ(slurp("open.txt"), "abc");
}

TEST_F(PhysfsFiles, FinalizerAfterCloseDoesNotCloseAgain) {
  actor_context ac;
  PHYSFS_File *f = PHYSFS_openWrite("closed.txt");
  ASSERT_NE(f, nullptr);
  PHYSFS_writeBytes(f, "xyz", 3);
  JSValue obj = PHYSFS_File2js(ac.ctx, f);
  PHYSFS_File_close(obj);
  // Closing clears the handle inside the object, which is how the second close and the finalizer
  // know there is nothing left to do.
  EXPECT_EQ(js2PHYSFS_File(ac.ctx, obj), nullptr);
  EXPECT_EQ(slurp("closed.txt"), "xyz");
  // A second close of the gone handle would fail with an invalid argument.
  PHYSFS_getLastErrorCode();  // reading the code clears it
  PHYSFS_File_close(obj);
  JS_FreeValue(ac.ctx, obj);
  EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_OK);
}

TEST(Surfaces, ReleaseFollowsRecordedPixelOwnership) {
  // Caller-owned pixels: SDL marks the surface preallocated, yet nobody may
  // free this buffer.
  static uint32_t stack_pixels[4 * 4];
  // The pitch is 16 bytes, four pixels of four bytes each.
  SDL_Surface *caller = SDL_CreateSurfaceFrom(4, 4, SDL_PIXELFORMAT_RGBA8888, stack_pixels, 16);
  ASSERT_NE(caller, nullptr);
  ASSERT_TRUE(caller->flags & SDL_SURFACE_PREALLOCATED);

  // 4 by 4 pixels of 4 bytes, 64 in all. The wrapper is told that it owns this buffer, so the test
  // does not free it.
  void *host_pixels = malloc(4 * 4 * 4);
  SDL_Surface *host = SDL_CreateSurfaceFrom(4, 4, SDL_PIXELFORMAT_RGBA8888, host_pixels, 16);
  SDL_Surface *borrowed = SDL_CreateSurface(2, 2, SDL_PIXELFORMAT_RGBA8888);
  void *shared_pixels = malloc(4 * 4 * 4);
  SDL_Surface *shared = SDL_CreateSurfaceFrom(4, 4, SDL_PIXELFORMAT_RGBA8888, shared_pixels, 16);
  // A second holder raises the count to 2. The finalizer drops it to 1 and must then leave the
  // malloc'd pixels alone, since the other holder still uses them.
  shared->refcount++;
  {
    actor_context ac;
    JSValue objs[] = {SDL_Surface2js(ac.ctx, caller, SURFACE_OWNED),
                      SDL_Surface2js(ac.ctx, host, SURFACE_OWNED_HOST_PIXELS),
                      SDL_Surface2js(ac.ctx, borrowed, SURFACE_BORROWED),
                      SDL_Surface2js(ac.ctx, shared, SURFACE_OWNED_HOST_PIXELS)};
    EXPECT_EQ(js2SDL_Surface(ac.ctx, objs[0]), caller);
    EXPECT_EQ(js2SDL_Surface(ac.ctx, objs[2]), borrowed);
    for (JSValue v : objs) JS_FreeValue(ac.ctx, v);
  }
  // The borrowed surface and the one still held elsewhere stay usable.
  EXPECT_EQ(borrowed->w, 2);
  EXPECT_TRUE(SDL_FillSurfaceRect(borrowed, nullptr, 0));
  EXPECT_EQ(shared->refcount, 1);
  EXPECT_TRUE(SDL_FillSurfaceRect(shared, nullptr, 0xffffffff));
  // What the wrappers left behind is released here: the borrowed surface, the shared one with its
  // last count, and then the shared pixels.
  SDL_DestroySurface(borrowed);
  SDL_DestroySurface(shared);
  free(shared_pixels);
}

TEST(Textures, WrapperSetsTheTextureSize) {
  SDL_Surface *target = SDL_CreateSurface(8, 8, SDL_PIXELFORMAT_RGBA8888);
  SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(target);
  ASSERT_NE(renderer, nullptr);
  {
    actor_context ac;
    SDL_Texture *tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_STATIC, 32, 16);
    ASSERT_NE(tex, nullptr);
    JSValue obj = SDL_Texture2js(ac.ctx, tex);
    JSValue global = JS_GetGlobalObject(ac.ctx);
    JS_SetPropertyStr(ac.ctx, global, "tex", obj);
    JS_FreeValue(ac.ctx, global);
    // The keys show that width and height are properties of the object itself, in that order, and
    // are not found through the prototype.
    EXPECT_EQ(ac.run("JSON.stringify(Object.keys(tex)) + tex.width + 'x' + tex.height"),
              "[\"width\",\"height\"]32x16");
  }
  // SDL_DestroyRenderer also frees the renderer's textures, so the context holding the wrapped
  // texture has to end first.
  SDL_DestroyRenderer(renderer);
  SDL_DestroySurface(target);
}

}  // namespace
