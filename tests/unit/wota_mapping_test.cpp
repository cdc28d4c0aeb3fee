// Script values to wota messages and back, and the wota module.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "support/script_test.h"
#include "wota.h"

namespace {

using words = std::vector<uint64_t>;

// Fixture for both ways into the mapping. encode and decode_as_r call the C functions directly, so
// tests can look at or hand-build single words, while scripts given to run use the module through
// the global wota, where failures become exceptions.
class WotaMapping : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    set_global("wota", js_wota_use(ctx));
  }

  words encode(const std::string &src) {
    // The parentheses make a source such as {a: 1} an object literal and not a block.
    JSValue v = eval("(" + src + ")");
    size_t n = 0;
    // The words come from malloc and belong to the caller. A refused value gives null, which is
    // returned as an empty vector; that cannot be mistaken for a message, since even null takes
    // one word.
    uint64_t *w = value2wota(ctx, v, JS_UNDEFINED, &n);
    JS_FreeValue(ctx, v);
    words out;
    if (w) out.assign(w, w + n);
    free(w);
    return out;
  }

  // Decodes the words into the global `r`.
  void decode_as_r(const words &w) { set_global("r", wota2value(ctx, w.data())); }

  // Only for values that can be encoded. wota2value gets no length, so an empty or cut-off vector
  // would be read past its end.
  void round_trip_as_r(const std::string &src) { decode_as_r(encode(src)); }
};

uint64_t bits_of(double d) {
  uint64_t u;
  memcpy(&u, &d, sizeof u);
  return u;
}

TEST_F(WotaMapping, FunctionPropertiesAreLeftOutAndUndefinedIsNull) {
  // The function f drops out with its key, so the header counts two pairs, 0x203. The undefined b
  // keeps its key and gets the null word 0x7.
  words w = encode("{a: 1, f() {}, b: undefined}");
  EXPECT_EQ(w, (words{0x203, 0x105, 0x6100000000, 0x100, 0x105, 0x6200000000, 0x7}));
  decode_as_r(w);
  EXPECT_EQ(run("Object.keys(r).join() === 'a,b' && r.a === 1 && r.b === undefined"), "true");
}

TEST_F(WotaMapping, NullArrivesAsUndefined) {
  round_trip_as_r("[null, true, false]");
  // The test with in shows that element 0 exists with the value undefined and is not a hole.
  EXPECT_EQ(run("r.length === 3 && 0 in r && r[0] === undefined && r[1] === true && r[2] === false"), "true");
}

TEST_F(WotaMapping, NumbersKeepTheirKind) {
  // The values straddle both limits. 2^40 fits an integer word but not an int32, 2^60 needs a
  // float word, and 2^31 is one above the largest int32 while -(2^31) is the smallest.
  round_trip_as_r("[2 ** 40, 7, 1.5, -0, 2 ** 60, NaN, -Infinity, -(2 ** 31), 2 ** 31]");
  EXPECT_EQ(run("r[0] === 2 ** 40 && r[1] === 7 && r[2] === 1.5 && r[4] === 2 ** 60"), "true");
  EXPECT_EQ(run("Number.isNaN(r[5]) && r[6] === -Infinity && r[7] === -(2 ** 31) && r[8] === 2 ** 31"), "true");
  // -0 is written as the int 0.
  EXPECT_EQ(run("Object.is(r[3], 0)"), "true");
  JSValue r = eval("r");
  JSValue seven = JS_GetPropertyUint32(ctx, r, 1);
  JSValue big = JS_GetPropertyUint32(ctx, r, 0);
  // Script cannot tell an integer 7 from a double 7, so the engine's tags are read directly.
  EXPECT_EQ(JS_VALUE_GET_TAG(seven), JS_TAG_INT);
  EXPECT_EQ(JS_VALUE_GET_TAG(big), JS_TAG_FLOAT64);
  JS_FreeValue(ctx, big);
  JS_FreeValue(ctx, seven);
  JS_FreeValue(ctx, r);
}

