// The nota value mapping and the `nota` module. The decoder reads buffers
// from network peers and scripts, so every count is checked against the
// bytes left before anything is built from it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "script_engine/quickjs_additions.h"
#include "host/funclist.h"
#include "nota.h"
#include "host/exception.h"

namespace {

// Where a value sits in its holder: the root (key ""), an index or a name.
struct value_key {
  enum { ROOT, INDEX, NAME } kind;
  uint32_t index;
  JSAtom name;
};

JSValue key_value(JSContext *ctx, const value_key &key) {
  switch (key.kind) {
    case value_key::INDEX:
      return JS_NewInt64(ctx, key.index);
    case value_key::NAME:
      return JS_AtomToString(ctx, key.name);
    default:
      return JS_NewString(ctx, "");
  }
}

// Calls a replacer or reviver; its result replaces v unless it throws.
JSValue transform(JSContext *ctx, JSValueConst fn, JSValueConst holder, const value_key &key, JSValue v) {
  JSValue args[2] = {key_value(ctx, key), v};
  JSValue r = JS_Call(ctx, fn, holder, 2, args);
  JS_FreeValue(ctx, args[0]);
  if (JS_IsException(r)) {
    uncaught_exception(ctx, r);
    return v;
  }
  JS_FreeValue(ctx, v);
  return r;
}

// No encoding grows past this: a count beyond it (a sparse array's length)
// fails at once instead of writing for minutes.
const uint64_t MAX_ENCODING_BYTES = (uint64_t)1 << 28;

struct encoder {
  JSContext *ctx;
  JSValueConst replacer;
  nota_buffer nb;
  std::vector<void *> visiting;
  bool cycle;
  bool too_deep;
  bool too_large;
  JSAtom to_json;
  JSAtom length;
};

bool encode_failed(const encoder &e) { return e.cycle || e.too_deep || e.too_large; }

// False, marking the encoding too large, when n more bytes would not fit.
bool room_for(encoder &e, uint64_t n) {
  if (n <= MAX_ENCODING_BYTES - std::min<uint64_t>(e.nb.count, MAX_ENCODING_BYTES)) return true;
  e.too_large = true;
  return false;
}

void encode_value(encoder &e, JSValueConst holder, const value_key &key, JSValue v, int depth);

// A value read from an object: a throwing getter counts as undefined.
JSValue settle(JSContext *ctx, JSValue v) {
  if (!JS_IsException(v)) return v;
  uncaught_exception(ctx, v);
  return JS_UNDEFINED;
}

void encode_text(encoder &e, JSValueConst v) {
  size_t len;
  const char *s = JS_ToCStringLen(e.ctx, &len, v);
  if (!s) {
    uncaught_exception(e.ctx, JS_EXCEPTION);
    nota_write_sym(&e.nb, NOTA_NULL);
    return;
  }
  if (room_for(e, len)) nota_write_text_len(&e.nb, s, len);
  JS_FreeCString(e.ctx, s);
}

void encode_array_buffer(encoder &e, JSValueConst v) {
  size_t len;
  uint8_t *bytes = JS_GetArrayBuffer(e.ctx, &len, v);
  if (!bytes) {
    // A detached buffer holds nothing.
    JS_FreeValue(e.ctx, JS_GetException(e.ctx));
    len = 0;
  }
  if (room_for(e, len)) nota_write_blob(&e.nb, (uint64_t)len * 8, bytes);
}

void encode_array(encoder &e, JSValueConst arr, int depth) {
  JSValue length = settle(e.ctx, JS_GetProperty(e.ctx, arr, e.length));
  double len = 0;
  if (JS_IsNumber(length)) JS_ToFloat64(e.ctx, &len, length);
  JS_FreeValue(e.ctx, length);
  uint32_t count = !(len > 0) ? 0 : len > UINT32_MAX ? UINT32_MAX : (uint32_t)len;
  // Every element takes at least one byte.
  if (!room_for(e, count)) return;
  nota_write_array(&e.nb, count);
  for (uint32_t i = 0; i < count && !encode_failed(e); i++) {
    JSValue item = settle(e.ctx, JS_GetPropertyUint32(e.ctx, arr, i));
    encode_value(e, arr, value_key{value_key::INDEX, i, 0}, item, depth + 1);
  }
}

void free_property_names(JSContext *ctx, JSPropertyEnum *props, uint32_t len) {
  for (uint32_t i = 0; i < len; i++) JS_FreeAtom(ctx, props[i].atom);
  js_free(ctx, props);
}

void encode_record(encoder &e, JSValueConst obj, int depth) {
  JSContext *ctx = e.ctx;
  JSPropertyEnum *props;
  uint32_t len;
  if (JS_GetOwnPropertyNames(ctx, &props, &len, obj, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
    uncaught_exception(ctx, JS_EXCEPTION);
    nota_write_sym(&e.nb, NOTA_NULL);
    return;
  }
  // Each value is read once, so a getter cannot make the count disagree
  // with the pairs written.
  JSValue small[16];
  std::vector<JSValue> large(len > 16 ? len : 0);
  JSValue *values = len > 16 ? large.data() : small;
  uint64_t count = 0;
  for (uint32_t i = 0; i < len; i++) {
    values[i] = settle(ctx, JS_GetProperty(ctx, obj, props[i].atom));
    count += !JS_IsFunction(ctx, values[i]);
  }
  nota_write_record(&e.nb, count);
  for (uint32_t i = 0; i < len; i++) {
    if (JS_IsFunction(ctx, values[i]) || encode_failed(e)) {
      JS_FreeValue(ctx, values[i]);
      continue;
    }
    JSValue name = JS_AtomToString(ctx, props[i].atom);
    encode_text(e, name);
    JS_FreeValue(ctx, name);
    encode_value(e, obj, value_key{value_key::NAME, 0, props[i].atom}, values[i], depth + 1);
  }
  free_property_names(ctx, props, len);
}

// Objects other than ArrayBuffers; they stand on the visiting stack while
// their contents are written.
void encode_object(encoder &e, JSValueConst holder, const value_key &key, JSValueConst obj, int depth) {
  JSContext *ctx = e.ctx;
  void *self = JS_VALUE_GET_PTR(obj);
  for (void *seen : e.visiting) {
    if (seen == self) {
      e.cycle = true;
      return;
    }
  }
  if (depth >= NOTA_MAX_DEPTH) {
    e.too_deep = true;
    return;
  }
  e.visiting.push_back(self);
  int array = JS_IsArray(ctx, obj);
  JSValue to_json = array ? JS_UNDEFINED : settle(ctx, JS_GetProperty(ctx, obj, e.to_json));
  if (array > 0) {
    encode_array(e, obj, depth);
  } else if (JS_IsFunction(ctx, to_json)) {
    JSValue r = JS_Call(ctx, to_json, obj, 0, nullptr);
    if (JS_IsException(r)) {
      uncaught_exception(ctx, r);
      nota_write_sym(&e.nb, NOTA_NULL);
    } else {
      encode_value(e, holder, key, r, depth + 1);
    }
  } else {
    encode_record(e, obj, depth);
  }
  JS_FreeValue(ctx, to_json);
  e.visiting.pop_back();
}

// Writes v (which it frees) as the value under key in holder.
void encode_value(encoder &e, JSValueConst holder, const value_key &key, JSValue v, int depth) {
  JSContext *ctx = e.ctx;
  if (!JS_IsUndefined(e.replacer)) v = transform(ctx, e.replacer, holder, key, v);
  switch (JS_VALUE_GET_NORM_TAG(v)) {
    case JS_TAG_INT:
      nota_write_int_buf(&e.nb, JS_VALUE_GET_INT(v));
      break;
    case JS_TAG_FLOAT64:
      nota_write_number(&e.nb, JS_VALUE_GET_FLOAT64(v));
      break;
    case JS_TAG_BOOL:
      nota_write_sym(&e.nb, JS_VALUE_GET_BOOL(v) ? NOTA_TRUE : NOTA_FALSE);
      break;
    case JS_TAG_STRING:
      encode_text(e, v);
      break;
    case JS_TAG_OBJECT:
      if (JS_IsArrayBuffer(v))
        encode_array_buffer(e, v);
      else
        encode_object(e, holder, key, v, depth);
      break;
    default:
      nota_write_sym(&e.nb, NOTA_NULL);
      break;
  }
  if (e.nb.count > MAX_ENCODING_BYTES) e.too_large = true;
  JS_FreeValue(ctx, v);
}

// Encodes into e.nb; false on a cycle or too deep a value.
bool encode_root(encoder &e, JSValueConst value) {
  nota_buffer_init(&e.nb, 128);
  e.to_json = JS_NewAtom(e.ctx, "toJSON");
  e.length = JS_NewAtom(e.ctx, "length");
  encode_value(e, JS_UNDEFINED, value_key{value_key::ROOT, 0, 0}, JS_DupValue(e.ctx, value), 0);
  JS_FreeAtom(e.ctx, e.to_json);
  JS_FreeAtom(e.ctx, e.length);
  return !encode_failed(e);
}

struct decoder {
  JSContext *ctx;
  JSValueConst reviver;
  const uint8_t *end;
  bool malformed;
  // What the runtime's memory limit leaves; values are charged against it
  // by their counts before they are built.
  uint64_t budget;
};

// Least bytes a decoded value takes in the runtime: its own record, and
// each element, property, code point or byte it holds.
const uint64_t OBJECT_COST = 64;
const uint64_t STRING_COST = 16;
const uint64_t ELEMENT_COST = 16;
const uint64_t PROPERTY_COST = 32;

uint64_t memory_budget(JSContext *ctx) {
  JSMemoryUsage m;
  JS_FillMemoryState(JS_GetRuntime(ctx), &m);
  uint64_t limit = static_cast<uint64_t>(m.malloc_limit);
  uint64_t used = m.malloc_size > 0 ? static_cast<uint64_t>(m.malloc_size) : 0;
  return used < limit ? limit - used : 0;
}

// False, with the engine's out-of-memory error pending, when the value
// cannot fit in what is left.
bool charge(decoder &d, uint64_t base, uint64_t count, uint64_t each) {
  uint64_t cost = base + (count > (UINT64_MAX - base) / each ? UINT64_MAX - base : count * each);
  if (cost > d.budget) {
    JS_ThrowOutOfMemory(d.ctx);
    return false;
  }
  d.budget -= cost;
  return true;
}

// JS_EXCEPTION marks failure: malformed input (d.malformed set, nothing
// pending) or an engine error such as out of memory (pending).
JSValue fail(decoder &d) {
  d.malformed = true;
  return JS_EXCEPTION;
}

JSValue decode_value(decoder &d, const uint8_t *&pos, JSValueConst holder, const value_key &key, int depth);

JSValue decode_int(decoder &d, const uint8_t *&pos) {
  int64_t n;
  const uint8_t *next = nota_read_int(&n, pos, d.end);
  if (!next) return fail(d);
  pos = next;
  return JS_NewInt64(d.ctx, n);
}

JSValue decode_float(decoder &d, const uint8_t *&pos) {
  double x;
  const uint8_t *next = nota_read_float(&x, pos, d.end);
  if (!next) return fail(d);
  pos = next;
  if (x >= INT32_MIN && x <= INT32_MAX && x == (double)(int32_t)x && !(x == 0 && std::signbit(x)))
    return JS_NewInt32(d.ctx, (int32_t)x);
  return JS_NewFloat64(d.ctx, x);
}

JSValue decode_sym(decoder &d, const uint8_t *&pos) {
  int sym;
  const uint8_t *next = nota_read_sym(&sym, pos, d.end);
  if (!next) return fail(d);
  pos = next;
  if (sym == NOTA_TRUE) return JS_TRUE;
  if (sym == NOTA_FALSE) return JS_FALSE;
  return JS_UNDEFINED;
}

JSValue decode_blob(decoder &d, const uint8_t *&pos) {
  uint64_t bits;
  const uint8_t *next = nota_read_num(&bits, pos, d.end);
  if (!next) return fail(d);
  uint64_t n = bits / 8 + (bits % 8 != 0);
  if (n > (uint64_t)(d.end - next)) return fail(d);
  if (!charge(d, OBJECT_COST, n, 1)) return JS_EXCEPTION;
  pos = next + n;
  return JS_NewArrayBufferCopy(d.ctx, next, (size_t)n);
}

// Texts of code points below 0x80 are their own UTF-8; others are
// converted by the reader.
JSValue decode_text(decoder &d, const uint8_t *&pos, JSAtom *atom) {
  uint64_t points;
  const uint8_t *next = nota_read_num(&points, pos, d.end);
  if (!next || points > (uint64_t)(d.end - next)) return fail(d);
  if (!charge(d, STRING_COST, points, 1)) return JS_EXCEPTION;
  if (nota_is_ascii(next, (size_t)points)) {
    pos = next + points;
    const char *s = reinterpret_cast<const char *>(next);
    if (atom) {
      *atom = JS_NewAtomLen(d.ctx, s, (size_t)points);
      return *atom == JS_ATOM_NULL ? JS_EXCEPTION : JS_UNDEFINED;
    }
    return JS_NewStringLen(d.ctx, s, (size_t)points);
  }
  char *text;
  size_t len;
  next = nota_read_text(&text, &len, pos, d.end);
  if (!next) return fail(d);
  pos = next;
  JSValue r = JS_UNDEFINED;
  if (atom) {
    *atom = JS_NewAtomLen(d.ctx, text, len);
    if (*atom == JS_ATOM_NULL) r = JS_EXCEPTION;
  } else {
    r = JS_NewStringLen(d.ctx, text, len);
  }
  free(text);
  return r;
}

JSValue decode_array(decoder &d, const uint8_t *&pos, int depth) {
  uint64_t count;
  const uint8_t *next = nota_read_array(&count, pos, d.end);
  // Every element takes at least one byte.
  if (!next || count > (uint64_t)(d.end - next) || depth >= NOTA_MAX_DEPTH) return fail(d);
  if (!charge(d, OBJECT_COST, count, ELEMENT_COST)) return JS_EXCEPTION;
  pos = next;
  JSValue arr = JS_NewArray(d.ctx);
  if (JS_IsException(arr)) return arr;
  for (uint32_t i = 0; i < count; i++) {
    JSValue item = decode_value(d, pos, arr, value_key{value_key::INDEX, i, 0}, depth + 1);
    if (JS_IsException(item) || JS_DefinePropertyValueUint32(d.ctx, arr, i, item, JS_PROP_C_W_E) < 0) {
      JS_FreeValue(d.ctx, arr);
      return JS_EXCEPTION;
    }
  }
  return arr;
}

JSValue decode_record(decoder &d, const uint8_t *&pos, int depth) {
  uint64_t count;
  const uint8_t *next = nota_read_record(&count, pos, d.end);
  // Every pair takes at least two bytes.
  if (!next || count > (uint64_t)(d.end - next) / 2 || depth >= NOTA_MAX_DEPTH) return fail(d);
  if (!charge(d, OBJECT_COST, count, PROPERTY_COST)) return JS_EXCEPTION;
  pos = next;
  JSValue obj = JS_NewObject(d.ctx);
  if (JS_IsException(obj)) return obj;
  for (uint64_t i = 0; i < count; i++) {
    JSAtom name = JS_ATOM_NULL;
    JSValue item = JS_EXCEPTION;
    if (pos < d.end && (*pos & 0x70) == NOTA_TEXT) {
      if (!JS_IsException(decode_text(d, pos, &name)))
        item = decode_value(d, pos, obj, value_key{value_key::NAME, 0, name}, depth + 1);
    } else {
      fail(d);
    }
    // Defined, not set, so "__proto__" stays an own property.
    bool ok = !JS_IsException(item) && JS_DefinePropertyValue(d.ctx, obj, name, item, JS_PROP_C_W_E) >= 0;
    JS_FreeAtom(d.ctx, name);
    if (!ok) {
      JS_FreeValue(d.ctx, obj);
      return JS_EXCEPTION;
    }
  }
  return obj;
}

JSValue decode_value(decoder &d, const uint8_t *&pos, JSValueConst holder, const value_key &key, int depth) {
  if (pos >= d.end) return fail(d);
  JSValue v;
  switch (*pos & 0x70) {
    case NOTA_BLOB:
      v = decode_blob(d, pos);
      break;
    case NOTA_TEXT:
      v = decode_text(d, pos, nullptr);
      break;
    case NOTA_ARR:
      v = decode_array(d, pos, depth);
      break;
    case NOTA_REC:
      v = decode_record(d, pos, depth);
      break;
    case NOTA_INT:
      v = decode_int(d, pos);
      break;
    case NOTA_SYM:
      v = decode_sym(d, pos);
      break;
    default:
      v = decode_float(d, pos);
      break;
  }
  if (JS_IsException(v) || JS_IsUndefined(d.reviver)) return v;
  return transform(d.ctx, d.reviver, holder, key, v);
}

JSValue decode_root(JSContext *ctx, const uint8_t *bytes, size_t size, JSValueConst reviver) {
  if (!bytes) return JS_UNDEFINED;
  decoder d{ctx, reviver, bytes + size, false, memory_budget(ctx)};
  JSValue holder = JS_NewObject(ctx);
  const uint8_t *pos = bytes;
  JSValue v = decode_value(d, pos, holder, value_key{value_key::ROOT, 0, 0}, 0);
  JS_FreeValue(ctx, holder);
  if (JS_IsException(v) && d.malformed) return JS_UNDEFINED;
  return v;
}

JSValue js_nota_encode(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (argc < 1) return JS_ThrowTypeError(ctx, "nota.encode requires at least 1 argument");
  JSValueConst replacer = argc > 1 && JS_IsFunction(ctx, argv[1]) ? argv[1] : JS_UNDEFINED;
  encoder e{ctx, replacer, {}, {}, false, false, false, 0, 0};
  bool ok = encode_root(e, argv[0]);
  JSValue r;
  if (e.cycle)
    r = JS_ThrowReferenceError(ctx, "Tried to encode something to nota with a cycle.");
  else if (e.too_large)
    r = JS_ThrowRangeError(ctx, "Tried to encode something to nota too large.");
  else if (!ok)
    r = JS_ThrowRangeError(ctx, "Tried to encode something to nota nested too deeply.");
  else
    r = JS_NewArrayBufferCopy(ctx, e.nb.bytes, e.nb.count);
  nota_buffer_free(&e.nb);
  return r;
}

JSValue js_nota_decode(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (argc < 1 || !JS_IsArrayBuffer(argv[0])) return JS_UNDEFINED;
  size_t size;
  uint8_t *bytes = JS_GetArrayBuffer(ctx, &size, argv[0]);
  if (!bytes) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return JS_UNDEFINED;
  }
  if (argc < 2 || !JS_IsFunction(ctx, argv[1])) return decode_root(ctx, bytes, size, JS_UNDEFINED);
  // The reviver may detach or resize the buffer: decode from a copy.
  std::vector<uint8_t> copy(bytes, bytes + size);
  return decode_root(ctx, copy.data(), copy.size(), argv[1]);
}

const js_function_entry js_nota_funcs[] = {
    {"encode", 1, js_nota_encode},
    {"decode", 1, js_nota_decode},
};

int nota_module_init(JSContext *ctx, JSModuleDef *m) { return set_function_exports(ctx, m, js_nota_funcs); }

}  // namespace

extern "C" {

uint8_t *value2nota(JSContext *ctx, JSValueConst value, size_t *size) {
  encoder e{ctx, JS_UNDEFINED, {}, {}, false, false, false, 0, 0};
  if (!encode_root(e, value)) {
    nota_buffer_free(&e.nb);
    *size = 0;
    return nullptr;
  }
  *size = e.nb.count;
  return e.nb.bytes;
}

JSValue nota2value(JSContext *ctx, const void *bytes, size_t size) {
  return decode_root(ctx, static_cast<const uint8_t *>(bytes), size, JS_UNDEFINED);
}

JSValue js_nota_use(JSContext *ctx) {
  JSValue obj = JS_NewObject(ctx);
  set_functions(ctx, obj, js_nota_funcs);
  return obj;
}

JSModuleDef *js_init_module_nota(JSContext *ctx, const char *module_name) {
  JSModuleDef *m = JS_NewCModule(ctx, module_name, nota_module_init);
  if (!m || declare_function_exports(ctx, m, js_nota_funcs) < 0) return nullptr;
  return m;
}

}  // extern "C"
