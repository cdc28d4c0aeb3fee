// The graphics module's script section in an actor context: image handles,
// the image and font caches and decoding by file type over a stand-in back
// end; then a whole frame of real images through the 2D back end under
// Xvfb (ctest runs it again on SDL's software renderer).
#include <gtest/gtest.h>
#include <physfs.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include "jsffi/window.h"
#include "support/aseprite_writer.h"
#include "support/pixel_check.h"
#include "support/script_module_support.h"
#include "support/script_test.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exact on platforms that translate line ends, and the cast is there
// because the stream writes char.
void write_bytes(const fs::path &p, const ase_bytes &data) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
}

// A folder of image files mounted at /t, and the GIF fixtures at /fx.
fs::path make_files() {
  // PhysFS holds one state for the whole process and both suites come through here, so the second
  // call must not initialise it again.
  if (!PHYSFS_isInit()) PHYSFS_init(nullptr);
  // The process id keeps test processes that run at the same time out of each other's folder. Two
  // suites in one process get the same path, one after the other.
  fs::path dir = fs::temp_directory_path() / ("graphics_script_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Four frames under two tags: idle covers frames 0 and 1, run covers 2 and 3.
  write_bytes(dir / "tagged.aseprite", ase_tagged_document(4, {{"idle", 0, 1, 2, 0}, {"run", 2, 3, 0, 3}}));
  write_bytes(dir / "plain.ase", ase_tagged_document(3, {}));
  // Three bytes that can't be a PNG: the file can be read, but decoding it must fail.
  write_bytes(dir / "broken.png", {1, 2, 3});
  // The contents are never parsed, because the font test swaps out make_font. The length of five
  // bytes does matter: that test finds it again in the recorded calls.
  write_bytes(dir / "font.ttf", {0, 1, 2, 3, 4});
  return dir;
}

// What graphics.js takes through use: io and os as they are, resources
// finding names in a table, and a back end that counts its loads. A red-top,
// blue-bottom 20 x 40 PNG is written as hero.png.
const char *const MODULES = R"js(
loaded_modules.io = use_embed("io");
loaded_modules.os = use_embed("os");
var io = loaded_modules.io;
io.mount(DIR, "/t");
io.mount(FIXTURES, "/fx");
var px = new Uint8Array(20 * 40 * 4);
for (var i = 0; i < 20 * 40; i++) px.set(i < 20 * 20 ? [255, 0, 0, 255] : [0, 0, 255, 255], 4 * i);
use_embed("graphics").save_png(DIR + "/hero.png", 20, 40, px.buffer, 80);
var image_files = {hero: "/t/hero.png", one: "/fx/one_frame.gif", three: "/fx/three_frames.gif",
  tagged: "/t/tagged.aseprite", plain: "/t/plain.ase", broken: "/t/broken.png", missing: "/t/missing.png"};
var font_files = {"fonts/c64.ttf": "/t/font.ttf", smalle: "/t/font.ttf"};
loaded_modules.resources = {
  find_image(name) { return image_files[name]; },
  find_font(name) { return font_files[name]; }
};
globalThis.reads = [];
var slurp = io.slurpbytes;
io.slurpbytes = function (path) { reads.push(path); return slurp(path); };
globalThis.loads = 0;
globalThis.stand_in = {
  load_texture(s) {
    if (!s || typeof s.width !== "number") throw new ReferenceError("Surface was not a surface.");
    loads++;
    return {width: s.width, height: s.height};
  },
  read_texture(t) { return undefined; }
};
globalThis.errors = [];
console.error = function (e) { errors.push(e); };
globalThis.logged = [];
console.log = function (e) { logged.push(e); };
"ok"
)js";

// One actor context per suite over the files above, the back end given by
// the suite: empty on success, else what went wrong.
struct graphics_host {
  // Owned by this struct: open creates it and close deletes it.
  actor_context *ac = nullptr;
  fs::path dir;

