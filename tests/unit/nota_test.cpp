// The nota format: exact bytes, exact number round trips, the value mapping
// and a decoder that refuses malformed input.
#include <gtest/gtest.h>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "support/script_test.h"
#include "script_engine/quickjs_additions.h"
#include "nota.h"

namespace {

// Checks the nota codec at three levels: the native writers and readers, the C value mapping in
// value2nota and nota2value, and nota.encode and nota.decode as scripts call them. The helpers
// carry data between these levels: encoded() turns a script expression into bytes, decoded() turns
// bytes into JSON text, and through_values() and through_primitives() send a double out and back.
// The tests run from fixed byte tables over bulk number round trips to input that has to be
// refused. Refusal differs by direction: encoding throws a script error, while malformed bytes
// decode to undefined.
class Nota : public ScriptTest {
 protected:
  void SetUp() override {
    // The base class goes first, because ctx is needed to build the nota object.
    ScriptTest::SetUp();
    set_global("nota", js_nota_use(ctx));
  }

  // Number or string, without `typeof`: the engine's compiler shifts into
  // the sign bit on it, which the sanitizer build reports.
  void define_kind() { JS_FreeValue(ctx, eval("function kind(x) { return x === +x ? 'number' : 'string' }")); }

  // The expression is pasted in as the argument list of nota.encode, so a test can pass a replacer
  // too by writing "value, function". The bytes are copied out before buf is freed, since the
  // pointer from JS_GetArrayBuffer points into that buffer.
  std::vector<uint8_t> encoded(const std::string &expr) {
    JSValue buf = eval("nota.encode(" + expr + ")");
    size_t size = 0;
    uint8_t *bytes = JS_GetArrayBuffer(ctx, &size, buf);
    std::vector<uint8_t> r(bytes, bytes + size);
    JS_FreeValue(ctx, buf);
    return r;
  }

  // Decodes raw bytes through nota.decode; the result's JSON text, or
  // "undefined".
  std::string decoded(const std::vector<uint8_t> &bytes) {
    // JSON.stringify gives no text for undefined, so the script spells it out. A refused buffer
    // and an encoded null therefore both read as "undefined" here.
    set_global("input", JS_NewArrayBufferCopy(ctx, bytes.data(), bytes.size()));
    return run("(function(v){ return v === undefined ? 'undefined' : JSON.stringify(v) })(nota.decode(input))");
  }

