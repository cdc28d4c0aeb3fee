// GPU enumeration names and descriptor objects to SDL's records.
#include "jsffi/gpu/descriptors.h"
#include "host/convert.h"

HMM_Vec4 js2lrtb(JSContext *ctx, JSValueConst v) {
  float l = static_cast<float>(js_getnum_str(ctx, v, "l"));
  float r = static_cast<float>(js_getnum_str(ctx, v, "r"));
  float b = static_cast<float>(js_getnum_str(ctx, v, "b"));
  float t = static_cast<float>(js_getnum_str(ctx, v, "t"));
  return {l, r, t, b};
}
