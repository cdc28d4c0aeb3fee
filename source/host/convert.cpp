/*
 * Turns script values into native numbers, vectors, colours, rects and byte windows, and builds
 * script values from them. Property reads go through a few helpers that clear the exception of a
 * failed read and return a bare JS_EXCEPTION as a marker; number_of_read then turns that marker
 * into 0 and frees a successful read. The rect and length converters look their names up through
 * atoms that install_converter_atoms hangs on the runtime, and fall back to plain strings while
 * none are there. Binary values are recognised by class id, and their storage is handed out in
 * place, not copied.
 */
#include "host/convert.h"
#include "script_engine/quickjs_additions.h"
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The float values of 2π and 1/2π widened to double. Script angles count in turns and native ones
// in radians, so 0.25 becomes about 1.5708 and back.
const double TWO_PI_F = 6.2831854820251465;
const double INV_TWO_PI_F = 0.15915493667125702;

// JS_GetException takes the pending exception out of the context and hands over its reference, so
// freeing it leaves nothing pending.
void clear_exception(JSContext *ctx) { JS_FreeValue(ctx, JS_GetException(ctx)); }

// Reading a property of these throws, so they are never read.
bool unreadable(JSValueConst v) { return JS_IsUndefined(v) || JS_IsNull(v); }

// Ints and floats are answered from the tag alone. Undefined and symbols give 0 at once, as one
// would convert to NaN and the other would throw. The rest follow script rules: "12" gives 12,
// true gives 1, "abc" gives NaN and so 0.
double number_of(JSContext *ctx, JSValueConst v) {
  switch (JS_VALUE_GET_TAG(v)) {
    case JS_TAG_INT:
      return JS_VALUE_GET_INT(v);
    case JS_TAG_FLOAT64: {
      double d = JS_VALUE_GET_FLOAT64(v);
      return std::isnan(d) ? 0 : d;
    }
    case JS_TAG_UNDEFINED:
    case JS_TAG_SYMBOL:
      return 0;
  }
  double d;
  // For an object this can run script (valueOf, toString), which may throw; the value then counts
  // as 0.
  if (JS_ToFloat64(ctx, &d, v) < 0) {
    clear_exception(ctx);
    return 0;
  }
  return std::isnan(d) ? 0 : d;
}

// The element, or JS_EXCEPTION (with nothing pending) when the read failed.
JSValue element(JSContext *ctx, JSValueConst v, uint32_t i) {
  if (unreadable(v)) return JS_EXCEPTION;
  JSValue e = JS_GetPropertyUint32(ctx, v, i);
  // The exception is dropped but the JS_EXCEPTION tag stays, so callers can tell a failed read
  // from an element that is undefined.
  if (JS_IsException(e)) clear_exception(ctx);
  return e;
}

// Same contract as element: a new reference to free, or JS_EXCEPTION with nothing pending.
JSValue property(JSContext *ctx, JSValueConst v, const char *name) {
  if (unreadable(v)) return JS_EXCEPTION;
  JSValue p = JS_GetPropertyStr(ctx, v, name);
  if (JS_IsException(p)) clear_exception(ctx);
  return p;
}

// The names the rect and list converters read, interned once per runtime:
// looking a name up costs more than reading the property.
enum converter_name { NAME_X, NAME_Y, NAME_WIDTH, NAME_HEIGHT, NAME_ANCHOR_X, NAME_ANCHOR_Y, NAME_LENGTH, NAME_COUNT };
// Indexed by converter_name, so the order must match the enum.
const char *const CONVERTER_NAMES[NAME_COUNT] = {"x", "y", "width", "height", "anchor_x", "anchor_y", "length"};

struct converter_atoms {
  JSAtom atoms[NAME_COUNT];
};

// One id for the whole process, while the class itself is registered in each runtime that installs
// the atoms.
JSClassID converter_atoms_class = 0;

// Finalizer of the holder object. It has only the runtime at hand, hence JS_FreeAtomRT for the
// atoms.
void free_converter_atoms(JSRuntime *rt, JSValue holder) {
  auto *names = static_cast<converter_atoms *>(JS_GetOpaque(holder, converter_atoms_class));
  if (!names) return;
  // Unhooks the record before deleting it, so runtime_names gives null afterwards instead of a
  // dangling pointer and lookups go back to strings.
  if (JS_GetRuntimeOpaque(rt) == names) JS_SetRuntimeOpaque(rt, nullptr);
  for (JSAtom a : names->atoms) JS_FreeAtomRT(rt, a);
  delete names;
}

