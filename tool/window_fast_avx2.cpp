// The AVX2 path of the fast window: eight windows at once, in AVX2
// registers, with FMA. The whole file is compiled for AVX2 (its target
// region); the program runs it only on a processor that has AVX2.

#include <cmath>
#include <cstdint>

#include "numeric/vector_targets.h"
#include "tool/window_fast.h"

#if SPECTCMP_X86_VECTOR_PATHS
#include <immintrin.h>

SPECTCMP_BEGIN_TARGET_REGION_AVX2
#include "tool/window_fast_kernel.h"

namespace {

__attribute__((noinline)) int score_left_open_avx2(FileWindow* w, const WindowTransform& transform)
{
    return score_left_open(w, transform);
}

typedef std::int32_t Ints8 __attribute__((vector_size(8 * sizeof(std::int32_t))));
typedef float Floats8 __attribute__((vector_size(8 * sizeof(float))));

// Transposes eight rows of eight 32-bit values in place: afterwards r[c]
// holds what lane c of every row held, row j in lane j.
inline void transpose8(__m256i r[8])
{
    __m256i t[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
    // u[4 g + e], half h: lane 4 h + e of rows 4 g .. 4 g + 3.
    __m256i u[8];
#pragma GCC unroll 8
    for (int g = 0; g < 2; ++g) {
        u[4 * g + 0] = _mm256_unpacklo_epi64(t[4 * g], t[4 * g + 2]);
        u[4 * g + 1] = _mm256_unpackhi_epi64(t[4 * g], t[4 * g + 2]);
        u[4 * g + 2] = _mm256_unpacklo_epi64(t[4 * g + 1], t[4 * g + 3]);
        u[4 * g + 3] = _mm256_unpackhi_epi64(t[4 * g + 1], t[4 * g + 3]);
    }
#pragma GCC unroll 8
    for (int e = 0; e < 4; ++e) {
        r[e] = _mm256_permute2x128_si256(u[e], u[4 + e], 0x20);
        r[4 + e] = _mm256_permute2x128_si256(u[e], u[4 + e], 0x31);
    }
}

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

// The AVX2 path works as the AVX-512 path does, on eight windows at
// once: block by block the folded row of sums, in the order fold_block8
// gives, moves on by the new block's folded values less the leaving
// block's, kept from when it came (S_16 on its own); the rows of eight
// windows are transposed, and each bin's P_n comes from those vectors.
// `blocks` holds eight blocks, of which the first `m` are real; they enter
// the ring once their windows are certified.
template <bool Whole>
void certify_eight(FileWindow* w, const WindowTransform& transform, const short* blocks, int given,
                   std::int64_t count, int* scores)
{
    const int m = Whole ? 8 : given;  // real blocks
    const ScoreCertifier* certifier = transform.certifier;
    // The folded sums are kept in the order S_0, E_1 .. E_15: their 128-bit
    // quarters 0, 2 and 1, 3 make fold_block8's order.
    const __m256i kept_first = _mm256_load_si256(reinterpret_cast<const __m256i*>(w->folded_sum));
    const __m256i kept_second = _mm256_load_si256(reinterpret_cast<const __m256i*>(w->folded_sum + 8));
    __m256i folded_low = _mm256_permute2x128_si256(kept_first, kept_second, 0x20);
    __m256i folded_high = _mm256_permute2x128_si256(kept_first, kept_second, 0x31);
    std::int32_t sum16 = w->sum16;
    __m256i low[8];
    __m256i high[8];
    alignas(32) std::int32_t s16[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        const short* slot = w->raw[slot_of<Whole>(count, j)];  // holds block count + j - 32
        const short* block = blocks + j * kBlockValues;
        const __m256i* in = reinterpret_cast<const __m256i*>(block);
        const __m256i in_halves[2] = {_mm256_loadu_si256(in), _mm256_loadu_si256(in + 1)};
        sum16 += block[16] - slot[16];
        __m256i in_low;
        __m256i in_high;
        fold_block8(in_halves[0], in_halves[1], &in_low, &in_high);
        __m256i* folded_slot = reinterpret_cast<__m256i*>(w->folded_ring[slot_of<Whole>(count, j)]);
        const __m256i out_low = _mm256_load_si256(folded_slot);
        const __m256i out_high = _mm256_load_si256(folded_slot + 1);
        if (j < m) {  // the block's folded values replace the leaving one's at once
            _mm256_store_si256(folded_slot, in_low);
            _mm256_store_si256(folded_slot + 1, in_high);
        }
        folded_low = _mm256_add_epi32(folded_low, _mm256_sub_epi32(in_low, out_low));
        folded_high = _mm256_add_epi32(folded_high, _mm256_sub_epi32(in_high, out_high));
        if (j == m - 1) {  // the sums after the last real window
            _mm256_store_si256(reinterpret_cast<__m256i*>(w->folded_sum),
                               _mm256_permute2x128_si256(folded_low, folded_high, 0x20));
            _mm256_store_si256(reinterpret_cast<__m256i*>(w->folded_sum + 8),
                               _mm256_permute2x128_si256(folded_low, folded_high, 0x31));
            w->sum16 = sum16;
        }
        low[j] = folded_low;
        high[j] = folded_high;
        s16[j] = sum16;
    }

    transpose8(low);   // low[c]: lane c of every window's low row
    transpose8(high);
    Ints8 y[17];
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
        y[c] = (Ints8)low[c];  // S_0, E_1 .. E_3
        y[8 + c] = (Ints8)low[4 + c];
        y[4 + c] = (Ints8)high[c];
        y[12 + c] = (Ints8)high[4 + c];
    }
    y[16] = (Ints8)_mm256_load_si256(reinterpret_cast<const __m256i*>(s16));
    Ints8 score;
    Ints8 open;
    tally_windows<Ints8, Floats8>(y, certifier, static_cast<float>(transform.margin_scale), &score, &open);

    const __m256i real = _mm256_cmpgt_epi32(_mm256_set1_epi32(m), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    _mm256_maskstore_epi32(scores, real, (__m256i)score);
    const unsigned left_open =
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps((__m256i)open))) & ((1u << m) - 1);
    if (left_open != 0) {
        enter_blocks_scoring(w, transform, blocks, m, count, left_open, scores, score_left_open_avx2);
        return;
    }
#pragma GCC unroll 8
    for (int j = 0; j < m; ++j) {
        const __m256i* in = reinterpret_cast<const __m256i*>(blocks + j * kBlockValues);
        __m256i* ring = reinterpret_cast<__m256i*>(w->raw[slot_of<Whole>(count, j)]);
        _mm256_store_si256(ring, _mm256_loadu_si256(in));
        _mm256_store_si256(ring + 1, _mm256_loadu_si256(in + 1));
    }
    mark_stale(w, count, m);
}

// The AVX2 path: the window's first 32 blocks only fill it; after them,
// eight windows at a time.
}  // namespace

void take_blocks_avx2(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                      std::int64_t count, int* scores)
{
    static const int fold_order[16] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15};  // fold_block8's
    const int i = fill_window(w, blocks, n, count, scores, fold_order);
    take_in_groups<8>(w, transform, blocks, n, count, scores, i, certify_eight<true>, certify_eight<false>);
}

SPECTCMP_END_TARGET_REGION

#endif
