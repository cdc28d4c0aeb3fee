// The blob class and the `blob` module; the host accessors the plug-in uses.
#include <cmath>
#include <cstdint>
#include <mutex>
#include "blob.h"
#include "host/funclist.h"

// Stays 0 until ensure_blob_class first runs; get_blob relies on that. The id is shared by all
// runtimes in the process.
JSClassID js_blob_class_id;

namespace {

// The script object owns its blob, so the blob is released together with the object.
void js_blob_finalizer(JSRuntime *, JSValue val) { blob_free(static_cast<blob *>(JS_GetOpaque(val, js_blob_class_id))); }

const JSClassDef blob_class = {
    .class_name = "BlobClass",
    .finalizer = js_blob_finalizer,
};

// Registers the class in ctx's runtime and gives ctx its empty prototype,
// each the first time it is needed there.
void ensure_blob_class(JSContext *ctx) {
  static std::once_flag id_once;
  // Runtimes may live on different threads, and the id must be assigned only once for the whole
  // process.
  std::call_once(id_once, [] { JS_NewClassID(&js_blob_class_id); });
  JSRuntime *rt = JS_GetRuntime(ctx);
  if (!JS_IsRegisteredClass(rt, js_blob_class_id)) JS_NewClass(rt, js_blob_class_id, &blob_class);
  // JS_GetClassProto returns a new reference, which has to be freed when the prototype already
  // exists. JS_SetClassProto takes over the reference to the new object.
  JSValue proto = JS_GetClassProto(ctx, js_blob_class_id);
  if (JS_IsNull(proto))
    JS_SetClassProto(ctx, js_blob_class_id, JS_NewObject(ctx));
  else
    JS_FreeValue(ctx, proto);
}

// Null for anything that is not a blob object, with no exception raised; callers throw their own
// error.
blob *get_blob(JSValueConst v) {
  if (!js_blob_class_id) return nullptr;
  return static_cast<blob *>(JS_GetOpaque(v, js_blob_class_id));
}

// Casting a double outside int64_t is undefined, so such values, infinities included, go to the
// nearest end and NaN becomes 0. Fractions are cut off: 12.7 gives 12.
int64_t saturate(double x) {
  if (!(x == x)) return 0;
  if (x >= 0x1p63) return INT64_MAX;
  if (x <= -0x1p63) return INT64_MIN;
  return (int64_t)x;
}

// A number argument as a count of bits: negative counts are 0.
uint64_t bit_count(JSContext *ctx, JSValueConst v) {
  double x = 0;
  JS_ToFloat64(ctx, &x, v);
  int64_t n = saturate(x);
  return n < 0 ? 0 : (uint64_t)n;
}

// Turns a null blob into an out-of-memory exception, so callers can pass a constructor's result
// straight in.
JSValue wrap_new(JSContext *ctx, blob *b) {
  if (!b) return JS_ThrowOutOfMemory(ctx);
  return js_blob_wrap(ctx, b);
}

JSValue make_range(JSContext *ctx, int argc, JSValueConst *argv) {
  if (!JS_IsObject(argv[0])) return JS_ThrowTypeError(ctx, "blob.make: invalid arguments");
  blob *src = get_blob(argv[0]);
  if (!src) return JS_ThrowTypeError(ctx, "blob.make: argument 1 not a blob");
  // Bounds that are missing or not numbers fall back to the whole source, from bit 0 to its
  // length.
  uint64_t from = argc > 1 && JS_IsNumber(argv[1]) ? bit_count(ctx, argv[1]) : 0;
  uint64_t to = argc > 2 && JS_IsNumber(argv[2]) ? bit_count(ctx, argv[2]) : src->length;
  // A reversed range becomes an empty one: from 8 to 4 is treated as 8 to 8.
  if (to < from) to = from;
  return wrap_new(ctx, blob_new_range(src, from, to));
}

// Chooses by argument: none gives an empty blob, a number alone a blob made for that many bits, a
// number with a boolean a filled one. Everything else goes to make_range, which also rejects a
// number followed by a non-boolean, as a number is no object.
JSValue js_blob_make(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (argc == 0) return wrap_new(ctx, blob_new(0));
  if (JS_IsNumber(argv[0])) {
    if (argc == 1) return wrap_new(ctx, blob_new(bit_count(ctx, argv[0])));
    if (JS_IsBool(argv[1])) return wrap_new(ctx, blob_new_filled(bit_count(ctx, argv[0]), JS_VALUE_GET_BOOL(argv[1])));
  }
  return make_range(ctx, argc, argv);
}

JSValue js_blob_write_bit(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (argc < 2) return JS_ThrowTypeError(ctx, "blob.write_bit(blob, logical) requires 2 arguments");
  blob *b = get_blob(argv[0]);
  if (!b) return JS_ThrowTypeError(ctx, "blob.write_bit: argument 1 not a blob");
  // Any value is accepted by its truthiness; a failed conversion, -1, counts as false.
  if (blob_write_bit(b, JS_ToBool(ctx, argv[1]) > 0) < 0)
    return JS_ThrowTypeError(ctx, "blob.write_bit: cannot write (maybe stone or OOM)");
  return JS_UNDEFINED;
}

JSValue js_blob_read_logical(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (argc < 2) return JS_ThrowTypeError(ctx, "blob.read_logical(blob, from) requires 2 arguments");
  blob *b = get_blob(argv[0]);
  if (!b) return JS_ThrowTypeError(ctx, "blob.read_logical: argument 1 not a blob");
  double x;
  if (JS_ToFloat64(ctx, &x, argv[1]) < 0) return JS_EXCEPTION;
  int64_t pos = saturate(x);
  // A position that is negative or that blob_read_bit refuses gives null, not an exception. NaN
  // reads bit 0.
  int bit = pos < 0 ? -1 : blob_read_bit(b, (uint64_t)pos);
  return bit < 0 ? JS_NULL : JS_NewBool(ctx, bit);
}

JSValue js_blob_stone(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (argc < 1) return JS_ThrowTypeError(ctx, "blob.stone(blob) requires 1 argument");
  blob *b = get_blob(argv[0]);
  if (!b) return JS_ThrowTypeError(ctx, "blob.stone: argument not a blob");
  blob_stone(b);
  return JS_UNDEFINED;
}

JSValue js_blob_length(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (argc < 1) return JS_ThrowTypeError(ctx, "blob.length(blob) requires 1 argument");
  blob *b = get_blob(argv[0]);
  if (!b) return JS_ThrowTypeError(ctx, "blob.length: argument not a blob");
  // The length is in bits, not bytes.
  return JS_NewInt64(ctx, (int64_t)b->length);
}

// Never throws: without an argument the answer is false.
JSValue js_blob_isblob(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return JS_NewBool(ctx, argc > 0 && js_is_blob(ctx, argv[0]));
}

// Both the module exports and the object from js_blob_use are built from this table, so one entry
// serves both.
const js_function_entry js_blob_funcs[] = {
    {"make", 3, js_blob_make},
    {"write_bit", 2, js_blob_write_bit},
    {"read_logical", 2, js_blob_read_logical},
    {"stone", 1, js_blob_stone},
    {"length", 1, js_blob_length},
    {"isblob", 1, js_blob_isblob},
};

// Runs when the module is evaluated. It sets the exports that js_init_module_blob declared from
// the same table, as QuickJS accepts only declared names.
int blob_module_init(JSContext *ctx, JSModuleDef *m) {
  ensure_blob_class(ctx);
  return set_function_exports(ctx, m, js_blob_funcs);
}

// What a stone blob of no bits points to: not null, so "empty" differs
// from "not a blob".
uint8_t no_bytes[1];

}  // namespace

