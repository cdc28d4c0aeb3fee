// The http module. Each actor has its own multi handle, kept in a table by
// context and dropped by the registry's release step before the actor's
// runtime goes, so a transfer's script values never outlive their runtime.
// Bodies grow in the actor's own heap, within its memory limit.
#include "qjs_http.h"
#include <curl/curl.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include "host/exception.h"
#include "host/funclist.h"
#include "utf8.h"

namespace {

const char USER_AGENT[] = "vantrel";
const char PROTOCOLS[] = "http,https";
const long MAX_REDIRECTS = 20;

struct http_request {
  JSContext *ctx;
  JSValue callback;  // undefined when none
  JSValue on_data;   // undefined when none
  uint8_t *body;     // in the actor's heap, zero after the last byte
  size_t length;
  size_t capacity;
  // The end of the last chunk for on_data, while it may still begin a
  // character.
  uint8_t carry[5];
  size_t carry_len;
  CURL *easy;
  CURLcode result;
  http_request *prev, *next;
};

struct transfer_set {
  CURLM *multi;
  http_request *requests;  // in the multi handle, not yet reported
};

struct http_state {
  std::mutex lock;
  bool curl_ready = false;
  char *trusted_pem = nullptr;
  std::unordered_map<JSContext *, transfer_set *> sets;
};

// Never destroyed: actors may be freed while the process ends.
http_state &state() {
  static http_state *s = new http_state;
  return *s;
}

bool init_curl_once() {
  http_state &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.curl_ready) s.curl_ready = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
  return s.curl_ready;
}

transfer_set *find_set(JSContext *ctx) {
  http_state &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.sets.find(ctx);
  return it == s.sets.end() ? nullptr : it->second;
}

// The actor's set, made on first use; null when libcurl gives no handle.
transfer_set *actor_set(JSContext *ctx) {
  if (transfer_set *set = find_set(ctx)) return set;
  CURLM *multi = curl_multi_init();
  if (!multi) return nullptr;
  transfer_set *set = new transfer_set{multi, nullptr};
  http_state &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.sets[ctx] = set;
  return set;
}

void link_request(transfer_set *set, http_request *r) {
  r->prev = nullptr;
  r->next = set->requests;
  if (set->requests) set->requests->prev = r;
  set->requests = r;
}

void unlink_request(transfer_set *set, http_request *r) {
  if (r->prev) r->prev->next = r->next;
  else set->requests = r->next;
  if (r->next) r->next->prev = r->prev;
  r->prev = r->next = nullptr;
}

void free_request(JSRuntime *rt, http_request *r) {
  JS_FreeValueRT(rt, r->callback);
  JS_FreeValueRT(rt, r->on_data);
  if (r->easy) curl_easy_cleanup(r->easy);
  js_free_rt(rt, r->body);
  js_free_rt(rt, r);
}

// Hands text to on_data; an exception it throws is reported and the
// transfer goes on.
bool call_on_data(http_request *r, const uint8_t *text, size_t len) {
  JSContext *ctx = r->ctx;
  JSValue chunk = JS_NewStringLen(ctx, reinterpret_cast<const char *>(text), len);
  if (JS_IsException(chunk)) {
    uncaught_exception(ctx, chunk);
    return false;
  }
  uncaught_exception(ctx, JS_Call(ctx, r->on_data, JS_UNDEFINED, 1, &chunk));
  JS_FreeValue(ctx, chunk);
  return true;
}

// A chunk for on_data, read as text up to the last place where the bytes
// after it cannot change how it reads; the rest waits for the next chunk.
bool stream_text(http_request *r, const uint8_t *data, size_t n) {
  uint8_t *joined = nullptr;
  if (r->carry_len) {
    joined = static_cast<uint8_t *>(malloc(r->carry_len + n));
    if (!joined) return false;
    memcpy(joined, r->carry, r->carry_len);
    memcpy(joined + r->carry_len, data, n);
    n += r->carry_len;
    data = joined;
  }
  size_t settled = utf8_settled(data, n, r->carry, &r->carry_len);
  bool ok = settled == 0 || call_on_data(r, data, settled);
  free(joined);
  return ok;
}

bool resize_body(http_request *r, size_t size) {
  JSRuntime *rt = JS_GetRuntime(r->ctx);
  void *resized = r->body ? js_realloc_rt(rt, r->body, size) : js_malloc_rt(rt, size);
  if (!resized) return false;
  r->body = static_cast<uint8_t *>(resized);
  r->capacity = size;
  return true;
}

// The body doubles as it grows, so a long one is not copied once a block;
// where doubling would pass the actor's memory limit it grows by the block
// alone, which fails only when the bytes themselves would.
bool append_body(http_request *r, const uint8_t *data, size_t n) {
  size_t need = r->length + n + 1;
  if (need <= r->length) return false;
  if (need > r->capacity) {
    size_t doubled = r->capacity > SIZE_MAX / 2 ? need : std::max(need, r->capacity * 2);
    if (!resize_body(r, doubled) && (doubled == need || !resize_body(r, need))) return false;
  }
  memcpy(r->body + r->length, data, n);
  r->length += n;
  r->body[r->length] = 0;
  return true;
}

