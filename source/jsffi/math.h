// The math module (vectors as script arrays, angles, statistics, the actor's
// generator) and the vector members of arrays and numbers.
#pragma once
#include "quickjs.h"

// Array.prototype's add, sub, div, scale, lerp and the accessors x, y, xy,
// r, g, b, a, rgb, rgba, and Number.prototype's lerp: methods neither
// writable, enumerable nor configurable, accessors configurable and not
// enumerable.
void install_vector_members(JSContext *ctx);
