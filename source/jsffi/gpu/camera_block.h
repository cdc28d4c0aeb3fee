// The camera uniform block of a script camera, and the hud block.
#pragma once
#include "quickjs.h"
#include "render.h"

// The block of a camera object {size, transform, fov, ortho, near_z, far_z,
// anchor}; 316 zero bytes for a camera without a transform object.
TransformBuffer camera_globals(JSContext *ctx, JSValueConst camera);
// The hud block for a size [width, height].
TransformBuffer hud_globals(JSContext *ctx, JSValueConst size);
