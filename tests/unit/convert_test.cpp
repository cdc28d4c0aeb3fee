/*
 * Checks the conversions between script values and C++ numbers, vectors, colours, rectangles,
 * lists and text. A typical test evaluates a script snippet, passes the value to a converter,
 * compares the result and frees the value, since the converters leave it with the caller. Bad
 * input must give a default, and expect_clean then confirms that no exception is left behind. Each
 * test runs twice, with and without the interned names, and must give the same results both ways.
 */
#include <gtest/gtest.h>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include "support/script_test.h"
#include "host/convert.h"

namespace {

// Run with the interned names that actors have (true) and without them.
class Convert : public ScriptTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // The names are installed into a context, so the base class has to create it first.
    if (GetParam()) install_converter_atoms(ctx);
  }

  // A converter that failed quietly but left its exception pending would make some later,
  // unrelated script call look as if it had thrown.
  void expect_clean(const char *src) { EXPECT_FALSE(JS_HasException(ctx)) << "exception left pending by " << src; }
};

// Comparing with == would take -0.0 for 0.0 and would find NaN unequal to itself.
bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

TEST_P(Convert, Number2jsKeepsIntegersOnlyWhenExact) {
  // A value gets the integer tag when a 32-bit integer holds it exactly. 2147483647 does and
  // 2147483648 is one too many. -0.0 stays a float because an integer would lose its sign.
  struct {
    double in;
    bool integer;
  } cases[] = {
      {3.0, true},           {-0.0, false},          {2147483648.0, false}, {0.1, false},
      {-2147483648.0, true}, {2147483647.0, true},   {-2147483649.0, false}, {NAN, false},
      {INFINITY, false},     {1e300, false},         {0.0, true},
  };
  for (auto &c : cases) {
    JSValue v = number2js(ctx, c.in);
    EXPECT_EQ(JS_VALUE_GET_TAG(v) == JS_TAG_INT, c.integer) << c.in;
    double back = 0;
    JS_ToFloat64(ctx, &back, v);
    EXPECT_TRUE(same_bits(back, c.in) || (std::isnan(back) && std::isnan(c.in))) << c.in;
  }
}

TEST_P(Convert, Js2numberReadsZerosForWhatIsNotANumber) {
  struct {
    const char *src;
    double expected;
  } cases[] = {
      {"undefined", 0},
      {"'abc'", 0},
      {"NaN", 0},
      {"'12'", 12},
      {"true", 1},
      {"null", 0},
      {"Symbol('s')", 0},
      {"({valueOf() { throw new Error('no'); }})", 0},
      {"({valueOf() { return 2.5; }})", 2.5},
      {"[]", 0},
      {"[7]", 7},
      {"-Infinity", -INFINITY},
      {"0.1", 0.1},
  };
  for (auto &c : cases) {
    JSValue v = eval(c.src);
    EXPECT_EQ(js2number(ctx, v), c.expected) << c.src;
    expect_clean(c.src);
    JS_FreeValue(ctx, v);
  }
}

TEST_P(Convert, Js2boolIsTruthiness) {
  struct {
    const char *src;
    // These are the script's own truth rules and not a number test: '0' and [] are true although
    // both convert to 0.
    int expected;
  } cases[] = {{"0", 0}, {"''", 0}, {"NaN", 0}, {"null", 0}, {"undefined", 0}, {"'0'", 1},
               {"[]", 1}, {"Symbol()", 1}, {"-1", 1}, {"({})", 1}};
  for (auto &c : cases) {
    JSValue v = eval(c.src);
    EXPECT_EQ(js2bool(ctx, v), c.expected) << c.src;
    expect_clean(c.src);
    JS_FreeValue(ctx, v);
  }
}

