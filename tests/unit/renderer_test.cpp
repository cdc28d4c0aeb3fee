// The renderer context under Xvfb: drawn frames are read back with
// get_image and checked at interior points. ctest runs this program with
// SDL's default renderer (opengl on Mesa) and again with the software one.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "host/funclist.h"
#include "jsffi/classes.h"
#include "jsffi/graphics/sprites.h"
#include "jsffi/graphics/surface.h"
#include "jsffi/window.h"
#include "support/video_init.h"
#include "support/actor_context.h"
#include "support/pixel_check.h"

namespace {

const rgb BLACK = {0, 0, 0}, RED = {255, 0, 0}, GREEN = {0, 255, 0}, BLUE = {0, 0, 255}, WHITE = {255, 255, 255};

// Detaches an ArrayBuffer, as a transfer elsewhere would.
JSValue js_detach(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  // Guards argv[0]: a call without an argument reads nothing and still returns undefined.
  if (argc > 0) JS_DetachArrayBuffer(ctx, argv[0]);
  return JS_UNDEFINED;
}

// Installed on the global object in SetUpTestSuite, so the scripts call make_sprite and detach
// without a prefix.
const js_function_entry TEST_FUNCTIONS[] = {
    {"make_sprite", 1, js_make_sprite},
    {"detach", 1, js_detach},
};

// The camera of the cases: [200, 100] centred on (0, 0), so world (0, 0) is
// window pixel (100, 50) and the frame is world (-100, -50) to (100, 50).
const char *const SETUP = R"js(
globalThis.w = vantrel.engine_start({title: "renderer test", width: 200, height: 100});
globalThis.r = w.make_renderer("vulkan");
globalThis.centred = function (size) {
  return {size: size || [200, 100], transform: os.make_transform(), ortho: true, anchor: [0.5, 0.5]};
};
globalThis.full = {x: -100, y: -50, width: 200, height: 100};
// Exact in single precision: world (x, y) is window pixel (x, 128 - y).
globalThis.exact = {size: [256, 128], transform: os.make_transform(), ortho: true, anchor: [0, 0]};
globalThis.blank = function () { r.draw_color([0, 0, 0, 1]); r.clear(); };
"ok"
)js";

// One window, renderer and script context serve the whole suite, because a window takes a single
// renderer. Script globals therefore outlive a case (q, t and up are declared again by later
// ones), and SetUp has to undo the drawing state that the previous case left behind.
class Renderer : public ::testing::Test {
 protected:
  static actor_context *ac;
  // Borrowed from the window that SETUP opens; the fixture never destroys it.
  static SDL_Renderer *renderer;

  // The order matters: video must be up before SETUP opens the window, and the renderer can be
  // looked up only once the script has made it.
  static void SetUpTestSuite() {
    main_thread = SDL_GetCurrentThreadID();
    ASSERT_TRUE(init_video_with_retries()) << SDL_GetError();
    ac = new actor_context;
    ASSERT_EQ(ac->run(SETUP), "ok");
    // The script keeps its own object for the renderer. Asking SDL for the one attached to the
    // window gives the tests a second view of the same state, which they use to check what the
    // script calls really set.
    renderer = SDL_GetRenderer(global_window);
    ASSERT_NE(renderer, nullptr);
    JSValue global = JS_GetGlobalObject(ac->ctx);
    set_functions(ac->ctx, global, TEST_FUNCTIONS);
    // Two test pictures: red_blue is 2 x 1 with red left and blue right, upright is 20 x 40 with
    // red above blue. JS_SetPropertyStr takes over the reference, so neither surface value is
    // freed here.
    JS_SetPropertyStr(ac->ctx, global, "red_blue", halves_surface(ac->ctx, 2, 1, true));
    JS_SetPropertyStr(ac->ctx, global, "upright", halves_surface(ac->ctx, 20, 40, false));
    JS_FreeValue(ac->ctx, global);
  }

  static void TearDownTestSuite() {
    delete ac;
    ac = nullptr;
  }

