// The 2D back end's script module under Xvfb: its functions over the
// window's renderer context, and whole frames through setup_draw and
// setup_hud read back with get_image. ctest runs it with SDL's default
// renderer and again with the software one.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "host/funclist.h"
#include "jsffi/graphics/sprites.h"
#include "jsffi/graphics/surface.h"
#include "jsffi/window.h"
#include "support/pixel_check.h"
#include "support/script_module_support.h"
#include "support/script_test.h"

namespace {

// Pixels are checked on a 0 to 255 scale, while scripts give colours as fractions from 0 to 1: [1,
// 1, 0, 1] in a script is YELLOW here.
const rgb BLACK = {0, 0, 0}, RED = {255, 0, 0}, GREEN = {0, 255, 0}, BLUE = {0, 0, 255}, YELLOW = {255, 255, 0};
// The frame's background.
const rgb BACKGROUND = {62, 96, 113};

// These become the script's global `graphics`, which both the cases and the slice9 builder in
// MODULES call to make their meshes.
const js_function_entry GRAPHICS_STAND_INS[] = {
    {"make_sprite", 1, js_make_sprite},
    {"make_sprite_mesh", 2, js_make_sprite_mesh},
};

// What the module takes through use: os, util, ext/camera, and a geometry
// module whose slice9 records its arguments and gives a one-quad mesh over
// the rect with uvs over the whole texture.
const char *const MODULES = R"js(
loaded_modules.os = os;
globalThis.slice9_calls = [];
loaded_modules.geometry = {
  slice9(texture, dst, margins, info) {
    slice9_calls.push(JSON.stringify([texture, dst, margins, info]));
    return graphics.make_sprite_mesh([{rect: dst}]);
  }
};
"ok"
)js";

// The frame the cases draw: world units with y up, centred on the 500 x 500
// window, so world (x, y) is window pixel (250 + x, 250 - y).
const char *const SETUP = R"js(
render.initialize({width: 10, height: 10});
globalThis.tex = function (surface) { var t = render.load_texture(surface); t.mode = 0; return t; };
// An image handle as the graphics scripts make one: the texture loaded on
// first read, which also sets rect_px.
globalThis.handle = function (surface) {
  var loaded;
  return {
    get texture() {
      if (!loaded) {
        loaded = tex(surface);
        this.rect_px = {x: 0, y: 0, width: loaded.width, height: loaded.height};
      }
      return loaded;
    }
  };
};
globalThis.drawn = [];
vantrel.draw = function () { drawn.push("draw"); if (globalThis.world) world(); };
vantrel.hud = function () { drawn.push("hud"); if (globalThis.hud) hud(); };
"ok"
)js";

// The whole suite shares one actor, because render.initialize throws when it is called again.
// Globals that a case declares therefore outlive it, and a case must set what it reads instead of
// counting on a clean context.
class SdlRender : public ::testing::Test {
 protected:
  // Static because gtest makes a new fixture object for each case. SetUpTestSuite creates the
  // actor and TearDownTestSuite deletes it.
  static actor_context *ac;

  static void SetUpTestSuite() {
    main_thread = SDL_GetCurrentThreadID();
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    ac = new actor_context;
    ASSERT_EQ(set_up_script_host(*ac), "ok");
    JSValue graphics = JS_NewObject(ac->ctx);
    set_functions(ac->ctx, graphics, GRAPHICS_STAND_INS);
    set_global(ac->ctx, "graphics", graphics);
    // Both textures are 20 x 40 with one red and one blue half. `upright` has red above blue, so a
    // flipped image shows; `across` has red left of blue, so a wrong horizontal piece shows.
    set_global(ac->ctx, "upright", halves_surface(ac->ctx, 20, 40, false));
    set_global(ac->ctx, "across", halves_surface(ac->ctx, 20, 40, true));
    // MODULES has to run before sdl_render is loaded, since it fills loaded_modules with what that
    // module takes through use. The `graphics` object its slice9 calls is already in place.
    ASSERT_EQ(ac->run(MODULES), "ok");
    ASSERT_EQ(load_script_module(*ac, "util", "use_embed('util')"), "");
    ASSERT_EQ(load_script_module(*ac, "ext/camera", "({})"), "");
    ASSERT_EQ(load_script_module(*ac, "sdl_render", "({})"), "");
    ASSERT_EQ(load_script_module(*ac, "render", "({})"), "");
    // SETUP and the cases reach the module through this global, so it must be set before SETUP
    // calls render.initialize.
    ASSERT_EQ(ac->run("globalThis.render = use('render'); 'ok'"), "ok");
    ASSERT_EQ(ac->run(SETUP), "ok");
  }

