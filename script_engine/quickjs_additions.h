/* Our additions to the script engine: call hooks, introspection as script
   values, debugger helpers and a few small API functions. */
#pragma once
#include <stdint.h>
#include <stdio.h>
#include "quickjs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct JSShape JSShape;

/* A call hook: the caller's context and the function being called. */
typedef void (*js_hook)(JSContext *ctx, JSValue fn);

enum { JS_HOOK_ENTRY = 0, JS_HOOK_EXIT = 1, JS_HOOK_SLOTS = 4 };

/* Stores hook (or NULL) in slot 0-3; other slots are ignored. Hooks do
   not fire for calls made while a hook runs. */
void js_debug_sethook(JSContext *ctx, js_hook hook, int slot);
/* The entry and exit hooks run only while *gate is nonzero (NULL: always),
   so that hooks with nothing to do cost the calls one load. */
void js_debug_sethook_gate(JSContext *ctx, const volatile uint32_t *gate);

/* JS_Eval, with line 1, column 1 of every position it reports at byte
   `origin` of the input: a loader's wrapper before the text then shifts no
   line or column. The wrapper must not hold a line break. */
JSValue JS_EvalFrom(JSContext *ctx, const char *input, size_t input_len, size_t origin,
                    const char *filename, int eval_flags);

/* Interrupt-counter ticks between two calls of the interrupt handler. */
extern int JS_INTERRUPT_COUNTER_INIT;
void JS_SetInterruptRate(int ticks);

/* Registers the finalizers and mark functions of the Promise and async
   classes for a context made without the Promise intrinsics, so freeing
   its runtime releases async functions; calling them still fails. Call
   right after making the context; not for runtimes that also get
   JS_AddIntrinsicPromise. */
void JS_RegisterAsyncClasses(JSContext *ctx);

/* Introspection: every function returns a new value. */
JSValue JS_GetRTInfo(JSRuntime *rt, JSContext *ctx);
JSValue js_dump_stack_info(JSContext *ctx);
double JS_MyValueSize(JSRuntime *rt, JSValueConst v);
void JS_FillMemoryState(JSRuntime *rt, JSMemoryUsage *s);
JSValue js_get_memory_usage(JSContext *ctx);
JSValue js_dump_shapes(JSContext *ctx);
JSValue shape_to_obj(JSContext *ctx, JSShape *sh);
JSValue js_dump_atoms(JSContext *ctx);
JSValue js_dump_objects(JSContext *ctx);
JSValue js_get_object_type_overheads(JSContext *ctx);
JSValue js_get_object_class_distribution(JSContext *ctx);
/* Undefined for a value that is not an object. */
JSValue js_dump_value(JSContext *ctx, JSValueConst v);

typedef struct js_gc_object_info {
  void *object;
  int refs;
  JSShape *shape;
  int shape_refs;
  int hashed;
  void *prototype;
  JSAtom class_name; /* borrowed from the runtime's class table */
} js_gc_object_info;

/* Fills info for an object and returns 1; 0 (info zeroed) otherwise. */
int js_dump_gc_object(JSContext *ctx, JSValueConst v, js_gc_object_info *info);

/* Debugger: frames are counted innermost first. */
int js_debugger_stack_depth(JSContext *ctx);
JSValue js_debugger_backtrace_fns(JSContext *ctx);
JSValue js_debugger_build_backtrace(JSContext *ctx, const uint8_t *pc);
JSValue js_debugger_fn_info(JSContext *ctx, JSValueConst fn);
JSValue js_debugger_local_variables(JSContext *ctx, int depth);
JSValue js_debugger_closure_variables(JSContext *ctx, JSValueConst fn);

typedef struct js_debug {
  char *name;           /* owned */
  const char *language; /* static */
  const char *source;   /* borrowed from the function, may be NULL */
  int64_t source_length;
  char *filename; /* owned */
  int32_t reserved;
  int32_t valid;
  int32_t line;
  int32_t arg_count;
  int32_t closure_count;
  int32_t id;
} js_debug;

void js_debug_info(JSContext *ctx, JSValueConst fn, js_debug *info);
void free_js_debug_info(JSContext *ctx, js_debug *info);

/* Small API. */
int JS_IsArrayBuffer(JSValueConst v);

/* A doc text for a function of an engine function list, given to the
   function when it is first made. One record serves every context; the
   engine fills in `entry`. */
typedef struct js_lazy_doc {
  const char *text;
  const void *entry;
} js_lazy_doc;

/* A value made when its property is first read: make gives it, from
   opaque. One record serves every context and outlives them all. */
typedef struct js_lazy_value {
  js_lazy_doc kind; /* set by JS_DefineLazyValue */
  JSValue (*make)(JSContext *ctx, const void *opaque);
  const void *opaque;
} js_lazy_value;
/* Defines obj[name], an own property with the flags, whose value v makes
   when it is first read (at once if obj already has the property). -1 on an
   exception. */
int JS_DefineLazyValue(JSContext *ctx, JSValueConst obj, const char *name, js_lazy_value *v, int flags);

