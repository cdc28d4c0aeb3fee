// One-shot timers on a thread of our own. Unlike SDL's timers, cancelling is
// exact: timer_cancel returns true only when the callback will never run, so
// whoever ends a timer's life knows it and nobody else does.
#pragma once
#include <cstdint>

typedef void (*timer_fn)(void *arg, uint32_t id);

// Seconds as nanoseconds, truncated and saturating; zero, negative and NaN
// give 0.
uint64_t seconds_to_ns(double seconds);

// Arms a timer; the id is never 0 or 0xFFFFFFFF.
uint32_t timer_add(uint64_t ns, timer_fn fn, void *arg);
// True when the timer was pending and is now removed; false when it already
// fired, is firing, or never existed.
bool timer_cancel(uint32_t id);
