#include "tool/window.h"

#include <cstdint>
#include <cstdlib>

#include "numeric/dft.h"
#include "numeric/vector_clones.h"

namespace {

constexpr int kThreshold = 100;

}  // namespace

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

namespace {

// Four bins side by side; the compiler maps them onto whatever vector
// registers the target has.
typedef double Lanes __attribute__((vector_size(4 * sizeof(double))));
constexpr int kLanes = 4;
constexpr int kGroups = kBins / kLanes;

}  // namespace

// The running sum starts from the slots below `slot`, whose sums still hold,
// and adds slot after slot exactly as window_mean does: slot m plus the sum
// of the slots below it. The bins are independent, so adding four of them at
// once reorders no sum, and the running sums stay in registers throughout.
SPECTCMP_VECTOR_CLONES
void window_sums_after_change(const double history[kDepth][kBins], int slot, double below[kBins],
                              double total[kBins])
{
    Lanes running[kGroups];
#pragma GCC unroll 8
    for (int g = 0; g < kGroups; ++g) {
        Lanes row;
        __builtin_memcpy(&row, &history[slot][g * kLanes], sizeof row);
        Lanes sum = {};
        if (slot > 0) {
            __builtin_memcpy(&sum, &below[g * kLanes], sizeof sum);
        }
        running[g] = row + sum;
        __builtin_memcpy(&below[g * kLanes], &running[g], sizeof row);
    }
    for (int m = slot + 1; m < kDepth; ++m) {
#pragma GCC unroll 8
        for (int g = 0; g < kGroups; ++g) {
            Lanes row;
            __builtin_memcpy(&row, &history[m][g * kLanes], sizeof row);
            running[g] = row + running[g];
        }
    }
#pragma GCC unroll 8
    for (int g = 0; g < kGroups; ++g) {
        __builtin_memcpy(&total[g * kLanes], &running[g], sizeof(Lanes));
    }
}

void window_mean_from_sums(const double total[kBins], double mean[kBins])
{
    for (int n = 0; n < kBins; ++n) {
        mean[n] = total[n] / 32.0;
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

// Puts the spectrum of `block` into slot `slot`.
void transform_block(FileWindow* w, const WindowTransform& transform, const short block[kBlockValues],
                     int slot)
{
    if (transform.pipeline == kPipelineFast) {
        double x[kBlockValues];
        for (int k = 0; k < kBlockValues; ++k) {
            x[k] = block[k];
        }
        dft32_forward_real(transform.plan, x, w->history[slot]);
        return;
    }
    for (int k = 0; k < kBlockValues; ++k) {
        w->imag[k] = 0;
        w->history[slot][k] = block[k];
    }
    // Without scratch memory the transform leaves the slot as it is; the
    // comparison goes on with the sample values.
    DFT(1, kBlockValues, w->history[slot], w->imag);
}

}  // namespace

int window_take_block(FileWindow* w, const WindowTransform& transform, const short block[kBlockValues],
                      std::int64_t count)
{
    const int slot = static_cast<int>(count % kDepth);
    transform_block(w, transform, block, slot);
    if (count < kDepth) {
        return -1;
    }
    if (transform.pipeline == kPipelineFast) {
        // Slots are replaced in ascending order, one per block, so the sums
        // below `slot` still hold from the previous window; the first window
        // comes at slot 0.
        window_sums_after_change(w->history, slot, w->below, w->total);
        window_mean_from_sums(w->total, w->mean);
    } else {
        window_mean(w->history, w->mean);
    }
    return window_score(w->mean);
}
