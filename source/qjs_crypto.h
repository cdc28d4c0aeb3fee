// The crypto module: X25519 key agreement and random numbers.
#pragma once
#include "quickjs.h"

JSValue js_crypto_use(JSContext *ctx);
