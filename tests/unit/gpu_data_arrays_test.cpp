// The GPU buffers behind data arrays are made on a real device: Vulkan under
// Xvfb, as the process-wide device.
#include "jsffi/gpu/data_arrays.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include "jsffi/classes.h"
#include "jsffi/gpu/gpu.h"
#include "support/actor_context.h"
#include "support/script_test.h"

namespace {

// Checks how raw bytes become typed arrays with layout properties, how those bytes are read back,
// and how an SDL buffer is made, kept in an array's gpu property and replaced. Many tests make an
// array in C++, hand it to a script as a global and compare one joined string with the expected
// text; case_row pairs such a script with its text. Values got from get_global and eval are freed
// by the tests, while those handed to set_global are not. Tests outside the GpuDevice fixture run
// without a device; the fixture makes one for its whole suite and a new context for each test.
struct case_row {
  const char *code;
  const char *expected;
};

// "Name: message" of the pending exception, which is cleared.
std::string thrown(actor_context &ac) {
  JSValue e = JS_GetException(ac.ctx);
  std::string out = ac.thrown_text(e);
  JS_FreeValue(ac.ctx, e);
  return out;
}

// Sets an array as global `a` and describes it.
std::string described(actor_context &ac, JSValue array) {
  // A failed make comes back as its error text, so one expected string per row can stand for
  // either a layout or an error.
  if (JS_IsException(array)) return thrown(ac);
  set_global(ac.ctx, "a", array);
  return ac.run("[a.constructor.name, a.length, a.stride, a.elen, a.index, a.byteOffset, a.buffer.byteLength].join()");
}

TEST(GpuDataArrays, ElementBytesByKind) {
  // Entry kind + 1 belongs to kind: the first 0 is for -1, the last for 11, and kind 5 finds 4
  // bytes at index 6.
  const int expected[] = {0, 1, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 0};
  for (int kind = -1; kind <= 11; kind++) EXPECT_EQ(typed_array_bytes(kind), expected[kind + 1]) << kind;
  // A kind far out of range must also give 0 and not index past a table.
  EXPECT_EQ(typed_array_bytes(1 << 30), 0);
}

TEST(GpuDataArrays, LayoutOfMadeArrays) {
  struct row {
    size_t size;
    int kind, elements;
    bool index;
    const char *expected;
  };
  // The text lists name, length, stride, elen, index, byteOffset and byteLength. Stride is
  // elements times element size: 32 bytes of Float32 with 2 elements give length 32 / 4 = 8 and
  // stride 2 * 4 = 8. An empty array still has its stride. An unknown kind is refused, and so is a
  // size that is not a whole number of elements, as 6 bytes of Int32.
  const row rows[] = {
      {32, JS_TYPED_ARRAY_FLOAT32, 2, false, "Float32Array,8,8,4,false,0,32"},
      {8, JS_TYPED_ARRAY_UINT16, 1, true, "Uint16Array,4,2,2,true,0,8"},
      {48, JS_TYPED_ARRAY_FLOAT64, 3, false, "Float64Array,6,24,8,false,0,48"},
      {6, JS_TYPED_ARRAY_UINT8C, 3, false, "Uint8ClampedArray,6,3,1,false,0,6"},
      {16, JS_TYPED_ARRAY_BIG_UINT64, 1, true, "BigUint64Array,2,8,8,true,0,16"},
      {0, JS_TYPED_ARRAY_UINT32, 1, true, "Uint32Array,0,4,4,true,0,0"},
      {12, 11, 1, false, "RangeError: No GPU data array of kind 11 over 12 bytes"},
      {12, -1, 1, false, "RangeError: No GPU data array of kind -1 over 12 bytes"},
      {6, JS_TYPED_ARRAY_INT32, 1, false, "RangeError: No GPU data array of kind 5 over 6 bytes"},
  };
  actor_context ac;
  static uint8_t source[64];
  for (const row &r : rows) {
    EXPECT_EQ(described(ac, make_gpu_buffer(ac.ctx, source, r.size, r.kind, r.elements, true, r.index)), r.expected);
    // The same over adopted memory, which is freed on failure.
    void *owned = malloc(r.size ? r.size : 1);
    // The empty row allocates one byte because malloc(0) may return null. The test never frees
    // owned, since the call takes it over whether it succeeds or throws.
    EXPECT_EQ(described(ac, make_gpu_buffer(ac.ctx, owned, r.size, r.kind, r.elements, false, r.index)), r.expected);
  }
}

TEST(GpuDataArrays, LayoutIsOwnWhateverThePrototypesCarry) {
  actor_context ac;
  // The inherited setters swallow plain assignments, and the getters would then answer -1 or 'no'.
  // The expected layout appears only if the properties are defined on the object itself.
  ASSERT_EQ(ac.run("Object.defineProperty(Object.getPrototypeOf(Float32Array.prototype), 'stride',"
                   "  {get() { return -1; }, set(v) {}});"
                   "Object.defineProperty(Object.prototype, 'pos', {get() { return 'no'; }, set(v) {}}); undefined"),
            "undefined");
  static float values[4];
  EXPECT_EQ(described(ac, make_gpu_buffer(ac.ctx, values, sizeof values, JS_TYPED_ARRAY_FLOAT32, 2, true, false)),
            "Float32Array,4,8,4,false,0,16");
  set_global(ac.ctx, "quad", make_quad(ac.ctx));
  EXPECT_EQ(ac.run("[quad.pos.constructor.name, quad.pos.stride].join()"), "Float32Array,8");
}

TEST(GpuDataArrays, CopiesOrAdoptsTheBytes) {
  actor_context ac;
  float values[] = {1.5f, -2, 3, 4};
  JSValue copied = make_gpu_buffer(ac.ctx, values, sizeof values, JS_TYPED_ARRAY_FLOAT32, 2, true, false);
  size_t size = 0;
  void *start = get_gpu_buffer(ac.ctx, copied, nullptr, &size);
  EXPECT_NE(start, values);
  EXPECT_EQ(size, sizeof values);
  EXPECT_EQ(memcmp(start, values, sizeof values), 0);
  // Changing the source after the copy must not reach the array, which still starts with 1.5
  // below. The adopted block is filled later and so starts with 9.
  values[0] = 9;
  set_global(ac.ctx, "c", copied);
  EXPECT_EQ(ac.run("c.join()"), "1.5,-2,3,4");

  auto *owned = static_cast<float *>(malloc(sizeof values));
  memcpy(owned, values, sizeof values);
  JSValue adopted = make_gpu_buffer(ac.ctx, owned, sizeof values, JS_TYPED_ARRAY_FLOAT32, 2, false, false);
  // Adoption keeps the very same address, where the copy above had to have another one.
  EXPECT_EQ(get_gpu_buffer(ac.ctx, adopted, nullptr, nullptr), owned);
  set_global(ac.ctx, "d", adopted);
  // A write from the script lands in the adopted memory, so owned[1] reads 7 on the C++ side.
  EXPECT_EQ(ac.run("d[1] = 7; d.join()"), "9,7,3,4");
  EXPECT_EQ(owned[1], 7);
  // Drops the script's reference to the adopting array and collects, so reads of owned have to
  // come before this step.
  EXPECT_EQ(ac.run("d = undefined; use_embed('js').gc(); 'collected'"), "collected");
}

// The readers work on the whole ArrayBuffer from its first byte.
TEST(GpuDataArrays, ReadersSeeTheWholeBuffer) {
  actor_context ac;
  // half covers only bytes 16 to 31 of the 32. The 42 in byte 0 lies outside it, so finding it at
  // start[0] shows that byteOffset is not applied.
  ASSERT_EQ(ac.run("var whole = new ArrayBuffer(32); var half = new Float32Array(whole, 16, 4);"
                   "new Uint8Array(whole)[0] = 42; half.stride = 8; undefined"),
            "undefined");
  JSValue half = get_global(ac.ctx, "half");
  size_t stride = 0, size = 0;
  auto *start = static_cast<uint8_t *>(get_gpu_buffer(ac.ctx, half, &stride, &size));
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start[0], 42);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(stride, 8u);
  void *data = nullptr;
  // Cleared so that the 32 below must come from gpu_buffer_unpack and not from the earlier call.
  // With no buffer asked for, the call serves as a plain reader and needs no device.
  size = 0;
  EXPECT_EQ(gpu_buffer_unpack(ac.ctx, nullptr, half, &size, &data, nullptr), start);
  EXPECT_EQ(data, start);
  EXPECT_EQ(size, 32u);
  JS_FreeValue(ac.ctx, half);

