// Script side of the vector kernels (libs/vecmath) and of the actor's
// generator: the math module, and the vector members that every actor's
// arrays and numbers carry.
#include "jsffi/modules.h"
#include "host/args.h"
#include "jsffi/math.h"
#include <cmath>
#include <iterator>
#include "host/convert.h"
#include "host/funclist.h"
#include "vantrel/actor.h"
#include "vantrel/random.h"
#include "vecmath/vecarray.h"
#include "vecmath/vecmath.h"

namespace {

// The length a vector is read with; a negative length reads as 0.
int vector_length(JSContext *ctx, JSValueConst v) {
  int n = js_arrlen(ctx, v);
  return n > 0 ? n : 0;
}

// Vectors of different lengths are no error: the surplus of the longer one is ignored, so lengths
// 3 and 2 are worked on as 2.
int common_length(JSContext *ctx, JSValueConst a, JSValueConst b) {
  int na = vector_length(ctx, a), nb = vector_length(ctx, b);
  return na < nb ? na : nb;
}

// A vector longer than the list converters accept would take minutes of
// element reads before memory ran out; it counts as an allocation that failed.
bool too_long(JSContext *ctx, int n) {
  // When this returns true an exception is already pending, so the caller has to return
  // JS_EXCEPTION without doing more work.
  if (n <= MAX_LIST_ELEMENTS) return false;
  JS_ThrowOutOfMemory(ctx);
  return true;
}

bool is_array(JSContext *ctx, JSValueConst v) {
  // JS_IsArray can fail with an exception, for example on a revoked proxy. That counts as not an
  // array, and the exception is cleared so that it does not leak into the result of the caller.
  int r = JS_IsArray(ctx, v);
  if (r < 0) JS_FreeValue(ctx, JS_GetException(ctx));
  return r > 0;
}

// A float32 buffer from the engine's allocator, released on scope exit.
// Vectors of game code are short and stay in the local storage.
class float_scratch {
 public:
  explicit float_scratch(JSContext *ctx) : ctx_(ctx) {}
  // values_ may point into the object itself or at a heap block it owns; a copy would point into
  // the other object's storage or free the block twice.
  float_scratch(const float_scratch &) = delete;
  float_scratch &operator=(const float_scratch &) = delete;
  ~float_scratch() {
    // Only a block from js_malloc differs from local_, so this comparison decides ownership
    // without a separate flag.
    if (values_ != local_) js_free(ctx_, values_);
  }

  // False with the engine's out-of-memory error raised.
  bool reserve(int n) {
    // The storage is not cleared, so callers fill it before reading. Use one large reserve per
    // object: a later one would replace the pointer without freeing the earlier block.
    if (n <= LOCAL_COUNT) return true;
    if (too_long(ctx_, n)) return false;
    void *p = js_malloc(ctx_, sizeof(float) * static_cast<size_t>(n));
    if (!p) return false;
    values_ = static_cast<float *>(p);
    return true;
  }

  // The first n elements of v; missing and non-numeric ones read as 0.
  bool read(JSValueConst v, int n) {
    if (!reserve(n)) return false;
    // Narrowing to float32 is what the kernels need, and it shows in their results: 0.1 comes back
    // to the script as about 0.1000000015.
    for (int i = 0; i < n; i++) values_[i] = static_cast<float>(js_getnum_uint32(ctx_, v, static_cast<uint32_t>(i)));
    return true;
  }

  float *values() { return values_; }

