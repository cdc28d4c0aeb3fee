// GPU enumeration names and descriptor objects to SDL's records.
#include "jsffi/gpu/descriptors.h"
#include <cstring>
#include "host/convert.h"
#include "jsffi/classes.h"

namespace {

// Names in SDL's order: each table's SDL value is the row index.
const char *const vals_SDL_GPUSwapchainComposition[] = {"sdr", "linear", "hdr"};
// Horizontal and vertical are SDL's bits 1 and 2; no name here gives both together.
const char *const vals_SDL_FlipMode[] = {"none", "horizontal", "vertical"};
// Row 0 is also what a missing or unknown name yields, so those become SDL's invalid value;
// "src_alpha" is row 7.
const char *const vals_SDL_GPUBlendFactor[] = {
    "invalid", "zero", "one", "src_color", "one_minus_src_color", "dst_color", "one_minus_dst_color", "src_alpha",
    "one_minus_src_alpha", "dst_alpha", "one_minus_dst_alpha", "constant_color", "one_minus_constant_color",
    "src_alpha_saturate"};
const char *const vals_SDL_GPUBlendOp[] = {"invalid", "add", "subtract", "reverse_subtract", "min", "max"};
const char *const vals_SDL_GPUCompareOp[] = {
    "invalid", "never", "less", "equal", "less_or_equal", "greater", "not_equal", "greater_or_equal", "always"};
// Here row 0 is a working setting, so a missing or misspelt name quietly means no culling.
const char *const vals_SDL_GPUCullMode[] = {"none", "front", "back"};
const char *const vals_SDL_GPUFillMode[] = {"fill", "line"};
const char *const vals_SDL_GPUFilter[] = {"nearest", "linear"};
const char *const vals_SDL_GPUFrontFace[] = {"counter_clockwise", "clockwise"};
// A missing name means "load", which keeps the target's earlier contents instead of clearing them.
const char *const vals_SDL_GPULoadOp[] = {"load", "clear", "dont_care"};
const char *const vals_SDL_GPUPresentMode[] = {"vsync", "immediate", "mailbox"};
const char *const vals_SDL_GPUPrimitiveType[] = {"triangle", "trianglestrip", "line", "linestrip", "point"};
const char *const vals_SDL_GPUSamplerAddressMode[] = {"repeat", "mirrored_repeat", "clamp"};
const char *const vals_SDL_GPUSamplerMipmapMode[] = {"nearest", "linear"};
const char *const vals_SDL_GPUStencilOp[] = {
    "invalid", "keep", "zero", "replace", "increment_and_clamp", "decrement_and_clamp", "invert", "increment_and_wrap",
    "decrement_and_wrap"};
const char *const vals_SDL_GPUTextureType[] = {"2d", "2d array", "3d", "cube", "cube array"};
const char *const vals_SDL_GPUStoreOp[] = {"store", "dont_care", "resolve", "resolve_and_store"};
// Names must match exactly, spaces included. "rgba8" alone, row 4, is the unsigned normalized
// format; its other forms carry a suffix, as in "rgba8 srgb".
const char *const vals_SDL_GPUTextureFormat[] = {
    "invalid", "a8", "r8", "rg8", "rgba8", "r16", "rg16", "rgba16", "r10g10b10a2", "b5g6r5", "b5g5r5a1", "b4g4r4a4",
    "b8g8r8a8", "bc1", "bc2", "bc3", "bc4", "bc5", "bc7", "bc6h float", "bc6h ufloat", "r8 snorm", "rg8 snorm",
    "rgba8 snorm", "r16 snorm", "rg16 snorm", "rgba16 snorm", "r16 float", "rg16 float", "rgba16 float", "r32 float",
    "rg32 float", "rgba32 float", "r11g11b10", "r8 uint", "rg8 uint", "rgba8 uint", "r16 uint", "rg16 uint",
    "rgba16 uint", "r32 uint", "rg32 uint", "rgba32 uint", "r8 int", "rg8 int", "rgba8 int", "r16 int", "rg16 int",
    "rgba16 int", "r32 int", "rg32 int", "rgba32 int", "rgba8 srgb", "b8g8r8a8 srgb", "bc1 srgb", "bc2 srgb",
    "bc3 srgb", "bc7 srgb", "d16", "d24", "d32 float", "d24 s8", "d32 float s8", "astc 4x4", "astc 5x4", "astc 5x5",
    "astc 6x5", "astc 6x6", "astc 8x5", "astc 8x6", "astc 8x8", "astc 10x5", "astc 10x6", "astc 10x8", "astc 10x10",
    "astc 12x10", "astc 12x12", "astc 4x4 srgb", "astc 5x4 srgb", "astc 5x5 srgb", "astc 6x5 srgb", "astc 6x6 srgb",
    "astc 8x5 srgb", "astc 8x6 srgb", "astc 8x8 srgb", "astc 10x5 srgb", "astc 10x6 srgb", "astc 10x8 srgb",
    "astc 10x10 srgb", "astc 12x10 srgb", "astc 12x12 srgb", "astc 4x4 float", "astc 5x4 float", "astc 5x5 float",
    "astc 6x5 float", "astc 6x6 float", "astc 8x5 float", "astc 8x6 float", "astc 8x8 float", "astc 10x5 float",
    "astc 10x6 float", "astc 10x8 float", "astc 10x10 float", "astc 12x10 float", "astc 12x12 float"};

// Each table runs to the SDL value its last name stands for.
static_assert(std::size(vals_SDL_GPUSwapchainComposition) == SDL_GPU_SWAPCHAINCOMPOSITION_HDR_EXTENDED_LINEAR + 1);
// These compare lengths only: a missing or extra row stops the build, but two swapped rows would
// pass and give wrong SDL values.
static_assert(std::size(vals_SDL_FlipMode) == SDL_FLIP_VERTICAL + 1);
static_assert(std::size(vals_SDL_GPUBlendFactor) == SDL_GPU_BLENDFACTOR_SRC_ALPHA_SATURATE + 1);
// SDL_GPU_BLENDOP_MAX is the "max" operation itself, value 5, and not a count, so the table needs
// 6 rows.
static_assert(std::size(vals_SDL_GPUBlendOp) == SDL_GPU_BLENDOP_MAX + 1);
static_assert(std::size(vals_SDL_GPUCompareOp) == SDL_GPU_COMPAREOP_ALWAYS + 1);
static_assert(std::size(vals_SDL_GPUCullMode) == SDL_GPU_CULLMODE_BACK + 1);
static_assert(std::size(vals_SDL_GPUFillMode) == SDL_GPU_FILLMODE_LINE + 1);
static_assert(std::size(vals_SDL_GPUFilter) == SDL_GPU_FILTER_LINEAR + 1);
static_assert(std::size(vals_SDL_GPUFrontFace) == SDL_GPU_FRONTFACE_CLOCKWISE + 1);
static_assert(std::size(vals_SDL_GPULoadOp) == SDL_GPU_LOADOP_DONT_CARE + 1);
static_assert(std::size(vals_SDL_GPUPresentMode) == SDL_GPU_PRESENTMODE_MAILBOX + 1);
static_assert(std::size(vals_SDL_GPUPrimitiveType) == SDL_GPU_PRIMITIVETYPE_POINTLIST + 1);
static_assert(std::size(vals_SDL_GPUSamplerAddressMode) == SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE + 1);
static_assert(std::size(vals_SDL_GPUSamplerMipmapMode) == SDL_GPU_SAMPLERMIPMAPMODE_LINEAR + 1);
static_assert(std::size(vals_SDL_GPUStencilOp) == SDL_GPU_STENCILOP_DECREMENT_AND_WRAP + 1);
static_assert(std::size(vals_SDL_GPUTextureType) == SDL_GPU_TEXTURETYPE_CUBE_ARRAY + 1);
static_assert(std::size(vals_SDL_GPUStoreOp) == SDL_GPU_STOREOP_RESOLVE_AND_STORE + 1);
static_assert(std::size(vals_SDL_GPUTextureFormat) == SDL_GPU_TEXTUREFORMAT_ASTC_12x12_FLOAT + 1);

// For values a row index can't give: flags, gaps, or two names for one value.
template <typename T>
struct named_value {
  const char *name;
  T value;
};

// These are bit flags (1, 2, 4 and so on), so each name needs its value written out. A name
// selects a single format, never a combination.
const named_value<SDL_GPUShaderFormat> SHADER_FORMATS[] = {
    {"private", SDL_GPU_SHADERFORMAT_PRIVATE}, {"spv", SDL_GPU_SHADERFORMAT_SPIRV},
    {"dxbc", SDL_GPU_SHADERFORMAT_DXBC},       {"dxil", SDL_GPU_SHADERFORMAT_DXIL},
    {"msl", SDL_GPU_SHADERFORMAT_MSL},         {"metallib", SDL_GPU_SHADERFORMAT_METALLIB}};

// A vertex element "float" means one float; unknown names are refused.
const named_value<int> VERTEX_FORMATS[] = {
    {"float", SDL_GPU_VERTEXELEMENTFORMAT_FLOAT},   {"float1", SDL_GPU_VERTEXELEMENTFORMAT_FLOAT},
    {"float2", SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2}, {"float3", SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3},
    {"float4", SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4}, {"color", SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4}};

void clear_exception(JSContext *ctx) { JS_FreeValue(ctx, JS_GetException(ctx)); }

// The value's text; null, with nothing pending, when it has none.
const char *text_of(JSContext *ctx, JSValueConst v) {
  // Conversion can run a script's toString and can throw, as it does for a symbol. A non-null
  // result must go back through JS_FreeCString.
  const char *s = JS_ToCString(ctx, v);
  if (!s) clear_exception(ctx);
  return s;
}

// The row of the first name equal to the value's text; 0 without one.
template <size_t N>
int name_row(JSContext *ctx, JSValueConst v, const char *const (&names)[N]) {
  // An absent key arrives as undefined and takes row 0 without a conversion.
  if (JS_IsUndefined(v)) return 0;
  const char *s = text_of(ctx, v);
  if (!s) return 0;
  int row = 0;
  // The match is on text and case, so raw SDL numbers aren't accepted: 2 for a cull mode becomes
  // "2", matches nothing and gives row 0, "none", while "back" gives row 2.
  for (size_t i = 0; i < N; i++)
    if (strcmp(s, names[i]) == 0) {
      row = static_cast<int>(i);
      break;
    }
  JS_FreeCString(ctx, s);
  return row;
}

// The value of the first row named by the value's text; otherwise without one.
template <typename T, size_t N>
T value_named(JSContext *ctx, JSValueConst v, const named_value<T> (&rows)[N], T otherwise) {
  const char *s = text_of(ctx, v);
  if (!s) return otherwise;
  // The caller picks the fallback, so it can be a usable default or a mark of failure. Undefined
  // is not special here: its text simply matches no row.
  T out = otherwise;
  for (const named_value<T> &row : rows)
    if (strcmp(s, row.name) == 0) {
      out = row.value;
      break;
    }
  JS_FreeCString(ctx, s);
  return out;
}

// Reads obj[key] and looks its text up in names. The cast to T is unchecked, so the table passed
// must be the one written for T; another would compile and give wrong values.
template <typename T, size_t N>
T named(JSContext *ctx, JSValueConst obj, const char *key, const char *const (&names)[N]) {
  JSValue v = js_getproperty(ctx, obj, key);
  T out = static_cast<T>(name_row(ctx, v, names));
  JS_FreeValue(ctx, v);
  return out;
}

// A number outside the Uint32 range is clamped to it and NaN becomes 0, so a bad index never wraps
// around to some other level or layer.
Uint32 u32_of(JSContext *ctx, JSValueConst obj, const char *key) { return double_to_u32(js_getnum_str(ctx, obj, key)); }

// Gives the reference to out when asked for, else releases it.
void hand_over(JSContext *ctx, JSValue v, JSValue *out) {
  // v is consumed either way. Whatever out held before is overwritten without being freed, so it
  // must not own a reference.
  if (out)
    *out = v;
  else
    JS_FreeValue(ctx, v);
}

}  // namespace