  // The double that the value mapping gives back for x.
  double through_values(double x) {
    JSValue v = JS_NewFloat64(ctx, x);
    // value2nota hands over a buffer that the caller releases with free(). It can go as soon as
    // nota2value returns, before the result is read.
    size_t size;
    uint8_t *bytes = value2nota(ctx, v, &size);
    JS_FreeValue(ctx, v);
    JSValue back = nota2value(ctx, bytes, size);
    free(bytes);
    // NAN as the start value means that a conversion which never wrote r cannot pass for a finite
    // number.
    double r = NAN;
    JS_ToFloat64(ctx, &r, back);
    JS_FreeValue(ctx, back);
    return r;
  }
};

// The double that the native writer and readers give back for x.
double through_primitives(double x) {
  nota_buffer nb;
  nota_buffer_init(&nb, 0);
  nota_write_number(&nb, x);
  const uint8_t *end = nb.bytes + nb.count;
  double r = NAN;
  const uint8_t *next;
  // The mask drops the top bit and the low four, leaving the kind. The writer chooses between
  // integer and float by the number's value, so the reader has to be picked from the first byte.
  if ((nb.bytes[0] & 0x70) == NOTA_INT) {
    int64_t n;
    next = nota_read_int(&n, nb.bytes, end);
    r = (double)n;
  } else {
    next = nota_read_float(&r, nb.bytes, end);
  }
  // The reader must stop exactly at the end of what was written, neither short of it nor past it.
  EXPECT_EQ(next, end) << x;
  nota_buffer_free(&nb);
  return r;
}

// Compares the stored bits, because == would take -0.0 for 0.0 and would never hold for a NaN.
bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

struct byte_case {
  const char *expr;
  std::vector<uint8_t> bytes;
};

TEST_F(Nota, ValuesEncodeAsTheirBytes) {
  // Numbers go out as integers where they fit, otherwise as a decimal coefficient and exponent.
  // 1000 is 7 * 128 + 104, so 7 sits in the first byte and 104 (0x68) in the next. 1.5 is 15 with
  // exponent -1, and 0.3 is 3 with the same exponent, so both share a first byte. In the record,
  // the function member is dropped and not counted, while the undefined one is kept as null, which
  // leaves two pairs.
  const byte_case cases[] = {
      {"0", {0x60}},
      {"-1", {0x69}},
      {"7", {0x67}},
      {"8", {0xE0, 0x08}},
      {"-8", {0xE8, 0x08}},
      {"1000", {0xE7, 0x68}},
      {"true", {0x73}},
      {"false", {0x72}},
      {"null", {0x70}},
      {"undefined", {0x70}},
      {"Symbol()", {0x70}},
      {"'hi'", {0x12, 0x68, 0x69}},
      {"'\\u00e9'", {0x11, 0x81, 0x69}},
      {"'\\u{1F600}'", {0x11, 0x87, 0xEC, 0x00}},
      {"1.5", {0x51, 0x0F}},
      {"-1.5", {0x59, 0x0F}},
      {"0.3", {0x51, 0x03}},
      {"1e21", {0xC0, 0x15, 0x01}},
      {"1e20", {0xC0, 0x14, 0x01}},
      {"2 ** 40", {0xE0, 0xA0, 0x80, 0x80, 0x80, 0x80, 0x00}},
      {"-0", {0x60}},
      {"NaN", {0x60}},
      {"Infinity", {0x60}},
      {"-Infinity", {0x60}},
      {"[1, 'a']", {0x22, 0x61, 0x11, 0x61}},
      {"{a: 1, f() {}, b: undefined}", {0x32, 0x11, 0x61, 0x61, 0x11, 0x62, 0x70}},
      {"new Uint8Array([1, 2]).buffer", {0x80, 0x10, 0x01, 0x02}},
      {"{toJSON() { return 5 }}", {0x65}},
  };
  for (const byte_case &c : cases) EXPECT_EQ(encoded(c.expr), c.bytes) << c.expr;
}

TEST_F(Nota, BytesDecodeAsTheirValues) {
  // The JSON text hides two things: undefined inside an array prints as null, and a blob becomes
  // an ArrayBuffer, which prints as {}. The row giving 4 is a float with exponent 0, a form the
  // decoder accepts although encoding 4 would produce an integer.
  const struct {
    std::vector<uint8_t> bytes;
    const char *json;
  } cases[] = {
      {{0x60}, "0"},
      {{0x69}, "-1"},
      {{0xE0, 0x08}, "8"},
      {{0x73}, "true"},
      {{0x72}, "false"},
      {{0x70}, "undefined"},
      {{0x71}, "undefined"},
      {{0x12, 0x68, 0x69}, "\"hi\""},
      {{0x11, 0x81, 0x69}, "\"\xC3\xA9\""},
      {{0x51, 0x0F}, "1.5"},
      {{0x51, 0x03}, "0.3"},
      {{0xC0, 0x15, 0x01}, "1e+21"},
      {{0x40, 0x04}, "4"},
      {{0x22, 0x70, 0x61}, "[null,1]"},
      {{0x32, 0x11, 0x61, 0x61, 0x11, 0x62, 0x11, 0x63}, "{\"a\":1,\"b\":\"c\"}"},
      {{0x00}, "{}"},
  };
  for (const auto &c : cases) EXPECT_EQ(decoded(c.bytes), c.json) << c.json;
  EXPECT_EQ(run("nota.decode(nota.encode(3.0)) === 3"), "true");
  EXPECT_EQ(run("nota.decode(nota.encode(2 ** 40)) === 2 ** 40"), "true");
  EXPECT_EQ(run("new Uint8Array(nota.decode(nota.encode(new Uint8Array([7, 8, 9]).buffer)))[2] === 9"), "true");
  // A shared buffer is a blob too, in both directions.
  EXPECT_EQ(run("var sab = new SharedArrayBuffer(3); new Uint8Array(sab)[2] = 9;"
                "new Uint8Array(nota.decode(nota.encode(sab)))[2] === 9"),
            "true");
  EXPECT_EQ(run("var sab = new SharedArrayBuffer(1); new Uint8Array(sab)[0] = 0x65; nota.decode(sab) === 5"), "true");
}

TEST_F(Nota, NumberTextsWriteTheirValue) {
  // The text is taken as decimal digits, and the shortest form is written: "100000000000000000000"
  // becomes coefficient 1 with exponent 20, the same bytes as 1e20 gives.
  const struct {
    const char *text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"1.5", {0x51, 0x0F}},
      {"-7", {0x6F}},
      {"7.", {0x67}},
      {"NaN", {0x60}},
      {"Infinity", {0x60}},
      {"1e+21", {0xC0, 0x15, 0x01}},
      {"100000000000000000000", {0xC0, 0x14, 0x01}},
  };
  for (const auto &c : cases) {
    nota_buffer nb;
    nota_buffer_init(&nb, 0);
    nota_write_number_str(&nb, c.text);
    EXPECT_EQ(std::vector<uint8_t>(nb.bytes, nb.bytes + nb.count), c.bytes) << c.text;
    nota_buffer_free(&nb);
  }
  // Texts whose coefficient exceeds 64 bits keep their value.
  const struct {
    const char *text;
    double value;
  } wide[] = {
      {"9223372036854775808", 0x1p63},
      {"18446744073709551616", 0x1p64},
      {"-9223372036854775808", -0x1p63},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"0.30000000000000004", 0.30000000000000004},
  };
  for (const auto &c : wide) {
    nota_buffer nb;
    nota_buffer_init(&nb, 0);
    // These rows compare the resulting double and not the bytes, so they leave the choice of
    // integer or float open. The first, 9223372036854775808, is one more than the largest signed
    // 64-bit integer.
    nota_write_number_str(&nb, c.text);
    JSValue v = nota2value(ctx, nb.bytes, nb.count);
    double x = NAN;
    JS_ToFloat64(ctx, &x, v);
    EXPECT_TRUE(same_bits(x, c.value)) << c.text << " gave " << x;
    JS_FreeValue(ctx, v);
    nota_buffer_free(&nb);
  }
}