// Null until install_converter_atoms has succeeded. The cast holds only while nobody else stores a
// pointer of their own in the runtime.
const converter_atoms *runtime_names(JSContext *ctx) {
  return static_cast<const converter_atoms *>(JS_GetRuntimeOpaque(JS_GetRuntime(ctx)));
}

// Reads the same property with or without atoms; names may be null.
JSValue named_property(JSContext *ctx, JSValueConst v, const converter_atoms *names, converter_name name) {
  if (!names) return property(ctx, v, CONVERTER_NAMES[name]);
  if (unreadable(v)) return JS_EXCEPTION;
  JSValue p = JS_GetProperty(ctx, v, names->atoms[name]);
  if (JS_IsException(p)) clear_exception(ctx);
  return p;
}

// Consumes the result of a read; a failed read counts as 0.
double number_of_read(JSContext *ctx, JSValue p) {
  // JS_EXCEPTION carries no reference, so there is nothing to free on this path.
  if (JS_IsException(p)) return 0;
  double d = number_of(ctx, p);
  JS_FreeValue(ctx, p);
  return d;
}

// An index past the end reads as undefined and so as 0: [3] taken as two components gives 3 and 0.
double element_number(JSContext *ctx, JSValueConst v, uint32_t i) { return number_of_read(ctx, element(ctx, v, i)); }

double property_number(JSContext *ctx, JSValueConst v, const char *name) {
  return number_of_read(ctx, property(ctx, v, name));
}

double named_number(JSContext *ctx, JSValueConst v, const converter_atoms *names, converter_name name) {
  return number_of_read(ctx, named_property(ctx, v, names, name));
}

// The bounds are tested before the cast because casting an out-of-range double to an integer is
// undefined. Both bounds must themselves be exact in T.
template <typename T>
T saturate(double d, double lo, double hi) {
  if (std::isnan(d)) return 0;
  if (d <= lo) return static_cast<T>(lo);
  if (d >= hi) return static_cast<T>(hi);
  return static_cast<T>(d);
}

// Every script number made here goes through number2js's integer rule.
JSValue number_array(JSContext *ctx, const float *values, int n) {
  JSValue arr = JS_NewArray(ctx);
  // JS_SetPropertyUint32 takes over the new value's reference, so only the array is left to own.
  for (int i = 0; i < n; i++) JS_SetPropertyUint32(ctx, arr, i, number2js(ctx, values[i]));
  return arr;
}

// Length of a list to read, or -1 when it is too long to allocate for.
int list_length(JSContext *ctx, JSValueConst v) {
  int n = js_arrlen(ctx, v);
  // An object may carry any length of its own: {length: -5} is treated as empty.
  if (n < 0) return 0;
  // A huge length such as 1e10 arrives here saturated to 2147483647 and is refused too.
  return n > MAX_LIST_ELEMENTS ? -1 : n;
}

// Copies a list into malloc memory that the caller frees. *count is set last, so it stays 0 on
// each path that returns null.
template <typename T>
T *number_list(JSContext *ctx, JSValueConst v, size_t *count) {
  *count = 0;
  int n = list_length(ctx, v);
  if (n <= 0) return nullptr;
  T *out = static_cast<T *>(malloc(sizeof(T) * static_cast<size_t>(n)));
  if (!out) return nullptr;
  // Reading an element may run script that changes the list. The count was fixed beforehand, so
  // the writes stay inside the block and elements gone by then read as 0.
  for (int i = 0; i < n; i++) out[i] = static_cast<T>(element_number(ctx, v, i));
  *count = static_cast<size_t>(n);
  return out;
}

// Class ids of the typed arrays, learnt once from real objects: built-in
// class ids are the same in every runtime.
struct typed_array_classes {
  // first and last bound the range of typed array ids; float32 lies within it.
  JSClassID first, float32, last;
};

// Makes an empty array of the type just to read its class id; 0 means that failed.
JSClassID class_of_typed_array(JSContext *ctx, JSTypedArrayEnum type) {
  JSValue length = JS_NewInt32(ctx, 0);
  JSValue probe = JS_NewTypedArray(ctx, 1, &length, type);
  if (JS_IsException(probe)) {
    clear_exception(ctx);
    return 0;
  }
  JSClassID id = JS_GetClassID(probe);
  JS_FreeValue(ctx, probe);
  return id;
}

