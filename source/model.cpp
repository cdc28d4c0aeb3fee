/*
 * Reads skins and animations out of a parsed glTF model and poses them. make_gltf_skin checks the
 * joint nodes and the node tree, builds the joints and their update order, then has gltf_anim read
 * the first animation. Inverse bind matrices and keyframes come through read_accessor, which
 * bounds-checks the data and widens it to floats. Joint parents and animation channels are raw
 * pointers into the joint and sampler arrays, so those must not be resized once linked.
 * skin_calculate turns the joints' current translation, rotation and scale into skinning matrices
 * and must run again after they change.
 */
#include "model.h"
#include <tiny_gltf.h>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>

// Each transform field starts on a 16-byte boundary: the three floats of translation end at 28 and
// rotation starts at 32, so four floats written at a channel_target pointer still stay inside that
// field's slot.
static_assert(offsetof(joint, translation) == 16 && offsetof(joint, rotation) == 32 &&
              offsetof(joint, scale) == 48 && offsetof(joint, matrix) == 64 && sizeof(joint) == 128);

namespace {

// ---- the accessor reader

// How one element lies in a buffer: matrix columns start on 4-byte
// boundaries, other elements are packed.
struct element_layout {
  int components = 0;
  int columns = 0, rows = 0;
  size_t component_size = 0;
  size_t column_stride = 0;
  size_t size = 0;
};

// Zero marks a component type that is not supported, and layout_of turns it into a failure.
size_t component_size(int type) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      return 4;
  }
  return 0;
}

// False for a type or component type glTF does not have.
bool layout_of(int type, int component_type, element_layout &l) {
  l.component_size = component_size(component_type);
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: l.columns = 1, l.rows = 1; break;
    case TINYGLTF_TYPE_VEC2: l.columns = 1, l.rows = 2; break;
    case TINYGLTF_TYPE_VEC3: l.columns = 1, l.rows = 3; break;
    case TINYGLTF_TYPE_VEC4: l.columns = 1, l.rows = 4; break;
    case TINYGLTF_TYPE_MAT2: l.columns = 2, l.rows = 2; break;
    case TINYGLTF_TYPE_MAT3: l.columns = 3, l.rows = 3; break;
    case TINYGLTF_TYPE_MAT4: l.columns = 4, l.rows = 4; break;
    default: return false;
  }
  if (l.component_size == 0) return false;
  l.components = l.columns * l.rows;
  size_t column = l.rows * l.component_size;
  // A 3x3 matrix of bytes has 3-byte columns padded to 4, so it takes 12 bytes for 9 components;
  // with floats the columns are 12 bytes already and nothing is added.
  l.column_stride = l.columns > 1 ? (column + 3) / 4 * 4 : column;
  l.size = l.columns * l.column_stride;
  return true;
}

// Normalised integers map onto -1..1 or 0..1 as glTF gives.
float read_component(const uint8_t *p, int type, bool normalized) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      int8_t v;
      // Copied with memcpy, here and below, because an element's address in a byte buffer need not
      // be aligned for its type.
      memcpy(&v, p, 1);
      // Signed types have one more negative value than positive: -128 / 127 is about -1.008, so it
      // is clamped to -1.
      return normalized ? std::max(v / 127.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return normalized ? p[0] / 255.0f : p[0];
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      int16_t v;
      memcpy(&v, p, 2);
      return normalized ? std::max(v / 32767.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      uint16_t v;
      memcpy(&v, p, 2);
      return normalized ? v / 65535.0f : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      uint32_t v;
      memcpy(&v, p, 4);
      // Divided as a double, since a float cannot hold 4294967295 exactly.
      return normalized ? static_cast<float>(v / 4294967295.0) : static_cast<float>(v);
    }
  }
  // Reached for float, the one type left once layout_of has refused the unsupported ones.
  float v;
  memcpy(&v, p, 4);
  return v;
}

// The bytes of a view, or none when it is no view or leaves its buffer.
bool view_bytes(const tinygltf::Model &m, int view, const uint8_t *&bytes, size_t &size, size_t &stride) {
  if (view < 0 || static_cast<size_t>(view) >= m.bufferViews.size()) return false;
  const tinygltf::BufferView &v = m.bufferViews[view];
  if (v.buffer < 0 || static_cast<size_t>(v.buffer) >= m.buffers.size()) return false;
  const std::vector<unsigned char> &data = m.buffers[v.buffer].data;
  // Written as a subtraction so that a huge offset and length cannot wrap round: with 100 bytes
  // and offset 40, a length of 70 is more than the 60 left and is refused.
  if (v.byteOffset > data.size() || v.byteLength > data.size() - v.byteOffset) return false;
  bytes = data.data() + v.byteOffset;
  size = v.byteLength;
  stride = v.byteStride;
  return true;
}

