/*
 * Binds zlib compression and zip archives to scripts: arguments become byte ranges, the kernels
 * work on them, and results return as ArrayBuffers, strings or wrapped objects. A zip reader
 * borrows the bytes of a script's ArrayBuffer, so its record holds that buffer and each call
 * checks that the bytes are still in place. Zip writers sit in one process-wide list under a
 * mutex, which lets them be finished by context, at exit or by their finalizer, in whichever order
 * these come. js_miniz_use has to run first, since it allocates the class ids and installs the
 * prototypes.
 */
#include "qjs-miniz/qjs_miniz.h"
#include <pthread.h>
#include <zlib.h>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include "host/args.h"
#include "host/funclist.h"
#include "qjs-miniz/zip_kernels.h"

// Both ids stay zero until the first js_miniz_use in the process and are then shared by every
// runtime.
JSClassID js_reader_id = 0;
JSClassID js_writer_id = 0;

namespace {

// Inflated output larger than this is refused: no script string or buffer
// holds more, and a small hostile stream must not claim more of the heap.
const size_t OUTPUT_MAX = (1u << 30) - 1;

// The reader points into the buffer's bytes without owning them, so the record keeps a counted
// reference to the buffer for as long as the reader exists.
struct reader_record {
  zip_memory_reader *reader;
  JSValue buffer;
};

// Open writers of every context, so they can be finished before their
// context goes away or the process ends.
struct writer_record {
  zip_file_writer *writer;
  // No reference is taken on the context; the pointer serves only for comparison in
  // miniz_close_writers.
  JSContext *owner;
  writer_record *prev;
  writer_record *next;
  bool listed;
};

// Guards the list head, the links and the listed flags. Where a writer's own lock is needed as
// well, this one is taken first; taking them the other way round could deadlock with the closing
// functions.
pthread_mutex_t writers_lock = PTHREAD_MUTEX_INITIALIZER;
writer_record *open_writers = nullptr;
std::once_flag exit_hook_once;

// The caller holds writers_lock. The listed flag makes a second call harmless, which matters
// because a closed writer is unlinked once by the closing function and again by its finalizer.
void unlink_writer_locked(writer_record *w) {
  if (!w->listed) return;
  // A record without a predecessor is the head, so the head itself has to move on.
  if (w->prev) w->prev->next = w->next;
  else open_writers = w->next;
  if (w->next) w->next->prev = w->prev;
  w->prev = w->next = nullptr;
  w->listed = false;
}

// New records go to the front. The record must arrive with a null prev, since only next is set
// here and unlinking takes a null prev to mean the head.
void link_writer(writer_record *w) {
  pthread_mutex_lock(&writers_lock);
  w->next = open_writers;
  if (open_writers) open_writers->prev = w;
  open_writers = w;
  w->listed = true;
  pthread_mutex_unlock(&writers_lock);
}

void run_close_all_writers() { miniz_close_all_writers(); }

// ---- Heap of the calling context -----------------------------------------

void *runtime_realloc(void *opaque, void *ptr, size_t size) {
  // These calls raise no script exception, so the kernels report BYTES_NO_MEMORY and the binding
  // throws. A null ptr asks for a fresh block.
  JSRuntime *rt = static_cast<JSRuntime *>(opaque);
  return ptr ? js_realloc_rt(rt, ptr, size) : js_malloc_rt(rt, size);
}

void runtime_free(void *opaque, void *ptr) {
  if (ptr) js_free_rt(static_cast<JSRuntime *>(opaque), ptr);
}

byte_allocator context_allocator(JSContext *ctx) {
  return {runtime_realloc, runtime_free, JS_GetRuntime(ctx)};
}

// Matches the allocator behind the bytes: they come from this runtime's heap and must return to
// it.
void free_buffer_bytes(JSRuntime *rt, void *, void *ptr) { js_free_rt(rt, ptr); }

// Hands heap bytes to a new ArrayBuffer (or string), which then owns them.
JSValue bytes_to_value(JSContext *ctx, uint8_t *bytes, size_t len, bool as_string) {
  // Strings are copied and the source bytes freed, whether or not the copy succeeded. Null bytes
  // stand for an empty result, which is how the kernels report zero output.
  if (as_string || !bytes) {
    JSValue v = !as_string ? JS_NewArrayBufferCopy(ctx, nullptr, 0)
                : bytes    ? JS_NewStringLen(ctx, reinterpret_cast<const char *>(bytes), len)
                           : JS_NewStringLen(ctx, "", 0);
    if (bytes) js_free(ctx, bytes);
    return v;
  }
  // No copy is made here: the ArrayBuffer adopts the block and releases it through
  // free_buffer_bytes.
  JSValue v = JS_NewArrayBuffer(ctx, bytes, len, free_buffer_bytes, nullptr, 0);
  // A failed creation has not adopted the block, so it is still ours to free.
  if (JS_IsException(v)) js_free(ctx, bytes);
  return v;
}

// The bytes of an ArrayBuffer, or null (with nothing pending) for any other value.
uint8_t *array_buffer_bytes(JSContext *ctx, JSValueConst v, size_t *len) {
  if (!JS_IsObject(v)) {
    *len = 0;
    return nullptr;
  }
  uint8_t *p = JS_GetArrayBuffer(ctx, len, v);
  // JS_GetArrayBuffer raises an exception for objects that are not ArrayBuffers and for detached
  // ones. It is dropped so that callers can raise their own message or treat the bytes as absent.
  if (!p) JS_FreeValue(ctx, JS_GetException(ctx));
  return p;
}

// ---- compress / decompress ------------------------------------------------

JSValue js_compress(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (argc < 1) return JS_ThrowTypeError(ctx, "compress needs a string or ArrayBuffer");
  const char *text = nullptr;
  const uint8_t *in = nullptr;
  size_t len = 0;
  // A string is compressed as its UTF-8 bytes. For a buffer, text stays null, and JS_FreeCString
  // accepts that.
  if (JS_IsString(argv[0])) {
    text = JS_ToCStringLen(ctx, &len, argv[0]);
    if (!text) return JS_EXCEPTION;
    in = reinterpret_cast<const uint8_t *>(text);
  } else {
    in = array_buffer_bytes(ctx, argv[0], &len);
    if (!in) return JS_ThrowTypeError(ctx, "Argument must be a string or ArrayBuffer");
  }
  // compressBound gives the worst-case size, so compress2 does not run short of room even on data
  // that will not shrink.
  uLong bound = compressBound(len);
  uint8_t *out = static_cast<uint8_t *>(js_malloc(ctx, bound));
  if (!out) {
    JS_FreeCString(ctx, text);
    return JS_EXCEPTION;
  }
  // Carries the capacity in and the real compressed length out.
  uLongf used = bound;
  int rc = compress2(out, &used, in, len, Z_DEFAULT_COMPRESSION);
  JS_FreeCString(ctx, text);
  if (rc != Z_OK) {
    js_free(ctx, out);
    return JS_ThrowInternalError(ctx, "miniz: compression failed (%d)", rc);
  }
  // Trims the worst-case block to its used length. If that fails the old block is still valid and
  // is handed on; the _rt call leaves no exception pending that would contradict the successful
  // return.
  uint8_t *fit = static_cast<uint8_t *>(js_realloc_rt(JS_GetRuntime(ctx), out, used ? used : 1));
  return bytes_to_value(ctx, fit ? fit : out, used, false);
}

JSValue js_decompress(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (argc < 1) return JS_ThrowTypeError(ctx, "decompress: need compressed ArrayBuffer");
  size_t len = 0;
  const uint8_t *in = array_buffer_bytes(ctx, argv[0], &len);
  if (!in) return JS_ThrowTypeError(ctx, "decompress: first arg must be an ArrayBuffer");
  // JS_ToBool returns -1 on an exception, so only a clear true selects a string.
  bool as_string = argc > 1 && JS_ToBool(ctx, argv[1]) > 0;
  uint8_t *out = nullptr;
  size_t out_len = 0;
  // The output uses the runtime's heap, so bytes_to_value can adopt it as it is.
  byte_status s = inflate_zlib(in, len, OUTPUT_MAX, context_allocator(ctx), &out, &out_len);
  if (s == BYTES_NO_MEMORY) return JS_ThrowOutOfMemory(ctx);
  if (s != BYTES_OK) return JS_ThrowInternalError(ctx, "miniz: decompression failed");
  return bytes_to_value(ctx, out, out_len, as_string);
}

// ---- zip reader ------------------------------------------------------------

void js_reader_finalizer(JSRuntime *rt, JSValue val) {
  reader_record *r = static_cast<reader_record *>(JS_GetOpaque(val, js_reader_id));
  // An object that never received its record has nothing to release.
  if (!r) return;
  // The reader goes first because it still points into the bytes that the buffer reference keeps
  // alive.
  zip_reader_close(r->reader);
  JS_FreeValueRT(rt, r->buffer);
  js_free_rt(rt, r);
}

void js_reader_mark(JSRuntime *rt, JSValueConst val, JS_MarkFunc *mark) {
  reader_record *r = static_cast<reader_record *>(JS_GetOpaque(val, js_reader_id));
  // Shows the collector the reference held in C memory; without it a cycle running through the
  // buffer and this reader could not be reclaimed.
  if (r) JS_MarkValue(rt, r->buffer, mark);
}

JSClassDef reader_class = {"zip reader", js_reader_finalizer, js_reader_mark};

// The reader of this, still over the bytes it indexed; null with an
// exception for another class, null without one when the bytes are gone.
zip_memory_reader *this_reader(JSContext *ctx, JSValueConst this_val, bool *failed) {
  reader_record *r = this_of<reader_record>(ctx, this_val, js_reader_id);
  *failed = !r;
  if (!r) return nullptr;
  size_t len = 0;
  // The address is fetched anew on each call, because a script can detach the buffer after opening
  // the archive. The reader is given out only if address and length still match what it indexed.
  uint8_t *data = array_buffer_bytes(ctx, r->buffer, &len);
  return data && zip_reader_over(r->reader, data, len) ? r->reader : nullptr;
}

JSValue js_reader_mod(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv) {
  bool failed;
  zip_memory_reader *r = this_reader(ctx, this_val, &failed);
  // Only a wrong `this` ends the call here. When the bytes are gone, r is null, and the call goes
  // on to answer undefined as it does for a missing entry.
  if (failed) return JS_EXCEPTION;
  const char *name = JS_ToCString(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  if (!name) return JS_EXCEPTION;
  time_t when = 0;
  bool found = r && zip_reader_modtime(r, name, &when);
  JS_FreeCString(ctx, name);
  // The time is in whole seconds since the Unix epoch.
  return found ? JS_NewInt64(ctx, static_cast<int64_t>(when)) : JS_UNDEFINED;
}

JSValue js_reader_exists(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv) {
  bool failed;
  zip_memory_reader *r = this_reader(ctx, this_val, &failed);
  if (failed) return JS_EXCEPTION;
  const char *name = JS_ToCString(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  if (!name) return JS_EXCEPTION;
  // An archive whose bytes are gone reports false, just as for an unknown name.
  bool found = r && zip_reader_has(r, name);
  JS_FreeCString(ctx, name);
  return JS_NewBool(ctx, found);
}

JSValue js_reader_slurp(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv) {
  bool failed;
  zip_memory_reader *r = this_reader(ctx, this_val, &failed);
  if (failed) return JS_EXCEPTION;
  const char *name = JS_ToCString(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  if (!name) return JS_EXCEPTION;
  bool as_string = argc > 1 && JS_ToBool(ctx, argv[1]) > 0;
  uint8_t *out = nullptr;
  size_t len = 0;
  // A vanished buffer is folded into BYTES_BAD_DATA, so it takes the same path as a missing or
  // damaged entry.
  byte_status s = r ? zip_reader_extract(r, name, OUTPUT_MAX, context_allocator(ctx), &out, &len) : BYTES_BAD_DATA;
  JS_FreeCString(ctx, name);
  if (s == BYTES_NO_MEMORY) return JS_ThrowOutOfMemory(ctx);
  // Missing, damaged and oversized entries all give undefined; only a memory shortage throws.
  if (s != BYTES_OK) return JS_UNDEFINED;
  return bytes_to_value(ctx, out, len, as_string);
}

// ---- zip writer ------------------------------------------------------------

void js_writer_finalizer(JSRuntime *rt, JSValue val) {
  writer_record *w = static_cast<writer_record *>(JS_GetOpaque(val, js_writer_id));
  if (!w) return;
  // The record must leave the list before it is freed, or a closing function on another thread
  // could follow a dangling pointer.
  pthread_mutex_lock(&writers_lock);
  unlink_writer_locked(w);
  pthread_mutex_unlock(&writers_lock);
  // Also finishes the archive if nothing has done so yet. It runs after writers_lock is released,
  // so writing the end of one archive does not hold up the list.
  zip_writer_free(w->writer);
  // The record comes from calloc and not from the script heap, hence plain free.
  free(w);
}

// The mark slot is null because a writer's record holds no script values.
JSClassDef writer_class = {"zip writer", js_writer_finalizer, nullptr};

JSValue js_writer_add_file(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv) {
  if (argc < 2) return JS_ThrowTypeError(ctx, "add_file requires (path, arrayBuffer)");
  writer_record *w = this_of<writer_record>(ctx, this_val, js_writer_id);
  if (!w) return JS_EXCEPTION;
  size_t name_len = 0;
  const char *path = JS_ToCStringLen(ctx, &name_len, argv[0]);
  if (!path) {
    // The conversion's own exception is dropped in favour of the TypeError below.
    JS_FreeValue(ctx, JS_GetException(ctx));
    return JS_ThrowTypeError(ctx, "Could not parse path argument");
  }
  // Takes the full converted length so that a NUL inside the name is noticed; a C string would
  // simply end there.
  if (!zip_entry_name_valid(path, name_len)) {
    JS_FreeCString(ctx, path);
    return JS_ThrowTypeError(ctx, "invalid zip entry name");
  }
  size_t len = 0;
  const uint8_t *data = array_buffer_bytes(ctx, argv[1], &len);
  if (!data) {
    JS_FreeCString(ctx, path);
    return JS_ThrowTypeError(ctx, "Second argument must be an ArrayBuffer");
  }
  // Gives false as well once the writer has been finished, so a late add_file throws instead of
  // reaching a closed archive.
  bool ok = zip_writer_add(w->writer, path, data, len);
  JS_FreeCString(ctx, path);
  if (!ok) return JS_ThrowInternalError(ctx, "Failed to add memory to zip");
  return JS_UNDEFINED;
}

// ---- module ------------------------------------------------------------

JSValue js_miniz_read(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  size_t len = 0;
  const uint8_t *data = argc > 0 ? array_buffer_bytes(ctx, argv[0], &len) : nullptr;
  // Unusable input is reported on standard output and as undefined, not as an exception, so
  // scripts have to test the result.
  if (!data) {
    printf("Could not create data.\n");
    return JS_UNDEFINED;
  }
  const char *error = "";
  zip_memory_reader *reader = zip_reader_open(data, len, &error);
  if (!reader) {
    printf("%s\n", error);
    return JS_UNDEFINED;
  }
  reader_record *r = static_cast<reader_record *>(js_malloc(ctx, sizeof(reader_record)));
  // js_malloc has already raised its exception when r is null, so JS_EXCEPTION matches what is
  // pending.
  JSValue obj = r ? JS_NewObjectClass(ctx, static_cast<int>(js_reader_id)) : JS_EXCEPTION;
  if (JS_IsException(obj)) {
    zip_reader_close(reader);
    js_free(ctx, r);
    return obj;
  }
  r->reader = reader;
  // Pins the buffer whose bytes the reader points into; js_reader_finalizer drops this reference.
  r->buffer = JS_DupValue(ctx, argv[0]);
  JS_SetOpaque(obj, r);
  return obj;
}

JSValue js_miniz_write(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  size_t path_len = 0;
  const char *path = JS_ToCStringLen(ctx, &path_len, argc > 0 ? argv[0] : JS_UNDEFINED);
  if (!path) return JS_EXCEPTION;
  // The file system would take only the part before a NUL: another file.
  if (memchr(path, 0, path_len)) {
    JS_FreeCString(ctx, path);
    return JS_ThrowTypeError(ctx, "zip path holds a NUL character");
  }
  // The object is made before the file is opened, so a failure here does not create or truncate
  // anything on disk.
  JSValue obj = JS_NewObjectClass(ctx, static_cast<int>(js_writer_id));
  if (JS_IsException(obj)) {
    JS_FreeCString(ctx, path);
    return obj;
  }
  writer_record *w = static_cast<writer_record *>(calloc(1, sizeof(writer_record)));
  w->writer = zip_writer_open(path);
  w->owner = ctx;
  JS_FreeCString(ctx, path);
  // The exit hook is registered with the first writer and once per process, however many contexts
  // open writers.
  std::call_once(exit_hook_once, [] { atexit(run_close_all_writers); });
  link_writer(w);
  JS_SetOpaque(obj, w);
  return obj;
}

const js_function_entry module_functions[] = {
    {"read", 1, js_miniz_read},
    {"write", 1, js_miniz_write},
    {"compress", 1, js_compress},
    {"decompress", 2, js_decompress},
};

const js_function_entry reader_functions[] = {
    {"mod", 1, js_reader_mod},
    {"exists", 1, js_reader_exists},
    {"slurp", 2, js_reader_slurp},
};

const js_function_entry writer_functions[] = {
    {"add_file", 2, js_writer_add_file},
};

std::once_flag class_ids_once;

// A class is registered per runtime but its prototype belongs to a context, so the two are checked
// apart. A second context in one runtime skips JS_NewClass yet still gets its own prototype.
template <size_t N>
void register_class(JSContext *ctx, JSClassID id, JSClassDef *def, const js_function_entry (&members)[N]) {
  JSRuntime *rt = JS_GetRuntime(ctx);
  if (!JS_IsRegisteredClass(rt, id)) JS_NewClass(rt, id, def);
  JSValue current = JS_GetClassProto(ctx, id);
  bool has_proto = JS_IsObject(current);
  JS_FreeValue(ctx, current);
  // An existing prototype is kept, so calling js_miniz_use again does not replace what a script
  // may have changed on it.
  if (has_proto) return;
  JSValue proto = JS_NewObject(ctx);
  set_functions(ctx, proto, members);
  JS_SetClassProto(ctx, id, proto);
}

int miniz_module_init(JSContext *ctx, JSModuleDef *m) {
  return JS_SetModuleExport(ctx, m, "default", js_miniz_use(ctx));
}

}  // namespace

JSValue js_miniz_use(JSContext *ctx) {
  // The ids are process-wide, and runtimes on several threads may arrive here together, so the
  // allocation runs exactly once.
  std::call_once(class_ids_once, [] {
    JS_NewClassID(&js_reader_id);
    JS_NewClassID(&js_writer_id);
  });
  register_class(ctx, js_reader_id, &reader_class, reader_functions);
  register_class(ctx, js_writer_id, &writer_class, writer_functions);
  JSValue mod = JS_NewObject(ctx);
  set_functions(ctx, mod, module_functions);
  return mod;
}

JSModuleDef *js_init_module_miniz(JSContext *ctx, const char *module_name) {
  JSModuleDef *m = JS_NewCModule(ctx, module_name, miniz_module_init);
  if (!m) return nullptr;
  // Declares the name that miniz_module_init later fills; JS_SetModuleExport needs it to exist.
  JS_AddModuleExport(ctx, m, "default");
  return m;
}

void miniz_close_writers(JSContext *ctx) {
  pthread_mutex_lock(&writers_lock);
  for (writer_record *w = open_writers; w;) {
    // next is saved first because unlinking clears w->next. The records themselves are not freed
    // here: their objects still point to them, and the finalizer does that later.
    writer_record *next = w->next;
    if (w->owner == ctx) {
      zip_writer_finish(w->writer);
      unlink_writer_locked(w);
    }
    w = next;
  }
  pthread_mutex_unlock(&writers_lock);
}

void miniz_close_all_writers() {
  pthread_mutex_lock(&writers_lock);
  // Each pass unlinks the current head, which is what ends the loop.
  while (open_writers) {
    writer_record *w = open_writers;
    zip_writer_finish(w->writer);
    unlink_writer_locked(w);
  }
  pthread_mutex_unlock(&writers_lock);
}
