/*
 * Feeds script values to the js2 converters for GPU names and descriptors and compares the SDL
 * values that come back, without creating a device. A test builds a value in its own
 * actor_context, passes it to one converter and checks the enum or struct fields; the two shared
 * helpers also check that no script exception stays pending. Handles are two fake addresses,
 * wrapped as the script globals `t` and `s`, so a result shows which handle came through or that
 * an object of the wrong class gave null. A test whose script names `t` or `s` has to call
 * make_objects first.
 */
#include "jsffi/gpu/descriptors.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "jsffi/classes.h"
#include "support/actor_context.h"
#include "support/script_test.h"

namespace {

// Stand-ins for handles: with no device their release does nothing.
int handle_storage[2];
// The two addresses must differ, so that a comparison tells a texture from a sampler. The tests
// compare them as pointers and never read an SDL object through them.
auto *const TEXTURE = reinterpret_cast<SDL_GPUTexture *>(&handle_storage[0]);
auto *const SAMPLER = reinterpret_cast<SDL_GPUSampler *>(&handle_storage[1]);

// Gives converters with different enum return types one common signature, so they fit the same
// function pointer in converter_row. F is a template argument, so each converter gets its own
// plain function and needs no captured state.
template <typename T, T (*F)(JSContext *, JSValueConst)>
int as_int(JSContext *ctx, JSValueConst v) {
  return static_cast<int>(F(ctx, v));
}

struct converter_row {
  int (*convert)(JSContext *, JSValueConst);
  // Script source, not the value itself: "'cw'" evaluates to the string cw, while "4" evaluates to
  // the number 4.
  const char *value;
  int expected;
};

// Pastes the type name into the converter's name, so ROW(SDL_FlipMode, ...) calls js2SDL_FlipMode
// through as_int. Converters that already return int are listed in a row directly, without this
// macro.
#define ROW(T, value, expected) {as_int<T, js2##T>, value, expected}

// A value that does not convert must still leave the context without a pending exception, so that
// is checked after each row. A row whose source itself throws ends this helper at once and skips
// the rows after it, while the calling test continues, because ASSERT only returns from the
// current function.
void expect_rows(actor_context &ac, const std::vector<converter_row> &rows) {
  for (const converter_row &r : rows) {
    JSValue v = ac.eval(r.value);
    ASSERT_FALSE(JS_IsException(v)) << r.value;
    EXPECT_EQ(r.convert(ac.ctx, v), r.expected) << r.value;
    EXPECT_FALSE(JS_HasException(ac.ctx)) << r.value;
    JS_FreeValue(ac.ctx, v);
  }
}

// Global `t`: a texture object 64 x 32; `s`: a sampler object.
void make_objects(actor_context &ac) {
  set_global(ac.ctx, "t", SDL_GPUTexture2js(ac.ctx, TEXTURE));
  set_global(ac.ctx, "s", SDL_GPUSampler2js(ac.ctx, SAMPLER));
  // Width and height are plain script properties on the wrapper, since the fake handle has no size
  // to ask for; the blit converter takes its default size from them. The closing `undefined` makes
  // the script's result a fixed text instead of the last assigned number.
  ASSERT_EQ(ac.run("t.width = 64; t.height = 32; undefined"), "undefined");
}

// Returns the struct after the source value is freed, so a handle in it is fit for comparing only.
// The checks are EXPECT because ASSERT needs a function that returns void; after a failed
// evaluation the converter therefore still runs, on the exception value.
template <typename T>
T converted(actor_context &ac, T (*convert)(JSContext *, JSValueConst), const char *src) {
  JSValue v = ac.eval(src);
  EXPECT_FALSE(JS_IsException(v)) << src;
  T out = convert(ac.ctx, v);
  EXPECT_FALSE(JS_HasException(ac.ctx)) << src;
  JS_FreeValue(ac.ctx, v);
  return out;
}

// A name's number is its place in SDL's enum, and anything unmatched gives 0. For some enums 0 is
// SDL's invalid value, but for others it is a real one: the unknown 'cw' gives front face 0, which
// SDL reads as counter-clockwise.
TEST(GpuNames, ExactNamesInSdlOrderElseZero) {
  actor_context ac;
  // Matching is exact and case-sensitive: 'rgba8' gives 4 and 'RGBA8' gives 0. Other values are
  // turned into text first, so an object whose toString returns 'line' gives 1, while the number 4
  // becomes the text "4", matches no name and gives 0 rather than format 4. A symbol or a throwing
  // toString also gives 0, with the exception cleared.
  expect_rows(ac, {
                      ROW(SDL_GPUCompareOp, "'greater_equal'", 0),
                      ROW(SDL_GPUCompareOp, "'greater_or_equal'", 7),
                      ROW(SDL_GPUCompareOp, "'always'", 8),
                      ROW(SDL_GPUFrontFace, "'cw'", 0),
                      ROW(SDL_GPUFrontFace, "'clockwise'", 1),
                      ROW(SDL_GPUFillMode, "true", 0),
                      ROW(SDL_GPUFillMode, "({toString() { return 'line'; }})", 1),
                      ROW(SDL_GPUFillMode, "({toString() { throw new Error('no'); }})", 0),
                      ROW(SDL_GPUFillMode, "Symbol('line')", 0),
                      ROW(SDL_GPUTextureFormat, "'rgba8'", 4),
                      ROW(SDL_GPUTextureFormat, "'d32 float s8'", 62),
                      ROW(SDL_GPUTextureFormat, "'RGBA8'", 0),
                      ROW(SDL_GPUTextureFormat, "'b4g4r4a4'", 11),
                      ROW(SDL_GPUTextureFormat, "'r11g11b10'", 33),
                      ROW(SDL_GPUTextureFormat, "'astc 12x12 float'", 104),
                      ROW(SDL_GPUTextureFormat, "undefined", 0),
                      ROW(SDL_GPUTextureFormat, "4", 0),
                      ROW(SDL_GPUSwapchainComposition, "'hdr'", 2),
                      ROW(SDL_FlipMode, "'vertical'", 2),
                      ROW(SDL_GPUBlendFactor, "'src_alpha_saturate'", 13),
                      ROW(SDL_GPUBlendOp, "'max'", 5),
                      ROW(SDL_GPUCullMode, "'back'", 2),
                      ROW(SDL_GPUFilter, "'linear'", 1),
                      ROW(SDL_GPULoadOp, "'dont_care'", 2),
                      ROW(SDL_GPUPresentMode, "'mailbox'", 2),
                      ROW(SDL_GPUPrimitiveType, "'point'", 4),
                      ROW(SDL_GPUSamplerAddressMode, "'clamp'", 2),
                      ROW(SDL_GPUSamplerMipmapMode, "'linear'", 1),
                      ROW(SDL_GPUStencilOp, "'decrement_and_wrap'", 8),
                      ROW(SDL_GPUTextureType, "'cube array'", 4),
                      ROW(SDL_GPUStoreOp, "'resolve_and_store'", 3),
                  });
}

TEST(GpuNames, TextureFormatsAreSdlsConstants) {
  // Compared with SDL's own constants, so an entry missing or misplaced in the name table shows up
  // as a wrong format. A name without a suffix means the UNORM format, as with 'd16' or 'astc
  // 4x4'; suffixes such as srgb, snorm, uint and float pick the other variants.
  const struct {
    const char *name;
    SDL_GPUTextureFormat format;
  } rows[] = {
      {"a8", SDL_GPU_TEXTUREFORMAT_A8_UNORM},
      {"b8g8r8a8", SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM},
      {"bc6h ufloat", SDL_GPU_TEXTUREFORMAT_BC6H_RGB_UFLOAT},
      {"rgba16 snorm", SDL_GPU_TEXTUREFORMAT_R16G16B16A16_SNORM},
      {"r16 float", SDL_GPU_TEXTUREFORMAT_R16_FLOAT},
      {"rgba32 uint", SDL_GPU_TEXTUREFORMAT_R32G32B32A32_UINT},
      {"r8 int", SDL_GPU_TEXTUREFORMAT_R8_INT},
      {"rgba8 srgb", SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM_SRGB},
      {"b8g8r8a8 srgb", SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM_SRGB},
      {"bc7 srgb", SDL_GPU_TEXTUREFORMAT_BC7_RGBA_UNORM_SRGB},
      {"d16", SDL_GPU_TEXTUREFORMAT_D16_UNORM},
      {"d24 s8", SDL_GPU_TEXTUREFORMAT_D24_UNORM_S8_UINT},
      {"astc 4x4", SDL_GPU_TEXTUREFORMAT_ASTC_4x4_UNORM},
      {"astc 12x12", SDL_GPU_TEXTUREFORMAT_ASTC_12x12_UNORM},
      {"astc 4x4 srgb", SDL_GPU_TEXTUREFORMAT_ASTC_4x4_UNORM_SRGB},
      {"astc 12x12 srgb", SDL_GPU_TEXTUREFORMAT_ASTC_12x12_UNORM_SRGB},
      {"astc 4x4 float", SDL_GPU_TEXTUREFORMAT_ASTC_4x4_FLOAT},
  };
  actor_context ac;
  for (const auto &r : rows) {
    // The string is made directly rather than evaluated, so these names carry no inner script
    // quotes.
    JSValue name = JS_NewString(ac.ctx, r.name);
    EXPECT_EQ(js2SDL_GPUTextureFormat(ac.ctx, name), r.format) << r.name;
    JS_FreeValue(ac.ctx, name);
  }
}

// The fallbacks differ between the three converters. Shader formats are bit flags that double from
// 1 to 32, and anything unknown falls back to 2, the value of 'spv'. Sample counts map 1, 2, 4 and
// 8 to 0 to 3, so 0 already means one sample and an invalid count has to be -1. Unknown vertex
// formats also give -1, which lets a caller refuse them.
TEST(GpuNames, ShaderFormatsSampleCountsAndVertexElements) {
  actor_context ac;
  expect_rows(ac, {
                      ROW(SDL_GPUShaderFormat, "'private'", 1),
                      ROW(SDL_GPUShaderFormat, "'spv'", 2),
                      ROW(SDL_GPUShaderFormat, "'dxbc'", 4),
                      ROW(SDL_GPUShaderFormat, "'dxil'", 8),
                      ROW(SDL_GPUShaderFormat, "'msl'", 16),
                      ROW(SDL_GPUShaderFormat, "'metallib'", 32),
                      ROW(SDL_GPUShaderFormat, "undefined", 2),
                      ROW(SDL_GPUShaderFormat, "'MSL'", 2),
                      ROW(SDL_GPUShaderFormat, "Symbol()", 2),
                      {js2SDL_GPUSampleCount, "1", 0},
                      {js2SDL_GPUSampleCount, "2", 1},
                      {js2SDL_GPUSampleCount, "4", 2},
                      {js2SDL_GPUSampleCount, "'8'", 3},
                      {js2SDL_GPUSampleCount, "3", -1},
                      {js2SDL_GPUSampleCount, "undefined", -1},
                      {js2SDL_GPUVertexElementFormat, "'float'", SDL_GPU_VERTEXELEMENTFORMAT_FLOAT},
                      {js2SDL_GPUVertexElementFormat, "'float1'", SDL_GPU_VERTEXELEMENTFORMAT_FLOAT},
                      {js2SDL_GPUVertexElementFormat, "'float2'", 10},
                      {js2SDL_GPUVertexElementFormat, "'float3'", 11},
                      {js2SDL_GPUVertexElementFormat, "'float4'", 12},
                      {js2SDL_GPUVertexElementFormat, "'color'", 12},
                      {js2SDL_GPUVertexElementFormat, "'float5'", -1},
                      {js2SDL_GPUVertexElementFormat, "undefined", -1},
                  });
}

TEST(GpuDescriptors, BlendAndStencilStates) {
  actor_context ac;
  // Keys left out stay zero: without src_rgb the colour factor is INVALID, although the alpha
  // factors are set.
  SDL_GPUColorTargetBlendState b =
      converted(ac, js2SDL_GPUColorTargetBlendState, "({src_alpha: 'one', dst_alpha: 'zero'})");
  EXPECT_EQ(b.src_alpha_blendfactor, SDL_GPU_BLENDFACTOR_ONE);
  EXPECT_EQ(b.dst_alpha_blendfactor, SDL_GPU_BLENDFACTOR_ZERO);
  EXPECT_EQ(b.src_color_blendfactor, SDL_GPU_BLENDFACTOR_INVALID);
  EXPECT_FALSE(b.enable_blend);
  // `enabled` is read by truthiness, so 1 turns blending on. The write mask stays 0 with its
  // enable flag off, in which case SDL ignores the mask and writes all channels.
  b = converted(ac, js2SDL_GPUColorTargetBlendState,
                "({src_rgb: 'src_alpha', dst_rgb: 'one_minus_src_alpha', op_rgb: 'add', op_alpha: 'max', enabled: 1})");
  EXPECT_EQ(b.src_color_blendfactor, SDL_GPU_BLENDFACTOR_SRC_ALPHA);
  EXPECT_EQ(b.dst_color_blendfactor, SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(b.color_blend_op, SDL_GPU_BLENDOP_ADD);
  EXPECT_EQ(b.alpha_blend_op, SDL_GPU_BLENDOP_MAX);
  EXPECT_TRUE(b.enable_blend);
  EXPECT_EQ(b.color_write_mask, 0);
  EXPECT_FALSE(b.enable_color_write_mask);

  SDL_GPUColorTargetDescription d =
      converted(ac, js2SDL_GPUColorTargetDescription, "({format: 'rgba8', blend: {enabled: true, op_rgb: 'min'}})");
  EXPECT_EQ(d.format, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM);
  EXPECT_TRUE(d.blend_state.enable_blend);
  EXPECT_EQ(d.blend_state.color_blend_op, SDL_GPU_BLENDOP_MIN);

  SDL_GPUStencilOpState s = converted(ac, js2SDL_GPUStencilOpState,
                                      "({compare: 'always', fail: 'keep', depth_fail: 'zero', pass: 'replace'})");
  EXPECT_EQ(s.compare_op, SDL_GPU_COMPAREOP_ALWAYS);
  EXPECT_EQ(s.fail_op, SDL_GPU_STENCILOP_KEEP);
  EXPECT_EQ(s.depth_fail_op, SDL_GPU_STENCILOP_ZERO);
  EXPECT_EQ(s.pass_op, SDL_GPU_STENCILOP_REPLACE);
  // With no object at all, the state comes back zeroed and no exception is raised.
  s = converted(ac, js2SDL_GPUStencilOpState, "undefined");
  EXPECT_EQ(s.compare_op, 0);
  EXPECT_EQ(s.pass_op, 0);
}

TEST(GpuDescriptors, ColorTargetSaturatesAndClearsToWhite) {
  actor_context ac;
  make_objects(ac);
  // Unsigned fields saturate and truncate instead of wrapping: -5 becomes 0, 1e20 becomes
  // 4294967295, 3.7 becomes 3 and NaN becomes 0. With no `clear` key, all four channels are 1.
  SDL_GPUColorTargetInfo c = converted(ac, js2SDL_GPUColorTargetInfo,
                                       "({texture: t, mip_level: -5, layer: 1e20, load: 'clear', store: 'store',"
                                       " resolve_mip_level: 3.7, resolve_layer: NaN})");
  EXPECT_EQ(c.texture, TEXTURE);
  EXPECT_EQ(c.mip_level, 0u);
  EXPECT_EQ(c.layer_or_depth_plane, 4294967295u);
  EXPECT_EQ(c.load_op, SDL_GPU_LOADOP_CLEAR);
  EXPECT_EQ(c.store_op, SDL_GPU_STOREOP_STORE);
  EXPECT_EQ(c.resolve_mip_level, 3u);
  EXPECT_EQ(c.resolve_layer, 0u);
  EXPECT_EQ(c.resolve_texture, nullptr);
  EXPECT_FALSE(c.cycle);
  const float white[] = {c.clear_color.r, c.clear_color.g, c.clear_color.b, c.clear_color.a};
  for (float f : white) EXPECT_EQ(f, 1);

  // A sampler in the texture key gives null, not a reinterpreted pointer. A three-element clear
  // colour leaves alpha at 1. The components are exact in binary, so plain equality holds.
  c = converted(ac, js2SDL_GPUColorTargetInfo, "({texture: s, clear: [0.5, 0, 0.25]})");
  EXPECT_EQ(c.texture, nullptr);
  EXPECT_EQ(c.clear_color.r, 0.5f);
  EXPECT_EQ(c.clear_color.g, 0);
  EXPECT_EQ(c.clear_color.b, 0.25f);
  EXPECT_EQ(c.clear_color.a, 1);
}

// The texture object is held while later keys run script that drops it.
TEST(GpuDescriptors, TextureOutlivesTheDescriptorsGetters) {
  actor_context ac;
  JSValue target = ac.eval("({})");
  // JS_SetPropertyStr takes over the reference, so this property is the script's only hold on the
  // wrapper and the getter's delete drops it.
  JS_SetPropertyStr(ac.ctx, target, "texture", SDL_GPUTexture2js(ac.ctx, TEXTURE));
  set_global(ac.ctx, "target", target);
  ASSERT_EQ(ac.run("Object.defineProperty(target, 'clear', {get() { delete target.texture;"
                   "  use_embed('js').gc(); return [0, 0, 0, 0]; }}); undefined"),
            "undefined");
  EXPECT_EQ(converted(ac, js2SDL_GPUColorTargetInfo, "target").texture, TEXTURE);
}

TEST(GpuDescriptors, BlitRegions) {
  actor_context ac;
  make_objects(ac);
  struct row {
    const char *region;
    SDL_GPUBlitRegion expected;
  };
  // A bare texture stands for its whole area. A size that is missing or 0 falls back to the
  // texture's own, so height 0 gives 32, and y -4 is held at 0. Without a valid texture there is
  // nothing to fall back to: given sizes are kept, with 1e20 saturated, and missing ones are 0.
  const row rows[] = {
      {"t", {TEXTURE, 0, 0, 0, 0, 64, 32}},
      {"({texture: t, layer: 2})", {TEXTURE, 0, 2, 0, 0, 64, 32}},
      {"({texture: t, mip_level: 1, x: 3, y: -4, width: 10, height: 0})", {TEXTURE, 1, 0, 3, 0, 10, 32}},
      {"({width: 5, height: 1e20})", {nullptr, 0, 0, 0, 0, 5, 4294967295u}},
      {"({texture: s})", {nullptr, 0, 0, 0, 0, 0, 0}},
      {"undefined", {nullptr, 0, 0, 0, 0, 0, 0}},
  };
  for (const row &r : rows) {
    SDL_GPUBlitRegion got = converted(ac, js2SDL_GPUBlitRegion, r.region);
    EXPECT_EQ(got.texture, r.expected.texture) << r.region;
    EXPECT_EQ(got.mip_level, r.expected.mip_level) << r.region;
    EXPECT_EQ(got.layer_or_depth_plane, r.expected.layer_or_depth_plane) << r.region;
    EXPECT_EQ(got.x, r.expected.x) << r.region;
    EXPECT_EQ(got.y, r.expected.y) << r.region;
    EXPECT_EQ(got.w, r.expected.w) << r.region;
    EXPECT_EQ(got.h, r.expected.h) << r.region;
  }
}

TEST(GpuDescriptors, SamplerBindingsAndTargetInfo) {
  actor_context ac;
  make_objects(ac);
  SDL_GPUTextureSamplerBinding b = converted(ac, js2SDL_GPUTextureSamplerBinding, "({texture: t, sampler: s})");
  EXPECT_EQ(b.texture, TEXTURE);
  EXPECT_EQ(b.sampler, SAMPLER);
  // Each key accepts only its own class, so swapped objects give two nulls.
  b = converted(ac, js2SDL_GPUTextureSamplerBinding, "({texture: s, sampler: t})");
  EXPECT_EQ(b.texture, nullptr);
  EXPECT_EQ(b.sampler, nullptr);

  // This converter returns an empty info even for a filled descriptor, so no targets can be taken
  // from its result.
  SDL_GPUGraphicsPipelineTargetInfo info =
      converted(ac, js2SDL_GPUGraphicsPipelineTargetInfo, "({color_targets: [{format: 'rgba8'}], depth: 'd16'})");
  EXPECT_EQ(info.num_color_targets, 0u);
  EXPECT_EQ(info.color_target_descriptions, nullptr);
  EXPECT_FALSE(info.has_depth_stencil_target);
}

// A getter that throws counts as a zero field and does not end the conversion: `store` is still
// read after `load` and `layer` have thrown, and no exception remains.
TEST(GpuDescriptors, ThrowingKeysReadAsZero) {
  actor_context ac;
  SDL_GPUColorTargetInfo c = converted(
      ac, js2SDL_GPUColorTargetInfo,
      "({get load() { throw new Error('no'); }, get layer() { throw new Error('no'); }, store: 'dont_care'})");
  EXPECT_EQ(c.load_op, 0);
  EXPECT_EQ(c.layer_or_depth_plane, 0u);
  EXPECT_EQ(c.store_op, SDL_GPU_STOREOP_DONT_CARE);
}

TEST(GpuDescriptors, NineSliceMarginsComeLeftRightTopBottom) {
  struct row {
    const char *margins;
    HMM_Vec4 expected;
  };
  // The vector's order is left, right, top, bottom, so {l: 1, r: 2, b: 3, t: 4} becomes 1, 2, 4,
  // 3. Margins convert as numbers: '5' gives 5, while null, NaN and missing keys give 0.
  const row rows[] = {
      {"({l: 1, r: 2, b: 3, t: 4})", {1, 2, 4, 3}},
      {"({t: 8})", {0, 0, 8, 0}},
      {"({l: '5', r: null, b: NaN, t: 2.5})", {5, 0, 2.5f, 0}},
      {"undefined", {0, 0, 0, 0}},
      {"7", {0, 0, 0, 0}},
  };
  actor_context ac;
  for (const row &r : rows) {
    HMM_Vec4 m = converted(ac, js2lrtb, r.margins);
    EXPECT_EQ(m.X, r.expected.X) << r.margins;
    EXPECT_EQ(m.Y, r.expected.Y) << r.margins;
    EXPECT_EQ(m.Z, r.expected.Z) << r.margins;
    EXPECT_EQ(m.W, r.expected.W) << r.margins;
  }
  // The getters are defined in the order t, b, r, l, so the logged order can come only from the
  // converter. Scripts can observe it: bottom is read before top, although top comes first in the
  // result.
  ASSERT_EQ(ac.run("var seen = []; var m = {}; for (let k of ['t', 'b', 'r', 'l'])"
                   "  Object.defineProperty(m, k, {get() { seen.push(k); return 1; }}); undefined"),
            "undefined");
  converted(ac, js2lrtb, "m");
  EXPECT_EQ(ac.run("seen.join()"), "l,r,b,t");
}

}  // namespace