typed_array_classes typed_arrays(JSContext *ctx) {
  // Shared by all threads. last is stored last and tested first, so a thread that sees it set also
  // sees the other two. Two threads may probe at once, but both store the same ids.
  static std::atomic<JSClassID> first{0}, float32{0}, last{0};
  if (!last.load()) {
    typed_array_classes found = {class_of_typed_array(ctx, JS_TYPED_ARRAY_UINT8C),
                                 class_of_typed_array(ctx, JS_TYPED_ARRAY_FLOAT32),
                                 class_of_typed_array(ctx, JS_TYPED_ARRAY_FLOAT64)};
    // Nothing is cached after a failure, so the next call probes again.
    if (!found.first || !found.float32 || !found.last) return {0, 0, 0};
    first.store(found.first);
    float32.store(found.float32);
    last.store(found.last);
  }
  return {first.load(), float32.load(), last.load()};
}

// The window [offset, offset + length) of the buffer, or null when the buffer
// is detached or too short for it.
uint8_t *buffer_window(JSContext *ctx, JSValue buffer, double offset, double length, size_t *len) {
  size_t size = 0;
  uint8_t *base = JS_GetArrayBuffer(ctx, &size, buffer);
  // Consumes the caller's reference to the buffer. The pointer returned is borrowed and does not
  // keep the storage alive.
  JS_FreeValue(ctx, buffer);
  if (!base) {
    clear_exception(ctx);
    return nullptr;
  }
  // The sum is taken in doubles, where it cannot wrap around. With a buffer of 20 bytes, offset 8
  // and length 16 reach 24 and give null.
  if (offset < 0 || length < 0 || offset + length > static_cast<double>(size)) return nullptr;
  *len = static_cast<size_t>(length);
  return base + static_cast<size_t>(offset);
}

uint8_t *typed_array_bytes(JSContext *ctx, JSValueConst v, size_t *len) {
  size_t offset = 0, length = 0;
  JSValue buffer = JS_GetTypedArrayBuffer(ctx, v, &offset, &length, nullptr);
  if (JS_IsException(buffer)) {
    clear_exception(ctx);
    return nullptr;
  }
  // The window is checked against the buffer's present size, which may differ from the size when
  // the view was made.
  return buffer_window(ctx, buffer, static_cast<double>(offset), static_cast<double>(length), len);
}

// The engine has no accessor for a DataView's window; its own getters give it.
uint8_t *data_view_bytes(JSContext *ctx, JSValueConst v, size_t *len) {
  JSValue buffer = property(ctx, v, "buffer");
  if (JS_IsException(buffer)) return nullptr;
  // On a detached buffer the offset and length getters throw and read as 0; buffer_window then
  // finds the buffer detached and returns null.
  return buffer_window(ctx, buffer, property_number(ctx, v, "byteOffset"), property_number(ctx, v, "byteLength"), len);
}

// When the class ids could not be learnt, last is 0 and views count as not binary; a plain
// ArrayBuffer is still recognised.
bool is_binary(JSContext *ctx, JSValueConst v) {
  if (!JS_IsObject(v)) return false;
  if (JS_IsArrayBuffer(v)) return true;
  typed_array_classes ta = typed_arrays(ctx);
  JSClassID id = JS_GetClassID(v);
  // The engine numbers DataView right after the last typed array.
  return ta.last && id >= ta.first && id <= ta.last + 1;
}

// The length is dropped, so callers of js2floatarray must learn the element count some other way.
float *float32_storage(JSContext *ctx, JSValueConst v) {
  size_t len = 0;
  return reinterpret_cast<float *>(typed_array_bytes(ctx, v, &len));
}

}  // namespace

