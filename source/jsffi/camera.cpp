// The camera module's class: an open camera device.
#include "jsffi/classes.h"

NATIVE_CLASS(SDL_Camera, SDL_CloseCamera(p))
NATIVE_CLASS_RECORD(SDL_Camera)
