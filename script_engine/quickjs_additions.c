/* Our additions to the script engine live here, compiled together with the
   engine's own source so they can reach its internals. */
#include "quickjs.c"
#include <pthread.h>
#include "script_engine/quickjs_additions.h"

/* Class ids 0 to 55 are counted one by one; ids from 56 up share one extra bucket at index 56. */
enum { CLASS_BUCKETS = 56 };

/* Null until quickjs_set_dumpout is called, and the print functions then return at once. The
   stream stays the caller's and is not closed here. */
static FILE *dumpout;
static FILE *cycleout;

/* ---- hooks ---- */

/* The engine calls this around calls when the slot holds a hook. The
   pending exception of a call returning by throw is kept aside, so script
   run by the hook can neither replace nor free it; whatever the hook leaves
   pending is dropped. Kept out of line so empty slots cost the call paths
   only a test. */
static __attribute__((noinline)) void js_call_hook(JSContext *ctx, int slot, JSValueConst fn)
{
    JSRuntime *rt = ctx->rt;
    JSValue pending;

    /* Script run by a hook makes calls of its own, which would come back here; the flag ends that
       recursion, so calls made from within a hook are not reported. */
    if (ctx->in_hook)
        return;
    /* The reference moves into pending without a change of its count, and JS_UNINITIALIZED takes
       its place to mean that nothing is pending. The hook therefore starts as if no exception
       existed. */
    pending = rt->current_exception;
    rt->current_exception = JS_UNINITIALIZED;
    ctx->in_hook = 1;
    ctx->hooks[slot](ctx, (JSValue)fn);
    ctx->in_hook = 0;
    /* Frees only what the hook itself left. When that is still JS_UNINITIALIZED there is no
       reference to drop and this does nothing. */
    JS_FreeValue(ctx, rt->current_exception);
    rt->current_exception = pending;
}

/* Goes from text to symbol to atom, dropping the reference to each step once the next holds what
   it needs. Symbols are not looked up by description, so two calls with the same text give two
   different atoms. The caller owns the result; JS_ATOM_NULL means failure. */
static JSAtom js_new_symbol_atom(JSContext *ctx, const char *description)
{
    JSAtom descr, atom;
    JSValue sym;

    descr = JS_NewAtom(ctx, description);
    if (descr == JS_ATOM_NULL)
        return JS_ATOM_NULL;
    sym = JS_NewSymbolFromAtom(ctx, descr, JS_ATOM_TYPE_SYMBOL);
    JS_FreeAtom(ctx, descr);
    if (JS_IsException(sym))
        return JS_ATOM_NULL;
    atom = JS_ValueToAtom(ctx, sym);
    JS_FreeValue(ctx, sym);
    return atom;
}

/* A slot outside 0 to JS_HOOK_SLOTS - 1 is ignored without a word, which keeps the index that
   js_call_hook later uses inside the table. */
void js_debug_sethook(JSContext *ctx, js_hook hook, int slot)
{
    if (slot < 0 || slot >= JS_HOOK_SLOTS)
        return;
    ctx->hooks[slot] = hook;
}

/* Only the address is kept, so the word it points to must live as long as the context may use it. */
void js_debug_sethook_gate(JSContext *ctx, const volatile uint32_t *gate)
{
    ctx->hook_gate = gate;
}

/* No context or runtime is taken: the value is held outside them and is not a setting of one
   context. */
void JS_SetInterruptRate(int ticks)
{
    JS_INTERRUPT_COUNTER_INIT = ticks;
}

void JS_RegisterAsyncClasses(JSContext *ctx)
{
    JSRuntime *rt = ctx->rt;

    /* Classes belong to the runtime, so a second context of the same runtime finds them already
       there. The promise class stands for the whole range, because the range is registered in one
       call. */
    if (!JS_IsRegisteredClass(rt, JS_CLASS_PROMISE))
        init_class_range(rt, js_async_class_def, JS_CLASS_PROMISE,
                         countof(js_async_class_def));
}

/* ---- doc texts kept once per process ---- */

/* A text set under the documentation symbol, copied once for the whole
   process: the property refers to it and makes the string when it is
   first read, as the same characters. Entries are never freed; past the
   cap texts are stored as they come, so endless distinct texts cannot
   grow the table without end. */
enum { SHARED_TEXT_BUCKETS = 1024, SHARED_TEXT_CAP = 4 << 20 };

/* Header and characters are one allocation. A property's opaque pointer to it is first read as a
   js_lazy_doc, which works because doc is the first member; the entry address found there then
   says which struct to cast to. */
typedef struct shared_text {
    js_lazy_doc doc; /* doc.entry is &shared_text_kind */
    struct shared_text *next;
    /* The whole hash, not just the bucket number, so that most unequal texts in a bucket are told
       apart without comparing characters. */
    uint32_t hash;
    /* Counted in characters, not bytes: a wide text takes twice this many bytes. */
    uint32_t len;
    uint8_t wide;
    uint8_t chars[];
} shared_text;

/* Only the addresses of these four matter; their values are not read. Each marks one kind of
   record in js_lazy_doc.entry. A js_lazy_doc set by JS_DocumentLazily holds the address of a list
   entry there instead, which cannot equal any of them. */
static const char shared_text_kind;
static const char lazy_value_kind;
static const char lazy_accessor_kind;
static const char documented_item_kind;
static shared_text *shared_texts[SHARED_TEXT_BUCKETS];
/* Sum of the character bytes alone; the struct headers are not counted against the cap. Changed
   only under shared_text_lock, like the buckets. */
static size_t shared_text_bytes;
static pthread_mutex_t shared_text_lock = PTHREAD_MUTEX_INITIALIZER;

/* Xors in each byte and multiplies, wrapping at 32 bits. The width goes into the starting value,
   so the same bytes read as narrow or as wide text start from different states. */
static uint32_t text_hash(const uint8_t *p, size_t n, int wide)
{
    uint32_t h = 2166136261u ^ (uint32_t)wide;
    while (n--)
        h = (h ^ *p++) * 16777619u;
    return h;
}

/* The shared copy of a flat string; NULL when it is not kept. */
static shared_text *share_text(JSValueConst val)
{
    JSString *str;
    const uint8_t *chars;
    size_t bytes;
    uint32_t hash;
    shared_text **bucket, *t;

    if (JS_VALUE_GET_TAG(val) != JS_TAG_STRING)
        return NULL;
    str = JS_VALUE_GET_STRING(val);
    /* An empty string gains nothing from sharing. NULL here is not an error: the callers then
       store the value as it came. */
    if (str->len == 0)
        return NULL;
    chars = str->is_wide_char ? (const uint8_t *)str->u.str16 : str->u.str8;
    /* The width flag, 0 or 1, serves as the shift: 5 narrow characters are 5 bytes, 5 wide ones
       are 10. */
    bytes = (size_t)str->len << str->is_wide_char;
    /* Hashing needs only the caller's string, so it is done before the lock is taken. */
    hash = text_hash(chars, bytes, str->is_wide_char);
    bucket = &shared_texts[hash % SHARED_TEXT_BUCKETS];
    pthread_mutex_lock(&shared_text_lock);
    /* Length and width are compared before the bytes, so memcmp cannot run past a shorter entry
       and a narrow text cannot match a wide one with the same bytes. */
    for (t = *bucket; t; t = t->next) {
        if (t->hash == hash && t->len == str->len && t->wide == str->is_wide_char &&
            memcmp(t->chars, chars, bytes) == 0)
            break;
    }
    /* A full table still serves the texts it has; only new ones are turned away. With 4194300
       bytes used of the 4194304 allowed, a text of 4 bytes is still added and one of 5 is not. */
    if (!t && shared_text_bytes + bytes <= SHARED_TEXT_CAP) {
        /* The process's allocator, not a runtime's: the table outlives
           them all. */
        t = (malloc)(sizeof(*t) + bytes);
        /* A failed allocation raises no script exception: t stays NULL and the text is simply not
           shared. */
        if (t) {
            t->doc.text = NULL;
            t->doc.entry = &shared_text_kind;
            t->hash = hash;
            t->len = str->len;
            t->wide = str->is_wide_char;
            memcpy(t->chars, chars, bytes);
            /* The entry is linked only once it is filled in, and still under the lock, so a thread
               that finds it in the bucket sees it whole. */
            t->next = *bucket;
            *bucket = t;
            shared_text_bytes += bytes;
        }
    }
    pthread_mutex_unlock(&shared_text_lock);
    /* The pointer remains valid after the unlock because entries are neither freed nor changed
       once linked. */
    return t;
}

/* Makes a new string in ctx at each call. The table cannot hold a ready string, since a string's
   reference count and memory belong to one runtime while the table serves them all. */
static JSValue shared_text_value(JSContext *ctx, const shared_text *t)
{
    if (t->wide)
        return js_new_string16_len(ctx, (const uint16_t *)t->chars, t->len);
    return js_new_string8_len(ctx, (const char *)t->chars, t->len);
}

/* The property, of the kind made on first read, refers to the shared
   text. */
static void refer_to_shared_text(JSContext *ctx, JSProperty *pr, shared_text *t)
{
    /* The context pointer and the kind id share one word, the id in the two low bits that the
       pointer's alignment leaves zero. The property holds a counted reference to the context,
       which js_autoinit_free gives back. */
    pr->u.init.realm_and_id = (uintptr_t)JS_DupContext(ctx) | JS_AUTOINIT_ID_DOCUMENTED;
    pr->u.init.opaque = t;
}

/* A documentation record, an object of texts by name, keeps each text of
   its own plain properties shared. Its shape is made its own first, as
   for any change of a property's kind. */