  static void TearDownTestSuite() {
    // If SDL_Init failed, `ac` was never made and is still null; deleting null does nothing, so
    // the teardown holds for that path too.
    delete ac;
    ac = nullptr;
  }

  // The hooks from SETUP look up `world` and `hud` at each call, so a function left by an earlier
  // case would draw again. Emptying `drawn` lets a case count only its own hook calls.
  void SetUp() override { run("globalThis.world = undefined; globalThis.hud = undefined; drawn = [];"); }

  // Errors come back as text like any other result, for example "ReferenceError: ...", so a case
  // can compare a throw with a plain string.
  std::string run(const std::string &src) { return ac->run(src.c_str()); }

  // A frame through the two hooks, checked at the points.
  std::string frame(const std::string &world, const std::string &hud, const std::vector<expected_pixel> &points,
                    const std::string &name) {
    // The two strings are spliced in as function bodies, so they may hold several statements. The
    // closing 'ok' is reached only if neither hook nor setup call threw; any other text is
    // reported as the frame's error.
    std::string setup = "globalThis.world = function () {" + world + "}; globalThis.hud = function () {" + hud +
                        "}; render.setup_draw(); render.setup_hud(); 'ok'";
    std::string out = run(setup);
    if (out != "ok") return "frame threw " + out;
    // The image must be read before present, because SDL does not keep the back buffer's contents
    // past it. The renderer's name goes into the label so that results from different renderers
    // can be told apart.
    std::string result =
        check_frame(*ac, "render.get_image()", points, name + "_" + SDL_GetRendererName(SDL_GetRenderer(global_window)));
    // Reached whether or not the points matched, so a failed check still ends its frame before the
    // next one starts.
    run("render.present()");
    return result;
  }
};

actor_context *SdlRender::ac = nullptr;

TEST_F(SdlRender, TheModuleAndItsFunctions) {
  EXPECT_EQ(run("use('render') === use('sdl_render')"), "true");
  // Object.keys follows the order in which the properties were added, so this fixes the order of
  // the functions as well as their names.
  EXPECT_EQ(run("Object.keys(render).join()"),
            "initialize,sprite,load_texture,image,clip,line,point,rects,rectangle,pipeline,settings,geometry,slice9,"
            "get_image,clear,present,camera,setup_draw,setup_hud,queue,read_texture");
  // The filter keeps the names of functions whose documentation is not a string; an empty result
  // means none lacks it.
  EXPECT_EQ(run("Object.keys(render).filter(k => typeof render[k][vantrel.DOC] !== 'string').join()"), "");
  EXPECT_EQ(run("typeof render[vantrel.DOC]"), "string");
  EXPECT_EQ(run("render.read_texture(tex(upright))"), "undefined");
  EXPECT_EQ(run("render.pipeline({})"), "undefined");
}

TEST_F(SdlRender, InitializeOpensTheWindowAndSetsTheCamera) {
  EXPECT_EQ(run("Object.getPrototypeOf(vantrel.window) === vantrel.c_types.SDL_Window"), "true");
  // SETUP passed a width and height of 10, yet the window is expected to be 500 x 500. The pixel
  // points in the frame cases rest on that size.
  EXPECT_EQ(run("vantrel.window.size.join()"), "500,500");
  EXPECT_EQ(run("var c = vantrel.camera; [c.size.join(), c.ortho, c.anchor.join(),"
                " Object.getPrototypeOf(c.transform) === vantrel.c_types.transform].join(' ')"),
            "500,500 true 0.5,0.5 true");
  // With the anchor at 0.5,0.5 the world's origin lies in the middle of the window, at pixel (250,
  // 250).
  EXPECT_EQ(run("vantrel.camera.screen2world([250, 250]).join()"), "0,0") << "an ext/camera camera";
  EXPECT_EQ(run("JSON.stringify(vantrel.camera.draw_rect(vantrel.window.size))"),
            R"({"x":0,"y":0,"width":500,"height":500})");
  // SETUP has already made the first call, so this one is the second and must be refused.
  EXPECT_EQ(run("render.initialize()"), "ReferenceError: The engine was already started.");
}

