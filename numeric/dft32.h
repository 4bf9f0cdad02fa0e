#ifndef SPECTCMP_NUMERIC_DFT32_H
#define SPECTCMP_NUMERIC_DFT32_H

// The forward 32-point transform of real input, real parts only, computed
// from a precomputed plan. For every input it gives the same real parts, bit
// for bit, as DFT(1, 32, x, zeros): each bin sums the same products in the
// same order. Only the sign of a zero result may differ.

#include "numeric/plain_double.h"
#include "numeric/vector_path.h"

constexpr int kDft32Length = 32;

struct Dft32Plan {
    // cosine[k][i] is the cosine DFT multiplies input k by for bin i.
    double cosine[kDft32Length][kDft32Length];
};

// Fills the plan with the cosines DFT computes, from the same angle steps
// and the same calls of cos at run time. Returns 1 (it needs no memory).
int dft32_plan_init(Dft32Plan* plan);

// out[i] = real part of bin i of the forward transform of x (imaginary
// input zero). x and out may not overlap.
void dft32_forward_real(const Dft32Plan* plan, const double* x, double* out);

// The same transform of 32 16-bit values, each converted to double.
void dft32_forward_real_short(const Dft32Plan* plan, const short* x, double* out);

// Bin i alone of the same transform of 32 16-bit values: the very sum
// that dft32_forward_real_short gives for it, bit for bit.
double dft32_forward_real_bin(const Dft32Plan* plan, const short* x, int i);

// Bins bin[0..3] of it at once (four sums side by side), each as above.
void dft32_forward_real_bins4(const Dft32Plan* plan, const short* x, const int bin[4], double out[4]);

// The same on a given vector path (one this processor supports); the two
// above use vector_path_active(). Every path gives the same results.
void dft32_forward_real_on(VectorPath path, const Dft32Plan* plan, const double* x, double* out);
void dft32_forward_real_short_on(VectorPath path, const Dft32Plan* plan, const short* x, double* out);

#endif
