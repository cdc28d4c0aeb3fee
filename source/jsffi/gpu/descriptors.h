// Script names and descriptor objects turned into SDL's GPU records. The
// converters never throw and keep no reference to the value: an absent
// value, one without text, or a name no table carries gives 0 of the table;
// absent keys give zeros. Numbers saturate into SDL's unsigned fields.
#pragma once
#include <SDL3/SDL.h>
#include "quickjs.h"
#include "vecmath/vecmath.h"

SDL_GPUSwapchainComposition js2SDL_GPUSwapchainComposition(JSContext *ctx, JSValueConst v);
SDL_FlipMode js2SDL_FlipMode(JSContext *ctx, JSValueConst v);
SDL_GPUBlendFactor js2SDL_GPUBlendFactor(JSContext *ctx, JSValueConst v);
SDL_GPUBlendOp js2SDL_GPUBlendOp(JSContext *ctx, JSValueConst v);
SDL_GPUCompareOp js2SDL_GPUCompareOp(JSContext *ctx, JSValueConst v);
SDL_GPUCullMode js2SDL_GPUCullMode(JSContext *ctx, JSValueConst v);
SDL_GPUFillMode js2SDL_GPUFillMode(JSContext *ctx, JSValueConst v);
SDL_GPUFilter js2SDL_GPUFilter(JSContext *ctx, JSValueConst v);
SDL_GPUFrontFace js2SDL_GPUFrontFace(JSContext *ctx, JSValueConst v);
SDL_GPULoadOp js2SDL_GPULoadOp(JSContext *ctx, JSValueConst v);
SDL_GPUPresentMode js2SDL_GPUPresentMode(JSContext *ctx, JSValueConst v);
SDL_GPUPrimitiveType js2SDL_GPUPrimitiveType(JSContext *ctx, JSValueConst v);
SDL_GPUSamplerAddressMode js2SDL_GPUSamplerAddressMode(JSContext *ctx, JSValueConst v);
SDL_GPUSamplerMipmapMode js2SDL_GPUSamplerMipmapMode(JSContext *ctx, JSValueConst v);
SDL_GPUStencilOp js2SDL_GPUStencilOp(JSContext *ctx, JSValueConst v);
SDL_GPUTextureType js2SDL_GPUTextureType(JSContext *ctx, JSValueConst v);
SDL_GPUStoreOp js2SDL_GPUStoreOp(JSContext *ctx, JSValueConst v);
SDL_GPUTextureFormat js2SDL_GPUTextureFormat(JSContext *ctx, JSValueConst v);

// "private" 1, "spv" 2, "dxbc" 4, "dxil" 8, "msl" 16, "metallib" 32; any
// other text (undefined reads "undefined") and a value without text give 2.
SDL_GPUShaderFormat js2SDL_GPUShaderFormat(JSContext *ctx, JSValueConst v);
// The sample count 1, 2, 4 or 8 as SDL's value 0 to 3; -1 for any other.
int js2SDL_GPUSampleCount(JSContext *ctx, JSValueConst v);
// "float" and "float1" FLOAT, "float2", "float3", "float4", and "color"
// FLOAT4; -1 for any other name, which a pipeline must refuse.
int js2SDL_GPUVertexElementFormat(JSContext *ctx, JSValueConst v);

// The record converters. Texture and sampler handles are valid while their
// objects live: a caller that runs script before using the record must hold
// the objects.
SDL_GPUColorTargetBlendState js2SDL_GPUColorTargetBlendState(JSContext *ctx, JSValueConst v);
SDL_GPUColorTargetDescription js2SDL_GPUColorTargetDescription(JSContext *ctx, JSValueConst v);
SDL_GPUStencilOpState js2SDL_GPUStencilOpState(JSContext *ctx, JSValueConst v);
// Clears to opaque white without `clear`; no resolve texture, no cycling.
SDL_GPUColorTargetInfo js2SDL_GPUColorTargetInfo(JSContext *ctx, JSValueConst v);
// The same, giving the caller a new reference to the texture object.
SDL_GPUColorTargetInfo js2SDL_GPUColorTargetInfo(JSContext *ctx, JSValueConst v, JSValue *texture);

// A blit side by the region rules, positions and sizes as given (signed,
// fractional); texture is a new reference to the texture object, or
// undefined.
struct blit_side {
  JSValue texture;
  uint32_t mip_level;
  uint32_t layer;
  double x, y, w, h;
};
// A texture object is its whole texture; a side without width or height (less
// than one texel) takes its texture object's.
blit_side js2blit_side(JSContext *ctx, JSValueConst v);
// The side in SDL's unsigned fields.
SDL_GPUBlitRegion js2SDL_GPUBlitRegion(JSContext *ctx, JSValueConst v);
SDL_GPUTextureSamplerBinding js2SDL_GPUTextureSamplerBinding(JSContext *ctx, JSValueConst v);
// The same, giving the caller new references to the objects.
SDL_GPUTextureSamplerBinding js2SDL_GPUTextureSamplerBinding(JSContext *ctx, JSValueConst v, JSValue *texture,
                                                             JSValue *sampler);
// No colour targets and no depth-stencil target, whatever the value: the
// pipeline reads its target itself.
SDL_GPUGraphicsPipelineTargetInfo js2SDL_GPUGraphicsPipelineTargetInfo(JSContext *ctx, JSValueConst v);

// The converted value of obj[key].
template <typename T>
T converted_key(JSContext *ctx, JSValueConst obj, const char *key, T (*convert)(JSContext *, JSValueConst)) {
  JSValue v = JS_GetPropertyStr(ctx, obj, key);
  if (JS_IsException(v)) JS_FreeValue(ctx, JS_GetException(ctx));
  T out = convert(ctx, v);
  JS_FreeValue(ctx, v);
  return out;
}

// Nine-slice margins {l, r, b, t}: left, right, top, bottom in X, Y, Z, W.
HMM_Vec4 js2lrtb(JSContext *ctx, JSValueConst v);
