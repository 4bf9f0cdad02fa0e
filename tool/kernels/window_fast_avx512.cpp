// The AVX-512 path of the fast window: sixteen windows at once, in
// AVX-512 registers (F and BW). The whole file is compiled for AVX-512 (its
// target region); the program runs it only on a processor that has it.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "numeric/vector_targets.h"
#include "tool/kernels/kernels.h"

#if SPECTCMP_X86_VECTOR_PATHS
#include <immintrin.h>

SPECTCMP_BEGIN_TARGET_REGION_AVX512
#include "tool/kernels/window_fast_kernel.h"

// GCC 12's AVX-512 headers start some results from a deliberately
// undefined register and then warn that it may be used uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace {

// The windows left open take their second look and exact means in 256-bit
// vectors of four doubles: that work is chains of additions one after
// another, which wider vectors do not shorten, and a processor that splits
// each 512-bit operation in two (AMD's Zen 4) runs them faster so (0.9x the
// time of eight lanes on a stream whose every window needs exact means).
__attribute__((noinline)) int score_left_open_avx512(FileWindow* w, const WindowTransform& transform,
                                                std::int64_t window, const Certified* first)
{
    return score_left_open<4>(w, transform, window, first);
}

typedef std::int32_t Ints16 __attribute__((vector_size(16 * sizeof(std::int32_t))));
typedef float Floats16 __attribute__((vector_size(16 * sizeof(float))));

// What sixteen windows' bins come to so far, as in Tally: the bins that
// count, those standing for two bins and those for one, all bins above the
// lower bound, and the bounds.
struct Decision {
    __m512i reached_two;
    __m512i reached_one;
    __m512i above;
    __m512 counts_from;
    __m512 fails_below;
};

// Decides one bin of sixteen windows (one standing for two) from its P_n.
inline void decide(Decision* d, __m512 p)
{
    const __m512 size = _mm512_abs_ps(p);
    const __m512i one = _mm512_set1_epi32(1);
    d->reached_two = _mm512_mask_add_epi32(d->reached_two, _mm512_cmp_ps_mask(size, d->counts_from, _CMP_GE_OQ),
                                           d->reached_two, one);
    d->above = _mm512_mask_add_epi32(d->above, _mm512_cmp_ps_mask(size, d->fails_below, _CMP_GT_OQ), d->above, one);
}

// The same for a bin whose ideal total is an integer, with its bounds.
inline void decide_exact(__m512i* reached, __m512i* above, __m512i total, __m512i counts_from,
                         __m512i fails_below)
{
    const __m512i size = _mm512_abs_epi32(total);
    const __m512i one = _mm512_set1_epi32(1);
    *reached = _mm512_mask_add_epi32(*reached, _mm512_cmpge_epi32_mask(size, counts_from), *reached, one);
    *above = _mm512_mask_add_epi32(*above, _mm512_cmpgt_epi32_mask(size, fails_below), *above, one);
}

// The AVX-512 path, for certify_group: sixteen windows at once; a folded
// row is one vector in the natural order (S_0 in lane 0, E_k in lane k).
struct Avx512Path {
    using Ints = Ints16;
    using Floats = Floats16;
    static constexpr int kDoubleLanes = 4;  // doubles in the vectors of score_left_open_avx512
    static constexpr int kGroup = 16;
    static constexpr const int* kFoldOrder = kNaturalOrder;

    __attribute__((always_inline)) static Ints16 load(const std::int32_t* from)
    {
        return (Ints16)_mm512_load_si512(from);
    }
    __attribute__((always_inline)) static void store(std::int32_t* to, Ints16 v)
    {
        _mm512_store_si512(to, (__m512i)v);
    }

    // A block's values paired, x_0 with x_16 and x_k with x_(32 - k), and
    // multiplied by 1 and added (x_16 by 0): lane 0 x_0, lane k
    // x_k + x_(32 - k), exact in 32 bits.
    __attribute__((always_inline)) static void fold(const short* block, Ints16 out[1])
    {
        const __m512i pairs = _mm512_set_epi16(17, 15, 18, 14, 19, 13, 20, 12, 21, 11, 22, 10, 23, 9, 24, 8, 25, 7,
                                               26, 6, 27, 5, 28, 4, 29, 3, 30, 2, 31, 1, 16, 0);
        const __m512i ones = _mm512_set_epi16(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                              1, 1, 1, 1, 1, 1, 0, 1);
        out[0] = (Ints16)_mm512_madd_epi16(_mm512_permutexvar_epi16(pairs, _mm512_loadu_si512(block)), ones);
    }

