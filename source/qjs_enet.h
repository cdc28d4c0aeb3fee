// Reliable UDP connections between hosts over ENet: ENetHost and ENetPeer
// objects, with one script object per connection.
#pragma once
#include <enet/enet.h>
#include "quickjs.h"

extern JSClassID js_ENetHost_id;
extern JSClassID js_ENetPeer_id;

JSValue js_enet_use(JSContext *ctx);
JSModuleDef *js_init_module_enet(JSContext *ctx, const char *module_name);