  // Each case starts from a black frame under the centred camera.
  void SetUp() override {
    // Done through SDL because a case can end with a logical size still set, as
    // ViewportClipScaleAndLogicalSize does; left on, it would stretch the next case's frame and
    // move its check points.
    SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    // The target goes back to the window first, since SDL keeps viewport, clip and scale per
    // target and the resets after it must act on the window.
    ASSERT_EQ(run("r.target(); r.viewport(); r.clip(); r.scale([1, 1]); r.camera(centred());"
                  "blank(); 'ok'"),
              "ok");
  }

  std::string run(const std::string &src) { return ac->run(src.c_str()); }

  // The frame src leaves (get_image of the whole target unless src reads its
  // own), checked at the points.
  std::string frame_check(const std::string &src, const std::vector<expected_pixel> &points, const std::string &name,
                          const char *read = "r.get_image()") {
    // Draw calls return undefined and some scripts end in 'ok'. Any other text, such as that of a
    // thrown error, is returned as the failure, so a broken script is not mistaken for a wrong
    // pixel. An empty result means success.
    std::string out = run(src);
    if (out != "undefined" && out != "ok") return "setup gave " + out;
    return check_frame(*ac, read, points, name);
  }

  static std::string renderer_name() {
    // SDL returns null when it has no name to give, and a std::string must not be built from null.
    const char *name = SDL_GetRendererName(renderer);
    return name ? name : "";
  }

  // The program runs once per renderer; the suffix keeps the names apart, for example
  // rects_software and rects_opengl.
  static std::string case_name(const char *what) {
    return std::string(what) + "_" + renderer_name();
  }
};

actor_context *Renderer::ac = nullptr;
SDL_Renderer *Renderer::renderer = nullptr;

TEST_F(Renderer, RunsOnTheAskedRenderer) {
  // SETUP passes "vulkan" to make_renderer, yet the name has to follow the environment variable
  // when that is set, so the string given by the script does not pick the driver.
  const char *asked = getenv("SDL_RENDER_DRIVER");
  if (asked)
    EXPECT_EQ(renderer_name(), asked);
  else
    EXPECT_NE(renderer_name(), "software") << "the default run should use the GPU renderer";
  printf("renderer: %s\n", renderer_name().c_str());
}

TEST_F(Renderer, ClassAndMembers) {
  EXPECT_EQ(run("Object.getPrototypeOf(r) === vantrel.c_types.renderer_ctx"), "true");
  EXPECT_EQ(run("Object.getOwnPropertyNames(vantrel.c_types.renderer_ctx).join()"),
            "draw_color,present,clear,line,point,texture,rects,geometry,geometry2,sprite,load_texture,get_image,"
            "scale,logical_size,viewport,clip,vsync,coords,camera,screen2world,target,make_sprite_mesh");
  // Calling a member on a plain object checks the receiver test: it must throw before any renderer
  // is touched.
  EXPECT_EQ(run("vantrel.c_types.renderer_ctx.clear.call({})"), "TypeError: renderer_ctx object expected");
  // Starts at a value other than the expected one, so a query that wrote nothing would fail the
  // comparison.
  SDL_BlendMode mode = SDL_BLENDMODE_NONE;
  SDL_GetRenderDrawBlendMode(renderer, &mode);
  EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);
  // One renderer per window: a second one is refused.
  EXPECT_EQ(run("w.make_renderer('x')").rfind("ReferenceError: Error creating renderer: ", 0), 0u);
}

