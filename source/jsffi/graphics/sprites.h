// The sprite class and the graphics module's sprite functions: queues of
// draw commands over one quad mesh, sprite meshes and view culling.
#pragma once
#include "quickjs.h"
#include "sprite.h"

extern JSClassID js_sprite_id;

// A copy of the record behind a sprite value, or a zero record for any other
// value. The copy holds no reference of its own to its image: a caller that
// runs script while it uses the copy holds the image itself.
sprite js_getsprite(JSContext *ctx, JSValueConst v);

// Mesh objects {pos, uv, color, indices, vertices, num_indices} over the
// actor's shared quad indices. The first adopts the buffers' arrays (they are
// empty afterwards, also on failure); the second copies the list.
JSValue quadbuffers_to_mesh(JSContext *ctx, quad_buffers *b);
JSValue quads_to_mesh(JSContext *ctx, const vertex_list *list);
// The RangeError of a mesh that would pass max_mesh_quads.
JSValue throw_mesh_too_large(JSContext *ctx);
// An empty vertex list with room for quads quads; false, with an
// exception pending, past max_mesh_quads or when memory runs out.
bool reserve_quads(JSContext *ctx, vertex_list *list, uint64_t quads);

// graphics.make_sprite(options), make_sprite_queue(sprites, camera, pipeline,
// sort), make_sprite_mesh(sprites, old_mesh), cull_sprites(sprites, camera).
JSValue js_make_sprite(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
JSValue js_make_sprite_queue(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
JSValue js_make_sprite_mesh(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
JSValue js_cull_sprites(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv);