TEST_F(Nota, EveryFiniteDoubleRoundTripsExactly) {
  // Picked around the edges: the ends of the signed 64-bit range, the last integers a double holds
  // without gaps, the largest, smallest normal and smallest subnormal doubles, and fractions such
  // as 0.1 + 0.2 that need 17 digits.
  std::vector<double> values = {0.1,
                                0.2,
                                0.3,
                                0.1 + 0.2,
                                1.0 / 3,
                                1e20,
                                0x1p63,
                                -0x1p63,
                                0x1p63 - 1024,
                                0x1p64,
                                1e21,
                                1e22,
                                1e23,
                                1.7e308,
                                DBL_MAX,
                                -DBL_MAX,
                                DBL_MIN,
                                5e-324,
                                -5e-324,
                                1.8e296,
                                1.9e296,
                                1e300,
                                1 + DBL_EPSILON,
                                9007199254740991.0,
                                9007199254740992.0,
                                123456.789,
                                1e-7,
                                1e-13,
                                2147483648.0,
                                -2147483649.0};
  // A fixed seed makes a failing run repeat with the same values on the same standard library.
  std::mt19937_64 gen(20250426);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int i = 0; i < 1000000; i++) {
    double x;
    // A quarter of the rounds give fractions between -1 and 1, and a quarter give two-decimal
    // numbers up to 10000 in size: 0.123456789 becomes 123457 / 100, or 1234.57. The remaining
    // half take random bit patterns, which spread over all exponents. Infinities and NaNs among
    // them are skipped, as they do not round trip.
    if (i % 4 == 0) {
      x = unit(gen);
    } else if (i % 4 == 1) {
      x = std::round(unit(gen) * 1e6) / 100;  // short decimals, as games write them
    } else {
      uint64_t bits = gen();
      memcpy(&x, &bits, sizeof x);
      if (!std::isfinite(x)) continue;
    }
    values.push_back(x);
  }
  size_t wrong = 0;
  for (size_t i = 0; i < values.size(); i++) {
    double x = values[i];
    // wrong goes up on each mismatch, but only the first ten print, so a broken codec does not
    // flood the output and the final check still fails.
    if (!same_bits(through_primitives(x), x) && wrong++ < 10) ADD_FAILURE() << "primitives changed " << x;
    // The path through engine values is taken for every sixteenth entry. Of the named values
    // above, that means 0.1 at index 0 and DBL_MIN at index 16.
    if (i % 16 == 0 && !same_bits(through_values(x), x) && wrong++ < 10) ADD_FAILURE() << "values changed " << x;
  }
  EXPECT_EQ(wrong, 0u);
}