static int share_record_texts(JSContext *ctx, JSObject *p)
{
    JSShapeProperty *prs;
    JSProperty *pr;
    shared_text *t;
    int i;

    /* Arrays, functions and other classes are left as they are, and that counts as success. */
    if (p->class_id != JS_CLASS_OBJECT)
        return 0;
    /* The shape is fetched again on each pass because js_shape_prepare_update below may give p
       another one. */
    for (i = 0; i < p->shape->prop_count; i++) {
        prs = &get_shape_prop(p->shape)[i];
        pr = &p->prop[i];
        /* Deleted slots have no atom. Accessors and properties that are already lazy hold no plain
           value in u.value, so reading it for them would misread the union. */
        if (prs->atom == JS_ATOM_NULL || (prs->flags & JS_PROP_TMASK) != JS_PROP_NORMAL)
            continue;
        t = share_text(pr->u.value);
        if (!t)
            continue;
        /* Property kinds are stored in the shape. Changing one in a shared shape would make other
           objects read their ordinary values as lazy records. prs goes in by address so that it
           can be pointed into the new shape. A failure here leaves this property untouched and the
           ones already converted valid. */
        if (js_shape_prepare_update(ctx, p, &prs))
            return -1;
        /* The characters are already in the shared table, so the string can go. The kind and the
           slot's contents must then change together, with nothing between them that could read the
           property. */
        JS_FreeValue(ctx, pr->u.value);
        prs->flags = (prs->flags & ~JS_PROP_TMASK) | JS_PROP_AUTOINIT;
        refer_to_shared_text(ctx, pr, t);
    }
    return 0;
}

/* Adds p[prop] as the set of a new own property does, with a text or the
   texts of a record kept shared. */
static int js_add_doc_property(JSContext *ctx, JSObject *p, JSAtom prop, JSValue val)
{
    /* NULL for an object, so a record takes the path below and is then stored as an ordinary
       value. */
    shared_text *t = share_text(val);
    JSProperty *pr;

    if (JS_VALUE_GET_TAG(val) == JS_TAG_OBJECT &&
        share_record_texts(ctx, JS_VALUE_GET_OBJ(val)) < 0) {
        /* val belongs to this function from the start, so each failing path has to free it. */
        JS_FreeValue(ctx, val);
        return -1;
    }
    /* add_property appends without looking for an existing key, so p must not have prop yet. The
       kind is chosen here because it decides which member of the slot's union has to be filled in
       next. */
    pr = add_property(ctx, p, prop, t ? JS_PROP_C_W_E | JS_PROP_AUTOINIT : JS_PROP_C_W_E);
    if (unlikely(!pr)) {
        JS_FreeValue(ctx, val);
        return -1;
    }
    if (t) {
        /* The property refers to the table's copy, so the caller's reference to the string is
           dropped; in the other branch that reference moves into the slot. */
        refer_to_shared_text(ctx, pr, t);
        JS_FreeValue(ctx, val);
    } else {
        pr->u.value = val;
    }
    return TRUE;
}

/* ---- list functions given a text, made again when first read ---- */

/* A function of a host list that the boot read only to give it a text: the
   property goes back to making it, text included, when first read. One
   record per function and text for the process. */
typedef struct documented_item {
    js_lazy_doc doc; /* doc.entry is &documented_item_kind */
    struct documented_item *next;
    /* Not copied: the list entry must stay in place for the life of the process, as this record
       does. */
    const JSCFunctionListEntry *item;
    /* Texts from the shared table are unique by content and never freed, so comparing this pointer
       compares the text. */
    shared_text *text;
} documented_item;

/* NULL until a host installs one. Without it unread_list_function finds nothing, and made
   functions stay made. */
static js_list_entry_finder *list_entry_finder;
static documented_item *documented_items;
static size_t documented_item_count;
static pthread_mutex_t documented_item_lock = PTHREAD_MUTEX_INITIALIZER;

void JS_SetListEntryFinder(js_list_entry_finder *finder)
{
    /* The release store pairs with the acquire load in unread_list_function: a thread that sees
       the pointer also sees what was written before it was set. */
    __atomic_store_n(&list_entry_finder, finder, __ATOMIC_RELEASE);
}

/* Searches and adds under one lock, so two threads asking for the same pair get the same record.
   NULL when the record limit is reached or memory runs out; the caller then keeps the function it
   already has. */
static documented_item *documented_item_of(const JSCFunctionListEntry *item, shared_text *text)
{
    documented_item *d;

    pthread_mutex_lock(&documented_item_lock);
    for (d = documented_items; d; d = d->next) {
        if (d->item == item && d->text == text)
            break;
    }
    /* The limit is 1024 * 4 = 4096 records, which also bounds the length of the linear search
       above. */
    if (!d && documented_item_count < SHARED_TEXT_BUCKETS * 4) {
        /* The parentheses stop a function-like macro named malloc from being expanded, so this
           calls the C library's allocator. The record outlives any one runtime and must not be
           charged to it. */
        d = (malloc)(sizeof(*d));
        if (d) {
            d->doc.text = NULL;
            d->doc.entry = &documented_item_kind;
            d->item = item;
            d->text = text;
            d->next = documented_items;
            documented_items = d;
            documented_item_count++;
        }
    }
    pthread_mutex_unlock(&documented_item_lock);
    return d;
}

static JSValue documented_item_value(JSContext *ctx, JSObject *p, JSAtom atom, const documented_item *d)
{
    /* The cast only drops const to fit the parameter's type. This builds the function as its list
       entry describes, but without the text. */
    JSValue fn = JS_InstantiateFunctionListItem2(ctx, p, atom, (void *)d->item);
    JSProperty *pr;

    if (!JS_IsObject(fn))
        return fn;
    /* The text is attached as a lazy property too, so making the function does not yet make its
       string. The order length, name, text is also the one unread_list_function looks for, which
       lets such a function be turned back again later. */
    pr = add_property(ctx, JS_VALUE_GET_OBJ(fn), ctx->doc_atom, JS_PROP_C_W_E | JS_PROP_AUTOINIT);
    if (!pr) {
        JS_FreeValue(ctx, fn);
        return JS_EXCEPTION;
    }
    pr->u.init.realm_and_id = (uintptr_t)JS_DupContext(ctx) | JS_AUTOINIT_ID_DOCUMENTED;
    pr->u.init.opaque = d->text;
    return fn;
}

/* The shared text of fn, a plain function of a host list that nothing but
   its one property holds and that has only its length, its name and an
   unread text; NULL for any other value. *item is its list entry. */
static shared_text *unread_list_function(JSContext *ctx, JSValueConst val, int flags,
                                         const JSCFunctionListEntry **item)
{
    js_list_entry_finder *find = __atomic_load_n(&list_entry_finder, __ATOMIC_ACQUIRE);
    JSObject *f;
    JSShape *sh;
    JSShapeProperty *prs;
    JSProperty *pr;
    const char *name;
    const js_lazy_doc *doc;

    if (!find || JS_VALUE_GET_TAG(val) != JS_TAG_OBJECT)
        return NULL;
    f = JS_VALUE_GET_OBJ(val);
    sh = f->shape;
    /* The function will be destroyed and later made anew, so anything script could notice as
       different rules it out. A count of 1 means that only the holder's property refers to it.
       Exactly three properties with none deleted means that nothing was added or removed. The same
       realm and prototype mean that the remade function will match. */
    if (f->class_id != JS_CLASS_C_FUNCTION || f->header.ref_count != 1 || f->weakref_count ||
        !f->extensible || f->u.cfunc.realm != ctx || f->u.cfunc.cproto != JS_CFUNC_generic ||
        f->u.cfunc.magic != 0 || sh->proto != JS_VALUE_GET_OBJ(ctx->function_proto) ||
        sh->prop_count != 3 || sh->deleted_prop_count)
        return NULL;
    prs = get_shape_prop(sh);
    pr = f->prop;
    /* Flags and values are compared as well as the names: a redefined length or name would be lost
       when the function is made again from its entry. */
    if (prs[0].atom != JS_ATOM_length || prs[0].flags != JS_PROP_CONFIGURABLE ||
        JS_VALUE_GET_TAG(pr[0].u.value) != JS_TAG_INT ||
        JS_VALUE_GET_INT(pr[0].u.value) != f->u.cfunc.length ||
        prs[1].atom != JS_ATOM_name || prs[1].flags != JS_PROP_CONFIGURABLE ||
        JS_VALUE_GET_TAG(pr[1].u.value) != JS_TAG_STRING ||
        prs[2].atom != ctx->doc_atom || prs[2].flags != (JS_PROP_C_W_E | JS_PROP_AUTOINIT) ||
        js_autoinit_get_id(&pr[2]) != JS_AUTOINIT_ID_DOCUMENTED)
        return NULL;
    /* Still being of the lazy kind proves that the text was not read or replaced. The tag is
       checked next, because other kinds of records use the same id and only a shared text can be
       kept by pointer. */
    doc = pr[2].u.init.opaque;
    if (__atomic_load_n(&doc->entry, __ATOMIC_ACQUIRE) != &shared_text_kind)
        return NULL;
    /* The name goes to the finder along with the C function, length and flags, since one C
       function may serve several entries. It is freed right after the call, so the finder must not
       keep it. */
    name = JS_ToCString(ctx, pr[1].u.value);
    if (!name)
        return NULL;
    *item = find(f->u.cfunc.c_function.generic, f->u.cfunc.length, flags, name);
    JS_FreeCString(ctx, name);
    /* Only plain function entries can be instantiated by documented_item_value; any other match is
       treated as none. */
    if (!*item || (*item)->def_type != JS_DEF_CFUNC)
        return NULL;
    /* doc is the first member of shared_text, and the tag check above has confirmed that this is
       one. */
    return (shared_text *)doc;
}

/* Holder properties holding such functions go back to making them. */
static int relazify_documented_functions(JSContext *ctx, JSObject *p)
{
    JSShapeProperty *prs;
    JSProperty *pr;
    const JSCFunctionListEntry *item;
    shared_text *text;
    documented_item *d;
    int i;

    for (i = 0; i < p->shape->prop_count; i++) {
        prs = &get_shape_prop(p->shape)[i];
        pr = &p->prop[i];
        /* unread_list_function expects a real value, so deleted slots, accessors and lazy
           properties are passed over here. */
        if (prs->atom == JS_ATOM_NULL || (prs->flags & JS_PROP_TMASK) != JS_PROP_NORMAL)
            continue;
        text = unread_list_function(ctx, pr->u.value, prs->flags & JS_PROP_C_W_E, &item);
        if (!text)
            continue;
        /* Running out of records is not a failure; the property just keeps its function. */
        d = documented_item_of(item, text);
        if (!d)
            continue;
        if (js_shape_prepare_update(ctx, p, &prs))
            return -1;
        /* This is the function's last reference, so it is destroyed here. item and text are not
           affected: they point to the static list entry and the shared table, not into the
           function. */
        JS_FreeValue(ctx, pr->u.value);
        prs->flags = (prs->flags & ~JS_PROP_TMASK) | JS_PROP_AUTOINIT;
        pr->u.init.realm_and_id = (uintptr_t)JS_DupContext(ctx) | JS_AUTOINIT_ID_DOCUMENTED;
        pr->u.init.opaque = d;
    }
    return 0;
}

