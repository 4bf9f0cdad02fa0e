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
#elif defined(__SSE2__)
#include <emmintrin.h>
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
    // The constant part of the float margin, and the margin of the integer
    // bins (see below).
    const double exact_pad = (deviation + 0x1p-54) * 0x1p25 + 0x1p-21;
    const double pad = exact_pad + 0x1p-11;
    certifier->group_counts_from = rounded_up(kThresholdTotal + pad);
    certifier->group_fails_below = rounded_down(kThresholdTotal - pad);
    certifier->exact_counts_from = static_cast<std::int32_t>(std::floor(kThresholdTotal + exact_pad)) + 1;
    certifier->exact_fails_below = static_cast<std::int32_t>(std::ceil(kThresholdTotal - exact_pad)) - 1;
}

const FastTables* fast_tables()
{
    static const FastTables* const tables = []() -> const FastTables* {
        static FastTables t;
        if (dft32_plan_init(&t.plan) != 1) {
            return nullptr;
        }
        score_certifier_init(&t.certifier, &t.plan);
        return &t;
    }();
    return tables;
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
// 3. Since c(k n) = c((32 - k) n), I_n = sum for k = 0..16 of y_k c(k n),
//    with y_0 = S_0, y_16 = S_16 and y_k = E_k = S_k + S_(32-k) for
//    k = 1..15, and I_(32-n) = I_n. The paths evaluate these 17 sums as a
//    fast cosine transform: integer butterflies first, exact in 32 bits,
//      u_k = y_k + y_(16-k), v_k = y_k - y_(16-k) (k = 0..7), u_8 = y_8,
//      u'_k = u_k + u_(8-k), v'_k = u_k - u_(8-k) (k = 0..3), u'_4 = u_4,
//      u''_0 = u'_0 + u'_4, u''_1 = u'_1 + u'_3, u''_2 = u'_2,
//      v''_0 = u'_0 - u'_4, v''_1 = u'_1 - u'_3,
//    then, with c(j) = cos(2 pi j / 32) = cos(j pi / 16) as in step 2
//    (c(k (16 - n)) = (-1)^k c(k n) splits each level), identities of
//    exact arithmetic:
//      I_0 = u''_0 + u''_1 + u''_2, I_8 = u''_0 - u''_2,
//      I_16 = u''_0 - u''_1 + u''_2 (integers, computed exactly);
//      I_4, I_12 = v''_0 +- c(4) v''_1;
//      I_2, I_14 = (v'_0 + c(4) v'_2) +- (c(2) v'_1 + c(6) v'_3),
//      I_6, I_10 = (v'_0 - c(4) v'_2) +- (c(6) v'_1 - c(2) v'_3);
//      for n = 1, 3, 5, 7: I_n, I_(16-n) = EV_n +- OD_n, where
//      EV_n = v_0 + c(4 n) v_4 + (c(2 n) v_2 + c(6 n) v_6), its first two
//      terms shared by n and 8 - n, and OD_n = sum for k = 1, 3, 5, 7 of
//      c(k n) v_k, added in that order.
//    Each float bin is thus a sum of terms G c, G one of the integers v,
//    v', v'' and c a cosine or 1, each G at most once. Every such term
//    meets at most 6 roundings (the integer's conversion to float, which
//    is exact below 2^24, its product, and the sums on its way, with fused
//    multiply-adds or separate products and sums), and the cosines are
//    within f / 2 + 2^-54 of the true values, so the computed P_n is within
//    (gamma_6 (1 + 2^-24) + 2^-25 + 2^-54) F_g < 2^-21.2 F_g of I_n, where
//    F_g is the sum of |G| over the terms of the bin's group: sum of |v_k|
//    (odd n), of |v'_k| (n = 2, 6, 10, 14), |v''_0| + |v''_1| (n = 4, 12).
//    Each of these is at most sum of |y_k| <= B, and each is at most
//    F = the three added up (F <= 3 B < 2^27, exact in 32 bits).
// So a float bin has |V_n - P_n| < 2^-46 A + (d + 2^-54) B + 2^-21.2 F,
// and an integer bin (8, 16) |V_n - I_n| < 2^-46 A + (d + 2^-54) B. A
// margin above that decides: |P_n| >= 3232 + margin means |V_n| >= 3232,
// the bin counts, for n and for 32 - n; |P_n| <= 3232 - margin means it
// counts for neither; anything in between is left open. The margins, each
// at least the bound and covering the rounding of computing it:
// - in float, several windows at once (one in each vector lane, on every
//   path): 2^-21 F + pad, pad = 2^-21 + (d + 2^-54) 2^25 + 2^-11
//   (B <= 2^25). The bounds are formed in float as fl(fl(G s) + K_up) and
//   fl(K_down - fl(G s)), or with the product fused, from G = fl(F)
//   (within 2^-24 F), s = 2^-21 (1 + 2^-20) (exact) and K_up, K_down =
//   3232 + pad and 3232 - pad rounded outward: G s is at least 2^-21 F
//   less a relative 2^-24, which the factor 1 + 2^-20 more than makes up;
//   each rounding of a result between 2048 and 4096 (2^-21 F <= 48) moves it
//   by at most 2^-13, and 2^-11 covers them;
// - the integer bins: 2^-21 + (d + 2^-54) 2^25, so an integer I_n counts
//   from the first integer above 3232 plus that and fails from the last
//   one below 3232 less it (3233 and 3231 with the plan's d, about 2^-25.5);
// - the second look in double at a window left open: each bin's 15
//   products added in order in double, with the cosines within 2^-54 of
//   the true ones, add at most 2^-48 F_y (F_y = |S_0| + |S_16| + sum of
//   |E_k|, at most B), and the margin is (d + 2^-46) B + 2^-20.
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
// arithmetic (see above), whose part for the plan's deviation comes from
// the window's own sums; it settles nearly every window the float one
// leaves open. Each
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
        if ((w->spectrum_ready >> m & 1u) == 0) {
            dft32_forward_real_short_on(transform.path, transform.plan, w->raw[m], w->history[m]);
            w->spectrum_ready |= 1u << m;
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

// The folded values in their natural order, x_0, then x_k + x_(32 - k).
constexpr int kNaturalOrder[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Blocks 0 to 31 only fill the window (their results are -1): returns how
// many of the n blocks did. Each block's folded values go into the folded
// ring in `fold_order` (lane i holds x_0 for 0, else x_k + x_(32 - k) for
// k = fold_order[i]).
int fill_window(FileWindow* w, const short* blocks, int n, std::int64_t count, int* scores,
                const int* fold_order)
{
    int i = 0;
    for (; i < n && count + i < kDepth; ++i) {
        const short* block = blocks + i * kBlockValues;
        const int slot = static_cast<int>(count + i);
        for (int k = 0; k < kBlockValues; ++k) {
            w->sum[k] += block[k];
            w->raw[slot][k] = block[k];
        }
        for (int lane = 0; lane < 16; ++lane) {
            const int k = fold_order[lane];
            w->folded_ring[slot][lane] = k == 0 ? block[0] : block[k] + block[32 - k];
        }
        w->spectrum_ready &= ~(1u << slot);
        scores[i] = -1;
    }
    if (i > 0) {  // the folded sums follow (after block 31, only they are kept)
        w->folded_sum[0] = w->sum[0];
        for (int k = 1; k < 16; ++k) {
            w->folded_sum[k] = w->sum[k] + w->sum[32 - k];
        }
        w->sum16 = w->sum[16];
    }
    return i;
}

// Blocks first .. n - 1 in groups of `Group` windows, a short last group
// padded with silence (its extra windows are computed and dropped). A
// kernel comes in two forms: `whole` for a group of `Group` real blocks
// whose slots follow one another without wrapping round the ring (nearly
// every group: runs come in multiples of the group), `part` for any.
template <int Group, typename Certify>
inline void take_in_groups(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                           std::int64_t count, int* scores, int first, Certify whole, Certify part)
{
    int i = first;
    for (; i + Group <= n; i += Group) {
        const bool wraps = ((count + i) & (kDepth - 1)) + Group > kDepth;
        (wraps ? part : whole)(w, transform, blocks + i * kBlockValues, Group, count + i, scores + i);
    }
    if (i < n) {
        alignas(64) short padded[Group * kBlockValues] = {};
        __builtin_memcpy(padded, blocks + i * kBlockValues,
                         sizeof(short) * kBlockValues * static_cast<unsigned>(n - i));
        part(w, transform, padded, n - i, count + i, scores + i);
    }
}

// Slot of block count + j in a group's kernel: with `Whole`, the group's
// slots do not wrap round the ring.
template <bool Whole>
inline int slot_of(std::int64_t count, int j)
{
    return Whole ? static_cast<int>(count & (kDepth - 1)) + j : static_cast<int>((count + j) & (kDepth - 1));
}

// Puts a group's `m` real blocks into the ring once its windows are
// certified (until then the ring holds the blocks before the group), and
// scores the windows the certification left open on the way: window j
// gets the ring when blocks 0..j have entered, which is that window's
// blocks, and `score_left_open`. Where no window is left open (nearly
// always), each kernel copies the blocks itself, in its own vectors, and
// marks their slots' spectra stale at once.
template <typename ScoreLeftOpen>
__attribute__((noinline)) void enter_blocks_scoring(FileWindow* w, const WindowTransform& transform,
                                                    const short* blocks, int m, std::int64_t count,
                                                    unsigned left_open, int* scores, ScoreLeftOpen score_left_open)
{
    int entered = 0;
    auto enter_through = [&](int last) {
        for (; entered <= last; ++entered) {
            const int slot = static_cast<int>((count + entered) & (kDepth - 1));
            __builtin_memcpy(w->raw[slot], blocks + entered * kBlockValues, sizeof w->raw[slot]);
            w->spectrum_ready &= ~(1u << slot);
        }
    };
    for (; left_open != 0; left_open &= left_open - 1) {
        const int j = __builtin_ctz(left_open);
        enter_through(j);
        scores[j] = score_left_open(w, transform);
    }
    enter_through(m - 1);
}

// The spectra of slots count .. count + m - 1 (m <= 16, taken mod 32) are
// no longer those of their blocks.
inline void mark_stale(FileWindow* w, std::int64_t count, int m)
{
    const std::uint32_t run = (1u << m) - 1;
    const unsigned first = static_cast<unsigned>(count & (kDepth - 1));
    w->spectrum_ready &= ~(run << first | (first != 0 ? run >> (32 - first) : 0u));
}

// The templates below are inlined into each path's kernel, so their vector
// arguments and results never cross a call; GCC warns about the ABI of
// such calls all the same (GCC at the end of the file, so the warning
// stays off to there).
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// The bins of several windows at once, one window in each lane of plain
// C++ vectors (each path instantiates it with its own width), from the
// integers y_0 = S_0, y_k = E_k (k = 1..15), y_16 = S_16: the fast cosine
// transform of the proof above, in its order of operations.
template <typename Ints, typename Floats>
struct WindowBins {
    Ints total;    // V_0, exact
    Ints exact8;   // I_8 and I_16, exact
    Ints exact16;
    Ints bound;    // F
    Floats p[16];  // P_n for n = 1..15 but 8 (p[0] and p[8] are not set)
};

template <typename Ints>
__attribute__((always_inline)) inline Ints magnitude_of(const Ints& v)
{
    return v < 0 ? -v : v;
}

template <typename Ints, typename Floats>
__attribute__((always_inline)) inline void window_bins(const Ints y[17], const ScoreCertifier* certifier,
                                                       WindowBins<Ints, Floats>* out)
{
    Ints u[9];
    Ints v[8];
    u[0] = y[0] + y[16];
    v[0] = y[0] - y[16];
#pragma GCC unroll 8
    for (int k = 1; k < 8; ++k) {
        u[k] = y[k] + y[16 - k];
        v[k] = y[k] - y[16 - k];
    }
    u[8] = y[8];
    Ints u1[5];  // u'
    Ints v1[4];  // v'
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        u1[k] = u[k] + u[8 - k];
        v1[k] = u[k] - u[8 - k];
    }
    u1[4] = u[4];
    const Ints u2_0 = u1[0] + u1[4];
    const Ints u2_1 = u1[1] + u1[3];
    const Ints u2_2 = u1[2];
    const Ints v2_0 = u1[0] - u1[4];
    const Ints v2_1 = u1[1] - u1[3];
    const Ints ends = u2_0 + u2_2;
    out->total = ends + u2_1;
    out->exact16 = ends - u2_1;
    out->exact8 = u2_0 - u2_2;
    Ints bound = magnitude_of(v2_0) + magnitude_of(v2_1);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        bound += magnitude_of(v[k]);
    }
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        bound += magnitude_of(v1[k]);
    }
    out->bound = bound;

    // c(j) = cos(j pi / 16) in float, in every lane: ideal_lanes[k][n - 1]
    // is c(k n).
    auto cosine = [certifier](int k, int n) {
        Floats c;
        __builtin_memcpy(&c, certifier->ideal_lanes[k][n - 1], sizeof c);
        return c;
    };
    const Floats c2 = cosine(2, 1);
    const Floats c4 = cosine(4, 1);
    const Floats c6 = cosine(6, 1);
    Floats* p = out->p;
    // Bins 4 and 12.
    const Floats h0 = __builtin_convertvector(v2_0, Floats);
    const Floats h1 = __builtin_convertvector(v2_1, Floats) * c4;
    p[4] = h0 + h1;
    p[12] = h0 - h1;
    // Bins 2, 14, 6 and 10.
    Floats w[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        w[k] = __builtin_convertvector(v1[k], Floats);
    }
    const Floats w2 = w[2] * c4;
    const Floats even2 = w[0] + w2;
    const Floats even6 = w[0] - w2;
    const Floats odd2 = w[1] * c2 + w[3] * c6;
    const Floats odd6 = w[1] * c6 - w[3] * c2;
    p[2] = even2 + odd2;
    p[14] = even2 - odd2;
    p[6] = even6 + odd6;
    p[10] = even6 - odd6;
    // The odd bins, n and 16 - n from EV_n and OD_n.
    Floats x[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        x[k] = __builtin_convertvector(v[k], Floats);
    }
    const Floats x4 = x[4] * c4;
    const Floats start[2] = {x[0] + x4, x[0] - x4};  // n = 1, 7 and n = 3, 5
    const Floats rest[2] = {x[2] * c2 + x[6] * c6, x[2] * c6 - x[6] * c2};
#pragma GCC unroll 4
    for (int n = 1; n < 8; n += 2) {
        const int s = n == 1 || n == 7 ? 0 : 1;
        const Floats even = n < 4 ? start[s] + rest[s] : start[s] - rest[s];
        Floats odd = x[1] * cosine(1, n);
#pragma GCC unroll 4
        for (int k = 3; k < 8; k += 2) {
            odd = odd + x[k] * cosine(k, n);
        }
        p[n] = even + odd;
        p[16 - n] = even - odd;
    }
}

