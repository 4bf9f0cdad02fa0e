// The fast form of the window: exact integer sums of the window's blocks,
// scores certified from them in float, and the exact spectra only for the
// rare window with a bin on the threshold. One hot loop per vector path.

#include "tool/window_fast.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "numeric/vector_targets.h"

#if SPECTCMP_X86_VECTOR_PATHS
#include <immintrin.h>
#endif

namespace {

// A bin counts when |trunc(total / 32)| > 100, that is when the window's
// total is at least 32 * 101 in magnitude (dividing by 32 is exact).
constexpr double kThresholdTotal = 3232.0;
constexpr std::int32_t kThresholdInteger = 3232;

// cos(j pi / 16) for j = 0..8, correctly rounded (each within 2^-54 of the
// true value).
constexpr double kCosSixteenths[9] = {
    1.0,
    0.98078528040323044912618223613424,
    0.92387953251128675612818318939679,
    0.83146961230254523707878837761791,
    0.70710678118654752440084436210485,
    0.55557023301960222474283081394853,
    0.38268343236508977172845998403040,
    0.19509032201612826784828486847702,
    0.0,
};

// cos(2 pi j / 32) for any j >= 0, from the table by exact symmetries.
double ideal_cos(int j)
{
    j %= 32;
    if (j > 16) {
        j = 32 - j;
    }
    return j > 8 ? -kCosSixteenths[16 - j] : kCosSixteenths[j];
}

// The nearest float at or above v, and at or below it.
float rounded_up(double v)
{
    const float f = static_cast<float>(v);
    return f < v ? std::nextafter(f, 1e30f) : f;
}

float rounded_down(double v)
{
    const float f = static_cast<float>(v);
    return f > v ? std::nextafter(f, -1e30f) : f;
}

}  // namespace

void score_certifier_init(ScoreCertifier* certifier, const Dft32Plan* plan)
{
    for (int k = 0; k < 16; ++k) {
        for (int n = 0; n < 16; ++n) {
            certifier->exact[k][n] = ideal_cos(k * (n + 1));
            certifier->ideal[k][n] = static_cast<float>(certifier->exact[k][n]);
            for (float& lane : certifier->ideal_lanes[k][n]) {
                lane = certifier->ideal[k][n];
            }
        }
    }
    double deviation = 0;
    for (int k = 0; k < kBlockValues; ++k) {
        for (int n = 0; n < kBins; ++n) {
            deviation = std::fmax(deviation, std::fabs(plan->cosine[k][n] - ideal_cos(k * n)));
        }
    }
    certifier->plan_deviation = deviation;
    // The constant part of the float margin (see below).
    const double pad = (deviation + 0x1p-54) * 0x1p25 + 0x1p-21 + 0x1p-11;
    certifier->group_counts_from = rounded_up(kThresholdTotal + pad);
    certifier->group_fails_below = rounded_down(kThresholdTotal - pad);
}

