/*
 * Runs short JavaScript snippets in an actor's context and compares the text that comes back,
 * where a thrown error appears as its name and message. The snippets cover the global objects, the
 * built-in modules reached through use_embed and the shared libraries reached through use_dyn.
 * Each test builds its own actor_context, so modules and failures remembered by one actor do not
 * reach another. The shared library tests also need a game folder mounted in PhysFS, which their
 * fixture sets up before the actor is made and removes afterwards.
 */
#include <gtest/gtest.h>
#include <physfs.h>
#include <unistd.h>
#include <filesystem>
#include "support/actor_context.h"

namespace {

TEST(Registry, GlobalsAndTheirOrder) {
  actor_context ac;
  // Object.keys lists string keys in the order they were added, so this fixes the order of
  // registration as well as the names.
  EXPECT_EQ(ac.run("JSON.stringify(Object.keys(vantrel))"), "[\"c_types\",\"argv\",\"engine_start\",\"eval_script\",\"DOC\"]");
  EXPECT_EQ(ac.run("typeof vantrel.DOC + ' ' + vantrel.DOC.description"), "symbol +documentation+");
  EXPECT_EQ(ac.run("JSON.stringify(vantrel.argv)"), "[\"prog\",\"--flag\"]");
  EXPECT_EQ(ac.run("[typeof use_dyn, use_dyn.length, typeof use_embed, use_embed.length,"
                   " vantrel.engine_start.length, console.print.length, Object.id.length].join()"),
            "function,1,function,1,1,1,1");
  std::string names;
  // Read straight from the actor's list, not through a script. Adding or moving a built-in module
  // means changing this string, which ends in a space because each name is followed by one.
  for (const embedded_module &m : ac.a.embedded_modules) names += std::string(m.name) + " ";
  EXPECT_EQ(names, "io os input time math spline geometry graphics js util video soloud layout miniz imgui camera debug dmon nota enet qr wota crypto blob http sdl_audio tracy ")
      << "the built-in modules in table order";
}

TEST(Registry, ModuleFunctionsAreWritableEnumerableConfigurable) {
  actor_context ac;
  // Gives true only if all three flags are set. A missing property has no descriptor, so reading
  // its flags throws and the text no longer matches.
  const char *check =
      "(o, k) => { const d = Object.getOwnPropertyDescriptor(o, k);"
      " return d.writable && d.enumerable && d.configurable; }";
  std::string src = std::string("const f = ") + check +
                    "; [f(os, 'delay'), f(console, 'print'), f(use_embed('os'), 'mailbox_exist'),"
                    " f(use_embed('input'), 'keymod'), f(vantrel.c_types.SDL_Window, 'fullscreen')].join()";
  EXPECT_EQ(ac.run(src.c_str()), "true,true,true,true,true");
}

TEST(Registry, UseEmbedMakesANewModuleObjectEachTime) {
  actor_context ac;
  // The new object differs from the global os and from the next call's result, yet its functions
  // answer as the global ones do.
  EXPECT_EQ(ac.run("const m = use_embed('os'); [m !== os, m !== use_embed('os'),"
                   " m.mailbox_exist('nobody'), os.mailbox_exist('nobody')].join()"),
            "true,true,false,false");
  EXPECT_EQ(ac.run("Object.keys(use_embed('input')).join()"), "mouse_show,mouse_lock,cursor_set,keyname,keymod,mousestate");
}

TEST(Registry, UseEmbedFailures) {
  actor_context ac;
  EXPECT_EQ(ac.run("use_embed('nosuch')"), "ReferenceError: Library nosuch could not be found embedded");
  // Names compare as whole byte strings.
  EXPECT_EQ(ac.run("use_embed('o')"), "ReferenceError: Library o could not be found embedded");
  // The script sees a four-character name: o, s, a zero character and x. It must not match os,
  // although the message, cut at the zero character, shows just os.
  EXPECT_EQ(ac.run("use_embed('os\\0x')"), "ReferenceError: Library os could not be found embedded");
  // Entries added after the actor was built are still found, so the list is searched at call time.
  // A loader that returns undefined counts as not found, while one that throws has its own
  // exception passed on.
  ac.a.embedded_modules.push_back({"empty", [](JSContext *) { return JS_UNDEFINED; }});
  ac.a.embedded_modules.push_back(
      {"broken", [](JSContext *ctx) { return JS_ThrowTypeError(ctx, "broken module"); }});
  EXPECT_EQ(ac.run("use_embed('empty')"), "ReferenceError: Library empty could not be found embedded");
  EXPECT_EQ(ac.run("use_embed('broken')"), "TypeError: broken module");
}

TEST(Registry, ObjectIdNamesTheObjectPassed) {
  actor_context ac;
  // join() writes undefined and null as empty text, so the trailing comma shows that a non-object
  // argument gets no id.
  EXPECT_EQ(ac.run("const a = {}, b = {}; [typeof Object.id(a), Object.id(a) === Object.id(a),"
                   " Object.id(a) !== Object.id(b), Object.id(5)].join()"),
            "number,true,true,");
}

TEST(Registry, ConsolePrintWritesTheTextUnchanged) {
  actor_context ac;
  testing::internal::CaptureStdout();
  // Three calls give "ab3": no newline or separator is added, and a number is turned into text.
  ac.run("console.print('a'); console.print('b'); console.print(3)");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ab3");
}

// Gives each test a fresh game folder holding one library with a use function and one without,
// mounted as the PhysFS root.
class SharedLibraries : public ::testing::Test {
 protected:
  std::filesystem::path game;
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folders.
    game = std::filesystem::temp_directory_path() / ("registry_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(game);
    std::filesystem::path fixtures = std::filesystem::path(VANTREL_BINARY_DIR) / "tests/fixtures/ffi";
    for (const char *lib : {"nouse.so", "withuse.so"})
      std::filesystem::copy_file(fixtures / lib, game / lib, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(PHYSFS_init(nullptr));
    ASSERT_TRUE(PHYSFS_mount(game.c_str(), "/", 0));
  }
  void TearDown() override {
    // PhysFS is shut down first so that it lets go of the folder before the folder is deleted.
    PHYSFS_deinit();
    std::filesystem::remove_all(game);
  }
};

TEST_F(SharedLibraries, LoadsAModuleFromTheGameFolder) {
  actor_context ac;
  EXPECT_EQ(ac.run("use_dyn('withuse.so').loaded"), "7");
  // The library may be loaded once, but its module object is made anew on each call, as with
  // use_embed.
  EXPECT_EQ(ac.run("use_dyn('withuse.so') !== use_dyn('withuse.so')"), "true");
  std::string absolute = "use_dyn('" + (game / "withuse.so").string() + "').loaded";
  EXPECT_EQ(ac.run(absolute.c_str()), "7");
}

TEST_F(SharedLibraries, LibraryWithoutUseThrowsItsMessage) {
  actor_context ac;
  EXPECT_EQ(ac.run("use_dyn('nouse.so')"), "ReferenceError: Shared library nouse.so has no use function");
  // Asking again must give the same reason, not the message for a library that could not be
  // loaded.
  EXPECT_EQ(ac.run("use_dyn('nouse.so')"), "ReferenceError: Shared library nouse.so has no use function");
}

TEST_F(SharedLibraries, BareNamesNeverReachTheSystemLibraryPath) {
  actor_context ac;
  // On Linux with glibc the loader would find libm.so.6 by its bare name, so this error shows that
  // the name is not handed over as it stands.
  EXPECT_EQ(ac.run("use_dyn('libm.so.6')"), "ReferenceError: Shared library libm.so.6 could not be loaded");
  EXPECT_EQ(ac.run("use_dyn('missing.so')"), "ReferenceError: Shared library missing.so could not be loaded");
}

TEST_F(SharedLibraries, FailedNamesAreNotTriedAgain) {
  actor_context ac;
  EXPECT_EQ(ac.run("use_dyn('late.so')"), "ReferenceError: Shared library late.so could not be loaded");
  // The copy is a library that loads under its first name, so the second failure can only come
  // from the remembered one.
  std::filesystem::copy_file(game / "withuse.so", game / "late.so");
  EXPECT_EQ(ac.run("use_dyn('late.so')"), "ReferenceError: Shared library late.so could not be loaded");
}

}  // namespace
