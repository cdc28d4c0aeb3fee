// The crypto module on a bare context: X25519 against RFC 7748's published
// vectors, key text parsing and its errors, and the random number range.
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include "support/script_test.h"
#include "qjs_crypto.h"
#include "randombytes.h"

namespace {

// The base SetUp runs first because js_crypto_use needs its ctx. The tests then reach the module
// from script through the global name crypto.
class CryptoTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    set_global("crypto", js_crypto_use(ctx));
  }

  // Pastes both keys into script text between single quotes, so neither may hold a quote or a
  // backslash. A script exception comes back as text starting with "throws", which lets one helper
  // serve both the vector tests and the refused keys.
  std::string shared(const std::string &priv, const std::string &pub) {
    return run("crypto.shared({public: '" + pub + "', private: '" + priv + "'})");
  }
};

struct x25519_vector {
  const char *scalar;
  const char *u;
  const char *result;
};

// RFC 7748, section 5.2 (the two single-step vectors) and section 6.1
// (Alice's and Bob's key agreement, both directions).
const x25519_vector RFC7748_VECTORS[] = {
    {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
     "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
     "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
    {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
     "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
     "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
    {"77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
     "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
     "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
    {"5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
     "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a",
     "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
};

TEST_F(CryptoTest, SharedMatchesRfc7748Vectors) {
  // The scalar is printed on failure to tell which vector broke, since the last two expect the
  // same secret.
  for (const auto &v : RFC7748_VECTORS) EXPECT_EQ(shared(v.scalar, v.u), v.result) << v.scalar;
}

// RFC 7748 section 5.2's iteration: k = u = 9, then (k, u) = (X25519(k, u), k).
TEST_F(CryptoTest, SharedIteratedRfc7748) {
  // Keys are little-endian hex, so 9 is the byte 09 followed by 31 zero bytes. The new value goes
  // into r first because both the old k and the old u are still needed: u takes the old k, then k
  // takes r. The secret after round 1 is kept beside the one after round 1000, so a failure shows
  // whether a single step or the long run went wrong.
  const char *code = R"(
    let k = '09' + '00'.repeat(31), u = k, after1;
    for (let i = 0; i < 1000; i++) {
      const r = crypto.shared({public: u, private: k});
      u = k; k = r;
      if (i === 0) after1 = k;
    }
    after1 + ' ' + k)";
  EXPECT_EQ(run(code),
            "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079 "
            "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

TEST_F(CryptoTest, KeypairRecordIsConsistentAndClamped) {
  // Clamping clears the low three bits of the first byte, hence first % 8 is 0, and in the last
  // byte clears the top bit and sets the next, hence 64 to 127. Sharing a private key with the
  // base point 9 must give its own public key, and two pairs must reach the same secret from
  // either side.
  const char *code = R"(
    const a = crypto.keypair(), b = crypto.keypair();
    const hex = /^[0-9a-f]{64}$/;
    const first = parseInt(a.private.slice(0, 2), 16), last = parseInt(a.private.slice(62), 16);
    [Object.keys(a).join(), hex.test(a.public), hex.test(a.private), first % 8, last >= 64 && last <= 127,
     a.private !== b.private,
     crypto.shared({public: '09' + '00'.repeat(31), private: a.private}) === a.public,
     crypto.shared({public: b.public, private: a.private}) === crypto.shared({public: a.public, private: b.private})
    ].join())";
  EXPECT_EQ(run(code), "public,private,true,true,0,true,true,true,true");
}

TEST_F(CryptoTest, UpperCaseHexGivesTheSameSecret) {
  const auto &v = RFC7748_VECTORS[0];
  std::string upper_u = v.u, upper_k = v.scalar;
  for (auto &c : upper_u) c = static_cast<char>(toupper(c));
  for (auto &c : upper_k) c = static_cast<char>(toupper(c));
  EXPECT_EQ(shared(upper_k, upper_u), v.result);
}

TEST_F(CryptoTest, KeyTextErrors) {
  // A well-formed key of 64 digits from which the bad ones are made: substr(1) leaves 63 digits,
  // an added 0 makes 65, and a leading g restores the length to 64, so that case gets past the
  // length check and fails on the digit. In the last two cases the script's own RangeError must
  // come through unchanged.
  const std::string good = RFC7748_VECTORS[0].u;
  struct {
    std::string code;
    const char *expected;
  } cases[] = {
      {"crypto.shared({public: '" + good.substr(1) + "', private: '" + good + "'})",
       "throws TypeError: js2crypto: expected 64-hex-char string"},
      {"crypto.shared({public: '" + good + "', private: '" + good + "0'})",
       "throws TypeError: js2crypto: expected 64-hex-char string"},
      {"crypto.shared({public: 'g" + good.substr(1) + "', private: '" + good + "'})",
       "throws TypeError: js2crypto: invalid hex encoding"},
      {"crypto.shared({public: '" + good + "'})", "throws TypeError: js2crypto: expected 64-hex-char string"},
      {"crypto.shared('" + good + "')", "throws TypeError: crypto.shared: expected an object argument"},
      {"crypto.shared()", "throws TypeError: crypto.shared: expected an object argument"},
      {"crypto.shared({get public() { throw new RangeError('no key'); }})", "throws RangeError: no key"},
      {"crypto.shared({public: {toString() { throw new RangeError('no text'); }}, private: '" + good + "'})",
       "throws RangeError: no text"},
  };
  for (const auto &c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
}

// Points of small order would make the secret all zeros, which a peer could
// force; those keys are refused.
TEST_F(CryptoTest, LowOrderPublicKeyThrows) {
  const char *low_order[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
  };
  // The scalar is one that works in the vector test, so the public key alone causes the refusal.
  for (const char *pub : low_order)
    EXPECT_EQ(shared(RFC7748_VECTORS[0].scalar, pub), "throws TypeError: crypto.shared: public key of low order")
        << pub;
}

TEST_F(CryptoTest, RandomLiesInUnitInterval) {
  // The negated range test also catches NaN, which fails both comparisons. The mean of 20000 even
  // draws strays from 0.5 by about 0.002, so the 0.02 limit is some ten times the usual error and
  // chance failures are negligible.
  EXPECT_EQ(run(R"(
    let ok = true, sum = 0;
    for (let i = 0; i < 20000; i++) {
      const r = crypto.random();
      if (typeof r !== 'number' || !(r >= 0 && r < 1)) ok = false;
      sum += r;
    }
    ok + ' ' + (Math.abs(sum / 20000 - 0.5) < 0.02))"),
            "true true");
}

// The largest 64-bit values round to 1 as a plain conversion; they must not.
TEST(RandomUnit, StaysBelowOneAtTheTop) {
  EXPECT_LT(random_unit(UINT64_MAX), 1.0);
  EXPECT_LT(random_unit(UINT64_MAX - 1000), 1.0);
  // This is the largest double below 1, so the top of the range is pinned exactly.
  EXPECT_EQ(random_unit(UINT64_MAX), 1.0 - 0x1p-53);
  EXPECT_EQ(random_unit(0), 0.0);
  // The value 2^63 is half of 2^64, which shows that the scaling is by the full 64-bit range.
  EXPECT_EQ(random_unit(uint64_t{1} << 63), 0.5);
}

TEST(RandomBytes, FillsTheBuffer) {
  uint8_t a[64] = {};
  uint8_t b[64] = {};
  // ASSERT stops the test when a fill fails, as comparing unfilled buffers would say nothing. The
  // buffers start as zeros, so the last check shows that something was written.
  ASSERT_EQ(randombytes(a, sizeof a), 0);
  ASSERT_EQ(randombytes(b, sizeof b), 0);
  EXPECT_NE(std::string(a, a + sizeof a), std::string(b, b + sizeof b));
  EXPECT_NE(std::string(a, a + sizeof a), std::string(sizeof a, '\0'));
}

}  // namespace