/* ---- doc texts given to functions when they are made ---- */

/* Makes the function as a plain function list item would, then gives it
   its text under the documentation symbol. */
static JSValue js_documented_autoinit(JSContext *ctx, JSObject *p, JSAtom atom, void *opaque)
{
    js_lazy_doc *doc = opaque;
    /* The acquire load pairs with the release stores that tag value and accessor records and with
       the exchange in JS_DocumentLazily. The entry decides what opaque really points to, so it is
       tested before any cast. */
    void *entry = (void *)__atomic_load_n(&doc->entry, __ATOMIC_ACQUIRE);
    JSValue fn;

    if (entry == &shared_text_kind)
        return shared_text_value(ctx, (const shared_text *)doc);
    if (entry == &lazy_value_kind) {
        const js_lazy_value *v = opaque;
        return v->make(ctx, v->opaque);
    }
    if (entry == &documented_item_kind)
        return documented_item_value(ctx, p, atom, opaque);
    /* With no tag matched, entry is taken for the list entry recorded by JS_DocumentLazily.
       Accessor records must have been dealt with by js_autoinit_accessor before this point: their
       tag is not tested here and would be mistaken for a list entry. */
    fn = JS_InstantiateFunctionListItem2(ctx, p, atom, entry);

    if (JS_IsObject(fn) &&
        JS_DefinePropertyValue(ctx, fn, ctx->doc_atom, JS_NewString(ctx, doc->text),
                               JS_PROP_C_W_E) < 0) {
        /* A function without its text is not handed out: on failure it is freed and the exception
           reported instead. */
        JS_FreeValue(ctx, fn);
        return JS_EXCEPTION;
    }
    return fn;
}

/* ---- accessors made on first use ---- */

/* The getter and setter of a lazy accessor, made as its eager definition
   would have made them: an engine list entry's as the engine names them,
   ours under the member's own name. */
static int make_accessor_pair(JSContext *realm, JSProperty *pr, JSValue *getter, JSValue *setter)
{
    int id = js_autoinit_get_id(pr);
    /* snprintf cuts what does not fit: after "get " and the ending zero, 59 bytes remain for the
       member's name. */
    char buf[64];

    *getter = *setter = JS_UNDEFINED;
    if (id == JS_AUTOINIT_ID_PROP) {
        const JSCFunctionListEntry *e = pr->u.init.opaque;
        int magic = e->def_type == JS_DEF_CGETSET_MAGIC;
        /* The same id covers list functions, values and other entries. They return 0, which leaves
           the property to the ordinary path. */
        if (e->def_type != JS_DEF_CGETSET && !magic)
            return 0;
        /* A missing half stays JS_UNDEFINED, which the caller turns into a null pointer. */
        if (e->u.getset.get.generic) {
            snprintf(buf, sizeof(buf), "get %s", e->name);
            *getter = JS_NewCFunction2(realm, e->u.getset.get.generic, buf, 0,
                                       magic ? JS_CFUNC_getter_magic : JS_CFUNC_getter, e->magic);
        }
        if (e->u.getset.set.generic) {
            snprintf(buf, sizeof(buf), "set %s", e->name);
            *setter = JS_NewCFunction2(realm, e->u.getset.set.generic, buf, 1,
                                       magic ? JS_CFUNC_setter_magic : JS_CFUNC_setter, e->magic);
        }
    } else if (id == JS_AUTOINIT_ID_DOCUMENTED) {
        const js_lazy_accessor *a = pr->u.init.opaque;
        /* Texts, lazy values and documented functions share this id, so only the tag shows that a
           can be read as an accessor record. */
        if (__atomic_load_n(&a->kind.entry, __ATOMIC_ACQUIRE) != &lazy_accessor_kind)
            return 0;
        if (a->getter)
            *getter = JS_NewCFunction2(realm, a->getter, a->name, 0, JS_CFUNC_generic, 0);
        if (a->setter)
            *setter = JS_NewCFunction2(realm, a->setter, a->name, 1, JS_CFUNC_generic, 0);
    } else {
        return 0;
    }
    /* One half may have been made before the other failed. Freeing both is right in each case,
       since undefined and exception values carry no reference. */
    if (JS_IsException(*getter) || JS_IsException(*setter)) {
        JS_FreeValue(realm, *getter);
        JS_FreeValue(realm, *setter);
        return -1;
    }
    return 1;
}

/* 1 when the lazy property was an accessor and is now made, -1 on an
   exception, 0 for any other lazy property. */
static int js_autoinit_accessor(JSContext *ctx, JSProperty *pr, JSShapeProperty *prs)
{
    JSValue getter, setter;
    /* The functions are made in the realm stored with the property, which may differ from the ctx
       that is reading it. */
    int made = make_accessor_pair(js_autoinit_get_realm(pr), pr, &getter, &setter);

    /* On 0 and on -1 alike the property has not been touched, so it is still lazy and can be read
       again. */
    if (made <= 0)
        return made;
    /* Drops the property's reference to its realm. It must come after the pair is made, which
       reads pr, and before the slot is overwritten, which would lose the pointer. */
    js_autoinit_free(ctx->rt, pr);
    /* Accessors have no writable flag, so it goes together with the old kind. This writes straight
       into the shape, which must therefore already belong to this object alone. */
    prs->flags = (prs->flags & ~(JS_PROP_TMASK | JS_PROP_WRITABLE)) | JS_PROP_GETSET;
    /* The slot takes over the references of getter and setter, so they are not freed here. */
    pr->u.getset.getter = JS_IsUndefined(getter) ? NULL : JS_VALUE_GET_OBJ(getter);
    pr->u.getset.setter = JS_IsUndefined(setter) ? NULL : JS_VALUE_GET_OBJ(setter);
    return 1;
}

/* The property keeps the address of a, not a copy, so a must outlive every context it is defined
   in. A target that is not an object is skipped and returns 0. */
int JS_DefineLazyAccessor(JSContext *ctx, JSValueConst obj, JSAtom atom, js_lazy_accessor *a, int flags)
{
    JSProperty *pr;
    JSValue getter, setter;

    if (JS_VALUE_GET_TAG(obj) != JS_TAG_OBJECT)
        return 0;
    /* Each definition stores the same tag, so contexts on several threads can share one record. */
    __atomic_store_n(&a->kind.entry, (const void *)&lazy_accessor_kind, __ATOMIC_RELEASE);
    /* A lazy property can only be added where the name is still free. A name already present needs
       a real redefinition, so for that case the pair is made at once below. */
    if (!find_own_property(&pr, JS_VALUE_GET_OBJ(obj), atom))
        return JS_DefineAutoInitProperty(ctx, obj, atom, JS_AUTOINIT_ID_DOCUMENTED, a,
                                         flags & ~JS_PROP_WRITABLE) < 0 ? -1 : 0;
    getter = a->getter ? JS_NewCFunction2(ctx, a->getter, a->name, 0, JS_CFUNC_generic, 0) : JS_UNDEFINED;
    setter = a->setter ? JS_NewCFunction2(ctx, a->setter, a->name, 1, JS_CFUNC_generic, 0) : JS_UNDEFINED;
    /* Takes over the references to getter and setter, whether or not the definition succeeds. */
    return JS_DefinePropertyGetSet(ctx, obj, atom, getter, setter, flags) < 0 ? -1 : 0;
}

/* Like JS_DefineLazyAccessor, but the record's own callback makes the value. v is kept by address
   and must outlive the property; make runs on the first read. */
int JS_DefineLazyValue(JSContext *ctx, JSValueConst obj, const char *name, js_lazy_value *v, int flags)
{
    JSAtom atom;
    JSProperty *pr;
    int r;

    if (JS_VALUE_GET_TAG(obj) != JS_TAG_OBJECT)
        return 0;
    atom = JS_NewAtom(ctx, name);
    if (atom == JS_ATOM_NULL)
        return -1;
    __atomic_store_n(&v->kind.entry, (const void *)&lazy_value_kind, __ATOMIC_RELEASE);
    if (find_own_property(&pr, JS_VALUE_GET_OBJ(obj), atom)) {
        /* The name is taken, so the value is made now and replaces the old one under the usual
           rules of redefinition. */
        JSValue val = v->make(ctx, v->opaque);
        r = JS_IsException(val) ? -1 : JS_DefinePropertyValue(ctx, obj, atom, val, flags);
    } else
        r = JS_DefineAutoInitProperty(ctx, obj, atom, JS_AUTOINIT_ID_DOCUMENTED, v, flags);
    /* Only this function's reference; a property that was added holds its own. */
    JS_FreeAtom(ctx, atom);
    return r < 0 ? -1 : 0;
}

/* ---- property tables fitted to what they hold ---- */

void JS_CompactProperties(JSContext *ctx)
{
    struct list_head *el;
    JSObject *p;
    JSShape *sh;

    /* Covers the objects of the whole runtime, not just those of ctx, though only functions of
       ctx's own realm are made lazy again. */
    list_for_each(el, &ctx->rt->gc_obj_list) {
        JSGCObjectHeader *gp = list_entry(el, JSGCObjectHeader, link);
        if (gp->gc_obj_type != JS_GC_OBJ_TYPE_JS_OBJECT)
            continue;
        p = (JSObject *)gp;
        /* Runs before the size check, since it may give p a shape of its own that can then be
           shrunk. An exception ends the whole walk; objects not reached keep their larger tables. */
        if (p->class_id == JS_CLASS_OBJECT && relazify_documented_functions(ctx, p) < 0)
            return;
        /* Read only now because the step above may have replaced it. Deleted entries still take up
           room: with prop_size 12, 7 entries and 3 of them deleted, the table is cut to the larger
           of JS_PROP_INITIAL_SIZE and 4. */
        sh = p->shape;
        /* A shape shared by other objects fixes their table sizes too. */
        if (sh->header.ref_count != 1 ||
            sh->prop_size <= max_int(JS_PROP_INITIAL_SIZE, sh->prop_count - sh->deleted_prop_count))
            continue;
        /* A hashed shape can be found and taken up by another object. It leaves the hash table
           first, so no one can come to share it while its slots are being moved. */
        if (sh->is_hashed) {
            js_shape_hash_unlink(ctx->rt, sh);
            sh->is_hashed = FALSE;
        }
        compact_properties(ctx, p);
    }
}

