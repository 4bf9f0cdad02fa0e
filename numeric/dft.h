#ifndef SPECTCMP_NUMERIC_DFT_H
#define SPECTCMP_NUMERIC_DFT_H

#include "numeric/plain_double.h"

// Discrete Fourier transform of a complex sequence, in place, by direct
// summation.
//
// re and im hold the real and imaginary parts of `length` values (length >= 1)
// and receive the transform. direction 1 is the forward transform (negative
// exponent), -1 the reverse; other values only scale the angle step. The result
// is not scaled: forward then reverse gives the input times `length`.
//
// Pi is taken as 3.141592654 (the double nearest to that decimal), so results
// differ from an exact transform by about 1e-8 of the data's magnitude.
//
// Returns 1 on success, 0 when scratch memory cannot be obtained; re and im are
// then left as they were.
int DFT(int direction, int length, double* re, double* im);

// The angle step of output index i, computed exactly as DFT computes it:
// -direction, added to itself, times pi, times i, divided by length. Input
// k of bin i is multiplied by cos(k * step) (and sin(k * step)), k and the
// product in double.
double dft_angle_step(int direction, long long i, int length);

#endif
