// The layout runs in flat passes over a preorder array built at each run: per
// axis, lengths bottom-up (reverse preorder), then positions top-down
// (preorder), x before y. Positions are kept relative to the parent until a
// last pass makes them absolute, so a wrapping column can still move its
// columns sideways once the y pass has found where they break.
#include "boxlayout/boxlayout.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>

struct bl_item {
  uint32_t flags;  // contain and behave bits
  bl_id parent, first_child, last_child, next_sibling;
  float size[2];
  float margins[4];  // left, top, right, bottom
};

struct bl_box {
  float pos[2];
  float len[2];
};

struct bl_context {
  bl_allocator allocator;
  bl_item *items;
  bl_box *boxes;
  bl_id *order;         // preorder of the tree, rebuilt by each run
  uint8_t *line_start;  // per run: the child begins a new line of a wrapping stack
  uint32_t count, capacity;
};

namespace {

constexpr uint32_t first_capacity = 32;
constexpr uint32_t growth_factor = 4;
constexpr uint32_t max_items = 1u << 28;

void *malloc_alloc(void *, size_t size) { return malloc(size); }
void *malloc_realloc(void *, void *ptr, size_t size) { return realloc(ptr, size); }
void malloc_free(void *, void *ptr) { free(ptr); }

// Grows one array; on failure the old one stays as it was.
template <class T>
bool grow_array(const bl_allocator &a, T *&array, uint32_t capacity) {
  if (capacity > SIZE_MAX / sizeof(T)) return false;
  size_t bytes = capacity * sizeof(T);
  void *p = array ? a.realloc(a.opaque, array, bytes) : a.alloc(a.opaque, bytes);
  if (!p) return false;
  array = static_cast<T *>(p);
  return true;
}

// The capacity moves only once every array has grown, so a failure part way
// leaves arrays that are merely larger than the context knows.
bool grow(bl_context *ctx) {
  if (ctx->capacity >= max_items) return false;
  uint32_t capacity =
      ctx->capacity ? std::min(ctx->capacity * growth_factor, max_items) : first_capacity;
  const bl_allocator &a = ctx->allocator;
  if (!grow_array(a, ctx->items, capacity) || !grow_array(a, ctx->boxes, capacity) ||
      !grow_array(a, ctx->order, capacity) || !grow_array(a, ctx->line_start, capacity))
    return false;
  ctx->capacity = capacity;
  return true;
}

bool exists(const bl_context *ctx, bl_id id) { return id < ctx->count; }

bl_status ok(bl_id id) { return {bl_ok, id}; }
bl_status missing(bl_id id) { return {bl_no_such_item, id}; }
bl_status refused(bl_id id) { return {bl_cannot_go_there, id}; }

float zero_if_nan(float v) { return std::isnan(v) ? 0.0f : v; }

// Whether `ancestor` is `item` or lies above it. Parent links never loop, so
// the walk ends at a root.
bool is_at_or_above(const bl_context *ctx, bl_id ancestor, bl_id item) {
  for (bl_id i = item; i != bl_invalid_id; i = ctx->items[i].parent)
    if (i == ancestor) return true;
  return false;
}

// A parentless item heads its own tree; putting it at or under a place inside
// that tree would close a loop. A childless item has nothing under it.
bool would_loop(const bl_context *ctx, bl_id moved, bl_id place) {
  if (moved == place) return true;
  return ctx->items[moved].first_child != bl_invalid_id && is_at_or_above(ctx, moved, place);
}

bl_status check_placement(const bl_context *ctx, bl_id place, bl_id moved) {
  if (!exists(ctx, place)) return missing(place);
  if (!exists(ctx, moved)) return missing(moved);
  if (ctx->items[moved].parent != bl_invalid_id || would_loop(ctx, moved, place))
    return refused(moved);
  return ok(moved);
}

// Layout helpers. Axis d is 0 for x, 1 for y.

enum anchor { anchor_centre, anchor_start, anchor_end, anchor_fill };

anchor anchor_of(uint32_t flags, int d) {
  bool start = flags & (d ? bl_behave_top : bl_behave_left);
  bool end = flags & (d ? bl_behave_bottom : bl_behave_right);
  if (start && end) return anchor_fill;
  if (start) return anchor_start;
  return end ? anchor_end : anchor_centre;
}

// The axis children stack along, or -1 for the free model.
int stack_axis(uint32_t flags) {
  switch (flags & 3) {
  case bl_contain_row: return 0;
  case bl_contain_column: return 1;
  default: return -1;
  }
}

bool wraps(uint32_t flags) { return stack_axis(flags) >= 0 && (flags & bl_contain_wrap); }

float extent(const bl_context *ctx, bl_id c, int d) {
  const bl_item &it = ctx->items[c];
  return it.margins[d] + ctx->boxes[c].len[d] + it.margins[d + 2];
}

bool begins_line(const bl_context *ctx, bl_id first, bl_id c, bool split) {
  return split && c != first && ctx->line_start[c];
}

// Along a stack: the sum of extents, the longest line's when it wraps.
float longest_line(const bl_context *ctx, bl_id p, int d, bool split) {
  bl_id first = ctx->items[p].first_child;
  float longest = 0, line = 0;
  for (bl_id c = first; c != bl_invalid_id; c = ctx->items[c].next_sibling) {
    if (begins_line(ctx, first, c, split)) longest = std::max(longest, line), line = 0;
    line += extent(ctx, c, d);
  }
  return std::max(longest, line);
}

// Across a stack and in the free model: the largest extent, or the sum of
// each line's largest when it wraps.
float line_breadths(const bl_context *ctx, bl_id p, int d, bool split) {
  bl_id first = ctx->items[p].first_child;
  float total = 0, line = 0;
  for (bl_id c = first; c != bl_invalid_id; c = ctx->items[c].next_sibling) {
    if (begins_line(ctx, first, c, split)) total += line, line = 0;
    line = std::max(line, extent(ctx, c, d));
  }
  return total + line;
}

float auto_length(const bl_context *ctx, bl_id p, int d) {
  uint32_t flags = ctx->items[p].flags;
  bool split = wraps(flags);
  return stack_axis(flags) == d ? longest_line(ctx, p, d, split) : line_breadths(ctx, p, d, split);
}

// Bottom-up, so every child's length is known before its parent's.
void measure(bl_context *ctx, uint32_t n, int d) {
  for (uint32_t i = n; i-- > 0;) {
    bl_id p = ctx->order[i];
    float fixed = ctx->items[p].size[d];
    ctx->boxes[p].len[d] = fixed != 0 ? fixed : auto_length(ctx, p, d);
  }
}

// Where a child of length len sits in a space, relative to the space's start.
float anchored_pos(const bl_item &it, float len, int d, float space) {
  float ms = it.margins[d], me = it.margins[d + 2];
  switch (anchor_of(it.flags, d)) {
  case anchor_start:
  case anchor_fill: return ms;
  case anchor_end: return space - len - me;
  default: return ms + (space - len) / 2 - me;
  }
}

void place_across(bl_context *ctx, bl_id c, int d, float offset, float space, bool clip) {
  const bl_item &it = ctx->items[c];
  float &len = ctx->boxes[c].len[d];
  float room = std::max(0.0f, space - it.margins[d] - it.margins[d + 2]);
  if (anchor_of(it.flags, d) == anchor_fill)
    len = room;
  else if (clip)
    len = std::min(len, room);
  ctx->boxes[c].pos[d] = offset + anchored_pos(it, len, d, space);
}

// Places the children from `first` up to `stop` one after another along d in
// a space of the given length: fillers share what is left, otherwise the
// justification spreads it; an overflow squeezes the children that are
// neither fixed nor fillers when `squeeze` is set.
void stack_line(bl_context *ctx, bl_id first, bl_id stop, int d, float space, uint32_t justify,
                bool squeeze) {
  float used = 0;
  uint32_t n = 0, fillers = 0, squeezable = 0;
  for (bl_id c = first; c != stop; c = ctx->items[c].next_sibling) {
    const bl_item &it = ctx->items[c];
    used += it.margins[d] + it.margins[d + 2];
    n++;
    if (anchor_of(it.flags, d) == anchor_fill)
      fillers++;
    else {
      used += ctx->boxes[c].len[d];
      if (it.size[d] == 0) squeezable++;
    }
  }
  float left = space - used;
  if (left < 0 && squeeze && squeezable) {
    float cut = -left / squeezable;
    for (bl_id c = first; c != stop; c = ctx->items[c].next_sibling) {
      const bl_item &it = ctx->items[c];
      float &len = ctx->boxes[c].len[d];
      if (anchor_of(it.flags, d) == anchor_fill || it.size[d] != 0) continue;
      float shrunk = std::max(0.0f, len - cut);
      left += len - shrunk;
      len = shrunk;
    }
  }
  float share = fillers && left > 0 ? left / fillers : 0;
  float cursor = 0, gap = 0;
  if (!fillers) {
    switch (justify) {
    case bl_contain_middle: cursor = left / 2; break;
    case bl_contain_end: cursor = left; break;
    case bl_contain_justify: gap = n > 1 && left > 0 ? left / (n - 1) : 0; break;
    default: break;
    }
  }
  for (bl_id c = first; c != stop; c = ctx->items[c].next_sibling) {
    const bl_item &it = ctx->items[c];
    bl_box &b = ctx->boxes[c];
    if (anchor_of(it.flags, d) == anchor_fill) b.len[d] = share;
    cursor += it.margins[d];
    b.pos[d] = cursor;
    cursor += b.len[d] + it.margins[d + 2] + gap;
  }
}

// Breaks a wrapping stack into lines, afresh on every run: a child that would
// overflow its line, or asks for a break, begins the next one.
void stack_lines(bl_context *ctx, bl_id p, int d) {
  const bl_item &parent = ctx->items[p];
  float space = ctx->boxes[p].len[d];
  uint32_t justify = parent.flags & bl_contain_justify;
  bl_id line_first = parent.first_child;
  float used = 0;
  for (bl_id c = line_first; c != bl_invalid_id; c = ctx->items[c].next_sibling) {
    const bl_item &it = ctx->items[c];
    float e = it.margins[d] + it.margins[d + 2];
    if (anchor_of(it.flags, d) != anchor_fill) e += ctx->boxes[c].len[d];
    bool starts = c != line_first && ((it.flags & bl_behave_break) || used + e > space);
    ctx->line_start[c] = starts;
    if (starts) {
      stack_line(ctx, line_first, c, d, space, justify, false);
      line_first = c;
      used = 0;
    }
    used += e;
  }
  stack_line(ctx, line_first, bl_invalid_id, d, space, justify, false);
}

// Across a stack: in the whole container, or line by line when it wraps, each
// line as broad as its broadest child.
void place_across_lines(bl_context *ctx, bl_id p, int d, bool split, bool clip) {
  bl_id first = ctx->items[p].first_child;
  if (!split) {
    float space = ctx->boxes[p].len[d];
    for (bl_id c = first; c != bl_invalid_id; c = ctx->items[c].next_sibling)
      place_across(ctx, c, d, 0, space, clip);
    return;
  }
  float offset = 0;
  for (bl_id line = first; line != bl_invalid_id;) {
    bl_id stop = ctx->items[line].next_sibling;
    float breadth = extent(ctx, line, d);
    while (stop != bl_invalid_id && !ctx->line_start[stop]) {
      breadth = std::max(breadth, extent(ctx, stop, d));
      stop = ctx->items[stop].next_sibling;
    }
    for (bl_id c = line; c != stop; c = ctx->items[c].next_sibling)
      place_across(ctx, c, d, offset, breadth, clip);
    offset += breadth;
    line = stop;
  }
}

// Once the y pass has broken a wrapping column, its columns stand side by
// side; x lengths stay as the x pass made them, only positions move.
void shift_columns(bl_context *ctx, bl_id p) {
  float offset = 0;
  for (bl_id line = ctx->items[p].first_child; line != bl_invalid_id;) {
    bl_id stop = ctx->items[line].next_sibling;
    float breadth = extent(ctx, line, 0);
    while (stop != bl_invalid_id && !ctx->line_start[stop]) {
      breadth = std::max(breadth, extent(ctx, stop, 0));
      stop = ctx->items[stop].next_sibling;
    }
    for (bl_id c = line; c != stop; c = ctx->items[c].next_sibling)
      ctx->boxes[c].pos[0] = offset + anchored_pos(ctx->items[c], ctx->boxes[c].len[0], 0, breadth);
    offset += breadth;
    line = stop;
  }
}

void arrange_children(bl_context *ctx, bl_id p, int d) {
  uint32_t flags = ctx->items[p].flags;
  int axis = stack_axis(flags);
  bool split = wraps(flags);
  if (axis != d) {
    place_across_lines(ctx, p, d, split, axis >= 0);
  } else if (!split) {
    stack_line(ctx, ctx->items[p].first_child, bl_invalid_id, d, ctx->boxes[p].len[d],
               flags & bl_contain_justify, true);
  } else {
    stack_lines(ctx, p, d);
    if (d == 1) shift_columns(ctx, p);
  }
}

// Top-down, so every container's length is final before its children go in.
void arrange(bl_context *ctx, uint32_t n, int d) {
  bl_id root = ctx->order[0];
  ctx->boxes[root].pos[d] = ctx->items[root].margins[d];
  for (uint32_t i = 0; i < n; i++) {
    bl_id p = ctx->order[i];
    if (ctx->items[p].first_child != bl_invalid_id) arrange_children(ctx, p, d);
  }
}

// Preorder of the tree under item 0, found through the links alone. Each line
// break starts as the one the item asks for.
uint32_t build_order(bl_context *ctx) {
  const bl_item *items = ctx->items;
  uint32_t n = 0;
  bl_id c = 0;
  for (;;) {
    ctx->order[n++] = c;
    ctx->line_start[c] = (items[c].flags & bl_behave_break) != 0;
    if (items[c].first_child != bl_invalid_id) {
      c = items[c].first_child;
      continue;
    }
    while (c != 0 && items[c].next_sibling == bl_invalid_id) c = items[c].parent;
    if (c == 0) return n;
    c = items[c].next_sibling;
  }
}

void make_absolute(bl_context *ctx, uint32_t n) {
  for (uint32_t i = 1; i < n; i++) {
    bl_id c = ctx->order[i];
    const bl_box &parent = ctx->boxes[ctx->items[c].parent];
    ctx->boxes[c].pos[0] += parent.pos[0];
    ctx->boxes[c].pos[1] += parent.pos[1];
  }
}

}  // namespace

