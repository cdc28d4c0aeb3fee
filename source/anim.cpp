/*
 * Wraps the time into the period, finds the two keys around it and blends their values as the
 * sampler's mode asks. animation_run passes each channel that has a target to sample_sampler,
 * which hands modes other than linear, step and spherical to sample_cubicspline. Nothing is
 * remembered between calls, so times may come in any order.
 */
#include "anim.h"
#include <algorithm>
#include <cmath>

namespace {

bool three_values_per_key(const sampler &s) {
  return s.mode != SAMPLER_LINEAR && s.mode != SAMPLER_STEP && s.mode != SAMPLER_SPHERICAL &&
         !s.times.empty() && s.values.size() == 3 * s.times.size();
}

size_t value_count(const sampler &s) { return three_values_per_key(s) ? s.times.size() : s.values.size(); }

// Key k's value, skipping the tangents of a three-per-key sampler.
HMM_Vec4 key_value(const sampler &s, size_t k) { return s.values[three_values_per_key(s) ? 3 * k + 1 : k]; }

HMM_Vec4 slerp(HMM_Vec4 a, float t, HMM_Vec4 b) {
  HMM_Quat q = HMM_SLerp(HMM_QV4(a), t, HMM_QV4(b));
  return {q.X, q.Y, q.Z, q.W};
}

// Where t lies between two keys, within [0, 1]: a time before the first key
// stays at it, and keys at one time give 0.
float key_fraction(float t, float from, float to) {
  float span = to - from;
  float f = span > 0 ? (t - from) / span : 0;
  // Written as a negation so that a NaN fraction also gives 0. For keys at 1 and 3, t = 1.5 gives
  // 0.25.
  if (!(f > 0)) return 0;
  return f < 1 ? f : 1;
}

}  // namespace

HMM_Vec4 sample_sampler(const sampler &s, float t) {
  size_t values = value_count(s);
  if (values == 0) return {0, 0, 0, 0};
  if (values == 1) return key_value(s, 0);
  size_t keys = std::min(values, s.times.size());
  const float *times = s.times.data();
  // The search starts at the second key, so next is at least 1 and prev cannot wrap below 0; a
  // time before the first key gets the pair 0 and 1.
  size_t next = keys < 2 ? keys : size_t(std::upper_bound(times + 1, times + keys, t) - times);
  if (next >= keys) return key_value(s, 0);
  size_t prev = next - 1;
  float f = key_fraction(t, times[prev], times[next]);
  switch (s.mode) {
    case SAMPLER_LINEAR: return HMM_LerpV4(key_value(s, prev), f, key_value(s, next));
    case SAMPLER_STEP: return key_value(s, prev);
    case SAMPLER_SPHERICAL: return slerp(key_value(s, prev), f, key_value(s, next));
    default: return sample_cubicspline(s, prev, next, f);
  }
}

HMM_Vec4 sample_cubicspline(const sampler &s, size_t prev, size_t next, float fraction) {
  size_t values = value_count(s);
  if (values == 0) return {0, 0, 0, 0};
  prev = std::min(prev, values - 1);
  next = std::min(next, values - 1);
  return slerp(key_value(s, prev), fraction, key_value(s, next));
}

void animation_run(animation &a, float now) {
  // fmod keeps the sign, so a now before start gives a negative time, which sample_sampler treats
  // as before the first key.
  float t = std::fmod(now - a.start, ANIMATION_PERIOD);
  for (channel &c : a.channels)
    if (c.target) *c.target = sample_sampler(c.keys, t);
}