TEST_F(Nota, SpecialNumbersMapAsDocumented) {
  // same_bits matters here: the result has to be positive zero, and a returned -0.0 would fail.
  EXPECT_TRUE(same_bits(through_values(-0.0), 0.0));
  EXPECT_TRUE(same_bits(through_values(NAN), 0.0));
  EXPECT_TRUE(same_bits(through_values(INFINITY), 0.0));
  EXPECT_TRUE(same_bits(through_values(-INFINITY), 0.0));
  EXPECT_EQ(run("nota.decode(nota.encode(1e20)) === 1e20"), "true");
  EXPECT_EQ(run("nota.decode(nota.encode(2 ** 63)) === 2 ** 63"), "true");
  EXPECT_EQ(run("nota.decode(nota.encode(1.7e308)) === 1.7e308"), "true");
  EXPECT_EQ(run("nota.decode(nota.encode(-1.9e296)) === -1.9e296"), "true");
}

TEST_F(Nota, ReplacerSeesTheRootUnderTheEmptyKey) {
  define_kind();
  // Strict mode keeps this undefined for the root call. In sloppy mode the function would see the
  // global object instead, and the root would be logged as 'object'. Array positions arrive as
  // numbers, unlike the string keys JSON.stringify passes.
  EXPECT_EQ(run("var seen = []; nota.encode({a: [1]}, function (k, v) {"
                 "  'use strict'; seen.push(kind(k) + ':' + k + ':' + (this === undefined ? 'root' : Array.isArray(this) ? 'array' : 'object'));"
                 "  return v }); seen.join(' ')"),
            "string::root string:a:object number:0:array");
  EXPECT_EQ(encoded("{a: 1, b: 2}, function (k, v) { return k === 'b' ? 'x' : v }"),
            (std::vector<uint8_t>{0x32, 0x11, 0x61, 0x61, 0x11, 0x62, 0x11, 0x78}));
  // An exception in the replacer does not reach the caller: the value is encoded as it was, and 5
  // gives 0x65.
  EXPECT_EQ(encoded("5, function () { throw new Error('no') }"), std::vector<uint8_t>{0x65});
}

TEST_F(Nota, ReviverSeesChildrenBeforeTheirContainer) {
  define_kind();
  // Each number is multiplied before its array is handed over, so the array seen under 'a' already
  // holds 10 and 20. The root comes last, under the empty key.
  EXPECT_EQ(run("var seen = []; var r = nota.decode(nota.encode({a: [1, 2]}), function (k, v) {"
                 "  seen.push(kind(k) + ':' + k); return kind(v) === 'number' ? v * 10 : v });"
                 "seen.join(' ') + ' ' + JSON.stringify(r)"),
            "number:0 number:1 string:a string: {\"a\":[10,20]}");
}

TEST_F(Nota, CyclesThrowAndSharedObjectsDoNot) {
  EXPECT_EQ(run("var o = {}; o.self = o; try { nota.encode(o); 'none' } catch (e) { e.name + ': ' + e.message }"),
            "ReferenceError: Tried to encode something to nota with a cycle.");
  // The cycle runs through an inner array: a holds [a], so a is met again two levels down.
  EXPECT_EQ(run("var a = [1]; a.push([a]); try { nota.encode(a); 'none' } catch (e) { e.message }"),
            "Tried to encode something to nota with a cycle.");
  // A toJSON that returns its own object would be asked again without end, so it counts as a
  // cycle.
  EXPECT_EQ(run("try { nota.encode([{toJSON() { return this }}]); 'none' } catch (e) { e.message }"),
            "Tried to encode something to nota with a cycle.");
  // Only an object that contains itself is refused. s appears twice side by side, is written out
  // twice, and comes back as two separate objects.
  EXPECT_EQ(run("var s = {x: 1}; JSON.stringify(nota.decode(nota.encode([s, s])))"), "[{\"x\":1},{\"x\":1}]");
  EXPECT_EQ(run("try { nota.encode(); 'none' } catch (e) { e.name + ': ' + e.message }"),
            "TypeError: nota.encode requires at least 1 argument");
  JSValue cyclic = eval("var c = []; c.push(c); c");
  size_t size = 99;
  // The C function reports the same failure by returning a null pointer.
  EXPECT_EQ(value2nota(ctx, cyclic, &size), nullptr);
  JS_FreeValue(ctx, cyclic);
}