/* An accessor whose getter and setter (generic functions named name,
   of length 0 and 1) are made when it is first used. One record serves
   every context and outlives them all. */
typedef struct js_lazy_accessor {
  js_lazy_doc kind; /* set by JS_DefineLazyAccessor */
  const char *name;
  JSCFunction *getter;
  JSCFunction *setter;
} js_lazy_accessor;
/* Defines obj[atom] as that accessor with the flags (made at once if obj
   already has the property). -1 on an exception. */
int JS_DefineLazyAccessor(JSContext *ctx, JSValueConst obj, JSAtom atom, js_lazy_accessor *a, int flags);

/* The process-lifetime entry a host list made the function of this kind
   from, or NULL. */
typedef const JSCFunctionListEntry *js_list_entry_finder(JSCFunction *fn, int length, int flags,
                                                         const char *name);
void JS_SetListEntryFinder(js_list_entry_finder *finder);
/* For a runtime about to sit idle: shrinks the property tables of objects
   that have room to spare and a shape of their own, and turns functions of
   host lists that were read only to be given a text back into properties
   that make them, text included, when first read. */
void JS_CompactProperties(JSContext *ctx);

/* The context's documentation symbol. */
JSValue JS_GetDocSymbol(JSContext *ctx);
/* Gives holder[name] the text under the documentation symbol: when the
   function is made, if it is not made yet; else now. -1 on an exception. */
int JS_DocumentLazily(JSContext *ctx, JSValueConst holder, JSAtom name, js_lazy_doc *doc);
/* True for an interruption, which no catch clause takes (the engine's own). */
JS_BOOL JS_IsUncatchableError(JSContext *ctx, JSValueConst val);
uint32_t JS_ArrayLength(JSContext *ctx, JSValueConst v);
/* The engine's own atoms for "toJSON" and "length": the same in every
   runtime, never freed, so a caller needs no look-up and no release. */
JSAtom JS_AtomToJSON(void);
JSAtom JS_AtomLength(void);
JSShape *JS_ObjectShape(JSValueConst obj);

/* Direct access for the message codec, which copies one-byte texts as
   they are instead of converting them to UTF-8 and back. */
/* The characters of a flat one-byte string; NULL for any other value. */
const uint8_t *JS_StringLatin1(JSValueConst v, uint32_t *len);
/* The same for the text of a string atom; NULL for other atoms. */
const uint8_t *JS_AtomLatin1(JSContext *ctx, JSAtom atom, uint32_t *len);
/* A new one-byte string of len characters for the caller to fill in
   through *chars before anything else runs. */
JSValue JS_NewLatin1String(JSContext *ctx, uint32_t len, uint8_t **chars);
/* The enumerable string keys of an ordinary object all of whose own
   properties hold plain values and none of whose keys is an array index,
   in the order JS_GetOwnPropertyNames gives (duplicated: free each), and
   where each is kept in the object; -1 for any other object or one with
   more than max such keys. */
int JS_PlainOwnKeys(JSContext *ctx, JSValueConst obj, JSAtom *atoms, uint32_t *slots, int max);
/* obj[atom], read straight from the slot JS_PlainOwnKeys gave while the
   property is still there; looked up otherwise. */
JSValue JS_GetPlainProperty(JSContext *ctx, JSValueConst obj, JSAtom atom, uint32_t slot);
/* The string of an existing string atom of these one-byte characters;
   JS_UNINITIALIZED when there is none. */
JSValue JS_FindAtomString(JSContext *ctx, const uint8_t *chars, uint32_t len);
/* Record layouts: a decoder names a run of count keys by the nwords words
   that encode them, and the runtime keeps the shape of the last few plain
   objects built from such runs. A new plain object of the remembered shape
   whose properties take the values, in order; JS_UNINITIALIZED (values
   untouched) when no layout matches; JS_EXCEPTION (values freed) when out
   of memory. */
JSValue JS_NewObjectFromKeys(JSContext *ctx, const uint64_t *keys, uint32_t nwords, uint32_t count,
                             JSValue *values);
/* Remembers the shape of obj, a plain object just made by JS_NewObject and
   given count new properties in the order of the keys; other objects and
   runs too long to keep are passed over. */
void JS_RememberKeys(JSContext *ctx, JSValueConst obj, const uint64_t *keys, uint32_t nwords, uint32_t count);
/* The file name atom of a bytecode function (borrowed), else JS_ATOM_NULL. */
JSAtom js_fn_filename(JSContext *ctx, JSValueConst fn);
/* The function's own `name` string without running getters; release it
   with JS_FreeCString. NULL when absent. */
const char *get_func_name(JSContext *ctx, JSValueConst fn);

/* Streams for the engine's text dumps; nothing is printed while unset. */
void quickjs_set_dumpout(FILE *f);
void quickjs_set_cycleout(FILE *f);
void JS_PrintShapes(JSRuntime *rt);
void JS_PrintAtoms(JSRuntime *rt);

#ifdef __cplusplus
}
#endif