  // A script can set stride to anything, so it is converted to the unsigned 32-bit range:
  // negatives and NaN give 0, 1e20 is held at 4294967295, strings are parsed and fractions cut
  // off.
  const struct {
    const char *stride;
    size_t expected;
  } strides[] = {{"-5", 0}, {"1e20", 4294967295u}, {"NaN", 0}, {"'12'", 12}, {"undefined", 0}, {"7.9", 7}};
  for (const auto &s : strides) {
    JSValue a = ac.eval((std::string("var s = new Uint8Array(4); s.stride = ") + s.stride + "; s").c_str());
    // stride still holds the previous result, 8 before the first row, so a row that expects 0 also
    // proves that the call writes it.
    get_gpu_buffer(ac.ctx, a, &stride, nullptr);
    EXPECT_EQ(stride, s.expected) << s.stride;
    JS_FreeValue(ac.ctx, a);
  }
}

TEST(GpuDataArrays, OtherValuesGiveNoBytes) {
  actor_context ac;
  // ArrayBuffer and DataView do have bytes, but only typed arrays count here.
  const char *const values[] = {"undefined", "null", "5", "({})", "[1, 2]", "new ArrayBuffer(8)",
                                "new DataView(new ArrayBuffer(8))", "'text'"};
  for (const char *v : values) {
    JSValue value = ac.eval(v);
    // The outputs start with values other than zero and null, so the checks below show that a
    // refusal resets them. The fake buffer pointer is only compared, never followed.
    size_t size = 99;
    void *data = &size;
    SDL_GPUBuffer *buffer = reinterpret_cast<SDL_GPUBuffer *>(&size);
    EXPECT_EQ(get_gpu_buffer(ac.ctx, value, nullptr, nullptr), nullptr) << v;
    EXPECT_EQ(gpu_buffer_unpack(ac.ctx, nullptr, value, &size, &data, &buffer), nullptr) << v;
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(buffer, nullptr);
    // A value of the wrong type is answered with null alone; a pending exception would surface in
    // some later, unrelated call.
    EXPECT_FALSE(JS_HasException(ac.ctx)) << v;
    JS_FreeValue(ac.ctx, value);
  }
  JSValue detached = ac.eval("var f = new Float32Array(4); f");
  JSValue buffer = ac.eval("f.buffer");
  // The typed array outlives its bytes, so the reader has to notice the detached buffer and return
  // null, again without throwing.
  JS_DetachArrayBuffer(ac.ctx, buffer);
  EXPECT_EQ(get_gpu_buffer(ac.ctx, detached, nullptr, nullptr), nullptr);
  EXPECT_FALSE(JS_HasException(ac.ctx));
  JS_FreeValue(ac.ctx, buffer);
  JS_FreeValue(ac.ctx, detached);
}

