#include "numeric/dft32.h"

#include "numeric/dft.h"
#include "numeric/vector_clones.h"

int dft32_plan_init(Dft32Plan* plan)
{
    // The transform of a unit impulse at k holds, in real bin i, exactly the
    // cosine DFT multiplies input k by for bin i: every other term is a zero.
    // Taking the table from DFT itself keeps the two bit for bit alike.
    for (int k = 0; k < kDft32Length; ++k) {
        double re[kDft32Length] = {};
        double im[kDft32Length] = {};
        re[k] = 1.0;
        if (DFT(1, kDft32Length, re, im) != 1) {
            return 0;
        }
        for (int i = 0; i < kDft32Length; ++i) {
            plan->cosine[k][i] = re[i];
        }
    }
    return 1;
}

// The hot loop of the comparison. DFT sums, for bin i, (x[k] c - 0 s) + sum
// over k in ascending order; with a zero imaginary input the product 0 s is a
// zero, and subtracting it changes at most the sign of a zero, so x[k] c +
// sum is the same sum. The loop runs over the bins inside the loop over k,
// so the 32 independent sums fill vector registers while each keeps its own
// order; the clones let the loader pick the widest vectors the processor has.
// Contraction stays off (-ffp-contract=off): no fused multiply-adds.
SPECTCMP_VECTOR_CLONES
void dft32_forward_real(const Dft32Plan* plan, const double* x, double* out)
{
    double sum[kDft32Length] = {};
    for (int k = 0; k < kDft32Length; ++k) {
        const double xk = x[k];
        const double* c = plan->cosine[k];
        for (int i = 0; i < kDft32Length; ++i) {
            sum[i] = xk * c[i] + sum[i];
        }
    }
    for (int i = 0; i < kDft32Length; ++i) {
        out[i] = sum[i];
    }
}