TEST_F(WotaMapping, ForeignFloatsThatAreInt32DecodeAsIntegers) {
  // The words are built by hand because the number writer would store 4.0 as an integer word.
  // Negative zero has to stay a double or its sign is lost, and 2^31 is just too large for an
  // int32.
  decode_as_r({0x302, 1, bits_of(4.0), 1, bits_of(-0.0), 1, bits_of(2147483648.0)});
  EXPECT_EQ(run("r[0] === 4 && Object.is(r[1], -0) && r[2] === 2147483648"), "true");
  JSValue r = eval("r");
  JSValue four = JS_GetPropertyUint32(ctx, r, 0);
  JSValue minus_zero = JS_GetPropertyUint32(ctx, r, 1);
  EXPECT_EQ(JS_VALUE_GET_TAG(four), JS_TAG_INT);
  EXPECT_EQ(JS_VALUE_GET_TAG(minus_zero), JS_TAG_FLOAT64);
  JS_FreeValue(ctx, minus_zero);
  JS_FreeValue(ctx, four);
  JS_FreeValue(ctx, r);
}

TEST_F(WotaMapping, IntWordsBeyondInt32DecodeAsDoubles) {
  // No double holds 2^55 - 1. The decoded value and the literal in the script both round to 2^55,
  // which is why they compare equal.
  decode_as_r({0x7FFFFFFFFFFFFF00});
  EXPECT_EQ(run("r === 36028797018963967"), "true");
}

TEST_F(WotaMapping, TextsRoundTrip) {
  // The samples cover strings of 8-bit and 16-bit units, a surrogate pair that is one code point
  // in the message, and a NUL that would end a C string early. The doubled backslashes leave the
  // escapes to the script parser.
  round_trip_as_r("['', 'hi', 'h\\u00e9', '\\u20ac', '\\u{1F600}', 'a\\u0000b', 'x'.repeat(300)]");
  EXPECT_EQ(run("r[0] === '' && r[1] === 'hi' && r[2] === 'h\\u00e9' && r[3] === '\\u20ac'"), "true");
  EXPECT_EQ(run("r[4] === '\\u{1F600}' && r[5] === 'a\\u0000b' && r[6] === 'x'.repeat(300)"), "true");
}

TEST_F(WotaMapping, ArrayBuffersBecomeBlobsAndBack) {
  words w = encode("new Uint8Array([1, 2]).buffer");
  EXPECT_EQ(w, (words{0x1004, 0x0102000000000000}));
  // Nine bytes spill into a second payload word, and a blob of zero bits must still become a
  // buffer.
  round_trip_as_r("[new Uint8Array([9, 8, 7, 6, 5, 4, 3, 2, 1]).buffer, new ArrayBuffer(0)]");
  EXPECT_EQ(run("r[0] instanceof ArrayBuffer && new Uint8Array(r[0]).join() === '9,8,7,6,5,4,3,2,1'"), "true");
  EXPECT_EQ(run("r[1] instanceof ArrayBuffer && r[1].byteLength === 0"), "true");
}

TEST_F(WotaMapping, ASharedObjectIsWrittenPerOccurrence) {
  // The same object in two places is not a cycle. Cycle detection may therefore look only at the
  // containers still open, not at everything seen so far.
  words shared = encode("(() => { const o = {x: 1}; return [o, {y: o}]; })()");
  EXPECT_EQ(shared, encode("[{x: 1}, {y: {x: 1}}]"));
  decode_as_r(shared);
  EXPECT_EQ(run("r[0].x === 1 && r[1].y.x === 1 && r[0] !== r[1].y"), "true");
}

TEST_F(WotaMapping, CyclesGiveNullAndTheModuleThrows) {
  // The loop closes three levels down, from a through b and the array in c back to a. The C
  // function reports it with null, and the module turns that into an exception.
  EXPECT_TRUE(encode("(() => { const a = {b: {}}; a.b.c = [a]; return a; })()").empty());
  EXPECT_EQ(run("const a = [1]; a.push(a); wota.encode(a)"),
            "throws ReferenceError: Cannot encode cyclic object with wota");
}

TEST_F(WotaMapping, EncodeNeedsAnArgument) {
  EXPECT_EQ(run("wota.encode()"), "throws TypeError: wota.encode requires at least 1 argument");
}