  // The steps depend on each other: MODULES needs the host set up and the two path globals, the
  // back end needs loaded_modules, and graphics needs its back end in place when it loads. A
  // failing step returns its message at once and leaves the context and folder for close to
  // release.
  std::string open(std::string (*back_end)(actor_context &)) {
    dir = make_files();
    ac = new actor_context;
    std::string r = set_up_script_host(*ac);
    if (r != "ok") return r;
    // Both globals must exist before MODULES runs, since it mounts them and writes hero.png under
    // DIR.
    set_global(ac->ctx, "DIR", JS_NewString(ac->ctx, dir.c_str()));
    set_global(ac->ctx, "FIXTURES", JS_NewString(ac->ctx, VANTREL_SOURCE_DIR "/tests/fixtures/graphics"));
    if ((r = ac->run(MODULES)) != "ok") return r;
    // The back end goes in before graphics, which picks it up through use while loading.
    if (!(r = back_end(*ac)).empty()) return r;
    if (!(r = load_script_module(*ac, "graphics", "use_embed('graphics')")).empty()) return r;
    // Makes the two modules global so that the test scripts can name them directly.
    r = ac->run("globalThis.graphics = use('graphics'); globalThis.render = use('render'); 'ok'");
    return r == "ok" ? "" : r;
  }

  // Also fits a host whose open failed halfway: deleting a null context does nothing, and
  // remove_all accepts a folder that isn't there.
  void close() {
    delete ac;
    ac = nullptr;
    fs::remove_all(dir);
  }

  std::string run(const std::string &src) { return ac->run(src.c_str()); }
};

// Registers the stand_in object that MODULES has just defined, so it can run only after that
// script. Its load_texture does no drawing work; it checks for a surface, counts the call in loads
// and returns the size.
std::string stand_in_back_end(actor_context &ac) {
  std::string r = ac.run("loaded_modules.render = stand_in; 'ok'");
  return r == "ok" ? "" : r;
}

// The real 2D back end, with the modules it takes.
std::string sdl_back_end(actor_context &ac) {
  // util and geometry start from their embedded native parts, the other three from an empty
  // object. render comes last so that the modules it takes are already loaded. The first failure
  // ends the loop and becomes the result. No window is opened here; the frame test does that
  // itself with render.initialize.
  for (auto [name, native] : {std::pair{"util", "use_embed('util')"}, {"geometry", "use_embed('geometry')"},
                              {"ext/camera", "({})"}, {"sdl_render", "({})"}, {"render", "({})"}})
    if (std::string r = load_script_module(ac, name, native); !r.empty()) return r;
  return "";
}

// The tests share one context, so script variables, counters and cached images live on from one
// test to the next. That is why tests clear reads or errors first, compare loads with a value
// taken earlier, and put back any function they replace.
class GraphicsScript : public ::testing::Test {
 protected:
  static graphics_host host;
  static void SetUpTestSuite() { ASSERT_EQ(host.open(stand_in_back_end), ""); }
  static void TearDownTestSuite() { host.close(); }
  std::string run(const std::string &src) { return host.run(src); }
};

graphics_host GraphicsScript::host;

// The filters collect the names that fail a check, so an empty string means a pass and a failure
// prints the names at fault. Image is checked as a function but is not in the list that needs a
// DOC string.
TEST_F(GraphicsScript, TheModuleKeepsItsNativeFunctionsAndAddsItsOwn) {
  EXPECT_EQ(run("['make_gif', 'make_texture', 'make_sprite_mesh'].every(k => typeof graphics[k] === 'function')"),
            "true");
  EXPECT_EQ(run("['Image', 'texture', 'get_font', 'is_image', 'from_surface', 'from', 'texture_from_data',"
                " 'queue_sprite_mesh', 'tex_hotreload'].filter(k => typeof graphics[k] !== 'function').join()"),
            "");
  EXPECT_EQ(run("['texture', 'get_font', 'is_image', 'from_surface', 'from', 'texture_from_data', 'queue_sprite_mesh',"
                " 'tex_hotreload'].filter(k => typeof graphics[k][vantrel.DOC] !== 'string').join()"),
            "");
  EXPECT_EQ(run("[graphics.texture.total_size(), graphics.texture.total_vram()].join()"), "0,0");
  // The message lands in logged because MODULES replaced console.log.
  EXPECT_EQ(run("graphics.tex_hotreload('a.png'); logged.pop()"), "hot reloading a.png");
}