// count elements of a view from offset on, stride apart (0: packed); false
// when they do not all lie within the view.
struct element_run {
  const uint8_t *first = nullptr;
  size_t stride = 0;
};

// The stride comes from the view unless packed is set, as sparse data ignores it. A stride shorter
// than an element is refused, since elements would overlap.
bool locate(const tinygltf::Model &m, int view, size_t offset, size_t count, const element_layout &l, bool packed,
            element_run &run) {
  const uint8_t *bytes;
  size_t size, stride;
  if (!view_bytes(m, view, bytes, size, stride)) return false;
  run.stride = packed || stride == 0 ? l.size : stride;
  if (run.stride < l.size || offset > size) return false;
  if (count > 0) {
    size_t room = size - offset;
    // The last element needs its own size but no padding after it. For 12-byte elements 16 apart
    // in 44 bytes, (44 - 12) / 16 is 2, so three elements fit. Dividing instead of multiplying
    // keeps a large count from overflowing.
    if (l.size > room || (count - 1) > (room - l.size) / run.stride) return false;
  }
  run.first = bytes + offset;
  return true;
}

// Writes l.components floats column by column and leaves out the padding between columns, so out
// must have room for that many.
void read_element(const uint8_t *p, const element_layout &l, int type, bool normalized, float *out) {
  for (int c = 0; c < l.columns; ++c)
    for (int r = 0; r < l.rows; ++r)
      *out++ = read_component(p + c * l.column_stride + r * l.component_size, type, normalized);
}

// Accepts just the unsigned types; signed and float ones have a size and so pass layout_of, but
// are turned down here.
bool read_sparse_index(const uint8_t *p, int type, uint32_t &index) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      index = p[0];
      return true;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      uint16_t v;
      memcpy(&v, p, 2);
      index = v;
      return true;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
      memcpy(&index, p, 4);
      return true;
  }
  return false;
}

// Substitutes the sparse elements; their indices and values are packed.
bool apply_sparse(const tinygltf::Model &m, const tinygltf::Accessor &a, const element_layout &l,
                  accessor_floats &out) {
  int n = a.sparse.count;
  // Refuses more substitutes than there are elements.
  if (n < 0 || static_cast<size_t>(n) > out.count) return false;
  element_layout index_layout;
  if (!layout_of(TINYGLTF_TYPE_SCALAR, a.sparse.indices.componentType, index_layout)) return false;
  element_run indices, values;
  // Tested before locate, which takes its offset unsigned and would see a negative one as a huge
  // number.
  if (a.sparse.indices.byteOffset < 0 || a.sparse.values.byteOffset < 0) return false;
  if (!locate(m, a.sparse.indices.bufferView, a.sparse.indices.byteOffset, n, index_layout, true, indices) ||
      !locate(m, a.sparse.values.bufferView, a.sparse.values.byteOffset, n, l, true, values))
    return false;
  for (int i = 0; i < n; ++i) {
    uint32_t index;
    // The index comes from the file and picks where to write, so it is checked against the element
    // count before use. If an index occurs twice, the later value stands.
    if (!read_sparse_index(indices.first + i * indices.stride, a.sparse.indices.componentType, index) ||
        index >= out.count)
      return false;
    read_element(values.first + i * values.stride, l, a.componentType, a.normalized,
                 out.values.data() + static_cast<size_t>(index) * l.components);
  }
  return true;
}

// ---- skins

HMM_Vec3 vec3_or(const std::vector<double> &v, HMM_Vec3 fallback) {
  // A node that leaves the property out has an empty vector, so it gets the default; so does one
  // of the wrong length.
  if (v.size() != 3) return fallback;
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

HMM_Quat quat_or(const std::vector<double> &v, HMM_Quat fallback) {
  if (v.size() != 4) return fallback;
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), static_cast<float>(v[3])};
}

HMM_Mat4 mat4_at(const float *f) {
  HMM_Mat4 m;
  // Source and matrix are both column by column: f[12], f[13] and f[14] land in column 3, the
  // translation.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m.Elements[c][r] = f[c * 4 + r];
  return m;
}

