/*
 * Computes gradient noise in two, three and four dimensions, and builds layered octaves and
 * Gaussian weights alongside it. Each noise function skews its point onto a lattice, finds the
 * simplex around it, hashes every corner through the shared table perm to a gradient, and sums the
 * corners' fading contributions. The octave functions call the noise at doubling frequencies,
 * either directly or through a noise_function's pointers. The table is the only mutable state and
 * is filled before any code runs, so no call has to come first.
 */
#include "simplex.h"
#include <cmath>

namespace {

constexpr unsigned char reference_permutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

// With 256 slots and no value seen twice, every byte value must occur, so the repeat check alone
// is enough. Being constexpr, it lets a mistyped table stop the build.
constexpr bool is_permutation_of_bytes(const unsigned char *t) {
  bool seen[256] = {};
  for (int i = 0; i < 256; i++) {
    if (seen[t[i]]) return false;
    seen[t[i]] = true;
  }
  return true;
}
static_assert(is_permutation_of_bytes(reference_permutation));
static_assert(reference_permutation[0] == 151 && reference_permutation[5] == 15);

struct permutation_table {
  // Twice the table's length, so nested lookups need no wrapping: the largest index is cell 255 +
  // corner step 1 + table value 255 = 511.
  int p[512];
};

constexpr permutation_table doubled_permutation() {
  permutation_table t{};
  for (int i = 0; i < 512; i++) t.p[i] = reference_permutation[i & 255];
  return t;
}

permutation_table perm = doubled_permutation();

// Each row has two nonzero components. Noise2D uses these rows too, through Dot2D, which ignores
// the third column.
constexpr int grad3[12][3] = {{1, 1, 0},  {-1, 1, 0},  {1, -1, 0}, {-1, -1, 0}, {1, 0, 1},  {-1, 0, 1},
                              {1, 0, -1}, {-1, 0, -1}, {0, 1, 1},  {0, -1, 1},  {0, 1, -1}, {0, -1, -1}};

constexpr int grad4[32][4] = {
    {0, 1, 1, 1},  {0, 1, 1, -1},  {0, 1, -1, 1},  {0, 1, -1, -1},  {0, -1, 1, 1},  {0, -1, 1, -1},  {0, -1, -1, 1},
    {0, -1, -1, -1}, {1, 0, 1, 1},  {1, 0, 1, -1},  {1, 0, -1, 1},  {1, 0, -1, -1}, {-1, 0, 1, 1},  {-1, 0, 1, -1},
    {-1, 0, -1, 1}, {-1, 0, -1, -1}, {1, 1, 0, 1},  {1, 1, 0, -1},  {1, -1, 0, 1},  {1, -1, 0, -1}, {-1, 1, 0, 1},
    {-1, 1, 0, -1}, {-1, -1, 0, 1}, {-1, -1, 0, -1}, {1, 1, 1, 0},  {1, 1, -1, 0},  {1, -1, 1, 0},  {1, -1, -1, 0},
    {-1, 1, 1, 0}, {-1, 1, -1, 0},  {-1, -1, 1, 0}, {-1, -1, -1, 0}};

// Rank of each coordinate for the 4D traversal, indexed by the six pairwise
// comparisons; impossible combinations are zero.
constexpr unsigned char simplex4[64][4] = {
    {0, 1, 2, 3}, {0, 1, 3, 2}, {0, 0, 0, 0}, {0, 2, 3, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 0},
    {0, 2, 1, 3}, {0, 0, 0, 0}, {0, 3, 1, 2}, {0, 3, 2, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 3, 2, 0},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {1, 2, 0, 3}, {0, 0, 0, 0}, {1, 3, 0, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {2, 3, 0, 1}, {2, 3, 1, 0},
    {1, 0, 2, 3}, {1, 0, 3, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {2, 0, 3, 1}, {0, 0, 0, 0}, {2, 1, 3, 0},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {2, 0, 1, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {3, 0, 1, 2}, {3, 0, 2, 1}, {0, 0, 0, 0}, {3, 1, 2, 0},
    {2, 1, 0, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {3, 1, 0, 2}, {0, 0, 0, 0}, {3, 2, 0, 1}, {3, 2, 1, 0}};

// The lattice cell modulo 256 of a floored coordinate; a non-finite one
// (whose noise is NaN anyway) maps to 0 rather than an undefined conversion.
int cell(double floored) {
  if (!std::isfinite(floored)) return 0;
  // The reduction happens in double because a large coordinate would not fit an int. Negative
  // cells wrap upwards: -1 becomes -1 + 256 = 255, so the pattern continues evenly across zero.
  return int(floored - 256.0 * std::floor(floored / 256.0)) & 255;
}

// Stays valid after con(), which assigns into perm in place.
const int *p = perm.p;

}  // namespace

void con() { perm = doubled_permutation(); }

double Dot2D(const int *g, double x, double y) { return g[0] * x + g[1] * y; }
double Dot3D(const int *g, double x, double y, double z) { return g[0] * x + g[1] * y + g[2] * z; }
double Dot4D(const int *g, double x, double y, double z, double w) { return g[0] * x + g[1] * y + g[2] * z + g[3] * w; }

// Example: (1, 0.5) gives s = 0.549, cell (1, 1) and t = 0.423, so the offset from the first
// corner is (0.423, -0.077). As x0 > y0, the middle corner is one step along x.
double Noise2D(double xin, double yin) {
  const double F2 = 0.5 * (std::sqrt(3.0) - 1.0), G2 = (3.0 - std::sqrt(3.0)) / 6.0;
  double s = (xin + yin) * F2;
  double fi = std::floor(xin + s), fj = std::floor(yin + s);
  double t = (fi + fj) * G2;
  double x0 = xin - (fi - t), y0 = yin - (fj - t);
  // The cell is split into two triangles along its diagonal, and this picks the one holding the
  // point. A tie takes the y step.
  int i1 = x0 > y0, j1 = !i1;
  double x1 = x0 - i1 + G2, y1 = y0 - j1 + G2;
  double x2 = x0 - 1.0 + 2.0 * G2, y2 = y0 - 1.0 + 2.0 * G2;
  int ii = cell(fi), jj = cell(fj);
  // The corner steps are added before hashing, so neighbouring cells find the same gradient at a
  // corner they share. Step 255 + 1 reads entry 256, a copy of entry 0.
  int g0 = p[ii + p[jj]] % 12, g1 = p[ii + i1 + p[jj + j1]] % 12, g2 = p[ii + 1 + p[jj + 1]] % 12;
  double n = 0;
  double t0 = 0.5 - x0 * x0 - y0 * y0;
  // A corner counts only within squared distance 0.5, and the fourth power fades it smoothly to
  // zero there. NaN fails this test as well, so non-finite input adds nothing and the result is 0.
  if (t0 > 0) n += t0 * t0 * t0 * t0 * Dot2D(grad3[g0], x0, y0);
  double t1 = 0.5 - x1 * x1 - y1 * y1;
  if (t1 > 0) n += t1 * t1 * t1 * t1 * Dot2D(grad3[g1], x1, y1);
  double t2 = 0.5 - x2 * x2 - y2 * y2;
  if (t2 > 0) n += t2 * t2 * t2 * t2 * Dot2D(grad3[g2], x2, y2);
  return 70.0 * n;
}

double Noise3D(double xin, double yin, double zin) {
  const double F3 = 1.0 / 3.0, G3 = 1.0 / 6.0;
  double s = (xin + yin + zin) * F3;
  double fi = std::floor(xin + s), fj = std::floor(yin + s), fk = std::floor(zin + s);
  double t = (fi + fj + fk) * G3;
  double x0 = xin - (fi - t), y0 = yin - (fj - t), z0 = zin - (fk - t);
  // Offsets of the second and third corners, by the order of x0, y0, z0.
  int i1, j1, k1, i2, j2, k2;
  // The walk from the first corner to the last steps along the largest offset first, then the next
  // largest. For offsets (0.5, 0.1, 0.3) the second corner is (1, 0, 0) and the third (1, 0, 1).
  if (x0 >= y0) {
    if (y0 >= z0) { i1 = 1; j1 = 0; k1 = 0; i2 = 1; j2 = 1; k2 = 0; }
    else if (x0 >= z0) { i1 = 1; j1 = 0; k1 = 0; i2 = 1; j2 = 0; k2 = 1; }
    else { i1 = 0; j1 = 0; k1 = 1; i2 = 1; j2 = 0; k2 = 1; }
  } else {
    if (y0 < z0) { i1 = 0; j1 = 0; k1 = 1; i2 = 0; j2 = 1; k2 = 1; }
    else if (x0 < z0) { i1 = 0; j1 = 1; k1 = 0; i2 = 0; j2 = 1; k2 = 1; }
    else { i1 = 0; j1 = 1; k1 = 0; i2 = 1; j2 = 1; k2 = 0; }
  }
  // Each lattice step moves a corner by 1 on its axis but also shifts all axes back by G3 when
  // unskewed, hence the added multiple of G3 per step taken.
  double x1 = x0 - i1 + G3, y1 = y0 - j1 + G3, z1 = z0 - k1 + G3;
  double x2 = x0 - i2 + 2.0 * G3, y2 = y0 - j2 + 2.0 * G3, z2 = z0 - k2 + 2.0 * G3;
  double x3 = x0 - 1.0 + 3.0 * G3, y3 = y0 - 1.0 + 3.0 * G3, z3 = z0 - 1.0 + 3.0 * G3;
  int ii = cell(fi), jj = cell(fj), kk = cell(fk);
  int g0 = p[ii + p[jj + p[kk]]] % 12;
  int g1 = p[ii + i1 + p[jj + j1 + p[kk + k1]]] % 12;
  int g2 = p[ii + i2 + p[jj + j2 + p[kk + k2]]] % 12;
  int g3 = p[ii + 1 + p[jj + 1 + p[kk + 1]]] % 12;
  double corners[4][3] = {{x0, y0, z0}, {x1, y1, z1}, {x2, y2, z2}, {x3, y3, z3}};
  int grads[4] = {g0, g1, g2, g3};
  double n = 0;
  for (int c = 0; c < 4; c++) {
    const double *v = corners[c];
    double tc = 0.6 - v[0] * v[0] - v[1] * v[1] - v[2] * v[2];
    if (tc > 0) n += tc * tc * tc * tc * Dot3D(grad3[grads[c]], v[0], v[1], v[2]);
  }
  return 32.0 * n;
}

double Noise4D(double x, double y, double z, double w) {
  const double F4 = (std::sqrt(5.0) - 1.0) / 4.0, G4 = (5.0 - std::sqrt(5.0)) / 20.0;
  double s = (x + y + z + w) * F4;
  double f[4] = {std::floor(x + s), std::floor(y + s), std::floor(z + s), std::floor(w + s)};
  double t = (f[0] + f[1] + f[2] + f[3]) * G4;
  double d0[4] = {x - (f[0] - t), y - (f[1] - t), z - (f[2] - t), w - (f[3] - t)};
  // Packs the six comparisons into a row number. Offsets (0.4, 0.3, 0.2, 0.1) set every bit,
  // giving row 63 with ranks 3, 2, 1, 0. A tie counts as not greater, which ranks the later axis
  // higher and still reaches a valid row.
  int c = (d0[0] > d0[1]) * 32 + (d0[0] > d0[2]) * 16 + (d0[1] > d0[2]) * 8 + (d0[0] > d0[3]) * 4 +
          (d0[1] > d0[3]) * 2 + (d0[2] > d0[3]);
  const unsigned char *rank = simplex4[c];
  int cells[4] = {cell(f[0]), cell(f[1]), cell(f[2]), cell(f[3])};
  double n = 0;
  // Corner k (0..4) steps by 1 along every axis whose rank is at least 4 - k.
  for (int k = 0; k <= 4; k++) {
    int off[4];
    double v[4];
    for (int a = 0; a < 4; a++) {
      // With ranks 3, 2, 1, 0, corner 1 steps along x only, corner 2 along x and y, and corner 4
      // along all four axes.
      off[a] = k == 0 ? 0 : rank[a] >= 4 - k;
      v[a] = d0[a] - off[a] + k * G4;
    }
    // 256 divides evenly by 32, so each gradient is chosen by exactly eight table values.
    int g = p[cells[0] + off[0] + p[cells[1] + off[1] + p[cells[2] + off[2] + p[cells[3] + off[3]]]]] % 32;
    double tc = 0.6 - v[0] * v[0] - v[1] * v[1] - v[2] * v[2] - v[3] * v[3];
    if (tc > 0) n += tc * tc * tc * tc * Dot4D(grad4[g], v[0], v[1], v[2], v[3]);
  }
  return 27.0 * n;
}

// Dividing by the weights keeps the range of a single Noise3D call: three octaves at persistence
// 0.5 are divided by 1.75. count must be at least 1, or the division is 0 / 0.
double octave_3d(int count, double x, double y, double z, double persistence) {
  double total = 0, weights = 0, frequency = 1, amplitude = 1;
  for (int i = 0; i < count; i++) {
    total += Noise3D(x * frequency, y * frequency, z * frequency) * amplitude;
    weights += amplitude;
    frequency *= 2;
    amplitude *= persistence;
  }
  return total / weights;
}

double GBlur1D(double sigma, double x) {
  if (sigma == 0) return 0;
  return std::exp(-(x * x) / (2 * sigma * sigma)) / (std::sqrt(2 * M_PI) * sigma);
}

// Equals GBlur1D(sigma, x) * GBlur1D(sigma, y), so a 2D blur can be split into two passes.
double GBlur2D(double sigma, double x, double y) {
  if (sigma == 0) return 0;
  return std::exp(-(x * x + y * y) / (2 * sigma * sigma)) / (2 * M_PI * sigma * sigma);
}

// c must hold at least dimension values, and only the pointer for that dimension is called.
double Noise(const noise_function *fn, int dimension, const double *c) {
  switch (dimension) {
    case 2: return fn->d2(c[0], c[1]);
    case 3: return fn->d3(c[0], c[1], c[2]);
    case 4: return fn->d4(c[0], c[1], c[2], c[3]);
    default: return 0;
  }
}

// Unlike octave_3d, the sum is not normalised: three octaves weigh 1 + 0.5 + 0.25, so it can reach
// 1.75 times the range of one sample. No octaves give 0.
static double octave_sum(const noise_function *fn, int octaves, int dimension, const double *coords, bool absolute) {
  // Also keeps the loop below inside scaled, which has four slots.
  if (dimension < 2 || dimension > 4) return 0;
  double scaled[4], sum = 0, frequency = 1;
  for (int i = 0; i < octaves; i++) {
    for (int a = 0; a < dimension; a++) scaled[a] = coords[a] * frequency;
    double n = Noise(fn, dimension, scaled);
    sum += (absolute ? std::fabs(n) : n) / frequency;
    frequency *= 2;
  }
  return sum;
}

double FractalSumNoise(const noise_function *fn, int octaves, int dimension, const double *coords) {
  return octave_sum(fn, octaves, dimension, coords, false);
}

// Taking each octave's absolute value folds negative noise upwards, leaving creases where the
// noise crosses zero.
double FractalSumAbsNoise(const noise_function *fn, int octaves, int dimension, const double *coords) {
  return octave_sum(fn, octaves, dimension, coords, true);
}

double TurbulentNoise(const noise_function *fn, int octaves, int dimension, const double *coords) {
  // Checked here too, since octave_sum's 0 would otherwise turn a bad dimension into
  // sin(coords[0]).
  if (dimension < 2 || dimension > 4) return 0;
  return std::sin(coords[0] + octave_sum(fn, octaves, dimension, coords, true));
}