TEST(QuadIndexBuffer, SharedAndGrownOnlyWhenAskedForMore) {
  actor_context ac;
  set_global(ac.ctx, "two", make_quad_indices_buffer(ac.ctx, 2));
  // Quad n uses vertices 4n to 4n + 3 in the order 0, 2, 1, 2, 3, 1, so the second quad is the
  // first with 4 added.
  EXPECT_EQ(ac.run("Array.from(two).join()"), "0,2,1,2,3,1,4,6,5,6,7,5");
  EXPECT_EQ(ac.run("[two.constructor.name, two.stride, two.elen, two.index].join()"), "Uint16Array,2,2,true");
  // The count is in indices, not quads: 2 * 6 = 12.
  EXPECT_EQ(ac.a.quad_index_count, 12);

  set_global(ac.ctx, "hundred", make_quad_indices_buffer(ac.ctx, 100));
  set_global(ac.ctx, "again", make_quad_indices_buffer(ac.ctx, 2));
  // A smaller request gets the larger shared array, so the length can exceed what was asked for.
  // Growing makes a new array and leaves two as it was. Index 599 is the last of quad 99: 4 * 99 +
  // 1 = 397.
  EXPECT_EQ(ac.run("[hundred.length, again === hundred, two === hundred, hundred[599]].join()"),
            "600,true,false,397");
  EXPECT_EQ(ac.a.quad_index_count, 600);

  // 16384 quads have 65536 vertices, numbered up to 65535, which is the most that 16-bit indices
  // can reach.
  set_global(ac.ctx, "full", make_quad_indices_buffer(ac.ctx, 16384));
  EXPECT_EQ(ac.run("[full.constructor.name, full[98302], full[98303]].join()"), "Uint16Array,65535,65533");

  // One quad more needs vertex 65536, so the elements become 32-bit. Its indices start at 16384 *
  // 6 = 98304, and the fourth is 65536 + 2 = 65538.
  set_global(ac.ctx, "wide", make_quad_indices_buffer(ac.ctx, 16385));
  EXPECT_EQ(ac.run("[wide.constructor.name, wide.length, wide[98304], wide[98307], wide.stride, wide.elen,"
                   " wide.index].join()"),
            "Uint32Array,98310,65536,65538,4,4,true");
  set_global(ac.ctx, "small", make_quad_indices_buffer(ac.ctx, 1));
  // The shared array does not shrink back to 16 bits, so a user must take the element size from
  // the array and not from the quad count.
  EXPECT_EQ(ac.run("small === wide"), "true");
}