TEST_P(Convert, AnglesUseSinglePrecisionConstants) {
  // A quarter turn in double precision would be 1.5707963267948966. The larger number comes from a
  // single-precision constant, and matching it exactly keeps angles as scripts already see them.
  EXPECT_EQ(js2angle(ctx, JS_NewFloat64(ctx, 0.25)), 1.5707963705062866);
  JSValue back = angle2js(ctx, 1.5707963705062866);
  double turns = 0;
  JS_ToFloat64(ctx, &turns, back);
  // The way back does not cancel exactly, so an angle that is read and written again may differ
  // slightly from its start.
  EXPECT_NE(turns, 0.25);
  EXPECT_NEAR(turns, 0.25, 1e-7);
  JSValue sym = eval("Symbol()");
  EXPECT_EQ(js2angle(ctx, sym), 0);
  expect_clean("js2angle(Symbol())");
  JS_FreeValue(ctx, sym);
}

enum vector_kind { VEC2, VEC3, VEC3F, VEC4, QUAT, COLOR, RECT, IRECT };

struct vector_case {
  vector_kind kind;
  const char *src;
  // Components a kind does not have are left out of the table and are therefore zero, matching the
  // zeroed output array.
  float expected[4];
};

// One element that throws must cost that element alone: it reads as 0 and the others keep their
// values.
const char *THROWING_ELEMENT0 =
    "(() => { const a = [1, 2, 3, 4]; Object.defineProperty(a, 0, {get() { throw 1; }}); return a; })()";
// An alpha that throws gives 0, while an alpha that is absent gives 1.
const char *THROWING_ALPHA =
    "(() => { const a = [0.5, 0.5, 0.5]; Object.defineProperty(a, 3, {get() { throw 1; }}); return a; })()";

// Missing and wrong input differ by kind. VEC3F spreads one number over all three components. A
// colour is white for undefined, all zero for null, and has alpha 1 when just the alpha is
// missing. A rectangle is the unit square for undefined and subtracts its anchor: x 10 with width
// 4 and anchor 0.5 gives 10 - 2 = 8. IRECT cuts toward zero, so -3.7 becomes -3 and not -4.
const vector_case VECTOR_CASES[] = {
    {VEC2, "[1, 2]", {1, 2}},
    {VEC2, "[1]", {1, 0}},
    {VEC2, "({x: 1, y: 2})", {0, 0}},
    {VEC2, "null", {0, 0}},
    {VEC2, "undefined", {0, 0}},
    {VEC2, "5", {0, 0}},
    {VEC2, "'34'", {3, 4}},
    {VEC2, "[Symbol(), 'x']", {0, 0}},
    {VEC2, "[NaN, 0.1]", {0, 0.1f}},
    {VEC2, THROWING_ELEMENT0, {0, 2}},
    {VEC3, "[1, 2, 3, 4]", {1, 2, 3}},
    {VEC3, "[1, 2]", {1, 2, 0}},
    {VEC3F, "2", {2, 2, 2}},
    {VEC3F, "[1, 2]", {1, 2, 0}},
    {VEC3F, "Symbol()", {0, 0, 0}},
    {VEC3F, "null", {0, 0, 0}},
    {VEC3F, "'3'", {3, 3, 3}},
    {VEC4, "[1, 2, 3, 4]", {1, 2, 3, 4}},
    {VEC4, THROWING_ELEMENT0, {0, 2, 3, 4}},
    {QUAT, "[0, 0, 0, 1]", {0, 0, 0, 1}},
    {COLOR, "undefined", {1, 1, 1, 1}},
    {COLOR, "[0.5, 0.5, 0.5]", {0.5f, 0.5f, 0.5f, 1}},
    {COLOR, "[1, 0, 0, 0]", {1, 0, 0, 0}},
    {COLOR, "[2, -1, 0]", {2, -1, 0, 1}},
    {COLOR, "null", {0, 0, 0, 0}},
    {COLOR, "5", {0, 0, 0, 1}},
    {COLOR, "[1, 1, 1, NaN]", {1, 1, 1, 0}},
    {COLOR, THROWING_ALPHA, {0.5f, 0.5f, 0.5f, 0}},
    {RECT, "undefined", {0, 0, 1, 1}},
    {RECT, "({x: 10, y: 10, width: 4, height: 2, anchor_x: 0.5, anchor_y: 1})", {8, 8, 4, 2}},
    {RECT, "({width: 3})", {0, 0, 3, 0}},
    {RECT, "null", {0, 0, 0, 0}},
    {RECT, "[1, 2, 3, 4]", {0, 0, 0, 0}},
    {RECT, "({get x() { throw 1; }, y: 1, width: 2, height: 3})", {0, 1, 2, 3}},
    {RECT, "({x: Symbol(), y: '5', width: 2, height: 3})", {0, 5, 2, 3}},
    // One rounding: 1 - (1/3 in single precision) * 3 is -2^-25, not 0.
    {RECT, "({x: 1, width: 3, anchor_x: 1 / 3, height: 1})", {-2.9802322387695312e-08f, 0, 3, 1}},
    {IRECT, "undefined", {0, 0, 1, 1}},
    {IRECT, "({x: 10.9, y: 10.9, width: 4.9, height: 2.9, anchor_x: 0.5, anchor_y: 1})", {8, 8, 4, 2}},
    {IRECT, "({x: NaN, y: -3.7, width: 2, height: 1})", {0, -3, 2, 1}},
    {IRECT, "null", {0, 0, 0, 0}},
};

