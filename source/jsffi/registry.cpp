// The registry: what every actor's context holds before its bootstrap runs,
// the two module loaders and the release of per-actor module state.
#include "jsffi/registry.h"
#include <physfs.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>
#include "jsffi/classes.h"
#include "host/convert.h"
#include "host/exception.h"
#include "host/funclist.h"
#include "jsffi/modules.h"
#include "jsffi/io.h"
#include "jsffi/js.h"
#include "jsffi/math.h"
#include "vantrel/log_sink.h"
#include "vantrel/script_cache.h"
#include "blob.h"
#include "nota.h"
#include "qjs_crypto.h"
#include "qjs_dmon.h"
#include "qjs_enet.h"
#include "qjs-layout/qjs_layout.h"
#include "qjs_http.h"
#include "qjs_imgui.h"
#include "qjs_qr.h"
#include "qjs_soloud.h"
#include "qjs-miniz/qjs_miniz.h"
#include "qjs_time.h"
#include "qjs_tracy.h"
#include "wota.h"
#include "jsffi/os.h"
#include "jsffi/input.h"
#include "jsffi/window.h"
#include "vantrel/actor.h"
#include "vantrel/builtin_docs.h"
#include "vantrel/random.h"

namespace {

// Names here are what scripts hand to use_embed. The rows are copied into each actor by ffi_load
// and searched from the top, so with two equal names the earlier row wins.
const embedded_module EMBEDDED_MODULES[] = {
    {"io", js_io_use},
    {"os", js_os_use},
    {"input", js_input_use},
    {"time", js_time_use},
    {"math", js_math_use},
    {"spline", js_spline_use},
    {"geometry", js_geometry_use},
    {"graphics", js_graphics_use},
    {"js", js_js_use},
    {"util", js_util_use},
    {"video", js_video_use},
    {"soloud", js_soloud_use},
    {"layout", js_layout_use},
    {"miniz", js_miniz_use},
    {"imgui", js_imgui_use},
    {"camera", js_camera_use},
    {"debug", js_debug_use},
    {"dmon", js_dmon_use},
    {"nota", js_nota_use},
    {"enet", js_enet_use},
    {"qr", js_qr_use},
    {"wota", js_wota_use},
    {"crypto", js_crypto_use},
    {"blob", js_blob_use},
    {"http", js_http_use},
    {"sdl_audio", js_sdl_audio_use},
    {"tracy", js_tracy_use},
};

// Each releases what its module keeps natively for one actor.
typedef void (*module_release)(JSContext *ctx);

// ffi_unload runs these from top to bottom for every actor, whether or not it ever used the
// module, so an entry has to cope with a context its module knows nothing about.
const module_release MODULE_RELEASES[] = {
    miniz_close_writers,
    dmon_release,
    http_release_transfers,
    soloud_release_pump,
    imgui_release,
};

// Each sees every SDL event on the main thread before it is encoded for the
// IO actor; what one answers does not hold the event back.
typedef bool (*event_hook)(const SDL_Event *ev);

const event_hook EVENT_HOOKS[] = {
    gui_input,
};

// Each stops what its module runs for the whole process.
typedef void (*process_release)();

const process_release PROCESS_RELEASES[] = {
    dmon_stop_watch,
};

// The two reasons are kept apart so that use_dyn throws the same fitting message on the first
// failure and on every later try, when only the cached reason is left.
enum library_failure { LIBRARY_NOT_LOADED, LIBRARY_WITHOUT_USE };

// Shared libraries by the path a script gave: loaded ones stay loaded for the
// process (their functions and finalizers live in them), failed ones are not
// tried again. Never destroyed, like the libraries.
struct library_cache {
  // Guards both maps, and is held while a library loads, so two actors asking for the same path at
  // the same time load it once.
  std::mutex lock;
  // Holds the address of each library's use function, not the library handle: nothing unloads a
  // library once it is in here, so the handle is not needed again.
  std::unordered_map<std::string, SDL_FunctionPointer> loaded;
  std::unordered_map<std::string, library_failure> failed;
};

// The local static is set up on the first call, and the language makes that call safe across
// threads. The cache sits behind a pointer that is not deleted, so no static destructor takes it
// away at exit.
library_cache &libraries() {
  static library_cache *cache = new library_cache;
  return *cache;
}

// A path that is not absolute names a file of the game folder; a bare name
// never reaches the system's library search.
std::string library_file(const char *path) {
  if (path[0] == '/') return path;
  // PhysFS answers with the mounted directory that holds the file, or null when no mount has it.
  // The empty string returned then tells library_use that there is nothing to load.
  const char *dir = PHYSFS_getRealDir(path);
  if (!dir) return "";
  std::string file = dir;
  // Joins with exactly one slash: "/game" and "mods/a.so" give "/game/mods/a.so", and so does
  // "/game/".
  if (!file.empty() && file.back() != '/') file += '/';
  return file + path;
}

// The library's use function, or null with the reason in *failure.
SDL_FunctionPointer library_use(const char *path, library_failure *failure) {
  library_cache &cache = libraries();
  std::lock_guard<std::mutex> hold(cache.lock);
  auto hit = cache.loaded.find(path);
  if (hit != cache.loaded.end()) return hit->second;
  // A known failure returns before the disk is touched, so a library put in place after a failed
  // try is not picked up by this process under the same path.
  auto miss = cache.failed.find(path);
  if (miss != cache.failed.end()) {
    *failure = miss->second;
    return nullptr;
  }
  std::string file = library_file(path);
  SDL_SharedObject *lib = file.empty() ? nullptr : SDL_LoadObject(file.c_str());
  if (!lib) {
    cache.failed.emplace(path, LIBRARY_NOT_LOADED);
    *failure = LIBRARY_NOT_LOADED;
    return nullptr;
  }
  SDL_FunctionPointer use = SDL_LoadFunction(lib, "use");
  if (!use) {
    // No pointer into the library has been kept at this point, so it can be unloaded, unlike one
    // that reaches the loaded map.
    SDL_UnloadObject(lib);
    cache.failed.emplace(path, LIBRARY_WITHOUT_USE);
    *failure = LIBRARY_WITHOUT_USE;
    return nullptr;
  }
  cache.loaded.emplace(path, use);
  return use;
}

JSValue js_use_dyn(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  const char *path = JS_ToCString(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  if (!path) return JS_EXCEPTION;
  // library_use overwrites this on each path that returns null; on success it is left as it is and
  // not read.
  library_failure failure = LIBRARY_NOT_LOADED;
  auto use = reinterpret_cast<module_entry>(library_use(path, &failure));
  JSValue result;
  // Set before the library's own code runs, and only when a use function was found: a failed load
  // leaves the actor's flag as it was.
  if (use && context_actor(ctx)) context_actor(ctx)->read_outside_core = true;
  if (use)
    result = use(ctx);
  else if (failure == LIBRARY_WITHOUT_USE)
    result = JS_ThrowReferenceError(ctx, "Shared library %s has no use function", path);
  else
    result = JS_ThrowReferenceError(ctx, "Shared library %s could not be loaded", path);
  // Freed only now because the error messages above still format the path.
  JS_FreeCString(ctx, path);
  return result;
}

JSValue js_use_embed(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  size_t len = 0;
  const char *name = JS_ToCStringLen(ctx, &len, argc > 0 ? argv[0] : JS_UNDEFINED);
  if (!name) return JS_EXCEPTION;
  JSValue result = JS_UNDEFINED;
  for (const embedded_module &m : context_actor(ctx)->embedded_modules) {
    // Comparing lengths first makes a name with a zero byte inside fail: "io" followed by a zero
    // and "x" has length 4, while strlen of the table's "io" is 2.
    if (strlen(m.name) == len && memcmp(m.name, name, len) == 0) {
      result = m.use(ctx);
      break;
    }
  }
  // Undefined doubles as the mark for no match, so a module's use function must return something
  // else, or the script is told the library was not found. A thrown exception is not undefined and
  // passes through.
  if (JS_IsUndefined(result)) result = JS_ThrowReferenceError(ctx, "Library %s could not be found embedded", name);
  JS_FreeCString(ctx, name);
  return result;
}

JSValue js_console_print(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  size_t len = 0;
  const char *s = JS_ToCStringLen(ctx, &len, argc > 0 ? argv[0] : JS_UNDEFINED);
  if (!s) return JS_EXCEPTION;
  // Written by length, so zero bytes inside the string come out too. No newline is added, and the
  // flush shows partial lines at once.
  fwrite(s, 1, len, stdout);
  fflush(stdout);
  JS_FreeCString(ctx, s);
  return JS_UNDEFINED;
}

// A number from the identity of the object passed: unique while it lives,
// and stable, since objects never move. Other values have no identity.
JSValue js_object_id(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  if (argc < 1 || !JS_IsObject(argv[0])) return JS_UNDEFINED;
  // A double holds integers up to 2^53 exactly, so addresses below that stay distinct after the
  // conversion.
  return JS_NewFloat64(ctx, static_cast<double>(reinterpret_cast<uintptr_t>(JS_VALUE_GET_PTR(argv[0]))));
}

const js_function_entry LOADER_FUNCTIONS[] = {
    {"use_dyn", 1, js_use_dyn},
    {"use_embed", 1, js_use_embed},
};

const js_function_entry CONSOLE_FUNCTIONS[] = {
    {"print", 1, js_console_print},
    {"write_log", 1, js_console_write_log},
};

const js_function_entry OBJECT_FUNCTIONS[] = {
    {"id", 1, js_object_id},
};

const js_function_entry VANTREL_FUNCTIONS[] = {
    {"engine_start", 1, js_engine_start},
    {"eval_script", 2, js_vantrel_eval_script},
};

// The caller owns the returned array. Each new string's reference passes to the array, so nothing
// is freed here; an argc of 0 gives an empty array.
JSValue argv_array(JSContext *ctx, actor *a) {
  JSValue arr = JS_NewArray(ctx);
  for (int i = 0; i < a->argc; i++) JS_SetPropertyUint32(ctx, arr, i, JS_NewString(ctx, a->argv[i]));
  return arr;
}

}  // namespace

void ffi_load(JSContext *ctx) {
  actor *a = context_actor(ctx);
  actor_srand(a, static_cast<uint32_t>(time(nullptr)));
  // Each actor gets its own copy of the table, and js_use_embed searches that copy rather than the
  // table.
  a->embedded_modules.assign(std::begin(EMBEDDED_MODULES), std::end(EMBEDDED_MODULES));

  install_converter_atoms(ctx);

  JSValue global = JS_GetGlobalObject(ctx);
  JSValue vantrel = JS_NewObject(ctx);
  JSValue c_types = JS_NewObject(ctx);
  // JS_SetPropertyStr takes over the reference it is given. Duplicating first keeps c_types and
  // vantrel usable here until their own JS_FreeValue below.
  JS_SetPropertyStr(ctx, vantrel, "c_types", JS_DupValue(ctx, c_types));
  JS_SetPropertyStr(ctx, global, "vantrel", JS_DupValue(ctx, vantrel));
  register_host_classes(ctx, c_types);
  JS_FreeValue(ctx, c_types);

  set_functions(ctx, global, LOADER_FUNCTIONS);
  JSValue os = JS_NewObject(ctx);
  install_os_members(ctx, os);
  // No duplicate is needed for os and console: they are filled first, and the local is not used
  // after its reference is handed over.
  JS_SetPropertyStr(ctx, global, "os", os);
  JSValue console = JS_NewObject(ctx);
  set_functions(ctx, console, CONSOLE_FUNCTIONS);
  JS_SetPropertyStr(ctx, global, "console", console);

  JSValue object_ctor = JS_GetPropertyStr(ctx, global, "Object");
  set_functions(ctx, object_ctor, OBJECT_FUNCTIONS);
  JS_FreeValue(ctx, object_ctor);
  install_vector_members(ctx);

  JS_SetPropertyStr(ctx, vantrel, "argv", argv_array(ctx, a));
  set_functions(ctx, vantrel, VANTREL_FUNCTIONS);
  JS_SetPropertyStr(ctx, vantrel, "DOC", JS_GetDocSymbol(ctx));
  // Runs when the globals above are in place. ffi_load has no return value to report a failure
  // through, so the result goes to uncaught_exception instead.
  uncaught_exception(ctx, document_builtins(ctx));
  JS_FreeValue(ctx, vantrel);
  JS_FreeValue(ctx, global);
}

void ffi_set_argv(JSContext *ctx) {
  JSValue global = JS_GetGlobalObject(ctx);
  JSValue vantrel = JS_GetPropertyStr(ctx, global, "vantrel");
  // Puts a new array in place, so a script that kept the old one still sees the old arguments. If
  // vantrel is no longer an object, nothing is set.
  if (JS_IsObject(vantrel)) JS_SetPropertyStr(ctx, vantrel, "argv", argv_array(ctx, context_actor(ctx)));
  JS_FreeValue(ctx, vantrel);
  JS_FreeValue(ctx, global);
}

void ffi_unload(JSContext *ctx) {
  for (module_release release : MODULE_RELEASES) release(ctx);
}

void ffi_event(const SDL_Event *ev) {
  for (event_hook hook : EVENT_HOOKS) hook(ev);
}

void ffi_exit() {
  for (process_release release : PROCESS_RELEASES) release();
}