// T is pasted into both the function name and the table name, so a table must be called vals_
// followed by the exact SDL type. A new enumeration needs its table, its length assertion and a
// line below.
#define NAME_CONVERTER(T) \
  T js2##T(JSContext *ctx, JSValueConst v) { return static_cast<T>(name_row(ctx, v, vals_##T)); }

NAME_CONVERTER(SDL_GPUSwapchainComposition)
NAME_CONVERTER(SDL_FlipMode)
NAME_CONVERTER(SDL_GPUBlendFactor)
NAME_CONVERTER(SDL_GPUBlendOp)
NAME_CONVERTER(SDL_GPUCompareOp)
NAME_CONVERTER(SDL_GPUCullMode)
NAME_CONVERTER(SDL_GPUFillMode)
NAME_CONVERTER(SDL_GPUFilter)
NAME_CONVERTER(SDL_GPUFrontFace)
NAME_CONVERTER(SDL_GPULoadOp)
NAME_CONVERTER(SDL_GPUPresentMode)
NAME_CONVERTER(SDL_GPUPrimitiveType)
NAME_CONVERTER(SDL_GPUSamplerAddressMode)
NAME_CONVERTER(SDL_GPUSamplerMipmapMode)
NAME_CONVERTER(SDL_GPUStencilOp)
NAME_CONVERTER(SDL_GPUTextureType)
NAME_CONVERTER(SDL_GPUStoreOp)
NAME_CONVERTER(SDL_GPUTextureFormat)