// Four windows side by side in plain C++ vectors (one SSE2 register each):
// what the generic path certifies at once.
typedef std::int32_t Ints4 __attribute__((vector_size(4 * sizeof(std::int32_t))));
typedef float Floats4 __attribute__((vector_size(4 * sizeof(float))));

// How several windows' bins come out, one window in each lane: the bins
// that count, those standing for two bins (`reached_two`) and those for
// one, and all bins above the lower bound (`above`). Counting is decided
// for every bin that reaches the upper bound; a window with a bin between
// the bounds has more bins above than reached and is left open. Vector
// comparisons give -1 for true, so the counts go down.
template <typename Ints, typename Floats>
struct Tally {
    Ints reached_two;
    Ints reached_one;
    Ints above;
};

template <typename Ints, typename Floats>
__attribute__((always_inline)) inline void tally_bin(Tally<Ints, Floats>* t, const Floats& p,
                                                     const Floats& counts_from, const Floats& fails_below)
{
    const Floats size = (Floats)((Ints)p & 0x7fffffff);
    t->reached_two += size >= counts_from;
    t->above += size > fails_below;
}

template <typename Ints>
__attribute__((always_inline)) inline void tally_exact_bin(Ints* reached, Ints* above, const Ints& total,
                                                           std::int32_t counts_from, std::int32_t fails_below)
{
    const Ints size = magnitude_of(total);
    *reached += size >= counts_from;
    *above += size > fails_below;
}

