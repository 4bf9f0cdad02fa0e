// The generic path of the fast window: plain C++ vectors that the
// compiler maps onto whatever the target has (SSE2 on x86-64, with its
// pairwise multiply-add for the fold), four windows at once. Compiled for
// the build's own target: no target region.

#include <cmath>
#include <cstdint>

#include "tool/window_fast.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tool/window_fast_kernel.h"

namespace {

__attribute__((noinline)) int score_left_open_generic(FileWindow* w, const WindowTransform& transform)
{
    return score_left_open(w, transform);
}

// Four windows side by side in plain C++ vectors (one SSE2 register each):
// what the generic path certifies at once.
typedef std::int32_t Ints4 __attribute__((vector_size(4 * sizeof(std::int32_t))));
typedef float Floats4 __attribute__((vector_size(4 * sizeof(float))));

// The generic path works as the AVX paths do, on four windows at once:
// block by block the window's folded row (S_0, E_1 .. E_15) moves on by
// the new block's folded values less the leaving block's, kept from when
// it came (S_16 on its own), and the rows of four windows are transposed
// so that each vector holds one value of every window.
// `blocks` holds four blocks, of which the first `m` are real; they enter
// the ring once their windows are certified.
typedef short Shorts8 __attribute__((vector_size(8 * sizeof(short))));
typedef std::int32_t Ints8Plain __attribute__((vector_size(8 * sizeof(std::int32_t))));

__attribute__((always_inline)) inline void transpose4(Ints4 r[4])
{
    const Ints4 t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
    const Ints4 t1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
    const Ints4 t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
    const Ints4 t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
    r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    r[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    r[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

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

template <bool Whole>
void certify_four_generic(FileWindow* w, const WindowTransform& transform, const short* blocks, int given,
                          std::int64_t count, int* scores)
{
    const int m = Whole ? 4 : given;  // real blocks
    Ints4 folded[4];  // the window's folded sums: S_0, E_1 .. E_3, then E_4 .. E_7, ...
    __builtin_memcpy(folded, w->folded_sum, sizeof folded);
    std::int32_t sum16 = w->sum16;
    const Ints4 zero = folded[0] - folded[0];
    Ints4 rows[4][4];  // rows[q][j]: lanes 4 q .. 4 q + 3 of window j's folded row
    Ints4 s16 = zero;  // lane j: S_16 of window j
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        const short* in = blocks + j * kBlockValues;
        const int slot = slot_of<Whole>(count, j);  // holds block count + j - 32
        sum16 += in[16] - w->raw[slot][16];
        Ints4 in_folded[4];
        fold_block4(in, in_folded);
        std::int32_t* folded_slot = w->folded_ring[slot];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            Ints4 out;
            __builtin_memcpy(&out, folded_slot + 4 * q, sizeof out);
            folded[q] += in_folded[q] - out;
            rows[q][j] = folded[q];
        }
        if (j < m) {  // the block's folded values replace the leaving one's at once
            __builtin_memcpy(folded_slot, in_folded, sizeof in_folded);
        }
        if (j == m - 1) {  // the sums after the last real window
            __builtin_memcpy(w->folded_sum, folded, sizeof folded);
            w->sum16 = sum16;
        }
        s16[j] = sum16;
    }
    Ints4 y[17];
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        transpose4(rows[q]);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            y[4 * q + i] = rows[q][i];
        }
    }
    y[16] = s16;

    Ints4 score;
    Ints4 open;
    tally_windows<Ints4, Floats4>(y, transform.certifier, static_cast<float>(transform.margin_scale), &score,
                                  &open);
    unsigned left_open = 0;
    for (int j = 0; j < m && j < 4; ++j) {
        scores[j] = score[j];
        left_open |= (open[j] != 0 ? 1u : 0u) << j;
    }
    if (left_open != 0) {
        enter_blocks_scoring(w, transform, blocks, m, count, left_open, scores, score_left_open_generic);
        return;
    }
#pragma GCC unroll 4
    for (int j = 0; j < m; ++j) {
        __builtin_memcpy(w->raw[slot_of<Whole>(count, j)], blocks + j * kBlockValues, sizeof w->raw[0]);
    }
    mark_stale(w, count, m);
}

// The generic path: the window's first 32 blocks only fill it; after
// them, four windows at a time.
}  // namespace

void take_blocks_generic(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                         std::int64_t count, int* scores)
{
    const int i = fill_window(w, blocks, n, count, scores, kNaturalOrder);
    take_in_groups<4>(w, transform, blocks, n, count, scores, i, certify_four_generic<true>,
                      certify_four_generic<false>);
}