// The slots are the script's own symbols: a handle shows only its rect.
TEST_F(GraphicsScript, AHandleLoadsItsTextureOnFirstUse) {
  run("var s = graphics.make_surface([33, 10]); var h = graphics.from_surface('x', s); var before = loads;");
  EXPECT_EQ(run("Object.getPrototypeOf(h) === graphics.Image.prototype"), "true");
  // One string key, plus four symbol keys that Object.keys and JSON leave out.
  EXPECT_EQ(run("JSON.stringify(Object.keys(h)) + Object.getOwnPropertySymbols(h).length"), "[\"rect\"]4");
  // A new handle covers the whole texture, 0 to 1 on both axes, and reading its rect loads
  // nothing.
  EXPECT_EQ(run("JSON.stringify(h.rect) + (loads - before)"), "{\"x\":0,\"y\":0,\"width\":1,\"height\":1}0");
  EXPECT_EQ(run("h.cpu === s && h.surface === s"), "true");
  // gpu, texture, width and height are four reads but one load. The size 33 x 10 comes from the
  // surface.
  EXPECT_EQ(run("var t = h.gpu; [t === h.texture, h.width, h.height, loads - before].join()"), "true,33,10,1");
  // Dropping the texture keeps the surface, so the next read uploads it again and the count
  // reaches 2.
  EXPECT_EQ(run("h.unload_gpu(); h.texture; loads - before"), "2");
  // The back end reads no textures back, so a surface once forgotten is gone.
  EXPECT_EQ(run("h.unload_cpu(); [h.cpu, h.surface].join() + typeof h.cpu"), ",undefined");
  // A handle passed where an id is expected comes back as it is.
  EXPECT_EQ(run("graphics.texture(h) === h"), "true");
}

// Pixels are the fractions times the 33 x 10 texture size, rounded with halves going up: 0.5 * 33
// = 16.5 gives 17, 0.25 * 10 = 2.5 gives 3, and 0.1 * 33 = 3.3 gives 3.
TEST_F(GraphicsScript, RectPxIsThePieceInTexturePixels) {
  const char *cases[][2] = {
      {"{x: 0.5, y: 0, width: 0.5, height: 1}", "{\"x\":17,\"y\":0,\"width\":17,\"height\":10}"},
      {"{x: 0, y: 0.25, width: 0.1, height: 0.5}", "{\"x\":0,\"y\":3,\"width\":3,\"height\":5}"},
  };
  for (auto &c : cases) {
    // Read before anything loaded the texture: reading it loads it.
    std::string src = std::string("var p = graphics.from_surface('p', graphics.make_surface([33, 10])); p.rect = ") + c[0] +
                      "; var was = loads; JSON.stringify(p.rect_px) + (loads - was)";
    // The appended 1 is the load count: rect_px needs the texture size, so reading it triggers the
    // upload.
    EXPECT_EQ(run(src), std::string(c[1]) + "1") << c[0];
  }
  // A handle whose rect went missing gets the whole texture.
  EXPECT_EQ(run("var q = graphics.from_surface('q', graphics.make_surface([4, 2])); delete q.rect;"
                " JSON.stringify([q.rect_px, q.rect])"),
            "[{\"x\":0,\"y\":0,\"width\":4,\"height\":2},{\"x\":0,\"y\":0,\"width\":1,\"height\":1}]");
}

// The part of the id before the colon picks the image: hero, hero:walk and hero:run give one
// handle.
TEST_F(GraphicsScript, ImagesAreCachedByTheirId) {
  run("reads = [];");
  EXPECT_EQ(run("var walk = graphics.texture('hero:walk'); walk === graphics.texture('hero') &&"
                " walk === graphics.texture('hero:run')"),
            "true");
  // Three lookups, one file read.
  EXPECT_EQ(run("reads.join()"), "/t/hero.png");
  EXPECT_EQ(run("Object.getPrototypeOf(walk) === graphics.Image.prototype"), "true");
  // The first pixel is from the red top half that MODULES wrote, which shows that rows come out
  // top first.
  EXPECT_EQ(run("[walk.width, walk.height, new Uint8Array(walk.cpu.pixels()).slice(0, 4).join(' ')].join()"),
            "20,40,255 0 0 255");
  EXPECT_EQ(run("graphics.texture(7)"), "Error: need a string for graphics.texture");
  // The error names the part before the colon, which is what find_image was asked for.
  EXPECT_EQ(run("graphics.texture('nobody:walk')"), "Error: unknown image nobody");
}