void convert(JSContext *ctx, vector_kind kind, JSValueConst v, float out[4]) {
  switch (kind) {
    case VEC2: {
      HMM_Vec2 r = js2vec2(ctx, v);
      out[0] = r.X, out[1] = r.Y;
      break;
    }
    case VEC3: {
      HMM_Vec3 r = js2vec3(ctx, v);
      out[0] = r.X, out[1] = r.Y, out[2] = r.Z;
      break;
    }
    case VEC3F: {
      HMM_Vec3 r = js2vec3f(ctx, v);
      out[0] = r.X, out[1] = r.Y, out[2] = r.Z;
      break;
    }
    case VEC4:
    case QUAT: {
      // Both kinds share the four-component output, but js2vec4 is called for VEC4 alone, so a
      // QUAT case tests nothing but js2quat.
      HMM_Vec4 r = kind == VEC4 ? js2vec4(ctx, v) : HMM_Vec4{0, 0, 0, 0};
      if (kind == QUAT) {
        HMM_Quat q = js2quat(ctx, v);
        r = {q.X, q.Y, q.Z, q.W};
      }
      out[0] = r.X, out[1] = r.Y, out[2] = r.Z, out[3] = r.W;
      break;
    }
    case COLOR: {
      SDL_FColor c = js2SDL_FColor(ctx, v);
      out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
      break;
    }
    case RECT: {
      SDL_FRect r = js2rect(ctx, v);
      out[0] = r.x, out[1] = r.y, out[2] = r.w, out[3] = r.h;
      break;
    }
    case IRECT: {
      SDL_Rect r = js2irect(ctx, v);
      out[0] = static_cast<float>(r.x), out[1] = static_cast<float>(r.y), out[2] = static_cast<float>(r.w),
      out[3] = static_cast<float>(r.h);
      break;
    }
  }
}

TEST_P(Convert, VectorsColoursAndRects) {
  for (auto &c : VECTOR_CASES) {
    JSValue v = eval(c.src);
    float out[4] = {0, 0, 0, 0};
    convert(ctx, c.kind, v, out);
    // The comparison is exact on purpose. 0.1 must arrive as the nearest single-precision value,
    // with no other rounding on the way.
    for (int i = 0; i < 4; i++) EXPECT_EQ(out[i], c.expected[i]) << c.src << " component " << i;
    expect_clean(c.src);
    JS_FreeValue(ctx, v);
  }
}