uint8_t *js2bytes(JSContext *ctx, JSValueConst v, size_t *len, bool *binary) {
  *len = 0;
  bool known = is_binary(ctx, v);
  // Set before the bytes are fetched, so a detached buffer gives null with *binary true, while a
  // value of another kind gives null with false.
  if (binary) *binary = known;
  if (!known) return nullptr;
  if (JS_IsArrayBuffer(v)) {
    uint8_t *p = JS_GetArrayBuffer(ctx, len, v);
    if (!p) clear_exception(ctx);
    return p;
  }
  // is_binary has let through only ids from first to last + 1, so an id above last here is a
  // DataView.
  uint8_t *p = JS_GetClassID(v) <= typed_arrays(ctx).last ? typed_array_bytes(ctx, v, len) : data_view_bytes(ctx, v, len);
  if (!p) *len = 0;
  return p;
}

void install_converter_atoms(JSContext *ctx) {
  JSRuntime *rt = JS_GetRuntime(ctx);
  // Makes repeated calls harmless: a further context of the same runtime shares the atoms already
  // installed.
  if (JS_GetRuntimeOpaque(rt)) return;
  static std::once_flag once;
  // The id is drawn once per process even when several threads install at the same time; the
  // registration below is repeated per runtime.
  std::call_once(once, [] { JS_NewClassID(&converter_atoms_class); });
  JSClassDef def = {"converter_atoms", free_converter_atoms, nullptr, nullptr, nullptr};
  if (!JS_IsRegisteredClass(rt, converter_atoms_class) && JS_NewClass(rt, converter_atoms_class, &def) < 0) return;
  JSValue holder = JS_NewObjectProtoClass(ctx, JS_NULL, converter_atoms_class);
  if (JS_IsException(holder)) {
    clear_exception(ctx);
    return;
  }
  auto *names = new converter_atoms;
  // The record is filled before JS_SetRuntimeOpaque publishes it, as the converters use it as soon
  // as it is there.
  for (int i = 0; i < NAME_COUNT; i++) names->atoms[i] = JS_NewAtom(ctx, CONVERTER_NAMES[i]);
  JS_SetOpaque(holder, names);
  JS_SetRuntimeOpaque(rt, names);
  // The class's prototype slot keeps the holder for the context's life, out
  // of every script's reach; freeing the context finalizes it.
  JS_SetClassProto(ctx, converter_atoms_class, holder);
}

// Fractions are cut toward zero: 2.9 gives 2, -2.9 gives -2, and 3e9 gives 2147483647.
int32_t double_to_i32(double d) { return saturate<int32_t>(d, -2147483648.0, 2147483647.0); }
uint32_t double_to_u32(double d) { return saturate<uint32_t>(d, 0.0, 4294967295.0); }

extern "C" double js2number(JSContext *ctx, JSValueConst v) { return number_of(ctx, v); }

extern "C" JSValue number2js(JSContext *ctx, double d) {
  // The range test comes first because the cast is undefined outside it; NaN fails it and stays a
  // double.
  if (d >= -2147483648.0 && d <= 2147483647.0) {
    int32_t i = static_cast<int32_t>(d);
    double back = i;
    // Compares bits rather than values, so that -0.0, which equals 0, keeps its sign as a double.
    // 3.0 becomes the integer 3 and 2.5 stays a double.
    if (memcmp(&back, &d, sizeof d) == 0) return JS_NewInt32(ctx, i);
  }
  return JS_NewFloat64(ctx, d);
}

// Does not use saturate: INT64_MAX has no exact double and would round up to 2^63, which no longer
// fits when cast back. Here 2^63 is the first value cut to INT64_MAX.
int64_t double_to_i64(double d) {
  if (std::isnan(d)) return 0;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  if (d >= 9223372036854775808.0) return INT64_MAX;
  return static_cast<int64_t>(d);
}

extern "C" int js2bool(JSContext *ctx, JSValueConst v) {
  // ToBoolean of a value cannot fail; -1 is only reported for JS_EXCEPTION.
  return JS_ToBool(ctx, v) > 0;
}

extern "C" double js2angle(JSContext *ctx, JSValueConst v) { return number_of(ctx, v) * TWO_PI_F; }

extern "C" JSValue angle2js(JSContext *ctx, double radians) { return number2js(ctx, radians * INV_TWO_PI_F); }

double js_getnum_str(JSContext *ctx, JSValueConst obj, const char *name) { return property_number(ctx, obj, name); }

double js_getnum_uint32(JSContext *ctx, JSValueConst arr, uint32_t index) {
  return element_number(ctx, arr, index);
}