// The world through vantrel.camera, the HUD in screen units from the lower
// left corner; the image's texture is read before its pixel piece.
TEST_F(SdlRender, AFrameShowsEachDrawWhereItsCameraPutsIt) {
  // A quad takes six indices, so in `two` the plain quad is indices 0 to 5 and the green one 6 to
  // 11. The frame queues only the second range, which is why pixel (25, 25) must stay background
  // while (475, 25) is green.
  run("var img = handle(upright);"
      "var text = graphics.make_sprite_mesh([{rect: {x: -200, y: -200, width: 100, height: 50}, color: [1, 1, 0, 1]}]);"
      "var two = graphics.make_sprite_mesh([{rect: {x: -250, y: 200, width: 50, height: 50}},"
      " {rect: {x: 200, y: 200, width: 50, height: 50}, color: [0, 1, 0, 1]}]);");
  // The first rectangle covers world x -250 to -150 and y 0 to 100, which is pixels x 0 to 100 and
  // y 150 to 250, so (50, 200) is red. The image must keep its blue half although the drawing
  // colour is red, and the command of unknown type must be passed over without a throw.
  EXPECT_EQ(frame("render.settings({color: [1, 0, 0, 1]}); render.rectangle({x: -250, y: 0, width: 100, height: 100});"
                  "render.image(img, {x: 0, y: 0, width: 100, height: 100});"
                  "render.queue({type: 'geometry', mesh: text, image: {}, texture: undefined, first_index: 0,"
                  " num_indices: text.num_indices});"
                  "render.queue([{type: 'sprite', rect: {x: 100, y: -200, width: 50, height: 50}, color: [0, 0, 1, 1]},"
                  " {type: 'geometry', mesh: two, first_index: 6, num_indices: 6}, {type: 'unknown'}]);",
                  "render.settings({color: [0, 1, 0, 1]}); render.rectangle({x: 0, y: 0, width: 50, height: 50});",
                  {{50, 200, RED},
                   {300, 160, RED},
                   {300, 240, BLUE},
                   {100, 425, YELLOW},
                   {375, 425, BLUE},
                   {475, 25, GREEN},
                   {25, 475, GREEN},
                   {25, 25, BACKGROUND},
                   {400, 300, BACKGROUND},
                   {475, 475, BACKGROUND}},
                  "frame"),
            "");
  // One entry for each hook: the world is drawn first, so the HUD lands over it.
  EXPECT_EQ(run("drawn.join()"), "draw,hud");
  // A frame clears what the last one drew, and drawing starts white.
  EXPECT_EQ(frame("render.rectangle({x: 0, y: 0, width: 10, height: 10})", "",
                  {{50, 200, BACKGROUND}, {255, 245, {255, 255, 255}}}, "second_frame"),
            "");
}

TEST_F(SdlRender, SettingsClearAndColours) {
  // settings with an empty object or no argument must leave the colour blue, and the unknown key
  // `other` must not upset the call that sets yellow.
  EXPECT_EQ(frame("render.settings({color: [0, 0, 1, 1]}); render.settings({}); render.settings();"
                  "render.rectangle({x: -10, y: -10, width: 20, height: 20});"
                  "render.settings({color: [1, 1, 0, 1], other: 1}); render.rects([{x: 100, y: 100, width: 10, height: 10}]);",
                  "", {{250, 250, BLUE}, {355, 145, YELLOW}}, "settings"),
            "");
  // The second clear must wipe both the red fill and the rectangle, so (250, 255), inside that
  // rectangle, is black. The line runs over pixels x 150 to 350 at y 250, so (180, 250) is green
  // from the line alone.
  EXPECT_EQ(frame("render.clear([1, 0, 0, 1]); render.rectangle({x: -10, y: -10, width: 20, height: 20});"
                  "render.settings({color: [0, 0, 0, 1]}); render.clear(); render.settings({color: [0, 1, 0, 1]});"
                  "render.point([[0, 0], [10, 10]]); render.line([[-100, 0], [100, 0]]);",
                  "", {{100, 100, BLACK}, {250, 250, GREEN}, {180, 250, GREEN}, {250, 255, BLACK}}, "clear"),
            "");
}

TEST_F(SdlRender, GeometryTexturesMeshesWithTheImagesTexture) {
  run("var up = handle(upright); var quad = graphics.make_sprite_mesh([{rect: {x: -50, y: -50, width: 100, height: 100}}]);");
  const char *as_handle = "render.geometry(up, quad);";
  const char *as_texture = "render.geometry(up.texture, quad);";
  // An image handle and the texture read from it must give the same picture. The quad spans pixels
  // 200 to 300 both ways, so (180, 250) lies just outside it.
  for (const char *draw : {as_handle, as_texture})
    EXPECT_EQ(frame(draw, "", {{250, 220, RED}, {250, 280, BLUE}, {180, 250, BACKGROUND}}, "geometry"), "") << draw;
  // The texture of a sprite command is its image's.
  EXPECT_EQ(frame("render.queue({type: 'sprite', image: up, rect: {x: -50, y: -50, width: 100, height: 100}})", "",
                  {{250, 220, RED}, {250, 280, BLUE}}, "sprite_command"),
            "");
}

