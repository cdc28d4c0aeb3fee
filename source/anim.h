// Keyframe animation in the manner of glTF channels: a sampler holds key
// times and 4-component key values, a channel writes its sampler's value at
// the animation time into a target, an animation plays its channels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include "vecmath/vecmath.h"

enum sampler_mode : int32_t {
  SAMPLER_LINEAR = 0,
  SAMPLER_STEP = 1,
  SAMPLER_CUBICSPLINE = 2,
  SAMPLER_SPHERICAL = 3,
};

struct sampler {
  std::vector<float> times;  // ascending
  // One value per key; a cubic-spline sampler may hold three per key
  // (in-tangent, value, out-tangent).
  std::vector<HMM_Vec4> values;
  // A mode other than linear, step and spherical takes the cubic-spline path.
  int32_t mode = SAMPLER_LINEAR;
};

struct channel {
  HMM_Vec4 *target = nullptr;
  sampler keys;
};

struct animation {
  float start = 0;  // seconds
  std::vector<channel> channels;
};

// Every animation repeats after this many seconds, whatever its keys.
const float ANIMATION_PERIOD = 2.0f;

// The sampler's value at time t. Past the last key it is key 0's value.
HMM_Vec4 sample_sampler(const sampler &s, float t);
// The spherical interpolation of keys prev and next taken as quaternions.
HMM_Vec4 sample_cubicspline(const sampler &s, size_t prev, size_t next, float fraction);
// Writes every channel's value at (now - start) modulo the period.
void animation_run(animation &a, float now);
