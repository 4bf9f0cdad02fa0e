#ifndef SPECTCMP_TOOL_KERNELS_KERNELS_H
#define SPECTCMP_TOOL_KERNELS_KERNELS_H

// The fast window's kernels, one file per vector path in this folder:
// window_fast_generic.cpp, window_fast_avx2.cpp and window_fast_avx512.cpp,
// around what they share and its proof (window_fast_kernel.h). They use
// the window's headers; of tool/, only the dispatch (window_fast.cpp)
// uses them.

#include <cstdint>

#include "tool/window_fast.h"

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

// The same kernels giving bins, as fast_take_blocks_bins.
void take_blocks_bins_generic(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                              std::int64_t count, std::uint32_t* bins);
void take_blocks_bins_avx2(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                           std::int64_t count, std::uint32_t* bins);
void take_blocks_bins_avx512(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                             std::int64_t count, std::uint32_t* bins);

#endif
