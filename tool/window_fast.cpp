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

}  // namespace

void score_certifier_init(ScoreCertifier* certifier, const Dft32Plan* plan)
{
    for (int k = 0; k < 16; ++k) {
        for (int n = 0; n < 16; ++n) {
            certifier->ideal[k][n] = static_cast<float>(ideal_cos(k * (n + 1)));
        }
    }
    double deviation = 0;
    for (int k = 0; k < kBlockValues; ++k) {
        for (int n = 0; n < kBins; ++n) {
            deviation = std::fmax(deviation, std::fabs(plan->cosine[k][n] - ideal_cos(k * n)));
        }
    }
    certifier->plan_deviation = deviation;
}

// Why the integer sums decide a bin beyond doubt.
//
// Let x_m[k] be value k of the window's block in slot m, C[k][n] the plan's
// cosines (what DFT multiplies by), S_k = sum over m of x_m[k] and
// A = sum over m and k of |x_m[k]| (exact integers, kept up to date block
// by block; A <= 32 * 32 * 32768 = 2^25). u = 2^-53 (double), f = 2^-24
// (float), gamma_j = j u / (1 - j u) (or j f / (1 - j f) in float).
//
// 1. Both forms compute the window's total V_n = fl(sum over m, in slot
//    order, of fl(sum over k, in order, of x_m[k] C[k][n])). Against the
//    exact R_n = sum over k of S_k C[k][n], the standard bound for sums and
//    dot products evaluated in order (|fl - exact| <= gamma_j times the sum
//    of the magnitudes) gives, with |C| <= 1,
//    |V_n - R_n| <= (gamma_32 + gamma_31 + gamma_31 gamma_32) A < 2^-46 A.
// 2. With c(j) = cos(2 pi j / 32) exactly, and the plan's deviation
//    d >= |C[k][n] - ideal_cos(k n)| (measured at start) and
//    |ideal_cos - c| <= 2^-54: |R_n - I_n| <= (d + 2^-54) A, where
//    I_n = sum over k of S_k c(k n).
// 3. Since c(k n) = c((32 - k) n), I_n = S_0 + (-1)^n S_16 + sum for k = 1..15
//    of E_k c(k n), E_k = S_k + S_(32-k), and I_(32-n) = I_n. In float, the
//    integers S_0 +- S_16 and E_k (below 2^22) are exact, and the cosines
//    within f / 2 + 2^-54 of c. The vector paths add the 15 products to
//    S_0 +- S_16 in three interleaved chains, with fused multiply-adds or
//    separate products and sums; in any such order every term meets at most
//    16 roundings, so the computed P_n is within gamma_16 (float) times the
//    sum of the terms' magnitudes (at most A) of the sum of the rounded
//    cosines' products: altogether within (2^-20 (1 + 2^-19) + 2^-25 +
//    2^-54) A < 2^-19.9 A of I_n.
// Altogether |V_n - P_n| < (d + 2^-19.8) A. The margin below is larger
// still, (d + 2^-19) A + 2^-30, and covers the rounding of computing it and
// of the float bounds 3232 -+ margin, which are rounded outward. So
// |P_n| >= 3232 + margin means |V_n| >= 3232, the bin counts, for n and for
// 32 - n; |P_n| <= 3232 - margin means it counts for neither; anything in
// between goes to the exact spectra.
//
// Bin 0 needs no margin: C[k][0] = cos(0) = 1, and V_0, a sum of integers
// far below 2^53, is computed exactly: V_0 = S_0 + ... + S_31.
// And when A < 3232, no bin can count: |V_n| <= (1 + 2^-46) A < 3232.
namespace {

// The float bounds of the bins the sums leave open: |P_n| >= counts_from
// counts, |P_n| <= fails_below does not.
struct Bounds {
    float counts_from;
    float fails_below;
};

inline Bounds bounds_for(std::int32_t magnitude, double plan_deviation, double margin_scale)
{
    const double margin =
        margin_scale * (static_cast<double>(magnitude) * (plan_deviation + 0x1p-19) + 0x1p-30);
    // Rounded outward: a float rounds to within 2^-24 of the value, less
    // than the 2^-22 it is moved out by first.
    return Bounds{static_cast<float>((kThresholdTotal + margin) * (1 + 0x1p-22)),
                  static_cast<float>((kThresholdTotal - margin) * (1 - 0x1p-22))};
}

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

// Sixteen floats side by side, one bin each; the compiler maps them onto
// whatever vector registers the target has.
typedef float Bins16 __attribute__((vector_size(16 * sizeof(float))));
typedef int Ints16 __attribute__((vector_size(16 * sizeof(int))));

// The generic path's certification, in plain C++ vectors: products and
// sums in order of k.
inline Certified certify_generic(const ScoreCertifier* certifier, const std::int32_t sum[kBlockValues],
                                 std::int32_t magnitude, std::int32_t total, double margin_scale)
{
    if (magnitude < kThresholdInteger) {
        return Certified{0, 0};
    }
    const Bounds bounds = bounds_for(magnitude, certifier->plan_deviation, margin_scale);
    float folded[16];
    for (int k = 1; k < 16; ++k) {
        folded[k] = static_cast<float>(sum[k] + sum[32 - k]);
    }
    const Bins16 odd_bins = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    Bins16 p = static_cast<float>(sum[0] - sum[16]) * odd_bins +
               static_cast<float>(sum[0] + sum[16]) * (1 - odd_bins);
    for (int k = 1; k < 16; ++k) {
        Bins16 w;
        __builtin_memcpy(&w, certifier->ideal[k], sizeof w);
        p = folded[k] * w + p;
    }
    const Bins16 size = p < 0 ? -p : p;
    const Ints16 bit = {1 << 0, 1 << 1, 1 << 2,  1 << 3,  1 << 4,  1 << 5,  1 << 6,  1 << 7,
                        1 << 8, 1 << 9, 1 << 10, 1 << 11, 1 << 12, 1 << 13, 1 << 14, 1 << 15};
    const Ints16 counts = (size >= bounds.counts_from) & bit;
    const Ints16 open = (size > bounds.fails_below) & (size < bounds.counts_from) & bit;
    int count_bits[16];
    int open_bits[16];
    __builtin_memcpy(count_bits, &counts, sizeof count_bits);
    __builtin_memcpy(open_bits, &open, sizeof open_bits);
    unsigned counted = 0;
    unsigned undecided = 0;
    for (int n = 0; n < 16; ++n) {
        counted |= static_cast<unsigned>(count_bits[n]);
        undecided |= static_cast<unsigned>(open_bits[n]);
    }
    return Certified{score_of(counted, total), undecided};
}

// A second look, in double, at the bins the float certification left
// open (step 3 of the proof above in double instead of float: the products
// and sums of P_n add at most gamma_16 (double) A < 2^-48 A, so
// |V_n - P_n| < (d + 2^-45) A; the margin is (d + 2^-44) A + 2^-30, and
// the double sums 3232 -+ margin are within 2^-40 of their values). It
// needs the window's sums in w->sum. About a hundred times narrower than
// the float margin, it settles nearly every bin the float one leaves open.
Certified certify_double(const FileWindow* w, const ScoreCertifier* certifier, Certified certain,
                         double margin_scale)
{
    const std::int32_t* sum = w->sum;
    const double margin =
        margin_scale * (static_cast<double>(w->magnitude) * (certifier->plan_deviation + 0x1p-44) + 0x1p-30);
    const double counts_from = kThresholdTotal + margin;
    const double fails_below = kThresholdTotal - margin;
    unsigned counts = 0;
    unsigned open = 0;
    for (int n = 1; n <= 16; ++n) {
        const unsigned bit = 1u << (n - 1);
        if ((certain.undecided & bit) == 0) {
            continue;
        }
        double p = n % 2 ? static_cast<double>(sum[0] - sum[16]) : static_cast<double>(sum[0] + sum[16]);
        for (int k = 1; k < 16; ++k) {
            p = static_cast<double>(sum[k] + sum[32 - k]) * ideal_cos(k * n) + p;
        }
        const double size = std::fabs(p);
        if (size >= counts_from) {
            counts |= bit;
        } else if (size > fails_below) {
            open |= bit;
        }
    }
    return Certified{certain.score + counted_bins(counts), open};
}

// The score of a window whose certification left bins open. A second look
// in double decides nearly all of them; what it leaves open takes the
// exact spectra of every block (each transformed once, when a window first
// needs it, and kept while the block stays in the window) and the mean
// rebuilt in slot order, as the reference form computes them.
__attribute__((noinline)) int exact_score(FileWindow* w, const WindowTransform& transform, Certified certain)
{
    certain = certify_double(w, transform.certifier, certain, transform.margin_scale);
    if (certain.undecided == 0) {
        return certain.score;
    }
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

// The generic path: the block enters the sums and the ring of raw blocks,
// the window is certified.
void take_blocks_generic(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                         std::int64_t count, int* scores)
{
    for (int i = 0; i < n; ++i, ++count) {
        const short* block = blocks + i * kBlockValues;
        const int slot = static_cast<int>(count % kDepth);
        short* raw = w->raw[slot];
        const bool full = count >= kDepth;  // block count - 32 leaves the window
        std::int32_t block_total = 0;
        std::int32_t block_magnitude = 0;
        for (int k = 0; k < kBlockValues; ++k) {
            w->sum[k] += block[k] - (full ? raw[k] : 0);
            block_total += block[k];
            block_magnitude += std::abs(block[k]);
            raw[k] = block[k];
        }
        if (full) {
            w->total -= w->block_total[slot];
            w->magnitude -= w->block_magnitude[slot];
        }
        w->total += block_total;
        w->magnitude += block_magnitude;
        w->block_total[slot] = block_total;
        w->block_magnitude[slot] = block_magnitude;
        w->spectrum_ready[slot] = false;
        if (!full) {
            scores[i] = -1;
            continue;
        }
        const Certified certain =
            certify_generic(transform.certifier, w->sum, w->magnitude, w->total, transform.margin_scale);
        scores[i] = certain.undecided == 0 ? certain.score : exact_score(w, transform, certain);
    }
}

#if SPECTCMP_X86_VECTOR_PATHS

// GCC 12's AVX-512 headers start some results from a deliberately
// undefined register and then warn that it may be used uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The AVX2 path: the sums in four registers of eight, the bins in two
// halves of eight, the cosines read from the certifier.
SPECTCMP_TARGET_AVX2
void take_blocks_avx2(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                      std::int64_t count, int* scores)
{
    const ScoreCertifier* certifier = transform.certifier;
    __m256i s[4];
    for (int j = 0; j < 4; ++j) {
        s[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w->sum + 8 * j));
    }
    std::int32_t total = w->total;
    std::int32_t magnitude = w->magnitude;
    // Lane j of the permutation takes lane idx[j]: with a blend of lane 0,
    // S_16, S_31 .. S_25 and S_24, S_23 .. S_17, to add to S_0 .. S_15.
    const __m256i reverse = _mm256_setr_epi32(0, 7, 6, 5, 4, 3, 2, 1);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    for (int i = 0; i < n; ++i, ++count) {
        const short* block = blocks + i * kBlockValues;
        const int slot = static_cast<int>(count % kDepth);
        short* raw = w->raw[slot];
        const bool full = count >= kDepth;
        __m256i in[4];
        __m256i magnitudes = _mm256_setzero_si256();
        __m256i values = _mm256_setzero_si256();
        for (int j = 0; j < 4; ++j) {
            in[j] = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * j)));
            values = _mm256_add_epi32(values, in[j]);
            magnitudes = _mm256_add_epi32(magnitudes, _mm256_abs_epi32(in[j]));
        }
        if (full) {
            for (int j = 0; j < 4; ++j) {
                const __m256i out =
                    _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 8 * j)));
                s[j] = _mm256_add_epi32(s[j], _mm256_sub_epi32(in[j], out));
            }
            total -= w->block_total[slot];
            magnitude -= w->block_magnitude[slot];
        } else {
            for (int j = 0; j < 4; ++j) {
                s[j] = _mm256_add_epi32(s[j], in[j]);
            }
        }
        for (int j = 0; j < 2; ++j) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(raw + 16 * j),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 16 * j)));
        }
        // Both block sums at once: values in the low half, magnitudes in
        // the high half, each folded to one lane.
        __m256i both = _mm256_permute2x128_si256(values, magnitudes, 0x20);
        both = _mm256_add_epi32(both, _mm256_permute2x128_si256(values, magnitudes, 0x31));
        both = _mm256_add_epi32(both, _mm256_shuffle_epi32(both, 0x4e));
        both = _mm256_add_epi32(both, _mm256_shuffle_epi32(both, 0xb1));
        const std::int32_t block_total = _mm256_cvtsi256_si32(both);
        const std::int32_t block_magnitude = _mm256_extract_epi32(both, 4);
        total += block_total;
        magnitude += block_magnitude;
        w->block_total[slot] = block_total;
        w->block_magnitude[slot] = block_magnitude;
        w->spectrum_ready[slot] = false;
        if (!full) {
            scores[i] = -1;
            continue;
        }
        if (magnitude < kThresholdInteger) {
            scores[i] = 0;
            continue;
        }
        const Bounds bounds = bounds_for(magnitude, certifier->plan_deviation, transform.margin_scale);

        const __m256i e_low = _mm256_add_epi32(
            s[0], _mm256_blend_epi32(_mm256_permutevar8x32_epi32(s[3], reverse), s[2], 0x01));
        const __m256i e_high = _mm256_add_epi32(
            s[1], _mm256_blend_epi32(_mm256_permutevar8x32_epi32(s[2], reverse), s[3], 0x01));
        alignas(32) float e[16];
        _mm256_store_ps(e, _mm256_cvtepi32_ps(e_low));
        _mm256_store_ps(e + 8, _mm256_cvtepi32_ps(e_high));
        const float odd_start =
            static_cast<float>(_mm256_cvtsi256_si32(s[0]) - _mm256_cvtsi256_si32(s[2]));
        const __m256 start = _mm256_blend_ps(_mm256_set1_ps(e[0]), _mm256_set1_ps(odd_start), 0x55);
        __m256 p[2][3];
        for (int h = 0; h < 2; ++h) {
            p[h][0] = _mm256_fmadd_ps(_mm256_set1_ps(e[1]), _mm256_loadu_ps(certifier->ideal[1] + 8 * h), start);
            p[h][1] = _mm256_mul_ps(_mm256_set1_ps(e[2]), _mm256_loadu_ps(certifier->ideal[2] + 8 * h));
            p[h][2] = _mm256_mul_ps(_mm256_set1_ps(e[3]), _mm256_loadu_ps(certifier->ideal[3] + 8 * h));
            for (int k = 4; k < 16; ++k) {
                p[h][(k - 1) % 3] = _mm256_fmadd_ps(_mm256_set1_ps(e[k]),
                                                    _mm256_loadu_ps(certifier->ideal[k] + 8 * h), p[h][(k - 1) % 3]);
            }
        }
        unsigned counts = 0;
        unsigned open = 0;
        for (int h = 0; h < 2; ++h) {
            const __m256 size = _mm256_andnot_ps(sign, _mm256_add_ps(_mm256_add_ps(p[h][0], p[h][1]), p[h][2]));
            counts |= static_cast<unsigned>(
                          _mm256_movemask_ps(_mm256_cmp_ps(size, _mm256_set1_ps(bounds.counts_from), _CMP_GE_OQ)))
                      << (8 * h);
            open |= static_cast<unsigned>(
                        _mm256_movemask_ps(_mm256_cmp_ps(size, _mm256_set1_ps(bounds.fails_below), _CMP_GT_OQ)))
                    << (8 * h);
        }
        const Certified certain{score_of(counts, total), open & ~counts};
        if (certain.undecided == 0) {
            scores[i] = certain.score;
            continue;
        }
        for (int j = 0; j < 4; ++j) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(w->sum + 8 * j), s[j]);
        }
        w->total = total;
        w->magnitude = magnitude;
        scores[i] = exact_score(w, transform, certain);
    }
    for (int j = 0; j < 4; ++j) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(w->sum + 8 * j), s[j]);
    }
    w->total = total;
    w->magnitude = magnitude;
}