TEST(QuadIndexBuffer, CountsNoBufferCanHoldAreOutOfMemory) {
  actor_context ac;
  JSValue none = make_quad_indices_buffer(ac.ctx, 0);
  set_global(ac.ctx, "none", none);
  EXPECT_EQ(ac.run("[none.constructor.name, none.length].join()"), "Uint16Array,0");
  // At 4 bytes an index, a quad takes 24 bytes, so the first count is the smallest whose byte size
  // passes INT32_MAX. For INT64_MAX even the product with 6 overflows, so the limit has to be
  // checked before multiplying.
  const int64_t counts[] = {INT32_MAX / 24 + 1, int64_t(1) << 40, INT64_MAX};
  for (int64_t quads : counts) {
    JSValue v = make_quad_indices_buffer(ac.ctx, quads);
    ASSERT_TRUE(JS_IsException(v)) << quads;
    EXPECT_EQ(thrown(ac), "InternalError: out of memory") << quads;
  }
  // Failed requests leave the shared array and its count as they were.
  EXPECT_EQ(ac.run("none.length"), "0");
  EXPECT_EQ(ac.a.quad_index_count, 0);
  JSValue negative = make_quad_indices_buffer(ac.ctx, -5);
  set_global(ac.ctx, "negative", negative);
  // A negative count asks for no more than the shared array already has, so it returns that array
  // and does not throw.
  EXPECT_EQ(ac.run("negative === none"), "true");
}

TEST(MakeQuad, UnitQuadMesh) {
  actor_context ac;
  set_global(ac.ctx, "quad", make_quad(ac.ctx));
  set_global(ac.ctx, "shared", make_quad_indices_buffer(ac.ctx, 1));
  // Vertices run top left, top right, bottom left, bottom right with y up, while the second uv
  // value grows downwards. Both triangles, 0 2 1 and 2 3 1, turn the same way. Strides are 2
  // floats or 8 bytes for pos and uv, and 4 floats or 16 bytes for color.
  const case_row rows[] = {
      {"Array.from(quad.pos).join()", "0,1,1,1,0,0,1,0"},
      {"Array.from(quad.uv).join()", "0,0,1,0,0,1,1,1"},
      {"Array.from(quad.color).join()", "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1"},
      {"[quad.pos.stride, quad.pos.elen, quad.pos.index, quad.uv.stride, quad.color.stride, quad.color.elen].join()",
       "8,4,false,8,16,4"},
      {"[quad.pos, quad.uv, quad.color].map(a => a.constructor.name).join()", "Float32Array,Float32Array,Float32Array"},
      {"Array.from(quad.indices).join()", "0,2,1,2,3,1"},
      {"quad.indices === shared", "true"},
      {"[quad.vertices, quad.count, quad.num_indices].join()", "4,6,6"},
      {"Object.keys(quad).join()", "pos,uv,color,indices,vertices,count,num_indices"},
  };
  for (const case_row &r : rows) EXPECT_EQ(ac.run(r.code), r.expected) << r.code;
}