// A missing property reads as undefined and so as false, the same as a failed read.
int JS_GETBOOL(JSContext *ctx, JSValueConst obj, const char *name) {
  JSValue p = property(ctx, obj, name);
  if (JS_IsException(p)) return 0;
  int b = js2bool(ctx, p);
  JS_FreeValue(ctx, p);
  return b;
}

JSValue js_getproperty(JSContext *ctx, JSValueConst obj, const char *name) {
  JSValue p = property(ctx, obj, name);
  // JS_EXCEPTION must not escape here: passed on to the engine it would announce an exception when
  // none is pending.
  return JS_IsException(p) ? JS_UNDEFINED : p;
}

JSValue js_getpropertyuint32(JSContext *ctx, JSValueConst arr, uint32_t index) {
  JSValue e = element(ctx, arr, index);
  return JS_IsException(e) ? JS_UNDEFINED : e;
}

// Works for anything with a length property, strings included. The result can be negative when an
// object says so; list_length turns that into 0.
int js_arrlen(JSContext *ctx, JSValueConst v) {
  if (JS_IsUndefined(v)) return 0;
  return double_to_i32(named_number(ctx, v, runtime_names(ctx), NAME_LENGTH));
}

char *js2strdup(JSContext *ctx, JSValueConst v) {
  size_t len = 0;
  const char *s = js2cstring(ctx, v);
  if (!s) return nullptr;
  // Measured up to the first NUL, so text containing one is copied only that far.
  len = strlen(s);
  char *copy = static_cast<char *>(malloc(len + 1));
  if (copy) memcpy(copy, s, len + 1);
  JS_FreeCString(ctx, s);
  return copy;
}

const char *js2cstring(JSContext *ctx, JSValueConst v) {
  // Converting a symbol to text throws, so it is ruled out beforehand; other values may still
  // throw from their own toString.
  if (JS_IsSymbol(v)) return nullptr;
  const char *s = JS_ToCString(ctx, v);
  if (!s) clear_exception(ctx);
  return s;
}

HMM_Vec2 js2vec2(JSContext *ctx, JSValueConst v) {
  return {static_cast<float>(element_number(ctx, v, 0)), static_cast<float>(element_number(ctx, v, 1))};
}

HMM_Vec3 js2vec3(JSContext *ctx, JSValueConst v) {
  return {static_cast<float>(element_number(ctx, v, 0)), static_cast<float>(element_number(ctx, v, 1)),
          static_cast<float>(element_number(ctx, v, 2))};
}

// An array gives the three components; any other value is one number used for all three, so 2
// gives {2, 2, 2}.
HMM_Vec3 js2vec3f(JSContext *ctx, JSValueConst v) {
  if (JS_IsArray(ctx, v) > 0) return js2vec3(ctx, v);
  float n = static_cast<float>(number_of(ctx, v));
  return {n, n, n};
}

HMM_Vec4 js2vec4(JSContext *ctx, JSValueConst v) {
  return {static_cast<float>(element_number(ctx, v, 0)), static_cast<float>(element_number(ctx, v, 1)),
          static_cast<float>(element_number(ctx, v, 2)), static_cast<float>(element_number(ctx, v, 3))};
}

// Elements are in the order x, y, z, w.
HMM_Quat js2quat(JSContext *ctx, JSValueConst v) { return HMM_QV4(js2vec4(ctx, v)); }

JSValue vec22js(JSContext *ctx, float x, float y) {
  float values[] = {x, y};
  return number_array(ctx, values, 2);
}

JSValue vec32js(JSContext *ctx, float x, float y, float z) {
  float values[] = {x, y, z};
  return number_array(ctx, values, 3);
}

JSValue vec3f2js(JSContext *ctx, float x, float y, float z) { return vec32js(ctx, x, y, z); }

JSValue vec42js(JSContext *ctx, HMM_Vec4 v) {
  float values[] = {v.X, v.Y, v.Z, v.W};
  return number_array(ctx, values, 4);
}

JSValue quat2js(JSContext *ctx, HMM_Quat q) { return vec42js(ctx, {q.X, q.Y, q.Z, q.W}); }