// Under the centred camera a pixel maps to world (px - 100, 50 - py), so [200, 0] gives 100,50; a
// third coordinate is ignored. In the last row the camera's own size sets the scale, not the
// window's: 50 - 50 = 0, where stretching 100 units over 200 pixels would give -25.
TEST_F(Renderer, WorldToScreenAndBack) {
  const struct {
    const char *code, *expected;
  } cases[] = {
      {"r.screen2world([100, 50]).join()", "0,0"},
      {"r.screen2world([200, 0]).join()", "100,50"},
      {"r.screen2world([0, 100, 7]).join()", "-100,-50"},
      {"r.camera(centred([100, 100])); r.screen2world([50, 0]).join()", "0,50"},
  };
  // The rows run in order and the last one leaves a 100 x 100 camera, which is why the frame below
  // sets centred() again. Under exact, [199, 127] lands on pixel (199, 128 - 127) = (199, 1) and
  // [0, 128] on (0, 0).
  for (auto &c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
  // One-pixel primitives need coordinates that map exactly, so both renderers light the same pixel.
  EXPECT_EQ(frame_check("r.camera(centred()); r.draw_color([1, 1, 1, 1]); r.point([0, 0]);"
                        "r.camera(exact); r.point([[199, 127], [0, 128]])",
                        {{100, 50, WHITE}, {101, 50, BLACK}, {199, 1, WHITE}, {0, 0, WHITE}, {198, 1, BLACK}},
                        case_name("points")),
            "");
}

// Covers one rect, an empty list, a list with anchors, and extreme sizes. In the last frame 1e30
// still fits a float, so that rect is clipped to the frame, while 1e39 is above the largest float,
// becomes infinite and is skipped.
TEST_F(Renderer, RectsFillTheirScreenRects) {
  EXPECT_EQ(frame_check("r.draw_color([1, 0, 0, 1]); r.rects(full)",
                        {{1, 1, RED}, {198, 1, RED}, {1, 98, RED}, {198, 98, RED}, {100, 50, RED}},
                        case_name("rect_full")),
            "");
  EXPECT_EQ(run("r.rects([])"), "undefined");
  // blank() sets the draw colour to black, so green is chosen after it. The first rect covers
  // pixels (0, 0) to (50, 50), the second (150, 75) to (200, 100). Anchor 1, 1 moves the third
  // back by its full size to world (-10, -10) to (0, 0), pixels (90, 50) to (100, 60); (105, 45)
  // is where it would be without the anchor.
  EXPECT_EQ(frame_check("r.draw_color([0, 0, 0, 1]); blank(); r.draw_color([0, 1, 0, 1]);"
                        "r.rects([{x: -100, y: 0, width: 50, height: 50}, {x: 50, y: -50, width: 50, height: 25},"
                        " {x: 0, y: 0, width: 10, height: 10, anchor_x: 1, anchor_y: 1}])",
                        {{25, 25, GREEN}, {25, 75, BLACK}, {175, 90, GREEN}, {175, 60, BLACK}, {95, 55, GREEN},
                         {105, 45, BLACK}},
                        case_name("rects")),
            "");
  // Far past the frame on every side still fills it; NaN draws nothing.
  EXPECT_EQ(frame_check("blank(); r.draw_color([0, 0, 1, 1]); r.rects({x: -1e30, y: -1e30, width: 2e30, height: 2e30});"
                        "r.draw_color([1, 0, 0, 1]); r.rects([{x: Infinity, y: 0, width: 10, height: 10},"
                        " {x: 0, y: 0, width: 1e39, height: 10}])",
                        {{1, 1, BLUE}, {198, 98, BLUE}, {105, 45, BLUE}}, case_name("rects_far")),
            "");
}

// With the exact camera the first line runs (10, 50), (190, 50), (190, 10) in pixels. The second
// lies at row 80 and its third point is infinite: the pieces from 10 to 50 and from 150 to 190
// remain, and the gap is not bridged, so (100, 80) stays black.
TEST_F(Renderer, LinesThroughTheirPoints) {
  EXPECT_EQ(run("r.line([[0, 0]])"), "ReferenceError: Must provide at least 2 points to render.");
  // An array-like object is refused although it has a length and valid points; only a real array
  // is accepted.
  EXPECT_EQ(run("r.line({0: [0, 0], 1: [1, 1], length: 2})"),
            "ReferenceError: First arugment must be an array of points.");
  EXPECT_EQ(run("r.line()"), "ReferenceError: First arugment must be an array of points.");
  // A point that cannot be drawn takes its two segments with it.
  EXPECT_EQ(frame_check("r.camera(exact); r.draw_color([1, 1, 1, 1]); r.line([[10, 78], [190, 78], [190, 118]]);"
                        "r.line([[10, 48], [50, 48], [100, Infinity], [150, 48], [190, 48]])",
                        {{20, 50, WHITE}, {150, 50, WHITE}, {100, 48, BLACK}, {190, 30, WHITE}, {30, 80, WHITE},
                         {170, 80, WHITE}, {100, 80, BLACK}, {75, 65, BLACK}},
                        case_name("lines")),
            "");
}

TEST_F(Renderer, TexturesLoadAndDrawTurned) {
  // t21 becomes a global of the shared context, which is how the later scripts of this case reach
  // it.
  EXPECT_EQ(run("var t21 = r.load_texture(red_blue); [t21.width, t21.height].join()"), "2,1");
  EXPECT_EQ(run("Object.getPrototypeOf(t21) === vantrel.c_types.SDL_Texture"), "true");
  EXPECT_EQ(run("r.load_texture({})"), "ReferenceError: Surface was not a surface.");
  EXPECT_EQ(run("Object.getOwnPropertyNames(vantrel.c_types.SDL_Texture).join()"), "mode");
  EXPECT_EQ(run("t21.mode"), "1");
  // The fraction is cut off, not rounded. The 0 left here is nearest sampling, and the draws below
  // depend on it for hard edges between the two texels.
  EXPECT_EQ(run("t21.mode = 0.9; t21.mode"), "0");
  EXPECT_EQ(run("t21.mode = 7; t21.mode = NaN; t21.mode"), "0");
  // Nearest sampling: each texel is a half of the square.
  const char *square = "var sq = {x: -40, y: -40, width: 80, height: 80};";
  // sq covers pixels (60, 10) to (140, 90), split at x = 100, and stays a global for the next two
  // frames. Angles are in turns, so 0.25 is 90 degrees. About the default anchor, world (-40,
  // -40), that turn swings the square left to pixels x -20 to 60, which leaves (100, 50) black and
  // puts blue at (30, 30).
  EXPECT_EQ(frame_check(std::string(square) + "r.texture(t21, {x: 0, y: 0, width: 2, height: 1}, sq, 0, [0.5, 0.5])",
                        {{70, 50, RED}, {130, 50, BLUE}, {100, 5, BLACK}}, case_name("texture")),
            "");
  // A quarter turn is counter-clockwise on screen: the right half goes up.
  EXPECT_EQ(frame_check("blank(); r.texture(t21, {x: 0, y: 0, width: 2, height: 1}, sq, 0.25, [0.5, 0.5])",
                        {{100, 25, BLUE}, {100, 75, RED}, {100, 5, BLACK}}, case_name("texture_turned")),
            "");
  // The anchor defaults to the rect's lower-left corner in world terms.
  EXPECT_EQ(frame_check("blank(); r.texture(t21, {x: 0, y: 0, width: 2, height: 1}, sq, 0.25)",
                        {{30, 30, BLUE}, {30, 70, RED}, {100, 50, BLACK}}, case_name("texture_lower_left")),
            "");
}

TEST_F(Renderer, GeometryDrawsMeshes) {
  // One quad is four corners in the order lower left, lower right, upper left, upper right, and
  // six indices of two bytes each. The vertex arithmetic of NonFiniteInputsAreNotDrawn relies on
  // this order.
  EXPECT_EQ(run("var q = r.make_sprite_mesh([{rect: {x: -50, y: -25, width: 100, height: 50}, color: [0, 1, 0, 1]}]);"
                "[q.vertices, q.count, q.num_indices, q.indices.stride, Array.from(q.pos).join(' ')].join()"),
            "4,6,6,2,-50 -25 50 -25 -50 25 50 25");
  // Without a texture the vertex colour alone paints the quad, here over pixels (50, 25) to (150,
  // 75).
  EXPECT_EQ(frame_check("r.geometry(undefined, q)", {{100, 50, GREEN}, {55, 30, GREEN}, {45, 50, BLACK}},
                        case_name("geometry")),
            "");
  // Textured: the texture's top row at the top of the quad.
  EXPECT_EQ(frame_check("blank(); var up = r.load_texture(upright); up.mode = 0;"
                        "r.geometry(up, r.make_sprite_mesh([{rect: {x: -50, y: -25, width: 100, height: 50}}]))",
                        {{100, 30, RED}, {100, 70, BLUE}}, case_name("geometry_textured")),
            "");
  // geometry2 has to give the same picture as geometry for the same mesh. In the frame after it,
  // first_index 6 skips the six indices of the first quad, so only the second appears, around
  // (175, 25), and (25, 75) stays black.
  EXPECT_EQ(frame_check("blank(); r.geometry2(up, r.make_sprite_mesh([{rect: {x: -50, y: -25, width: 100, height: 50}}]))",
                        {{100, 30, RED}, {100, 70, BLUE}, {40, 50, BLACK}}, case_name("geometry2")),
            "");
  // A view of the mesh drawing its second quad only, as the 2D back end's queue does.
  EXPECT_EQ(frame_check("blank(); var two = r.make_sprite_mesh([{rect: {x: -100, y: -50, width: 50, height: 50}},"
                        " {rect: {x: 50, y: 0, width: 50, height: 50}, color: [0, 0, 1, 1]}]);"
                        "r.geometry(undefined, {pos: two.pos, uv: two.uv, color: two.color, indices: two.indices,"
                        " vertices: two.vertices, first_index: 6, num_indices: 6})",
                        {{175, 25, BLUE}, {25, 75, BLACK}}, case_name("geometry_first_index")),
            "");
  // A mesh without vertices is accepted as nothing to draw, even when it has no arrays.
  EXPECT_EQ(run("r.geometry(undefined, {vertices: 0}); r.geometry(undefined, {})"), "undefined");
}

// Arrays smaller than the counts say, strides below their elements and odd
// index sizes are refused before SDL reads anything.
TEST_F(Renderer, MeshesLargerThanTheirArraysThrowRangeErrors) {
  // with_ copies a valid one-quad mesh and overrides the fields under test. stride() works on a
  // slice, so q itself stays intact for the later rows; the stride has to be set by hand because a
  // slice does not carry that property over.
  run("var q = r.make_sprite_mesh([{rect: {x: 0, y: 0, width: 10, height: 10}}]);"
      "function with_(o) { return Object.assign({pos: q.pos, uv: q.uv, color: q.color, indices: q.indices,"
      " vertices: 4, num_indices: 6}, o); }"
      "var up = r.load_texture(upright);"
      "function stride(a, s) { var c = a.slice(); c.stride = s; return c; }");
  // The quad has 4 vertices: pos and uv need 8 bytes each, color 16. So 15 floats are one short of
  // 4 x 4, a pos stride of 4 is below one element, and a stride of 10 needs 3 x 10 + 8 = 38 bytes
  // of the 32 there are. first_index 1 with as many indices as the array holds runs one past its
  // end. The last row shows that sizes must still hold after the getters have run.
  const char *cases[] = {
      "with_({vertices: 5})",
      "with_({vertices: 1e9})",
      "with_({vertices: -1})",
      "with_({num_indices: 100000})",
      "with_({first_index: 1, num_indices: q.indices.length})",
      "with_({first_index: -6})",
      "with_({pos: undefined})",
      "with_({color: new Float32Array(15)})",
      "with_({pos: stride(q.pos, 4)})",
      "with_({pos: stride(q.pos, 10)})",
      "with_({color: stride(q.color, 8)})",
      "with_({indices: stride(q.indices, 3)})",
      "with_({indices: undefined})",
      "with_({uv: stride(q.uv, 4)})",
      "with_({uv: new Float32Array(2)})",
      // A getter that runs after the arrays are read detaches one of them.
      "(function () { var p = q.pos.slice(); p.stride = 8; var m = with_({pos: p});"
      " Object.defineProperty(m, 'num_indices', {get() { detach(p.buffer); return 6; }}); return m; })()",
  };
  for (const char *mesh : cases)
    for (const char *member : {"geometry", "geometry2"}) {
      // A texture is passed so that the uv array is checked too; the uv rows would not fail
      // without one.
      std::string src = std::string("r.") + member + "(up, " + mesh + ")";
      // rfind with position 0 is a prefix test. The second run(src) sits in the failure message
      // and is evaluated only when the check fails.
      EXPECT_EQ(run(src).rfind("RangeError: Mesh ", 0), 0u) << src << " gave " << run(src);
    }
  // An untextured draw does not need uvs.
  EXPECT_EQ(run("r.geometry(undefined, with_({uv: undefined}))"), "undefined");
  // A detached buffer holds nothing.
  EXPECT_EQ(run("var d = q.pos.slice(); d.stride = 8; detach(d.buffer); r.geometry(up, with_({pos: d}))")
                .rfind("RangeError: Mesh pos holds 0 bytes", 0),
            0u);
  // The unchanged mesh still draws, so the refusals above come from the overridden field and the
  // detached slices did not touch q.
  EXPECT_EQ(run("r.geometry(up, with_({}))"), "undefined");
  // What SDL itself refuses is its error.
  EXPECT_EQ(run("r.geometry(up, with_({num_indices: 0}))"),
            "ReferenceError: Error rendering geometry: Parameter 'num_vertices' is invalid");
  // The three indices fit their array, so the size check passes, but 9 is beyond vertices 0 to 3,
  // which SDL finds by reading the values. The global bad is used again on geometry2, which
  // returns normally for the same mesh.
  EXPECT_EQ(run("var bad = new Uint16Array([0, 1, 9]); bad.stride = 2; r.geometry(up, with_({indices: bad, num_indices: 3}))"),
            "ReferenceError: Error rendering geometry: Values of 'indices' out of bounds");
  EXPECT_EQ(run("r.geometry2(up, with_({indices: bad, num_indices: 3}))"), "undefined");
}

TEST_F(Renderer, SpritesAreUpright) {
  // The result is not checked here; if this script threw, the sprite frame below would fail. The
  // sprite covers world (0, 0) to (20, 40), pixels (100, 10) to (120, 50), with the colours
  // meeting at y = 30. In the turned frame, center [10, 20] puts the image's middle on pos, so it
  // covers (90, 30) to (110, 70).
  run("var img = {texture: r.load_texture(upright), rect_px: {x: 0, y: 0, width: 20, height: 40}};"
      "img.texture.mode = 0;"
      "var s = make_sprite({pos: [0, 0]}); s.set_image(img);");
  // The image's top-left corner at pos + (0, h): red at the top, blue below.
  EXPECT_EQ(frame_check("r.sprite(s)", {{110, 15, RED}, {110, 45, BLUE}, {110, 55, BLACK}, {95, 30, BLACK}},
                        case_name("sprite")),
            "");
  // The pivot is in world units; a half turn puts blue on top.
  EXPECT_EQ(frame_check("blank(); var t = make_sprite({pos: [0, 0], rotation: 0.5}); t.center = [10, 20];"
                        "t.set_image(img); r.sprite(t)",
                        {{100, 35, BLUE}, {100, 65, RED}, {85, 50, BLACK}}, case_name("sprite_turned")),
            "");
  // Without rect_px the image's rect is the piece in texture pixels.
  EXPECT_EQ(frame_check("blank(); var half = {texture: img.texture, rect: {x: 0, y: 20, width: 20, height: 20}};"
                        "var b = make_sprite({pos: [-50, 0]}); b.set_image(half); r.sprite(b)",
                        {{60, 40, BLUE}, {45, 40, BLACK}}, case_name("sprite_rect")),
            "");
  EXPECT_EQ(run("r.sprite({})").rfind("InternalError: Render sprite error: ", 0), 0u);
}

TEST_F(Renderer, ViewportClipScaleAndLogicalSize) {
  // Fractions are cut off, and a viewport larger than the 200 x 100 window is kept as given.
  // Reading it back from SDL shows the value actually stored.
  run("r.viewport({x: 0, y: 0, width: 320.7, height: 240.2})");
  SDL_Rect vp = {};
  SDL_GetRenderViewport(renderer, &vp);
  EXPECT_EQ(vp.w, 320);
  EXPECT_EQ(vp.h, 240);
  run("r.viewport()");
  SDL_GetRenderViewport(renderer, &vp);
  EXPECT_EQ(vp.w, 200);
  EXPECT_EQ(vp.h, 100);

  // The camera starts at the viewport's left edge, so nothing lands left of pixel 100. The
  // viewport is reset before get_image because SDL reads within the current viewport, and the
  // points are counted over the whole window.
  EXPECT_EQ(frame_check("r.viewport({x: 100, y: 0, width: 100, height: 100}); r.draw_color([1, 0, 0, 1]); r.rects(full)",
                        {{150, 50, RED}, {50, 50, BLACK}}, case_name("viewport"), "r.viewport(); r.get_image()"),
            "");
  EXPECT_EQ(frame_check("blank(); r.clip({x: 0, y: 0, width: 50, height: 100}); r.draw_color([0, 1, 0, 1]);"
                        "r.rects(full); r.clip()",
                        {{25, 50, GREEN}, {150, 50, BLACK}}, case_name("clip")),
            "");
  // Unscaled, the rect would end at pixel (50, 25); doubled it reaches (100, 50), so (90, 40) is
  // blue only if the scale applied.
  EXPECT_EQ(frame_check("r.draw_color([0, 0, 0, 1]); r.clear(); r.scale([2, 2]); r.draw_color([0, 0, 1, 1]);"
                        "r.rects({x: -100, y: 25, width: 50, height: 25}); r.scale([1, 1])",
                        {{90, 40, BLUE}, {110, 60, BLACK}}, case_name("scale")),
            "");
  // coords divides by the scale: 10 / 2 and 20 / 2. The infinite scale on the next line is ignored
  // without an error, so the same answer shows that the old factor is still in force.
  EXPECT_EQ(run("r.scale([2, 2]); r.coords([10, 20]).join()"), "5,10");
  EXPECT_EQ(run("r.scale([Infinity, 1]); r.coords([10, 20]).join()"), "5,10");
  run("r.scale([1, 1])");
  // 100 x 50 on a 200 x 100 window: every unit two pixels.
  EXPECT_EQ(frame_check("blank(); r.logical_size([100.9, 50.2]); r.camera(centred([100, 50]));"
                        "r.draw_color([1, 1, 1, 1]); r.rects({x: -50, y: -25, width: 50, height: 25})",
                        {{50, 75, WHITE}, {150, 25, BLACK}, {110, 75, BLACK}}, case_name("logical_size"),
                        "r.logical_size([0, 0]); r.get_image()"),
            "");
  // The frame above switched the logical size off again before its read, so it is set once more
  // for SDL to report. It stays on at the end of the case and the next SetUp clears it.
  int lw = 0, lh = 0;
  run("r.logical_size([100.9, 50.2])");
  SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, nullptr);
  EXPECT_EQ(lw, 100);
  EXPECT_EQ(lh, 50);
}

