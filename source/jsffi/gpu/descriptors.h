// Script names and descriptor objects turned into SDL's GPU records. The
// converters never throw: absent keys and unknown names give zeros.
#pragma once
#include "quickjs.h"
#include "vecmath/vecmath.h"

// Nine-slice margins {l, r, b, t}: left, right, top, bottom in X, Y, Z, W.
HMM_Vec4 js2lrtb(JSContext *ctx, JSValueConst v);
