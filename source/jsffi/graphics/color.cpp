// Colours of the graphics module.
#include "jsffi/graphics/functions.h"
#include "graphics.h"
#include "host/args.h"
#include "host/convert.h"

// Narrows hue, saturation and lightness to float and passes them on without clamping, returning
// the result as a script colour value.
JSValue js_hsl_to_rgb(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  float h = float(js2number(ctx, arg(argc, argv, 0)));
  float s = float(js2number(ctx, arg(argc, argv, 1)));
  float l = float(js2number(ctx, arg(argc, argv, 2)));
  return color2js(ctx, hsl_to_rgb(h, s, l));
}
