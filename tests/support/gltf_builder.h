// glTF models made in memory for the skin tests, fuzz target and benchmark:
// one buffer, views into it, accessors, nodes, a skin and an animation.
#pragma once
#include <tiny_gltf.h>
#include <cstring>
#include <string>
#include <vector>
#include "vecmath/vecmath.h"

// Grows one tinygltf model by appending parts, most calls returning the index that later calls
// take. Build from the bottom up: bytes become a view, a view an accessor, and accessors feed
// skins and samplers. Indices and sizes are stored unchecked, so a malformed model can be built as
// well.
struct gltf_builder {
  tinygltf::Model m;

  gltf_builder() { m.buffers.emplace_back(); }

  std::vector<unsigned char> &data() { return m.buffers[0].data; }

  // A view over a copy of the bytes, placed on a 4-byte boundary.
  int view(const void *bytes, size_t size, size_t stride = 0) {
    // Pads with zero bytes up to a multiple of 4, so 5 bytes become 8 and the view starts at 8.
    // This must come before byteOffset reads the size.
    data().resize((data().size() + 3) / 4 * 4);
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = data().size();
    v.byteLength = size;
    v.byteStride = stride;
    data().insert(data().end(), static_cast<const unsigned char *>(bytes),
                  static_cast<const unsigned char *>(bytes) + size);
    m.bufferViews.push_back(v);
    return static_cast<int>(m.bufferViews.size()) - 1;
  }

  // The offset counts from the start of the view, so several accessors can share one strided view.
  int accessor(int view, size_t offset, int component_type, int type, size_t count, bool normalized = false) {
    tinygltf::Accessor a;
    a.bufferView = view;
    a.byteOffset = offset;
    a.componentType = component_type;
    a.type = type;
    a.count = count;
    a.normalized = normalized;
    m.accessors.push_back(a);
    return static_cast<int>(m.accessors.size()) - 1;
  }

  // Packed floats, components floats to an element.
  int floats(const std::vector<float> &f, int type, int components) {
    int v = view(f.data(), f.size() * sizeof(float));
    // Whole elements only: 12 floats at 3 components count as 4. components must match type and
    // not be zero.
    return accessor(v, 0, TINYGLTF_COMPONENT_TYPE_FLOAT, type, f.size() / components);
  }

  int matrices(const std::vector<HMM_Mat4> &ms) {
    std::vector<float> f;
    // Written column by column, the order glTF stores matrices in.
    for (const HMM_Mat4 &mat : ms)
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) f.push_back(mat.Elements[c][r]);
    return floats(f, TINYGLTF_TYPE_MAT4, 16);
  }

  int node(HMM_Vec3 t = {0, 0, 0}, HMM_Quat r = {0, 0, 0, 1}, HMM_Vec3 s = {1, 1, 1}, std::vector<int> children = {}) {
    tinygltf::Node n;
    n.translation = {t.X, t.Y, t.Z};
    n.rotation = {r.X, r.Y, r.Z, r.W};
    n.scale = {s.X, s.Y, s.Z};
    n.children = std::move(children);
    m.nodes.push_back(n);
    return static_cast<int>(m.nodes.size()) - 1;
  }

  // The reference points into m.skins, so another call to skin may invalidate it. An index of -1
  // means the property is not set.
  tinygltf::Skin &skin(std::vector<int> joints, int inverse_binds = -1, int skeleton = -1) {
    tinygltf::Skin s;
    s.joints = std::move(joints);
    s.inverseBindMatrices = inverse_binds;
    s.skeleton = skeleton;
    m.skins.push_back(s);
    return m.skins.back();
  }

  // Created on first use; every later sampler and channel joins this same animation.
  tinygltf::Animation &animation() {
    if (m.animations.empty()) m.animations.emplace_back();
    return m.animations[0];
  }

  int sampler(int input, int output, const std::string &interpolation = "LINEAR") {
    tinygltf::AnimationSampler s;
    s.input = input;
    s.output = output;
    s.interpolation = interpolation;
    animation().samplers.push_back(s);
    return static_cast<int>(animation().samplers.size()) - 1;
  }

  // sampler is an index returned by sampler(), and node one returned by node().
  void channel(int sampler, int node, const std::string &path) {
    tinygltf::AnimationChannel c;
    c.sampler = sampler;
    c.target_node = node;
    c.target_path = path;
    animation().channels.push_back(c);
  }
};
