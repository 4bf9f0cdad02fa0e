/*
 * Allocates the arrays and plans of a transform and releases them, holding one process-wide lock
 * while doing either.
 */
#include "levels/fftw_plans.h"

#include <mutex>
#include <new>

namespace {

std::mutex& planner_lock()
{
    // Built on first use, which C++ makes thread-safe.
    static std::mutex lock;
    return lock;
}

}  // namespace

RealTransform::RealTransform(int size, bool with_inverse) : n(size)
{
    const std::lock_guard<std::mutex> hold(planner_lock());
    real = fftwf_alloc_real(static_cast<std::size_t>(n));
    spectrum = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    if (real == nullptr || spectrum == nullptr) {
        // fftwf_free accepts null, so whichever allocation succeeded is released here; a
        // constructor that throws gets no destructor call.
        fftwf_free(real);
        fftwf_free(spectrum);
        throw std::bad_alloc();
    }
    forward = fftwf_plan_dft_r2c_1d(n, real, spectrum, FFTW_ESTIMATE);
    if (with_inverse) {
        inverse = fftwf_plan_dft_c2r_1d(n, spectrum, real, FFTW_ESTIMATE);
    }
}

RealTransform::~RealTransform()
{
    const std::lock_guard<std::mutex> hold(planner_lock());
    fftwf_destroy_plan(forward);
    if (inverse != nullptr) {
        fftwf_destroy_plan(inverse);
    }
    fftwf_free(real);
    fftwf_free(spectrum);
}
