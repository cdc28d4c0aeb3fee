// The sdl_audio module's class: an audio stream.
#include "jsffi/classes.h"

NATIVE_CLASS(SDL_AudioStream, SDL_DestroyAudioStream(p))
NATIVE_CLASS_RECORD(SDL_AudioStream)
