// The window's spectra and means as the reference form computes them, and
// its score from them: what both forms, and every kernel, share. It calls
// nothing of the window above it (window.cpp, window_fast.cpp, the
// kernels).

#include "tool/window.h"

#include <cstdint>
#include <cstdlib>


namespace {

constexpr int kThreshold = 100;

}  // namespace

void window_init(FileWindow* w)
{
    for (int k = 0; k < kBlockValues; ++k) {
        w->sum[k] = 0;
    }
    w->spectrum_ready = 0;
    w->history_ready = 0;
    w->spectrum_cached = 0;
    w->focus.mask = 0;
    w->focus.ready = 0;
    w->focus.valid = 0;
    w->focus.counts = 0;
    for (double& sum : w->focus.sums[0]) {
        sum = 0;
    }
    w->sum_at = -1;
    w->magnitude_ready = 0;
    for (std::int64_t& at : w->side_at) {
        at = -(std::int64_t{1} << 40);
    }
    w->exact_windows = 0;
    w->side_windows = 0;
    w->second_looks = 0;
    w->open_score_at = -1;
    w->exact_at = -1;
    w->open_result = 0;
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

std::uint32_t window_bins(const double mean[kBins])
{
    std::uint32_t bins = 0;
    for (int n = 0; n < kBins; ++n) {
        const std::int32_t truncated = static_cast<std::int32_t>(mean[n]);
        if (std::abs(truncated) > kThreshold) {
            bins |= 1u << n;
        }
    }
    return bins;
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