// Why the integer sums decide a bin beyond doubt.
//
// Let x_m[k] be value k of the window's block in slot m, C[k][n] the plan's
// cosines (what DFT multiplies by), S_k = sum over m of x_m[k] (exact
// integers, kept up to date block by block, |S_k| <= 2^20), and
// A = sum over m and k of |x_m[k]| (A <= 32 * 32 * 32768 = 2^25).
// u = 2^-53 (double), f = 2^-24 (float), gamma_j = j u / (1 - j u) (or
// j f / (1 - j f) in float).
//
// 1. Both forms compute the window's total V_n = fl(sum over m, in slot
//    order, of fl(sum over k, in order, of x_m[k] C[k][n])). Against the
//    exact R_n = sum over k of S_k C[k][n], the standard bound for sums and
//    dot products evaluated in order (|fl - exact| <= gamma_j times the sum
//    of the magnitudes) gives, with |C| <= 1,
//    |V_n - R_n| <= (gamma_32 + gamma_31 + gamma_31 gamma_32) A < 2^-46 A,
//    which is below 2^-21.
// 2. With c(j) = cos(2 pi j / 32) exactly, and the plan's deviation
//    d >= |C[k][n] - ideal_cos(k n)| (measured at start) and
//    |ideal_cos - c| <= 2^-54: |R_n - I_n| <= (d + 2^-54) B, where
//    I_n = sum over k of S_k c(k n) and B = sum over k of |S_k| <= A.
// 3. Since c(k n) = c((32 - k) n), I_n = S_0 + (-1)^n S_16 + sum for k = 1..15
//    of E_k c(k n), E_k = S_k + S_(32-k), and I_(32-n) = I_n. In float, the
//    integers S_0 +- S_16 and E_k (below 2^22) are exact, and the cosines
//    within f / 2 + 2^-54 of c. The paths add the 15 products to
//    S_0 +- S_16 in one or several chains, with fused multiply-adds or
//    separate products and sums; bins n and 16 - n share the partial sums
//    of even and of odd k (c(k (16 - n)) = (-1)^k c(k n), and the float
//    cosines keep that symmetry exactly), and a term whose cosine is 0 is
//    left out (it adds an exact 0). In any such order every term meets at
//    most 16 roundings, so the computed P_n is within
//    gamma_16 (float) F of the sum of the rounded cosines' products, where
//    F = |S_0| + |S_16| + sum for k = 1..15 of |E_k| bounds the terms'
//    magnitudes (F <= B <= A): altogether within
//    (2^-20 (1 + 2^-19) + 2^-25 + 2^-54) F < 2^-19.9 F of I_n.
// So |V_n - P_n| < 2^-46 A + (d + 2^-54) B + 2^-19.9 F, and a margin above
// that decides: |P_n| >= 3232 + margin means |V_n| >= 3232, the bin counts,
// for n and for 32 - n; |P_n| <= 3232 - margin means it counts for
// neither; anything in between is left open. The margins, each larger than
// the bound and covering the rounding of computing it:
// - in float, several windows at once (one in each vector lane, on every
//   path): 2^-19 F + pad, pad > 2^-21 + (d + 2^-54) 2^25 + 2^-11
//   (B <= 2^25). The bounds are formed in float as fl(fl(f s) + K_up) and
//   fl(K_down - fl(f s)), or with the product fused, from f = fl(F)
//   (within 2^-24 F), s = 2^-19 (1 + 2^-20) (exact) and K_up, K_down =
//   3232 + pad and 3232 - pad rounded outward: f s is at least 2^-19 F
//   less a relative 2^-24, which the factor 1 + 2^-20 more than makes up;
//   each rounding of a result between 2048 and 4096 moves it by at most
//   2^-13, and 2^-11 covers them;
// - the second look in double at a window left open: with products and
//   sums in double, step 3 adds at most 2^-48 F, and the margin is
//   (d + 2^-46) B + 2^-20.
// Open bins that the second look leaves open take the exact spectra.
//
// Bin 0 needs no margin: C[k][0] = cos(0) = 1, and V_0, a sum of integers
// far below 2^53, is computed exactly: V_0 = S_0 + ... + S_31.
namespace {

inline int bin_zero_counts(std::int32_t total)
{
    return total >= kThresholdInteger || total <= -kThresholdInteger ? 1 : 0;
}

// The score of the bins the sums decide, and in `undecided` a bit for each
// bin n = 1..16 they leave open (bit n - 1; bin n stands for 32 - n too).
struct Certified {
    int score;
    unsigned undecided;
};

// The bins that count, from a bit for each of bins 1..16 (bit n - 1): bins
// 1..15 stand for 31..17 too, bin 16 only for itself.
inline int counted_bins(unsigned counts)
{
    return 2 * __builtin_popcount(counts & 0x7fffu) + static_cast<int>(counts >> 15 & 1u);
}

inline int score_of(unsigned counts, std::int32_t total) { return counted_bins(counts) + bin_zero_counts(total); }

// The second look, in double, at a window with bins left open: every bin
// decided again from the window's sums with the narrower margin of double
// arithmetic (see above), about a hundred times narrower than the float
// one's; it settles nearly every window the float one leaves open. Each
// bin's products are added in order of k; the loops run over the bins
// inside, so the bins fill vector registers side by side.
__attribute__((always_inline)) inline Certified certify_double(const std::int32_t sum[kBlockValues],
                                                               const ScoreCertifier* certifier,
                                                               double margin_scale)
{
    std::int32_t total = 0;
    std::int32_t magnitudes = 0;  // B <= 2^25
    for (int k = 0; k < kBlockValues; ++k) {
        total += sum[k];
        magnitudes += sum[k] < 0 ? -sum[k] : sum[k];
    }
    const double margin =
        margin_scale * (static_cast<double>(magnitudes) * (certifier->plan_deviation + 0x1p-46) + 0x1p-20);
    const double counts_from = kThresholdTotal + margin;
    const double fails_below = kThresholdTotal - margin;
    double p[16];
    for (int n = 0; n < 16; ++n) {  // bin n + 1
        p[n] = n % 2 == 0 ? static_cast<double>(sum[0] - sum[16]) : static_cast<double>(sum[0] + sum[16]);
    }
    for (int k = 1; k < 16; ++k) {
        const double folded = static_cast<double>(sum[k] + sum[32 - k]);
        for (int n = 0; n < 16; ++n) {
            p[n] = folded * certifier->exact[k][n] + p[n];
        }
    }
    unsigned counts = 0;
    unsigned open = 0;
    for (int n = 0; n < 16; ++n) {
        const double size = std::fabs(p[n]);
        counts |= (size >= counts_from ? 1u : 0u) << n;
        open |= (size < counts_from && size > fails_below ? 1u : 0u) << n;
    }
    return Certified{score_of(counts, total), open};
}

// What the second look leaves open takes the exact spectra of every block
// (each transformed once, when a window first needs it, and kept while the
// block stays in the window) and the mean rebuilt in slot order, as the
// reference form computes them.
__attribute__((noinline)) int exact_spectra_score(FileWindow* w, const WindowTransform& transform)
{
    ++w->exact_windows;
    for (int m = 0; m < kDepth; ++m) {
        if (!w->spectrum_ready[m]) {
            dft32_forward_real_short_on(transform.path, transform.plan, w->raw[m], w->history[m]);
            w->spectrum_ready[m] = true;
        }
    }
    window_mean(w->history, w->mean);
    return window_score(w->mean);
}

// The score of a window that the float certification left open, when the
// ring holds the window's blocks: its sums made from them, the second look,
// and the exact spectra if need be. Compiled once for each path.
__attribute__((always_inline)) inline int score_left_open(FileWindow* w, const WindowTransform& transform)
{
    std::int32_t sum[kBlockValues] = {};
    for (int r = 0; r < kDepth; ++r) {
        for (int k = 0; k < kBlockValues; ++k) {
            sum[k] += w->raw[r][k];
        }
    }
    const Certified certain = certify_double(sum, transform.certifier, transform.margin_scale);
    return certain.undecided == 0 ? certain.score : exact_spectra_score(w, transform);
}

__attribute__((noinline)) int score_left_open_generic(FileWindow* w, const WindowTransform& transform)
{
    return score_left_open(w, transform);
}

// Blocks 0 to 31 only fill the window (their results are -1): returns how
// many of the n blocks did.
int fill_window(FileWindow* w, const short* blocks, int n, std::int64_t count, int* scores)
{
    int i = 0;
    for (; i < n && count + i < kDepth; ++i) {
        const short* block = blocks + i * kBlockValues;
        const int slot = static_cast<int>(count + i);
        for (int k = 0; k < kBlockValues; ++k) {
            w->sum[k] += block[k];
            w->raw[slot][k] = block[k];
        }
        w->spectrum_ready[slot] = false;
        scores[i] = -1;
    }
    if (i > 0) {  // the folded sums follow (after block 31, only the AVX-512 path keeps them)
        w->folded_sum[0] = w->sum[0];
        for (int k = 1; k < 16; ++k) {
            w->folded_sum[k] = w->sum[k] + w->sum[32 - k];
        }
        w->sum16 = w->sum[16];
    }
    return i;
}

// Blocks first .. n - 1 in groups of `Group` windows, a short last group
// padded with silence (its extra windows are computed and dropped).
template <int Group, typename Certify>
inline void take_in_groups(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                           std::int64_t count, int* scores, int first, Certify certify)
{
    int i = first;
    for (; i + Group <= n; i += Group) {
        certify(w, transform, blocks + i * kBlockValues, Group, count + i, scores + i);
    }
    if (i < n) {
        alignas(64) short padded[Group * kBlockValues] = {};
        __builtin_memcpy(padded, blocks + i * kBlockValues,
                         sizeof(short) * kBlockValues * static_cast<unsigned>(n - i));
        certify(w, transform, padded, n - i, count + i, scores + i);
    }
}

// Scores the windows of a run that the certification left open, once the
// run's real blocks are all in the ring and `replaced` holds the blocks
// they replaced: each such window gets the ring as it was at that window
// (the blocks after it put back for the moment), and `score_left_open`.
template <typename ScoreLeftOpen>
void score_open_windows(FileWindow* w, const WindowTransform& transform, const short* blocks,
                        const short (*replaced)[kBlockValues], int m, std::int64_t count, unsigned left_open,
                        int* scores, ScoreLeftOpen score_left_open)
{
    auto put = [w, count](int j, const short* block) {
        const int slot = static_cast<int>((count + j) & (kDepth - 1));
        __builtin_memcpy(w->raw[slot], block, sizeof w->raw[slot]);
        w->spectrum_ready[slot] = false;
    };
    for (int j = 0; j < m; ++j) {
        if ((left_open >> j & 1u) == 0) {
            continue;
        }
        for (int later = j + 1; later < m; ++later) {
            put(later, replaced[later]);
        }
        scores[j] = score_left_open(w, transform);
        for (int later = j + 1; later < m; ++later) {
            put(later, blocks + later * kBlockValues);
        }
    }
}

// Four windows side by side in plain C++ vectors (one SSE2 register each):
// what the generic path certifies at once.
typedef std::int32_t Ints4 __attribute__((vector_size(4 * sizeof(std::int32_t))));
typedef float Floats4 __attribute__((vector_size(4 * sizeof(float))));

__attribute__((always_inline)) inline Ints4 magnitude_of(Ints4 v)
{
    const Ints4 sign = v >> 31;
    return (v ^ sign) - sign;
}

// What four windows' bins come to so far (see Decision below).
struct GenericDecision {
    Ints4 score;
    Ints4 open;
    Floats4 counts_from;
    Floats4 fails_below;
};

__attribute__((always_inline)) inline void decide_generic(GenericDecision* d, Floats4 p, int weight)
{
    const Floats4 size = (Floats4)((Ints4)p & 0x7fffffff);
    const Ints4 counts = size >= d->counts_from;
    d->open |= (size > d->fails_below) & ~counts;
    d->score += counts & weight;
}

// The generic path works as the vector paths below do, on four windows at
// once, with plain C++ vectors the compiler maps onto whatever the target
// has: each window's folded row (S_0, E_1 .. E_15) is written into the
// columns of a small table, one window in each lane; each bin's P_n is
// fifteen products and sums of those columns (no fused multiply-adds: the
// bound holds either way). `blocks` holds four blocks, of which the first
// `m` are real; each enters the ring as it is read.
void certify_four_generic(FileWindow* w, const WindowTransform& transform, const short* blocks, int m,
                           std::int64_t count, int* scores)
{
    const ScoreCertifier* certifier = transform.certifier;
    std::int32_t sum[kBlockValues];
    __builtin_memcpy(sum, w->sum, sizeof sum);
    alignas(16) std::int32_t column[16][4];  // column[k][j]: S_0 (k = 0) or E_k of window j
    alignas(16) std::int32_t s16[4];
    alignas(16) short replaced[4][kBlockValues];  // the blocks this run's blocks replace in the ring
#pragma GCC unroll 16
    for (int j = 0; j < 4; ++j) {
        const short* in = blocks + j * kBlockValues;
        short* slot = w->raw[(count + j) & (kDepth - 1)];  // holds block count + j - 32
#pragma GCC unroll 16
        for (int k = 0; k < kBlockValues; ++k) {
            sum[k] += in[k] - slot[k];
        }
        if (j < m) {  // the block enters the ring at once; the one it replaces is kept aside
            __builtin_memcpy(replaced[j], slot, sizeof replaced[j]);
            __builtin_memcpy(slot, in, sizeof replaced[j]);
            w->spectrum_ready[(count + j) & (kDepth - 1)] = false;
        }
        if (j == m - 1) {  // the sums after the last real window
            __builtin_memcpy(w->sum, sum, sizeof sum);
        }
        column[0][j] = sum[0];
#pragma GCC unroll 16
        for (int k = 1; k < 16; ++k) {
            column[k][j] = sum[k] + sum[32 - k];
        }
        s16[j] = sum[16];
    }
    Ints4 col[16];
    __builtin_memcpy(col, column, sizeof col);
    Ints4 s16_lanes;
    __builtin_memcpy(&s16_lanes, s16, sizeof s16_lanes);
    const Ints4 even_start = col[0] + s16_lanes;
    const Ints4 odd_start = col[0] - s16_lanes;
    Ints4 total = even_start;  // S_0 + ... + S_31
    Ints4 bound = magnitude_of(col[0]) + magnitude_of(s16_lanes);  // F
    Floats4 e[16];
#pragma GCC unroll 16
    for (int k = 1; k < 16; ++k) {
        total += col[k];
        bound += magnitude_of(col[k]);
        e[k] = __builtin_convertvector(col[k], Floats4);
    }
    const Floats4 even = __builtin_convertvector(even_start, Floats4);
    const Floats4 odd = __builtin_convertvector(odd_start, Floats4);
    const float scale = static_cast<float>(transform.margin_scale);
    const Floats4 f = __builtin_convertvector(bound, Floats4);
    const float slope = 0x1p-19f * (1 + 0x1p-20f) * scale;
    GenericDecision d;
    d.counts_from = f * slope + (scale != 0 ? certifier->group_counts_from : 3232.0f);
    d.fails_below = (scale != 0 ? certifier->group_fails_below : 3232.0f) - f * slope;
    d.open = total - total;
    d.score = magnitude_of(total) >= kThresholdInteger ? 1 : 0;  // -1 or 0 ...
    d.score = d.score & 1;  // ... made 1 or 0: bin 0, from the exact totals

    // Bins n and 16 - n together, as in the vector paths.
#pragma GCC unroll 16
    for (int n = 1; n <= 7; ++n) {
        Floats4 even_terms = n % 2 ? odd : even;
        Floats4 odd_terms = even - even;
#pragma GCC unroll 16
        for (int k = 1; k < 16; ++k) {
            if (k * n % 16 == 8) {
                continue;
            }
            Floats4 c;
            __builtin_memcpy(&c, certifier->ideal_lanes[k][n - 1], sizeof c);
            if (k % 2 == 0) {
                even_terms = e[k] * c + even_terms;
            } else {
                odd_terms = e[k] * c + odd_terms;
            }
        }
        decide_generic(&d, even_terms + odd_terms, 2);
        decide_generic(&d, even_terms - odd_terms, 2);
    }
    Floats4 p8 = even;
    Floats4 p16 = even;
#pragma GCC unroll 16
    for (int k = 1; k < 16; ++k) {
        Floats4 c8;
        Floats4 c16;
        __builtin_memcpy(&c8, certifier->ideal_lanes[k][7], sizeof c8);
        __builtin_memcpy(&c16, certifier->ideal_lanes[k][15], sizeof c16);
        if (k % 2 == 0) {
            p8 = e[k] * c8 + p8;
        }
        p16 = e[k] * c16 + p16;
    }
    decide_generic(&d, p8, 2);
    decide_generic(&d, p16, 1);

    std::int32_t lanes[4];
    std::int32_t open[4];
    __builtin_memcpy(lanes, &d.score, sizeof lanes);
    __builtin_memcpy(open, &d.open, sizeof open);
    unsigned left_open = 0;
    for (int j = 0; j < m && j < 4; ++j) {
        scores[j] = lanes[j];
        left_open |= (open[j] != 0 ? 1u : 0u) << j;
    }
    if (left_open != 0) {
        score_open_windows(w, transform, blocks, replaced, m < 4 ? m : 4, count, left_open, scores,
                           score_left_open_generic);
    }
}

// The generic path: the window's first 32 blocks only fill it; after
// them, four windows at a time.
void take_blocks_generic(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                         std::int64_t count, int* scores)
{
    const int i = fill_window(w, blocks, n, count, scores);
    take_in_groups<4>(w, transform, blocks, n, count, scores, i, certify_four_generic);
}

#if SPECTCMP_X86_VECTOR_PATHS

// GCC 12's AVX-512 headers start some results from a deliberately
// undefined register and then warn that it may be used uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

SPECTCMP_TARGET_AVX2 __attribute__((noinline)) int score_left_open_avx2(FileWindow* w,
                                                                      const WindowTransform& transform)
{
    return score_left_open(w, transform);
}

SPECTCMP_TARGET_AVX512 __attribute__((noinline)) int score_left_open_avx512(FileWindow* w,
                                                                          const WindowTransform& transform)
{
    return score_left_open(w, transform);
}

// Transposes eight rows of eight 32-bit values in place: afterwards r[c]
// holds what lane c of every row held, row j in lane j.
SPECTCMP_TARGET_AVX2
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

// What eight windows' bins come to so far: each window's score, the lanes
// of windows with a bin left open, and the bounds.
struct Decision8 {
    __m256i score;
    __m256 open;
    __m256 counts_from;
    __m256 fails_below;
};

// Decides one bin of eight windows from its P_n; `weight` is the number of
// bins it stands for.
SPECTCMP_TARGET_AVX2
inline void decide8(Decision8* d, __m256 p, int weight)
{
    const __m256 size = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), p);
    const __m256 counts = _mm256_cmp_ps(size, d->counts_from, _CMP_GE_OQ);
    d->open = _mm256_or_ps(d->open, _mm256_andnot_ps(counts, _mm256_cmp_ps(size, d->fails_below, _CMP_GT_OQ)));
    d->score = _mm256_add_epi32(d->score, _mm256_and_si256(_mm256_castps_si256(counts), _mm256_set1_epi32(weight)));
}

