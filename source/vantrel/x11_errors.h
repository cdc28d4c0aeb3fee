// X protocol errors. Xlib's default handler ends the process on any error,
// yet some are a normal race: a client that asks for our clipboard and
// closes its window before the answer comes makes the answer fail. Once
// SDL's video runs on X11 each such error is reported and the process goes on.
#pragma once

// Installs the report when SDL's current video driver is X11 (after the
// video subsystem has started); true when it is in place. Calling it again
// is harmless.
bool report_x11_errors();
