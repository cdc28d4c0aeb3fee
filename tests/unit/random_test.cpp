// The actor's MT19937: seeding with multiplier 6069, the standard twist and
// tempering, the zero-seed mend and the draw functions.
#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <vector>
#include "mtrand/mtrand.h"
#include "vantrel/actor.h"
#include "vantrel/random.h"

namespace {

// A second generator written straight from the published algorithm: the
// state is generated in the classic three runs, independently of the
// library's single modular loop.
struct reference_mt {
  // State words and read position, laid out as the library's callers hold them, so both generators
  // can be stepped side by side.
  uint32_t mt[624];
  int mti;

  explicit reference_mt(uint32_t seed) {
    mt[0] = seed;
    // The product is taken in 64 bits and then reduced modulo 2^32. A seed of 0 would leave every
    // word 0, so this struct is only given non-zero seeds here.
    for (int i = 1; i < 624; i++) mt[i] = uint32_t((uint64_t(6069) * mt[i - 1]) % 4294967296ull);
    // A position of 624 marks the block as used up, so the first call to next() twists before it
    // returns anything.
    mti = 624;
  }

  // Joins the top bit of a to the low 31 bits of b, halves the result, and mixes in the constant
  // only when the joined word is odd.
  static uint32_t mix(uint32_t a, uint32_t b, uint32_t c) {
    static const uint32_t mag01[2] = {0, 0x9908b0dfu};
    uint32_t y = (a & 0x80000000u) | (b & 0x7fffffffu);
    return c ^ (y >> 1) ^ mag01[y & 1];
  }

  uint32_t next() {
    if (mti >= 624) {
      int kk = 0;
      // The update is in place, so order matters. Words 0 to 226 read a partner 397 ahead that is
      // still old, words 227 to 622 read one 227 back that is already new, and word 623 wraps
      // round to the new word 0.
      for (; kk < 624 - 397; kk++) mt[kk] = mix(mt[kk], mt[kk + 1], mt[kk + 397]);
      for (; kk < 623; kk++) mt[kk] = mix(mt[kk], mt[kk + 1], mt[kk + 397 - 624]);
      mt[623] = mix(mt[623], mt[0], mt[396]);
      mti = 0;
    }
    uint32_t y = mt[mti++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
  }
};

// Owns the raw state and index that mt_seed and mt_next take by pointer, so a test can also
// overwrite either one between draws.
struct generator {
  uint32_t mt[624];
  int32_t index;
  explicit generator(uint32_t seed) { mt_seed(mt, &index, seed); }
  uint32_t next() { return mt_next(mt, &index); }
};

// Inverse of the tempering, to place a chosen output in the state.
uint32_t untemper(uint32_t y) {
  // Both of these steps undo themselves: a shift by 18 applied twice leaves the word, and the
  // mask's lowest set bit is 17, so a second shift by 15 pushes it out.
  y ^= y >> 18;
  y ^= (y << 15) & 0xefc60000u;
  uint32_t x = y;
  // The low 7 bits of x are right at the start and each pass settles 7 more, so four passes cover
  // 32 bits and the fifth changes nothing.
  for (int i = 0; i < 5; i++) x = y ^ ((x << 7) & 0x9d2c5680u);
  y = x;
  x = y;
  // Here the top 11 bits are right first and each pass adds 11, so two passes are enough.
  for (int i = 0; i < 3; i++) x = y ^ (x >> 11);
  return x;
}

std::unique_ptr<actor> make_actor() { return std::make_unique<actor>(); }

}  // namespace

TEST(MtRand, FirstOutputsMatchTheReferenceWithTheSameSeeding) {
  for (uint32_t seed : {1u, 5489u, 4357u, 42u, 4294967295u}) {
    generator g(seed);
    reference_mt ref(seed);
    // 2000 draws need four blocks of 624, so the twist is checked on its own output as well as on
    // the seeded words.
    for (int i = 0; i < 2000; i++) ASSERT_EQ(g.next(), ref.next()) << "seed " << seed << " draw " << i;
  }
}

TEST(MtRand, SeedingFillsWordsWithMultiplier6069) {
  generator g(1);
  EXPECT_EQ(g.index, 624);
  EXPECT_EQ(g.mt[0], 1u);
  EXPECT_EQ(g.mt[1], 6069u);
  EXPECT_EQ(g.mt[2], 36832761u);  // 6069 * 6069
  EXPECT_EQ(g.mt[3], uint32_t(36832761ull * 6069ull));
}

// std::mt19937 seeds differently but shares the twist and the tempering: fed
// our seeded state it must draw the same values.
TEST(MtRand, TwistAndTemperingAgreeWithTheStandardLibrary) {
  for (uint32_t seed : {1u, 5489u, 4357u}) {
    generator g(seed);
    std::stringstream state;
    for (uint32_t w : g.mt) state << w << ' ';
    // libstdc++ reads the position after the words; 624 makes its first draw twist, just as the
    // index left by mt_seed does.
    state << 624;
    std::mt19937 std_gen;
    state >> std_gen;
    ASSERT_FALSE(state.fail());
    for (int i = 0; i < 2000; i++) ASSERT_EQ(g.next(), std_gen()) << "seed " << seed << " draw " << i;
  }
}

// With the reference initialisation (multiplier 1812433253) our generator is
// the standard one: the 10000th draw for seed 5489 is the published 4123659995.
TEST(MtRand, ReferenceInitialisationGivesThePublishedValue) {
  uint32_t mt[624];
  int32_t index = 624;
  mt[0] = 5489;
  for (uint32_t i = 1; i < 624; i++) mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
  uint32_t v = 0;
  // 10000 is 16 x 624 + 16, so the value comes from the 17th block and depends on every twist
  // before it.
  for (int i = 0; i < 10000; i++) v = mt_next(mt, &index);
  EXPECT_EQ(v, 4123659995u);
}

TEST(MtRand, LibrarySeedingDiffersFromTheReferenceInitialisation) {
  generator g(5489);
  std::mt19937 std_gen(5489);
  EXPECT_NE(g.next(), std_gen());
}

TEST(MtRand, ZeroSeedIsTheDefaultSeed) {
  generator zero(0), dflt(4357);
  std::vector<uint32_t> seen;
  for (int i = 0; i < 1000; i++) {
    uint32_t v = zero.next();
    ASSERT_EQ(v, dflt.next());
    seen.push_back(v);
  }
  std::sort(seen.begin(), seen.end());
  // unique drops only neighbouring repeats, hence the sort. A few chance repeats among 1000 draws
  // are allowed, but a stuck stream fails.
  EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 990);
}