TEST_F(Nota, GetterReadOnceKeepsCountAndPairsInStep) {
  // A getter that gives a function only on its first read.
  EXPECT_EQ(run("var n = 0; var o = {get g() { return n++ === 0 ? function () {} : 1 }, h: 2};"
                 "JSON.stringify(nota.decode(nota.encode(o)))"),
            "{\"h\":2}");
}

TEST_F(Nota, TextsKeepEveryCodePoint) {
  // Covers a zero character in the middle of the text, characters of two, three and four UTF-8
  // bytes, and a lone surrogate, which is no valid character but still has to survive.
  EXPECT_EQ(run("var s = 'a\\u0000b\\u00e9\\u4e2d\\u{1F600}\\ud800z'; nota.decode(nota.encode(s)) === s"), "true");
  EXPECT_EQ(run("var k = {'\\u00e9t\\u00e9': 1, 'x\\u0000y': 2}; JSON.stringify(nota.decode(nota.encode(k))) === JSON.stringify(k)"),
            "true");
}

TEST_F(Nota, ProtoKeyBecomesAnOwnProperty) {
  // JSON.parse makes __proto__ an ordinary own key. Setting it by plain assignment while decoding
  // would replace the object's prototype instead. Both polluted reads must be undefined, and
  // join() turns those into empty strings, hence the two trailing spaces in the expected text.
  EXPECT_EQ(run("var d = nota.decode(nota.encode(JSON.parse('{\"__proto__\": {\"polluted\": 1}}')));"
                 "[Object.getOwnPropertyNames(d).join(), Object.getPrototypeOf(d) === Object.prototype, d.polluted,"
                 " ({}).polluted].join(' ')"),
            "__proto__ true  ");
}

TEST_F(Nota, TruncatedBuffersGiveUndefined) {
  std::vector<uint8_t> full = encoded("{text: 'h\\u00e9llo', list: [1, -2.5, 1e300, [true, null]], "
                                      "bytes: new Uint8Array([1, 2, 3]).buffer, big: 2 ** 60}");
  ASSERT_NE(decoded(full), "undefined");
  // Tries every shorter length, from no bytes to one short of the whole, so the cut falls inside
  // each kind of value and between values. The check above shows that the full buffer does decode.
  for (size_t n = 0; n < full.size(); n++)
    EXPECT_EQ(decoded(std::vector<uint8_t>(full.begin(), full.begin() + n)), "undefined") << n << " bytes";
}

TEST_F(Nota, MalformedBuffersGiveUndefined) {
  // Each 0x21 opens an array of one element, so this is 2000 levels around a zero.
  std::vector<uint8_t> deep(2000, 0x21);
  deep.push_back(0x60);
  std::vector<uint8_t> long_int = {0xE0};
  // Ten groups of seven set bits already make 70 bits, more than an int64_t can take.
  long_int.insert(long_int.end(), 10, 0xFF);
  long_int.push_back(0x01);
  const struct {
    const char *what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"array count beyond the bytes", {0xAF, 0xFF, 0xFF, 0xFF, 0x7F, 0x60}},
      {"record count beyond the bytes", {0x33, 0x11, 0x61, 0x60}},
      {"text longer than the bytes", {0x15, 0x61, 0x62}},
      {"blob longer than the bytes", {0x80, 0x40, 0x01}},
      {"record key that is no text", {0x31, 0x60, 0x60}},
      {"code point beyond U+10FFFF", {0x11, 0xC4, 0x80, 0x00}},
      {"integer wider than 64 bits", long_int},
      {"symbol with a continuation", {0xF3, 0x00}},
      {"number without its last group", {0xE0, 0x88}},
      {"float without its coefficient", {0x51}},
      {"nesting beyond the limit", deep},
  };
  for (const auto &c : cases) EXPECT_EQ(decoded(c.bytes), "undefined") << c.what;
  // The other side of the limit: exactly NOTA_MAX_DEPTH arrays around a zero still decode.
  std::vector<uint8_t> allowed(NOTA_MAX_DEPTH, 0x21);
  allowed.push_back(0x60);
  JSValue nested = nota2value(ctx, allowed.data(), allowed.size());
  EXPECT_TRUE(JS_IsArray(ctx, nested));
  JS_FreeValue(ctx, nested);
  EXPECT_EQ(run("nota.decode() === undefined && nota.decode('x') === undefined && nota.decode({}) === undefined"),
            "true");
  // No bytes at all give undefined as well, and a null pointer is accepted as long as the size is
  // 0.
  JSValue v = nota2value(ctx, nullptr, 0);
  EXPECT_TRUE(JS_IsUndefined(v));
}

