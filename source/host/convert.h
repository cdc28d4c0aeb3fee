// Script values to native numbers, vectors, colours and rects and back.
// Converters never throw and never leave an exception pending: a value of the
// wrong kind reads as zeros, and only undefined selects a default.
#pragma once
#include <SDL3/SDL.h>
#include <cstdint>
#include <vector>
#include "quickjs.h"
#include "vecmath/vecmath.h"

extern "C" {
double js2number(JSContext *ctx, JSValueConst v);
JSValue number2js(JSContext *ctx, double d);
int js2bool(JSContext *ctx, JSValueConst v);
double js2angle(JSContext *ctx, JSValueConst v);
JSValue angle2js(JSContext *ctx, double radians);
}

// Interns the names the rect and length converters read, for the context's
// life; without it they look each name up per call. The runtime's opaque
// pointer belongs to the converters from then on.
void install_converter_atoms(JSContext *ctx);

// Saturating conversions: NaN gives 0, out-of-range values the nearest bound.
int32_t double_to_i32(double d);
uint32_t double_to_u32(double d);
int64_t double_to_i64(double d);

double js_getnum_str(JSContext *ctx, JSValueConst obj, const char *name);
// A named property through the vector, colour and rect converters.
HMM_Vec2 js_getvec2_str(JSContext *ctx, JSValueConst obj, const char *name);
HMM_Vec4 js_getcolor_str(JSContext *ctx, JSValueConst obj, const char *name);
SDL_FRect js_getrect_str(JSContext *ctx, JSValueConst obj, const char *name);
double js_getnum_uint32(JSContext *ctx, JSValueConst arr, uint32_t index);
int JS_GETBOOL(JSContext *ctx, JSValueConst obj, const char *name);
// New references, owned by the caller; undefined when the read failed.
JSValue js_getproperty(JSContext *ctx, JSValueConst obj, const char *name);
JSValue js_getpropertyuint32(JSContext *ctx, JSValueConst arr, uint32_t index);
int js_arrlen(JSContext *ctx, JSValueConst v);
// Heap copy of the value's text (free with free()); null when it has none.
char *js2strdup(JSContext *ctx, JSValueConst v);
// Engine text of the value (release with JS_FreeCString); null when it has none.
const char *js2cstring(JSContext *ctx, JSValueConst v);

HMM_Vec2 js2vec2(JSContext *ctx, JSValueConst v);
HMM_Vec3 js2vec3(JSContext *ctx, JSValueConst v);
HMM_Vec3 js2vec3f(JSContext *ctx, JSValueConst v);
HMM_Vec4 js2vec4(JSContext *ctx, JSValueConst v);
HMM_Quat js2quat(JSContext *ctx, JSValueConst v);
JSValue vec22js(JSContext *ctx, float x, float y);
JSValue vec32js(JSContext *ctx, float x, float y, float z);
JSValue vec3f2js(JSContext *ctx, float x, float y, float z);
JSValue vec42js(JSContext *ctx, HMM_Vec4 v);
JSValue quat2js(JSContext *ctx, HMM_Quat q);
double arr_vec_length(JSContext *ctx, JSValueConst v);

// Longest list the list converters read; longer ones give no list at all.
const int MAX_LIST_ELEMENTS = 1 << 26;
// Heap arrays (free with free()); null with count 0 when empty or too long.
float *js2floats(JSContext *ctx, JSValueConst v, size_t *count);
double *js2doubles(JSContext *ctx, JSValueConst v, size_t *count);
// A Float32Array's own storage (not to be freed; null when detached), else a
// heap copy of the elements to free with free().
float *js2floatarray(JSContext *ctx, JSValueConst v);
// The bytes of an ArrayBuffer, or a typed array's or DataView's window into
// its buffer, in place (not to be freed). Null for any other value, and for
// a detached buffer or a view that no longer fits in it; *binary (when
// given) tells whether the value is one of the three.
uint8_t *js2bytes(JSContext *ctx, JSValueConst v, size_t *len, bool *binary = nullptr);
std::vector<HMM_Vec2> js2cpvec2arr(JSContext *ctx, JSValueConst v);
JSValue vecarr2js(JSContext *ctx, const HMM_Vec2 *points, size_t count);
JSValue ints2js(JSContext *ctx, const std::vector<int32_t> &ints);

HMM_Vec4 js2color(JSContext *ctx, JSValueConst v);
SDL_FColor js2SDL_FColor(JSContext *ctx, JSValueConst v);
JSValue color2js(JSContext *ctx, HMM_Vec4 c);

SDL_FRect js2rect(JSContext *ctx, JSValueConst v);
SDL_Rect js2irect(JSContext *ctx, JSValueConst v);
JSValue rect2js(JSContext *ctx, SDL_FRect r);

// m is a column-major 3x3 matrix.
SDL_FRect transform_rect(const float m[9], float x, float y, float w, float h);
HMM_Vec2 transform_point(SDL_Renderer *renderer, HMM_Vec2 offset, float x, float y);
