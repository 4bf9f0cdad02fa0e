#include "tool/window.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "numeric/dft.h"
#include "numeric/vector_clones.h"

namespace {

constexpr int kThreshold = 100;
// A bin counts when |trunc(total / 32)| > 100, that is when the window's
// total is at least 32 * 101 in magnitude (dividing by 32 is exact).
constexpr double kThresholdTotal = 3232.0;

// cos(j pi / 16) for j = 0..8, correctly rounded (each within 2^-54 of the
// true value).
constexpr double kCosSixteenths[9] = {
    1.0,
    0.98078528040323044912618223613424,
    0.92387953251128675612818318939679,
    0.83146961230254523707878837761791,
    0.70710678118654752440084436210485,
    0.55557023301960222474283081394853,
    0.38268343236508977172845998403040,
    0.19509032201612826784828486847702,
    0.0,
};

// cos(2 pi j / 32) for any j >= 0, from the table by exact symmetries.
double ideal_cos(int j)
{
    j %= 32;
    if (j > 16) {
        j = 32 - j;
    }
    return j > 8 ? -kCosSixteenths[16 - j] : kCosSixteenths[j];
}

}  // namespace

void score_certifier_init(ScoreCertifier* certifier, const Dft32Plan* plan)
{
    for (int k = 0; k < 16; ++k) {
        for (int n = 0; n < 16; ++n) {
            certifier->ideal[k][n] = static_cast<float>(ideal_cos(k * (n + 1)));
        }
    }
    double deviation = 0;
    for (int k = 0; k < kBlockValues; ++k) {
        for (int n = 0; n < kBins; ++n) {
            deviation = std::fmax(deviation, std::fabs(plan->cosine[k][n] - ideal_cos(k * n)));
        }
    }
    certifier->plan_deviation = deviation;
}

