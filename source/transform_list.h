// The dirty list of one actor's transforms (source/transform.h). Kept apart
// from the node so that the actor record can hold it without the math headers.
#pragma once
#include <vector>

struct transform;

struct transform_list {
  // Nodes marked since the last clean pass, in marking order, duplicates
  // included; a released node is never left in it.
  std::vector<transform *> nodes;
  // Clean passes walking the list (hooks may start one inside another).
  // While any runs, a released node leaves a null entry instead of moving
  // the last entry, so the walk neither skips nor revisits entries.
  int passes;
};

// Empties the list and gives its storage back; the list stays usable.
inline void transform_list_release(transform_list &list) { std::vector<transform *>().swap(list.nodes); }
