// Reliable UDP connections between hosts over ENet: ENetHost and ENetPeer
// objects, with one script object per connection.
#pragma once
#include <enet/enet.h>
#include "quickjs.h"

extern JSClassID js_ENetHost_id;
extern JSClassID js_ENetPeer_id;

// A host object owns its host; on failure the host is destroyed.
JSValue ENetHost2js(JSContext *ctx, ENetHost *host);
ENetHost *js2ENetHost(JSContext *ctx, JSValueConst v);
// Detaches every peer object of the host, then destroys it.
void ENetHost_free(JSRuntime *rt, ENetHost *host);
// The object of the peer's connection: the same one every time.
JSValue ENetPeer2js(JSContext *ctx, ENetPeer *peer);
// Null for a value of another class and for an object whose connection ended.
ENetPeer *js2ENetPeer(JSContext *ctx, JSValueConst v);

JSValue js_enet_use(JSContext *ctx);
JSModuleDef *js_init_module_enet(JSContext *ctx, const char *module_name);
