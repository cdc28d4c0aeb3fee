// The actor's random generator: seeding (the generator lives with the math code).
#pragma once
#include <cstdint>

struct actor;

void actor_srand(actor *a, uint32_t seed);