SDL_GPUShaderFormat js2SDL_GPUShaderFormat(JSContext *ctx, JSValueConst v) {
  // An unknown name falls back to SPIR-V without any sign of an error, unlike vertex formats,
  // where it gives -1.
  return value_named(ctx, v, SHADER_FORMATS, SDL_GPU_SHADERFORMAT_SPIRV);
}

// Returns int and not the SDL type so that -1 can mark a refused count. Zero can't do that job,
// being SDL's value for one sample; 8 samples give 3. Callers must test for -1 before casting.
int js2SDL_GPUSampleCount(JSContext *ctx, JSValueConst v) {
  // Compared as a double, so 3, 2.5 and NaN equal none of the counts and are refused instead of
  // rounded.
  double n = js2number(ctx, v);
  if (n == 1) return SDL_GPU_SAMPLECOUNT_1;
  if (n == 2) return SDL_GPU_SAMPLECOUNT_2;
  if (n == 4) return SDL_GPU_SAMPLECOUNT_4;
  if (n == 8) return SDL_GPU_SAMPLECOUNT_8;
  return -1;
}

// -1 lies outside SDL's enumeration, so a caller must check for it before casting to the SDL type.
int js2SDL_GPUVertexElementFormat(JSContext *ctx, JSValueConst v) { return value_named(ctx, v, VERTEX_FORMATS, -1); }

