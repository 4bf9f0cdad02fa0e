#ifndef SPECTCMP_TOOL_WINDOW_H
#define SPECTCMP_TOOL_WINDOW_H

// The window of the 32 latest spectra of one file, and its score.

#include <cstdint>

#include "numeric/dft32.h"
#include "tool/block.h"
#include "tool/pipeline.h"

constexpr int kBins = 32;         // bins of a spectrum
constexpr int kDepth = 32;        // spectra in a window

// Everything one file's window works on; it lives as long as one attempt.
struct FileWindow {
    double history[kDepth][kBins];  // slot s: spectrum of the latest block with count % 32 == s
    double below[kBins];            // fast form: sums of the slots below the next one
    double total[kBins];            // fast form: sums of all 32 slots
    double imag[kBlockValues];      // reference form: DFT's imaginary parts, never read
    double mean[kBins];
};

// The transform a window uses: `plan` for the fast form (never null there),
// DFT itself for the reference form (`plan` not read).
struct WindowTransform {
    Pipeline pipeline;
    const Dft32Plan* plan;
};

// Takes block `count` (0, 1, 2, ...) of the file into the window: its
// spectrum replaces slot count % 32. From block 32 on the window is
// evaluated and its score returned; before that the result is -1.
int window_take_block(FileWindow* window, const WindowTransform& transform,
                      const short block[kBlockValues], std::int64_t count);

// mean[n] = the sum of history[0..31][n], added in slot order starting from
// 0, divided by 32.0: the whole window, rebuilt from every slot.
void window_mean(const double history[kDepth][kBins], double mean[kBins]);

// The same sums, for a window whose slots change one at a time in ascending
// order. `below` carries, from one call to the next, the sums of the slots
// below `slot` (history[0][n] + ... + history[slot - 1][n], in slot order);
// it is not read when `slot` is 0. After slot `slot` has changed, this puts
// the sums of all 32 slots into `total`, added exactly as window_mean adds
// them, and moves `below` on to include slot `slot`.
void window_sums_after_change(const double history[kDepth][kBins], int slot, double below[kBins],
                              double total[kBins]);

// The mean of each bin from the window's sums.
void window_mean_from_sums(const double total[kBins], double mean[kBins]);

// The number of bins whose mean, truncated toward zero to a 32-bit integer,
// exceeds 100 in magnitude.
int window_score(const double mean[kBins]);

#endif
