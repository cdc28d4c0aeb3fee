// The soloud module: sounds decoded or copied into `Wav` sources, played as
// `voice` objects on the process-wide mixer and mixed on demand into
// ArrayBuffers of float stereo.
#pragma once
#include "jsffi/classes.h"
#include "quickjs.h"

struct mixer_source;
// A sound ready to play: the mixer's source.
using Wav = mixer_source;
// One voice's handle, owned by its script object.
struct voice;
// Registered for scripts that look for the class; nothing makes one.
struct Bus;
NATIVE_CLASS_DECLARE(Wav)
NATIVE_CLASS_DECLARE(voice)
NATIVE_CLASS_DECLARE(Bus)

// The module object; registers the three classes with fresh prototypes.
JSValue js_soloud_use(JSContext *ctx);
// The six functions as the named exports of a script-engine module.
JSModuleDef *js_init_module_soloud(JSContext *ctx, const char *module_name);
// Gives up the audio pump the actor of ctx holds or waits for; the next
// waiting actor's pump then feeds the device.
void soloud_release_pump(JSContext *ctx);