 private:
  static constexpr int LOCAL_COUNT = 16;
  JSContext *ctx_;
  float local_[LOCAL_COUNT];
  float *values_ = local_;
};

// JS_SetPropertyUint32 consumes v even when it fails, so on false the callers free only the array
// they were building.
bool append(JSContext *ctx, JSValueConst arr, int i, JSValue v) {
  return JS_SetPropertyUint32(ctx, arr, static_cast<uint32_t>(i), v) >= 0;
}

JSValue float_array(JSContext *ctx, const float *values, int n) {
  JSValue arr = JS_NewArray(ctx);
  if (JS_IsException(arr)) return arr;
  for (int i = 0; i < n; i++) {
    if (!append(ctx, arr, i, number2js(ctx, values[i]))) {
      JS_FreeValue(ctx, arr);
      return JS_EXCEPTION;
    }
  }
  return arr;
}

// Keeps full double precision, where float_array starts from float32 values.
JSValue double_pair(JSContext *ctx, double x, double y) {
  JSValue arr = JS_NewArray(ctx);
  if (JS_IsException(arr)) return arr;
  // The second number is created only after the first was stored, so a failure on the first leaves
  // no stray value behind.
  if (!append(ctx, arr, 0, number2js(ctx, x)) || !append(ctx, arr, 1, number2js(ctx, y))) {
    JS_FreeValue(ctx, arr);
    return JS_EXCEPTION;
  }
  return arr;
}

JSValue v2_js(JSContext *ctx, HMM_Vec2 v) { return vec22js(ctx, v.X, v.Y); }
JSValue v3_js(JSContext *ctx, HMM_Vec3 v) { return vec32js(ctx, v.X, v.Y, v.Z); }
JSValue v4_js(JSContext *ctx, HMM_Vec4 v) { return vec42js(ctx, {v.X, v.Y, v.Z, v.W}); }

// ---- the module

using pair_kernel = void (*)(const float *a, const float *b, int n, float *out);

// Element-wise kernels over the shorter of two arrays; undefined when it is empty.
JSValue pair_to_array(JSContext *ctx, int argc, JSValueConst *argv, pair_kernel kernel) {
  JSValueConst a = arg(argc, argv, 0), b = arg(argc, argv, 1);
  int n = common_length(ctx, a, b);
  if (n == 0) return JS_UNDEFINED;
  float_scratch fa(ctx), fb(ctx), out(ctx);
  // The first failure stops the chain with its exception pending, and the destructors release
  // whatever was already reserved.
  if (!fa.read(a, n) || !fb.read(b, n) || !out.reserve(n)) return JS_EXCEPTION;
  kernel(fa.values(), fb.values(), n, out.values());
  return float_array(ctx, out.values(), n);
}

JSValue js_math_dot(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValueConst a = arg(argc, argv, 0), b = arg(argc, argv, 1);
  // Unlike the other pairwise functions, there is no early return for a length of 0: the kernel
  // runs on no elements and the script still gets a number, not undefined.
  int n = common_length(ctx, a, b);
  float_scratch fa(ctx), fb(ctx);
  if (!fa.read(a, n) || !fb.read(b, n)) return JS_EXCEPTION;
  return number2js(ctx, vecn_dot(fa.values(), fb.values(), n));
}

JSValue js_math_project(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return pair_to_array(ctx, argc, argv, vecn_project);
}

JSValue js_math_rotate(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  HMM_Vec2 point = js2vec2(ctx, arg(argc, argv, 0));
  // The angle passes through js2angle here and through angle2js in js_math_angle_between, so what
  // one returns can be given to the other.
  float angle = static_cast<float>(js2angle(ctx, arg(argc, argv, 1)));
  HMM_Vec2 pivot = js2vec2(ctx, arg(argc, argv, 2));
  return v2_js(ctx, rotate_about(point, angle, pivot));
}

JSValue js_math_midpoint(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return pair_to_array(ctx, argc, argv, vecn_midpoint);
}

// A zero normal reflects nothing: the copy is of all of v, not of the
// common length.
JSValue js_math_reflect(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValueConst v = arg(argc, argv, 0), normal = arg(argc, argv, 1);
  int n = common_length(ctx, v, normal);
  if (n == 0) return JS_UNDEFINED;
  float_scratch fn(ctx);
  if (!fn.read(normal, n)) return JS_EXCEPTION;
  // Tests the squared length of the part of the normal in use, in float32. For v = [3, 4, 5] and
  // normal = [0, 0] it is 0 and the result is [3, 4, 5]; with normal = [0, 1] the reflection runs
  // and gives two elements. Components so small that their squares underflow, such as 1e-30, count
  // as zero too.
  if (vecn_dot(fn.values(), fn.values(), n) == 0.0f) {
    int all = vector_length(ctx, v);
    float_scratch copy(ctx);
    if (!copy.read(v, all)) return JS_EXCEPTION;
    return float_array(ctx, copy.values(), all);
  }
  float_scratch fv(ctx), out(ctx);
  if (!fv.read(v, n) || !out.reserve(n)) return JS_EXCEPTION;
  vecn_reflect(fv.values(), fn.values(), n, out.values());
  return float_array(ctx, out.values(), n);
}

JSValue js_math_distance(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValueConst a = arg(argc, argv, 0), b = arg(argc, argv, 1);
  int n = common_length(ctx, a, b);
  // No common elements means there is no distance to report, so the script gets undefined and not
  // a misleading 0.
  if (n == 0) return JS_UNDEFINED;
  float_scratch fa(ctx), fb(ctx);
  if (!fa.read(a, n) || !fb.read(b, n)) return JS_EXCEPTION;
  return number2js(ctx, vecn_distance(fa.values(), fb.values(), n));
}

JSValue js_math_direction(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return pair_to_array(ctx, argc, argv, vecn_direction);
}

// Radians, unlike the other angles of the module.
JSValue js_math_angle(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValueConst v = arg(argc, argv, 0);
  // Needs two components and ignores further ones. [0, 1] gives about 1.5708 and [0, 0] gives 0,
  // as atan2 defines it.
  if (vector_length(ctx, v) < 2) return JS_UNDEFINED;
  HMM_Vec2 e = js2vec2(ctx, v);
  return number2js(ctx, std::atan2(e.Y, e.X));
}

JSValue js_math_norm(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValueConst v = arg(argc, argv, 0);
  int n = vector_length(ctx, v);
  // Lengths 2 to 4 go through the library in float32; every other length falls through to the loop
  // below, which divides in double. An empty vector comes out as an empty array.
  switch (n) {
    case 2: return v2_js(ctx, HMM_NormV2(js2vec2(ctx, v)));
    case 3: return v3_js(ctx, HMM_NormV3(js2vec3(ctx, v)));
    case 4: return v4_js(ctx, HMM_NormV4(js2vec4(ctx, v)));
  }
  // Has to come before arr_vec_length and the loop, since both depend on the length of the vector.
  if (too_long(ctx, n)) return JS_EXCEPTION;
  double len = arr_vec_length(ctx, v);
  JSValue arr = JS_NewArray(ctx);
  if (JS_IsException(arr)) return arr;
  for (int i = 0; i < n; i++) {
    if (!append(ctx, arr, i, number2js(ctx, js_getnum_uint32(ctx, v, static_cast<uint32_t>(i)) / len))) {
      JS_FreeValue(ctx, arr);
      return JS_EXCEPTION;
    }
  }
  return arr;
}

// The library clamps the cosine, so parallel vectors give 0, never NaN.
JSValue js_math_angle_between(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValueConst a = arg(argc, argv, 0), b = arg(argc, argv, 1);
  float radians;
  // Only the length of a picks the form; b is read with the same number of components whatever its
  // own length is.
  switch (vector_length(ctx, a)) {
    case 2: radians = HMM_AngleV2(js2vec2(ctx, a), js2vec2(ctx, b)); break;
    case 3: radians = HMM_AngleV3(js2vec3(ctx, a), js2vec3(ctx, b)); break;
    case 4: radians = HMM_AngleV4(js2vec4(ctx, a), js2vec4(ctx, b)); break;
    // Lengths below 2 or above 4 throw, where most functions here would return undefined or use a
    // general kernel.
    default: return JS_ThrowReferenceError(ctx, "Input array must have a length between 2 and 4.");
  }
  return angle2js(ctx, radians);
}

double number_arg(JSContext *ctx, int argc, JSValueConst *argv, int i) { return js2number(ctx, arg(argc, argv, i)); }

JSValue js_math_lerp(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return number2js(ctx, math_lerp(number_arg(ctx, argc, argv, 0), number_arg(ctx, argc, argv, 1),
                                  number_arg(ctx, argc, argv, 2)));
}

JSValue js_math_gcd(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return number2js(ctx, math_gcd(number_arg(ctx, argc, argv, 0), number_arg(ctx, argc, argv, 1)));
}

JSValue js_math_lcm(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return number2js(ctx, math_lcm(number_arg(ctx, argc, argv, 0), number_arg(ctx, argc, argv, 1)));
}

JSValue js_math_clamp(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return number2js(ctx, math_clamp(number_arg(ctx, argc, argv, 0), number_arg(ctx, argc, argv, 1),
                                   number_arg(ctx, argc, argv, 2)));
}

JSValue js_math_angledist(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return number2js(ctx, math_angledist(number_arg(ctx, argc, argv, 0), number_arg(ctx, argc, argv, 1)));
}

JSValue js_math_jitter(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  double x = number_arg(ctx, argc, argv, 0), amount = number_arg(ctx, argc, argv, 1);
  // The spread is relative to x: for x = 100 and amount = 0.1 the result lies around 90 to 110,
  // and an x of 0 stays 0 for any finite amount.
  return number2js(ctx, x + x * rand_range(ctx, -amount, amount));
}

using list_kernel = float (*)(float *values, int n);

// Statistics over a copy of the whole array.
JSValue list_statistic(JSContext *ctx, int argc, JSValueConst *argv, list_kernel kernel) {
  JSValueConst v = arg(argc, argv, 0);
  int n = vector_length(ctx, v);
  float_scratch values(ctx);
  if (!values.read(v, n)) return JS_EXCEPTION;
  return number2js(ctx, kernel(values.values(), n));
}

// These three wrappers give the library functions the exact list_kernel type; vecn_median already
// has it and is passed directly.
float mean_of(float *v, int n) { return vecn_mean(v, n); }
float sum_of(float *v, int n) { return vecn_sum(v, n); }
float sigma_of(float *v, int n) { return vecn_sigma(v, n); }

JSValue js_math_mean(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return list_statistic(ctx, argc, argv, mean_of);
}

JSValue js_math_sum(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return list_statistic(ctx, argc, argv, sum_of);
}

JSValue js_math_sigma(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return list_statistic(ctx, argc, argv, sigma_of);
}

// An empty array has no middle element: NaN, like its mean.
JSValue js_math_median(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return list_statistic(ctx, argc, argv, vecn_median);
}

JSValue js_math_length(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  JSValueConst v = arg(argc, argv, 0);
  if (too_long(ctx, vector_length(ctx, v))) return JS_EXCEPTION;
  return number2js(ctx, arr_vec_length(ctx, v));
}

JSValue js_math_from_to(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  from_to_plan plan;
  // The plan fixes the number of points before anything is allocated, so a bad spacing or an
  // excessive count is refused up front with a RangeError.
  from_to_status status = from_to_prepare(
      js2vec2(ctx, arg(argc, argv, 0)), js2vec2(ctx, arg(argc, argv, 1)),
      static_cast<float>(number_arg(ctx, argc, argv, 2)), static_cast<float>(number_arg(ctx, argc, argv, 3)),
      static_cast<float>(number_arg(ctx, argc, argv, 4)), &plan);
  if (status == FROM_TO_BAD_SPACE) return JS_ThrowRangeError(ctx, "from_to: the spacing must be a positive number");
  if (status == FROM_TO_TOO_MANY)
    return JS_ThrowRangeError(ctx, "from_to: the segment needs more than %lld points",
                              static_cast<long long>(from_to_max_points));
  JSValue arr = JS_NewArray(ctx);
  if (JS_IsException(arr)) return arr;
  for (int64_t i = 0; i < plan.points; i++) {
    double x, y;
    // Each point is derived from the plan and its index, so the loop carries no running position
    // of its own.
    from_to_point(&plan, i, &x, &y);
    if (!append(ctx, arr, static_cast<int>(i), double_pair(ctx, x, y))) {
      JS_FreeValue(ctx, arr);
      return JS_EXCEPTION;
    }
  }
  return arr;
}

JSValue js_math_rand(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  // Uses the generator held by the calling actor, the same one that js_math_randi reads and
  // js_math_srand seeds.
  return number2js(ctx, actor_rand(context_actor(ctx)));
}

JSValue js_math_randi(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  return number2js(ctx, actor_rand_u32(context_actor(ctx)));
}

JSValue js_math_srand(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  // The choice depends on the argument count, not on the value: srand() seeds from the time, while
  // srand(undefined) goes through the number conversion like any other argument.
  uint32_t seed = argc > 0 ? random_seed_from_number(js2number(ctx, argv[0])) : random_time_seed();
  actor_srand(context_actor(ctx), seed);
  return JS_UNDEFINED;
}

const js_function_entry MATH_FUNCTIONS[] = {
    {"dot", 2, js_math_dot},
    {"project", 2, js_math_project},
    {"rotate", 3, js_math_rotate},
    {"midpoint", 2, js_math_midpoint},
    {"reflect", 0, js_math_reflect},
    {"distance", 2, js_math_distance},
    {"direction", 2, js_math_direction},
    {"angle", 1, js_math_angle},
    {"norm", 1, js_math_norm},
    {"angle_between", 2, js_math_angle_between},
    {"lerp", 3, js_math_lerp},
    {"gcd", 2, js_math_gcd},
    {"lcm", 2, js_math_lcm},
    {"clamp", 3, js_math_clamp},
    {"angledist", 2, js_math_angledist},
    {"jitter", 2, js_math_jitter},
    {"mean", 1, js_math_mean},
    {"sum", 1, js_math_sum},
    {"sigma", 1, js_math_sigma},
    {"median", 1, js_math_median},
    {"length", 1, js_math_length},
    {"from_to", 5, js_math_from_to},
    {"rand", 0, js_math_rand},
    {"randi", 0, js_math_randi},
    {"srand", 0, js_math_srand},
};

// ---- members of arrays and numbers

// One element-wise operation in its two precisions: double for numbers and
// odd lengths, the library's float32 forms for 2-, 3- and 4-vectors.
struct vector_op {
  // All four pointers must stand for the same operation, because vector_member picks one by the
  // operand's type and the length alone. The tables below fill them by position.
  double (*scalar)(double, double);
  HMM_Vec2 (*v2)(HMM_Vec2, HMM_Vec2);
  HMM_Vec3 (*v3)(HMM_Vec3, HMM_Vec3);
  HMM_Vec4 (*v4)(HMM_Vec4, HMM_Vec4);
};

double add_d(double a, double b) { return a + b; }
double sub_d(double a, double b) { return a - b; }
// Division by zero follows IEEE rules and does not throw: dividing [1, 0] by the number 0 gives
// [Infinity, NaN].
double div_d(double a, double b) { return a / b; }
double mul_d(double a, double b) { return a * b; }

const vector_op ADD = {add_d, HMM_AddV2, HMM_AddV3, HMM_AddV4};
const vector_op SUB = {sub_d, HMM_SubV2, HMM_SubV3, HMM_SubV4};
const vector_op DIV = {div_d, HMM_DivV2, HMM_DivV3, HMM_DivV4};
// Named for its use with a number, but with an array operand it multiplies element by element.
const vector_op SCALE = {mul_d, HMM_MulV2, HMM_MulV3, HMM_MulV4};

// Returns a new array as long as self and leaves both operands unchanged; a number is applied to
// each element, an array is matched by index.
JSValue vector_member(JSContext *ctx, JSValueConst self, JSValueConst b, const vector_op &op) {
  int n = vector_length(ctx, self);
  bool elementwise = is_array(ctx, b);
  if (elementwise) {
    // Only array operands take the float32 forms, so precision depends on the operand: [0.1,
    // 0.2].add([0, 0]) gives about 0.1000000015 first, while .add(0) keeps 0.1.
    switch (n) {
      case 2: return v2_js(ctx, op.v2(js2vec2(ctx, self), js2vec2(ctx, b)));
      case 3: return v3_js(ctx, op.v3(js2vec3(ctx, self), js2vec3(ctx, b)));
      case 4: return v4_js(ctx, op.v4(js2vec4(ctx, self), js2vec4(ctx, b)));
    }
  }
  if (too_long(ctx, n)) return JS_EXCEPTION;
  // A non-array operand is converted once, before the loop, so each element is combined with the
  // same number.
  double scalar = elementwise ? 0 : js2number(ctx, b);
  JSValue arr = JS_NewArray(ctx);
  if (JS_IsException(arr)) return arr;
  for (int i = 0; i < n; i++) {
    uint32_t at = static_cast<uint32_t>(i);
    // Elements missing from a shorter b read as 0: [1, 2, 3, 4, 5].add([1, 1]) gives [2, 3, 3, 4,
    // 5]. With div the same gap divides by 0.
    double rhs = elementwise ? js_getnum_uint32(ctx, b, at) : scalar;
    if (!append(ctx, arr, i, number2js(ctx, op.scalar(js_getnum_uint32(ctx, self, at), rhs)))) {
      JS_FreeValue(ctx, arr);
      return JS_EXCEPTION;
    }
  }
  return arr;
}

JSValue js_array_add(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  return vector_member(ctx, self, arg(argc, argv, 0), ADD);
}

JSValue js_array_sub(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  return vector_member(ctx, self, arg(argc, argv, 0), SUB);
}

JSValue js_array_div(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  return vector_member(ctx, self, arg(argc, argv, 0), DIV);
}

JSValue js_array_scale(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  return vector_member(ctx, self, arg(argc, argv, 0), SCALE);
}

// Works in double for every length, without the float32 forms vector_member uses. The result has
// the length of self; elements that b lacks are taken as 0, and surplus ones are ignored.
JSValue js_array_lerp(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  JSValueConst b = arg(argc, argv, 0);
  double t = number_arg(ctx, argc, argv, 1);
  int n = vector_length(ctx, self);
  if (too_long(ctx, n)) return JS_EXCEPTION;
  JSValue arr = JS_NewArray(ctx);
  if (JS_IsException(arr)) return arr;
  for (int i = 0; i < n; i++) {
    uint32_t at = static_cast<uint32_t>(i);
    double v = math_lerp(js_getnum_uint32(ctx, self, at), js_getnum_uint32(ctx, b, at), t);
    if (!append(ctx, arr, i, number2js(ctx, v))) {
      JS_FreeValue(ctx, arr);
      return JS_EXCEPTION;
    }
  }
  return arr;
}

// Components are read and stored as they are, not converted.
template <uint32_t INDEX>
JSValue get_component(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  return js_getpropertyuint32(ctx, self, INDEX);
}

template <uint32_t INDEX>
JSValue set_component(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  // The setter only borrows its argument while JS_SetPropertyUint32 consumes a reference, hence
  // the duplicate. Ordinary array rules apply past the end: setting y on an empty array makes its
  // length 2.
  if (JS_SetPropertyUint32(ctx, self, INDEX, JS_DupValue(ctx, arg(argc, argv, 0))) < 0) return JS_EXCEPTION;
  return JS_UNDEFINED;
}

template <uint32_t COUNT>
JSValue get_components(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  // The result is a fresh array, so a write such as v.xy.x = 5 changes the copy and not v. It has
  // COUNT elements even for a shorter source: [1].xy is [1, undefined].
  JSValue arr = JS_NewArray(ctx);
  if (JS_IsException(arr)) return arr;
  for (uint32_t i = 0; i < COUNT; i++) {
    if (JS_SetPropertyUint32(ctx, arr, i, js_getpropertyuint32(ctx, self, i)) < 0) {
      JS_FreeValue(ctx, arr);
      return JS_EXCEPTION;
    }
  }
  return arr;
}

// Elements the value lacks are stored as undefined.
template <uint32_t COUNT>
JSValue set_components(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  JSValueConst from = arg(argc, argv, 0);
  // Writes into self in place and leaves elements from COUNT on alone: assigning [7, 8] to xy of
  // [1, 2, 3] gives [7, 8, 3]. The fetched reference is passed straight on, so no duplicate is
  // needed. A failure part way keeps the elements already written.
  for (uint32_t i = 0; i < COUNT; i++)
    if (JS_SetPropertyUint32(ctx, self, i, js_getpropertyuint32(ctx, from, i)) < 0) return JS_EXCEPTION;
  return JS_UNDEFINED;
}

// Installation order: the methods, then the accessors.
const js_member_entry js_array_funcs[] = {
    js_method("add", 1, js_array_add),
    js_method("sub", 1, js_array_sub),
    js_method("div", 1, js_array_div),
    js_method("scale", 1, js_array_scale),
    js_method("lerp", 2, js_array_lerp),
    js_getset("x", get_component<0>, set_component<0>),
    js_getset("y", get_component<1>, set_component<1>),
    js_getset("xy", get_components<2>, set_components<2>),
    js_getset("r", get_component<0>, set_component<0>),
    js_getset("g", get_component<1>, set_component<1>),
    js_getset("b", get_component<2>, set_component<2>),
    js_getset("a", get_component<3>, set_component<3>),
    js_getset("rgb", get_components<3>, set_components<3>),
    js_getset("rgba", get_components<4>, set_components<4>),
};

// The number itself takes the place that the first argument has in math.lerp; the two arguments
// follow in the same order.
JSValue js_number_lerp(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  return number2js(ctx, math_lerp(js2number(ctx, self), number_arg(ctx, argc, argv, 0), number_arg(ctx, argc, argv, 1)));
}

const js_member_entry js_number_funcs[] = {
    js_method("lerp", 2, js_number_lerp),
};

// Methods neither writable, enumerable nor configurable; accessors
// configurable and not enumerable.
void install_on_prototype(JSContext *ctx, JSValueConst global, const char *constructor, js_member_list list) {
  // The constructor is found by name on the global object, so this has to run while that name
  // still refers to the built-in one.
  JSValue ctor = JS_GetPropertyStr(ctx, global, constructor);
  JSValue proto = JS_GetPropertyStr(ctx, ctor, "prototype");
  set_members(ctx, proto, list, 0, JS_PROP_CONFIGURABLE);
  // Both lookups returned owned references; the members live on the prototype, which the engine
  // keeps alive itself.
  JS_FreeValue(ctx, proto);
  JS_FreeValue(ctx, ctor);
}

}  // namespace

JSValue js_math_use(JSContext *ctx) {
  JSValue math = JS_NewObject(ctx);
  if (JS_IsException(math)) return math;
  set_functions(ctx, math, MATH_FUNCTIONS);
  return math;
}

// The built-in prototypes belong to a context, so every context whose scripts use these members
// needs its own call. Number literals reach theirs through the ordinary prototype lookup on
// primitives.
void install_vector_members(JSContext *ctx) {
  JSValue global = JS_GetGlobalObject(ctx);
  install_on_prototype(ctx, global, "Array", {js_array_funcs, std::size(js_array_funcs)});
  install_on_prototype(ctx, global, "Number", {js_number_funcs, std::size(js_number_funcs)});
  JS_FreeValue(ctx, global);
}