TEST_P(Convert, IntegerRectsSaturate) {
  // Casting a double outside the integer's range is undefined in C++, so the converter has to
  // clamp before it casts. NaN has no nearest end and becomes 0.
  JSValue v = eval("({x: 1e20, y: -1e20, width: 1e20, height: NaN})");
  SDL_Rect r = js2irect(ctx, v);
  EXPECT_EQ(r.x, INT_MAX);
  EXPECT_EQ(r.y, INT_MIN);
  EXPECT_EQ(r.w, INT_MAX);
  EXPECT_EQ(r.h, 0);
  JS_FreeValue(ctx, v);
  struct {
    double in;
    int32_t i32;
    uint32_t u32;
  } cases[] = {{NAN, 0, 0},           {-1.5, -1, 0},       {1e10, INT_MAX, UINT32_MAX},
               {-1e10, INT_MIN, 0},   {4294967295.9, INT_MAX, UINT32_MAX}, {65.99, 65, 65}};
  for (auto &c : cases) {
    EXPECT_EQ(double_to_i32(c.in), c.i32) << c.in;
    EXPECT_EQ(double_to_u32(c.in), c.u32) << c.in;
  }
}

TEST_P(Convert, Rect2jsRoundTrips) {
  // The object carries no anchor, which reads as 0, so the position comes back unshifted.
  JSValue obj = rect2js(ctx, {1.5f, -2, 3, 4});
  SDL_FRect back = js2rect(ctx, obj);
  EXPECT_EQ(back.x, 1.5f);
  EXPECT_EQ(back.y, -2);
  EXPECT_EQ(back.w, 3);
  EXPECT_EQ(back.h, 4);
  EXPECT_EQ(json(obj), "{\"x\":1.5,\"y\":-2,\"width\":3,\"height\":4}");
}

TEST_P(Convert, OutputsAreIntegersWhenExact) {
  EXPECT_EQ(json(vec22js(ctx, 1.0f, 2.0f)), "[1,2]");
  EXPECT_EQ(json(vec32js(ctx, 0.5f, -0.0f, 3)), "[0.5,0,3]");
  // JSON prints -0 as 0, so the text above cannot show whether the sign was kept. The tag can:
  // -0.0 stays a float while 1 becomes an integer.
  JSValue arr = vec22js(ctx, -0.0f, 1);
  JSValue e0 = JS_GetPropertyUint32(ctx, arr, 0);
  EXPECT_EQ(JS_VALUE_GET_TAG(e0), JS_TAG_FLOAT64);
  JSValue e1 = JS_GetPropertyUint32(ctx, arr, 1);
  EXPECT_EQ(JS_VALUE_GET_TAG(e1), JS_TAG_INT);
  JS_FreeValue(ctx, arr);
  EXPECT_EQ(json(vec3f2js(ctx, 1, 2, 3)), "[1,2,3]");
  EXPECT_EQ(json(quat2js(ctx, {0, 0, 0, 1})), "[0,0,0,1]");
  EXPECT_EQ(json(color2js(ctx, {1, 0.25f, 0, 1})), "[1,0.25,0,1]");
  HMM_Vec2 points[] = {{1, 2}, {0.5f, 3}};
  EXPECT_EQ(json(vecarr2js(ctx, points, 2)), "[[1,2],[0.5,3]]");
  EXPECT_EQ(json(ints2js(ctx, {})), "[]");
  EXPECT_EQ(json(ints2js(ctx, {3, -4})), "[3,-4]");
}

TEST_P(Convert, LengthsAndListReads) {
  struct {
    const char *src;
    // A length is clamped to an int: 1e20 gives INT_MAX, 2.9 gives 2, and NaN or a throwing getter
    // gives 0. Whoever loops over it must still expect a huge count.
    int length;
  } lengths[] = {{"undefined", 0},        {"'abc'", 3},      {"[1, 2, 3]", 3}, {"null", 0}, {"5", 0},
                 {"({length: 1e20})", INT_MAX}, {"({length: NaN})", 0}, {"({length: 2.9})", 2},
                 {"({get length() { throw 1; }})", 0}};
  for (auto &c : lengths) {
    JSValue v = eval(c.src);
    EXPECT_EQ(js_arrlen(ctx, v), c.length) << c.src;
    expect_clean(c.src);
    JS_FreeValue(ctx, v);
  }
  struct {
    const char *src;
    // The length covers all elements, not just the first three: five ones give the root of 5, and
    // [1, 2, 2] gives the root of 9.
    double length;
  } norms[] = {{"[3, 4]", 5}, {"[1, 1, 1, 1, 1]", sqrt(5.0)}, {"[]", 0}, {"[1, 2, 2]", 3}, {"[1]", 1},
               {"null", 0}};
  for (auto &c : norms) {
    JSValue v = eval(c.src);
    EXPECT_EQ(arr_vec_length(ctx, v), c.length) << c.src;
    expect_clean(c.src);
    JS_FreeValue(ctx, v);
  }
}