/* Gives the context's one documentation symbol as a new reference, which the caller frees. */
JSValue JS_GetDocSymbol(JSContext *ctx)
{
    return JS_AtomToValue(ctx, ctx->doc_atom);
}

/* Attaches doc->text to the function at holder[name]. If that is a list function not made yet,
   only the property's record is changed and no function or string is created; otherwise the
   function is read and the text set on it at once. doc is kept by address and must outlive the
   property. */
int JS_DocumentLazily(JSContext *ctx, JSValueConst holder, JSAtom name, js_lazy_doc *doc)
{
    JSProperty *pr;
    JSShapeProperty *prs;
    /* The value the exchange below expects. When the exchange fails it receives the entry already
       recorded, so a second context that meets the same list item still takes the lazy path. A
       different item falls through to the eager one. */
    const void *seen = NULL;
    JSValue fn;
    int r = 0;

    if (JS_VALUE_GET_TAG(holder) != JS_TAG_OBJECT)
        return 0;
    prs = find_own_property(&pr, JS_VALUE_GET_OBJ(holder), name);
    /* A record keeps the first list item it met: every context makes its
       built-ins from the same static lists. */
    if (prs && (prs->flags & JS_PROP_TMASK) == JS_PROP_AUTOINIT &&
        js_autoinit_get_id(pr) == JS_AUTOINIT_ID_PROP &&
        ((const JSCFunctionListEntry *)pr->u.init.opaque)->def_type == JS_DEF_CFUNC &&
        (__atomic_compare_exchange_n(&doc->entry, &seen, (const void *)pr->u.init.opaque, 0,
                                     __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE) ||
         seen == pr->u.init.opaque)) {
        /* Only the two id bits change: the property's reference to its realm carries over and must
           not be counted again. The kind stays lazy, so the shape, which other objects may share,
           needs no change. */
        pr->u.init.realm_and_id = (pr->u.init.realm_and_id & ~(uintptr_t)3) | JS_AUTOINIT_ID_DOCUMENTED;
        pr->u.init.opaque = doc;
        return 0;
    }
    /* For a lazy property this read makes the function, so the text below lands on the same object
       that later reads will return. */
    fn = JS_GetProperty(ctx, holder, name);
    if (JS_IsException(fn))
        return -1;
    /* A value that is not an object cannot carry the text; it is passed over and 0 is returned. */
    if (JS_IsObject(fn))
        r = JS_SetProperty(ctx, fn, ctx->doc_atom, JS_NewString(ctx, doc->text));
    JS_FreeValue(ctx, fn);
    return r < 0 ? -1 : 0;
}

/* ---- small API ---- */

JSValue JS_EvalFrom(JSContext *ctx, const char *input, size_t input_len, size_t origin,
                    const char *filename, int eval_flags)
{
    JSValue v;
    /* The origin is passed to the parser outside the argument list. JS_Eval reports failure
       through its return value, so the reset below is reached in both cases and a later plain
       JS_Eval starts from 0. */
    js_parse_origin = origin;
    v = JS_Eval(ctx, input, input_len, filename, eval_flags);
    js_parse_origin = 0;
    return v;
}

int JS_IsArrayBuffer(JSValueConst v)
{
    JSClassID id = JS_GetClassID(v);
    return id == JS_CLASS_ARRAY_BUFFER || id == JS_CLASS_SHARED_ARRAY_BUFFER;
}

/* A predefined atom, the same number in each runtime, so no context is needed and nothing has to
   be freed. The same holds for JS_AtomLength. */
JSAtom JS_AtomToJSON(void)
{
    return JS_ATOM_toJSON;
}

JSAtom JS_AtomLength(void)
{
    return JS_ATOM_length;
}

/* Returns 0 for an empty array, for anything that is not a true array and for a failed read, so 0
   alone does not tell these apart. A proxy around an array has a class of its own and also gives
   0. */
uint32_t JS_ArrayLength(JSContext *ctx, JSValueConst v)
{
    JSValue len;
    uint32_t n;

    if (JS_GetClassID(v) != JS_CLASS_ARRAY)
        return 0;
    len = JS_GetProperty(ctx, v, JS_ATOM_length);
    /* JS_ToUint32Free consumes len, so no free is needed on either path. The exception is then
       fetched and dropped, leaving the caller with nothing pending. */
    if (JS_IsException(len) || JS_ToUint32Free(ctx, &n, len)) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return 0;
    }
    return n;
}

/* The shape is borrowed: no reference is added, so the pointer holds only while obj lives and
   keeps this shape. */
JSShape *JS_ObjectShape(JSValueConst obj)
{
    if (JS_VALUE_GET_TAG(obj) != JS_TAG_OBJECT)
        return NULL;
    return JS_VALUE_GET_OBJ(obj)->shape;
}

static JSFunctionBytecode *bytecode_of(JSValueConst fn)
{
    JSObject *p;

    if (JS_VALUE_GET_TAG(fn) != JS_TAG_OBJECT)
        return NULL;
    p = JS_VALUE_GET_OBJ(fn);
    /* The bytecode pointer sits in a union that other classes use differently, so the class has to
       be checked before it is read. Native functions give NULL, and callers use that to tell them
       apart. */
    if (!js_class_has_bytecode(p->class_id))
        return NULL;
    return p->u.func.function_bytecode;
}

JSAtom js_fn_filename(JSContext *ctx, JSValueConst fn)
{
    JSFunctionBytecode *b = bytecode_of(fn);

    if (!b || !b->has_debug)
        return JS_ATOM_NULL;
    /* The atom is borrowed from the bytecode; a caller that keeps it longer than the function must
       take its own reference. */
    return b->debug.filename;
}

void quickjs_set_dumpout(FILE *f)
{
    dumpout = f;
}

void quickjs_set_cycleout(FILE *f)
{
    cycleout = f;
}

/* ---- value building ---- */

static JSValue new_uint64(JSContext *ctx, uint64_t v)
{
    /* Up to 2147483647 the number is a script integer; from 2147483648 on it becomes a double,
       which is exact up to 2^53. */
    if (v <= INT32_MAX)
        return JS_NewInt32(ctx, (int32_t)v);
    return JS_NewFloat64(ctx, (double)v);
}

/* Keeps the low half of a 64-bit address. The result labels an object in a dump, but two objects
   can share it and it cannot be turned back into a pointer. */
static uint32_t low32(const void *ptr)
{
    return (uint32_t)(uintptr_t)ptr;
}

/* A failed value leaves its exception pending and the key out. */
static void put_value(JSContext *ctx, JSValueConst obj, const char *key, JSValue v)
{
    if (JS_IsException(v))
        return;
    /* Takes over v whether or not the definition succeeds, so callers of the put functions do not
       free what they pass. obj is only borrowed. */
    JS_DefinePropertyValueStr(ctx, obj, key, v, JS_PROP_C_W_E);
}

static void put_uint(JSContext *ctx, JSValueConst obj, const char *key, uint64_t v)
{
    put_value(ctx, obj, key, new_uint64(ctx, v));
}

static void put_int(JSContext *ctx, JSValueConst obj, const char *key, int64_t v)
{
    put_value(ctx, obj, key, JS_NewInt64(ctx, v));
}

static void put_text(JSContext *ctx, JSValueConst obj, const char *key, const char *text)
{
    put_value(ctx, obj, key, JS_NewString(ctx, text));
}

static void put_pointer_text(JSContext *ctx, JSValueConst obj, const char *key, const void *ptr)
{
    char buf[32];

    /* Printed as text, the address keeps all its digits, unlike the numbers made with low32. */
    snprintf(buf, sizeof(buf), "%p", ptr);
    put_text(ctx, obj, key, buf);
}

static void put_index(JSContext *ctx, JSValueConst arr, uint32_t i, JSValue v)
{
    if (JS_IsException(v))
        return;
    JS_DefinePropertyValueUint32(ctx, arr, i, v, JS_PROP_C_W_E);
}

/* The name a frame or function is shown with: its own `name` string,
   read without running getters. */
static void put_func_name(JSContext *ctx, JSValueConst obj, JSValueConst fn)
{
    /* May be NULL when there is no string name, which is why both NULL and the empty string are
       replaced. The C string is freed only after put_text has copied it. */
    const char *name = get_func_name(ctx, fn);

    put_text(ctx, obj, "name", name && name[0] ? name : "<anonymous>");
    JS_FreeCString(ctx, name);
}

/* ---- runtime figures ---- */

JSValue JS_GetRTInfo(JSRuntime *rt, JSContext *ctx)
{
    JSValue obj = JS_NewObject(ctx);

    if (JS_IsException(obj))
        return obj;
    /* The figures are read one after another while the result is being filled, so the later ones
       include memory and atoms used by this very object. */
    put_int(ctx, obj, "atom_hash_size", rt->atom_hash_size);
    put_int(ctx, obj, "atom_count", rt->atom_count);
    put_int(ctx, obj, "atom_size", rt->atom_size);
    put_int(ctx, obj, "class_count", rt->class_count);
    put_uint(ctx, obj, "stack_size", rt->stack_size);
    put_uint(ctx, obj, "stack_top", rt->stack_top);
    put_uint(ctx, obj, "stack_limit", rt->stack_limit);
    put_uint(ctx, obj, "malloc_gc_threshold", rt->malloc_gc_threshold);
    put_uint(ctx, obj, "malloc_state.malloc_count", rt->malloc_state.malloc_count);
    put_uint(ctx, obj, "malloc_state.malloc_size", rt->malloc_state.malloc_size);
    put_uint(ctx, obj, "malloc_state.malloc_limit", rt->malloc_state.malloc_limit);
    return obj;
}

JSValue js_dump_stack_info(JSContext *ctx)
{
    JSRuntime *rt = ctx->rt;
    uint32_t used = rt->stack_top ? (uint32_t)(rt->stack_top - rt->stack_limit) : 0;
    JSValue obj = JS_NewObject(ctx);

    if (JS_IsException(obj))
        return obj;
    put_uint(ctx, obj, "used", used);
    put_uint(ctx, obj, "maxSize", (uint32_t)rt->stack_size);
    return obj;
}