// Without a device SDL refuses every buffer: the array keeps an object that
// holds none, and the next use tries again.
TEST(GpuBufferUnpack, RefusedBufferIsTriedAgain) {
  actor_context ac;
  ASSERT_EQ(ac.run("var v = new Float32Array(4); undefined"), "undefined");
  JSValue v = get_global(ac.ctx, "v");
  SDL_GPUBuffer *buffer = nullptr;
  testing::internal::CaptureStdout();
  void *data = gpu_buffer_unpack(ac.ctx, nullptr, v, nullptr, nullptr, &buffer);
  fflush(stdout);
  std::string printed = testing::internal::GetCapturedStdout();
  // The bytes are returned even when no buffer could be made, so a caller that needs the buffer
  // must test that output and not the return value.
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(printed.rfind("COULDN'T MAKE GPU BUFFER: ", 0), 0u) << printed;
  EXPECT_EQ(ac.run("var first = v.gpu; Object.getPrototypeOf(first) === vantrel.c_types.SDL_GPUBuffer"), "true");
  testing::internal::CaptureStdout();
  gpu_buffer_unpack(ac.ctx, nullptr, v, nullptr, nullptr, &buffer);
  testing::internal::GetCapturedStdout();
  // first keeps the old object alive, so the comparison shows that the retry stored a new one.
  EXPECT_EQ(ac.run("v.gpu !== first"), "true");
  EXPECT_FALSE(JS_HasException(ac.ctx));
  JS_FreeValue(ac.ctx, v);
}

class GpuDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    // SPIR-V is the shader format Vulkan takes; the null name leaves the choice of driver to SDL.
    global_gpu = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, nullptr);
    ASSERT_NE(global_gpu, nullptr) << SDL_GetError();
  }
  static void TearDownTestSuite() {
    // The device goes before SDL_Quit, and the global is cleared so that no later code finds a
    // destroyed device. By now each test's context is already gone, as it is a member of the test
    // object.
    SDL_DestroyGPUDevice(global_gpu);
    global_gpu = nullptr;
    SDL_Quit();
  }

  actor_context ac;

  // The GPU buffer of global `name`, made or found.
  SDL_GPUBuffer *unpack(const char *name, JSValue *holder = nullptr) {
    JSValue v = get_global(ac.ctx, name);
    SDL_GPUBuffer *buffer = nullptr;
    gpu_buffer_unpack(ac.ctx, global_gpu, v, nullptr, nullptr, &buffer, holder);
    // The returned pointer is borrowed: it lasts while the global array keeps its gpu object or
    // the caller keeps a holder.
    JS_FreeValue(ac.ctx, v);
    EXPECT_FALSE(JS_HasException(ac.ctx));
    return buffer;
  }

  gpu_buffer *record_of(const char *expression) {
    JSValue v = ac.eval(expression);
    gpu_buffer *b = js2gpu_buffer(ac.ctx, v);
    // The record belongs to the script object, so the result is usable only while something else,
    // such as the array's gpu property, still refers to that object.
    JS_FreeValue(ac.ctx, v);
    return b;
  }
};

TEST_F(GpuDevice, MadeOnFirstUseAndReused) {
  // v shows 8 bytes at offset 32, yet its GPU buffer must cover all 64 bytes of the ArrayBuffer.
  // The index property is what selects index usage for i; v lacks it and gets vertex usage.
  ASSERT_EQ(ac.run("var v = new Float32Array(new ArrayBuffer(64), 32, 2); var i = new Uint16Array(6);"
                   "i.index = true; undefined"),
            "undefined");
  SDL_GPUBuffer *first = unpack("v");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ac.run("var gpu = v.gpu; v.hasOwnProperty('gpu')"), "true");
  EXPECT_EQ(unpack("v"), first);
  EXPECT_EQ(ac.run("v.gpu === gpu"), "true");
  gpu_buffer *b = record_of("v.gpu");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->handle, first);
  EXPECT_EQ(b->size, 64u);
  EXPECT_EQ(b->usage, SDL_GPU_BUFFERUSAGE_VERTEX);

  ASSERT_NE(unpack("i"), nullptr);
  b = record_of("i.gpu");
  EXPECT_EQ(b->size, 12u);
  EXPECT_EQ(b->usage, SDL_GPU_BUFFERUSAGE_INDEX);
}