TEST_P(Convert, NumberLists) {
  JSValue v = eval("[1, '2', null, Symbol(), 0.1]");
  size_t n = 0;
  // The list is a malloc'd block that the caller frees, with its count written to n. Unreadable
  // elements become 0 and keep their place, so the indexes still match the script's array.
  float *f = js2floats(ctx, v, &n);
  ASSERT_EQ(n, 5u);
  EXPECT_EQ(f[0], 1);
  EXPECT_EQ(f[1], 2);
  EXPECT_EQ(f[2], 0);
  EXPECT_EQ(f[3], 0);
  EXPECT_EQ(f[4], 0.1f);
  free(f);
  double *d = js2doubles(ctx, v, &n);
  ASSERT_EQ(n, 5u);
  // The double list must not pass through single precision, where 0.1 would change.
  EXPECT_EQ(d[4], 0.1);
  free(d);
  expect_clean("number lists");
  JS_FreeValue(ctx, v);

  // An array-like that claims an absurd length gives no list instead of
  // an allocation the size of its claim.
  const char *empties[] = {"undefined", "({length: 1e20})", "({length: -4})", "[]", "null"};
  for (const char *src : empties) {
    JSValue e = eval(src);
    // Starting from 99 catches a converter that returns null without setting the count.
    n = 99;
    EXPECT_EQ(js2floats(ctx, e, &n), nullptr) << src;
    EXPECT_EQ(n, 0u) << src;
    expect_clean(src);
    JS_FreeValue(ctx, e);
  }
}

TEST_P(Convert, Float32ArraysAreReadInPlace) {
  // The view starts one element in, so p[0] is buf[1]. The global buf keeps the memory alive and
  // lets the script see what is written through the pointer.
  JSValue view = eval("globalThis.buf = new Float32Array([1, 2, 3, 4]); buf.subarray(1)");
  float *p = js2floatarray(ctx, view);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 2);
  p[0] = 9;
  JSValue seen = eval("buf[1]");
  EXPECT_EQ(js2number(ctx, seen), 9);
  // The pointer led into the script's own memory, so it is not passed to free. In the two cases
  // below the result is a copy, which the caller must free.
  JS_FreeValue(ctx, view);

  JSValue plain = eval("[5, 6]");
  float *copy = js2floatarray(ctx, plain);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy[0], 5);
  EXPECT_EQ(copy[1], 6);
  free(copy);
  JS_FreeValue(ctx, plain);

  // An Int32Array holds other bits than floats, so it has to be converted element by element and
  // cannot be used in place.
  JSValue other = eval("new Int32Array([5, 6])");
  float *ints = js2floatarray(ctx, other);
  ASSERT_NE(ints, nullptr);
  EXPECT_EQ(ints[1], 6);
  free(ints);
  JS_FreeValue(ctx, other);
  expect_clean("js2floatarray");
}

TEST_P(Convert, PointLists) {
  // A short point is filled with 0, and an entry that is no point becomes (0, 0). The result keeps
  // four entries, so positions still match the input.
  JSValue v = eval("[[1, 2], [3], 7, null]");
  std::vector<HMM_Vec2> points = js2cpvec2arr(ctx, v);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points[0].X, 1);
  EXPECT_EQ(points[0].Y, 2);
  EXPECT_EQ(points[1].X, 3);
  EXPECT_EQ(points[1].Y, 0);
  EXPECT_EQ(points[2].X, 0);
  EXPECT_EQ(points[3].Y, 0);
  JS_FreeValue(ctx, v);
  JSValue empty = eval("[]");
  EXPECT_TRUE(js2cpvec2arr(ctx, empty).empty());
  EXPECT_TRUE(js2cpvec2arr(ctx, JS_NULL).empty());
  expect_clean("js2cpvec2arr");
  JS_FreeValue(ctx, empty);
}

