// The transform class and the os functions that make and clean transforms,
// over the hierarchy of source/transform.h. The class pattern's functions
// (js_transform_id, transform2js, js2transform) are declared in classes.h.
#pragma once
#include "jsffi/funclist.h"

// The 17 members of the transform prototype, in their order.
extern const js_member_list transform_members;
// Their accessors are enumerable as well as configurable.
const int TRANSFORM_ACCESSOR_FLAGS = JS_PROP_ENUMERABLE | JS_PROP_CONFIGURABLE;

// make_transform and clean_transforms, first in the os list.
extern const js_function_entry os_transform_functions[];
extern const size_t os_transform_function_count;