TEST_F(Nota, NestingBeyondTheLimitDoesNotEncode) {
  EXPECT_EQ(run("var v = 0; for (var i = 0; i < 5000; i++) v = [v];"
                 "try { nota.encode(v); 'none' } catch (e) { e.name }"),
            "RangeError");
  // The loop starts at 1, so it builds NOTA_MAX_DEPTH - 1 arrays around the 0.
  EXPECT_EQ(run("var w = 0; for (var i = 1; i < " + std::to_string(NOTA_MAX_DEPTH) + "; i++) w = [w];"
                " nota.decode(nota.encode(w)) !== undefined"), "true");
}

// A count no encoding could hold fails at once instead of running on.
TEST_F(Nota, RunawayCountsThrowRangeError) {
  // Setting length makes the array huge without creating elements, so building the test value is
  // cheap. The second case hides the array inside other values, to show that the check is not
  // limited to the root.
  const char *cases[] = {
      "var a = []; a.length = 2 ** 32 - 1; nota.encode(a)",
      "var b = []; b.length = 2 ** 28; nota.encode({inner: [b]})",
  };
  for (const char *c : cases)
    EXPECT_EQ(run(std::string("try { ") + c + "; 'encoded' } catch (e) { e.name + ': ' + e.message }"),
              "RangeError: Tried to encode something to nota too large.")
        << c;
}

// Values are charged against the runtime's memory limit by their counts
// before they are built: many small values in a small buffer fail early
// with the engine's out-of-memory error, and decode without a limit.
TEST_F(Nota, DecodingIsChargedAgainstTheMemoryLimit) {
  // The count is split into a high part and two groups of seven bits: 200000 is 12 * 16384 + 26 *
  // 128 + 64, so the groups are 12, 26 and 64.
  const uint32_t n = 200000;
  // An array of n elements (its count in the first byte and two groups),
  // each an empty array.
  std::vector<uint8_t> many = {static_cast<uint8_t>(0x80 | NOTA_ARR | ((n >> 14) & 0x0F)),
                               static_cast<uint8_t>(0x80 | ((n >> 7) & 0x7F)), static_cast<uint8_t>(n & 0x7F)};
  many.insert(many.end(), n, NOTA_ARR);
  JSValue whole = nota2value(ctx, many.data(), many.size());
  EXPECT_EQ(JS_ArrayLength(ctx, whole), n);
  JS_FreeValue(ctx, whole);
  JS_RunGC(rt);
  JSMemoryUsage before, after;
  JS_FillMemoryState(rt, &before);
  // Leaves 1 MiB above current use, far less than 200000 arrays need. The input itself sits in a
  // C++ vector and is not counted by the runtime.
  JS_SetMemoryLimit(rt, static_cast<size_t>(before.malloc_size) + (1 << 20));
  JSValue refused = nota2value(ctx, many.data(), many.size());
  JS_FillMemoryState(rt, &after);
  // The limit is lifted before the exception is fetched and turned into text, because those steps
  // allocate too. Memory use is sampled just before, while the refused attempt is all that has
  // happened.
  JS_SetMemoryLimit(rt, static_cast<size_t>(-1));
  ASSERT_TRUE(JS_IsException(refused));
  JSValue e = JS_GetException(ctx);
  EXPECT_EQ(script_text(ctx, e), "InternalError: out of memory");
  JS_FreeValue(ctx, e);
  EXPECT_LT(after.malloc_size - before.malloc_size, 65536) << "refused before it was built";
}