TEST(MtRand, IndexOutOfRangeReseedsWithTheDefault) {
  // 624 is the normal used-up index, so 625 is the first bad value above it and -1 the first below
  // 0. Seed 99's state must be dropped in favour of seed 4357's stream.
  for (int32_t bad : {625, 100000, -1, INT32_MIN}) {
    generator g(99);
    g.index = bad;
    reference_mt ref(4357);
    EXPECT_EQ(g.next(), ref.next()) << bad;
    EXPECT_EQ(g.next(), ref.next()) << bad;
  }
}

TEST(MtRand, UnitDrawReachesBothEnds) {
  generator g(7);
  // Index 0 makes the next draws read the words as they stand, without a twist, so the three
  // planted values come out exactly.
  g.index = 0;
  g.mt[0] = untemper(0);
  g.mt[1] = untemper(0xffffffffu);
  g.mt[2] = untemper(0x80000000u);
  EXPECT_EQ(mt_next_unit(g.mt, &g.index), 0.0);
  EXPECT_EQ(mt_next_unit(g.mt, &g.index), 1.0);
  EXPECT_EQ(mt_next_unit(g.mt, &g.index), 2147483648.0 / 4294967295.0);
}

TEST(ActorRandom, DrawsFollowTheActorsSeed) {
  auto a = make_actor(), b = make_actor();
  actor_srand(a.get(), 42);
  actor_srand(b.get(), 42);
  reference_mt ref(42);
  // 700 draws pass the end of the first block. The two actors swap functions at each step, so they
  // stay level only if both functions use up one word per draw.
  for (int i = 0; i < 700; i++) {
    uint32_t expect = ref.next();
    if (i % 2) {
      EXPECT_EQ(actor_rand_u32(a.get()), expect);
      EXPECT_EQ(actor_rand(b.get()), expect / 4294967295.0);
    } else {
      EXPECT_EQ(actor_rand(a.get()), expect / 4294967295.0);
      EXPECT_EQ(actor_rand_u32(b.get()), expect);
    }
  }
}

TEST(ActorRandom, ZeroSeedGivesAVaryingStream) {
  auto a = make_actor();
  actor_srand(a.get(), 0);
  double first = actor_rand(a.get());
  bool varies = false;
  for (int i = 0; i < 10; i++) varies |= actor_rand(a.get()) != first;
  EXPECT_TRUE(varies);
  EXPECT_NE(a->random.mt[0], 0u);
}

TEST(ActorRandom, RandRangeScalesTheContextActorsDraw) {
  JSRuntime *rt = JS_NewRuntime();
  JSContext *ctx = JS_NewContext(rt);
  auto a = make_actor();
  // rand_range gets only the context. The opaque pointer to the core and the core's record pointer
  // lead from there to this actor, so both are set before the first draw.
  a->core.record = a.get();
  JS_SetContextOpaque(ctx, &a->core);
  actor_srand(a.get(), 5489);
  reference_mt ref(5489);
  for (int i = 0; i < 100; i++) {
    double r = rand_range(ctx, -3.0, 5.0);
    // The width 8 is 5 - (-3). The comparison is exact, so changing the order of the arithmetic
    // could fail it through rounding alone.
    EXPECT_EQ(r, -3.0 + 8.0 * (ref.next() / 4294967295.0));
    EXPECT_GE(r, -3.0);
    EXPECT_LE(r, 5.0);
  }
  JS_FreeContext(ctx);
  JS_FreeRuntime(rt);
}

TEST(ActorRandom, NumbersBecomeSaturatedSeeds) {
  // Fractions are cut towards zero and the result is held to 0..4294967295: 3.9 gives 3, -5 gives
  // 0 and 1e12 gives the top value. NaN gives 0, and 2147483648 must not be caught by a signed
  // conversion.
  struct {
    double in;
    uint32_t out;
  } cases[] = {{-5, 0},           {1e12, 4294967295u}, {3.9, 3},        {NAN, 0},
               {-0.5, 0},         {0.99, 0},           {INFINITY, 4294967295u},
               {-INFINITY, 0},    {4294967295.5, 4294967295u},         {4294967294.5, 4294967294u},
               {2147483648.0, 2147483648u}};
  for (auto &c : cases) EXPECT_EQ(random_seed_from_number(c.in), c.out) << c.in;
}

TEST(ActorRandom, TimeSeedIsWholeSeconds) {
  // The clock may tick during the test, so the seed is held between two readings instead of being
  // compared with one.
  uint32_t before = uint32_t(uint64_t(time(nullptr)));
  uint32_t seed = random_time_seed();
  uint32_t after = uint32_t(uint64_t(time(nullptr)));
  EXPECT_GE(seed, before);
  EXPECT_LE(seed, after);
}