TEST_F(Renderer, GetImageOfARect) {
  run("r.draw_color([1, 0, 0, 1]); r.rects({x: -90, y: 20, width: 10, height: 10})");
  // Position and size are cut to whole pixels, giving a 30 x 20 piece from (5, 15). The red rect
  // at window (10, 20) is therefore at (10 - 5, 20 - 15) in it.
  JSValue image = ac->eval("r.get_image({x: 5.9, y: 15, width: 30, height: 20.5})");
  SDL_Surface *s = js2SDL_Surface(ac->ctx, image);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->w, 30);
  EXPECT_EQ(s->h, 20);
  // The rect drawn at pixels (10, 20) to (20, 30) is at (5, 5) in the piece.
  EXPECT_EQ(check_pixels(s, {{9, 9, RED}, {2, 2, BLACK}, {20, 12, BLACK}}, case_name("get_image_rect")), "");
  // Released only after the last use of s, which was obtained from this value.
  JS_FreeValue(ac->ctx, image);
  EXPECT_EQ(run("r.get_image({x: 500, y: 500, width: 10, height: 10})"),
            "ReferenceError: could not make surface from renderer");
}

// Before a camera the block is zero: nothing is drawable, nothing is drawn.
TEST_F(Renderer, AZeroCameraDrawsNothing) {
  // Goes through the drawing members with white or textured content, so anything that got through
  // would show on the black frame. None of the calls may throw either, or frame_check would report
  // the script.
  EXPECT_EQ(frame_check("r.camera(undefined, 'ignored'); r.draw_color([1, 1, 1, 1]); var t = r.load_texture(upright);"
                        "r.rects(full); r.rects([full, full]); r.point([0, 0]); r.point([[0, 0], [10, 10]]);"
                        "r.line([[0, 0], [50, 50]]); r.texture(t, undefined, full, 0.1, [0.5, 0.5]);"
                        "var s = make_sprite({pos: [0, 0]}); s.set_image({texture: t}); r.sprite(s);"
                        "var q = r.make_sprite_mesh([{rect: full}]); r.geometry(t, q); r.geometry2(t, q)",
                        {{1, 1, BLACK}, {100, 50, BLACK}, {198, 98, BLACK}, {50, 50, BLACK}}, case_name("zero_camera")),
            "");
  // A zero camera cannot be inverted, so both coordinates come back as NaN instead of an error.
  EXPECT_EQ(run("r.screen2world([1, 1]).map(Number.isNaN).join()"), "true,true");
}

