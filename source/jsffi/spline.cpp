#include "jsffi/modules.h"
#include <new>
#include <vector>
#include "host/convert.h"
#include "host/funclist.h"
#include "spline.h"

namespace {

std::vector<HMM_Vec2> control_points(JSContext *ctx, JSValueConst v) {
  std::vector<vec2> read = js2cpvec2arr(ctx, v);
  std::vector<HMM_Vec2> points;
  points.reserve(read.size());
  for (vec2 p : read) points.push_back({p.x, p.y});
  return points;
}

// Both names sample the Catmull-Rom curve: scripts call bezier expecting
// the curve through their points.
JSValue js_spline_catmull(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  try {
    std::vector<HMM_Vec2> points = control_points(ctx, arg(argc, argv, 0));
    if (points.size() < 4) return JS_UNDEFINED;
    auto tol = static_cast<float>(js2number(ctx, arg(argc, argv, 1)));
    std::vector<HMM_Vec2> out = catmull_rom_ma_v2(points, tol);
    std::vector<vec2> result;
    result.reserve(out.size());
    for (HMM_Vec2 p : out) result.push_back({p.X, p.Y});
    return vecarr2js(ctx, result.data(), result.size());
  } catch (const std::bad_alloc &) {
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