const bl_allocator bl_malloc_allocator = {malloc_alloc, malloc_realloc, malloc_free, nullptr};

bl_context *bl_make_context(const bl_allocator *allocator) {
  void *p = allocator->alloc(allocator->opaque, sizeof(bl_context));
  if (!p) return nullptr;
  bl_context *ctx = static_cast<bl_context *>(p);
  *ctx = bl_context{*allocator, nullptr, nullptr, nullptr, nullptr, 0, 0};
  return ctx;
}

void bl_free_context(bl_context *ctx) {
  if (!ctx) return;
  bl_allocator a = ctx->allocator;
  if (ctx->items) a.free(a.opaque, ctx->items);
  if (ctx->boxes) a.free(a.opaque, ctx->boxes);
  if (ctx->order) a.free(a.opaque, ctx->order);
  if (ctx->line_start) a.free(a.opaque, ctx->line_start);
  a.free(a.opaque, ctx);
}

void bl_reset(bl_context *ctx) { ctx->count = 0; }

uint32_t bl_item_count(const bl_context *ctx) { return ctx->count; }

bl_status bl_new_item(bl_context *ctx) {
  if (ctx->count == ctx->capacity && !grow(ctx)) return {bl_out_of_memory, bl_invalid_id};
  bl_id id = ctx->count++;
  ctx->items[id] = bl_item{0, bl_invalid_id, bl_invalid_id, bl_invalid_id, bl_invalid_id, {0, 0},
                           {0, 0, 0, 0}};
  ctx->boxes[id] = bl_box{};
  return ok(id);
}

