#include "tool/window.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "numeric/dft.h"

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
            certifier->ideal[k][n] = ideal_cos(k * (n + 1));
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
// integers, A <= 32 * 32 * 32768 = 2^25). u = 2^-53.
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
//    of E_k c(k n), E_k = S_k + S_(32-k); and I_(32-n) = I_n. The computed
//    P_n (16 exact integers times doubles, added in order) is within
//    gamma_16 A + 2^-54 A < 2^-48 A of I_n.
// Altogether |V_n - P_n| < (d + 2^-45) A. The margin below is larger still,
// (d + 2^-44) A + 2^-30, which also covers the rounding of computing the
// margin and the bounds 3232 -+ margin themselves (at most 2^-40 here).
// So |P_n| >= 3232 + margin means |V_n| >= 3232, the bin counts, for n and
// for 32 - n; |P_n| <= 3232 - margin means it counts for neither.
//
// Bin 0 needs no margin: C[k][0] = cos(0) = 1, and V_0, a sum of integers
// far below 2^53, is computed exactly: V_0 = S_0 + ... + S_31.
// And when A < 3232, no bin can count: |V_n| <= (1 + 2^-46) A < 3232.
int certified_score(const ScoreCertifier* certifier, const std::int32_t sum[kBlockValues],
                    const std::int32_t sum_abs[kBlockValues], double margin_scale)
{
    std::int64_t magnitude = 0;
    std::int64_t total = 0;
    for (int k = 0; k < kBlockValues; ++k) {
        magnitude += sum_abs[k];
        total += sum[k];
    }
    if (magnitude < 3232) {
        return 0;
    }
    const double margin =
        margin_scale * (static_cast<double>(magnitude) * (certifier->plan_deviation + 0x1p-44) + 0x1p-30);
    const double counts_from = kThresholdTotal + margin;
    const double fails_below = kThresholdTotal - margin;

    double folded[16];  // E_k for k = 1..15
    for (int k = 1; k < 16; ++k) {
        folded[k] = static_cast<double>(sum[k] + sum[32 - k]);
    }
    const double s0 = sum[0];
    const double s16 = sum[16];

    int score = (total >= 3232 || total <= -3232) ? 1 : 0;
    for (int n = 1; n <= 16; ++n) {
        double p = (n % 2 == 0) ? s0 + s16 : s0 - s16;
        for (int k = 1; k < 16; ++k) {
            p = folded[k] * certifier->ideal[k][n - 1] + p;
        }
        const double size = std::fabs(p);
        if (size >= counts_from) {
            score += n == 16 ? 1 : 2;
        } else if (!(size <= fails_below)) {
            return -1;  // too close to call from the sums
        }
    }
    return score;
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
    const int certain = certified_score(transform.certifier, w->sum, w->sum_abs);
    if (certain >= 0) {
        return certain;
    }
    // Too close to call: the exact spectra (each block's transformed once,
    // when a window first needs it) and the mean rebuilt in slot order, as
    // the reference form computes them.
    ++w->exact_windows;
    for (int m = 0; m < kDepth; ++m) {
        if (!w->spectrum_ready[m]) {
            dft32_forward_real_short(transform.plan, w->raw[m], w->history[m]);
            w->spectrum_ready[m] = true;
        }
    }
    window_mean(w->history, w->mean);
    return window_score(w->mean);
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
