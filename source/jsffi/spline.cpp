/*
 * Gives scripts a module object whose functions read an array of 2D control points and a
 * tolerance, sample the curve and return the samples as a new array.
 */
#include "jsffi/modules.h"
#include "host/args.h"
#include <new>
#include <vector>
#include "host/convert.h"
#include "host/funclist.h"
#include "spline.h"

namespace {

// Both names sample the Catmull-Rom curve: scripts call bezier expecting
// the curve through their points.
JSValue js_spline_catmull(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  try {
    std::vector<HMM_Vec2> points = js2cpvec2arr(ctx, arg(argc, argv, 0));
    // A Catmull-Rom segment needs its two end points and a neighbour on either side, so three
    // points give undefined, not an error.
    if (points.size() < 4) return JS_UNDEFINED;
    auto tol = static_cast<float>(js2number(ctx, arg(argc, argv, 1)));
    std::vector<HMM_Vec2> out = catmull_rom_ma_v2(points, tol);
    if (out.size() >= SPLINE_MAX_SAMPLES)
      return JS_ThrowRangeError(ctx, "a sampled curve holds at most %zu points", SPLINE_MAX_SAMPLES);
    return vecarr2js(ctx, out.data(), out.size());
  } catch (const std::bad_alloc &) {
    // A C++ exception must not unwind through the engine's C frames, so it becomes a script error
    // here.
    return JS_ThrowOutOfMemory(ctx);
  }
}

const js_function_entry SPLINE_FUNCTIONS[] = {
    {"catmull", 2, js_spline_catmull},
    {"bezier", 2, js_spline_catmull},
};

}  // namespace

JSValue js_spline_use(JSContext *ctx) {
  JSValue mod = JS_NewObject(ctx);
  set_functions(ctx, mod, SPLINE_FUNCTIONS);
  return mod;
}