bl_status bl_insert(bl_context *ctx, bl_id parent, bl_id child) {
  bl_status s = check_placement(ctx, parent, child);
  if (s.error) return s;
  bl_item &p = ctx->items[parent];
  if (p.last_child != bl_invalid_id)
    ctx->items[p.last_child].next_sibling = child;
  else
    p.first_child = child;
  p.last_child = child;
  ctx->items[child].parent = parent;
  return s;
}

bl_status bl_push(bl_context *ctx, bl_id parent, bl_id child) {
  bl_status s = check_placement(ctx, parent, child);
  if (s.error) return s;
  bl_item &p = ctx->items[parent];
  bl_item &c = ctx->items[child];
  c.next_sibling = p.first_child;
  c.parent = parent;
  p.first_child = child;
  if (p.last_child == bl_invalid_id) p.last_child = child;
  return s;
}

// A sibling of a parentless item would belong to no tree, and no parent link
// would show the chain, so later placements could not see it to refuse loops.
bl_status bl_append(bl_context *ctx, bl_id earlier, bl_id later) {
  bl_status s = check_placement(ctx, earlier, later);
  if (s.error) return s;
  bl_id parent = ctx->items[earlier].parent;
  if (parent == bl_invalid_id) return refused(later);
  bl_item &e = ctx->items[earlier];
  bl_item &l = ctx->items[later];
  l.next_sibling = e.next_sibling;
  l.parent = parent;
  e.next_sibling = later;
  if (ctx->items[parent].last_child == earlier) ctx->items[parent].last_child = later;
  return s;
}