// A buffer given to an array it was not made for is used only when it
// holds the array; otherwise the array gets one of its own.
TEST_F(GpuDevice, SharedBufferIsRecreatedWhenItDoesNotFit) {
  ASSERT_EQ(ac.run("var small = new Float32Array(8); var big = new Float32Array(16); var tiny = new Uint8Array(4);"
                   "var idx = new Uint16Array(4); idx.index = true; undefined"),
            "undefined");
  SDL_GPUBuffer *small_buffer = unpack("small");
  // The shared vertex buffer holds 32 bytes. big needs 64 and gets its own; tiny needs 4 and keeps
  // it; idx needs only 8 but wants index usage, so it gets its own too.
  ac.run("big.gpu = small.gpu; tiny.gpu = small.gpu; idx.gpu = small.gpu");
  SDL_GPUBuffer *big_buffer = unpack("big");
  EXPECT_NE(big_buffer, small_buffer);
  EXPECT_EQ(record_of("big.gpu")->size, 64u);
  EXPECT_EQ(ac.run("big.gpu !== small.gpu"), "true");
  // Replacing the buffer for big changes only big.gpu, so small still finds its first one.
  EXPECT_EQ(unpack("small"), small_buffer);
  EXPECT_EQ(unpack("tiny"), small_buffer);
  EXPECT_NE(unpack("idx"), small_buffer);
  EXPECT_EQ(record_of("idx.gpu")->usage, SDL_GPU_BUFFERUSAGE_INDEX);
  // A gpu value that is not a buffer object is treated as missing and overwritten.
  ac.run("small.gpu = 5");
  SDL_GPUBuffer *remade = unpack("small");
  EXPECT_NE(remade, nullptr);
  EXPECT_EQ(ac.run("typeof small.gpu"), "object");
}

TEST_F(GpuDevice, ArraysThatCannotKeepABufferGetNone) {
  // A buffer is owned by the object stored on the array. sealed cannot take a new property, so
  // nothing would own its buffer and it gets none; empty has no bytes to hold.
  ASSERT_EQ(ac.run("var empty = new Float32Array(0); var sealed = new Float32Array(4);"
                   "Object.preventExtensions(sealed); undefined"),
            "undefined");
  EXPECT_EQ(unpack("empty"), nullptr);
  EXPECT_EQ(ac.run("Object.getOwnPropertyNames(empty).length"), "0");
  EXPECT_EQ(unpack("sealed"), nullptr);
  EXPECT_EQ(ac.run("sealed.gpu"), "undefined");
}

// The object owning the handle is stored as an own property whatever the
// script put there, and a holder keeps it alive.
TEST_F(GpuDevice, BufferObjectIsKeptWithTheArray) {
  // The getter hides any stored buffer and the setter would swallow a new one. dropped staying 0
  // shows that the accessor was replaced by a data property and not called, which needs it to be
  // configurable.
  ASSERT_EQ(ac.run("var v = new Float32Array(4); var dropped = 0;"
                   "Object.defineProperty(v, 'gpu', {configurable: true, get() { return undefined; },"
                   "  set(x) { dropped++; }}); undefined"),
            "undefined");
  JSValue holder = JS_UNDEFINED;
  SDL_GPUBuffer *buffer = unpack("v", &holder);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(js2SDL_GPUBuffer(ac.ctx, holder), buffer);
  EXPECT_EQ(ac.run("[dropped, Object.getOwnPropertyDescriptor(v, 'gpu').value === v.gpu].join()"), "0,true");
  EXPECT_EQ(record_of("v.gpu")->handle, buffer);
  // With the property gone, the holder's reference alone keeps the buffer object through the
  // collection.
  ac.run("delete v.gpu; use_embed('js').gc()");
  EXPECT_EQ(js2SDL_GPUBuffer(ac.ctx, holder), buffer);
  JS_FreeValue(ac.ctx, holder);

  JSValue again = JS_UNDEFINED;
  SDL_GPUBuffer *second = unpack("v", &again);
  EXPECT_EQ(js2SDL_GPUBuffer(ac.ctx, again), second);
  // The holder is filled for a buffer that was found as well as for one just made. Each holder is
  // a reference of its own, so both are freed below.
  EXPECT_EQ(unpack("v", &holder), second);
  EXPECT_EQ(js2SDL_GPUBuffer(ac.ctx, holder), second);
  JS_FreeValue(ac.ctx, again);
  JS_FreeValue(ac.ctx, holder);
}

}  // namespace
