// Thick polylines as triangle meshes: one spine of 2D points becomes a strip
// of two vertices per point (left and right of the line), joined by bounded
// miters. Points and outputs are interleaved float pairs, so an array of any
// two-float vector type can be passed as its first float.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// A spine's point count must fit in 16 bits.
inline constexpr size_t polyline_max_points = 65535;
// Longest miter, as a multiple of half the thickness, when none is given.
inline constexpr double polyline_default_miter_limit = 4;
// Larger limits are lowered to this, so a near reversal stays finite.
inline constexpr double polyline_max_miter_limit = 1024;

// What u holds at each point of the spine.
enum polyline_u_mode : int {
  POLYLINE_U_NORMALISED_DISTANCE = 0,  // distance along the spine over its length: 0 to 1
  POLYLINE_U_DISTANCE = 1,             // distance along the spine
  POLYLINE_U_SEGMENT_INDEX = 2,        // index of the point: 0, 1, 2...
  POLYLINE_U_SEGMENT_FRACTION = 3,     // index of the point over the segment count: 0 to 1
};

struct polyline_options {
  double thickness = 1;  // full width across the line
  polyline_u_mode u_mode = POLYLINE_U_NORMALISED_DISTANCE;
  // A closed spine joins its last point to its first; its first vertex pair is
  // repeated at the end (the seam) so that u runs on without a jump.
  bool closed = false;
  // Longest miter as a multiple of half the thickness. Not above 0 (NaN
  // included) takes the default; other values are kept within [1, max].
  double miter_limit = 0;
};

enum polyline_status {
  POLYLINE_OK,
  POLYLINE_TOO_MANY_POINTS,
  POLYLINE_BAD_U_MODE,
  POLYLINE_BUFFER_TOO_SMALL,
  POLYLINE_OUT_OF_MEMORY,
};

// A message for an error status, fit to show to the caller's user.
const char *polyline_status_text(polyline_status status);

// Sizes of a line mesh. Fewer than two distinct points give all zeros.
struct polyline_counts {
  uint32_t vertices;     // positions and texcoords hold 2 floats per vertex
  uint32_t triangles;
  uint32_t indices;      // 3 per triangle
  uint32_t first_index;  // where drawing starts in the index array: always 0
};

// Caller-owned output arrays and their sizes in vertices and in indices.
struct polyline_buffers {
  float *positions;  // x, y per vertex
  float *texcoords;  // u, v per vertex; v is +1 on the left of the line, -1 on the right
  uint32_t *indices;  // counter-clockwise triangles when y points up
  size_t vertex_capacity;
  size_t index_capacity;
};

// The sizes of the mesh for count points at xy (2 floats each). Consecutive
// equal points count once, as does a closed spine's last point when it
// equals the first.
polyline_status polyline_count(const float *xy, size_t count, const polyline_options &options,
                               polyline_counts *counts);

// Writes the mesh into out, whose capacities must hold polyline_count's sizes;
// counts receives them.
polyline_status polyline_extrude(const float *xy, size_t count, const polyline_options &options,
                                 const polyline_buffers &out, polyline_counts *counts);

struct polyline_mesh {
  std::vector<float> positions;
  std::vector<float> texcoords;
  std::vector<uint32_t> indices;
  polyline_counts counts = {0, 0, 0, 0};
};

// polyline_extrude into arrays of its own; on error the mesh is left empty.
polyline_status polyline_build(const float *xy, size_t count, const polyline_options &options,
                               polyline_mesh *mesh);
