// Native vector kernels over a million elements.
#include <benchmark/benchmark.h>
#include <random>
#include <vector>
#include "vecmath/vecarray.h"
#include "vecmath/vecmath.h"

namespace {

// Times vector, quaternion and matrix functions one element at a time, and the vecn functions on
// whole arrays. Inputs come from random_items with a fixed seed for each array, so runs are
// repeatable and paired inputs differ. Inputs and output arrays are made before the timed loop,
// which leaves only the kernel, its loads and its stores in the figure. The count is 1,048,576
// elements, and rates are reported per element.
constexpr int count = 1 << 20;

// Fills the items as one flat run of floats, so T must consist of floats and nothing else. For
// HMM_Vec3, 12 bytes each, that is 1,048,576 * 3 = 3,145,728 draws.
template <class T>
std::vector<T> random_items(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-10, 10);
  std::vector<T> v(count);
  float *f = reinterpret_cast<float *>(v.data());
  for (size_t i = 0; i < v.size() * sizeof(T) / sizeof(float); i++) f[i] = u(rng);
  return v;
}

void add_v2(benchmark::State &state) {
  auto a = random_items<HMM_Vec2>(1), b = random_items<HMM_Vec2>(2);
  std::vector<HMM_Vec2> out(count);
  for (auto _ : state) {
    for (int i = 0; i < count; i++) out[i] = HMM_AddV2(a[i], b[i]);
    // Handing over the array's address keeps the compiler from dropping stores that nothing reads.
    benchmark::DoNotOptimize(out.data());
  }
  // The iteration count is 64 bits wide, which the product needs: 2048 iterations of 1,048,576
  // items is already 2^31, past a 32-bit int.
  state.SetItemsProcessed(state.iterations() * count);
}

void norm_v3(benchmark::State &state) {
  auto a = random_items<HMM_Vec3>(3);
  std::vector<HMM_Vec3> out(count);
  for (auto _ : state) {
    for (int i = 0; i < count; i++) out[i] = HMM_NormV3(a[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void mul_m4v4(benchmark::State &state) {
  auto v = random_items<HMM_Vec4>(4);
  // One matrix with translation, rotation and scale serves every vector, so only the vectors are
  // streamed from memory.
  HMM_Mat4 m = HMM_M4TRS({1, 2, 3}, HMM_QFromAxisAngle_RH({0, 1, 0}, 0.5f), {2, 2, 2});
  std::vector<HMM_Vec4> out(count);
  for (auto _ : state) {
    for (int i = 0; i < count; i++) out[i] = HMM_MulM4V4_P(&m, &v[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void mul_m4(benchmark::State &state) {
  auto a = random_items<HMM_Mat4>(5);
  // The same parent multiplies each matrix from the left, as when one parent transform is applied
  // to many children.
  HMM_Mat4 parent = HMM_M4TRS({1, 2, 3}, QUAT1, {2, 2, 2});
  std::vector<HMM_Mat4> out(count);
  for (auto _ : state) {
    for (int i = 0; i < count; i++) out[i] = HMM_MulM4_P(&parent, &a[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void m4trs(benchmark::State &state) {
  auto p = random_items<HMM_Vec3>(6);
  // Four independent values from -10 to 10, so these quaternions are not of unit length and the
  // resulting matrices are not pure rotations.
  auto q = random_items<HMM_Quat>(7);
  std::vector<HMM_Mat4> out(count);
  for (auto _ : state) {
    for (int i = 0; i < count; i++) out[i] = HMM_M4TRS(p[i], q[i], v3one);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void qvrot(benchmark::State &state) {
  auto v = random_items<HMM_Vec3>(8);
  // Built once outside the loop, so the figure covers rotating vectors and not making the
  // quaternion.
  HMM_Quat q = HMM_QFromAxisAngle_RH({1, 2, 3}, 0.7f);
  std::vector<HMM_Vec3> out(count);
  for (auto _ : state) {
    for (int i = 0; i < count; i++) out[i] = HMM_QVRot(v[i], q);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void angle_v2(benchmark::State &state) {
  auto a = random_items<HMM_Vec2>(9), b = random_items<HMM_Vec2>(10);
  std::vector<float> out(count);
  for (auto _ : state) {
    for (int i = 0; i < count; i++) out[i] = HMM_AngleV2(a[i], b[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void inverse_m4(benchmark::State &state) {
  // All sixteen entries are random, so the matrices have no affine bottom row that an inverse
  // could take advantage of.
  auto a = random_items<HMM_Mat4>(11);
  std::vector<HMM_Mat4> out(count);
  for (auto _ : state) {
    for (int i = 0; i < count; i++) out[i] = HMM_InvGeneralM4(a[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// Whole-array kernels on one array of a million floats.
void array_dot(benchmark::State &state) {
  auto a = random_items<float>(12), b = random_items<float>(13);
  // One call covers the whole array, and its scalar result is consumed so that the call cannot be
  // optimized away.
  for (auto _ : state) benchmark::DoNotOptimize(vecn_dot(a.data(), b.data(), count));
  state.SetItemsProcessed(state.iterations() * count);
}

void array_sigma(benchmark::State &state) {
  auto a = random_items<float>(14);
  for (auto _ : state) benchmark::DoNotOptimize(vecn_sigma(a.data(), count));
  state.SetItemsProcessed(state.iterations() * count);
}

void array_median(benchmark::State &state) {
  auto a = random_items<float>(15);
  std::vector<float> work(count);
  for (auto _ : state) {
    // The median gets a scratch copy, so any reordering it does cannot make the next iteration's
    // input easier. The copy is part of the measured time.
    work = a;
    benchmark::DoNotOptimize(vecn_median(work.data(), count));
  }
  state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

BENCHMARK(add_v2);
BENCHMARK(norm_v3);
BENCHMARK(mul_m4v4);
BENCHMARK(mul_m4);
BENCHMARK(m4trs);
BENCHMARK(qvrot);
BENCHMARK(angle_v2);
BENCHMARK(inverse_m4);
BENCHMARK(array_dot);
BENCHMARK(array_sigma);
BENCHMARK(array_median);
BENCHMARK_MAIN();