// One GIF frame gives a plain image, several give an object with frames and loop, and a tagged
// Aseprite file gives one such animation per tag name. Frame times are in seconds.
TEST_F(GraphicsScript, DecodingByExtensionGivesEachShape) {
  EXPECT_EQ(run("Object.getPrototypeOf(graphics.texture('one')) === graphics.Image.prototype"), "true");
  run("var three = graphics.texture('three');");
  EXPECT_EQ(run("JSON.stringify([Object.keys(three), three.frames.length, three.loop, three.frames.map(f => f.time)])"),
            "[[\"frames\",\"loop\"],3,false,[0.1,0.1,0.05]]");
  // The three frames start with red, green and blue, so a repeated or swapped frame would show.
  EXPECT_EQ(run("three.frames.map(f => new Uint8Array(f.image.cpu.pixels()).slice(0, 3).join(' ')).join()"),
            "255 0 0,0 255 0,0 0 255");
  // Every Aseprite tag loops whatever its direction; no tags loop as one.
  EXPECT_EQ(run("var tags = graphics.texture('tagged'); JSON.stringify([Object.keys(tags), tags.idle.loop,"
                " tags.run.loop, tags.idle.frames.map(f => f.time), tags.run.frames.length])"),
            "[[\"idle\",\"run\"],true,true,[0.1,0.11],2]");
  // Without tags the animation is the result itself, not an entry under a name.
  EXPECT_EQ(run("var plain = graphics.texture('plain'); [plain.loop, plain.frames.length,"
                " graphics.is_image(plain.frames[2].image)].join()"),
            "true,3,true");
}

// Each decode takes the next result from fake. The four names point at one file, yet each lookup
// decodes again, because the cache goes by id and not by path. A name used twice would return its
// cached result and leave the queue untouched.
TEST_F(GraphicsScript, DecodersResultsBecomeAnimations) {
  // The shapes a decoder may give, through a stand-in GIF decoder.
  run("var real_gif = graphics.make_gif; var fake = [];"
      "graphics.make_gif = function () { return fake.shift(); };"
      "image_files.a = '/fx/one_frame.gif'; image_files.b = '/fx/one_frame.gif'; image_files.c = '/fx/one_frame.gif';"
      "image_files.d = '/fx/one_frame.gif';"
      "var s1 = graphics.make_surface([2, 2]); var s2 = graphics.make_surface([3, 3]);");
  // An array becomes a looping animation. Its entries may be frame objects or bare surfaces; a
  // bare surface has neither time nor rect, which JSON prints as null. A frame's rect is also
  // given to its image handle.
  EXPECT_EQ(run("fake.push([{surface: s1, time: 0.5, rect: {x: 0, y: 0, width: 0.5, height: 1}}, s2]);"
                "var a = graphics.texture('a'); JSON.stringify([a.loop, a.frames.map(f => [f.time, f.rect]),"
                " a.frames[0].image.rect, a.frames[1].image.cpu === s2])"),
            "[true,[[0.5,{\"x\":0,\"y\":0,\"width\":0.5,\"height\":1}],[null,null]],"
            "{\"x\":0,\"y\":0,\"width\":0.5,\"height\":1},true]");
  // A loop value that is a string comes out as plain true.
  EXPECT_EQ(run("fake.push({frames: [{surface: s1, time: 1}], loop: 'pingpong'}); graphics.texture('b').loop"), "true");
  // A single surface under a name becomes an animation of one frame with time 0. The entry that is
  // just a number is left out.
  EXPECT_EQ(run("fake.push({walk: {surface: s1}, skip: 3}); var c = graphics.texture('c');"
                " JSON.stringify([Object.keys(c), c.walk.loop, c.walk.frames.length, c.walk.frames[0].time,"
                " c.walk.frames[0].image.cpu === s1])"),
            "[[\"walk\"],true,1,0,true]");
  run("errors = [];");
  // With the number left out nothing usable remains, so the whole load is refused.
  EXPECT_EQ(run("fake.push({skip: 3}); graphics.texture('d')"), "Error: Unsupported image structure from decoder");
  EXPECT_EQ(run("errors.join('|')"), "Error loading image /fx/one_frame.gif: Unsupported image structure from decoder");
  // The module is shared by the suite, so later tests need the real decoder back.
  run("graphics.make_gif = real_gif;");
}

