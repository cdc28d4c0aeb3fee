// Skins on glTF models made from arbitrary bytes: the buffer is the input's
// tail; views, accessors (sparse ones too), nodes, a skin and animations come
// from its head with any counts, offsets, types and indices. Every accessor
// is read, the skin built and posed, each animation built against it and its
// channels written through.
#include <tiny_gltf.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include "model.h"

namespace {

// Reads the head of the input front to back. Once the bytes run out every read gives 0, so the
// makers below need no length checks: a count read then is 0 and its loop doesn't run.
struct byte_reader {
  const uint8_t *p;
  size_t n;
  uint8_t u8() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  // The high half is widened before the shift; as a promoted int, 0x8000 << 16 would overflow.
  uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
  // Takes the bits as they come, so NaN and infinities reach the model too.
  float f32() {
    uint32_t bits = u32();
    float f;
    memcpy(&f, &bits, 4);
    return f;
  }
  // With range 3 the remainder is 0 to 4 and the result -1 to 3: no reference, three real elements
  // and one just past the end.
  int index(int range) { return static_cast<int>(u8() % (range + 2)) - 1; }  // -1 .. range
};

const int COMPONENT_TYPES[] = {5120, 5121, 5122, 5123, 5124, 5125, 5126, 5130, 0};
const int TYPES[] = {TINYGLTF_TYPE_SCALAR, TINYGLTF_TYPE_VEC2, TINYGLTF_TYPE_VEC3, TINYGLTF_TYPE_VEC4,
                     TINYGLTF_TYPE_MAT2,   TINYGLTF_TYPE_MAT3, TINYGLTF_TYPE_MAT4, TINYGLTF_TYPE_VECTOR, 0};
const char *const INTERPOLATIONS[] = {"LINEAR", "STEP", "CUBICSPLINE", "SMOOTH"};
const char *const PATHS[] = {"translation", "rotation", "scale", "weights", ""};

template <typename T, size_t N>
T pick(byte_reader &in, const T (&table)[N]) {
  return table[in.u8() % N];
}

// The length ignores which property is being filled, so a rotation may get two numbers or a
// translation four.
std::vector<double> numbers(byte_reader &in) {
  const size_t sizes[] = {0, 3, 4, 2};
  std::vector<double> v(sizes[in.u8() % 4]);
  for (double &d : v) d = in.f32();
  return v;
}

void make_views(byte_reader &in, tinygltf::Model &m) {
  for (int i = in.u8() % 8; i > 0; --i) {
    tinygltf::BufferView v;
    // The model has a single buffer, so 1 is already out of range.
    v.buffer = in.index(1);
    v.byteOffset = in.u16();
    v.byteLength = in.u16();
    v.byteStride = in.u8();
    m.bufferViews.push_back(v);
  }
}

void make_accessors(byte_reader &in, tinygltf::Model &m) {
  // Views must exist by now, since their number sets the range of the indices below.
  int views = static_cast<int>(m.bufferViews.size());
  for (int i = in.u8() % 16; i > 0; --i) {
    tinygltf::Accessor a;
    a.bufferView = in.index(views);
    a.byteOffset = in.u16();
    a.componentType = pick(in, COMPONENT_TYPES);
    a.type = pick(in, TYPES);
    uint8_t flags = in.u8();
    // Flags of 0x82 give a sparse accessor with a 32-bit count; without the top bit the count
    // stays below 256.
    a.count = flags & 0x80 ? in.u32() : in.u8();
    a.normalized = flags & 1;
    if (flags & 2) {
      a.sparse.isSparse = true;
      // Runs from -8 to 247, so negative counts occur.
      a.sparse.count = static_cast<int>(in.u8()) - 8;
      a.sparse.indices.bufferView = in.index(views);
      a.sparse.indices.byteOffset = static_cast<int8_t>(in.u8());
      a.sparse.indices.componentType = pick(in, COMPONENT_TYPES);
      a.sparse.values.bufferView = in.index(views);
      a.sparse.values.byteOffset = static_cast<int8_t>(in.u8());
    }
    m.accessors.push_back(a);
  }
}

void make_nodes(byte_reader &in, tinygltf::Model &m) {
  for (int i = in.u8() % 64; i > 0; --i) {
    tinygltf::Node n;
    // Children run from -4 to 251 with at most 63 nodes, so missing nodes, shared children and
    // cycles all come up.
    for (int c = in.u8() % 4; c > 0; --c) n.children.push_back(static_cast<int>(in.u8()) - 4);
    n.translation = numbers(in);
    n.rotation = numbers(in);
    n.scale = numbers(in);
    m.nodes.push_back(n);
  }
}

void make_skin(byte_reader &in, tinygltf::Model &m) {
  tinygltf::Skin s;
  for (int i = in.u8() % 56; i > 0; --i) s.joints.push_back(static_cast<int>(in.u8()) - 2);
  s.skeleton = static_cast<int>(in.u8()) - 2;
  s.inverseBindMatrices = in.index(static_cast<int>(m.accessors.size()));
  m.skins.push_back(s);
}

void make_animations(byte_reader &in, tinygltf::Model &m) {
  int accessors = static_cast<int>(m.accessors.size());
  for (int a = in.u8() % 3; a > 0; --a) {
    tinygltf::Animation anim;
    // Samplers come before channels, whose indices are ranged over this animation's samplers.
    for (int i = in.u8() % 5; i > 0; --i) {
      tinygltf::AnimationSampler s;
      s.input = in.index(accessors);
      s.output = in.index(accessors);
      s.interpolation = pick(in, INTERPOLATIONS);
      anim.samplers.push_back(s);
    }
    for (int i = in.u8() % 6; i > 0; --i) {
      tinygltf::AnimationChannel c;
      c.sampler = in.index(static_cast<int>(anim.samplers.size()));
      c.target_node = static_cast<int>(in.u8()) - 2;
      c.target_path = pick(in, PATHS);
      anim.channels.push_back(c);
    }
    m.animations.push_back(anim);
  }
}

// What a player does with a channel: its first key's value into the joint.
void write_channels(const animation &a) {
  // A null target skips the channel before its sampler is touched. Four floats are copied whatever
  // the path, so a target needs room for four.
  for (const anim_channel &c : a.channels)
    if (c.target && !c.sampler->values.empty()) memcpy(c.target, &c.sampler->values[0], sizeof(float) * 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  byte_reader in{data, size};
  // std::min takes in.n by reference, so it is read after u16() has used its two bytes. The size
  // therefore never exceeds what is left, and the subtraction below can't wrap.
  size_t buffer_size = std::min<size_t>(in.u16(), in.n);
  tinygltf::Model m;
  m.buffers.resize(1);
  m.buffers[0].data.assign(data + size - buffer_size, data + size);
  // Keeps the head off the buffer's bytes: in a 100-byte input asking for 40, the head has 58
  // left.
  in.n -= buffer_size;
  make_views(in, m);
  make_accessors(in, m);
  make_nodes(in, m);
  make_skin(in, m);
  make_animations(in, m);

  for (size_t i = 0; i < m.accessors.size(); ++i) {
    accessor_floats f;
    read_accessor(m, static_cast<int>(i), f);
  }
  std::vector<int> parents;
  node_parents(m, parents);
  std::unique_ptr<skin> s = make_gltf_skin(m.skins[0], m);
  if (s) {
    write_channels(s->anim);
    skin_calculate(*s);
    for (const tinygltf::Animation &anim : m.animations) {
      std::optional<animation> a = gltf_anim(m, anim, *s, m.skins[0]);
      if (a) write_channels(*a);
    }
    // Poses the skin again, now over whatever the animations' channels wrote.
    skin_calculate(*s);
    // At most 63 nodes exist, so this asks for indices past both ends.
    for (int node = -2; node < 70; ++node) node2joint(*s, node, m.skins[0]);
  }
  float three[] = {in.f32(), in.f32(), in.f32()}, four[4];
  pack_int10_n2(three[0], three[1], three[2]);
  packFloats(three, four, 3);
  return 0;
}
