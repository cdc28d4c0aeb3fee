// The graphics module: sprites, images, surfaces, packing, colours, the
// R-tree and cursors. Each function lives with its area; this file holds the table.
#include "jsffi/modules.h"
#include "host/funclist.h"
#include "jsffi/graphics/functions.h"
#include "jsffi/graphics/fonts.h"
#include "jsffi/graphics/lines.h"
#include "jsffi/graphics/sprites.h"
#include "jsffi/input.h"

namespace {

const js_function_entry GRAPHICS_FUNCTIONS[] = {
    {"make_sprite_mesh", 2, js_make_sprite_mesh},
    {"make_sprite_queue", 4, js_make_sprite_queue},
    {"make_text_buffer", 6, js_make_text_buffer},
    {"rectpack", 3, js_rectpack},
    {"make_rtree", 0, js_make_rtree},
    {"make_texture", 1, js_make_texture},
    {"make_gif", 1, js_make_gif},
    {"make_aseprite", 1, js_make_aseprite},
    {"cull_sprites", 2, js_cull_sprites},
    {"make_surface", 1, js_make_surface},
    {"make_cursor", 2, js_make_cursor},
    {"make_font", 2, js_make_font},
    {"make_sprite", 1, js_make_sprite},
    {"make_line_prim", 5, js_make_line_prim},
    {"hsl_to_rgb", 3, js_hsl_to_rgb},
    {"save_png", 5, js_save_png},
    {"save_jpg", 6, js_save_jpg},
    {"surface_from_pixels", 1, js_surface_from_pixels},
};

}  // namespace

JSValue js_graphics_use(JSContext *ctx) {
  JSValue obj = JS_NewObject(ctx);
  set_functions(ctx, obj, GRAPHICS_FUNCTIONS);
  return obj;
}
