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

// One kernel per vector path, each in a file of its own, compiled for that
// path's instructions: the blocks into the window and their scores, as
// fast_take_blocks. The AVX kernels exist only where the compiler can build
// them (SPECTCMP_X86_VECTOR_PATHS).
void take_blocks_generic(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                         std::int64_t count, int* scores);
void take_blocks_avx2(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                      std::int64_t count, int* scores);
void take_blocks_avx512(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                        std::int64_t count, int* scores);

// The fast form of window_take_blocks_bins (see window.h), and its kernels.
void fast_take_blocks_bins(FileWindow* window, const WindowTransform& transform, const short* blocks, int n,
                           std::int64_t count, std::uint32_t* bins);
void take_blocks_bins_generic(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                              std::int64_t count, std::uint32_t* bins);
void take_blocks_bins_avx2(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                           std::int64_t count, std::uint32_t* bins);
void take_blocks_bins_avx512(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                             std::int64_t count, std::uint32_t* bins);

#endif