double JS_MyValueSize(JSRuntime *rt, JSValueConst v)
{
    JSString *p;
    double bytes;

    if (JS_VALUE_GET_TAG(v) != JS_TAG_STRING)
        return 0;
    p = JS_VALUE_GET_STRING(v);
    /* Strings that are also atoms count as 0 here; the atom table holds them, not the value. */
    if (p->atom_type != 0)
        return 0;
    /* Narrow strings have a closing zero byte, wide ones have none: 5 narrow characters take the
       header plus 5 + 1 bytes, 5 wide ones the header plus 10. */
    bytes = sizeof(JSString) + ((size_t)p->len << p->is_wide_char) + 1 - p->is_wide_char;
    /* Each reference carries an equal share, so adding up all holders counts the string once. A
       string of 40 bytes held four times gives 10 for each. */
    return bytes / p->header.ref_count;
}

/* Copies the runtime's running counters without walking the heap, so its cost does not grow with
   the number of objects. Just the five fields below are written; the caller must have set the
   rest. */
void JS_FillMemoryState(JSRuntime *rt, JSMemoryUsage *s)
{
    s->malloc_size = rt->malloc_state.malloc_size;
    s->malloc_limit = rt->malloc_state.malloc_limit;
    s->memory_used_size = (int64_t)rt->class_count * 16 + sizeof(JSRuntime);
    s->malloc_count = rt->malloc_state.malloc_count;
    s->memory_used_count = 2;
}

JSValue js_get_memory_usage(JSContext *ctx)
{
    JSMemoryUsage m;
    JSValue obj;

    /* Measured before the result object exists, so that object is not part of the figures. */
    JS_ComputeMemoryUsage(ctx->rt, &m);
    obj = JS_NewObject(ctx);
    if (JS_IsException(obj))
        return obj;
/* Turns a struct member into a property of the same name, so renaming a member would also rename
   the key that scripts see. */
#define FIELD(f) put_int(ctx, obj, #f, m.f)
    FIELD(malloc_size); FIELD(malloc_limit); FIELD(memory_used_size);
    FIELD(memory_used_count); FIELD(atom_count); FIELD(atom_size);
    FIELD(str_count); FIELD(str_size); FIELD(obj_count); FIELD(prop_count);
    FIELD(prop_size); FIELD(shape_count); FIELD(shape_size);
    FIELD(js_func_count); FIELD(js_func_size); FIELD(js_func_code_size);
    FIELD(js_func_pc2line_count); FIELD(js_func_pc2line_size);
    FIELD(c_func_count); FIELD(array_count); FIELD(fast_array_count);
    FIELD(fast_array_elements); FIELD(binary_object_count);
    FIELD(binary_object_size);
#undef FIELD
    return obj;
}

/* ---- shapes ---- */

/* The facts of one shape, copied so script values can be built after the
   walk; the property atoms are held. */
typedef struct shape_facts {
    /* This address and proto's are kept to be printed, never to be followed: no reference is held,
       and the shape may be gone by then. */
    const void *self;
    const void *proto;
    int ref_count;
    int is_hashed;
    int prop_size;
    int prop_count;
    /* Where this shape's names begin in the snapshot's one atom array. An index survives that
       array being moved as it grows; a pointer would not. */
    int atom_start;
    /* Counts live properties only, so it is below prop_count when the shape has deleted entries. */
    int atom_count;
} shape_facts;

/* Must start out zeroed, since grow takes a null table with capacity 0 as empty.
   free_shape_snapshot releases it, also after a failed or partial fill. */
typedef struct shape_snapshot {
    shape_facts *shapes;
    int count, capacity;
    JSAtom *atoms;
    int atom_count, atom_capacity;
} shape_snapshot;

static int grow(JSContext *ctx, void **tab, int *capacity, int need, size_t elem)
{
    int n;
    void *t;

    if (need <= *capacity)
        return 0;
    /* Grows by half plus 16, or straight to need if that is more: from an empty table a need of 1
       gives 16 entries, and a need of 17 then gives 40. */
    n = max_int(need, *capacity * 3 / 2 + 16);
    t = js_realloc(ctx, *tab, elem * n);
    /* The old table and its capacity are left as they were, so the caller can still release
       everything in it. */
    if (!t)
        return -1;
    *tab = t;
    *capacity = n;
    return 0;
}

/* Leaves atom_start and atom_count unset; snapshot_shape fills them in, as only it knows where the
   atoms go. */
static void facts_of_shape(JSShape *sh, shape_facts *f)
{
    f->self = sh;
    f->proto = sh->proto;
    f->ref_count = sh->header.ref_count;
    f->is_hashed = sh->is_hashed;
    f->prop_size = sh->prop_size;
    f->prop_count = sh->prop_count;
}

static int snapshot_shape(JSContext *ctx, shape_snapshot *s, JSShape *sh)
{
    shape_facts *f;
    int j;

    /* Room in both tables is secured before anything is written, so a failure leaves no
       half-recorded shape. prop_count is an upper bound, as deleted entries are skipped below. */
    if (grow(ctx, (void **)&s->shapes, &s->capacity, s->count + 1, sizeof(shape_facts)) ||
        grow(ctx, (void **)&s->atoms, &s->atom_capacity, s->atom_count + sh->prop_count,
             sizeof(JSAtom)))
        return -1;
    /* Taken only after grow, which may have moved the table. */
    f = &s->shapes[s->count++];
    facts_of_shape(sh, f);
    f->atom_start = s->atom_count;
    for (j = 0; j < sh->prop_count; j++) {
        JSAtom a = get_shape_prop(sh)[j].atom;
        /* Each name is held, so it stays readable after its shape is freed. free_shape_snapshot
           drops these references. */
        if (a != JS_ATOM_NULL)
            s->atoms[s->atom_count++] = JS_DupAtom(ctx, a);
    }
    f->atom_count = s->atom_count - f->atom_start;
    return 0;
}

static void free_shape_snapshot(JSContext *ctx, shape_snapshot *s)
{
    int i;

    for (i = 0; i < s->atom_count; i++)
        JS_FreeAtom(ctx, s->atoms[i]);
    js_free(ctx, s->atoms);
    js_free(ctx, s->shapes);
}

/* atoms must already point at this shape's first name, which is why js_dump_shapes adds atom_start
   to the array while shape_to_obj passes it as it is. */
static JSValue shape_facts_to_obj(JSContext *ctx, const shape_facts *f, const JSAtom *atoms)
{
    JSValue obj, props;
    int i;

    obj = JS_NewObject(ctx);
    if (JS_IsException(obj))
        return obj;
    put_pointer_text(ctx, obj, "self", f->self);
    put_pointer_text(ctx, obj, "proto", f->proto);
    put_int(ctx, obj, "ref_count", f->ref_count);
    put_value(ctx, obj, "is_hashed", JS_NewBool(ctx, f->is_hashed));
    put_int(ctx, obj, "prop_size", f->prop_size);
    put_int(ctx, obj, "prop_count", f->prop_count);
    props = JS_NewArray(ctx);
    /* If the array could not be made the loop does not run, and put_value then leaves the key out. */
    for (i = 0; i < f->atom_count && !JS_IsException(props); i++)
        put_index(ctx, props, i, JS_AtomToValue(ctx, atoms[i]));
    put_value(ctx, obj, "props", props);
    return obj;
}

JSValue shape_to_obj(JSContext *ctx, JSShape *sh)
{
    shape_snapshot s = {0};
    JSValue obj;

    if (!sh)
        return JS_UNDEFINED;
    if (snapshot_shape(ctx, &s, sh)) {
        free_shape_snapshot(ctx, &s);
        return JS_ThrowOutOfMemory(ctx);
    }
    obj = shape_facts_to_obj(ctx, &s.shapes[0], s.atoms);
    free_shape_snapshot(ctx, &s);
    return obj;
}

static int snapshot_all_shapes(JSContext *ctx, shape_snapshot *s)
{
    JSRuntime *rt = ctx->rt;
    struct list_head *el;
    JSShape *sh;
    int i;

    /* Shapes are reached from two sides: the hashed ones through the hash table, and the others,
       which that table does not know, through the objects that use them. */
    for (i = 0; i < rt->shape_hash_size; i++) {
        for (sh = rt->shape_hash[i]; sh; sh = sh->shape_hash_next) {
            if (snapshot_shape(ctx, s, sh))
                return -1;
        }
    }
    list_for_each(el, &rt->gc_obj_list) {
        JSGCObjectHeader *gp = list_entry(el, JSGCObjectHeader, link);
        if (gp->gc_obj_type == JS_GC_OBJ_TYPE_JS_OBJECT) {
            sh = ((JSObject *)gp)->shape;
            /* The is_hashed test keeps shapes recorded in the first pass from being listed again
               for each object that uses them. */
            if (sh && !sh->is_hashed && snapshot_shape(ctx, s, sh))
                return -1;
        }
    }
    return 0;
}

JSValue js_dump_shapes(JSContext *ctx)
{
    shape_snapshot s = {0};
    JSValue obj, list;
    /* Read before any result object is made, because making objects adds shapes and may resize the
       table. */
    int i, hash_size = ctx->rt->shape_hash_size;

    /* The walk is complete before the first script value is created. Creating values while walking
       would change the very lists being followed. */
    if (snapshot_all_shapes(ctx, &s)) {
        free_shape_snapshot(ctx, &s);
        return JS_ThrowOutOfMemory(ctx);
    }
    obj = JS_NewObject(ctx);
    list = JS_NewArray(ctx);
    for (i = 0; i < s.count && !JS_IsException(list); i++)
        put_index(ctx, list, i, shape_facts_to_obj(ctx, &s.shapes[i], s.atoms + s.shapes[i].atom_start));
    free_shape_snapshot(ctx, &s);
    if (JS_IsException(obj)) {
        JS_FreeValue(ctx, list);
        return obj;
    }
    put_int(ctx, obj, "shape_hash_size", hash_size);
    put_value(ctx, obj, "shapes", list);
    return obj;
}

/* ---- atoms ---- */