// Two kinds of failure take the same route: broken can be read but not decoded, while missing is
// in the name table but has no file behind it. Each adds one line to errors and still throws to
// the caller. The checks stop at the path, because the rest of the message comes from whatever
// failed.
TEST_F(GraphicsScript, LoadingFailuresAreLoggedAndThrown) {
  run("errors = [];");
  EXPECT_EQ(run("try { graphics.texture('broken'); } catch (e) { 'threw' }"), "threw");
  EXPECT_EQ(run("errors.length === 1 && errors[0].startsWith('Error loading image /t/broken.png: ')"), "true");
  EXPECT_EQ(run("try { graphics.texture('missing'); } catch (e) { 'threw' }"), "threw");
  EXPECT_EQ(run("errors.length === 2 && errors[1].startsWith('Error loading image /t/missing.png: ')"), "true");
  // A failure is not cached: the file is tried again.
  EXPECT_EQ(run("reads = []; try { graphics.texture('broken'); } catch (e) {} reads.join()"), "/t/broken.png");
}

// Fonts by found file and size; the atlas texture waits for its first read.
TEST_F(GraphicsScript, FontsAreCachedByPathAndSize) {
  // The replacement notes the byte count and size of each call, so made shows how often a font was
  // really built.
  run("var made = []; var real_make_font = graphics.make_font;"
      "graphics.make_font = function (bytes, size) { made.push([bytes.byteLength, size]);"
      " return {surface: graphics.make_surface([8, 4]), size: size}; };"
      "var was = loads;");
  EXPECT_EQ(run("var f = graphics.get_font('fonts/c64.ttf', 8); f === graphics.get_font('fonts/c64.ttf', 8)"), "true");
  // Two lookups made one font, from the five bytes of font.ttf, and uploaded nothing.
  EXPECT_EQ(run("JSON.stringify(made) + (loads - was)"), "[[5,8]]0");
  // The first read of texture uploads the 8 x 4 atlas; the second returns the same object.
  EXPECT_EQ(run("var t = f.texture; [t === f.texture, t.width, loads - was].join()"), "true,8,1");
  // A size can follow the name after a dot: smalle.16 is smalle at size 16. Size 8 adds no entry
  // to made, because that file at that size was already built under the name fonts/c64.ttf.
  EXPECT_EQ(run("var sm = graphics.get_font('smalle.16'); [sm.size, sm === graphics.get_font('smalle', 16),"
                " sm !== graphics.get_font('smalle', 8), JSON.stringify(made.slice(1))].join(' ')"),
            "16 true true [[5,16]]");
  // The key is the found file: one file under two names is one font.
  EXPECT_EQ(run("[graphics.get_font('smalle.8') === f, made.length].join()"), "true,2");
  EXPECT_EQ(run("graphics.get_font('fonts/none.ttf', 8)"), "Error: Cannot load font fonts/none.ttf");
  EXPECT_EQ(run("graphics.get_font(undefined, 8)"), "Error: Cannot load font undefined");
  // Undone for the tests that share this module.
  run("graphics.make_font = real_make_font;");
}

