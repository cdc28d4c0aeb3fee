// The font class and the graphics module's text functions: fonts baked from
// font files and text laid out into quad meshes.
#pragma once
#include "quickjs.h"

// graphics.make_font(bytes, size), make_text_buffer(text, rect, size, colour,
// wrap, font).
JSValue js_make_font(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
JSValue js_make_text_buffer(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