// Euclidean length: [3, 4] sums 9 + 16 = 25 and gives 5. An empty list or a negative length gives
// 0.
double arr_vec_length(JSContext *ctx, JSValueConst v) {
  int n = js_arrlen(ctx, v);
  // Two to four elements are summed in float, the precision of the native vectors; other lengths
  // use double.
  if (n >= 2 && n <= 4) {
    float sum = 0;
    for (int i = 0; i < n; i++) {
      float e = static_cast<float>(element_number(ctx, v, i));
      sum += e * e;
    }
    return sqrtf(sum);
  }
  double sum = 0;
  for (int i = 0; i < n; i++) {
    double d = element_number(ctx, v, i);
    sum += d * d;
  }
  return sqrt(sum);
}

float *js2floats(JSContext *ctx, JSValueConst v, size_t *count) { return number_list<float>(ctx, v, count); }

double *js2doubles(JSContext *ctx, JSValueConst v, size_t *count) { return number_list<double>(ctx, v, count); }

float *js2floatarray(JSContext *ctx, JSValueConst v) {
  JSClassID f32 = typed_arrays(ctx).float32;
  // An id of 0 means it could not be learnt; the first test keeps it from matching a value without
  // a class, and the elements are copied instead.
  if (f32 && JS_GetClassID(v) == f32) return float32_storage(ctx, v);
  size_t count = 0;
  return js2floats(ctx, v, &count);
}

std::vector<HMM_Vec2> js2cpvec2arr(JSContext *ctx, JSValueConst v) {
  std::vector<HMM_Vec2> points;
  int n = list_length(ctx, v);
  if (n <= 0) return points;
  points.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    JSValue e = element(ctx, v, i);
    // An element that cannot be read still takes a place as {0, 0}, so points keep the indices
    // they have in the script list.
    points.push_back(JS_IsException(e) ? HMM_Vec2{0, 0} : js2vec2(ctx, e));
    // Also reached with JS_EXCEPTION, which holds no reference, so freeing it does nothing.
    JS_FreeValue(ctx, e);
  }
  return points;
}

JSValue vecarr2js(JSContext *ctx, const HMM_Vec2 *points, size_t count) {
  JSValue arr = JS_NewArray(ctx);
  for (size_t i = 0; i < count; i++)
    JS_SetPropertyUint32(ctx, arr, static_cast<uint32_t>(i), vec22js(ctx, points[i].X, points[i].Y));
  return arr;
}

JSValue ints2js(JSContext *ctx, const std::vector<int32_t> &ints) {
  JSValue arr = JS_NewArray(ctx);
  for (size_t i = 0; i < ints.size(); i++) JS_SetPropertyUint32(ctx, arr, static_cast<uint32_t>(i), JS_NewInt32(ctx, ints[i]));
  return arr;
}

// Undefined means opaque white. A list of three gets alpha 1, so [1, 0, 0] is opaque red.
HMM_Vec4 js2color(JSContext *ctx, JSValueConst v) {
  if (JS_IsUndefined(v)) return {1, 1, 1, 1};
  HMM_Vec4 c = {static_cast<float>(element_number(ctx, v, 0)), static_cast<float>(element_number(ctx, v, 1)),
            static_cast<float>(element_number(ctx, v, 2)), 1};
  JSValue a = element(ctx, v, 3);
  // A failed read of the alpha gives 0, unlike a missing one. Null therefore becomes {0, 0, 0, 0}.
  if (JS_IsException(a)) {
    c.W = 0;
  } else if (!JS_IsUndefined(a)) {
    c.W = static_cast<float>(number_of(ctx, a));
    JS_FreeValue(ctx, a);
  }
  return c;
}

SDL_FColor js2SDL_FColor(JSContext *ctx, JSValueConst v) {
  HMM_Vec4 c = js2color(ctx, v);
  return {c.X, c.Y, c.Z, c.W};
}

JSValue color2js(JSContext *ctx, HMM_Vec4 c) { return vec42js(ctx, c); }

SDL_FRect js2rect(JSContext *ctx, JSValueConst v) {
  if (JS_IsUndefined(v)) return {0, 0, 1, 1};
  const converter_atoms *names = runtime_names(ctx);
  float x = static_cast<float>(named_number(ctx, v, names, NAME_X));
  float y = static_cast<float>(named_number(ctx, v, names, NAME_Y));
  float w = static_cast<float>(named_number(ctx, v, names, NAME_WIDTH));
  float h = static_cast<float>(named_number(ctx, v, names, NAME_HEIGHT));
  float ax = static_cast<float>(named_number(ctx, v, names, NAME_ANCHOR_X));
  float ay = static_cast<float>(named_number(ctx, v, names, NAME_ANCHOR_Y));
  return {fmaf(-ax, w, x), fmaf(-ay, h, y), w, h};
}