bl_status bl_set_size(bl_context *ctx, bl_id item, float width, float height) {
  if (!exists(ctx, item)) return missing(item);
  ctx->items[item].size[0] = zero_if_nan(width);
  ctx->items[item].size[1] = zero_if_nan(height);
  return ok(item);
}

bl_status bl_set_margins(bl_context *ctx, bl_id item, float left, float top, float right,
                         float bottom) {
  if (!exists(ctx, item)) return missing(item);
  float *m = ctx->items[item].margins;
  m[0] = zero_if_nan(left);
  m[1] = zero_if_nan(top);
  m[2] = zero_if_nan(right);
  m[3] = zero_if_nan(bottom);
  return ok(item);
}

bl_status bl_set_contain(bl_context *ctx, bl_id item, uint32_t flags) {
  if (!exists(ctx, item)) return missing(item);
  uint32_t &f = ctx->items[item].flags;
  f = (f & ~bl_contain_mask) | (flags & bl_contain_mask);
  return ok(item);
}

bl_status bl_set_behave(bl_context *ctx, bl_id item, uint32_t flags) {
  if (!exists(ctx, item)) return missing(item);
  uint32_t &f = ctx->items[item].flags;
  f = (f & ~bl_behave_mask) | (flags & bl_behave_mask);
  return ok(item);
}

void bl_run(bl_context *ctx) {
  if (!ctx->count) return;
  uint32_t n = build_order(ctx);
  for (int d = 0; d < 2; d++) {
    measure(ctx, n, d);
    arrange(ctx, n, d);
  }
  make_absolute(ctx, n);
}

bl_status bl_get_rect(const bl_context *ctx, bl_id item, bl_rect *rect) {
  if (!exists(ctx, item)) return missing(item);
  const bl_box &b = ctx->boxes[item];
  *rect = bl_rect{b.pos[0], b.pos[1], b.len[0], b.len[1]};
  return ok(item);
}