// The AVX2 path works as the AVX-512 path below does, on eight windows at
// once: the folded rows (S_0, E_1 .. E_7) and (E_8 .. E_15) of eight
// windows transposed, and each bin's P_n from those vectors. `blocks`
// holds eight blocks, of which the first `m` are real; each enters the
// ring as it is read.
SPECTCMP_TARGET_AVX2
void certify_eight(FileWindow* w, const WindowTransform& transform, const short* blocks, int m,
                   std::int64_t count, int* scores)
{
    const ScoreCertifier* certifier = transform.certifier;
    // Lane j of the permutation takes lane idx[j]: with a blend of lane 0,
    // S_16, S_31 .. S_25 and S_24, S_23 .. S_17, to add to S_0 .. S_15.
    const __m256i reverse = _mm256_setr_epi32(0, 7, 6, 5, 4, 3, 2, 1);
    __m256i s[4];
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        s[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w->sum + 8 * q));
    }
    __m256i low[8];
    __m256i high[8];
    alignas(32) std::int32_t s16[8];
    alignas(32) short replaced[8][kBlockValues];  // the blocks this run's blocks replace in the ring
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        short* slot = w->raw[(count + j) & (kDepth - 1)];  // holds block count + j - 32
        const __m256i* in = reinterpret_cast<const __m256i*>(blocks + j * kBlockValues);
        __m256i* ring = reinterpret_cast<__m256i*>(slot);
        const __m256i in_halves[2] = {_mm256_loadu_si256(in), _mm256_loadu_si256(in + 1)};
        const __m256i out_halves[2] = {_mm256_load_si256(ring), _mm256_load_si256(ring + 1)};
        if (j < m) {  // the block enters the ring at once; the one it replaces is kept aside
            _mm256_store_si256(reinterpret_cast<__m256i*>(replaced[j]), out_halves[0]);
            _mm256_store_si256(reinterpret_cast<__m256i*>(replaced[j]) + 1, out_halves[1]);
            _mm256_store_si256(ring, in_halves[0]);
            _mm256_store_si256(ring + 1, in_halves[1]);
            w->spectrum_ready[(count + j) & (kDepth - 1)] = false;
        }
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            const __m128i a = q % 2 ? _mm256_extracti128_si256(in_halves[q / 2], 1)
                                    : _mm256_castsi256_si128(in_halves[q / 2]);
            const __m128i b = q % 2 ? _mm256_extracti128_si256(out_halves[q / 2], 1)
                                    : _mm256_castsi256_si128(out_halves[q / 2]);
            s[q] = _mm256_add_epi32(s[q], _mm256_sub_epi32(_mm256_cvtepi16_epi32(a), _mm256_cvtepi16_epi32(b)));
        }
        if (j == m - 1) {  // the sums after the last real window
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(w->sum + 8 * q), s[q]);
            }
        }
        low[j] = _mm256_blend_epi32(
            _mm256_add_epi32(s[0], _mm256_blend_epi32(_mm256_permutevar8x32_epi32(s[3], reverse), s[2], 0x01)), s[0],
            0x01);
        high[j] = _mm256_add_epi32(s[1], _mm256_blend_epi32(_mm256_permutevar8x32_epi32(s[2], reverse), s[3], 0x01));
        s16[j] = _mm256_cvtsi256_si32(s[2]);
    }

    transpose8(low);   // low[0]: S_0 of each window, low[k]: E_k
    transpose8(high);  // high[k - 8]: E_k
    const __m256i s0 = low[0];
    const __m256i s16_lanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(s16));
    const __m256i even_start = _mm256_add_epi32(s0, s16_lanes);
    const __m256i odd_start = _mm256_sub_epi32(s0, s16_lanes);
    __m256i total = even_start;  // S_0 + ... + S_31
    __m256i bound = _mm256_add_epi32(_mm256_abs_epi32(s0), _mm256_abs_epi32(s16_lanes));  // F
    // With sixteen registers only, the columns go through memory: each
    // multiply-add reads one operand from there.
    alignas(32) float e[16][8];
