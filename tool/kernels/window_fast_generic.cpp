// The generic path of the fast window: plain C++ vectors that the
// compiler maps onto whatever the target has (SSE2 on x86-64, with its
// pairwise multiply-add for the fold), four windows at once. Compiled for
// the build's own target: no target region.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tool/kernels/kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tool/kernels/window_fast_kernel.h"

namespace {

__attribute__((noinline)) int score_left_open_generic(FileWindow* w, const WindowTransform& transform,
                                                std::int64_t window, const Certified* first)
{
    return score_left_open<2>(w, transform, window, first);
}

// Four windows side by side in plain C++ vectors (one SSE2 register each):
// what the generic path certifies at once.
typedef std::int32_t Ints4 __attribute__((vector_size(4 * sizeof(std::int32_t))));
typedef float Floats4 __attribute__((vector_size(4 * sizeof(float))));
typedef short Shorts8 __attribute__((vector_size(8 * sizeof(short))));
typedef std::int32_t Ints8Plain __attribute__((vector_size(8 * sizeof(std::int32_t))));

// A block's folded values in four vectors: (x_0, E_1, E_2, E_3), then
// E_4 .. E_7, E_8 .. E_11 and E_12 .. E_15, E_k = x_k + x_(32-k), exact.
#if defined(__SSE2__)
// With SSE2 (every x86-64 processor): the partners x_16, x_31 .. x_17 are
// lined up beside x_0 .. x_15 in 16-bit lanes (each half of the second
// half reversed and shifted up one lane, x_16 and x_24 put in the first),
// and each pair multiplied by 1 and added (x_16 by 0).
__attribute__((always_inline)) inline void fold_block4(const short* in, Ints4 out[4])
{
    const __m128i* v = reinterpret_cast<const __m128i*>(in);
    const __m128i first = _mm_loadu_si128(v);
    const __m128i second = _mm_loadu_si128(v + 1);
    auto reversed = [](__m128i a) {  // lanes 7 .. 0 of a
        return _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0x1b), 0x1b), 0x4e);
    };
    // (x_16, x_31 .. x_25) and (x_24, x_23 .. x_17).
    const __m128i partner_low = _mm_insert_epi16(_mm_slli_si128(reversed(_mm_loadu_si128(v + 3)), 2), in[16], 0);
    const __m128i partner_high = _mm_insert_epi16(_mm_slli_si128(reversed(_mm_loadu_si128(v + 2)), 2), in[24], 0);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i first_weights = _mm_setr_epi16(1, 0, 1, 1, 1, 1, 1, 1);
    const __m128i folded[4] = {
        _mm_madd_epi16(_mm_unpacklo_epi16(first, partner_low), first_weights),
        _mm_madd_epi16(_mm_unpackhi_epi16(first, partner_low), ones),
        _mm_madd_epi16(_mm_unpacklo_epi16(second, partner_high), ones),
        _mm_madd_epi16(_mm_unpackhi_epi16(second, partner_high), ones),
    };
    __builtin_memcpy(out, folded, sizeof folded);
}
#else
// In plain C++ vectors: the values widened to 32 bits, x_31 .. x_17 taken
// from the lanes of x[7] .. x[4].
__attribute__((always_inline)) inline void fold_block4(const short* in, Ints4 out[4])
{
    Ints4 x[8];
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        Shorts8 a;
        __builtin_memcpy(&a, in + 8 * q, sizeof a);
        const Ints8Plain wide = __builtin_convertvector(a, Ints8Plain);
        __builtin_memcpy(&x[2 * q], &wide, sizeof wide);
    }
    const Ints4 zero = x[0] - x[0];
    out[0] = x[0] + __builtin_shufflevector(x[7], zero, 4, 3, 2, 1);
    out[1] = x[1] + __builtin_shufflevector(x[7], x[6], 0, 7, 6, 5);
    out[2] = x[2] + __builtin_shufflevector(x[6], x[5], 0, 7, 6, 5);
    out[3] = x[3] + __builtin_shufflevector(x[5], x[4], 0, 7, 6, 5);
}
#endif

// The generic path, for certify_group: four windows at once; a folded row
// is four vectors in the natural order (S_0, E_1, E_2, E_3), E_4 .. E_7,
// E_8 .. E_11, E_12 .. E_15.
struct GenericPath {
    using Ints = Ints4;
    using Floats = Floats4;
    static constexpr int kDoubleLanes = 2;  // doubles in one of its vectors
    static constexpr int kGroup = 4;
    static constexpr const int* kFoldOrder = kNaturalOrder;

    __attribute__((always_inline)) static Ints4 load(const std::int32_t* from)
    {
        Ints4 v;
        __builtin_memcpy(&v, from, sizeof v);
        return v;
    }
    __attribute__((always_inline)) static void store(std::int32_t* to, Ints4 v) { __builtin_memcpy(to, &v, sizeof v); }

    __attribute__((always_inline)) static void fold(const short* block, Ints4 out[4]) { fold_block4(block, out); }

    __attribute__((always_inline)) static Ints4 interleave_low32(Ints4 a, Ints4 b) { return __builtin_shufflevector(a, b, 0, 4, 1, 5); }
    __attribute__((always_inline)) static Ints4 interleave_high32(Ints4 a, Ints4 b) { return __builtin_shufflevector(a, b, 2, 6, 3, 7); }
    __attribute__((always_inline)) static Ints4 interleave_low64(Ints4 a, Ints4 b) { return __builtin_shufflevector(a, b, 0, 1, 4, 5); }
    __attribute__((always_inline)) static Ints4 interleave_high64(Ints4 a, Ints4 b) { return __builtin_shufflevector(a, b, 2, 3, 6, 7); }
    // One 128-bit quarter: the square is transposed already.
    __attribute__((always_inline)) static void across(const Ints4 u[4], Ints4 r[4])
    {
        for (int e = 0; e < 4; ++e) {
            r[e] = u[e];
        }
    }

    __attribute__((always_inline)) static unsigned tally(const Ints4 y[17], const WindowTransform& transform, int m, int* scores)
    {
        Ints4 score;
        Ints4 open;
        tally_windows<Ints4, Floats4>(y, transform.certifier, static_cast<float>(transform.margin_scale), &score,
                                      &open);
        unsigned left_open = 0;
        for (int j = 0; j < m && j < 4; ++j) {
            scores[j] = score[j];
            left_open |= (open[j] != 0 ? 1u : 0u) << j;
        }
        return left_open;
    }

    __attribute__((always_inline)) static void copy_block(short* to, const short* from) { __builtin_memcpy(to, from, kBlockValues * sizeof(short)); }

    static constexpr int (*score_left_open)(FileWindow*, const WindowTransform&, std::int64_t,
                                             const Certified*) = score_left_open_generic;
};

}  // namespace

void take_blocks_generic(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                         std::int64_t count, int* scores)
{
    take_blocks_on<GenericPath, false>(w, transform, blocks, n, count, scores);
}

void take_blocks_bins_generic(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                              std::int64_t count, std::uint32_t* bins)
{
    take_blocks_on<GenericPath, true>(w, transform, blocks, n, count, bins);
}