// Why the integer sums decide a bin beyond doubt.
//
// Let x_m[k] be value k of the window's block in slot m, C[k][n] the plan's
// cosines (what DFT multiplies by), S_k = sum over m of x_m[k] and
// A = sum over m and k of |x_m[k]| (`sum` and `sum_abs` added up; exact
// integers, A <= 32 * 32 * 32768 = 2^25). u = 2^-53 (double), f = 2^-24
// (float).
//
// 1. Both forms compute the window's total V_n = fl(sum over m, in slot
//    order, of fl(sum over k, in order, of x_m[k] C[k][n])). Against the
//    exact R_n = sum over k of S_k C[k][n], the standard bound for sums and
//    dot products evaluated in order (|fl - exact| <= gamma_j times the sum
//    of the magnitudes, gamma_j = j u / (1 - j u)) gives, with |C| <= 1,
//    |V_n - R_n| <= (gamma_32 + gamma_31 + gamma_31 gamma_32) A < 2^-46 A.
// 2. With c(j) = cos(2 pi j / 32) exactly, and the plan's deviation
//    d >= |C[k][n] - ideal_cos(k n)| (measured at start) and
//    |ideal_cos - c| <= 2^-54: |R_n - I_n| <= (d + 2^-54) A, where
//    I_n = sum over k of S_k c(k n).
// 3. Since c(k n) = c((32 - k) n), I_n = S_0 + (-1)^n S_16 + sum for k = 1..15
//    of E_k c(k n), E_k = S_k + S_(32-k), and I_(32-n) = I_n. In float, the
//    integers S_0 +- S_16 and E_k (below 2^22) are exact, the cosines within
//    f / 2 + 2^-54 of c, and the 15 products and sums, in order, add at most
//    gamma_15 (float) A < 2^-20 A: the computed P_n is within 2^-19.9 A of I_n.
// Altogether |V_n - P_n| < (d + 2^-19.8) A. The margin below is larger
// still, (d + 2^-19) A + 2^-30, and covers the rounding of computing it and
// of the float bounds 3232 -+ margin, which are rounded outward. So
// |P_n| >= 3232 + margin means |V_n| >= 3232, the bin counts, for n and for
// 32 - n; |P_n| <= 3232 - margin means it counts for neither; anything in
// between goes to the exact spectra.
//
// Bin 0 needs no margin: C[k][0] = cos(0) = 1, and V_0, a sum of integers
// far below 2^53, is computed exactly: V_0 = S_0 + ... + S_31.
// And when A < 3232, no bin can count: |V_n| <= (1 + 2^-46) A < 3232.
namespace {

// Sixteen floats side by side, one bin each; the compiler maps them onto
// whatever vector registers the target has.
typedef float Bins16 __attribute__((vector_size(16 * sizeof(float))));
typedef int Ints16 __attribute__((vector_size(16 * sizeof(int))));

// The score of the bins the sums decide, and in `undecided` a bit for each
// bin n = 1..16 they leave open (bit n - 1; bin n stands for 32 - n too).
struct Certified {
    int score;
    unsigned undecided;
};

__attribute__((always_inline)) inline Certified certify(const ScoreCertifier* certifier,
                                                        const std::int32_t sum[kBlockValues],
                                                        const std::int32_t sum_abs[kBlockValues],
                                                        double margin_scale)
{
    std::int32_t magnitude = 0;  // A <= 2^25
    std::int32_t total = 0;
    for (int k = 0; k < kBlockValues; ++k) {
        magnitude += sum_abs[k];
        total += sum[k];
    }
    if (magnitude < 3232) {
        return Certified{0, 0};
    }
    const double margin =
        margin_scale * (static_cast<double>(magnitude) * (certifier->plan_deviation + 0x1p-19) + 0x1p-30);
    // Rounded outward: a float rounds to within 2^-24 of the value, less
    // than the 2^-22 it is moved out by first.
    const float counts_from = static_cast<float>((kThresholdTotal + margin) * (1 + 0x1p-22));
    const float fails_below = static_cast<float>((kThresholdTotal - margin) * (1 - 0x1p-22));

    // E_k for k = 1..15, and P_n for bins n = 1..16 side by side, each
    // added up in order of k; S_0 + (-1)^n S_16 to start with, exactly.
    float folded[16];
    for (int k = 1; k < 16; ++k) {
        folded[k] = static_cast<float>(sum[k] + sum[32 - k]);
    }
    const Bins16 odd_bins = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    Bins16 p = static_cast<float>(sum[0] - sum[16]) * odd_bins +
               static_cast<float>(sum[0] + sum[16]) * (1 - odd_bins);
    for (int k = 1; k < 16; ++k) {
        Bins16 w;
        __builtin_memcpy(&w, certifier->ideal[k], sizeof w);
        p = folded[k] * w + p;
    }
    const Bins16 size = p < 0 ? -p : p;
    // Bins 1..15 stand for 31..17 too, bin 16 only for itself.
    const Ints16 weight = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1};
    const Ints16 bit = {1 << 0, 1 << 1, 1 << 2,  1 << 3,  1 << 4,  1 << 5,  1 << 6,  1 << 7,
                        1 << 8, 1 << 9, 1 << 10, 1 << 11, 1 << 12, 1 << 13, 1 << 14, 1 << 15};
    const Ints16 counts = (size >= counts_from) & weight;
    const Ints16 open = (size > fails_below) & (size < counts_from) & bit;
    int weights[16];
    int bits[16];
    __builtin_memcpy(weights, &counts, sizeof weights);
    __builtin_memcpy(bits, &open, sizeof bits);
    int score = (total >= 3232 || total <= -3232) ? 1 : 0;
    unsigned undecided = 0;
    for (int n = 0; n < 16; ++n) {
        score += weights[n];
        undecided |= static_cast<unsigned>(bits[n]);
    }
    return Certified{score, undecided};
}

}  // namespace

int certified_score(const ScoreCertifier* certifier, const std::int32_t sum[kBlockValues],
                    const std::int32_t sum_abs[kBlockValues], double margin_scale)
{
    const Certified c = certify(certifier, sum, sum_abs, margin_scale);
    return c.undecided != 0 ? -1 : c.score;
}

void window_init(FileWindow* w)
{
    for (int k = 0; k < kBlockValues; ++k) {
        w->sum[k] = 0;
        w->sum_abs[k] = 0;
    }
    for (bool& ready : w->spectrum_ready) {
        ready = false;
    }
    w->exact_windows = 0;
}

void window_mean(const double history[kDepth][kBins], double mean[kBins])
{
    for (int n = 0; n < kBins; ++n) {
        mean[n] = 0;
    }
    for (int m = 0; m < kDepth; ++m) {
        for (int n = 0; n < kBins; ++n) {
            mean[n] = history[m][n] + mean[n];
        }
    }
    for (int n = 0; n < kBins; ++n) {
        mean[n] = mean[n] / 32.0;
    }
}

