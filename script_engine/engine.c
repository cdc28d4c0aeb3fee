/* Our additions to the script engine live here, compiled together with the
   engine's own source so they can reach its internals. */
#include "quickjs.c"