#pragma GCC unroll 16
    for (int k = 1; k < 16; ++k) {
        const __m256i ek = k < 8 ? low[k] : high[k - 8];
        total = _mm256_add_epi32(total, ek);
        bound = _mm256_add_epi32(bound, _mm256_abs_epi32(ek));
        _mm256_store_ps(e[k], _mm256_cvtepi32_ps(ek));
    }
    const __m256 even = _mm256_cvtepi32_ps(even_start);
    const __m256 odd = _mm256_cvtepi32_ps(odd_start);
    const float scale = static_cast<float>(transform.margin_scale);
    const __m256 f = _mm256_cvtepi32_ps(bound);
    const __m256 slope = _mm256_set1_ps(0x1p-19f * (1 + 0x1p-20f) * scale);
    Decision8 d;
    d.counts_from = _mm256_fmadd_ps(f, slope, _mm256_set1_ps(scale != 0 ? certifier->group_counts_from : 3232.0f));
    d.fails_below = _mm256_fnmadd_ps(f, slope, _mm256_set1_ps(scale != 0 ? certifier->group_fails_below : 3232.0f));
    d.open = _mm256_setzero_ps();
    const __m256i big = _mm256_cmpgt_epi32(_mm256_abs_epi32(total), _mm256_set1_epi32(kThresholdInteger - 1));
    d.score = _mm256_and_si256(big, _mm256_set1_epi32(1));  // bin 0, from the exact totals

    // Bins n and 16 - n together, as in the AVX-512 path, four pairs at a
    // time (eight sums in registers), k outermost; then the last three
    // pairs with bins 8 and 16.
