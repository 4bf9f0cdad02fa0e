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

// Four bins side by side; the compiler maps them onto whatever vector
// registers the target has.
typedef double Lanes __attribute__((vector_size(4 * sizeof(double))));
constexpr int kLanes = 4;
constexpr int kGroups = kDft32Length / kLanes;

// The hot loop of the exact transform. DFT sums, for bin i, (x[k] c - 0 s)
// + sum over k in ascending order; with a zero imaginary input the product
// 0 s is a zero, and subtracting it changes at most the sign of a zero, so
// x[k] c + sum is the same sum. The loop runs over the bins inside the loop
// over k, so the 32 independent sums stay in vector registers (eight groups
// of four) while each keeps its own order; the clones let the loader pick
// the widest vectors the processor has. Contraction stays off
// (-ffp-contract=off): no fused multiply-adds.
template <typename Value>
inline void forward_real(const Dft32Plan* plan, const Value* x, double* out)
{
    Lanes sum[kGroups] = {};
    for (int k = 0; k < kDft32Length; ++k) {
        const double xk = static_cast<double>(x[k]);
        const Lanes xs = {xk, xk, xk, xk};
        const double* c = plan->cosine[k];
#pragma GCC unroll 8
        for (int g = 0; g < kGroups; ++g) {
            Lanes cg;
            __builtin_memcpy(&cg, c + g * kLanes, sizeof cg);
            sum[g] = xs * cg + sum[g];
        }
    }
#pragma GCC unroll 8
    for (int g = 0; g < kGroups; ++g) {
        __builtin_memcpy(out + g * kLanes, &sum[g], sizeof(Lanes));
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
