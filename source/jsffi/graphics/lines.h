// The graphics module's line meshes: thick polylines over our extruder.
#pragma once
#include "quickjs.h"

// graphics.make_line_prim(points, thickness, u_mode, closed, colour).
JSValue js_make_line_prim(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
