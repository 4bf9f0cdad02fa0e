// The AVX2 path of the fast window: eight windows at once, in AVX2
// registers, with FMA. The whole file is compiled for AVX2 (its target
// region); the program runs it only on a processor that has AVX2.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "numeric/vector_targets.h"
#include "tool/kernels/kernels.h"

#if SPECTCMP_X86_VECTOR_PATHS
#include <immintrin.h>

SPECTCMP_BEGIN_TARGET_REGION_AVX2
#include "tool/kernels/window_fast_kernel.h"

namespace {

__attribute__((noinline)) int score_left_open_avx2(FileWindow* w, const WindowTransform& transform,
                                                std::int64_t window, const Certified* first)
{
    return score_left_open<4>(w, transform, window, first);
}

typedef std::int32_t Ints8 __attribute__((vector_size(8 * sizeof(std::int32_t))));
typedef float Floats8 __attribute__((vector_size(8 * sizeof(float))));

// A block's folded values in two vectors of 32-bit lanes, exact:
// low = (x_0, E_1, E_2, E_3, E_8, E_9, E_10, E_11) and
// high = (E_4 .. E_7, E_12 .. E_15), E_k = x_k + x_(32-k). The partners
// x_16, x_31 .. x_25 and x_24, x_23 .. x_17 are lined up beside
// x_0 .. x_15 (the second half's 128-bit lanes swapped, each reversed and
// shifted by one, its first value put back), paired and multiplied by 1
// and added (x_16 by 0).
inline void fold_block8(__m256i first, __m256i second, __m256i* low, __m256i* high)
{
    const __m256i reversed = _mm256_setr_epi8(-128, -128, 14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3,  //
                                              -128, -128, 14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3);
    const __m256i low_weights = _mm256_setr_epi16(1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
    const __m256i swapped = _mm256_permute4x64_epi64(second, 0x4e);
    const __m256i partner = _mm256_blend_epi16(_mm256_shuffle_epi8(swapped, reversed), second, 0x01);
    *low = _mm256_madd_epi16(_mm256_unpacklo_epi16(first, partner), low_weights);
    *high = _mm256_madd_epi16(_mm256_unpackhi_epi16(first, partner), _mm256_set1_epi16(1));
}

// The AVX2 path, for certify_group: eight windows at once; a folded row is
// two vectors in fold_block8's order.
struct Avx2Path {
    using Ints = Ints8;
    using Floats = Floats8;
    static constexpr int kDoubleLanes = 4;  // doubles in one of its vectors
    static constexpr int kGroup = 8;
    static constexpr int kFoldOrder[16] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15};

    __attribute__((always_inline)) static Ints8 load(const std::int32_t* from)
    {
        return (Ints8)_mm256_load_si256(reinterpret_cast<const __m256i*>(from));
    }
    __attribute__((always_inline)) static void store(std::int32_t* to, Ints8 v)
    {
        _mm256_store_si256(reinterpret_cast<__m256i*>(to), (__m256i)v);
    }

    __attribute__((always_inline)) static void fold(const short* block, Ints8 out[2])
    {
        const __m256i* in = reinterpret_cast<const __m256i*>(block);
        __m256i low;
        __m256i high;
        fold_block8(_mm256_loadu_si256(in), _mm256_loadu_si256(in + 1), &low, &high);
        out[0] = (Ints8)low;
        out[1] = (Ints8)high;
    }

    __attribute__((always_inline)) static Ints8 interleave_low32(Ints8 a, Ints8 b)
    {
        return (Ints8)_mm256_unpacklo_epi32((__m256i)a, (__m256i)b);
    }
    __attribute__((always_inline)) static Ints8 interleave_high32(Ints8 a, Ints8 b)
    {
        return (Ints8)_mm256_unpackhi_epi32((__m256i)a, (__m256i)b);
    }
    __attribute__((always_inline)) static Ints8 interleave_low64(Ints8 a, Ints8 b)
    {
        return (Ints8)_mm256_unpacklo_epi64((__m256i)a, (__m256i)b);
    }
    __attribute__((always_inline)) static Ints8 interleave_high64(Ints8 a, Ints8 b)
    {
        return (Ints8)_mm256_unpackhi_epi64((__m256i)a, (__m256i)b);
    }
    // u[4 g + e], half h: lane 4 h + e of rows 4 g .. 4 g + 3; the halves
    // of u[e] and u[4 + e] exchanged.
    __attribute__((always_inline)) static void across(const Ints8 u[8], Ints8 r[8])
    {
#pragma GCC unroll 4
        for (int e = 0; e < 4; ++e) {
            r[e] = (Ints8)_mm256_permute2x128_si256((__m256i)u[e], (__m256i)u[4 + e], 0x20);
            r[4 + e] = (Ints8)_mm256_permute2x128_si256((__m256i)u[e], (__m256i)u[4 + e], 0x31);
        }
    }

    __attribute__((always_inline)) static unsigned tally(const Ints8 y[17], const WindowTransform& transform, int m,
                                                         int* scores)
    {
        Ints8 score;
        Ints8 open;
        tally_windows<Ints8, Floats8>(y, transform.certifier, static_cast<float>(transform.margin_scale), &score,
                                      &open);
        const __m256i real = _mm256_cmpgt_epi32(_mm256_set1_epi32(m), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        _mm256_maskstore_epi32(scores, real, (__m256i)score);
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps((__m256i)open))) & ((1u << m) - 1);
    }

    __attribute__((always_inline)) static void copy_block(short* to, const short* from)
    {
        const __m256i* in = reinterpret_cast<const __m256i*>(from);
        __m256i* ring = reinterpret_cast<__m256i*>(to);
        _mm256_store_si256(ring, _mm256_loadu_si256(in));
        _mm256_store_si256(ring + 1, _mm256_loadu_si256(in + 1));
    }

    static constexpr int (*score_left_open)(FileWindow*, const WindowTransform&, std::int64_t,
                                             const Certified*) = score_left_open_avx2;
};

}  // namespace

void take_blocks_avx2(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                      std::int64_t count, int* scores)
{
    take_blocks_on<Avx2Path, false>(w, transform, blocks, n, count, scores);
}

void take_blocks_bins_avx2(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                           std::int64_t count, std::uint32_t* bins)
{
    take_blocks_on<Avx2Path, true>(w, transform, blocks, n, count, bins);
}

SPECTCMP_END_TARGET_REGION

#endif
