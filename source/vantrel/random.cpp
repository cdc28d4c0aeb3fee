/*
 * Random numbers per actor: seeding and drawing both work on the generator words and index kept in
 * the actor, so each actor has its own sequence.
 */
#include "vantrel/random.h"
#include <ctime>
#include "host/convert.h"
#include "mtrand/mtrand.h"
#include "vantrel/actor.h"

static_assert(sizeof(random_state::mt) / sizeof(uint32_t) == mt_words);

void actor_srand(actor *a, uint32_t seed) { mt_seed(a->random.mt, &a->random.index, seed); }

uint32_t actor_rand_u32(actor *a) { return mt_next(a->random.mt, &a->random.index); }

double actor_rand(actor *a) { return mt_next_unit(a->random.mt, &a->random.index); }

// With lo 10 and hi 20, a draw of 0.25 gives 12.5.
double rand_range(JSContext *ctx, double lo, double hi) { return lo + (hi - lo) * actor_rand(context_actor(ctx)); }

uint32_t random_time_seed() { return uint32_t(uint64_t(std::time(nullptr))); }

uint32_t random_seed_from_number(double d) { return double_to_u32(d); }
