#include "numeric/dft32.h"

#include <cmath>

#include "numeric/dft.h"
#include "numeric/vector_clones.h"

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
// its own order; the clones let the loader pick the widest vectors the
// processor has. Contraction stays off (-ffp-contract=off): no fused
// multiply-adds.
template <typename Value>
inline void forward_real(const Dft32Plan* plan, const Value* x, double* out)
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

}  // namespace

SPECTCMP_VECTOR_CLONES
void dft32_forward_real(const Dft32Plan* plan, const double* x, double* out)
{
    forward_real(plan, x, out);
}

SPECTCMP_VECTOR_CLONES
void dft32_forward_real_short(const Dft32Plan* plan, const short* x, double* out)
{
    forward_real(plan, x, out);
}
