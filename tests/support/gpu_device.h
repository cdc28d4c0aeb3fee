// The window and GPU device of a test process, made the way a game makes
// them: Vulkan (lavapipe) under Xvfb with SDL's X11 driver, the device made
// by the window's make_gpu. VANTREL_GPU_DEBUG=1 makes it in debug mode,
// where SDL loads the validation layers. Each test gets an actor context
// with globals `win` and `gpu`, and helpers to read pixels back.
#pragma once
#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "jsffi/classes.h"
#include "jsffi/gpu/gpu.h"
#include "jsffi/window.h"
#include "support/gpu_download.h"
#include "support/video_init.h"
#include "support/actor_context.h"
#include "support/script_test.h"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb/stb_image_write.h"

inline bool gpu_debug_run() {
  const char *v = SDL_getenv("VANTREL_GPU_DEBUG");
  return v && strcmp(v, "1") == 0;
}

// The built shader set and the tests' own shaders.
inline std::string shader_file(const std::string &relative) {
  return std::string(VANTREL_BINARY_DIR) + "/" + relative;
}

// The X11 display and window of the window, and libX11 and libXcomposite,
// loaded as SDL loads them.
struct x_window {
  Display *display = nullptr;
  Window window = 0;
  SDL_SharedObject *x11 = SDL_LoadObject("libX11.so.6");
  SDL_SharedObject *composite = SDL_LoadObject("libXcomposite.so.1");
  x_window() {
    SDL_PropertiesID props = SDL_GetWindowProperties(global_window);
    display = static_cast<Display *>(SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
    window = static_cast<Window>(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  }
  template <typename F>
  F *function(SDL_SharedObject *lib, const char *name) {
    return reinterpret_cast<F *>(SDL_LoadFunction(lib, name));
  }
};

inline x_window &test_window() {
  static x_window *w = new x_window;
  return *w;
}

// Keeps the window's pixels off screen too, so windows of other tests that
// overlap it on the shared X screen do not show through.
inline void redirect_window() {
  x_window &x = test_window();
  auto redirect = x.function<void(Display *, Window, int)>(x.composite, "XCompositeRedirectWindow");
  if (redirect && x.display) redirect(x.display, x.window, 0);
}

// The window's pixels as the last presented frame left them, RGBA8 rows;
// empty when the X server cannot give them.
inline std::vector<uint8_t> window_pixels(int *w, int *h) {
  x_window &x = test_window();
  SDL_GetWindowSizeInPixels(global_window, w, h);
  auto sync = x.function<int(Display *, Bool)>(x.x11, "XSync");
  auto get_image = x.function<XImage *(Display *, Drawable, int, int, unsigned, unsigned, unsigned long, int)>(
      x.x11, "XGetImage");
  auto free_pixmap = x.function<int(Display *, Pixmap)>(x.x11, "XFreePixmap");
  auto name_pixmap = x.function<Pixmap(Display *, Window)>(x.composite, "XCompositeNameWindowPixmap");
  std::vector<uint8_t> out;
  if (!x.display || !sync || !get_image || !free_pixmap || !name_pixmap) return out;
  sync(x.display, False);
  Pixmap pixmap = name_pixmap(x.display, x.window);
  XImage *image = get_image(x.display, pixmap, 0, 0, *w, *h, AllPlanes, ZPixmap);
  free_pixmap(x.display, pixmap);
  if (!image) return out;
  out.resize(size_t(*w) * *h * 4);
  for (int y = 0; y < *h; y++)
    for (int px = 0; px < *w; px++) {
      unsigned long p = XGetPixel(image, px, y);
      uint8_t *o = &out[(size_t(y) * *w + px) * 4];
      o[0] = (p >> 16) & 0xFF;
      o[1] = (p >> 8) & 0xFF;
      o[2] = p & 0xFF;
      o[3] = 255;
    }
  XDestroyImage(image);
  return out;
}

class gpu_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (global_gpu) return;
    main_thread = SDL_GetCurrentThreadID();
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    ASSERT_TRUE(init_video_with_retries()) << SDL_GetError();
    actor_context first;
    ASSERT_EQ(first.run("globalThis.win = vantrel.engine_start({title: 'gpu test', width: 320, height: 240}); 'open'"),
              "open");
    std::string made = first.run(gpu_debug_run() ? "globalThis.gpu = win.make_gpu(true, 'vulkan'); gpu.driver()"
                                                 : "globalThis.gpu = win.make_gpu(false, 'vulkan'); gpu.driver()");
    ASSERT_EQ(made, "vulkan");
    ASSERT_EQ(first.run("gpu.claim_window(win); gpu.set_swapchain('sdr', 'vsync'); 'claimed'"), "claimed");
    redirect_window();
  }

  actor_context ac;

  void SetUp() override {
    ASSERT_NE(global_gpu, nullptr);
    set_global(ac.ctx, "win", SDL_Window2js(ac.ctx, global_window));
    set_global(ac.ctx, "gpu", SDL_GPUDevice2js(ac.ctx, global_gpu));
    set_global(ac.ctx, "detach", JS_NewCFunction(ac.ctx, detach, "detach", 1));
    set_global(ac.ctx, "build_file", JS_NewCFunction(ac.ctx, build_file, "build_file", 1));
    set_global(ac.ctx, "build_text", JS_NewCFunction(ac.ctx, build_text, "build_text", 1));
  }