#pragma GCC unroll 2
    for (int first = 1; first <= 5; first += 4) {
        __m256 even_terms[4];
        __m256 odd_terms[4];
        const int pairs = first == 1 ? 4 : 3;
#pragma GCC unroll 4
        for (int i = 0; i < pairs; ++i) {
            even_terms[i] = (first + i) % 2 ? odd : even;
            odd_terms[i] = _mm256_setzero_ps();
        }
        __m256 p8 = even;
        __m256 p16 = even;
#pragma GCC unroll 16
        for (int k = 1; k < 16; ++k) {
            const __m256 ek = _mm256_load_ps(e[k]);
#pragma GCC unroll 4
            for (int i = 0; i < pairs; ++i) {
                const int n = first + i;
                if (k * n % 16 == 8) {
                    continue;
                }
                const __m256 c = _mm256_load_ps(certifier->ideal_lanes[k][n - 1]);
                if (k % 2 == 0) {
                    even_terms[i] = _mm256_fmadd_ps(ek, c, even_terms[i]);
                } else {
                    odd_terms[i] = _mm256_fmadd_ps(ek, c, odd_terms[i]);
                }
            }
            if (first != 1) {  // bins 8 and 16: cosines of -1, 0 and 1 only
                if (k % 2 == 0) {
                    p8 = _mm256_fmadd_ps(ek, _mm256_load_ps(certifier->ideal_lanes[k][7]), p8);
                }
                p16 = _mm256_fmadd_ps(ek, _mm256_load_ps(certifier->ideal_lanes[k][15]), p16);
            }
        }
#pragma GCC unroll 4
        for (int i = 0; i < pairs; ++i) {
            decide8(&d, _mm256_add_ps(even_terms[i], odd_terms[i]), 2);
            decide8(&d, _mm256_sub_ps(even_terms[i], odd_terms[i]), 2);
        }
        if (first != 1) {
            decide8(&d, p8, 2);
            decide8(&d, p16, 1);
        }
    }

    const __m256i real = _mm256_cmpgt_epi32(_mm256_set1_epi32(m), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    _mm256_maskstore_epi32(scores, real, d.score);
    const unsigned left_open = static_cast<unsigned>(_mm256_movemask_ps(d.open)) & ((1u << m) - 1);
    if (left_open != 0) {
        score_open_windows(w, transform, blocks, replaced, m < 8 ? m : 8, count, left_open, scores,
                           score_left_open_avx2);
    }
}