int window_score(const double mean[kBins])
{
    int score = 0;
    for (int n = 0; n < kBins; ++n) {
        const std::int32_t truncated = static_cast<std::int32_t>(mean[n]);
        if (std::abs(truncated) > kThreshold) {
            ++score;
        }
    }
    return score;
}

namespace {

int reference_take_block(FileWindow* w, const short block[kBlockValues], std::int64_t count)
{
    const int slot = static_cast<int>(count % kDepth);
    for (int k = 0; k < kBlockValues; ++k) {
        w->imag[k] = 0;
        w->history[slot][k] = block[k];
    }
    // Without scratch memory the transform leaves the slot as it is; the
    // comparison goes on with the sample values.
    DFT(1, kBlockValues, w->history[slot], w->imag);
    if (count < kDepth) {
        return -1;
    }
    window_mean(w->history, w->mean);
    return window_score(w->mean);
}

// Beyond this many undecided bins a window takes every block's spectrum.
constexpr int kFewBins = 3;

// Whether bin n of the window counts, from its exact total: every block's
// value of bin n computed exactly as the transform computes it (the same
// products added in the same order), added up in slot order as
// window_mean adds them.
int exact_bin_counts(const FileWindow* w, const Dft32Plan* plan, int n)
{
    double total = 0;
    for (int m = 0; m < kDepth; ++m) {
        double value = 0;
        if (w->spectrum_ready[m]) {
            value = w->history[m][n];
        } else {
            for (int k = 0; k < kBlockValues; ++k) {
                value = static_cast<double>(w->raw[m][k]) * plan->cosine[k][n] + value;
            }
        }
        total = value + total;
    }
    return std::abs(static_cast<std::int32_t>(total / 32.0)) > kThreshold ? 1 : 0;
}

// The fast form's hot loop: the sums move on by one block and the window is
// certified, all in vector registers; the clones let the loader pick the
// widest the processor has.
SPECTCMP_VECTOR_CLONES
int fast_take_block(FileWindow* w, const WindowTransform& transform, const short block[kBlockValues],
                    std::int64_t count)
{
    const int slot = static_cast<int>(count % kDepth);
    short* raw = w->raw[slot];
    if (count >= kDepth) {  // block count - 32 leaves the window
        for (int k = 0; k < kBlockValues; ++k) {
            w->sum[k] -= raw[k];
            w->sum_abs[k] -= std::abs(raw[k]);
        }
    }
    for (int k = 0; k < kBlockValues; ++k) {
        raw[k] = block[k];
        w->sum[k] += block[k];
        w->sum_abs[k] += std::abs(block[k]);
    }
    w->spectrum_ready[slot] = false;
    if (count < kDepth) {
        return -1;
    }
    const Certified certain = certify(transform.certifier, w->sum, w->sum_abs, 1.0);
    if (certain.undecided == 0) {
        return certain.score;
    }
    ++w->exact_windows;
    if (__builtin_popcount(certain.undecided) > kFewBins) {
        // Many bins on the threshold: the exact spectra of every block (each
        // transformed once, when a window first needs it) and the mean
        // rebuilt in slot order, as the reference form computes them.
        for (int m = 0; m < kDepth; ++m) {
            if (!w->spectrum_ready[m]) {
                dft32_forward_real_short(transform.plan, w->raw[m], w->history[m]);
                w->spectrum_ready[m] = true;
            }
        }
        window_mean(w->history, w->mean);
        return window_score(w->mean);
    }
    // A few bins: those bins' exact totals alone.
    int score = certain.score;
    for (int n = 1; n <= 16; ++n) {
        if ((certain.undecided >> (n - 1) & 1u) != 0) {
            score += exact_bin_counts(w, transform.plan, n);
            if (n != 16) {
                score += exact_bin_counts(w, transform.plan, 32 - n);
            }
        }
    }
    return score;
}

}  // namespace

int window_take_block(FileWindow* w, const WindowTransform& transform, const short block[kBlockValues],
                      std::int64_t count)
{
    if (transform.pipeline == kPipelineFast) {
        return fast_take_block(w, transform, block, count);
    }
    return reference_take_block(w, block, count);
}