// libcurl's write function: a block taken whole, or 0 to end the transfer
// with its write error.
size_t receive(char *data, size_t size, size_t count, void *target) {
  http_request *r = static_cast<http_request *>(target);
  size_t n = size * count;
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(data);
  bool ok = JS_IsUndefined(r->on_data) ? append_body(r, bytes, n) : stream_text(r, bytes, n);
  return ok ? n : 0;
}

void free_body(JSRuntime *rt, void *, void *ptr) { js_free_rt(rt, ptr); }

// The callback's record of a failure: no data, and libcurl's text. The body
// goes first: one cut short by the memory limit would leave no room for the
// record that says so.
JSValue failure_record(JSContext *ctx, http_request *r) {
  js_free(ctx, r->body);
  r->body = nullptr;
  const char *text = curl_easy_strerror(r->result);
  JSValue rec = JS_NewObject(ctx);
  if (JS_IsException(rec)) return rec;
  JS_SetPropertyStr(ctx, rec, "data", JS_NULL);
  JS_SetPropertyStr(ctx, rec, "error", JS_NewString(ctx, text && *text ? text : "Unknown error"));
  return rec;
}

// The callback's record of a success: data and error, then the type when
// the server sent one. The body passes to the ArrayBuffer.
JSValue success_record(JSContext *ctx, http_request *r, JSValue type) {
  JSValue rec = JS_NewObject(ctx);
  if (JS_IsException(rec)) {
    JS_FreeValue(ctx, type);
    return rec;
  }
  // The buffer would keep what was spare in the body; give it back first.
  if (r->body && r->capacity > r->length + 1) resize_body(r, r->length + 1);
  JSValue data = r->body ? JS_NewArrayBuffer(ctx, r->body, r->length, free_body, nullptr, false)
                         : JS_NewArrayBufferCopy(ctx, nullptr, 0);
  if (r->body && !JS_IsException(data)) r->body = nullptr;
  JS_SetPropertyStr(ctx, rec, "data", data);
  JS_SetPropertyStr(ctx, rec, "error", JS_UNDEFINED);
  if (!JS_IsUndefined(type)) JS_SetPropertyStr(ctx, rec, "type", type);
  return rec;
}

// Calls the callback with the transfer's record; its result, or an
// exception the record could not be made for, is reported.
void report(JSContext *ctx, http_request *r, JSValue type) {
  JSValue rec;
  if (r->result == CURLE_OK) {
    rec = success_record(ctx, r, type);
  } else {
    JS_FreeValue(ctx, type);
    rec = failure_record(ctx, r);
  }
  if (JS_IsException(rec)) {
    uncaught_exception(ctx, rec);
    return;
  }
  uncaught_exception(ctx, JS_Call(ctx, r->callback, JS_UNDEFINED, 1, &rec));
  JS_FreeValue(ctx, rec);
}

// Ends a transfer that is already out of its set: the text still carried
// goes to on_data, the record to the callback, and the request is freed.
void finish(JSContext *ctx, http_request *r, JSValue type) {
  if (!JS_IsUndefined(r->on_data) && r->carry_len) {
    call_on_data(r, r->carry, r->carry_len);
    r->carry_len = 0;
  }
  if (JS_IsUndefined(r->callback)) JS_FreeValue(ctx, type);
  else report(ctx, r, type);
  free_request(JS_GetRuntime(ctx), r);
}

void apply_test_trust(CURL *easy) {
  http_state &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.trusted_pem) curl_easy_setopt(easy, CURLOPT_CAINFO, s.trusted_pem);
}

CURL *make_easy(http_request *r, const char *url) {
  CURL *easy = curl_easy_init();
  if (!easy) return nullptr;
  curl_easy_setopt(easy, CURLOPT_URL, url);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receive);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, r);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, PROTOCOLS);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, PROTOCOLS);
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, USER_AGENT);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, r);
  apply_test_trust(easy);
  return easy;
}

// Takes the callback and on_data from a function or an options object.
bool take_functions(JSContext *ctx, JSValueConst options, http_request *r) {
  if (JS_IsFunction(ctx, options)) {
    r->callback = JS_DupValue(ctx, options);
    return true;
  }
  JSValue *slots[] = {&r->callback, &r->on_data};
  const char *names[] = {"callback", "on_data"};
  for (int i = 0; i < 2; i++) {
    JSValue v = JS_GetPropertyStr(ctx, options, names[i]);
    if (JS_IsException(v)) return false;
    if (JS_IsFunction(ctx, v)) *slots[i] = v;
    else JS_FreeValue(ctx, v);
  }
  return true;
}

