// Box layout: a tree of items with sizes, margins and flags, laid out into
// absolute rectangles (x grows right, y grows down). Items live in arrays of a
// context that grow through an allocator the caller passes; a run walks flat
// arrays, never the native stack, so trees of any depth lay out.
#pragma once
#include <cstddef>
#include <cstdint>

using bl_id = uint32_t;
inline constexpr bl_id bl_invalid_id = 0xFFFFFFFF;

// Container flags: the model in bits 0-1, wrap in bit 2, justification in
// bits 3-4.
inline constexpr uint32_t bl_contain_row = 2;
inline constexpr uint32_t bl_contain_column = 3;
inline constexpr uint32_t bl_contain_layout = 0;
inline constexpr uint32_t bl_contain_flex = 2;
inline constexpr uint32_t bl_contain_wrap = 4;
inline constexpr uint32_t bl_contain_nowrap = 0;
inline constexpr uint32_t bl_contain_start = 8;
inline constexpr uint32_t bl_contain_middle = 0;
inline constexpr uint32_t bl_contain_end = 16;
inline constexpr uint32_t bl_contain_justify = 24;
inline constexpr uint32_t bl_contain_mask = 0x1F;

// Child behaviour flags: per axis both bits fill, one anchors, none centres.
inline constexpr uint32_t bl_behave_left = 32;
inline constexpr uint32_t bl_behave_top = 64;
inline constexpr uint32_t bl_behave_right = 128;
inline constexpr uint32_t bl_behave_bottom = 256;
inline constexpr uint32_t bl_behave_hfill = 160;
inline constexpr uint32_t bl_behave_vfill = 320;
inline constexpr uint32_t bl_behave_hcenter = 0;
inline constexpr uint32_t bl_behave_vcenter = 0;
inline constexpr uint32_t bl_behave_center = 0;
inline constexpr uint32_t bl_behave_fill = 480;
inline constexpr uint32_t bl_behave_break = 512;
inline constexpr uint32_t bl_behave_mask = 0x3E0;

// The flags by name, in the order a binding publishes them.
struct bl_flag {
  const char *name;
  uint32_t value;
};
inline constexpr bl_flag bl_contain_flags[] = {
    {"row", bl_contain_row},       {"column", bl_contain_column}, {"layout", bl_contain_layout},
    {"flex", bl_contain_flex},     {"wrap", bl_contain_wrap},     {"nowrap", bl_contain_nowrap},
    {"start", bl_contain_start},   {"middle", bl_contain_middle}, {"end", bl_contain_end},
    {"justify", bl_contain_justify},
};
inline constexpr bl_flag bl_behave_flags[] = {
    {"left", bl_behave_left},       {"top", bl_behave_top},         {"right", bl_behave_right},
    {"bottom", bl_behave_bottom},   {"hfill", bl_behave_hfill},     {"vfill", bl_behave_vfill},
    {"hcenter", bl_behave_hcenter}, {"vcenter", bl_behave_vcenter}, {"center", bl_behave_center},
    {"fill", bl_behave_fill},       {"break", bl_behave_break},
};

// Every allocation of a context goes through these; a null result is a
// failure the context survives.
struct bl_allocator {
  void *(*alloc)(void *opaque, size_t size);
  void *(*realloc)(void *opaque, void *ptr, size_t size);
  void (*free)(void *opaque, void *ptr);
  void *opaque;
};
extern const bl_allocator bl_malloc_allocator;

enum bl_error {
  bl_ok,
  bl_no_such_item,     // an id is not below the item count
  bl_cannot_go_there,  // the placement would give a second parent or a loop
  bl_out_of_memory,
};

// The outcome of an operation: on success `item` is the item made or changed;
// on failure it is the id the error is about.
struct bl_status {
  bl_error error;
  bl_id item;
};

struct bl_rect {
  float x, y, width, height;
};

struct bl_context;

// Null when the allocator fails.
bl_context *bl_make_context(const bl_allocator *allocator);
void bl_free_context(bl_context *ctx);
// Removes every item; the memory stays for the items made next.
void bl_reset(bl_context *ctx);
uint32_t bl_item_count(const bl_context *ctx);

// A new item: no size, margins or flags, no links. Ids count up from 0.
bl_status bl_new_item(bl_context *ctx);

// Tree building. The item placed must have no parent and must not be the
// item it goes into or after, nor one of its ancestors; `append` also needs
// `earlier` to have a parent. A refused placement changes nothing.
bl_status bl_insert(bl_context *ctx, bl_id parent, bl_id child);  // last child
bl_status bl_push(bl_context *ctx, bl_id parent, bl_id child);    // first child
bl_status bl_append(bl_context *ctx, bl_id earlier, bl_id later);  // next sibling

// A component of 0 leaves that axis to the children; NaN counts as 0.
bl_status bl_set_size(bl_context *ctx, bl_id item, float width, float height);
bl_status bl_set_margins(bl_context *ctx, bl_id item, float left, float top, float right,
                         float bottom);
// Only the bits of the masks above are kept.
bl_status bl_set_contain(bl_context *ctx, bl_id item, uint32_t flags);
bl_status bl_set_behave(bl_context *ctx, bl_id item, uint32_t flags);

// Lays out the tree under item 0; items outside it keep empty rectangles.
void bl_run(bl_context *ctx);
bl_status bl_get_rect(const bl_context *ctx, bl_id item, bl_rect *rect);