// Reading argv[0] without checking the count relies on the function being registered with length
// 1, since the engine fills missing arguments up to that length with undefined.
JSValue js_detach(JSContext *ctx, JSValueConst, int, JSValueConst *argv) {
  JS_DetachArrayBuffer(ctx, argv[0]);
  return JS_UNDEFINED;
}

TEST_F(Nota, ReviverDetachingTheBufferIsHarmless) {
  set_global("detach", JS_NewCFunction(ctx, js_detach, "detach", 1));
  // The first reviver call already detaches the buffer, and the later calls detach it again. All
  // three texts must still come out, so the decoder cannot depend on the script's buffer once the
  // reviver has run.
  EXPECT_EQ(run("var buf = nota.encode(['a', 'b', 'c']);"
                 "JSON.stringify(nota.decode(buf, function (k, v) { detach(buf); return v }))"),
            "[\"a\",\"b\",\"c\"]");
  EXPECT_EQ(run("buf.byteLength === 0 && nota.decode(buf) === undefined"), "true");
}

TEST_F(Nota, HostFunctionsRoundTrip) {
  JSValue v = eval("({id: 'x1', n: [1, 2.5, 'z'], ok: true})");
  size_t size = 0;
  uint8_t *bytes = value2nota(ctx, v, &size);
  ASSERT_NE(bytes, nullptr);
  JSValue back = nota2value(ctx, bytes, size);
  // Freed before the decoded value is read, so the texts in it must be copies and not point into
  // the encoding.
  free(bytes);
  EXPECT_EQ(json(back), "{\"id\":\"x1\",\"n\":[1,2.5,\"z\"],\"ok\":true}");
  JS_FreeValue(ctx, v);
}

TEST_F(Nota, ScriptWrapperGivesEncodingsAJsonText) {
  // These globals are set before the module section runs, and the native object is passed in as
  // its argument.
  ASSERT_EQ(run("var json = {encode: function (v) { return JSON.stringify(v) }};"
                "var vantrel = {DOC: Symbol('+documentation+')}; 1"),
            "1");
  JSValue native = get_global("nota");
  JSValue wrapped = run_module_section("scripts/modules/nota.js", native);
  JS_FreeValue(ctx, native);
  ASSERT_FALSE(JS_IsException(wrapped));
  set_global("wrapped", wrapped);
  EXPECT_EQ(run("String(wrapped.encode({a: [1, 'b']}))"), "{\"a\":[1,\"b\"]}");
  // The module hands back the same object it was given, so scripts holding the global nota see the
  // wrapped functions too.
  EXPECT_EQ(run("wrapped === nota && wrapped.decode(wrapped.encode(1.5)) === 1.5"), "true");
  // The text shows the value after the replacer ran: 2 became 3.
  EXPECT_EQ(run("wrapped.encode(2, function (k, v) { return v + 1 }).toString() === '3'"), "true");
  EXPECT_EQ(run("try { wrapped.encode(); 'none' } catch (e) { e.message }"), "nota.encode requires at least 1 argument");
  EXPECT_EQ(run("wrapped.encode[vantrel.DOC].length > 0 && wrapped.decode[vantrel.DOC].length > 0"), "true");
}

TEST_F(Nota, EngineModuleExportsTheSameFunctions) {
  // Registers the module under the name that the import below asks for, so it has to come before
  // JS_Eval.
  ASSERT_NE(js_init_module_nota(ctx, "nota_module"), nullptr);
  const char *code = "import {encode, decode} from 'nota_module'; globalThis.through = decode(encode([0.3, 'x']));";
  JSValue r = JS_Eval(ctx, code, strlen(code), "<module>", JS_EVAL_TYPE_MODULE);
  ASSERT_FALSE(JS_IsException(r));
  JS_FreeValue(ctx, r);
  EXPECT_EQ(run("JSON.stringify(through)"), "[0.3,\"x\"]");
}

}  // namespace