  // A file below the build folder, as bytes or text.
  static JSValue read_build(JSContext *ctx, JSValueConst name, bool text) {
    const char *rel = JS_ToCString(ctx, name);
    if (!rel) return JS_EXCEPTION;
    std::string path = shader_file(rel);
    JS_FreeCString(ctx, rel);
    size_t size = 0;
    void *data = SDL_LoadFile(path.c_str(), &size);
    if (!data) return JS_ThrowReferenceError(ctx, "cannot read %s", path.c_str());
    JSValue v = text ? JS_NewStringLen(ctx, static_cast<char *>(data), size)
                     : JS_NewArrayBufferCopy(ctx, static_cast<uint8_t *>(data), size);
    SDL_free(data);
    return v;
  }
  static JSValue build_file(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
    return read_build(ctx, argc ? argv[0] : JS_UNDEFINED, false);
  }
  static JSValue build_text(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
    return read_build(ctx, argc ? argv[0] : JS_UNDEFINED, true);
  }

  // detach(buffer): what no script can do, for native code to meet.
  static JSValue detach(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
    if (argc > 0) JS_DetachArrayBuffer(ctx, argv[0]);
    return JS_UNDEFINED;
  }

  // A file of the build as an ArrayBuffer global.
  void load_global(const char *name, const std::string &path) {
    size_t size = 0;
    void *data = SDL_LoadFile(path.c_str(), &size);
    ASSERT_NE(data, nullptr) << path << ": " << SDL_GetError();
    set_global(ac.ctx, name, JS_NewArrayBufferCopy(ac.ctx, static_cast<uint8_t *>(data), size));
    SDL_free(data);
  }

  SDL_GPUTexture *texture_of(const char *expression) {
    JSValue v = ac.eval(expression);
    SDL_GPUTexture *t = js2SDL_GPUTexture(ac.ctx, v);
    JS_FreeValue(ac.ctx, v);
    return t;
  }
};

struct case_row {
  const char *code;
  const char *expected;
};

// gpu_test with the drawing helpers of tests/fixtures/gpu/harness.js and
// the shaders they use as globals.
class gpu_harness_test : public gpu_test {
 protected:
  void SetUp() override {
    gpu_test::SetUp();
    load_global("sprite_vert", shader_file("core/shaders/spv/sprite.vert.spv"));
    load_global("sprite_frag", shader_file("core/shaders/spv/sprite.frag.spv"));
    load_global("rectangle_frag", shader_file("core/shaders/spv/rectangle.frag.spv"));
    load_global("fill_comp", shader_file("tests/shaders/spv/fill.comp.spv"));
    std::string harness = read_source("tests/fixtures/gpu/harness.js");
    ASSERT_EQ(ac.run((harness + "; 'ready'").c_str()), "ready");
  }

  void expect_rows(const case_row *rows, size_t n) {
    for (size_t i = 0; i < n; i++) EXPECT_EQ(ac.run(rows[i].code), rows[i].expected) << rows[i].code;
  }
};

// Mip 0 of a texture of the process's device, as download_texture_of.
inline std::vector<uint8_t> download_texture(SDL_GPUTexture *t, uint32_t w, uint32_t h, size_t bytes) {
  return download_texture_of(global_gpu, t, w, h, bytes);
}

inline std::vector<uint8_t> download_buffer(SDL_GPUBuffer *b, uint32_t size) {
  std::vector<uint8_t> out(size);
  SDL_GPUTransferBufferCreateInfo info = {SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, size, 0};
  SDL_GPUTransferBuffer *tb = SDL_CreateGPUTransferBuffer(global_gpu, &info);
  SDL_GPUCommandBuffer *cmd = SDL_AcquireGPUCommandBuffer(global_gpu);
  SDL_GPUCopyPass *pass = SDL_BeginGPUCopyPass(cmd);
  SDL_GPUBufferRegion from = {b, 0, size};
  SDL_GPUTransferBufferLocation to = {tb, 0};
  SDL_DownloadFromGPUBuffer(pass, &from, &to);
  SDL_EndGPUCopyPass(pass);
  SDL_GPUFence *fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
  SDL_WaitForGPUFences(global_gpu, true, &fence, 1);
  SDL_ReleaseGPUFence(global_gpu, fence);
  memcpy(out.data(), SDL_MapGPUTransferBuffer(global_gpu, tb, false), size);
  SDL_UnmapGPUTransferBuffer(global_gpu, tb);
  SDL_ReleaseGPUTransferBuffer(global_gpu, tb);
  return out;
}

struct rgba {
  int r, g, b, a;
};

// Compares RGBA8 pixels with the expected colour of each (x, y) within
// tolerance; saves the image as a PNG under the build folder on a mismatch.
template <typename F>
void expect_pixels(const std::vector<uint8_t> &px, int w, int h, F expected, const char *name, int tolerance = 2) {
  int wrong = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t *p = &px[(y * w + x) * 4];
      rgba e = expected(x, y);
      bool near = abs(p[0] - e.r) <= tolerance && abs(p[1] - e.g) <= tolerance && abs(p[2] - e.b) <= tolerance &&
                  abs(p[3] - e.a) <= tolerance;
      if (!near && wrong++ < 4)
        ADD_FAILURE() << name << " at (" << x << ", " << y << "): " << int(p[0]) << "," << int(p[1]) << ","
                      << int(p[2]) << "," << int(p[3]) << " wanted " << e.r << "," << e.g << "," << e.b << "," << e.a;
    }
  if (wrong) {
    std::string path = std::string(VANTREL_BINARY_DIR) + "/tests/" + name + ".png";
    stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4);
    ADD_FAILURE() << wrong << " pixels differ; image saved as " << path;
  }
}