TEST_F(WotaMapping, ReplacerSeesNestedValuesButNotTheRoot) {
  // The replacer sees a parent before its children, gets array indices as numbers where
  // JSON.stringify would pass strings, and has the container as this. The root brings no call with
  // an empty key, so there are five calls and not six. A plain function is needed here because an
  // arrow has no this of its own.
  EXPECT_EQ(run(R"(
    var calls = [];
    var root = {a: [10, {b: 2}], c: 'x'};
    var buf = wota.encode(root, function (k, v) {
      calls.push([Object.prototype.toString.call(k).slice(8, -1), k, this === root || this === root.a || this === root.a[1]]);
      return k === 'c' ? 'replaced' : v;
    });
    var back = wota.decode(buf);
    JSON.stringify(calls) === JSON.stringify([
      ['String', 'a', true], ['Number', 0, true], ['Number', 1, true], ['String', 'b', true],
      ['String', 'c', true]]) && back.c === 'replaced' && back.a[1].b === 2
  )"), "true");
}

TEST_F(WotaMapping, ReplacerAppliesToToJsonResults) {
  // The replacer runs twice for the one key, first with the object and then with the string its
  // toJSON returned.
  EXPECT_EQ(run(R"(
    var seen = [];
    var o = {when: {toJSON() { return 'later'; }}};
    var back = wota.decode(wota.encode(o, (k, v) => { seen.push(Object.prototype.toString.call(v)); return v; }));
    back.when === 'later' && seen.join() === '[object Object],[object String]'
  )"), "true");
}

TEST_F(WotaMapping, ThrowingReplacerKeepsTheValueAndLeavesNothingPending) {
  // The error goes to standard output instead of to the script, so the output is captured to check
  // that it was printed.
  testing::internal::CaptureStdout();
  EXPECT_EQ(run("wota.decode(wota.encode({a: 1}, () => { throw new Error('no'); })).a === 1"), "true");
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("no"), std::string::npos);
  EXPECT_FALSE(JS_HasException(ctx));
}

TEST_F(WotaMapping, ToJsonResultOrNullWhenItThrows) {
  testing::internal::CaptureStdout();
  // A failing toJSON costs only its own value. The key stays and decodes as undefined, and n after
  // it is still written.
  EXPECT_EQ(run(R"(
    var back = wota.decode(wota.encode({d: new Date(0), bad: {toJSON() { throw 1; }}, n: 3}));
    back.d === '1970-01-01T00:00:00.000Z' && 'bad' in back && back.bad === undefined && back.n === 3
  )"), "true");
  // The text is not used, but the capture has to be ended.
  testing::internal::GetCapturedStdout();
}

TEST_F(WotaMapping, ReviverRunsChildrenFirstEndingWithTheEmptyKey) {
  // Children come before their container, so the order is 0, 1, a, c, b and last the root.
  // Containers are not finite numbers and pass through unchanged.
  EXPECT_EQ(run(R"(
    var keys = [];
    var back = wota.decode(wota.encode({a: [1, 2], b: {c: 3}}), function (k, v) {
      keys.push(k);
      return Number.isFinite(v) ? v * 10 : v;
    });
    JSON.stringify(keys) === JSON.stringify([0, 1, 'a', 'c', 'b', '']) &&
      back.a[1] === 20 && back.b.c === 30
  )"), "true");
}

// The holder is the container being built; the root's holder is a fresh
// empty object.
TEST_F(WotaMapping, ReviverGetsTheHolderAsThis) {
  // The holder must be the very object that ends up in the result, not a copy. For the root,
  // JSON.parse would pass a holder with the value under an empty key; here it has no keys.
  EXPECT_EQ(run(R"(
    var holders = {};
    var back = wota.decode(wota.encode({a: {b: 1}, l: [5]}), function (k, v) {
      holders[k] = this;
      return v;
    });
    holders.b === back.a && holders[0] === back.l && holders.a === back &&
      Object.keys(holders['']).length === 0 && holders[''] instanceof Object && holders[''] !== back
  )"), "true");
}

TEST_F(WotaMapping, ProtoKeyBecomesAnOwnProperty) {
  // Written with the C writers because __proto__ in an object literal would set the prototype
  // instead of making a key.
  wota_buffer wb;
  wota_buffer_init(&wb, 8);
  wota_write_record(&wb, 2);
  wota_write_text(&wb, "__proto__");
  wota_write_record(&wb, 1);
  wota_write_text(&wb, "polluted");
  wota_write_number(&wb, 1);
  wota_write_text(&wb, "x");
  wota_write_number(&wb, 2);
  decode_as_r(words(wb.words, wb.words + wb.count));
  wota_buffer_free(&wb);
  EXPECT_EQ(run("Object.getOwnPropertyNames(r).join() === '__proto__,x'"), "true");
  // An ordinary property assignment would have replaced the prototype of r, and r.polluted would
  // then read 1 through it.
  EXPECT_EQ(run("Object.getPrototypeOf(r) === Object.prototype && r.x === 2 && r.polluted === undefined"), "true");
  EXPECT_EQ(run("Object.getOwnPropertyDescriptor(r, '__proto__').value.polluted === 1"), "true");
}

// If the skip took only the header of the array key, its elements would be read as the next value
// and key, and k would be lost.
TEST_F(WotaMapping, PairWithANonTextKeyIsSkippedWhole) {
  // {[1, 2]: "zz", k: 5}: the array key and its text value are both consumed.
  decode_as_r({0x203, 0x202, 0x100, 0x200, 0x205, 0x7A0000007A, 0x105, 0x6B00000000, 0x500});
  EXPECT_EQ(run("Object.keys(r).join() === 'k' && r.k === 5"), "true");
}

TEST_F(WotaMapping, NumericKeysFollowTheEngineOrder) {
  round_trip_as_r("{b: 1, 2: 'two', a: 3, 1: 'one'}");
  // Keys that are array indices come first in ascending order, then the others in order of
  // insertion. The order in the message is b, 2, a, 1 only if the engine lists them so, which it
  // does not.
  EXPECT_EQ(run("Object.keys(r).join() === '1,2,b,a' && r[1] === 'one'"), "true");
}

TEST_F(WotaMapping, RecordsWithTheKeysOfAnEarlierOneAreTheirOwn) {
  words w = encode("{type: 'user', data: {n: 1}, id: 'x'}");
  decode_as_r(w);
  // Changing a nested value, deleting a key and adding one must not show in a second decode of the
  // same words, nor may that decode touch this object.
  EXPECT_EQ(run("globalThis.first = r; r.data.n = 9; delete r.id; r.extra = 1; true"), "true");
  decode_as_r(w);
  EXPECT_EQ(run("r !== first && Object.keys(r).join() === 'type,data,id' && r.id === 'x' && r.data.n === 1"), "true");
  EXPECT_EQ(run("Object.keys(first).join() === 'type,data,extra' && first.data.n === 9"), "true");
  // The same keys with other types of value, in case anything carried over from the earlier record
  // depends on them.
  round_trip_as_r("{type: 7, data: 'd', id: [1]}");
  EXPECT_EQ(run("r.type === 7 && r.data === 'd' && r.id[0] === 1 && Object.getOwnPropertyDescriptor(r, 'id').writable"),
            "true");
  // Two pairs under one key after a one-key record of that key: the later value, once.
  round_trip_as_r("{k: 1}");
  // 0x6B is the letter k, so both pairs have the same key, with the values 1 and 2.
  decode_as_r({0x203, 0x105, 0x6B00000000, 0x100, 0x105, 0x6B00000000, 0x200});
  EXPECT_EQ(run("Object.keys(r).join() === 'k' && r.k === 2"), "true");
  // Starts with the same key as the records before it but has one more, so the match must not end
  // at k.
  round_trip_as_r("{k: 1, m: 2}");
  EXPECT_EQ(run("Object.keys(r).join() === 'k,m' && r.k === 1 && r.m === 2"), "true");
}

TEST_F(WotaMapping, OnlyEnumerableTextKeysAreWritten) {
  // Symbol keys and properties that are not enumerable are passed over without an error.
  EXPECT_EQ(run(R"(
    var o = {a: 1, [Symbol('s')]: 2, b: 3};
    Object.defineProperty(o, 'hidden', {value: 4, enumerable: false});
    var back = wota.decode(wota.encode(o));
    Object.keys(back).join() === 'a,b' && Object.getOwnPropertySymbols(back).length === 0
  )"), "true");
  // Forty keys go well beyond the small records elsewhere in these tests and must keep their
  // order.
  EXPECT_EQ(run(R"(
    var many = {};
    for (var i = 0; i < 40; i++) many['k' + i] = i;
    var back = wota.decode(wota.encode(many));
    Object.keys(back).join() === Object.keys(many).join() && back.k39 === 39
  )"), "true");
  EXPECT_EQ(run("var t = wota.decode(wota.encode({'\u00ff\u00e9': '\u00e9t\u00e9', w: 'w\u20ac'})); "
                "t['\u00ff\u00e9'] === '\u00e9t\u00e9' && t.w === 'w\u20ac'"),
            "true");
}

TEST_F(WotaMapping, GettersAreReadOnceSoTheCountMatches) {
  // The getter returns a function on a second read, and functions are left out. Reading once to
  // count and again to write would announce two pairs and deliver one.
  EXPECT_EQ(run(R"(
    var reads = 0;
    var o = {get flip() { reads++; return reads === 1 ? 5 : function () {}; }, z: 1};
    var back = wota.decode(wota.encode(o));
    reads === 1 && back.flip === 5 && back.z === 1
  )"), "true");
}

TEST_F(WotaMapping, UnknownTypesAndOtherSymbolsAreUndefined) {
  // An unknown type and an unknown symbol each take one word, so the third element is still read
  // as 2.
  decode_as_r({0x302, 0x6, 0x5507, 0x200});
  EXPECT_EQ(run("r.length === 3 && r[0] === undefined && r[1] === undefined && r[2] === 2"), "true");
}

TEST_F(WotaMapping, OtherValuesAreNull) {
  EXPECT_EQ(encode("Symbol('s')"), words{0x7});
  EXPECT_EQ(encode("10n"), words{0x7});
  EXPECT_EQ(encode("null"), words{0x7});
}

TEST_F(WotaMapping, DeepNestingIsRefusedWithoutCrashing) {
  // The loop adds WOTA_MAX_DEPTH - 1 arrays around the first one, which makes exactly the allowed
  // depth. The extra wrap below goes one over it.
  EXPECT_EQ(run("var deep = []; for (let i = 1; i < " + std::to_string(WOTA_MAX_DEPTH) + "; i++) deep = [deep]; "
                "wota.decode(wota.encode(deep)) instanceof Array"), "true");
  JSValue v = eval("deep = [deep]; deep");
  // The length pointer may be null. Depth and cycles both give null here, and only the module
  // tells them apart, with a RangeError or a ReferenceError.
  EXPECT_EQ(value2wota(ctx, v, JS_UNDEFINED, nullptr), nullptr);
  JS_FreeValue(ctx, v);
  EXPECT_EQ(run("wota.encode(deep)"), "throws RangeError: Cannot encode a value nested this deeply with wota");
  // Endless toJSON results stop at the depth limit, or earlier at the
  // engine's own stack limit (then the throwing toJSON gives null).
  testing::internal::CaptureStdout();
  // Each toJSON call returns a new object, so no container repeats and the cycle check cannot stop
  // the chain.
  EXPECT_EQ(run("var chain = {toJSON() { return {toJSON: chain.toJSON}; }}; "
                "try { wota.encode(chain) instanceof ArrayBuffer } catch (e) { e instanceof RangeError }"), "true");
  testing::internal::GetCapturedStdout();
}

TEST_F(WotaMapping, AbsurdArrayLengthsAreRefused) {
  // The array has no elements, but its length asks for 2^32 - 1 of them. At one word each that
  // would be about 32 GiB, so it must be refused up front.
  EXPECT_EQ(run("var sparse = []; sparse.length = 2 ** 32 - 1; "
                "try { wota.encode(sparse); false } catch (e) { e instanceof RangeError }"), "true");
}

TEST_F(WotaMapping, ModuleFunctionsAreWritableEnumerableConfigurable) {
  EXPECT_EQ(run(R"(
    ['encode', 'decode'].every(name => {
      const d = Object.getOwnPropertyDescriptor(wota, name);
      return d.writable && d.enumerable && d.configurable && wota[name].length === 2;
    })
  )"), "true");
}

// Returns the wota module for whatever name is imported, so 'wota-native' is just a label chosen
// by the script below.
JSModuleDef *load_wota_module(JSContext *ctx, const char *name, void *) {
  return js_init_module_wota(ctx, name);
}

TEST_F(WotaMapping, EngineModuleExportsEncodeAndDecode) {
  JS_SetModuleLoaderFunc(rt, nullptr, load_wota_module, nullptr);
  // Names inside a module are not visible to other scripts, so the result leaves through
  // globalThis.
  const char *src =
      "import {encode, decode} from 'wota-native';\n"
      "globalThis.module_result = decode(encode({k: [1, 'two']}));\n";
  JSValue promise = JS_Eval(ctx, src, strlen(src), "<module>", JS_EVAL_TYPE_MODULE);
  ASSERT_FALSE(JS_IsException(promise));
  JSContext *job_ctx;
  // Runs queued jobs until none is left, so that module code waiting on a promise has finished
  // before the result is read.
  while (JS_ExecutePendingJob(rt, &job_ctx) > 0) {
  }
  JS_FreeValue(ctx, promise);
  EXPECT_EQ(run("module_result.k[0] === 1 && module_result.k[1] === 'two'"), "true");
}

}  // namespace