JSValue js_http_fetch(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (argc < 2 || !JS_IsString(argv[0]))
    return JS_ThrowTypeError(ctx, "fetch expects a URL string and an options object or callback");
  size_t url_len = 0;
  const char *url = JS_ToCStringLen(ctx, &url_len, argv[0]);
  if (!url || strlen(url) != url_len) {
    if (!url) JS_FreeValue(ctx, JS_GetException(ctx));
    JS_FreeCString(ctx, url);
    return JS_ThrowTypeError(ctx, "Invalid URL");
  }
  JSRuntime *rt = JS_GetRuntime(ctx);
  auto *r = static_cast<http_request *>(js_mallocz_rt(rt, sizeof(http_request)));
  if (!r) {
    JS_FreeCString(ctx, url);
    return JS_ThrowInternalError(ctx, "Failed to allocate memory");
  }
  r->ctx = ctx;
  r->callback = r->on_data = JS_UNDEFINED;
  JSValue failure = JS_UNDEFINED;
  transfer_set *set = nullptr;
  CURLMcode added = CURLM_OK;
  if (!JS_IsObject(argv[1]))
    failure = JS_ThrowTypeError(ctx, "Second argument must be a callback or options object");
  else if (!take_functions(ctx, argv[1], r))
    failure = JS_EXCEPTION;
  else if (!(r->easy = make_easy(r, url)))
    failure = JS_ThrowInternalError(ctx, "Failed to create CURL handle");
  else if (!(set = find_set(ctx)))
    failure = JS_ThrowInternalError(ctx, "CURL multi-handle not initialized");
  else if ((added = curl_multi_add_handle(set->multi, r->easy)) != CURLM_OK)
    failure = JS_ThrowInternalError(ctx, "curl_multi_add_handle failed: %s", curl_multi_strerror(added));
  JS_FreeCString(ctx, url);
  if (JS_IsException(failure)) {
    free_request(rt, r);
    return failure;
  }
  link_request(set, r);
  return JS_UNDEFINED;
}

JSValue js_http_poll(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  transfer_set *set = find_set(ctx);
  if (!set) return JS_UNDEFINED;
  int running = 0;
  CURLMcode step = curl_multi_perform(set->multi, &running);
  if (step != CURLM_OK) return JS_ThrowInternalError(ctx, "curl_multi_perform failed: %s", curl_multi_strerror(step));
  int left = 0;
  while (CURLMsg *msg = curl_multi_info_read(set->multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL *easy = msg->easy_handle;
    CURLcode result = msg->data.result;
    http_request *r = nullptr;
    char *type = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &r);
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    // The type lives in the handle: copied before the handle goes.
    JSValue type_value = type ? JS_NewString(ctx, type) : JS_UNDEFINED;
    curl_multi_remove_handle(set->multi, easy);
    unlink_request(set, r);
    r->result = result;
    finish(ctx, r, type_value);
  }
  return JS_UNDEFINED;
}

const js_function_entry HTTP_FUNCTIONS[] = {
    {"fetch", 2, js_http_fetch},
    {"poll", 0, js_http_poll},
};

int http_module_init(JSContext *ctx, JSModuleDef *m) {
  JSValue mod = js_http_use(ctx);
  if (JS_IsException(mod)) return -1;
  return JS_SetModuleExport(ctx, m, "default", mod);
}

}  // namespace

JSValue js_http_use(JSContext *ctx) {
  if (!init_curl_once()) return JS_ThrowInternalError(ctx, "Failed to initialize CURL");
  if (!actor_set(ctx)) return JS_ThrowInternalError(ctx, "Failed to initialize CURL multi-handle");
  JSValue mod = JS_NewObject(ctx);
  set_functions(ctx, mod, HTTP_FUNCTIONS);
  return mod;
}

JSModuleDef *js_init_module_http(JSContext *ctx, const char *module_name) {
  JSModuleDef *m = JS_NewCModule(ctx, module_name, http_module_init);
  if (!m || JS_AddModuleExport(ctx, m, "default") < 0) return nullptr;
  return m;
}

void http_release_transfers(JSContext *ctx) {
  transfer_set *set = nullptr;
  {
    http_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.sets.find(ctx);
    if (it == s.sets.end()) return;
    set = it->second;
    s.sets.erase(it);
  }
  JSRuntime *rt = JS_GetRuntime(ctx);
  while (http_request *r = set->requests) {
    unlink_request(set, r);
    curl_multi_remove_handle(set->multi, r->easy);
    free_request(rt, r);
  }
  curl_multi_cleanup(set->multi);
  delete set;
}

void http_trust_only_for_tests(const char *pem_file) {
  http_state &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  free(s.trusted_pem);
  s.trusted_pem = pem_file ? strdup(pem_file) : nullptr;
}