SDL_GPUColorTargetBlendState js2SDL_GPUColorTargetBlendState(JSContext *ctx, JSValueConst v) {
  // Zeroing matters for the fields not read below: with the color write mask left disabled, SDL
  // writes all channels.
  SDL_GPUColorTargetBlendState b{};
  b.src_color_blendfactor = named<SDL_GPUBlendFactor>(ctx, v, "src_rgb", vals_SDL_GPUBlendFactor);
  b.dst_color_blendfactor = named<SDL_GPUBlendFactor>(ctx, v, "dst_rgb", vals_SDL_GPUBlendFactor);
  b.src_alpha_blendfactor = named<SDL_GPUBlendFactor>(ctx, v, "src_alpha", vals_SDL_GPUBlendFactor);
  b.dst_alpha_blendfactor = named<SDL_GPUBlendFactor>(ctx, v, "dst_alpha", vals_SDL_GPUBlendFactor);
  b.color_blend_op = named<SDL_GPUBlendOp>(ctx, v, "op_rgb", vals_SDL_GPUBlendOp);
  b.alpha_blend_op = named<SDL_GPUBlendOp>(ctx, v, "op_alpha", vals_SDL_GPUBlendOp);
  // SDL uses the factors and operations only when this is true, so the invalid values left by
  // missing keys matter only in an enabled state.
  b.enable_blend = JS_GETBOOL(ctx, v, "enabled");
  return b;
}

