#include "tool/window.h"

#include <cstdint>
#include <cstdlib>

#include "numeric/dft.h"
#include "tool/window_fast.h"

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
    w->whole_valid = 0;
    for (double& sum : w->whole_sums[0]) {
        sum = 0;
    }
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
    w->exact_windows = 0;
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

}  // namespace

int window_take_block(FileWindow* w, const WindowTransform& transform, const short block[kBlockValues],
                      std::int64_t count)
{
    int score = -1;
    window_take_blocks(w, transform, block, 1, count, &score);
    return score;
}

void window_take_blocks_bins(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                             std::int64_t count, std::uint32_t* bins)
{
    if (transform.pipeline == kPipelineFast) {
        fast_take_blocks_bins(w, transform, blocks, n, count, bins);
        return;
    }
    for (int i = 0; i < n; ++i) {
        bins[i] = reference_take_block(w, blocks + i * kBlockValues, count + i) < 0 ? 0 : window_bins(w->mean);
    }
}

void window_take_blocks(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                        std::int64_t count, int* scores)
{
    if (transform.pipeline == kPipelineFast) {
        fast_take_blocks(w, transform, blocks, n, count, scores);
        return;
    }
    for (int i = 0; i < n; ++i) {
        scores[i] = reference_take_block(w, blocks + i * kBlockValues, count + i);
    }
}