// Appends to s.inverse_binds, which must therefore start empty. A skin with no matrices gets an
// identity for each joint, and matrices beyond the joint count are ignored.
bool read_inverse_binds(const tinygltf::Model &m, const tinygltf::Skin &gs, skin &s) {
  size_t n = gs.joints.size();
  if (gs.inverseBindMatrices < 0) {
    s.inverse_binds.assign(n, HMM_M4D(1));
    return true;
  }
  accessor_floats floats;
  // Sixteen floats make a matrix, so two joints need at least 32 values.
  if (!read_accessor(m, gs.inverseBindMatrices, floats) || floats.values.size() / 16 < n) return false;
  for (size_t i = 0; i < n; ++i) s.inverse_binds.push_back(mat4_at(floats.values.data() + i * 16));
  return true;
}

// Parents before children: by depth in the joint tree, array order within
// a depth. Depths are bounded, as the parent map has no cycle.
void order_joints(skin &s) {
  // Depth is the number of parents above a joint. For a chain stored as foot, knee, hip the depths
  // are 2, 1, 0 and the order becomes 2, 1, 0, hip first.
  std::vector<int> depth(s.joints.size());
  for (size_t i = 0; i < s.joints.size(); ++i)
    for (const joint *p = s.joints[i].parent; p; p = p->parent) ++depth[i];
  s.order.resize(s.joints.size());
  // Indices are stored as bytes, so they are distinct for at most 256 joints; make_gltf_skin
  // limits the count to MAX_JOINTS before coming here.
  for (size_t i = 0; i < s.order.size(); ++i) s.order[i] = static_cast<uint8_t>(i);
  std::stable_sort(s.order.begin(), s.order.end(), [&](uint8_t a, uint8_t b) { return depth[a] < depth[b]; });
}

int interpolation_of(const std::string &name, int components) {
  if (name == "STEP") return INTERPOLATE_STEP;
  if (name == "CUBICSPLINE") return INTERPOLATE_CUBIC;
  // Four-component outputs are taken as quaternions and get spherical interpolation. Any name
  // other than the two above, an empty one included, ends here.
  return components == 4 ? INTERPOLATE_SLERP : INTERPOLATE_LINEAR;
}

// Each key has one output, three for a cubic spline (in-tangent, value,
// out-tangent); scalar outputs (morph weights) may hold several per key.
bool fits_keys(size_t keys, size_t outputs, int components, int interpolation) {
  // Five keys of a cubic vec3 need exactly 15 outputs. Five linear keys with 10 scalar outputs
  // also pass, as two weights per key.
  size_t per_key = interpolation == INTERPOLATE_CUBIC ? 3 : 1;
  if (keys == 0) return outputs == 0;
  if (keys > std::numeric_limits<size_t>::max() / per_key) return false;
  size_t step = keys * per_key;
  return components == 1 ? outputs >= step && outputs % step == 0 : outputs == step;
}

bool read_sampler(const tinygltf::Model &m, const tinygltf::AnimationSampler &gs, anim_sampler &out) {
  accessor_floats input, output;
  if (!read_accessor(m, gs.input, input) || input.components != 1) return false;
  // Outputs are stored in four-float vectors, so anything wider, such as a matrix, would overrun
  // them in the copy below.
  if (!read_accessor(m, gs.output, output) || output.components > 4) return false;
  out.interpolation = interpolation_of(gs.interpolation, output.components);
  if (!fits_keys(input.count, output.count, output.components, out.interpolation)) return false;
  // Moves the values but not the count, so input must not be read as an array after this.
  out.times = std::move(input.values);
  out.values.assign(output.count, HMM_Vec4{0, 0, 0, 0});
  // Narrower outputs fill the leading floats, and the rest keep the zeros just assigned.
  for (size_t i = 0; i < output.count; ++i)
    memcpy(&out.values[i], output.values.data() + i * output.components, sizeof(float) * output.components);
  return true;
}

// A depth-first walk of the children lists from every node, with its own
// stack: a child still on the walk's path closes a cycle. Child indices are
// known to be in range.
bool has_cycle(const tinygltf::Model &m) {
  // DONE tells a shared child from a cycle: a node reached again by a second parent is finished
  // and is skipped, while one still ON_PATH is its own ancestor. It also means no subtree is
  // walked twice.
  enum { UNSEEN, ON_PATH, DONE };
  std::vector<uint8_t> state(m.nodes.size(), UNSEEN);
  std::vector<std::pair<int, size_t>> path;  // node, next child to visit
  for (size_t start = 0; start < m.nodes.size(); ++start) {
    if (state[start] != UNSEEN) continue;
    path.push_back({static_cast<int>(start), 0});
    state[start] = ON_PATH;
    while (!path.empty()) {
      auto &[node, next] = path.back();
      const std::vector<int> &children = m.nodes[node].children;
      if (next == children.size()) {
        state[node] = DONE;
        path.pop_back();
        continue;
      }
      // next is advanced before the push below, because push_back may move the vector and leave
      // both node and next dangling.
      int child = children[next++];
      if (state[child] == ON_PATH) return true;
      if (state[child] == UNSEEN) {
        state[child] = ON_PATH;
        path.push_back({child, 0});
      }
    }
  }
  return false;
}