typedef struct atom_facts {
    JSAtom atom; /* held */
    uint32_t hash;
    int atom_type;
} atom_facts;

JSValue js_dump_atoms(JSContext *ctx)
{
    JSRuntime *rt = ctx->rt;
    atom_facts *facts = NULL;
    /* Counts are taken at the start, so the atoms this dump creates for its own keys are not in
       them. */
    int n = 0, capacity = 0, i, count = rt->atom_count, size = rt->atom_size;
    int hash_size = rt->atom_hash_size;
    uint32_t h;
    JSValue obj, list;

    for (i = 0; i < rt->atom_hash_size; i++) {
        /* Chains are linked by index into atom_array, not by pointer, and index 0 ends a chain. */
        for (h = rt->atom_hash[i]; h; h = rt->atom_array[h]->hash_next) {
            JSAtomStruct *p = rt->atom_array[h];
            if (grow(ctx, (void **)&facts, &capacity, n + 1, sizeof(atom_facts)))
                goto oom;
            /* The reference keeps the atom and its index valid while the result is built, when
               other atoms may come and go. Both exits release the n references taken. */
            facts[n].atom = JS_DupAtom(ctx, h);
            facts[n].hash = p->hash;
            facts[n].atom_type = p->atom_type;
            n++;
        }
    }
    obj = JS_NewObject(ctx);
    list = JS_NewArray(ctx);
    for (i = 0; i < n && !JS_IsException(list); i++) {
        JSValue e = JS_NewObject(ctx);
        if (JS_IsException(e))
            break;
        put_int(ctx, e, "index", facts[i].atom);
        put_uint(ctx, e, "hash", facts[i].hash);
        put_int(ctx, e, "atom_type", facts[i].atom_type);
        put_value(ctx, e, "value", JS_AtomToValue(ctx, facts[i].atom));
        put_index(ctx, list, i, e);
    }
    for (i = 0; i < n; i++)
        JS_FreeAtom(ctx, facts[i].atom);
    js_free(ctx, facts);
    if (JS_IsException(obj)) {
        JS_FreeValue(ctx, list);
        return obj;
    }
    put_int(ctx, obj, "count", count);
    put_int(ctx, obj, "atom_size", size);
    put_int(ctx, obj, "hash_size", hash_size);
    put_value(ctx, obj, "atoms", list);
    return obj;
 /* Reached from inside the walk, so just the n atoms held up to then are released; facts may still
    be NULL. */
 oom:
    for (i = 0; i < n; i++)
        JS_FreeAtom(ctx, facts[i].atom);
    js_free(ctx, facts);
    return JS_ThrowOutOfMemory(ctx);
}

JSValue js_dump_objects(JSContext *ctx)
{
    return JS_NewArray(ctx);
}

/* ---- objects and classes ---- */

JSValue js_get_object_type_overheads(JSContext *ctx)
{
    static const struct { const char *name; size_t size; } types[] = {
        { "JSRuntime", sizeof(JSRuntime) },
        { "JSContext", sizeof(JSContext) },
        { "JSObject", sizeof(JSObject) },
        { "JSString", sizeof(JSString) },
        { "JSFunctionBytecode", sizeof(JSFunctionBytecode) },
    };
    JSRuntime *rt = ctx->rt;
    JSValue list = JS_NewArray(ctx);
    uint32_t n = 0;
    size_t i;

    if (JS_IsException(list))
        return list;
    for (i = 0; i < countof(types); i++) {
        /* A block of each type's size is allocated for a moment, only to ask the allocator how
           much it really handed out. The gap between base_size and usable_size is the overhead for
           each object. */
        void *block = js_malloc_rt(rt, types[i].size);
        size_t usable;
        JSValue e;

        if (!block)
            continue;
        usable = js_malloc_usable_size_rt(rt, block);
        js_free_rt(rt, block);
        /* A usable size below the requested one cannot be true; it means the allocator does not
           report sizes, so the row is left out. */
        if (usable < types[i].size)
            continue;
        e = JS_NewObject(ctx);
        put_text(ctx, e, "name", types[i].name);
        put_uint(ctx, e, "base_size", types[i].size);
        put_uint(ctx, e, "usable_size", usable);
        /* n rises only for rows that are stored, so skipped types leave no holes in the array. */
        put_index(ctx, list, n++, e);
    }
    if (n == 0)
        put_index(ctx, list, 0, JS_NewString(ctx, "malloc_usable_size unavailable"));
    return list;
}

JSValue js_get_object_class_distribution(JSContext *ctx)
{
    JSRuntime *rt = ctx->rt;
    uint64_t counts[CLASS_BUCKETS + 1] = {0};
    struct list_head *el;
    JSValue list;
    int b;

    list_for_each(el, &rt->gc_obj_list) {
        JSGCObjectHeader *gp = list_entry(el, JSGCObjectHeader, link);
        if (gp->gc_obj_type == JS_GC_OBJ_TYPE_JS_OBJECT) {
            JSClassID id = ((JSObject *)gp)->class_id;
            /* Id 12 is counted in bucket 12; ids 56 and 300 are both counted in bucket 56. The
               list is created after this walk and so is not counted itself. */
            counts[id < CLASS_BUCKETS ? id : CLASS_BUCKETS]++;
        }
    }
    list = JS_NewArray(ctx);
    for (b = 0; b <= CLASS_BUCKETS && !JS_IsException(list); b++) {
        JSValue e;
        if (!counts[b])
            continue;
        e = JS_NewObject(ctx);
        put_int(ctx, e, "class_id", b);
        put_uint(ctx, e, "count", counts[b]);
        /* The shared bucket covers many classes and has no one name. The bounds test comes before
           class_array is read, because a bucket number may lie past the classes the runtime has. */
        if (b == CLASS_BUCKETS || b >= rt->class_count ||
            rt->class_array[b].class_name == JS_ATOM_NULL)
            put_text(ctx, e, "name", b == CLASS_BUCKETS ? "other" : "");
        else
            put_value(ctx, e, "name", JS_AtomToString(ctx, rt->class_array[b].class_name));
        /* The class id is also the index, so entry 5 describes class 5. Classes without objects
           leave holes, and code reading the array must expect them. */
        put_index(ctx, list, b, e);
    }
    return list;
}

/* Returns 1 and fills info for an object; otherwise returns 0 with info zeroed. The pointers and
   the class name atom are borrowed: no references are taken, so info is only good while v is alive
   and unchanged. */
int js_dump_gc_object(JSContext *ctx, JSValueConst v, js_gc_object_info *info)
{
    JSObject *p;

    memset(info, 0, sizeof(*info));
    if (JS_VALUE_GET_TAG(v) != JS_TAG_OBJECT)
        return 0;
    p = JS_VALUE_GET_OBJ(v);
    info->object = p;
    /* Includes the references held by the caller, so an object held by just one variable can show
       more than 1. */
    info->refs = p->header.ref_count;
    if (p->shape) {
        info->shape = p->shape;
        info->shape_refs = p->shape->header.ref_count;
        info->hashed = p->shape->is_hashed;
        info->prototype = p->shape->proto;
    }
    if (p->class_id < ctx->rt->class_count)
        info->class_name = ctx->rt->class_array[p->class_id].class_name;
    return 1;
}

static JSValue js_dump_object(JSContext *ctx, const js_gc_object_info *info)
{
    JSValue obj = JS_NewObject(ctx);

    if (JS_IsException(obj))
        return obj;
    /* Addresses appear here as their low 32 bits, so they serve to match entries between dumps
       rather than to find memory. */
    put_uint(ctx, obj, "address", low32(info->object));
    put_int(ctx, obj, "refs", info->refs);
    if (info->shape) {
        put_uint(ctx, obj, "shape", low32(info->shape));
        put_value(ctx, obj, "hashed", JS_NewBool(ctx, info->hashed));
        /* The key "class" holds the address of the prototype, not the class id; the class's name
           is under "class_name". */
        put_uint(ctx, obj, "class", low32(info->prototype));
        put_int(ctx, obj, "shape_refs", info->shape_refs);
    }
    put_value(ctx, obj, "class_name", info->class_name == JS_ATOM_NULL ? JS_NewString(ctx, "") :
              JS_AtomToString(ctx, info->class_name));
    return obj;
}

JSValue js_dump_value(JSContext *ctx, JSValueConst v)
{
    js_gc_object_info info;

    if (!js_dump_gc_object(ctx, v, &info))
        return JS_UNDEFINED;
    return js_dump_object(ctx, &info);
}

/* ---- debugger ---- */

int js_debugger_stack_depth(JSContext *ctx)
{
    JSStackFrame *sf;
    int n = 0;

    /* Native frames are counted too, so a depth matches the frame ids in
       js_debugger_build_backtrace. */
    for (sf = ctx->rt->current_stack_frame; sf; sf = sf->prev_frame)
        n++;
    return n;
}

JSValue js_debugger_backtrace_fns(JSContext *ctx)
{
    JSValue list = JS_NewArray(ctx);
    JSStackFrame *sf;
    uint32_t i = 0;

    /* Innermost function first. put_index takes over the reference it is given, while the frame
       keeps its own, hence the duplicate. */
    for (sf = ctx->rt->current_stack_frame; sf && !JS_IsException(list); sf = sf->prev_frame)
        put_index(ctx, list, i++, JS_DupValue(ctx, sf->cur_func));
    return list;
}

/* The line of the instruction at pos in b, 0 when unknown. */
static int line_at(JSContext *ctx, JSFunctionBytecode *b, const uint8_t *pos)
{
    int col;

    /* A position outside this function's code would give a meaningless offset, so it counts as
       unknown. The end of the code itself is still accepted. */
    if (!pos || pos < b->byte_code_buf || pos > b->byte_code_buf + b->byte_code_len)
        return 0;
    return find_line_num(ctx, b, (uint32_t)(pos - b->byte_code_buf), &col);
}