TEST_F(Renderer, NonFiniteInputsAreNotDrawn) {
  // Numbers from script read NaN as 0; infinities and the arrays' own floats remain.
  run("var t = r.load_texture(upright);");
  // The texture calls each carry one infinite value (1e39 overflows a float). Then pos[0] spoils
  // vertex 0, uv[13] vertex 6 and color[17] vertex 4. The quads are split from lower right to
  // upper left, so a bad lower-left corner costs only the lower triangle: (90, 10) and (190, 10)
  // are painted, (10, 90) and (110, 90) are not.
  EXPECT_EQ(frame_check("r.draw_color([1, 1, 1, 1]);"
                        "r.texture(t, undefined, full, Infinity); r.texture(t, undefined, full, -1e309);"
                        "r.texture(t, {x: Infinity, y: 0, width: 1, height: 1}, full, 0);"
                        "r.texture(t, undefined, full, 0, [Infinity, 0]);"
                        "r.texture(t, undefined, {x: 0, y: 0, width: 1e39, height: 1}, 0);"
                        "var q = r.make_sprite_mesh([{rect: {x: -100, y: -50, width: 100, height: 100}},"
                        " {rect: {x: 0, y: -50, width: 100, height: 100}, color: [0, 0, 1, 1]}]);"
                        "q.pos[0] = NaN; q.uv[13] = Infinity; r.geometry(t, q); q.uv[13] = 0; q.color[17] = NaN;"
                        "r.geometry2(undefined, q); r.point([Infinity, 0]); r.point([[0, -Infinity]])",
                        // Each quad loses the triangle of its bad vertex.
                        {{90, 10, WHITE}, {10, 90, BLACK}, {190, 10, BLUE}, {110, 90, BLACK}}, case_name("non_finite")),
            "");
}

TEST_F(Renderer, VsyncTargetAndPresent) {
  // vsync reports a refused interval as false instead of throwing.
  EXPECT_EQ(run("r.vsync(5)"), "false");
  EXPECT_EQ(run("r.vsync(0)"), "true");
  // Neither a number nor a loaded texture makes target throw. The bare target() comes before
  // present so that the window is current again.
  EXPECT_EQ(run("r.target(5); r.target(r.load_texture(red_blue)); r.target(); r.present()"), "undefined");
  // Shows that drawing reaches the window again. The rect covers the full frame because the
  // contents left after a present cannot be relied on.
  EXPECT_EQ(frame_check("r.draw_color([1, 0, 0, 1]); r.rects(full)", {{100, 50, RED}}, case_name("after_target")), "");
}

}  // namespace
