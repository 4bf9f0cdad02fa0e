#ifndef SPECTCMP_LEVELS_FFTW_PLANS_H
#define SPECTCMP_LEVELS_FFTW_PLANS_H

// FFTW in single precision, planned with FFTW_ESTIMATE (no measurement, so
// the same plan and the same figures on every run), under one lock: FFTW's
// planner is not safe to call from several threads at once; executing a
// plan is.

#include <fftw3.h>

// A real-to-complex transform of n values and its inverse, on arrays of
// their own (n floats in, n / 2 + 1 complex values out).
struct RealTransform {
    int n = 0;
    float* real = nullptr;
    fftwf_complex* spectrum = nullptr;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;  // only when asked for

    RealTransform(int size, bool with_inverse);
    ~RealTransform();
    RealTransform(const RealTransform&) = delete;
    RealTransform& operator=(const RealTransform&) = delete;
};

#endif