static JSValue frame_to_obj(JSContext *ctx, JSStackFrame *sf, int id, const uint8_t *pc)
{
    JSValue obj = JS_NewObject(ctx);
    JSFunctionBytecode *b;

    if (JS_IsException(obj))
        return obj;
    put_int(ctx, obj, "id", id);
    b = bytecode_of(sf->cur_func);
    /* Native functions have no bytecode, so their entry stops at the id and a fixed name. */
    if (!b) {
        put_text(ctx, obj, "name", "(native)");
        return obj;
    }
    put_func_name(ctx, obj, sf->cur_func);
    /* pc, if given, is used as it stands. Otherwise a saved position is moved back by one to fall
       inside the call: for a call filling bytes 10 to 12, the saved 13 is looked up as 12 and
       gives the line of the call, not of what follows it. */
    if (b->has_debug) {
        /* a saved position points after the call instruction */
        const uint8_t *pos = pc ? pc : sf->cur_pc ? sf->cur_pc - 1 : NULL;
        int line = line_at(ctx, b, pos);
        put_value(ctx, obj, "filename", JS_AtomToString(ctx, b->debug.filename));
        if (line)
            put_int(ctx, obj, "line", line);
    }
    return obj;
}

JSValue js_debugger_build_backtrace(JSContext *ctx, const uint8_t *pc)
{
    JSValue list = JS_NewArray(ctx);
    JSStackFrame *sf;
    int id = 0;

    for (sf = ctx->rt->current_stack_frame; sf && !JS_IsException(list); sf = sf->prev_frame) {
        /* Only the innermost frame gets the caller's pc; the outer ones are waiting in a call and
           use their saved positions. The id is also the index in the list. */
        put_index(ctx, list, id, frame_to_obj(ctx, sf, id, id == 0 ? pc : NULL));
        id++;
    }
    return list;
}

JSValue js_debugger_fn_info(JSContext *ctx, JSValueConst fn)
{
    JSFunctionBytecode *b = bytecode_of(fn);
    JSValue obj = JS_NewObject(ctx);

    /* A native function, or one without debug data, gives an empty object rather than an error. */
    if (!JS_IsException(obj) && b && b->has_debug)
        put_value(ctx, obj, "filename", JS_AtomToString(ctx, b->debug.filename));
    return obj;
}

static void put_variable(JSContext *ctx, JSValueConst obj, JSAtom name, JSValueConst v)
{
    /* A let or const not yet reached holds an internal marker that script must not see, so the
       variable is left out until it has a value. */
    if (name == JS_ATOM_NULL || JS_IsUninitialized(v))
        return;
    /* A later variable of the same name replaces an earlier one in the result, as can happen when
       nested blocks reuse a name. */
    JS_DefinePropertyValue(ctx, obj, name, JS_DupValue(ctx, v), JS_PROP_C_W_E);
}

JSValue js_debugger_local_variables(JSContext *ctx, int depth)
{
    JSValue obj = JS_NewObject(ctx);
    JSStackFrame *sf = ctx->rt->current_stack_frame;
    JSFunctionBytecode *b;
    int i;

    if (JS_IsException(obj))
        return obj;
    /* Depth 0 is the innermost frame, 1 its caller. Going past the last frame leaves sf null,
       which the next test turns into an empty result. */
    for (i = 0; sf && i < depth; i++)
        sf = sf->prev_frame;
    /* The order matters: sf must be known to exist before its function is read, and the bytecode
       before its vardefs. */
    if (depth < 0 || !sf || !(b = bytecode_of(sf->cur_func)) || !b->vardefs)
        return obj;
    for (i = 0; i < b->arg_count; i++)
        put_variable(ctx, obj, b->vardefs[i].var_name, sf->arg_buf[i]);
    /* vardefs lists the arguments first and then the variables, while the frame keeps them in two
       buffers. With 2 arguments, variable 0 is described by vardefs[2] and its value is
       var_buf[0]. */
    for (i = 0; i < b->var_count; i++)
        put_variable(ctx, obj, b->vardefs[b->arg_count + i].var_name, sf->var_buf[i]);
    return obj;
}

JSValue js_debugger_closure_variables(JSContext *ctx, JSValueConst fn)
{
    JSValue obj = JS_NewObject(ctx);
    JSFunctionBytecode *b = bytecode_of(fn);
    JSVarRef **refs;
    int i;

    if (JS_IsException(obj) || !b)
        return obj;
    /* fn is known to be an object with bytecode here, since bytecode_of returned one; reading the
       union before that test would not be valid. */
    refs = JS_VALUE_GET_OBJ(fn)->u.func.var_refs;
    for (i = 0; refs && i < b->closure_var_count; i++) {
        /* The value is read through pvalue, which follows the variable to wherever it lives, so
           the result shows its present value and not the one at the time of capture. */
        if (refs[i] && refs[i]->pvalue)
            put_variable(ctx, obj, b->closure_var[i].var_name, *refs[i]->pvalue);
    }
    return obj;
}

static char *dup_text(JSContext *ctx, const char *text)
{
    return text ? js_strdup(ctx, text) : NULL;
}

void js_debug_info(JSContext *ctx, JSValueConst fn, js_debug *info)
{
    JSFunctionBytecode *b;
    const char *name, *filename;
    JSObject *p;

    /* valid thus stays 0 unless one of the two branches below sets it; callers must check it
       before using the other fields. */
    memset(info, 0, sizeof(*info));
    if (JS_VALUE_GET_TAG(fn) != JS_TAG_OBJECT)
        return;
    p = JS_VALUE_GET_OBJ(fn);
    name = get_func_name(ctx, fn);
    /* name and filename are copies that the caller must release with free_js_debug_info; either
       may be NULL when memory ran out. */
    info->name = dup_text(ctx, name && name[0] ? name : "<anonymous>");
    JS_FreeCString(ctx, name);
    info->id = (int32_t)low32(p);
    b = bytecode_of(fn);
    if (b) {
        info->language = "JS";
        /* The source text is borrowed from the bytecode and must not be used once the function is
           gone. */
        info->source = b->has_debug ? b->debug.source : NULL;
        info->source_length = b->has_debug ? b->debug.source_len : 0;
        filename = b->has_debug ? JS_AtomToCString(ctx, b->debug.filename) : NULL;
        info->filename = dup_text(ctx, filename ? filename : "unknown");
        JS_FreeCString(ctx, filename);
        info->arg_count = b->arg_count;
        info->closure_count = b->closure_var_count;
        info->valid = 1;
    } else if (p->class_id == JS_CLASS_C_FUNCTION || p->class_id == JS_CLASS_C_FUNCTION_DATA) {
        info->language = "C";
        info->source = "<native C>";
        info->source_length = 11;
        info->filename = dup_text(ctx, "<native C>");
        info->valid = 1;
    }
    /* Drops any exception pending at this point, so failures while collecting show up only as
       missing texts. */
    if (JS_HasException(ctx))
        JS_FreeValue(ctx, JS_GetException(ctx));
}

void free_js_debug_info(JSContext *ctx, js_debug *info)
{
    /* Only these two fields are owned; language and source point to constants or to the function's
       bytecode. Clearing both makes a second call harmless, since js_free accepts NULL. */
    js_free(ctx, info->name);
    js_free(ctx, info->filename);
    info->name = NULL;
    info->filename = NULL;
}

/* ---- text dumps ---- */

static void print_shape(JSRuntime *rt, int slot, JSShape *sh)
{
    char atom_buf[ATOM_GET_STR_BUF_SIZE];
    int j;

    /* The flag picks a character out of a two-character string: a space for 0, a star for a hashed
       shape. dumpout must not be null here; JS_PrintShapes has checked it. */
    fprintf(dumpout, "%5d %3d%c %14p %5d %5d", slot, sh->header.ref_count, " *"[sh->is_hashed],
            (void *)sh->proto, sh->prop_size, sh->prop_count);
    for (j = 0; j < sh->prop_count; j++)
        fprintf(dumpout, " %s", JS_AtomGetStrRT(rt, atom_buf, sizeof(atom_buf), sh->prop[j].atom));
    fprintf(dumpout, "\n");
}

void JS_PrintShapes(JSRuntime *rt)
{
    struct list_head *el;
    JSShape *sh;
    int i;

    if (!dumpout)
        return;
    fprintf(dumpout, "JSShapes: {\n");
    fprintf(dumpout, "%5s %4s %14s %5s %5s %s\n", "SLOT", "REFS", "PROTO", "SIZE", "COUNT", "PROPS");
    for (i = 0; i < rt->shape_hash_size; i++) {
        /* This prints while walking, without a snapshot, because no script values are made that
           could alter the lists. */
        for (sh = rt->shape_hash[i]; sh; sh = sh->shape_hash_next)
            print_shape(rt, i, sh);
    }
    list_for_each(el, &rt->gc_obj_list) {
        JSGCObjectHeader *gp = list_entry(el, JSGCObjectHeader, link);
        if (gp->gc_obj_type != JS_GC_OBJ_TYPE_JS_OBJECT)
            continue;
        sh = ((JSObject *)gp)->shape;
        /* Unhashed shapes have no slot in the table and are shown with slot -1. */
        if (sh && !sh->is_hashed)
            print_shape(rt, -1, sh);
    }
    fprintf(dumpout, "}\n");
}

void JS_PrintAtoms(JSRuntime *rt)
{
    uint32_t h;
    int i;

    if (!dumpout)
        return;
    fprintf(dumpout, "JSAtom count=%d size=%d hash_size=%d:\n",
            rt->atom_count, rt->atom_size, rt->atom_hash_size);
    fprintf(dumpout, "JSAtom hash table: {\n");
    for (i = 0; i < rt->atom_hash_size; i++) {
        /* Index 0 marks an empty bucket, which gets no line. */
        h = rt->atom_hash[i];
        if (!h)
            continue;
        fprintf(dumpout, "  %d:", i);
        for (; h; h = rt->atom_array[h]->hash_next)
            fprintf(dumpout, " %u", h);
        fprintf(dumpout, "\n");
    }
    fprintf(dumpout, "}\n");
    fprintf(dumpout, "JSAtom table: {\n");
    for (i = 0; i < rt->atom_size; i++) {
        JSAtomStruct *p = rt->atom_array[i];
        /* A free slot does not hold a pointer to an atom, so it has to be tested before any field
           is read. */
        if (!atom_is_free(p))
            fprintf(dumpout, "  %d: { %d %08x %d }\n", i, p->atom_type, p->hash, p->hash_next);
    }
    fprintf(dumpout, "}\n");
}

/* ---- direct access for the message codec ---- */