TEST_F(GraphicsScript, IsImageFromAndData) {
  // Both texture and rect must be there. The answer in the other cases is undefined rather than
  // false, and map(String) makes that visible, since join prints undefined as nothing.
  EXPECT_EQ(run("[graphics.is_image({texture: 1, rect: 2}), graphics.is_image({texture: 1}), graphics.is_image(3),"
                " graphics.is_image(null)].map(String).join()"),
            "true,undefined,undefined,undefined");
  // Asking does not load the texture.
  EXPECT_EQ(run("var was = loads; graphics.is_image(graphics.from_surface('z', graphics.make_surface([1, 1]))) &&"
                " loads === was"),
            "true");
  EXPECT_EQ(run("graphics.from(3, new ArrayBuffer(1))"), "Error: Expected a string ID");
  // Data that isn't an ArrayBuffer, or is absent, gives undefined without an error; three
  // undefined values join to two commas.
  EXPECT_EQ(run("[graphics.from('x', 'data'), graphics.texture_from_data('data'), graphics.texture_from_data()].join()"),
            ",,");
  // The bytes are an encoded PNG, so from decodes them itself and hands back a normal handle.
  EXPECT_EQ(run("var d = graphics.from('x', io.slurpbytes('/t/hero.png'));"
                " [Object.getPrototypeOf(d) === graphics.Image.prototype, d.cpu.width, d.height].join()"),
            "true,20,40");
  EXPECT_EQ(run("graphics.texture_from_data(io.slurpbytes('/t/hero.png')).width"), "20");
}

TEST_F(GraphicsScript, QueueSpriteMeshGivesEachSpriteItsQuad) {
  // With no sprites in the queue there are no arrays to hand back.
  EXPECT_EQ(run("JSON.stringify(graphics.queue_sprite_mesh([{type: 'geometry'}, {type: 'text'}]))"), "[]");
  // Both sprites share one mesh of 8 vertices, and the second one's indices start at 6. The
  // geometry entry between them takes no quad and gets no mesh, which is the empty field in the
  // result. The returned arrays are the mesh's own, with pos first and indices at position 3.
  EXPECT_EQ(run("var q = [{type: 'sprite', rect: {x: 0, y: 0, width: 1, height: 1}}, {type: 'geometry'},"
                " {type: 'sprite', rect: {x: 2, y: 0, width: 1, height: 1}}];"
                "var arrays = graphics.queue_sprite_mesh(q);"
                "[arrays.length, q[0].first_index, q[2].first_index, q[0].num_indices, q[2].num_indices,"
                " q[0].mesh === q[2].mesh, q[1].mesh, arrays[0] === q[0].mesh.pos, arrays[3] === q[0].mesh.indices,"
                " q[0].mesh.vertices].join()"),
            "4,0,6,6,6,true,,true,true,8");
}

// The built archive, as the program mounts it.
TEST_F(GraphicsScript, TheArchiveHoldsTheFontsAndIcons) {
  // Needs core.zip in the build folder, so the archive has to be built before this test runs.
  ASSERT_EQ(run("io.mount('" VANTREL_BINARY_DIR "/core.zip', '/core'); 'ok'"), "ok");
  // Lists the files that are absent from the archive; empty means they are all there.
  EXPECT_EQ(run("['fonts/c64.ttf', 'fonts/dos.ttf', 'fonts/teenytinypixels.ttf', 'icons/moon.gif', 'icons/no_tex.gif']"
                ".filter(f => !io.exists('/core/' + f)).join()"),
            "");
  EXPECT_EQ(run("['moon', 'no_tex'].map(n => { var s = graphics.make_gif(io.slurpbytes('/core/icons/' + n + '.gif')).surface;"
                " return s.width + 'x' + s.height; }).join()"),
            "128x128,128x128");
  // The moon is a crescent on a clear ground; the placeholder is opaque.
  EXPECT_EQ(run("function alpha(n, x, y) { var s = graphics.make_gif(io.slurpbytes('/core/icons/' + n + '.gif')).surface"
                ".convert('rgba32'); return new Uint8Array(s.pixels())[(y * 128 + x) * 4 + 3]; }"
                "[alpha('moon', 0, 0), alpha('moon', 20, 64), alpha('moon', 100, 64), alpha('no_tex', 0, 0),"
                " alpha('no_tex', 127, 127)].join()"),
            "0,255,0,255,255");
}

