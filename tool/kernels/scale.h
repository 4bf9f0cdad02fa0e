#ifndef SPECTCMP_TOOL_KERNELS_SCALE_H
#define SPECTCMP_TOOL_KERNELS_SCALE_H

// Float and double samples to the 16-bit values they stand for, as the
// block reader (tool/block_reader.h) reads them from files and memory:
// scaled to full scale (32768 x), rounded to nearest with ties to even,
// clipped to -32768...32767, NaN as 0. Each vector path has its own form
// (tool/kernels/scale.cpp); every path gives the same values.

#include "numeric/vector_path.h"

// The 16-bit value a float or double sample stands for.
short scaled_sample(double x);

// The same for n samples at once: out[i] = scaled_sample(in[i]), in the
// vectors of the vector path in use (vector_path_active), or of `path` (one
// this processor supports). Every path gives the same values.
void scale_samples(const double* in, short* out, int n);
void scale_samples(const float* in, short* out, int n);
void scale_samples_on(VectorPath path, const double* in, short* out, int n);
void scale_samples_on(VectorPath path, const float* in, short* out, int n);

#endif