// The AVX2 path: the window's first 32 blocks only fill it; after them,
// eight windows at a time.
SPECTCMP_TARGET_AVX2
void take_blocks_avx2(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                      std::int64_t count, int* scores)
{
    const int i = fill_window(w, blocks, n, count, scores);
    take_in_groups<8>(w, transform, blocks, n, count, scores, i, certify_eight);
}

// Transposes sixteen rows of sixteen 32-bit values in place: afterwards
// r[c] holds what lane c of every row held, row j in lane j.
SPECTCMP_TARGET_AVX512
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

// What sixteen windows' bins come to so far: each window's score, a bit
// for each window with a bin left open, and the bounds.
struct Decision {
    __m512i score;
    __mmask16 open;
    __m512 counts_from;
    __m512 fails_below;
};

// Decides one bin of sixteen windows from its P_n; `weight` is the number
// of bins it stands for.
SPECTCMP_TARGET_AVX512
inline void decide(Decision* d, __m512 p, int weight)
{
    const __m512 size = _mm512_abs_ps(p);
    const __mmask16 counts = _mm512_cmp_ps_mask(size, d->counts_from, _CMP_GE_OQ);
    d->open |= _mm512_mask_cmp_ps_mask(static_cast<__mmask16>(~counts), size, d->fails_below, _CMP_GT_OQ);
    d->score = _mm512_mask_add_epi32(d->score, counts, d->score, _mm512_set1_epi32(weight));
}

