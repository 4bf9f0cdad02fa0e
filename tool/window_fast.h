#ifndef SPECTCMP_TOOL_WINDOW_FAST_H
#define SPECTCMP_TOOL_WINDOW_FAST_H

// The fast form of window_take_blocks (see window.h), on transform.path.

#include <cstdint>

#include "tool/window.h"

void fast_take_blocks(FileWindow* window, const WindowTransform& transform, const short* blocks, int n,
                      std::int64_t count, int* scores);

// For the kernels. A bin counts when |trunc(total / 32)| > 100, that is
// when the window's total is at least 32 * 101 in magnitude (dividing by
// 32 is exact).
constexpr double kThresholdTotal = 3232.0;
constexpr std::int32_t kThresholdInteger = 3232;

// The fast form of window_take_blocks_bins (see window.h).
void fast_take_blocks_bins(FileWindow* window, const WindowTransform& transform, const short* blocks, int n,
                           std::int64_t count, std::uint32_t* bins);

#endif
