#ifndef SPECTCMP_TOOL_WINDOW_H
#define SPECTCMP_TOOL_WINDOW_H

// The window of the 32 latest spectra of one file, and its score.

#include <cstdint>

#include "numeric/dft32.h"
#include "numeric/vector_path.h"
#include "tool/block.h"
#include "tool/pipeline.h"

constexpr int kBins = 32;         // bins of a spectrum
constexpr int kDepth = 32;        // spectra in a window
constexpr int kSpectrumCache = 32;  // whole spectra kept by their blocks' values

// What the fast form needs to decide a window's score without the exact
// spectra: built once from the transform's plan, never changed.
struct ScoreCertifier {
    // ideal[k][n] = cos(2 pi k (n + 1) / 32) for k = 1..15 and bins
    // n + 1 = 1..16 (row 0 unused), rounded to float.
    float ideal[16][16];
    // The same, each repeated sixteen times: ready-made vector operands
    // for the paths that certify sixteen, eight or four windows at once.
    alignas(64) float ideal_lanes[16][16][16];
    // The ideal cosines in double (within 2^-54 of the true values), for
    // the second look: exact[k][n] = cos(2 pi k (n + 1) / 32).
    double exact[16][16];
    // The largest distance between a cosine of the plan and the ideal one:
    // the plan's pi is 3.141592654, not the full-precision value.
    double plan_deviation;
    // The third look (see window_fast_kernel.h): deviation[k][j] = the
    // plan's cosine C[k][n] less the ideal one in double, rounded to float,
    // for bin n = j + 1 (j < 16) and n = 47 - j (j = 16..30; lane 31 is 0),
    // and the factor of its margin, 2^-46 + 2^-18 times the largest
    // |deviation|, rounded up by 2^-40.
    alignas(64) float deviation[kBlockValues][kBins];
    // deviation_pair[k][j] for k = 1..15: the difference of the deviations
    // of k and 32 - k, each exact in double, rounded to double and then to
    // float (lane 31 is 0), for windows where S_(32 - k) = -S_k.
    alignas(64) float deviation_pair[16][kBins];
    double third_factor;
    // Where the bounds start when windows are certified several at once:
    // 3232 plus and minus the constant part of their margin, rounded
    // outward.
    float group_counts_from;
    float group_fails_below;
    // The same for the bins whose ideal totals are integers (8 and 16): an
    // ideal total of at least `exact_counts_from` in magnitude counts, one
    // of at most `exact_fails_below` does not.
    std::int32_t exact_counts_from;
    std::int32_t exact_fails_below;
};

void score_certifier_init(ScoreCertifier* certifier, const Dft32Plan* plan);

// The fast form's plan and certifier, made once, at first use; null when
// the plan cannot be made (the comparison then takes the reference form).
struct FastTables {
    Dft32Plan plan;
    ScoreCertifier certifier;
};
const FastTables* fast_tables();

// The exact means of up to eight bins that windows keep needing (the bins
// the certification leaves open, window after window), kept side by side:
// each slot's bins of its block's spectrum, and the running sums of the
// slots in slot order, as the mean adds them.
constexpr int kFocusBins = 8;
struct ExactFocus {
    int bins[kFocusBins];     // the bins; the last repeated to fill the eight
    std::uint32_t mask;       // bit i: bin i is one of them (0: no focus yet)
    alignas(64) double cosine[kBlockValues][kFocusBins];   // the plan's, of those bins
    alignas(64) double spectra[kDepth][kFocusBins];       // slot s: those bins of raw[s]'s spectrum
    alignas(64) double sums[kDepth + 1][kFocusBins];      // sums[m]: spectra[0..m - 1] added from 0
    std::uint32_t ready;      // bit s: spectra[s] holds raw[s]'s
    int valid;                // sums[0..valid] hold
    std::uint32_t counts;     // bit i: bin i's mean counts (valid when `valid` is 32)
};

