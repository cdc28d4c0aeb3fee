// The portal's envelope path: arbitrary bytes arrive from a peer as one
// packet, are decoded as nota and handled by the bootstrap's real code in
// an actor with a portal. Whatever they hold, nothing reaches another local
// actor's mailbox, the portal is not stopped, and it still runs scripts.
#include <physfs.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include "vantrel/actor.h"

namespace {

const char PEER[] = "({address: '10.1.2.3', port: 4000, sent: 0, send: function (b) { this.sent++; }})";

struct target {
  actor *portal = nullptr;
  actor *bystander = nullptr;
  JSValue host_event = JS_UNDEFINED;
  JSValue peer = JS_UNDEFINED;
  size_t portal_mail = 0;
};

actor *boot(std::initializer_list<const char *> list) {
  char **argv = static_cast<char **>(calloc(list.size() + 1, sizeof(char *)));
  int argc = 0;
  for (const char *s : list) argv[argc++] = strdup(s);
  return create_actor(argc, argv);
}

size_t mail_of(actor *a) {
  SDL_LockMutex(a->message_lock);
  size_t n = a->mailbox.size();
  SDL_UnlockMutex(a->message_lock);
  return n;
}

JSValue eval(actor *a, const char *code) {
  return JS_Eval(a->context, code, strlen(code), "fuzz", JS_EVAL_TYPE_GLOBAL);
}

void clear_exception(JSContext *ctx) { JS_FreeValue(ctx, JS_GetException(ctx)); }

// A portal actor and a bystander, booted once from the engine's own
// scripts and the fixture game; the peer is connected before any input.
target &the_target() {
  static target *t = [] {
    auto *made = new target;
    if (!SDL_Init(SDL_INIT_EVENTS)) abort();
    runtime_init();
    runtime().queue_event = SDL_RegisterEvents(1);
    main_thread = SDL_GetCurrentThreadID();
    if (!PHYSFS_init(nullptr) || !PHYSFS_mount(VANTREL_SOURCE_DIR, "/", 0) ||
        !PHYSFS_mount(VANTREL_SOURCE_DIR "/tests/fixtures/fuzz/portal", "/", 0))
      abort();
    made->bystander = boot({"fuzz", "--id", "bystander", "--program", "child.js"});
    made->portal = boot({"fuzz", "--id", "portal", "--program", "main.js"});
    actor *a = made->portal;
    SDL_LockMutex(a->core.script_lock);
    enter_runtime(a);
    made->host_event = eval(a, "vantrel.host_event");
    made->peer = eval(a, PEER);
    if (!JS_IsFunction(a->context, made->host_event) || JS_IsException(made->peer)) abort();
    JSValue connect = eval(a, "({type: 'connect'})");
    JS_SetPropertyStr(a->context, connect, "peer", JS_DupValue(a->context, made->peer));
    JSValue r = JS_Call(a->context, made->host_event, JS_UNDEFINED, 1, &connect);
    if (JS_IsException(r)) abort();
    JS_FreeValue(a->context, r);
    JS_FreeValue(a->context, connect);
    SDL_UnlockMutex(a->core.script_lock);
    made->portal_mail = mail_of(a);
    return made;
  }();
  return *t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  target &t = the_target();
  actor *a = t.portal;
  JSContext *ctx = a->context;
  SDL_LockMutex(a->core.script_lock);
  enter_runtime(a);
  JSValue event = JS_NewObject(ctx);
  JS_SetPropertyStr(ctx, event, "type", JS_NewString(ctx, "receive"));
  JS_SetPropertyStr(ctx, event, "peer", JS_DupValue(ctx, t.peer));
  JS_SetPropertyStr(ctx, event, "channelID", JS_NewInt32(ctx, 0));
  if (size) JS_SetPropertyStr(ctx, event, "data", JS_NewArrayBufferCopy(ctx, data, size));
  JSValue r = JS_Call(ctx, t.host_event, JS_UNDEFINED, 1, &event);
  // Throwing is how the bootstrap meets some letters (a reply nobody waits
  // for); it must not leave the actor unable to run scripts.
  if (JS_IsException(r)) clear_exception(ctx);
  JS_FreeValue(ctx, r);
  JS_FreeValue(ctx, event);
  JSValue alive = eval(a, "1 + 1");
  if (JS_IsException(alive) || JS_VALUE_GET_INT(alive) != 2) abort();
  SDL_UnlockMutex(a->core.script_lock);
  if (mail_of(t.bystander) != 0 || mail_of(a) > t.portal_mail) abort();
  SDL_LockMutex(a->message_lock);
  bool stopped = a->destroy_requested || a->dying.load();
  SDL_UnlockMutex(a->message_lock);
  if (stopped) abort();
  return 0;
}
