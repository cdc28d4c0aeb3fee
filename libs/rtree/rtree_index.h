// A 2D spatial index of opaque values keyed by boxes. The values belong to
// the caller: the index never looks inside them.
#pragma once
#include <cstddef>
#include <vector>

struct rtree_box {
  double min_x, min_y, max_x, max_y;
};

struct rtree;

// The box covering the rect at (x, y) of size w by h; a negative size spans
// toward smaller coordinates, and NaN reads as 0.
rtree_box rtree_box_of(double x, double y, double w, double h);

// Null when out of memory.
rtree *rtree_new();
void rtree_destroy(rtree *t);
size_t rtree_size(const rtree *t);

// False when out of memory; the tree is then unchanged.
bool rtree_insert(rtree *t, rtree_box box, void *value);

enum rtree_remove_result { RTREE_REMOVED, RTREE_NOT_FOUND, RTREE_OUT_OF_MEMORY };
typedef bool (*rtree_value_test)(void *value, void *env);
// Removes the first entry, in search order, whose box equals box exactly and
// whose value passes the test; *removed is its value, now the caller's.
rtree_remove_result rtree_remove_first(rtree *t, rtree_box box, rtree_value_test test, void *env, void **removed);

// Appends the values of the entries whose boxes overlap box, edges touching
// counting as overlap, in search order. False when out of memory.
bool rtree_query(const rtree *t, rtree_box box, std::vector<void *> &out);

// Calls visit for each value in scan order until it returns false (or, out
// of memory, stops early). visit must not change the tree.
void rtree_scan(const rtree *t, rtree_value_test visit, void *env);