// Gives the address of the first float of the animated field. It is null for a node outside the
// skin and for other paths such as weights, and gltf_anim keeps such channels with a null target.
float *channel_target(joint *j, const std::string &path) {
  if (!j) return nullptr;
  if (path == "translation") return &j->translation.X;
  if (path == "rotation") return &j->rotation.X;
  if (path == "scale") return &j->scale.X;
  return nullptr;
}

}  // namespace

bool read_accessor(const tinygltf::Model &m, int index, accessor_floats &out) {
  // Cleared first, so a failed read leaves no values from an earlier use of out.
  out = accessor_floats{};
  if (index < 0 || static_cast<size_t>(index) >= m.accessors.size()) return false;
  const tinygltf::Accessor &a = m.accessors[index];
  element_layout l;
  if (!layout_of(a.type, a.componentType, l)) return false;
  // The limit is divided by the components, which layout_of has made nonzero, so that count times
  // components cannot wrap before the allocation.
  if (a.count > MAX_ACCESSOR_FLOATS / l.components) return false;
  element_run run;
  if (a.bufferView >= 0 && !locate(m, a.bufferView, a.byteOffset, a.count, l, false, run)) return false;
  out.count = a.count;
  out.components = l.components;
  // An accessor with no buffer view is all zeros in glTF, and sparse elements may then be laid
  // over them.
  out.values.assign(a.count * l.components, 0.0f);
  if (a.bufferView >= 0)
    for (size_t i = 0; i < a.count; ++i)
      read_element(run.first + i * run.stride, l, a.componentType, a.normalized, out.values.data() + i * l.components);
  if (a.sparse.isSparse && !apply_sparse(m, a, l, out)) {
    // Some substitutes may already have been written, so the partial result is thrown away.
    out = accessor_floats{};
    return false;
  }
  return true;
}

bool node_parents(const tinygltf::Model &m, std::vector<int> &parents) {
  size_t n = m.nodes.size();
  parents.assign(n, -1);
  for (size_t i = 0; i < n; ++i)
    for (int child : m.nodes[i].children) {
      if (child < 0 || static_cast<size_t>(child) >= n) return false;
      // A node listed under several parents keeps the first one found, in node order.
      if (parents[child] < 0) parents[child] = static_cast<int>(i);
    }
  // Runs last because has_cycle indexes by child without checking. Without this test, order_joints
  // could follow parents for ever.
  return !has_cycle(m);
}

// The joint's place in gs.joints is its place in s.joints, and a node listed twice yields the
// first. The pointer is good until s.joints is resized.
joint *node2joint(skin &s, int node, const tinygltf::Skin &gs) {
  size_t n = std::min(gs.joints.size(), s.joints.size());
  for (size_t i = 0; i < n; ++i)
    if (gs.joints[i] == node) return &s.joints[i];
  return nullptr;
}

// Returns null on any invalid input, and the unique_ptr then frees what was built so far.
std::unique_ptr<skin> make_gltf_skin(const tinygltf::Skin &gs, const tinygltf::Model &m) {
  if (gs.joints.size() > MAX_JOINTS) return nullptr;
  for (int node : gs.joints)
    if (node < 0 || static_cast<size_t>(node) >= m.nodes.size()) return nullptr;
  std::vector<int> parents;
  if (!node_parents(m, parents)) return nullptr;
  auto s = std::make_unique<skin>();
  if (!read_inverse_binds(m, gs, *s)) return nullptr;
  // Identity matrices stand in until skin_calculate first runs.
  for (HMM_Mat4 &k : s->skinning) k = HMM_M4D(1);
  // Sized in full before the loop, since joints point at each other and growing the array would
  // break those links. It also lets a child be linked to a parent that is filled in later.
  s->joints.resize(gs.joints.size());
  for (size_t i = 0; i < gs.joints.size(); ++i) {
    int node = gs.joints[i];
    const tinygltf::Node &n = m.nodes[node];
    joint &j = s->joints[i];
    // The skin's skeleton node is made a root even if it has a parent node. A joint whose parent
    // node is not in the skin becomes a root too, as node2joint finds nothing.
    j.parent = node == gs.skeleton || parents[node] < 0 ? nullptr : node2joint(*s, parents[node], gs);
    j.translation = vec3_or(n.translation, {0, 0, 0});
    j.rotation = quat_or(n.rotation, {0, 0, 0, 1});
    j.scale = vec3_or(n.scale, {1, 1, 1});
    j.matrix = HMM_M4D(1);
  }
  order_joints(*s);
  if (!m.animations.empty()) {
    std::optional<animation> a = gltf_anim(m, m.animations[0], *s, gs);
    // A skin whose animation cannot be read is refused as a whole, rather than returned without
    // movement.
    if (!a) return nullptr;
    // Moved, not copied: the channels point at elements of the samplers array, and a move keeps
    // those elements where they are.
    s->anim = std::move(*a);
  }
  return s;
}

