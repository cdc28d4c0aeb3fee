// The qr module: QR symbols encoded from text or bytes, found and decoded in
// RGBA images, and drawn as RGBA pixels.
#pragma once
#include "quickjs.h"

JSValue js_qr_use(JSContext *ctx);