// Sprite commands share one mesh; consecutive ones with one texture are one
// draw, and every command still lands over the ones before it.
TEST_F(SdlRender, QueueKeepsTheOrderOfItsCommands) {
  // The green sprite covers pixels x 200 to 300 and overlaps its textured neighbours on both
  // sides. It must hide the first at x 225 and be hidden by the third at x 275; grouping by
  // texture regardless of order would break one of the two.
  run("var up2 = handle(upright);"
      "var order = [{type: 'sprite', image: up2, rect: {x: -100, y: -50, width: 100, height: 100}},"
      " {type: 'sprite', color: [0, 1, 0, 1], rect: {x: -50, y: -50, width: 100, height: 100}},"
      " {type: 'sprite', image: up2, rect: {x: 0, y: -50, width: 100, height: 100}},"
      " {type: 'sprite', image: up2, rect: {x: 100, y: -50, width: 50, height: 100}}];");
  EXPECT_EQ(frame("render.queue(order)", "",
                  {{175, 220, RED}, {225, 220, GREEN}, {275, 220, RED}, {325, 280, BLUE}, {375, 220, RED},
                   {375, 280, BLUE}, {425, 250, BACKGROUND}},
                  "queue_order"),
            "");
  // An empty list, holes in a list and a missing argument are all accepted and draw nothing.
  EXPECT_EQ(run("render.queue([]); render.queue([undefined, null]); render.queue(undefined)"), "undefined");
}

TEST_F(SdlRender, SpritesThroughTheModuleAreUpright) {
  // The texture is read first because that read also sets the handle's rect_px, so set_image is
  // given a handle that has its size.
  run("var img2 = handle(upright); img2.texture; var s = graphics.make_sprite({pos: [0, 0]}); s.set_image(img2);");
  EXPECT_EQ(frame("render.sprite(s)", "", {{260, 215, RED}, {260, 245, BLUE}, {240, 230, BACKGROUND}}, "sprite"),
            "");
}

// Only the image's piece of its texture is sampled: the right half of a
// red-left, blue-right texture is all blue.
TEST_F(SdlRender, Slice9DrawsTheBuildersMeshOverTheImagesPiece) {
  // `rect` gives the piece as fractions of the texture and `rect_px` in pixels: x 0.5 of 20 is
  // pixel 10. The builder's uvs run over the whole texture, so the module has to map them into the
  // piece; unmapped, (205, 250) would be red.
  run("var piece = {texture: tex(across), rect: {x: 0.5, y: 0, width: 0.5, height: 1},"
      " rect_px: {x: 10, y: 0, width: 10, height: 40}}; slice9_calls = [];");
  EXPECT_EQ(frame("render.slice9(piece, {x: -50, y: -50, width: 100, height: 100}, 4, {tile_top: true})", "",
                  {{205, 250, BLUE}, {250, 250, BLUE}, {295, 250, BLUE}, {180, 250, BACKGROUND}}, "slice9"),
            "");
  // The builder must be given the piece's size, 10 x 40, not the texture's 20 x 40. The single
  // margin 4 is spread to all four sides, and the last argument is passed on as it came.
  EXPECT_EQ(run("slice9_calls[0]"),
            "[{\"width\":10,\"height\":40},{\"x\":-50,\"y\":-50,\"width\":100,\"height\":100},"
            "{\"l\":4,\"r\":4,\"t\":4,\"b\":4},{\"tile_top\":true}]");
}

TEST_F(SdlRender, CameraClipAndGetImage) {
  // The hud camera stays until another is set; get_image of a rect.
  EXPECT_EQ(frame("", "render.camera(vantrel.camera); render.clip({x: 0, y: 0, width: 250, height: 500});"
                      "render.settings({color: [1, 0, 0, 1]}); render.rects({x: -250, y: -250, width: 500, height: 500});"
                      "render.clip();",
                  {{100, 250, RED}, {400, 250, BACKGROUND}}, "clip"),
            "");
  // Taken after the frame was presented, so only the size is checked. `s` is used only while
  // `image` is held, and the value is released last.
  JSValue image = ac->eval("render.get_image({x: 10, y: 20, width: 30, height: 40})");
  SDL_Surface *s = js2SDL_Surface(ac->ctx, image);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->w, 30);
  EXPECT_EQ(s->h, 40);
  JS_FreeValue(ac->ctx, image);
}

}  // namespace