// Position and size are truncated before the anchor is applied, and the corner once more after it:
// x 10.9, width 5 and anchor_x 0.5 give 10 - 2.5 = 7.5, so 7.
SDL_Rect js2irect(JSContext *ctx, JSValueConst v) {
  if (JS_IsUndefined(v)) return {0, 0, 1, 1};
  const converter_atoms *names = runtime_names(ctx);
  int x = double_to_i32(named_number(ctx, v, names, NAME_X));
  int y = double_to_i32(named_number(ctx, v, names, NAME_Y));
  int w = double_to_i32(named_number(ctx, v, names, NAME_WIDTH));
  int h = double_to_i32(named_number(ctx, v, names, NAME_HEIGHT));
  float ax = static_cast<float>(named_number(ctx, v, names, NAME_ANCHOR_X));
  float ay = static_cast<float>(named_number(ctx, v, names, NAME_ANCHOR_Y));
  float rx = static_cast<float>(x) - ax * static_cast<float>(w);
  float ry = static_cast<float>(y) - ay * static_cast<float>(h);
  return {double_to_i32(rx), double_to_i32(ry), w, h};
}

// Defined rather than set: a new object has nothing to call on the way.
JSValue rect2js(JSContext *ctx, SDL_FRect r) {
  JSValue obj = JS_NewObject(ctx);
  if (JS_IsException(obj)) return obj;
  const float values[] = {r.x, r.y, r.w, r.h};
  const converter_atoms *names = runtime_names(ctx);
  // One index serves values, atoms and names, which relies on x, y, width and height being the
  // first four enumerators in that order.
  for (int i = NAME_X; i <= NAME_HEIGHT; i++) {
    JSValue v = number2js(ctx, values[i]);
    if (names)
      JS_DefinePropertyValue(ctx, obj, names->atoms[i], v, JS_PROP_C_W_E);
    else
      JS_DefinePropertyValueStr(ctx, obj, CONVERTER_NAMES[i], v, JS_PROP_C_W_E);
  }
  return obj;
}

// Only the position goes through the matrix; width and height are kept, so a scale in m does not
// resize the rect. The height is then taken off y: a pure translation by (10, 20) moves the rect
// (1, 2, 3, 4) to (11, 18, 3, 4).
SDL_FRect transform_rect(const float m[9], float x, float y, float w, float h) {
  float tx = m[0] * x + m[3] * y + m[6];
  float ty = m[1] * x + m[4] * y + m[7];
  return {tx, ty - h, w, h};
}

HMM_Vec2 transform_point(SDL_Renderer *renderer, HMM_Vec2 offset, float x, float y) {
  SDL_FRect logical = {0, 0, 0, 0};
  SDL_GetRenderLogicalPresentationRect(renderer, &logical);
  // Flips y within the logical height before the offset is taken off: with height 720 and offset
  // (10, 20), the point (50, 100) becomes (40, 600).
  return {x - offset.X, (logical.h - y) - offset.Y};
}

// A property that is missing or cannot be read gives {0, 0}.
HMM_Vec2 js_getvec2_str(JSContext *ctx, JSValueConst obj, const char *name) {
  JSValue v = js_getproperty(ctx, obj, name);
  HMM_Vec2 out = js2vec2(ctx, v);
  JS_FreeValue(ctx, v);
  return out;
}

// A failed read arrives as undefined, so it gives opaque white like a missing property; a property
// that is null gives zeros.
HMM_Vec4 js_getcolor_str(JSContext *ctx, JSValueConst obj, const char *name) {
  JSValue v = js_getproperty(ctx, obj, name);
  HMM_Vec4 out = js2color(ctx, v);
  JS_FreeValue(ctx, v);
  return out;
}

// Missing or unreadable gives the unit rect {0, 0, 1, 1}, by js2rect's rule for undefined.
SDL_FRect js_getrect_str(JSContext *ctx, JSValueConst obj, const char *name) {
  JSValue v = js_getproperty(ctx, obj, name);
  SDL_FRect out = js2rect(ctx, v);
  JS_FreeValue(ctx, v);
  return out;
}