// The AVX-512 path certifies sixteen consecutive windows at once, one
// window in each lane, so that nothing is added across lanes: block by
// block the folded row of sums (S_0, E_1 .. E_15) moves on by the new
// block's folded values less the leaving block's (S_16 on its own);
// transposed, each of its values becomes a vector over the sixteen windows,
// and each bin's P_n is fifteen multiply-adds of those vectors by one
// cosine each. `blocks` holds sixteen blocks, of which the first `m` are
// real; the windows of the others are computed and dropped. Each real
// block enters the ring as it is read; a window left open (rare) gets the
// ring as it was at that window for the time it is scored.
SPECTCMP_TARGET_AVX512
void certify_sixteen(FileWindow* w, const WindowTransform& transform, const short* blocks, int m,
                     std::int64_t count, int* scores)
{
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
    alignas(64) short replaced[16][kBlockValues];  // the blocks this run's blocks replace in the ring
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) {
        short* slot = w->raw[(count + j) & (kDepth - 1)];  // holds block count + j - 32
        const short* block = blocks + j * kBlockValues;
        const __m512i in = _mm512_loadu_si512(block);
        const __m512i out = _mm512_load_si512(slot);
        sum16 += block[16] - slot[16];
        if (j < m) {  // the block enters the ring at once; the one it replaces is kept aside
            _mm512_store_si512(replaced[j], out);
            _mm512_store_si512(slot, in);
            w->spectrum_ready[(count + j) & (kDepth - 1)] = false;
        }
        const __m512i in_folded = _mm512_madd_epi16(_mm512_permutexvar_epi16(pairs, in), ones);
        const __m512i out_folded = _mm512_madd_epi16(_mm512_permutexvar_epi16(pairs, out), ones);
        folded = _mm512_add_epi32(folded, _mm512_sub_epi32(in_folded, out_folded));
        if (j == m - 1) {  // the sums after the last real window
            _mm512_store_si512(w->folded_sum, folded);
            w->sum16 = sum16;
        }
        row[j] = folded;  // S_0 in lane 0, E_k in lane k
        s16[j] = sum16;
    }

    transpose16(row);  // row[0]: S_0 of each window, row[k]: E_k
    const __m512i s0 = row[0];
    const __m512i s16_lanes = _mm512_load_si512(s16);
    const __m512i even_start = _mm512_add_epi32(s0, s16_lanes);
    const __m512i odd_start = _mm512_sub_epi32(s0, s16_lanes);
    __m512i total = even_start;  // S_0 + ... + S_31
    __m512i bound = _mm512_add_epi32(_mm512_abs_epi32(s0), _mm512_abs_epi32(s16_lanes));  // F
    __m512 e[16];
