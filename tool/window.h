#ifndef SPECTCMP_TOOL_WINDOW_H
#define SPECTCMP_TOOL_WINDOW_H

// The window of the 32 latest spectra of one file, and its score.

constexpr int kBins = 32;   // bins of a spectrum
constexpr int kDepth = 32;  // spectra in a window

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
