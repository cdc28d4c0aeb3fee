// The math module (vectors as script arrays, angles, statistics, the actor's
// generator) and the vector members of arrays and numbers.
#pragma once
#include "jsffi/funclist.h"
#include "quickjs.h"

// Array.prototype members in installation order: add, sub, div, scale, lerp,
// then the accessors x, y, xy, r, g, b, a, rgb, rgba.
extern const js_member_list js_array_funcs;
// Number.prototype's lerp.
extern const js_member_list js_number_funcs;

// The module object with its 25 functions; a new one on every call.
JSValue js_math_use(JSContext *ctx);
// Installs both member lists on the context's Array and Number prototypes:
// methods neither writable, enumerable nor configurable, accessors
// configurable and not enumerable.
void install_vector_members(JSContext *ctx);