// The AVX-512 path: the sums in two registers of sixteen, the sixteen bins
// in one, the fifteen rows of cosines held in registers for the whole run.
SPECTCMP_TARGET_AVX512
void take_blocks_avx512(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                        std::int64_t count, int* scores)
{
    const ScoreCertifier* certifier = transform.certifier;
    __m512 row[16];
    for (int k = 1; k < 16; ++k) {
        row[k] = _mm512_loadu_ps(certifier->ideal[k]);
    }
    __m512i s_low = _mm512_loadu_si512(w->sum);
    __m512i s_high = _mm512_loadu_si512(w->sum + 16);
    std::int32_t total = w->total;
    std::int32_t magnitude = w->magnitude;
    // Lane k takes lane (16 - k) % 16 of S_16 .. S_31: S_16, then S_31 .. S_17.
    const __m512i reverse = _mm512_set_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0);
    for (int i = 0; i < n; ++i, ++count) {
        const short* block = blocks + i * kBlockValues;
        const int slot = static_cast<int>(count % kDepth);
        short* raw = w->raw[slot];
        const bool full = count >= kDepth;
        const __m512i in_low = _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block)));
        const __m512i in_high =
            _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 16)));
        if (full) {
            const __m512i out_low = _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw)));
            const __m512i out_high =
                _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + 16)));
            s_low = _mm512_add_epi32(s_low, _mm512_sub_epi32(in_low, out_low));
            s_high = _mm512_add_epi32(s_high, _mm512_sub_epi32(in_high, out_high));
            total -= w->block_total[slot];
            magnitude -= w->block_magnitude[slot];
        } else {
            s_low = _mm512_add_epi32(s_low, in_low);
            s_high = _mm512_add_epi32(s_high, in_high);
        }
        _mm512_storeu_si512(raw, _mm512_loadu_si512(block));
        const std::int32_t block_total = _mm512_reduce_add_epi32(_mm512_add_epi32(in_low, in_high));
        const std::int32_t block_magnitude =
            _mm512_reduce_add_epi32(_mm512_add_epi32(_mm512_abs_epi32(in_low), _mm512_abs_epi32(in_high)));
        total += block_total;
        magnitude += block_magnitude;
        w->block_total[slot] = block_total;
        w->block_magnitude[slot] = block_magnitude;
        w->spectrum_ready[slot] = false;
        if (!full) {
            scores[i] = -1;
            continue;
        }
        if (magnitude < kThresholdInteger) {
            scores[i] = 0;
            continue;
        }
        const Bounds bounds = bounds_for(magnitude, certifier->plan_deviation, transform.margin_scale);

        alignas(64) float e[16];
        _mm512_store_ps(e, _mm512_cvtepi32_ps(_mm512_add_epi32(s_low, _mm512_permutexvar_epi32(reverse, s_high))));
        const float odd_start = static_cast<float>(_mm512_cvtsi512_si32(s_low) - _mm512_cvtsi512_si32(s_high));
        const __m512 start = _mm512_mask_blend_ps(0x5555, _mm512_set1_ps(e[0]), _mm512_set1_ps(odd_start));
        __m512 p[3];
        p[0] = _mm512_fmadd_ps(_mm512_set1_ps(e[1]), row[1], start);
        p[1] = _mm512_mul_ps(_mm512_set1_ps(e[2]), row[2]);
        p[2] = _mm512_mul_ps(_mm512_set1_ps(e[3]), row[3]);
        for (int k = 4; k < 16; ++k) {
            p[(k - 1) % 3] = _mm512_fmadd_ps(_mm512_set1_ps(e[k]), row[k], p[(k - 1) % 3]);
        }
        const __m512 size = _mm512_abs_ps(_mm512_add_ps(_mm512_add_ps(p[0], p[1]), p[2]));
        const unsigned counts = _mm512_cmp_ps_mask(size, _mm512_set1_ps(bounds.counts_from), _CMP_GE_OQ);
        const unsigned open = _mm512_cmp_ps_mask(size, _mm512_set1_ps(bounds.fails_below), _CMP_GT_OQ);
        const Certified certain{score_of(counts, total), open & ~counts};
        if (certain.undecided == 0) {
            scores[i] = certain.score;
            continue;
        }
        _mm512_storeu_si512(w->sum, s_low);
        _mm512_storeu_si512(w->sum + 16, s_high);
        w->total = total;
        w->magnitude = magnitude;
        scores[i] = exact_score(w, transform, certain);
    }
    _mm512_storeu_si512(w->sum, s_low);
    _mm512_storeu_si512(w->sum + 16, s_high);
    w->total = total;
    w->magnitude = magnitude;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

}  // namespace

int certified_score(const ScoreCertifier* certifier, const std::int32_t sum[kBlockValues],
                    const std::int32_t sum_abs[kBlockValues], double margin_scale)
{
    std::int32_t magnitude = 0;
    std::int32_t total = 0;
    for (int k = 0; k < kBlockValues; ++k) {
        magnitude += sum_abs[k];
        total += sum[k];
    }
    const Certified c = certify_generic(certifier, sum, magnitude, total, margin_scale);
    return c.undecided != 0 ? -1 : c.score;
}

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