// Every bin of several windows tallied from their integers y (as for
// window_bins): the score of each lane in `score`, and -1 in `open` for a
// lane with a bin left open. `scale` is the margin's scale (1, or 0 in a
// test that shows the margin is needed).
template <typename Ints, typename Floats>
__attribute__((always_inline)) inline void tally_windows(const Ints y[17], const ScoreCertifier* certifier,
                                                         float scale, Ints* score, Ints* open)
{
    WindowBins<Ints, Floats> bins;
    window_bins(y, certifier, &bins);
    const Floats f = __builtin_convertvector(bins.bound, Floats);
    const float slope = 0x1p-21f * (1 + 0x1p-20f) * scale;
    const Floats counts_from = f * slope + (scale != 0 ? certifier->group_counts_from : 3232.0f);
    const Floats fails_below = (scale != 0 ? certifier->group_fails_below : 3232.0f) - f * slope;
    Tally<Ints, Floats> t;
    t.reached_two = bins.total - bins.total;
    t.reached_one = t.reached_two;
    t.above = t.reached_two;
#pragma GCC unroll 16
    for (int n = 1; n < 16; ++n) {
        if (n != 8) {
            tally_bin(&t, bins.p[n], counts_from, fails_below);
        }
    }
    const std::int32_t exact_from = scale != 0 ? certifier->exact_counts_from : kThresholdInteger;
    const std::int32_t exact_below = scale != 0 ? certifier->exact_fails_below : kThresholdInteger - 1;
    tally_exact_bin(&t.reached_two, &t.above, bins.exact8, exact_from, exact_below);
    tally_exact_bin(&t.reached_one, &t.above, bins.exact16, exact_from, exact_below);  // bin 16: only itself
    // Bin 0 from the exact totals, which need no margin.
    const Ints reached = t.reached_two + t.reached_one;
    *score = ((magnitude_of(bins.total) >= kThresholdInteger) & 1) - reached - t.reached_two;
    *open = t.above != reached;
}