// The channels made here point into s.joints, so the animation must not outlive that skin.
std::optional<animation> gltf_anim(const tinygltf::Model &m, const tinygltf::Animation &ga, skin &s,
                                   const tinygltf::Skin &gs) {
  animation a;
  // Sized once, because the address of each sampler is taken below.
  a.samplers.resize(ga.samplers.size());
  for (size_t i = 0; i < ga.samplers.size(); ++i)
    if (!read_sampler(m, ga.samplers[i], a.samplers[i])) return std::nullopt;
  for (const tinygltf::AnimationChannel &c : ga.channels) {
    if (c.sampler < 0 || static_cast<size_t>(c.sampler) >= a.samplers.size()) return std::nullopt;
    a.channels.push_back({channel_target(node2joint(s, c.target_node, gs), c.target_path), &a.samplers[c.sampler]});
  }
  return a;
}

void skin_calculate(skin &s) {
  // The order puts parents first, so the parent's matrix is already the new one when a child
  // multiplies by it.
  for (uint8_t i : s.order) {
    joint &j = s.joints[i];
    HMM_Mat4 local = HMM_M4TRS(j.translation, j.rotation, j.scale);
    j.matrix = j.parent ? HMM_MulM4_P(&j.parent->matrix, &local) : local;
    // Read right to left: the inverse bind takes a vertex from the bind pose into the joint's
    // space, and the joint's matrix takes it to the current pose.
    s.skinning[i] = HMM_MulM4_P(&j.matrix, &s.inverse_binds[i]);
  }
}

uint32_t pack_int10_n2(float x, float y, float z) {
  const float v[3] = {x, y, z};
  uint32_t packed = 0;
  for (int i = 0; i < 3; ++i) {
    // NaN passes through clamp, and converting it to an int is undefined, so it counts as 0.
    float c = std::isnan(v[i]) ? 0.0f : std::clamp(v[i], -1.0f, 1.0f);
    // Maps -1, 0 and 1 to 0, 511 and 1022, with x in the lowest ten bits and the top two bits left
    // zero. For (1, 0, -1) the result is 1022 | 511 << 10, which is 524286.
    packed |= (static_cast<uint32_t>(static_cast<int>((c + 1) * 511)) & 0x3FF) << (10 * i);
  }
  return packed;
}

// Spreads groups of three floats to four, with a zero as the fourth. count is in floats, not
// groups: 7 gives two groups, writes 8 floats and drops the last input. The arrays must not
// overlap, as the first zero would land on the second group's x before it is read.
void packFloats(const float *src, float *dst, size_t count) {
  for (size_t g = 0; g < count / 3; ++g) {
    dst[g * 4] = src[g * 3];
    dst[g * 4 + 1] = src[g * 3 + 1];
    dst[g * 4 + 2] = src[g * 3 + 2];
    dst[g * 4 + 3] = 0;
  }
}

SDL_GPUBuffer *texcoord_floats(const tinygltf::Model &, int) { return nullptr; }
SDL_GPUBuffer *float_buffer(const tinygltf::Model &, int) { return nullptr; }
SDL_GPUBuffer *index_buffer(const tinygltf::Model &, int) { return nullptr; }
SDL_GPUBuffer *normal_floats(const tinygltf::Model &, int) { return nullptr; }
SDL_GPUBuffer *ubyten_buffer(const tinygltf::Model &, int) { return nullptr; }
SDL_GPUBuffer *ubyte_buffer(const tinygltf::Model &, int) { return nullptr; }
SDL_GPUBuffer *accessor2buffer(const tinygltf::Model &, int) { return nullptr; }