// Everything one file's window works on; it lives as long as one attempt.
struct FileWindow {
    double history[kDepth][kBins];  // slot s: spectrum of the latest block with count % 32 == s
    double imag[kBlockValues];      // reference form: DFT's imaginary parts, never read
    double mean[kBins];
    // The fast form: the window's blocks as they were read, the spectra
    // only when a window needs them, and exact integer sums.
    alignas(64) short raw[kDepth][kBlockValues];  // slot s: the latest block with count % 32 == s
    // Bit s: raw[s] has not changed since the exact means last looked at
    // it; where it has, what they keep of slot s and beyond is stale.
    std::uint32_t spectrum_ready;
    std::uint32_t history_ready;  // bit s: history[s] is raw[s]'s whole spectrum
    // The whole spectra of the latest blocks transformed, by a hash of
    // their values (bit e of spectrum_cached: entry e holds one), so that a
    // block that comes again takes its spectrum from here.
    alignas(64) short cached_block[kSpectrumCache][kBlockValues];
    alignas(64) double cached_spectrum[kSpectrumCache][kBins];
    std::uint32_t spectrum_cached;
    ExactFocus focus;
    // While the window fills: sum over its blocks of value k. Afterwards,
    // the sums of window sum_at (-1: none), kept while windows are left
    // open one after another.
    alignas(64) std::int32_t sum[kBlockValues];
    std::int64_t sum_at;
    // Slot s's sum of |x| (for the third look), where bit s of
    // magnitude_ready is set.
    std::int32_t slot_magnitude[kDepth];
    std::uint32_t magnitude_ready;
    // The same folded (once it is full, only these are kept): sum[0], then
    // sum[k] + sum[32 - k] for k = 1..15; and sum[16].
    alignas(64) std::int32_t folded_sum[16];
    std::int32_t sum16;
    // Slot s's block folded (x_0, then x_k + x_(32 - k)), in the order of
    // the path's vectors, so that a block leaving the window need not be
    // folded again.
    alignas(64) std::int32_t folded_ring[kDepth][16];
    // Bin i's exact means were last made outside the focus at the
    // exact_windows'th window that needed exact means (long ago at first).
    std::int64_t side_at[kBins];
    std::int64_t exact_windows;       // windows that needed the exact spectra (for tests)
    std::int64_t side_windows;        // windows with bins whose means were made outside the focus (for tests)
    std::int64_t second_looks;        // windows the float certification left open (for tests)
    std::int64_t open_score_at;       // the last window decided after it was left open (-1: none)
    std::int64_t exact_at;            // the last window that needed exact means (-1: none)
    std::uint32_t open_result;        // its score, or its bins where the window gives bins
};

// Makes the window empty, before an attempt's first block.
void window_init(FileWindow* window);

// The transform a window uses: `plan` and `certifier` for the fast form
// (never null there), DFT itself for the reference form (neither read).
// `path` is the fast form's vector path (one the processor supports);
// `margin_scale` scales its safety margins: 1 in the programs, 0 in a test
// that shows the margins are needed (`third_margin_scale` the third look's
// alone).
struct WindowTransform {
    Pipeline pipeline;
    const Dft32Plan* plan;
    const ScoreCertifier* certifier;
    VectorPath path = vector_path_active();
    double margin_scale = 1.0;
    double third_margin_scale = 1.0;  // the same for the third look's margin alone
};

// The transform of the given form on the vector path in use: the fast
// form's plan and certifier; the reference form where the fast form's
// plan cannot be made.
WindowTransform window_transform(Pipeline pipeline);

// Takes block `count` (0, 1, 2, ...) of the file into the window: it
// replaces slot count % 32. From block 32 on the window is evaluated and
// its score returned; before that the result is -1. Both forms give the
// same score for every window: the reference form from every block's
// spectrum through DFT and the mean rebuilt from all 32 slots, the fast form
// from the integer sums wherever they decide every bin beyond doubt, and
// otherwise from the same spectra and means as the reference form.
int window_take_block(FileWindow* window, const WindowTransform& transform,
                      const short block[kBlockValues], std::int64_t count);

// The same for `n` consecutive blocks, `blocks` holding n * 32 values, the
// first of them block `count`: scores[i] is block count + i's result.
void window_take_blocks(FileWindow* window, const WindowTransform& transform, const short* blocks, int n,
                        std::int64_t count, int* scores);

// The same as window_take_blocks, but bins[i] holds the bins that count in
// block count + i's window (bit n: bin n counts), where window_take_blocks
// gives their number: the reference form from its means, the fast form
// from its kernels' decisions, at their cost. Before block 32, 0. A window
// takes its blocks one way or the other for the whole attempt.
void window_take_blocks_bins(FileWindow* window, const WindowTransform& transform, const short* blocks, int n,
                             std::int64_t count, std::uint32_t* bins);

// mean[n] = the sum of history[0..31][n], added in slot order starting from
// 0, divided by 32.0: the whole window, rebuilt from every slot.
void window_mean(const double history[kDepth][kBins], double mean[kBins]);

// The number of bins whose mean, truncated toward zero to a 32-bit integer,
// exceeds 100 in magnitude.
int window_score(const double mean[kBins]);

// The bins that count (bit n: bin n), as window_score counts them.
std::uint32_t window_bins(const double mean[kBins]);

#endif