extern "C" {

// Gives bytes only for a stone blob; one that can still be written is treated like a non-blob,
// with null and size 0. The pointer belongs to the blob, so the value must be kept alive while it
// is used. 13 bits count as 2 bytes.
void *js_get_blob_data(JSContext *, size_t *size, JSValueConst v) {
  blob *b = get_blob(v);
  if (!b || !b->stone) {
    *size = 0;
    return nullptr;
  }
  *size = (size_t)(b->length / 8 + (b->length % 8 != 0));
  return b->data ? b->data : no_bytes;
}

int js_is_blob(JSContext *, JSValueConst v) { return get_blob(v) != nullptr; }

JSValue js_new_blob_stoned_copy(JSContext *ctx, const void *bytes, size_t count) {
  return wrap_new(ctx, blob_new_stoned_copy(bytes, count));
}

// Takes ownership of b in every case: if the object cannot be created, b is freed here, so the
// caller must not free it.
JSValue js_blob_wrap(JSContext *ctx, blob *b) {
  ensure_blob_class(ctx);
  JSValue obj = JS_NewObjectClass(ctx, (int)js_blob_class_id);
  if (JS_IsException(obj)) {
    blob_free(b);
    return obj;
  }
  JS_SetOpaque(obj, b);
  return obj;
}

// Each call builds a new object, and the caller owns the returned reference.
JSValue js_blob_use(JSContext *ctx) {
  ensure_blob_class(ctx);
  JSValue obj = JS_NewObject(ctx);
  set_functions(ctx, obj, js_blob_funcs);
  return obj;
}

JSModuleDef *js_init_module_blob(JSContext *ctx, const char *module_name) {
  // Export names must be declared before the module is linked; their values follow in
  // blob_module_init.
  JSModuleDef *m = JS_NewCModule(ctx, module_name, blob_module_init);
  if (!m || declare_function_exports(ctx, m, js_blob_funcs) < 0) return nullptr;
  return m;
}

}  // extern "C"
