// The fast form of the window: the certifier its kernels decide scores
// with, the exact spectra for the rare window they leave open, and the
// choice of kernel. The kernels, one file per vector path, are
// window_fast_generic.cpp, window_fast_avx2.cpp and window_fast_avx512.cpp;
// what they share, and the proof, is in window_fast_kernel.h.

#include "tool/window_fast.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "numeric/vector_targets.h"

namespace {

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

// The nearest float at or above v, and at or below it.
float rounded_up(double v)
{
    const float f = static_cast<float>(v);
    return f < v ? std::nextafter(f, 1e30f) : f;
}

float rounded_down(double v)
{
    const float f = static_cast<float>(v);
    return f > v ? std::nextafter(f, -1e30f) : f;
}

}  // namespace

void score_certifier_init(ScoreCertifier* certifier, const Dft32Plan* plan)
{
    for (int k = 0; k < 16; ++k) {
        for (int n = 0; n < 16; ++n) {
            certifier->exact[k][n] = ideal_cos(k * (n + 1));
            certifier->ideal[k][n] = static_cast<float>(certifier->exact[k][n]);
            for (float& lane : certifier->ideal_lanes[k][n]) {
                lane = certifier->ideal[k][n];
            }
        }
    }
    double deviation = 0;
    for (int k = 0; k < kBlockValues; ++k) {
        for (int n = 0; n < kBins; ++n) {
            deviation = std::fmax(deviation, std::fabs(plan->cosine[k][n] - ideal_cos(k * n)));
        }
    }
    certifier->plan_deviation = deviation;
    // The constant part of the float margin, and the margin of the integer
    // bins (see the proof in window_fast_kernel.h).
    const double exact_pad = (deviation + 0x1p-54) * 0x1p25 + 0x1p-21;
    const double pad = exact_pad + 0x1p-11;
    certifier->group_counts_from = rounded_up(kThresholdTotal + pad);
    certifier->group_fails_below = rounded_down(kThresholdTotal - pad);
    certifier->exact_counts_from = static_cast<std::int32_t>(std::floor(kThresholdTotal + exact_pad)) + 1;
    certifier->exact_fails_below = static_cast<std::int32_t>(std::ceil(kThresholdTotal - exact_pad)) - 1;
}

const FastTables* fast_tables()
{
    static const FastTables* const tables = []() -> const FastTables* {
        static FastTables t;
        if (dft32_plan_init(&t.plan) != 1) {
            return nullptr;
        }
        score_certifier_init(&t.certifier, &t.plan);
        return &t;
    }();
    return tables;
}

// The bins the second look leaves open take their exact means, as the
// reference form computes them: each bin of each block's spectrum summed
// over k in order (dft32_forward_real_bin, bit for bit what the whole
// transform gives for that bin), and the window's bins added in slot order
// from 0. Only the open bins are computed, and what a window shares with
// the windows before it is kept: a bin of a block's spectrum while the
// block stays in its slot, and the running sums of the slots before the
// first one that changed, which are the very partial sums the slot-order
// addition makes (same operands, same order, same roundings). The other
// bins were decided beyond doubt; their count is `score`.
int exact_spectra_score(FileWindow* w, const WindowTransform& transform, unsigned open, int score)
{
    ++w->exact_windows;
    const std::uint32_t changed = ~w->spectrum_ready;
    if (changed != 0) {
        for (std::uint32_t c = changed; c != 0; c &= c - 1) {
            w->bins_ready[__builtin_ctz(c)] = 0;
        }
        const int first = __builtin_ctz(changed);
        for (int i = 0; i < kBins; ++i) {
            w->prefix_valid[i] = static_cast<std::uint8_t>(std::min<int>(w->prefix_valid[i], first));
        }
        w->spectrum_ready = ~0u;
        w->mean_ready = 0;
    }
    std::uint32_t bins = 0;  // bit n - 1 of `open` stands for bins n and 32 - n (16 for itself)
    for (unsigned o = open; o != 0; o &= o - 1) {
        const int n = __builtin_ctz(o) + 1;
        bins |= (1u << n) | (n < 16 ? 1u << (32 - n) : 0u);
    }
    const std::uint32_t wanted = bins;
    // Four bins at a time, so that four chains of additions run side by
    // side (a short last group repeats its last bin). From the first slot
    // any of them needs on, every slot's bins are made or kept and the
    // running sums are made anew: a bin or a sum made again is the same.
    for (bins &= ~w->mean_ready; bins != 0;) {
        int bin[4];
        int from = kDepth;
        for (int j = 0; j < 4; ++j) {
            bin[j] = bins != 0 ? __builtin_ctz(bins) : bin[j - 1];
            bins &= bins - 1;
            from = std::min<int>(from, w->prefix_valid[bin[j]]);
        }
        const std::uint32_t group = 1u << bin[0] | 1u << bin[1] | 1u << bin[2] | 1u << bin[3];
        double sum[4];
        for (int j = 0; j < 4; ++j) {
            sum[j] = w->prefix[bin[j]][from];
        }
        for (int m = from; m < kDepth; ++m) {
            double* spectrum = w->history[m];
            if ((w->bins_ready[m] & group) != group) {
                double made[4];
                dft32_forward_real_bins4(transform.plan, w->raw[m], bin, made);
                for (int j = 0; j < 4; ++j) {
                    spectrum[bin[j]] = made[j];
                }
                w->bins_ready[m] |= group;
            }
            for (int j = 0; j < 4; ++j) {
                sum[j] = spectrum[bin[j]] + sum[j];
                w->prefix[bin[j]][m + 1] = sum[j];
            }
        }
        for (int j = 0; j < 4; ++j) {
            const std::int32_t truncated = static_cast<std::int32_t>(sum[j] / 32.0);
            w->prefix_valid[bin[j]] = kDepth;
            w->mean_counts = (w->mean_counts & ~(1u << bin[j])) | (truncated > 100 || truncated < -100 ? 1u << bin[j] : 0u);
        }
        w->mean_ready |= group;
    }
    return score + __builtin_popcount(wanted & w->mean_counts);
}

void fast_take_blocks(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                      std::int64_t count, int* scores)
{
#if SPECTCMP_X86_VECTOR_PATHS
    if (transform.path == kVectorAvx512) {
        take_blocks_avx512(w, transform, blocks, n, count, scores);
        return;
    }
    if (transform.path == kVectorAvx2) {
        take_blocks_avx2(w, transform, blocks, n, count, scores);
        return;
    }
#endif
    take_blocks_generic(w, transform, blocks, n, count, scores);
}