const uint8_t *JS_StringLatin1(JSValueConst v, uint32_t *len)
{
    JSString *p;

    /* The caller gets NULL for non-strings, strings not stored flat and wide strings, with len
       left untouched, and has to read those another way. */
    if (JS_VALUE_GET_TAG(v) != JS_TAG_STRING)
        return NULL;
    p = JS_VALUE_GET_STRING(v);
    if (p->is_wide_char)
        return NULL;
    *len = p->len;
    /* Points into the string itself, so it holds only as long as a reference to the string does. */
    return p->u.str8;
}

const uint8_t *JS_AtomLatin1(JSContext *ctx, JSAtom atom, uint32_t *len)
{
    JSAtomStruct *p;

    /* Small integer keys carry their number in the atom itself and have no entry in atom_array, so
       indexing with one would read outside the table. */
    if (__JS_AtomIsTaggedInt(atom))
        return NULL;
    p = ctx->rt->atom_array[atom];
    if (p->atom_type != JS_ATOM_TYPE_STRING || p->is_wide_char)
        return NULL;
    *len = p->len;
    return p->u.str8;
}

/* Returns a string whose characters are not filled in yet. The caller must write all len bytes
   through *chars before the string is used anywhere else, since it must not change after that. */
JSValue JS_NewLatin1String(JSContext *ctx, uint32_t len, uint8_t **chars)
{
    JSString *str;

    if (len > JS_STRING_LEN_MAX)
        return JS_ThrowRangeError(ctx, "invalid string length");
    str = js_alloc_string(ctx, len, 0);
    if (!str)
        return JS_EXCEPTION;
    /* The allocation for a narrow string has one byte beyond its characters for this zero. */
    str->u.str8[len] = '\0';
    *chars = str->u.str8;
    return JS_MKPTR(JS_TAG_STRING, str);
}

/* Whether an atom is a text key that is no array index; *skip for the
   keys JS_GetOwnPropertyNames leaves out of a string list. */
static BOOL js_plain_text_key(JSRuntime *rt, JSAtom atom, BOOL *skip)
{
    JSAtomStruct *p;
    uint32_t index;

    *skip = FALSE;
    if (__JS_AtomIsTaggedInt(atom))
        return FALSE;
    p = rt->atom_array[atom];
    /* Symbols and other non-text atoms do not disqualify the object; they are merely left out. */
    if (p->atom_type != JS_ATOM_TYPE_STRING) {
        *skip = TRUE;
        return TRUE;
    }
    /* Indexes too large for a tagged integer are stored as text: "3000000000" is a string atom but
       still an array index, so it is refused here like the small ones. */
    return !is_num_string(&index, p);
}

/* Fills atoms and slots with the enumerable text keys in the order they were added. Array indexes
   make it give up, because script order puts them first and in rising order, which the slot order
   does not show. Returns the number of keys, 0 for none, or -1 when the caller must list the keys
   another way. The caller frees the atoms. */
int JS_PlainOwnKeys(JSContext *ctx, JSValueConst obj, JSAtom *atoms, uint32_t *slots, int max)
{
    JSObject *p;
    JSShape *sh;
    JSShapeProperty *prs;
    uint32_t i;
    BOOL skip;
    int n = 0;

    if (JS_VALUE_GET_TAG(obj) != JS_TAG_OBJECT)
        return -1;
    p = JS_VALUE_GET_OBJ(obj);
    if (p->class_id != JS_CLASS_OBJECT || p->is_exotic)
        return -1;
    sh = p->shape;
    for (i = 0, prs = get_shape_prop(sh); i < sh->prop_count; i++, prs++) {
        if (prs->atom == JS_ATOM_NULL)
            continue;
        /* Accessors and lazy properties need code to run before they have a value, so an object
           with one is not plain. */
        if ((prs->flags & JS_PROP_TMASK) != JS_PROP_NORMAL ||
            !js_plain_text_key(ctx->rt, prs->atom, &skip))
            goto other;
        if (skip || !(prs->flags & JS_PROP_ENUMERABLE))
            continue;
        /* Tested only when another key turns up, so exactly max keys still fit; one more refuses
           the object instead of cutting the list short. */
        if (n == max)
            goto other;
        slots[n] = i;
        atoms[n++] = JS_DupAtom(ctx, prs->atom);
    }
    return n;
 other:
    /* On refusal the atoms collected so far are released, so the caller has nothing to free after
       -1. */
    while (n > 0)
        JS_FreeAtom(ctx, atoms[--n]);
    return -1;
}

/* slot, as given by JS_PlainOwnKeys, is only a hint. Reading earlier properties may have changed
   the object, so the slot is checked again and an ordinary lookup takes over if it no longer fits.
   obj must be an object; its tag is not tested here. */
JSValue JS_GetPlainProperty(JSContext *ctx, JSValueConst obj, JSAtom atom, uint32_t slot)
{
    JSObject *p = JS_VALUE_GET_OBJ(obj);
    JSShapeProperty *prs;

    if (slot < p->shape->prop_count) {
        prs = &get_shape_prop(p->shape)[slot];
        /* The kind is compared as well as the name: the same key may have become an accessor,
           whose slot does not hold a value. */
        if (prs->atom == atom && (prs->flags & JS_PROP_TMASK) == JS_PROP_NORMAL)
            return JS_DupValue(ctx, p->prop[slot].u.value);
    }
    return JS_GetProperty(ctx, obj, atom);
}

JSValue JS_FindAtomString(JSContext *ctx, const uint8_t *chars, uint32_t len)
{
    JSAtom atom = __JS_FindAtom(ctx->rt, (const char *)chars, len, JS_ATOM_TYPE_STRING);
    JSValue v;

    /* The text is looked up but never added. JS_UNINITIALIZED means that no such atom exists; it
       is not an exception, and the caller can go on to build an ordinary string. */
    if (atom == JS_ATOM_NULL)
        return JS_UNINITIALIZED;
    v = JS_AtomToString(ctx, atom);
    JS_FreeAtom(ctx, atom);
    return v;
}

/* ---- record layouts ---- */

static JSRecordLayout *js_find_record_layout(JSContext *ctx, const uint64_t *keys, uint32_t nwords,
                                             uint32_t count)
{
    JSRuntime *rt = ctx->rt;
    JSObject *proto = JS_VALUE_GET_OBJ(ctx->class_proto[JS_CLASS_OBJECT]);
    JSRecordLayout *l;
    int i;

    for (i = 0; i < JS_RECORD_LAYOUTS; i++) {
        l = &rt->record_layouts[i];
        /* An empty slot has no shape. The prototype is compared because contexts of one runtime
           share this table but each has its own Object.prototype; without the test an object could
           be given another context's. */
        if (l->shape && l->count == count && l->nwords == nwords && l->shape->proto == proto &&
            memcmp(l->keys, keys, nwords * sizeof(uint64_t)) == 0)
            return l;
    }
    return NULL;
}

/* On JS_UNINITIALIZED no layout matched and the values still belong to the caller. In any other
   case, the exception included, they have been taken over and must not be freed again. */
JSValue JS_NewObjectFromKeys(JSContext *ctx, const uint64_t *keys, uint32_t nwords, uint32_t count,
                             JSValue *values)
{
    JSRecordLayout *l = js_find_record_layout(ctx, keys, nwords, count);
    JSValue obj;
    JSObject *p;
    uint32_t i;

    if (!l)
        return JS_UNINITIALIZED;
    /* js_dup_shape adds a reference for the new object, so the one held by the table stays in
       place. */
    obj = JS_NewObjectFromShape(ctx, js_dup_shape(l->shape), JS_CLASS_OBJECT);
    if (JS_IsException(obj)) {
        for (i = 0; i < count; i++)
            JS_FreeValue(ctx, values[i]);
        return obj;
    }
    p = JS_VALUE_GET_OBJ(obj);
    /* The values go straight into slots 0 to count - 1, so they must come in the order the
       remembered object had its keys. JS_RememberKeys admits only shapes for which this holds. */
    for (i = 0; i < count; i++)
        p->prop[i].u.value = values[i];
    return obj;
}

/* Records the shape of obj under its packed keys, for JS_NewObjectFromKeys to reuse. The caller
   must make sure that the keys describe obj's properties in order, since only their number is
   checked here. */
void JS_RememberKeys(JSContext *ctx, JSValueConst obj, const uint64_t *keys, uint32_t nwords, uint32_t count)
{
    JSRuntime *rt = ctx->rt;
    JSRecordLayout *l;
    JSObject *p;
    JSShape *sh, *old;
    JSShapeProperty *prs;
    uint32_t i;

    /* More words than a layout has room for would overrun l->keys in the memcpy below. */
    if (nwords > JS_RECORD_LAYOUT_WORDS || JS_VALUE_GET_TAG(obj) != JS_TAG_OBJECT)
        return;
    p = JS_VALUE_GET_OBJ(obj);
    sh = p->shape;
    /* With no deleted entries, slot i is key i. A record that named a key twice has fewer
       properties than count and is turned away here too. */
    if (p->class_id != JS_CLASS_OBJECT || !sh->is_hashed || sh->prop_count != count ||
        sh->deleted_prop_count != 0 || sh->proto != JS_VALUE_GET_OBJ(ctx->class_proto[JS_CLASS_OBJECT]))
        return;
    /* Values are later stored without looking at the flags, so each property must be a plain one
       that is writable, enumerable and configurable. */
    for (i = 0, prs = get_shape_prop(sh); i < count; i++, prs++)
        if ((prs->flags & (JS_PROP_TMASK | JS_PROP_C_W_E)) != (JS_PROP_NORMAL | JS_PROP_C_W_E))
            return;
    /* Layouts are replaced in turn, the oldest first. The table is not searched for the same keys
       beforehand, so a repeated call uses up another slot. */
    l = &rt->record_layouts[rt->record_layout_next];
    rt->record_layout_next = (rt->record_layout_next + 1) % JS_RECORD_LAYOUTS;
    old = l->shape;
    /* The table's own reference keeps the shape alive after obj is gone. It also makes the shape
       shared, so a later change of obj's property kinds goes to a copy and not to this layout. */
    l->shape = js_dup_shape(sh);
    l->count = count;
    l->nwords = nwords;
    memcpy(l->keys, keys, nwords * sizeof(uint64_t));
    /* Released last, after the new shape has its reference: should both be the same shape, its
       count cannot reach zero in between. */
    if (old)
        js_free_shape(rt, old);
}