    __attribute__((always_inline)) static Ints16 interleave_low32(Ints16 a, Ints16 b)
    {
        return (Ints16)_mm512_unpacklo_epi32((__m512i)a, (__m512i)b);
    }
    __attribute__((always_inline)) static Ints16 interleave_high32(Ints16 a, Ints16 b)
    {
        return (Ints16)_mm512_unpackhi_epi32((__m512i)a, (__m512i)b);
    }
    __attribute__((always_inline)) static Ints16 interleave_low64(Ints16 a, Ints16 b)
    {
        return (Ints16)_mm512_unpacklo_epi64((__m512i)a, (__m512i)b);
    }
    __attribute__((always_inline)) static Ints16 interleave_high64(Ints16 a, Ints16 b)
    {
        return (Ints16)_mm512_unpackhi_epi64((__m512i)a, (__m512i)b);
    }
    // u[4 g + e], quarter q: lane 4 q + e of rows 4 g .. 4 g + 3; quarter q
    // of u[4 g + e] goes to quarter g of r[4 q + e].
    __attribute__((always_inline)) static void across(const Ints16 u[16], Ints16 r[16])
    {
#pragma GCC unroll 4
        for (int e = 0; e < 4; ++e) {
            const __m512i v0 = _mm512_shuffle_i32x4((__m512i)u[e], (__m512i)u[4 + e], _MM_SHUFFLE(1, 0, 1, 0));
            const __m512i v1 = _mm512_shuffle_i32x4((__m512i)u[e], (__m512i)u[4 + e], _MM_SHUFFLE(3, 2, 3, 2));
            const __m512i v2 = _mm512_shuffle_i32x4((__m512i)u[8 + e], (__m512i)u[12 + e], _MM_SHUFFLE(1, 0, 1, 0));
            const __m512i v3 = _mm512_shuffle_i32x4((__m512i)u[8 + e], (__m512i)u[12 + e], _MM_SHUFFLE(3, 2, 3, 2));
            r[e] = (Ints16)_mm512_shuffle_i32x4(v0, v2, _MM_SHUFFLE(2, 0, 2, 0));
            r[4 + e] = (Ints16)_mm512_shuffle_i32x4(v0, v2, _MM_SHUFFLE(3, 1, 3, 1));
            r[8 + e] = (Ints16)_mm512_shuffle_i32x4(v1, v3, _MM_SHUFFLE(2, 0, 2, 0));
            r[12 + e] = (Ints16)_mm512_shuffle_i32x4(v1, v3, _MM_SHUFFLE(3, 1, 3, 1));
        }
    }

    // The bins tallied with AVX-512's masks (decide), the bounds with its
    // fused multiply-adds.
    __attribute__((always_inline)) static unsigned tally(const Ints16 y[17], const WindowTransform& transform, int m,
                                                         int* scores)
    {
        const ScoreCertifier* certifier = transform.certifier;
        WindowBins<Ints16, Floats16> bins;
        window_bins(y, certifier, &bins);
        const float scale = static_cast<float>(transform.margin_scale);
        const __m512 f = _mm512_cvtepi32_ps((__m512i)bins.bound);
        const __m512 slope = _mm512_set1_ps(kBoundSlope * scale);
        const __m512 counts_from =
            _mm512_fmadd_ps(f, slope, _mm512_set1_ps(scale != 0 ? certifier->group_counts_from : 3232.0f));
        const __m512 fails_below =
            _mm512_fnmadd_ps(f, slope, _mm512_set1_ps(scale != 0 ? certifier->group_fails_below : 3232.0f));
        // Bin 0 from the exact totals, which need no margin.
        const __m512i zero = _mm512_setzero_si512();
        Decision d{zero, zero, zero, counts_from, fails_below};
#pragma GCC unroll 16
        for (int n = 1; n < 16; ++n) {
            if (n != 8) {
                decide(&d, (__m512)bins.p[n]);
            }
        }
        const __m512i exact_from = _mm512_set1_epi32(scale != 0 ? certifier->exact_counts_from : kThresholdInteger);
        const __m512i exact_below =
            _mm512_set1_epi32(scale != 0 ? certifier->exact_fails_below : kThresholdInteger - 1);
        decide_exact(&d.reached_two, &d.above, (__m512i)bins.exact8, exact_from, exact_below);
        decide_exact(&d.reached_one, &d.above, (__m512i)bins.exact16, exact_from, exact_below);  // bin 16: only itself
        const __m512i reached = _mm512_add_epi32(d.reached_two, d.reached_one);
        const __m512i bin0 = _mm512_maskz_mov_epi32(
            _mm512_cmpge_epi32_mask(_mm512_abs_epi32((__m512i)bins.total), _mm512_set1_epi32(kThresholdInteger)),
            _mm512_set1_epi32(1));
        const __m512i score = _mm512_add_epi32(_mm512_add_epi32(bin0, reached), d.reached_two);
        const __mmask16 open = _mm512_cmpneq_epi32_mask(d.above, reached);
        const __mmask16 real = static_cast<__mmask16>(m >= 16 ? 0xffff : (1u << m) - 1);
        _mm512_mask_storeu_epi32(scores, real, score);
        // The mask into a general register by the instruction that widens
        // it: GCC 12 with AddressSanitizer spills a plain conversion's mask
        // as 16 bits and reloads it as 32, upper bits from the stack.
        return _cvtmask16_u32(_kand_mask16(open, real));
    }

    __attribute__((always_inline)) static void copy_block(short* to, const short* from)
    {
        _mm512_store_si512(to, _mm512_loadu_si512(from));
    }

    static constexpr int (*score_left_open)(FileWindow*, const WindowTransform&, std::int64_t,
                                             const Certified*) = score_left_open_avx512;
};

}  // namespace

void take_blocks_avx512(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                        std::int64_t count, int* scores)
{
    take_blocks_on<Avx512Path, false>(w, transform, blocks, n, count, scores);
}

void take_blocks_bins_avx512(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                             std::int64_t count, std::uint32_t* bins)
{
    take_blocks_on<Avx512Path, true>(w, transform, blocks, n, count, bins);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

SPECTCMP_END_TARGET_REGION

#endif
