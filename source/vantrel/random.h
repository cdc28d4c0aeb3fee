// The actor's own random generator. Only the owning actor's turns touch it.
#pragma once
#include <cstdint>
#include "quickjs.h"

struct actor;

void actor_srand(actor *a, uint32_t seed);
// Next 32-bit value.
uint32_t actor_rand_u32(actor *a);
// Next value in [0, 1], both ends reachable.
double actor_rand(actor *a);
// lo + (hi - lo) x a draw in [0, 1], from the generator of ctx's actor.
double rand_range(JSContext *ctx, double lo, double hi);
// The current time in whole seconds since the epoch, truncated to 32 bits.
uint32_t random_time_seed();
// A number as a seed: truncated toward zero, saturating to 0..4294967295,
// NaN as 0.
uint32_t random_seed_from_number(double d);
