// Simplex noise over the classic permutation table, with fractal sums and
// Gaussian weights. Data code: no script function reaches it.
#pragma once

// Fills the permutation table; run once at start-up (the table starts filled).
void con();

double Noise2D(double x, double y);
double Noise3D(double x, double y, double z);
double Noise4D(double x, double y, double z, double w);

double Dot2D(const int *g, double x, double y);
double Dot3D(const int *g, double x, double y, double z);
double Dot4D(const int *g, double x, double y, double z, double w);

// Sum of Noise3D at doubling frequencies weighted by persistence^i, divided
// by the sum of the weights.
double octave_3d(int count, double x, double y, double z, double persistence);

// Gaussian weights; 0 when sigma is 0.
double GBlur1D(double sigma, double x);
double GBlur2D(double sigma, double x, double y);

// A noise function per dimension, for the generic forms below.
struct noise_function {
  double (*d2)(double, double);
  double (*d3)(double, double, double);
  double (*d4)(double, double, double, double);
};
inline constexpr noise_function simplex_noise = {Noise2D, Noise3D, Noise4D};

// The noise of the first 2, 3 or 4 coordinates; 0 for another dimension.
double Noise(const noise_function *fn, int dimension, const double *coords);
// Octave i samples at coordinates x 2^i with weight 2^-i.
double FractalSumNoise(const noise_function *fn, int octaves, int dimension, const double *coords);
double FractalSumAbsNoise(const noise_function *fn, int octaves, int dimension, const double *coords);
// sin(coords[0] + the fractal sum of absolute values): marble-like bands.
double TurbulentNoise(const noise_function *fn, int octaves, int dimension, const double *coords);