SDL_GPUColorTargetDescription js2SDL_GPUColorTargetDescription(JSContext *ctx, JSValueConst v) {
  SDL_GPUColorTargetDescription d{};
  d.format = named<SDL_GPUTextureFormat>(ctx, v, "format", vals_SDL_GPUTextureFormat);
  JSValue blend = js_getproperty(ctx, v, "blend");
  d.blend_state = js2SDL_GPUColorTargetBlendState(ctx, blend);
  // The blend state holds plain values and no reference into the object, so it can be released at
  // once.
  JS_FreeValue(ctx, blend);
  return d;
}

// Each missing key gives SDL's invalid value, not "keep" or "always", so a descriptor used with
// stencil testing on has to name all four.
SDL_GPUStencilOpState js2SDL_GPUStencilOpState(JSContext *ctx, JSValueConst v) {
  SDL_GPUStencilOpState s{};
  s.compare_op = named<SDL_GPUCompareOp>(ctx, v, "compare", vals_SDL_GPUCompareOp);
  s.fail_op = named<SDL_GPUStencilOp>(ctx, v, "fail", vals_SDL_GPUStencilOp);
  s.depth_fail_op = named<SDL_GPUStencilOp>(ctx, v, "depth_fail", vals_SDL_GPUStencilOp);
  s.pass_op = named<SDL_GPUStencilOp>(ctx, v, "pass", vals_SDL_GPUStencilOp);
  return s;
}

// The result carries a raw texture handle owned by the script object. A caller that passes
// texture_out receives a reference to that object and must free it, but only once it has finished
// with the handle.
SDL_GPUColorTargetInfo js2SDL_GPUColorTargetInfo(JSContext *ctx, JSValueConst v, JSValue *texture_out) {
  SDL_GPUColorTargetInfo t{};
  // Held until the other keys are read: their getters run script.
  JSValue texture = js_getproperty(ctx, v, "texture");
  t.mip_level = u32_of(ctx, v, "mip_level");
  t.layer_or_depth_plane = u32_of(ctx, v, "layer");
  t.load_op = named<SDL_GPULoadOp>(ctx, v, "load", vals_SDL_GPULoadOp);
  t.store_op = named<SDL_GPUStoreOp>(ctx, v, "store", vals_SDL_GPUStoreOp);
  t.resolve_mip_level = u32_of(ctx, v, "resolve_mip_level");
  t.resolve_layer = u32_of(ctx, v, "resolve_layer");
  JSValue clear = js_getproperty(ctx, v, "clear");
  // Read whatever the load operation is; SDL uses the color only for "clear".
  t.clear_color = js2SDL_FColor(ctx, clear);
  JS_FreeValue(ctx, clear);
  // The handle is taken after the last getter has run, so it is what the object holds now and not
  // what it held before script had a chance to change it.
  t.texture = js2SDL_GPUTexture(ctx, texture);
  hand_over(ctx, texture, texture_out);
  return t;
}

// Releases the texture reference before returning, so the caller must keep the texture alive by
// other means for as long as it uses the result.
SDL_GPUColorTargetInfo js2SDL_GPUColorTargetInfo(JSContext *ctx, JSValueConst v) {
  return js2SDL_GPUColorTargetInfo(ctx, v, nullptr);
}

