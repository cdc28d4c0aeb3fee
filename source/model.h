// Skinned glTF models: a glTF skin becomes a skin record of joints, inverse
// bind matrices and skinning matrices, its first animation becomes samplers
// and channels that point straight at joint fields, and a pose gives the
// skinning matrices. Everything in a glTF file is outside input: counts and
// indices are checked, and a skin that does not hold together is refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include "vecmath/vecmath.h"

namespace tinygltf {
class Model;
struct Skin;
struct Animation;
}  // namespace tinygltf
struct SDL_GPUBuffer;

// The skinning matrices are a fixed block of this many.
const int MAX_JOINTS = 50;

// Each field a channel can drive has room for four floats.
struct joint {
  joint *parent;  // none for a root
  alignas(16) HMM_Vec3 translation;
  alignas(16) HMM_Quat rotation;
  alignas(16) HMM_Vec3 scale;
  alignas(16) HMM_Mat4 matrix;  // local, then world after skin_calculate
};

// The glTF codes, and the linear form of rotations.
enum sampler_interpolation { INTERPOLATE_LINEAR, INTERPOLATE_STEP, INTERPOLATE_CUBIC, INTERPOLATE_SLERP };

struct anim_sampler {
  std::vector<float> times;
  std::vector<HMM_Vec4> values;  // narrower outputs padded with zeros
  int interpolation;
};

struct anim_channel {
  float *target;  // translation, rotation or scale of a joint; none when it drives no joint
  anim_sampler *sampler;
};

// Channels point into the samplers and the skin's joints, so neither is
// ever copied.
struct animation {
  std::vector<anim_channel> channels;
  std::vector<anim_sampler> samplers;
  animation() = default;
  animation(animation &&) = default;
  animation &operator=(animation &&) = default;
};

struct skin {
  std::vector<joint> joints;  // in the glTF skin's order
  std::vector<HMM_Mat4> inverse_binds;
  HMM_Mat4 skinning[MAX_JOINTS];
  animation anim;
  std::vector<uint8_t> order;  // joint indices with each parent before its children
  skin() = default;
  skin(const skin &) = delete;
  skin &operator=(const skin &) = delete;
};

// Null when the skin is refused: more than MAX_JOINTS joints, a joint that
// is no node, nodes whose parents form a cycle, an inverse bind accessor with
// fewer matrices than joints (none at all gives identities), or a first
// animation that gltf_anim refuses.
std::unique_ptr<skin> make_gltf_skin(const tinygltf::Skin &gltf_skin, const tinygltf::Model &model);
// None when a sampler's accessors cannot be read, its keys are not scalars,
// its output count does not fit its keys, or a channel names no sampler.
// Channels of nodes that are not joints of the skin drive nothing.
std::optional<animation> gltf_anim(const tinygltf::Model &model, const tinygltf::Animation &gltf_animation,
                                   skin &s, const tinygltf::Skin &gltf_skin);
// Local and world matrices of every joint, then the skinning matrices.
void skin_calculate(skin &s);
// The joint of a node; none for a node that is not a joint of the skin.
joint *node2joint(skin &s, int node, const tinygltf::Skin &gltf_skin);

// Three components in -1..1 (clamped; NaN reads 0) as 10-bit fields, x
// lowest; the top two bits are 0.
uint32_t pack_int10_n2(float x, float y, float z);
// Each group of three of the count source floats as four (the three and 0).
void packFloats(const float *src, float *dst, size_t count);

// An accessor's elements as floats, components packed: strided views,
// normalised integers, sparse substitution, and zeros without a view.
struct accessor_floats {
  std::vector<float> values;
  size_t count = 0;    // elements
  int components = 0;  // per element
};
// Elements beyond this many floats are refused before anything is allocated.
const size_t MAX_ACCESSOR_FLOATS = size_t{1} << 24;
// False when the accessor does not fit its buffers or its types are not glTF's.
bool read_accessor(const tinygltf::Model &model, int accessor, accessor_floats &out);
// The parent of each node, -1 for roots (the first parent where a node is
// listed twice); false when a child index names no node or the children
// lists hold a cycle.
bool node_parents(const tinygltf::Model &model, std::vector<int> &parents);

// Placeholders of the mesh upload path: each gives no buffer.
SDL_GPUBuffer *texcoord_floats(const tinygltf::Model &model, int accessor);
SDL_GPUBuffer *float_buffer(const tinygltf::Model &model, int accessor);
SDL_GPUBuffer *index_buffer(const tinygltf::Model &model, int accessor);
SDL_GPUBuffer *normal_floats(const tinygltf::Model &model, int accessor);
SDL_GPUBuffer *ubyten_buffer(const tinygltf::Model &model, int accessor);
SDL_GPUBuffer *ubyte_buffer(const tinygltf::Model &model, int accessor);
SDL_GPUBuffer *accessor2buffer(const tinygltf::Model &model, int accessor);
