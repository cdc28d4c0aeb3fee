// The entry points of the native modules in this folder: each gives its
// module object, a new one on every call.
#pragma once
#include "quickjs.h"

JSValue js_io_use(JSContext *ctx);
JSValue js_os_use(JSContext *ctx);
JSValue js_input_use(JSContext *ctx);
// Vectors as script arrays, angles, statistics and the actor's generator.
JSValue js_math_use(JSContext *ctx);
// Catmull-Rom and Bezier sampling of script control points.
JSValue js_spline_use(JSContext *ctx);
JSValue js_geometry_use(JSContext *ctx);
// Images, surfaces, packing, colours, the R-tree and cursors.
JSValue js_graphics_use(JSContext *ctx);
// Memory figures and limits, garbage collection, evaluation, engine dumps and
// the cycle hook of the calling actor's runtime.
JSValue js_js_use(JSContext *ctx);
// The util module's native part: guid and insertion_sort.
JSValue js_util_use(JSContext *ctx);
// MPEG-1 video streams from ArrayBuffers, frames delivered as surfaces.
JSValue js_video_use(JSContext *ctx);
// The system's cameras; starts SDL's camera subsystem once for the process.
JSValue js_camera_use(JSContext *ctx);
// Call stack, frames, variables, functions and objects of the calling
// actor's context.
JSValue js_debug_use(JSContext *ctx);
// Audio drivers, playback devices and device streams.
JSValue js_sdl_audio_use(JSContext *ctx);