// The generic path works as the vector paths below do, on four windows at
// once, with plain C++ vectors the compiler maps onto whatever the target
// has (and SSE2's multiply-add for the fold, on x86-64): block by block the window's folded row (S_0, E_1 .. E_15) moves on
// by the new block's folded values less the leaving block's, kept from
// when it came (S_16 on its own), and the rows of four windows are
// transposed so that each vector holds one value of every window.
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
void take_blocks_generic(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                         std::int64_t count, int* scores)
{
    const int i = fill_window(w, blocks, n, count, scores, kNaturalOrder);
    take_in_groups<4>(w, transform, blocks, n, count, scores, i, certify_four_generic<true>,
                      certify_four_generic<false>);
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

typedef std::int32_t Ints8 __attribute__((vector_size(8 * sizeof(std::int32_t))));
typedef float Floats8 __attribute__((vector_size(8 * sizeof(float))));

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

// A block's folded values in two vectors of 32-bit lanes, exact:
// low = (x_0, E_1, E_2, E_3, E_8, E_9, E_10, E_11) and
// high = (E_4 .. E_7, E_12 .. E_15), E_k = x_k + x_(32-k). The partners
// x_16, x_31 .. x_25 and x_24, x_23 .. x_17 are lined up beside
// x_0 .. x_15 (the second half's 128-bit lanes swapped, each reversed and
// shifted by one, its first value put back), paired and multiplied by 1
// and added (x_16 by 0).
SPECTCMP_TARGET_AVX2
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

// The AVX2 path works as the AVX-512 path below does, on eight windows at
// once: block by block the folded row of sums, in the order fold_block8
// gives, moves on by the new block's folded values less the leaving
// block's, kept from when it came (S_16 on its own); the rows of eight
// windows are transposed, and each bin's P_n comes from those vectors.
// `blocks` holds eight blocks, of which the first `m` are real; they enter
// the ring once their windows are certified.
template <bool Whole>
SPECTCMP_TARGET_AVX2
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
SPECTCMP_TARGET_AVX2
void take_blocks_avx2(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                      std::int64_t count, int* scores)
{
    static const int fold_order[16] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15};  // fold_block8's
    const int i = fill_window(w, blocks, n, count, scores, fold_order);
    take_in_groups<8>(w, transform, blocks, n, count, scores, i, certify_eight<true>, certify_eight<false>);
}

typedef std::int32_t Ints16 __attribute__((vector_size(16 * sizeof(std::int32_t))));
typedef float Floats16 __attribute__((vector_size(16 * sizeof(float))));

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
SPECTCMP_TARGET_AVX512
inline void decide(Decision* d, __m512 p)
{
    const __m512 size = _mm512_abs_ps(p);
    const __m512i one = _mm512_set1_epi32(1);
    d->reached_two = _mm512_mask_add_epi32(d->reached_two, _mm512_cmp_ps_mask(size, d->counts_from, _CMP_GE_OQ),
                                           d->reached_two, one);
    d->above = _mm512_mask_add_epi32(d->above, _mm512_cmp_ps_mask(size, d->fails_below, _CMP_GT_OQ), d->above, one);
}

// The same for a bin whose ideal total is an integer, with its bounds.
SPECTCMP_TARGET_AVX512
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
SPECTCMP_TARGET_AVX512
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
    const __m512 slope = _mm512_set1_ps(0x1p-21f * (1 + 0x1p-20f) * scale);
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
SPECTCMP_TARGET_AVX512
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