#pragma GCC unroll 16
    for (int k = 1; k < 16; ++k) {
        total = _mm512_add_epi32(total, row[k]);
        bound = _mm512_add_epi32(bound, _mm512_abs_epi32(row[k]));
        e[k] = _mm512_cvtepi32_ps(row[k]);
    }
    const __m512 even = _mm512_cvtepi32_ps(even_start);
    const __m512 odd = _mm512_cvtepi32_ps(odd_start);
    const float scale = static_cast<float>(transform.margin_scale);
    const __m512 f = _mm512_cvtepi32_ps(bound);
    const __m512 slope = _mm512_set1_ps(0x1p-19f * (1 + 0x1p-20f) * scale);
    const __m512 counts_from =
        _mm512_fmadd_ps(f, slope, _mm512_set1_ps(scale != 0 ? certifier->group_counts_from : 3232.0f));
    const __m512 fails_below =
        _mm512_fnmadd_ps(f, slope, _mm512_set1_ps(scale != 0 ? certifier->group_fails_below : 3232.0f));

    // Bin 0 from the exact totals; then bins n and 16 - n together, from
    // the same products: c(k (16 - n)) = (-1)^k c(k n), so with the terms of
    // even k and of odd k added up apart, P_n = even + odd and
    // P_(16-n) = even - odd (n and 16 - n have the same start). Terms whose
    // cosine is 0 (k n = 8 mod 16) are left out: adding them changes
    // nothing. Every term still meets at most 16 roundings.
    Decision d{_mm512_maskz_mov_epi32(
                   _mm512_cmpge_epi32_mask(_mm512_abs_epi32(total), _mm512_set1_epi32(kThresholdInteger)),
                   _mm512_set1_epi32(1)),
               0, counts_from, fails_below};
#pragma GCC unroll 8
    for (int n = 1; n <= 7; ++n) {
        __m512 even_terms = n % 2 ? odd : even;
        __m512 odd_terms = _mm512_setzero_ps();
#pragma GCC unroll 16
        for (int k = 1; k < 16; ++k) {
            if (k * n % 16 == 8) {
                continue;
            }
            const __m512 c = _mm512_set1_ps(certifier->ideal[k][n - 1]);
            if (k % 2 == 0) {
                even_terms = _mm512_fmadd_ps(e[k], c, even_terms);
            } else {
                odd_terms = _mm512_fmadd_ps(e[k], c, odd_terms);
            }
        }
        decide(&d, _mm512_add_ps(even_terms, odd_terms), 2);
        decide(&d, _mm512_sub_ps(even_terms, odd_terms), 2);
    }
    // Bins 8 and 16: cosines of -1, 0 and 1 only.
    __m512 p8 = even;
    __m512 p16 = even;
#pragma GCC unroll 16
    for (int k = 1; k < 16; ++k) {
        if (k % 2 == 0) {
            p8 = _mm512_fmadd_ps(e[k], _mm512_set1_ps(certifier->ideal[k][7]), p8);
        }
        p16 = _mm512_fmadd_ps(e[k], _mm512_set1_ps(certifier->ideal[k][15]), p16);
    }
    decide(&d, p8, 2);
    decide(&d, p16, 1);  // bin n stands for 32 - n too, but bin 16 only for itself
    const __m512i score = d.score;
    const __mmask16 open = d.open;
    const __mmask16 real = static_cast<__mmask16>(m >= 16 ? 0xffff : (1u << m) - 1);
    _mm512_mask_storeu_epi32(scores, real, score);
    const unsigned left_open = open & real;
    if (left_open != 0) {
        score_open_windows(w, transform, blocks, replaced, m < 16 ? m : 16, count, left_open, scores,
                           score_left_open_avx512);
    }
}

// The AVX-512 path: the window's first 32 blocks only fill it; after them,
// sixteen windows at a time.
SPECTCMP_TARGET_AVX512
void take_blocks_avx512(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                        std::int64_t count, int* scores)
{
    const int i = fill_window(w, blocks, n, count, scores);
    take_in_groups<16>(w, transform, blocks, n, count, scores, i, certify_sixteen);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

}  // namespace

void fast_take_blocks(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                      std::int64_t count, int* scores)
{
#if SPECTCMP_X86_VECTOR_PATHS
    if (transform.path == kVectorAvx512) {
        take_blocks_avx512(w, transform, blocks, n, count, scores);
        return;
    }
    if (transform.path == kVectorAvx2) {
        take_blocks_avx2(w, transform, blocks, n, count, scores);
        return;
    }
#endif
    take_blocks_generic(w, transform, blocks, n, count, scores);
}
