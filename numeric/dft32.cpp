#include "numeric/dft32.h"

#include <cmath>

#include "numeric/dft.h"
#include "numeric/vector_path.h"
#include "numeric/vector_targets.h"

int dft32_plan_init(Dft32Plan* plan)
{
    for (int i = 0; i < kDft32Length; ++i) {
        const double step = dft_angle_step(1, i, kDft32Length);
        for (int k = 0; k < kDft32Length; ++k) {
            // Through a volatile, so that no compiler folds the cosine of a
            // constant into a value the maths library would not give: the
            // table must hold what DFT's own calls of cos return.
            volatile double angle = static_cast<double>(k) * step;
            plan->cosine[k][i] = std::cos(angle);
        }
    }
    return 1;
}

namespace {

// The hot loop of the exact transform. DFT sums, for bin i, (x[k] c - 0 s)
// + sum over k in ascending order; with a zero imaginary input the product
// 0 s is a zero, and subtracting it changes at most the sign of a zero, so
// x[k] c + sum is the same sum. The loop runs over the bins inside the loop
// over k, so the 32 independent sums fill vector registers while each keeps
// its own order. Contraction stays off (-ffp-contract=off): no fused
// multiply-adds, on any vector path.
template <typename Value>
__attribute__((always_inline)) inline void forward_real(const Dft32Plan* plan, const Value* x, double* out)
{
    double sum[kDft32Length] = {};
    for (int k = 0; k < kDft32Length; ++k) {
        const double xk = static_cast<double>(x[k]);
        const double* c = plan->cosine[k];
        for (int i = 0; i < kDft32Length; ++i) {
            sum[i] = xk * c[i] + sum[i];
        }
    }
    for (int i = 0; i < kDft32Length; ++i) {
        out[i] = sum[i];
    }
}

template <typename Value>
void forward_generic(const Dft32Plan* plan, const Value* x, double* out)
{
    forward_real(plan, x, out);
}

#if SPECTCMP_X86_VECTOR_PATHS
template <typename Value>
SPECTCMP_TARGET_AVX2 void forward_avx2(const Dft32Plan* plan, const Value* x, double* out)
{
    forward_real(plan, x, out);
}

template <typename Value>
SPECTCMP_TARGET_AVX512 void forward_avx512(const Dft32Plan* plan, const Value* x, double* out)
{
    forward_real(plan, x, out);
}
#endif

// The transform on each vector path, indexed by the path; a path this
// build has no code for is never in use, and its row is the plain C++ one.
template <typename Value>
using Forward = void (*)(const Dft32Plan* plan, const Value* x, double* out);

template <typename Value>
constexpr Forward<Value> kForward[kVectorPaths] = {
#if SPECTCMP_X86_VECTOR_PATHS
    forward_generic<Value>, forward_avx2<Value>, forward_avx512<Value>,
#else
    forward_generic<Value>, forward_generic<Value>, forward_generic<Value>,
#endif
};

template <typename Value>
void forward_on(VectorPath path, const Dft32Plan* plan, const Value* x, double* out)
{
    kForward<Value>[path](plan, x, out);
}

}  // namespace

void dft32_forward_real(const Dft32Plan* plan, const double* x, double* out)
{
    forward_on(vector_path_active(), plan, x, out);
}

void dft32_forward_real_short(const Dft32Plan* plan, const short* x, double* out)
{
    forward_on(vector_path_active(), plan, x, out);
}

void dft32_forward_real_on(VectorPath path, const Dft32Plan* plan, const double* x, double* out)
{
    forward_on(path, plan, x, out);
}

double dft32_forward_real_bin(const Dft32Plan* plan, const short* x, int i)
{
    double sum = 0;
    for (int k = 0; k < kDft32Length; ++k) {
        sum = static_cast<double>(x[k]) * plan->cosine[k][i] + sum;
    }
    return sum;
}

void dft32_forward_real_bins4(const Dft32Plan* plan, const short* x, const int bin[4], double out[4])
{
    double sum[4] = {};
    for (int k = 0; k < kDft32Length; ++k) {
        const double xk = static_cast<double>(x[k]);
        for (int j = 0; j < 4; ++j) {
            sum[j] = xk * plan->cosine[k][bin[j]] + sum[j];
        }
    }
    for (int j = 0; j < 4; ++j) {
        out[j] = sum[j];
    }
}

void dft32_forward_real_short_on(VectorPath path, const Dft32Plan* plan, const short* x, double* out)
{
    forward_on(path, plan, x, out);
}
