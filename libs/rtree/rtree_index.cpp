/*
 * Stores caller-owned pointers in a Boost.Geometry R-tree, keyed by axis-aligned boxes. Insert,
 * remove and query convert the given rtree_box to the library's box type and report running out of
 * memory as a return value instead of an exception. Removal compares corners exactly, so the box
 * passed must hold the same four numbers as the one inserted.
 */
#include "rtree/rtree_index.h"
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <cmath>
#include <new>
#include <utility>

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

using point2 = bg::model::point<double, 2, bg::cs::cartesian>;
using box2 = bg::model::box<point2>;
using entry = std::pair<box2, void *>;
using tree_type = bgi::rtree<entry, bgi::quadratic<64>>;

box2 to_box(rtree_box b) { return box2(point2(b.min_x, b.min_y), point2(b.max_x, b.max_y)); }

double finite_or_zero(double d) { return std::isnan(d) ? 0 : d; }

bool same_box(const box2 &a, const box2 &b) {
  return a.min_corner().get<0>() == b.min_corner().get<0>() && a.min_corner().get<1>() == b.min_corner().get<1>() &&
         a.max_corner().get<0>() == b.max_corner().get<0>() && a.max_corner().get<1>() == b.max_corner().get<1>();
}

}  // namespace

struct rtree {
  tree_type tree;
};

rtree_box rtree_box_of(double x, double y, double w, double h) {
  x = finite_or_zero(x);
  y = finite_or_zero(y);
  // Replaced again because infinity plus minus infinity is NaN. The corners are then ordered: x 10
  // with w -4 gives x2 6, so min_x is 6 and max_x is 10.
  double x2 = finite_or_zero(x + finite_or_zero(w));
  double y2 = finite_or_zero(y + finite_or_zero(h));
  return {std::fmin(x, x2), std::fmin(y, y2), std::fmax(x, x2), std::fmax(y, y2)};
}

rtree *rtree_new() { return new (std::nothrow) rtree; }

void rtree_destroy(rtree *t) { delete t; }

size_t rtree_size(const rtree *t) { return t->tree.size(); }

bool rtree_insert(rtree *t, rtree_box box, void *value) {
  try {
    t->tree.insert(entry(to_box(box), value));
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

rtree_remove_result rtree_remove_first(rtree *t, rtree_box box, rtree_value_test test, void *env, void **removed) {
  box2 b = to_box(box);
  // intersects narrows the search through the tree; this test then demands equal corners, so the
  // caller's test sees only values whose box matches.
  auto exact = [&](const entry &e) { return same_box(e.first, b) && test(e.second, env); };
  try {
    auto it = t->tree.qbegin(bgi::intersects(b) && bgi::satisfies(exact));
    if (it == t->tree.qend()) return RTREE_NOT_FOUND;
    // Copied, since removing the entry invalidates the iterator.
    entry found = *it;
    // Values are distinct pointers, so this removes exactly the entry found.
    t->tree.remove(found);
    *removed = found.second;
    return RTREE_REMOVED;
  } catch (const std::bad_alloc &) {
    return RTREE_OUT_OF_MEMORY;
  }
}

// On failure, values appended before it stay in out.
bool rtree_query(const rtree *t, rtree_box box, std::vector<void *> &out) {
  try {
    for (auto it = t->tree.qbegin(bgi::intersects(to_box(box))); it != t->tree.qend(); ++it) out.push_back(it->second);
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

void rtree_scan(const rtree *t, rtree_value_test visit, void *env) {
  // Called from the collector's mark phase too, where nothing may throw.
  try {
    for (const entry &e : t->tree)
      if (!visit(e.second, env)) return;
  } catch (const std::bad_alloc &) {
  }
}
