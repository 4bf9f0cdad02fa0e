// The AVX-512 path of the fast window: sixteen windows at once, in
// AVX-512 registers (F and BW). The whole file is compiled for AVX-512 (its
// target region); the program runs it only on a processor that has it.

#include <cmath>
#include <cstdint>

#include "numeric/vector_targets.h"
#include "tool/window_fast.h"

#if SPECTCMP_X86_VECTOR_PATHS
#include <immintrin.h>

SPECTCMP_BEGIN_TARGET_REGION_AVX512
#include "tool/window_fast_kernel.h"

// GCC 12's AVX-512 headers start some results from a deliberately
// undefined register and then warn that it may be used uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace {

__attribute__((noinline)) int score_left_open_avx512(FileWindow* w, const WindowTransform& transform)
{
    return score_left_open(w, transform);
}

typedef std::int32_t Ints16 __attribute__((vector_size(16 * sizeof(std::int32_t))));
typedef float Floats16 __attribute__((vector_size(16 * sizeof(float))));

// Transposes sixteen rows of sixteen 32-bit values in place: afterwards
// r[c] holds what lane c of every row held, row j in lane j.
inline void transpose16(__m512i r[16])
{
    __m512i t[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; i += 2) {
        t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
    }
    // u[4 g + e], quarter q: lane 4 q + e of rows 4 g .. 4 g + 3.
    __m512i u[16];
#pragma GCC unroll 16
    for (int g = 0; g < 4; ++g) {
        u[4 * g + 0] = _mm512_unpacklo_epi64(t[4 * g], t[4 * g + 2]);
        u[4 * g + 1] = _mm512_unpackhi_epi64(t[4 * g], t[4 * g + 2]);
        u[4 * g + 2] = _mm512_unpacklo_epi64(t[4 * g + 1], t[4 * g + 3]);
        u[4 * g + 3] = _mm512_unpackhi_epi64(t[4 * g + 1], t[4 * g + 3]);
    }
#pragma GCC unroll 16
    for (int e = 0; e < 4; ++e) {
        const __m512i v0 = _mm512_shuffle_i32x4(u[e], u[4 + e], _MM_SHUFFLE(1, 0, 1, 0));
        const __m512i v1 = _mm512_shuffle_i32x4(u[e], u[4 + e], _MM_SHUFFLE(3, 2, 3, 2));
        const __m512i v2 = _mm512_shuffle_i32x4(u[8 + e], u[12 + e], _MM_SHUFFLE(1, 0, 1, 0));
        const __m512i v3 = _mm512_shuffle_i32x4(u[8 + e], u[12 + e], _MM_SHUFFLE(3, 2, 3, 2));
        r[e] = _mm512_shuffle_i32x4(v0, v2, _MM_SHUFFLE(2, 0, 2, 0));
        r[4 + e] = _mm512_shuffle_i32x4(v0, v2, _MM_SHUFFLE(3, 1, 3, 1));
        r[8 + e] = _mm512_shuffle_i32x4(v1, v3, _MM_SHUFFLE(2, 0, 2, 0));
        r[12 + e] = _mm512_shuffle_i32x4(v1, v3, _MM_SHUFFLE(3, 1, 3, 1));
    }
}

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

// The AVX-512 path certifies sixteen consecutive windows at once, one
// window in each lane, so that nothing is added across lanes: block by
// block the folded row of sums (S_0, E_1 .. E_15) moves on by the new
// block's folded values less the leaving block's, kept from when it came
// (S_16 on its own); transposed, each of its values becomes a vector over
// the sixteen windows, and the bins come from those vectors (window_bins).
// `blocks` holds sixteen blocks, of which the first `m` are real; the
// windows of the others are computed and dropped. The real blocks enter
// the ring once their windows are certified (see enter_blocks_scoring).
template <bool Whole>
void certify_sixteen(FileWindow* w, const WindowTransform& transform, const short* blocks, int given,
                     std::int64_t count, int* scores)
{
    const int m = Whole ? 16 : given;  // real blocks
    const ScoreCertifier* certifier = transform.certifier;
    // A block's values paired for its folded row, x_0 with x_16 and x_k
    // with x_(32 - k), and multiplied by 1 and added (x_16 by 0): lane 0
    // x_0, lane k x_k + x_(32 - k), exact in 32 bits.
    const __m512i pairs = _mm512_set_epi16(17, 15, 18, 14, 19, 13, 20, 12, 21, 11, 22, 10, 23, 9, 24, 8, 25, 7, 26, 6,
                                           27, 5, 28, 4, 29, 3, 30, 2, 31, 1, 16, 0);
    const __m512i ones = _mm512_set_epi16(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                          1, 1, 1, 1, 0, 1);
    __m512i folded = _mm512_load_si512(w->folded_sum);
    std::int32_t sum16 = w->sum16;
    __m512i row[16];
    alignas(64) std::int32_t s16[16];
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) {
        const short* slot = w->raw[slot_of<Whole>(count, j)];  // holds block count + j - 32
        const short* block = blocks + j * kBlockValues;
        const __m512i in = _mm512_loadu_si512(block);
        sum16 += block[16] - slot[16];
        std::int32_t* folded_slot = w->folded_ring[slot_of<Whole>(count, j)];
        const __m512i in_folded = _mm512_madd_epi16(_mm512_permutexvar_epi16(pairs, in), ones);
        const __m512i out_folded = _mm512_load_si512(folded_slot);
        if (j < m) {  // the block's folded values replace the leaving one's at once
            _mm512_store_si512(folded_slot, in_folded);
        }
        folded = _mm512_add_epi32(folded, _mm512_sub_epi32(in_folded, out_folded));
        if (j == m - 1) {  // the sums after the last real window
            _mm512_store_si512(w->folded_sum, folded);
            w->sum16 = sum16;
        }
        row[j] = folded;  // S_0 in lane 0, E_k in lane k
        s16[j] = sum16;
    }

    transpose16(row);  // row[0]: S_0 of each window, row[k]: E_k
    Ints16 y[17];
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) {
        y[k] = (Ints16)row[k];
    }
    y[16] = (Ints16)_mm512_load_si512(s16);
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
    const __m512i exact_below = _mm512_set1_epi32(scale != 0 ? certifier->exact_fails_below : kThresholdInteger - 1);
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
    if ((open & real) != 0) {
        enter_blocks_scoring(w, transform, blocks, m, count, open & real, scores, score_left_open_avx512);
        return;
    }
#pragma GCC unroll 16
    for (int j = 0; j < m; ++j) {
        _mm512_store_si512(w->raw[slot_of<Whole>(count, j)], _mm512_loadu_si512(blocks + j * kBlockValues));
    }
    mark_stale(w, count, m);
}

// The AVX-512 path: the window's first 32 blocks only fill it; after them,
// sixteen windows at a time.
}  // namespace

void take_blocks_avx512(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                        std::int64_t count, int* scores)
{
    const int i = fill_window(w, blocks, n, count, scores, kNaturalOrder);
    take_in_groups<16>(w, transform, blocks, n, count, scores, i, certify_sixteen<true>,
                       certify_sixteen<false>);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

SPECTCMP_END_TARGET_REGION

#endif