// A frame of real image handles through the 2D back end.
class GraphicsFrame : public ::testing::Test {
 protected:
  static graphics_host host;

  // The thread id is recorded before SDL starts and before any script runs. The window comes
  // later, from the test, so that images can be made first.
  static void SetUpTestSuite() {
    main_thread = SDL_GetCurrentThreadID();
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    ASSERT_EQ(host.open(sdl_back_end), "");
  }

  static void TearDownTestSuite() { host.close(); }
  std::string run(const std::string &src) { return host.run(src); }
};

graphics_host GraphicsFrame::host;

const rgb RED = {255, 0, 0}, GREEN = {0, 255, 0}, BLUE = {0, 0, 255}, YELLOW = {255, 255, 0};
// The colour expected where nothing was drawn.
const rgb BACKGROUND = {62, 96, 113};

// Handles and fonts made before the window draw once it is open; the world
// through vantrel.camera (world (x, y) is pixel (250 + x, 250 - y)), the HUD
// from the lower-left corner.
TEST_F(GraphicsFrame, ImagesMadeBeforeTheWindowDrawWhereTheirCameraPutsThem) {
  // piece is a second handle on hero's surface. Its rect takes the lower half, so it must draw
  // blue throughout.
  ASSERT_EQ(run("var hero = graphics.texture('hero'); var piece = graphics.from_surface('p', hero.cpu);"
                " piece.rect = {x: 0, y: 0.5, width: 1, height: 0.5}; var three = graphics.texture('three'); 'ok'"),
            "ok");
  // The window opens here, after the handles were made. Their textures can't have been uploaded
  // before this point.
  ASSERT_EQ(run("render.initialize(); 'ok'"), "ok");
  // Yellow is the draw colour while the images are drawn, yet they must keep their own colours: a
  // yellow tint would turn the blue half black. The HUD sets its own colour.
  run("vantrel.draw = function () {"
      " render.settings({color: [1, 1, 0, 1]}); render.rectangle({x: -250, y: 100, width: 100, height: 100});"
      " render.image(hero, {x: 0, y: 0, width: 100, height: 200});"
      " render.image(piece, {x: -200, y: -200, width: 100, height: 100});"
      " render.image(three.frames[1].image, {x: 150, y: -250, width: 100, height: 100}); };"
      "vantrel.hud = function () { render.settings({color: [0, 0, 1, 1]});"
      " render.rectangle({x: 0, y: 0, width: 50, height: 50}); };"
      "render.setup_draw(); render.setup_hud(); 'ok'");
  // Read after render.initialize, because the renderer belongs to the open window. Its name keeps
  // the results of different SDL renderers apart.
  std::string name = std::string("graphics_frame_") + SDL_GetRendererName(SDL_GetRenderer(global_window));
  // The hero spans world y 0 to 200, which is pixel rows 250 up to 50, so its red half meets the
  // blue at row 150. The piece is centred on pixel (100, 400), the green frame on (450, 450) and
  // the yellow rectangle on (50, 100). The HUD square covers the 50 pixels at the lower left,
  // hence (25, 475).
  EXPECT_EQ(check_frame(*host.ac, "render.get_image()",
                        {{300, 60, RED},
                         {300, 140, RED},
                         {300, 160, BLUE},
                         {300, 240, BLUE},
                         {50, 100, YELLOW},
                         {100, 400, BLUE},
                         {450, 450, GREEN},
                         {25, 475, BLUE},
                         {200, 300, BACKGROUND},
                         {25, 25, BACKGROUND}},
                        name),
            "");
  // Half of the 40-pixel height: the piece starts at row 20 and is 20 rows high.
  EXPECT_EQ(run("JSON.stringify(piece.rect_px)"), "{\"x\":0,\"y\":20,\"width\":20,\"height\":20}");
  // The back end's readback: a handle whose surface was forgotten has none.
  EXPECT_EQ(run("hero.unload_cpu(); String(hero.cpu)"), "undefined");
  // The frame is shown last, after its pixels have been read and checked.
  run("render.present()");
}

}  // namespace
