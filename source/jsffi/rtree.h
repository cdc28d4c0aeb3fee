// The rtree class: script values indexed by their rects (jsffi/classes.h).
#pragma once
#include "jsffi/funclist.h"
#include "quickjs.h"

// The members of the rtree prototype.
extern const js_member_list rtree_members;

// Marks every entry's value for the cycle collector.
void js_rtree_mark(JSRuntime *rt, JSValueConst val, JS_MarkFunc *mark_func);