// Accepts either a texture itself or an object describing a region of one. Both paths return an
// owned reference in texture, which the caller must free.
blit_side js2blit_side(JSContext *ctx, JSValueConst v) {
  blit_side s = {JS_UNDEFINED, 0, 0, 0, 0, 0, 0};
  // A bare texture stands for its whole area: mip level 0, layer 0, origin (0, 0) and its own
  // width and height.
  if (JS_GetClassID(v) == js_SDL_GPUTexture_id) {
    s.w = js_getnum_str(ctx, v, "width");
    s.h = js_getnum_str(ctx, v, "height");
    // Duplicated because v is only borrowed, while the other path gets a new reference from the
    // property read.
    s.texture = JS_DupValue(ctx, v);
    return s;
  }
  s.texture = js_getproperty(ctx, v, "texture");
  s.mip_level = u32_of(ctx, v, "mip_level");
  s.layer = u32_of(ctx, v, "layer");
  s.x = js_getnum_str(ctx, v, "x");
  s.y = js_getnum_str(ctx, v, "y");
  s.w = js_getnum_str(ctx, v, "width");
  s.h = js_getnum_str(ctx, v, "height");
  // Tested after conversion, so NaN and negative sizes count as zero too. A region without a width
  // on a texture 512 wide gets 512; height is filled in separately, so either can be left out.
  if (double_to_u32(s.w) == 0) s.w = js_getnum_str(ctx, s.texture, "width");
  if (double_to_u32(s.h) == 0) s.h = js_getnum_str(ctx, s.texture, "height");
  return s;
}

// Goes through js2blit_side so that both forms and the size defaults apply here too, then narrows
// the numbers to SDL's Uint32 fields.
SDL_GPUBlitRegion js2SDL_GPUBlitRegion(JSContext *ctx, JSValueConst v) {
  blit_side s = js2blit_side(ctx, v);
  SDL_GPUBlitRegion r{};
  r.texture = js2SDL_GPUTexture(ctx, s.texture);
  r.mip_level = s.mip_level;
  r.layer_or_depth_plane = s.layer;
  r.x = double_to_u32(s.x);
  r.y = double_to_u32(s.y);
  r.w = double_to_u32(s.w);
  r.h = double_to_u32(s.h);
  // The region keeps only the raw handle, so the caller must see to it that the texture outlives
  // the blit.
  JS_FreeValue(ctx, s.texture);
  return r;
}

SDL_GPUTextureSamplerBinding js2SDL_GPUTextureSamplerBinding(JSContext *ctx, JSValueConst v, JSValue *texture_out,
                                                             JSValue *sampler_out) {
  JSValue texture = js_getproperty(ctx, v, "texture");
  JSValue sampler = js_getproperty(ctx, v, "sampler");
  // Both properties are read before either handle is taken, since the sampler's getter can run
  // script that affects the texture.
  SDL_GPUTextureSamplerBinding b = {js2SDL_GPUTexture(ctx, texture), js2SDL_GPUSampler(ctx, sampler)};
  // The two references are settled independently, so a caller may ask for one and have the other
  // released here.
  hand_over(ctx, texture, texture_out);
  hand_over(ctx, sampler, sampler_out);
  return b;
}

// Keeps neither reference: the texture and the sampler must both be held elsewhere while the
// binding is in use.
SDL_GPUTextureSamplerBinding js2SDL_GPUTextureSamplerBinding(JSContext *ctx, JSValueConst v) {
  return js2SDL_GPUTextureSamplerBinding(ctx, v, nullptr, nullptr);
}

SDL_GPUGraphicsPipelineTargetInfo js2SDL_GPUGraphicsPipelineTargetInfo(JSContext *ctx, JSValueConst v) { return {}; }

HMM_Vec4 js2lrtb(JSContext *ctx, JSValueConst v) {
  float l = static_cast<float>(js_getnum_str(ctx, v, "l"));
  float r = static_cast<float>(js_getnum_str(ctx, v, "r"));
  float b = static_cast<float>(js_getnum_str(ctx, v, "b"));
  float t = static_cast<float>(js_getnum_str(ctx, v, "t"));
  // The vector's order is left, right, top, bottom, though bottom is read before top: {l: 0, r:
  // 800, t: 0, b: 600} gives (0, 800, 0, 600). Swapping the last two would flip the result
  // vertically.
  return {l, r, t, b};
}
