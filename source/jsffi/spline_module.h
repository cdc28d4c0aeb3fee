// The spline module: Catmull-Rom sampling of script control points.
#pragma once
#include "quickjs.h"

// The module object with catmull and bezier.
JSValue js_spline_use(JSContext *ctx);