TEST_P(Convert, PropertyReadsOwnTheirValues) {
  // A getter's fresh object must survive a collection while the caller holds it.
  JSValue obj = eval("({get p() { return {v: 42}; }, q: 'x'})");
  // Nothing but the returned reference holds the getter's object, so a borrowed value would be
  // gone after the collection below.
  JSValue p = js_getproperty(ctx, obj, "p");
  JS_RunGC(rt);
  EXPECT_EQ(js_getnum_str(ctx, p, "v"), 42);
  JS_FreeValue(ctx, p);
  JSValue arr = eval("[{v: 1}]");
  JSValue e = js_getpropertyuint32(ctx, arr, 0);
  // The array goes first, leaving the element alive through the reference just obtained.
  JS_FreeValue(ctx, arr);
  JS_RunGC(rt);
  EXPECT_EQ(js_getnum_str(ctx, e, "v"), 1);
  JS_FreeValue(ctx, e);
  // A script reading a property of null would throw. These helpers return undefined, and the
  // number and boolean forms give 0.
  EXPECT_TRUE(JS_IsUndefined(js_getproperty(ctx, JS_NULL, "p")));
  EXPECT_TRUE(JS_IsUndefined(js_getpropertyuint32(ctx, JS_UNDEFINED, 0)));
  EXPECT_EQ(js_getnum_uint32(ctx, JS_NULL, 0), 0);
  EXPECT_EQ(JS_GETBOOL(ctx, obj, "q"), 1);
  EXPECT_EQ(JS_GETBOOL(ctx, JS_NULL, "q"), 0);
  expect_clean("property reads");
  JS_FreeValue(ctx, obj);
}

TEST_P(Convert, TextsOfValuesWithoutText) {
  const char *cases[] = {"Symbol('s')", "({toString() { throw 1; }})"};
  for (const char *src : cases) {
    JSValue v = eval(src);
    // Null means that no text could be made. The value undefined does have a text, "undefined", as
    // the last lines check.
    EXPECT_EQ(js2cstring(ctx, v), nullptr) << src;
    EXPECT_EQ(js2strdup(ctx, v), nullptr) << src;
    expect_clean(src);
    JS_FreeValue(ctx, v);
  }
  char *s = js2strdup(ctx, JS_UNDEFINED);
  EXPECT_STREQ(s, "undefined");
  free(s);
}

TEST_P(Convert, TransformRectAndPoint) {
  // Translation by (10, 20) with x scaled by 2, column-major.
  const float m[9] = {2, 0, 0, 0, 1, 0, 10, 20, 1};
  // The matrix applies to the corner: x is 2 * 1 + 10 = 12 and y is 2 + 20 = 22, less the height
  // of 4, which gives 18. Width and height come back as given, without the scale of 2.
  SDL_FRect r = transform_rect(m, 1, 2, 3, 4);
  EXPECT_EQ(r.x, 12);
  EXPECT_EQ(r.y, 18);
  EXPECT_EQ(r.w, 3);
  EXPECT_EQ(r.h, 4);

  SDL_Surface *target = SDL_CreateSurface(100, 50, SDL_PIXELFORMAT_RGBA8888);
  SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(target);
  ASSERT_NE(renderer, nullptr);
  // The expected point depends on this size: y 43 equals 50 - 2 - 5, so it is counted from the
  // opposite edge of the 50-high area, while x 9 is 10 - 1.
  SDL_SetRenderLogicalPresentation(renderer, 100, 50, SDL_LOGICAL_PRESENTATION_STRETCH);
  HMM_Vec2 p = transform_point(renderer, {1, 2}, 10, 5);
  EXPECT_EQ(p.X, 9);
  EXPECT_EQ(p.Y, 43);
  SDL_DestroyRenderer(renderer);
  SDL_DestroySurface(target);
}

// Bool() supplies false and true, which gives the two runs of each test.
INSTANTIATE_TEST_SUITE_P(InternedNames, Convert, ::testing::Bool());

}  // namespace
