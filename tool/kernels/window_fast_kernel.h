#ifndef SPECTCMP_TOOL_WINDOW_FAST_KERNEL_H
#define SPECTCMP_TOOL_WINDOW_FAST_KERNEL_H

// What the kernels of the fast window share: the proof that their
// certification is right, and the templates each path instantiates with
// its own vectors. Each kernel file includes this header inside its own
// target region (see numeric/vector_targets.h), after everything else it
// includes, so that every function here, lambdas and template instances
// too, is compiled for that path's instructions, and no vector ever
// crosses a call between code compiled for two instruction sets. It
// includes nothing itself, and all it defines has internal linkage: no
// two paths' copies can be merged by the linker.
//
// Needs <algorithm>, <cstdint>, <cmath> and tool/window_fast.h.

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
// Open bins that the second look leaves open take the third look (see
// third_look below), and those it leaves open the exact spectra.
//
// Bin 0 needs no margin: C[k][0] = cos(0) = 1, and V_0, a sum of integers
// far below 2^53, is computed exactly: V_0 = S_0 + ... + S_31.
namespace {

// The slope of the float margin: 2^-21 (1 + 2^-20) per unit of F (see
// above). Every path forms its bounds from it.
constexpr float kBoundSlope = 0x1p-21f * (1 + 0x1p-20f);

// The number of bits set in x: the processor's instruction where the path
// has it, else added up in the register (the plain x86-64 path has no
// such instruction, and the compiler's fallback is a call per count).
inline int bit_count(std::uint32_t x)
{
#if defined(__POPCNT__) || !defined(__x86_64__)
    return __builtin_popcount(x);
#else
    x = x - (x >> 1 & 0x55555555u);
    x = (x & 0x33333333u) + (x >> 2 & 0x33333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0fu;
    return static_cast<int>((x * 0x01010101u) >> 24);
#endif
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
    unsigned counts;  // bit n - 1: bins n (and 32 - n) count, decided
    bool bin0;        // bin 0 counts
};

// x with its bits in the opposite order (bit i to bit 31 - i).
inline std::uint32_t reversed_bits(std::uint32_t x)
{
    x = (x >> 1 & 0x55555555u) | (x & 0x55555555u) << 1;
    x = (x >> 2 & 0x33333333u) | (x & 0x33333333u) << 2;
    x = (x >> 4 & 0x0f0f0f0fu) | (x & 0x0f0f0f0fu) << 4;
    return __builtin_bswap32(x);
}

// The bins (bit i for bin i) that bits n - 1 of `folded` stand for: n and
// 32 - n for n = 1..15, 16 alone.
inline std::uint32_t unfolded_bins(unsigned folded)
{
    // Bit n - 1 to bit n, and (n < 16) to bit 31 - (n - 1) = 32 - n.
    return static_cast<std::uint32_t>(folded & 0xffffu) << 1 | reversed_bits(folded & 0x7fffu);
}

// The bins (bit i: bin i) of lanes in the third look's order: bit j < 16
// for bin j + 1, bit 16 + i for bin 31 - i (i < 15).
inline std::uint32_t lanes_to_bins(std::uint32_t lanes)
{
    return (lanes & 0xffffu) << 1 | reversed_bits(lanes >> 16 & 0x7fffu);
}

// What a kernel gives for each window: its score, or the bins that count
// in it (bit i: bin i).
template <bool Bins>
struct WindowResult {
    typedef int Type;
    static constexpr int kBeforeFull = -1;  // the result of blocks 0 to 31
};
template <>
struct WindowResult<true> {
    typedef std::uint32_t Type;
    static constexpr std::uint32_t kBeforeFull = 0;
};

// The bins that count, from a bit for each of bins 1..16 (bit n - 1): bins
// 1..15 stand for 31..17 too, bin 16 only for itself.
inline int counted_bins(unsigned counts)
{
    return 2 * bit_count(counts & 0x7fffu) + static_cast<int>(counts >> 15 & 1u);
}

inline int score_of(unsigned counts, std::int32_t total) { return counted_bins(counts) + bin_zero_counts(total); }

// A vector of N values of type T (a template's own vector types must be
// made through a template, or GCC drops their size).
template <typename T, int N>
struct VectorOf {
    typedef T Type __attribute__((vector_size(N * sizeof(T))));
};

// The second look, in double, at a window with bins left open: every bin
// decided again from the window's sums with the narrower margin of double
// arithmetic (see above), whose part for the plan's deviation comes from
// the window's own sums; it settles nearly every window the float one
// leaves open. Each
// bin's products are added in order of k; the loops run over the bins
// inside, so the bins fill vector registers side by side.
// Vectors of 2, 4 or 8 doubles.
template <int Lanes>
struct DoubleLanes;
template <>
struct DoubleLanes<2> {
    typedef double Type __attribute__((vector_size(2 * sizeof(double))));
};
template <>
struct DoubleLanes<4> {
    typedef double Type __attribute__((vector_size(4 * sizeof(double))));
};
template <>
struct DoubleLanes<8> {
    typedef double Type __attribute__((vector_size(8 * sizeof(double))));
};

template <int Lanes>
__attribute__((always_inline)) inline Certified certify_double(const std::int32_t sum[kBlockValues],
                                                               const ScoreCertifier* certifier,
                                                               double margin_scale, double* ideal = nullptr)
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
    // The sixteen bins in vectors of `Lanes` doubles (the path's width),
    // each lane's sum made exactly as a lone double's would be (no lane
    // meets another).
    typedef typename DoubleLanes<Lanes>::Type Doubles;
    constexpr int kVectors = 16 / Lanes;
    const double even = static_cast<double>(sum[0] - sum[16]);  // bins 1, 3, ...: p[0], p[2], ...
    const double odd = static_cast<double>(sum[0] + sum[16]);
    double lanes[Lanes];
    for (int l = 0; l < Lanes; ++l) {
        lanes[l] = l % 2 == 0 ? even : odd;
    }
    Doubles start;
    __builtin_memcpy(&start, lanes, sizeof start);
    Doubles p[kVectors];
#pragma GCC unroll 8
    for (int q = 0; q < kVectors; ++q) {
        p[q] = start;
    }
#pragma GCC unroll 15
    for (int k = 1; k < 16; ++k) {
        const double folded = static_cast<double>(sum[k] + sum[32 - k]);
        // A zero sum adds exact zeros (at most a zero's sign changes, which
        // no comparison of a magnitude sees), so it is left out: a window
        // on the threshold in every bin has E_k = 0 for every k.
        if (folded == 0) {
            continue;
        }
#pragma GCC unroll 8
        for (int q = 0; q < kVectors; ++q) {
            Doubles c;
            __builtin_memcpy(&c, &certifier->exact[k][Lanes * q], sizeof c);
            p[q] = folded * c + p[q];
        }
    }
    if (ideal != nullptr) {
        __builtin_memcpy(ideal, p, 16 * sizeof(double));
    }
    // Decided in the vectors: each lane compared as a lone double would be
    // (no bin is NaN: integers times finite cosines), its answer kept as
    // its own bit (bit n for bin n + 1) in 64-bit lanes, and the lanes
    // joined at the end, rather than sixteen scalar comparisons and
    // branches.
    typedef typename VectorOf<std::int64_t, Lanes>::Type Bits;
    Bits counts_bits = Bits{} == 1;  // all 0
    Bits open_bits = counts_bits;
#pragma GCC unroll 8
    for (int q = 0; q < kVectors; ++q) {
        const Doubles size = p[q] < 0 ? -p[q] : p[q];
        Bits bit;
        for (int l = 0; l < Lanes; ++l) {
            bit[l] = std::int64_t{1} << (q * Lanes + l);
        }
        const Bits reached = size >= counts_from;
        counts_bits |= reached & bit;
        open_bits |= ~reached & (size > fails_below) & bit;
    }
    unsigned counts = 0;
    unsigned open = 0;
    for (int l = 0; l < Lanes; ++l) {
        counts |= static_cast<unsigned>(counts_bits[l]);
        open |= static_cast<unsigned>(open_bits[l]);
    }
    return Certified{score_of(counts, total), open, counts, bin_zero_counts(total) != 0};
}

// One vector of doubles from memory, and back (memory of any alignment).
// Functions, not lambdas: a lambda without captures would also get a
// function-pointer form, which GCC does not compile for the target region.
template <typename Doubles>
__attribute__((always_inline)) inline Doubles load_vector(const double* from)
{
    Doubles v;
    __builtin_memcpy(&v, from, sizeof v);
    return v;
}

template <typename Doubles>
__attribute__((always_inline)) inline void store_vector(double* to, const Doubles& v)
{
    __builtin_memcpy(to, &v, sizeof v);
}

// Slot m's block's bins of the focus, made (into `bins` and the focus) in
// `Vectors` vectors of `Lanes` bins: each lane's products added over k in
// order from 0.
template <int Lanes, int Vectors>
__attribute__((always_inline)) inline void focus_spectrum(FileWindow* w, int m,
                                                          typename DoubleLanes<Lanes>::Type bins[Vectors])
{
    typedef typename DoubleLanes<Lanes>::Type Doubles;
    ExactFocus& focus = w->focus;
#pragma GCC unroll 4
    for (int v = 0; v < Vectors; ++v) {
        bins[v] = Doubles{};
    }
    const short* x = w->raw[m];
#pragma GCC unroll 32
    for (int k = 0; k < kBlockValues; ++k) {
        const double xk = static_cast<double>(x[k]);
#pragma GCC unroll 4
        for (int v = 0; v < Vectors; ++v) {
            bins[v] = xk * load_vector<Doubles>(&focus.cosine[k][v * Lanes]) + bins[v];
        }
    }
#pragma GCC unroll 4
    for (int v = 0; v < Vectors; ++v) {
        store_vector(&focus.spectra[m][v * Lanes], bins[v]);
    }
    focus.ready |= 1u << m;
}

// As few vectors as hold the focus's bins: `Vectors` of them, 1, 2 or as
// many as there are.
template <int Lanes>
inline int focus_vectors_of(std::uint32_t mask)
{
    return (bit_count(mask) + Lanes - 1) / Lanes;
}

template <int Lanes>
inline int focus_vectors(const ExactFocus& focus)
{
    return focus_vectors_of<Lanes>(focus.mask);
}

// What changed in the ring since the exact means last looked: the focus's
// spectra and sums from there on, and the whole spectra, are stale.
inline void note_changes(FileWindow* w)
{
    const std::uint32_t changed = ~w->spectrum_ready;
    if (changed != 0) {
        w->focus.ready &= ~changed;
        w->focus.valid = std::min(w->focus.valid, __builtin_ctz(changed));
        w->history_ready &= ~changed;
        w->magnitude_ready &= ~changed;
        w->spectrum_ready = ~0u;
    }
}

// The focus's bins of every block that changed, ahead of the second look,
// whose arithmetic does not depend on them: a window that goes on to its
// exact means then finds them made, and the two chains of additions run
// side by side.
template <int Lanes>
__attribute__((always_inline)) inline void refresh_focus(FileWindow* w)
{
    typedef typename DoubleLanes<Lanes>::Type Doubles;
    ExactFocus& focus = w->focus;
    if (focus.mask == 0 || focus_vectors<Lanes>(focus) > 1) {
        return;  // the exact means make them, as they need them
    }
    for (std::uint32_t stale = ~focus.ready; stale != 0; stale &= stale - 1) {
        Doubles bins[1];
        focus_spectrum<Lanes, 1>(w, __builtin_ctz(stale), bins);
    }
}

// The focus's exact means, in `Vectors` vectors of `Lanes` bins: from the
// first slot whose running sums are stale on, each slot's bins made (once
// for each block) and added on in slot order.
template <int Lanes, int Vectors>
__attribute__((always_inline)) inline void focus_means(FileWindow* w)
{
    typedef typename DoubleLanes<Lanes>::Type Doubles;
    ExactFocus& focus = w->focus;
    Doubles sum[Vectors];
#pragma GCC unroll 4
    for (int v = 0; v < Vectors; ++v) {
        sum[v] = load_vector<Doubles>(&focus.sums[focus.valid][v * Lanes]);
    }
    for (int m = focus.valid; m < kDepth; ++m) {
        Doubles bins[Vectors];
        if ((focus.ready >> m & 1u) == 0) {
            focus_spectrum<Lanes, Vectors>(w, m, bins);
        } else {
#pragma GCC unroll 4
            for (int v = 0; v < Vectors; ++v) {
                bins[v] = load_vector<Doubles>(&focus.spectra[m][v * Lanes]);
            }
        }
#pragma GCC unroll 4
        for (int v = 0; v < Vectors; ++v) {
            sum[v] = bins[v] + sum[v];
            store_vector(&focus.sums[m + 1][v * Lanes], sum[v]);
        }
    }
    focus.valid = kDepth;
    // |trunc(total / 32)| > 100 exactly when |total| >= 3232 (the division
    // is exact), compared in the vectors, each lane's answer its bin's bit.
    typedef typename VectorOf<std::int64_t, Lanes>::Type Bits;
    std::uint32_t counts = 0;
#pragma GCC unroll 4
    for (int v = 0; v < Vectors; ++v) {
        const Doubles size = sum[v] < 0 ? -sum[v] : sum[v];
        const Bits reached = size >= kThresholdTotal;
        for (int l = 0; l < Lanes; ++l) {
            counts |= reached[l] != 0 ? 1u << focus.bins[v * Lanes + l] : 0u;
        }
    }
    focus.counts = counts;
}

// Slot m's whole spectrum into history[m], as the reference form's
// transform gives it: from the cache when the block's values are those of
// a block transformed before (the transform is a function of the values
// alone, and the entry's values are compared in full), else transformed
// and kept there in place of the entry its hash picks. A block with few
// values other than 0 (the sparse threshold stream's three) is transformed
// from those alone: each bin is still its products added over k in order
// from 0, less the terms of the zero values, each an exact zero (x = 0
// times a finite cosine), which adds nothing to a sum other than a zero
// and at most turns the sign of a zero sum; that sign never reaches a
// result, which looks at magnitudes only (the transform itself already
// leaves out the zero imaginary parts on the same ground).
template <int Lanes>
inline void whole_spectrum(FileWindow* w, const WindowTransform& transform, int m)
{
    const short* x = w->raw[m];
    std::uint64_t words[kBlockValues / 4];
    __builtin_memcpy(words, x, sizeof words);
    const std::uint64_t folded = ((words[0] ^ words[4]) * 0x9e3779b97f4a7c15u) ^
                                 ((words[1] ^ words[5]) * 0xc2b2ae3d27d4eb4fu) ^
                                 ((words[2] ^ words[6]) * 0x165667b19e3779f9u) ^
                                 ((words[3] ^ words[7]) * 0xd6e8feb86659fd93u);
    const int e = static_cast<int>((folded ^ folded >> 29) * 0x9e3779b97f4a7c15u >> 59);  // kSpectrumCache = 32
    if ((w->spectrum_cached >> e & 1u) != 0 && __builtin_memcmp(w->cached_block[e], x, sizeof w->cached_block[e]) == 0) {
        __builtin_memcpy(w->history[m], w->cached_spectrum[e], sizeof w->history[m]);
        return;
    }
    std::uint32_t nonzero = 0;
    for (int k = 0; k < kBlockValues; ++k) {
        nonzero |= (x[k] != 0 ? 1u : 0u) << k;
    }
    if (bit_count(nonzero) <= kBlockValues / 2) {
        typedef typename DoubleLanes<Lanes>::Type Doubles;
        constexpr int kVectors = kBins / Lanes;
        Doubles sum[kVectors];
#pragma GCC unroll 16
        for (int v = 0; v < kVectors; ++v) {
            sum[v] = Doubles{};
        }
        for (; nonzero != 0; nonzero &= nonzero - 1) {
            const int k = __builtin_ctz(nonzero);
            const double xk = static_cast<double>(x[k]);
#pragma GCC unroll 16
            for (int v = 0; v < kVectors; ++v) {
                sum[v] = xk * load_vector<Doubles>(&transform.plan->cosine[k][v * Lanes]) + sum[v];
            }
        }
#pragma GCC unroll 16
        for (int v = 0; v < kVectors; ++v) {
            store_vector(&w->history[m][v * Lanes], sum[v]);
        }
    } else {
        dft32_forward_real_short_on(transform.path, transform.plan, x, w->history[m]);
    }
    __builtin_memcpy(w->cached_block[e], x, sizeof w->cached_block[e]);
    __builtin_memcpy(w->cached_spectrum[e], w->history[m], sizeof w->cached_spectrum[e]);
    w->spectrum_cached |= 1u << e;
}

// The bins that count (bit i: bin i), from the exact means of every bin,
// for a window whose open bins do not fit the focus: each slot's whole
// spectrum (made once while its block stays in its slot, or taken from an
// earlier equal block), and every mean rebuilt in slot order from 0, as
// window_mean adds it, in the path's vectors (each lane adds one bin,
// exactly as a lone double would). A bin counts when |trunc(mean)| > 100,
// mean = total / 32 (exact), that is when |total| >= 3232.
template <int Lanes>
__attribute__((noinline)) std::uint32_t whole_spectra_bins(FileWindow* w, const WindowTransform& transform)
{
    for (std::uint32_t stale = ~w->history_ready; stale != 0; stale &= stale - 1) {
        whole_spectrum<Lanes>(w, transform, __builtin_ctz(stale));
    }
    w->history_ready = ~0u;
    typedef typename DoubleLanes<Lanes>::Type Doubles;
    typedef typename VectorOf<std::int64_t, Lanes>::Type Bits;
    constexpr int kVectors = kBins / Lanes;
    Doubles sum[kVectors];
#pragma GCC unroll 16
    for (int v = 0; v < kVectors; ++v) {
        sum[v] = Doubles{};
    }
    for (int m = 0; m < kDepth; ++m) {
#pragma GCC unroll 16
        for (int v = 0; v < kVectors; ++v) {
            sum[v] = load_vector<Doubles>(&w->history[m][v * Lanes]) + sum[v];
        }
    }
    Bits counts = Bits{} == 1;  // all 0
#pragma GCC unroll 16
    for (int v = 0; v < kVectors; ++v) {
        const Doubles size = sum[v] < 0 ? -sum[v] : sum[v];
        Bits bit;
        for (int l = 0; l < Lanes; ++l) {
            bit[l] = std::int64_t{1} << (v * Lanes + l);
        }
        counts |= (size >= kThresholdTotal) & bit;
    }
    std::uint32_t bins = 0;
    for (int l = 0; l < Lanes; ++l) {
        bins |= static_cast<std::uint32_t>(counts[l]);
    }
    return bins;
}

// Half h of a vector of 2 Lanes floats, taken in the registers (a store
// of the whole vector and loads of its halves would wait for the store).
template <int Lanes, typename Floats>
__attribute__((always_inline)) inline typename VectorOf<float, Lanes>::Type half_of(const Floats& f, int h)
{
    if constexpr (Lanes == 4) {
        return h == 0 ? __builtin_shufflevector(f, f, 0, 1, 2, 3) : __builtin_shufflevector(f, f, 4, 5, 6, 7);
    } else {
        static_assert(Lanes == 2, "vectors of two or four doubles");
        return h == 0 ? __builtin_shufflevector(f, f, 0, 1) : __builtin_shufflevector(f, f, 2, 3);
    }
}

// The third look, at the bins the second look leaves open (in `undecided`,
// bit n - 1 for bins n and 32 - n) where they are more than the focus
// holds, before any exact spectrum: the window's total R_n = sum over k of
// S_k C[k][n] with the plan's own cosines, from the exact integer sums, so
// that the plan's deviation is computed rather than bounded. Why it
// decides beyond doubt: with c^(j) the ideal cosines in double (the second
// look's, ScoreCertifier::exact) and D[k][n] = C[k][n] - c^(k n) (exact
// reals), R_n = J_n + Delta_n, J_n = sum over k of S_k c^(k n) and
// Delta_n = sum over k of S_k D[k][n]. Since c^(0) = 1, c^(16 n) = +-1 and
// c^((32 - k) n) = c^(k n) bit for bit, J_n = S_0 +- S_16 + sum for
// k = 1..15 of E_k c^(k n): the second look's very sum (`ideal`, bins n
// and 32 - n alike), computed within gamma_16 B < 2^-48.9 A. Delta_n is
// summed in float from the float D^ (C - c^ is exact in double, by
// Sterbenz's lemma or c^ = 0, then rounded to float, within 2^-24 |D|),
// within 2^-18 dmax A (dmax >= every |D|; products and 30 sums, gamma_31
// in float, < 2^-19). Where E_k = 0 (S_(32 - k) = -S_k, every k of the
// threshold streams) the two terms of k and 32 - k are taken as one,
// S_k (D[k][n] - D[32 - k][n]), from the float Dp^ of that difference
// (ScoreCertifier::deviation_pair: the difference of the exact doubles
// rounded to double, then to float, within (2^-24 + 2^-52) of it,
// relatively); its magnitude is at most |S_k| |D[k][n]| +
// |S_(32 - k)| |D[32 - k][n]|, and it meets fewer roundings than the two
// did, so the bound holds as it stands, and half the products are spared.
// Their sum in double rounds by at most 2^-52 A. With
// |V_n - R_n| < 2^-47 (1 + 2^-10) A (step 1 of the proof above), the
// computed R^_n is within A (2^-46 + 2^-18 dmax) of V_n
// (ScoreCertifier::third_factor holds that, rounded up by 2^-40, which
// also covers forming the margin in double). So |R^_n| - 3232 (exact
// between 1616 and 6464, far from the margin outside) at or above the
// margin means |V_n| >= 3232, the bin counts; below minus the margin,
// |V_n| < 3232, it does not; in between it stays open. A is the sum of
// |x| over the window's 32 blocks, from each slot's own. Each bin n
// and 32 - n is decided on its own here (their D differ). Returns the
// bins still open; the ones it decided that count into *counts.
template <int Lanes>
__attribute__((always_inline)) inline std::uint32_t third_look(FileWindow* w, const WindowTransform& transform,
                                                               unsigned undecided, const double* ideal,
                                                               std::uint32_t* counts)
{
    // The bins in the table's order (see ScoreCertifier::deviation): lane
    // j < 16 is bin j + 1, lane 16 + i bin 31 - i, so that both halves take
    // the second look's sums in its own order, ideal[j % 16].
    constexpr int kFloatLanes = 2 * Lanes;  // floats in one of the path's vectors
    typedef typename VectorOf<float, kFloatLanes>::Type Floats;
    constexpr int kVectors = kBins / kFloatLanes;
    const ScoreCertifier* certifier = transform.certifier;
    Floats delta[kVectors];
#pragma GCC unroll 8
    for (int v = 0; v < kVectors; ++v) {
        delta[v] = Floats{};
    }
    // Terms with S_k = 0 add exact zeros; they are left out.
    std::uint32_t nonzero = 0;
    for (int k = 1; k < kBlockValues; ++k) {
        nonzero |= (w->sum[k] != 0 ? 1u : 0u) << k;
    }
    // The pairs k, 32 - k with E_k = 0 as one term each (see above).
    std::uint32_t paired = 0;
    for (int k = 1; k < 16; ++k) {
        paired |= (w->sum[k] != 0 && w->sum[k] + w->sum[32 - k] == 0 ? 1u : 0u) << k;
    }
    nonzero &= ~(paired | reversed_bits(paired) << 1);  // bits k and 32 - k
    for (std::uint32_t pairs = paired; pairs != 0; pairs &= pairs - 1) {
        const int k = __builtin_ctz(pairs);
        const float s = static_cast<float>(w->sum[k]);  // exact: |S_k| <= 2^20
#pragma GCC unroll 8
        for (int v = 0; v < kVectors; ++v) {
            Floats d;
            __builtin_memcpy(&d, &certifier->deviation_pair[k][v * kFloatLanes], sizeof d);
            delta[v] = s * d + delta[v];
        }
    }
    for (; nonzero != 0; nonzero &= nonzero - 1) {
        const int k = __builtin_ctz(nonzero);
        const float s = static_cast<float>(w->sum[k]);  // exact: |S_k| <= 2^20
#pragma GCC unroll 8
        for (int v = 0; v < kVectors; ++v) {
            Floats d;
            __builtin_memcpy(&d, &certifier->deviation[k][v * kFloatLanes], sizeof d);
            delta[v] = s * d + delta[v];
        }
    }
    // A, from each slot's sum of |x| (made once while its block stays).
    for (std::uint32_t stale = ~w->magnitude_ready; stale != 0; stale &= stale - 1) {
        const int m = __builtin_ctz(stale);
        std::int32_t size = 0;
        for (int k = 0; k < kBlockValues; ++k) {
            size += w->raw[m][k] < 0 ? -w->raw[m][k] : w->raw[m][k];
        }
        w->slot_magnitude[m] = size;
    }
    w->magnitude_ready = ~0u;
    std::int32_t magnitude = 0;  // at most 2^25
    for (int m = 0; m < kDepth; ++m) {
        magnitude += w->slot_magnitude[m];
    }
    const double margin = transform.margin_scale * transform.third_margin_scale * static_cast<double>(magnitude) *
                          certifier->third_factor;
    // Every lane decided side by side, in the path's vectors of doubles,
    // each lane's bit gathered in 64-bit lanes and the lanes joined at the
    // end.
    typedef typename DoubleLanes<Lanes>::Type Doubles;
    typedef typename VectorOf<float, Lanes>::Type HalfFloats;
    typedef typename VectorOf<std::int64_t, Lanes>::Type Bits;
    Bits reached_bits = Bits{} == 1;  // all 0
    Bits below_bits = reached_bits;
#pragma GCC unroll 16
    for (int v = 0; v < kBins / Lanes; ++v) {
        const HalfFloats half = half_of<Lanes>(delta[v / 2], v % 2);
        const Doubles r = load_vector<Doubles>(&ideal[(v * Lanes) % 16]) + __builtin_convertvector(half, Doubles);
        const Doubles over = (r < 0 ? -r : r) - kThresholdTotal;
        Bits bit;
        for (int l = 0; l < Lanes; ++l) {
            bit[l] = std::int64_t{1} << (v * Lanes + l);
        }
        reached_bits |= (over >= margin) & bit;
        below_bits |= (over < -margin) & bit;
    }
    std::uint32_t reached = 0;
    std::uint32_t below = 0;
    for (int l = 0; l < Lanes; ++l) {
        reached |= static_cast<std::uint32_t>(reached_bits[l]);
        below |= static_cast<std::uint32_t>(below_bits[l]);
    }
    const std::uint32_t open = undecided | (undecided & 0x7fffu) << 16;  // bins n and 32 - n, in lanes
    *counts |= lanes_to_bins(open & reached);
    return lanes_to_bins(open & ~reached & ~below);
}

// The focus's exact means in as few vectors as hold its bins.
template <int Lanes, int kVectors>
__attribute__((always_inline)) inline void focus_means_of(FileWindow* w)
{
    const int used = focus_vectors<Lanes>(w->focus);
    if (used == 1 || kVectors == 1) {
        focus_means<Lanes, 1>(w);
    } else if (used == 2 || kVectors == 2) {
        focus_means<Lanes, (kVectors >= 2 ? 2 : 1)>(w);
    } else {
        focus_means<Lanes, kVectors>(w);
    }
}

// A bin outside the focus that windows needed within this many windows of
// each other joins the focus (see exact_open_bins).
constexpr std::int64_t kSideSpan = 64;

// The bins of `side` (bit i: bin i) that count by their exact means,
// computed as the reference form computes them but without the focus: each
// slot's bin of its block's spectrum, its products added over k in order
// from 0, one slot to a lane (the lanes are the slots' own chains, each
// what a lone double would make), then the window's bin added in slot
// order from 0.
template <int Lanes>
__attribute__((noinline)) std::uint32_t side_bins(FileWindow* w, const WindowTransform& transform,
                                                  std::uint32_t side)
{
    typedef typename DoubleLanes<Lanes>::Type Doubles;
    constexpr int kSlotVectors = kDepth / Lanes;
    alignas(64) double x[kBlockValues][kDepth];  // x[k][m]: value k of slot m's block
    for (int m = 0; m < kDepth; ++m) {
        for (int k = 0; k < kBlockValues; ++k) {
            x[k][m] = static_cast<double>(w->raw[m][k]);
        }
    }
    std::uint32_t counts = 0;
    for (; side != 0; side &= side - 1) {
        const int n = __builtin_ctz(side);
        Doubles chain[kSlotVectors];
#pragma GCC unroll 16
        for (int g = 0; g < kSlotVectors; ++g) {
            chain[g] = Doubles{};
        }
        for (int k = 0; k < kBlockValues; ++k) {
            const double c = transform.plan->cosine[k][n];
#pragma GCC unroll 16
            for (int g = 0; g < kSlotVectors; ++g) {
                chain[g] = load_vector<Doubles>(&x[k][g * Lanes]) * c + chain[g];
            }
        }
        alignas(64) double spectra[kDepth];
#pragma GCC unroll 16
        for (int g = 0; g < kSlotVectors; ++g) {
            store_vector(&spectra[g * Lanes], chain[g]);
        }
        double sum = 0;
        for (int m = 0; m < kDepth; ++m) {
            sum = spectra[m] + sum;
        }
        const std::int32_t truncated = static_cast<std::int32_t>(sum / 32.0);
        counts |= truncated > 100 || truncated < -100 ? 1u << n : 0u;
    }
    return counts;
}

// The bins the second look leaves open take their exact means, as the
// reference form computes them: each bin of a block's spectrum summed over
// k in order from 0 (what the whole transform gives for that bin, bit for
// bit), and the window's bins added in slot order from 0. Only those bins
// are computed, in the focus (see ExactFocus), in vectors of `Lanes` bins
// whose every lane adds exactly what a lone double would; and what a
// window shares with the window before is kept: a block's bins while it
// stays in its slot, and the running sums up to the first slot that
// changed, which are the very partial sums the slot-order addition makes.
// More than eight open bins take every block's whole spectrum. The bins
// the second look decided count `certain.score`. Returns the open bins
// that count (bit i for bin i).
template <int Lanes>
__attribute__((noinline)) std::uint32_t exact_open_bins(FileWindow* w, const WindowTransform& transform,
                                                        const Certified& certain, const double* ideal = nullptr)
{
    constexpr int kVectors = kFocusBins / Lanes;
    ExactFocus& focus = w->focus;
    note_changes(w);
    // The third look where the open bins do not fit the focus (the exact
    // means of a few bins cost less than it).
    std::uint32_t decided_counts = 0;
    const std::uint32_t open = ideal != nullptr && counted_bins(certain.undecided) > kFocusBins
                                   ? third_look<Lanes>(w, transform, certain.undecided, ideal, &decided_counts)
                                   : unfolded_bins(certain.undecided);
    if (open == 0) {
        return decided_counts;
    }
    ++w->exact_windows;
    if ((open & ~focus.mask) != 0) {  // a new focus: the open bins, and the old focus's where they fit
        if (bit_count(open) > kFocusBins) {
            return decided_counts | (open & whole_spectra_bins<Lanes>(w, transform));
        }
        // Bins outside the focus that no window needed lately (a bin that
        // one window leaves open among windows that leave open bin 16
        // alone) take their exact means on the side, and the focus stays
        // as it is: remaking it would remake every slot's bins of it, and a
        // wider focus makes every later window dearer. A bin needed again
        // within kSideSpan windows joins the focus.
        const std::uint32_t side = open & ~focus.mask;
        bool rare = focus.mask != 0;
        for (std::uint32_t b = side; b != 0 && rare; b &= b - 1) {
            rare = w->exact_windows - w->side_at[__builtin_ctz(b)] > kSideSpan;
        }
        if (rare) {
            ++w->side_windows;
            for (std::uint32_t b = side; b != 0; b &= b - 1) {
                w->side_at[__builtin_ctz(b)] = w->exact_windows;
            }
            decided_counts |= side_bins<Lanes>(w, transform, side);
            if ((open & focus.mask) == 0) {
                return decided_counts;
            }
            if (focus.valid < kDepth) {
                focus_means_of<Lanes, kVectors>(w);
            }
            return decided_counts | (open & focus.mask & focus.counts);
        }
        // Keeping the bins of the focus before (as far as the vectors it
        // needs do not grow) spares remaking it when windows leave open
        // by turns bins of a small set.
        const std::uint32_t both = open | focus.mask;
        const std::uint32_t bins = focus_vectors_of<Lanes>(both) <= focus_vectors_of<Lanes>(open) ||
                                           bit_count(both) <= kFocusBins / 2
                                       ? both
                                       : open;
        int j = 0;
        for (std::uint32_t b = bins; b != 0; b &= b - 1) {
            focus.bins[j++] = __builtin_ctz(b);
        }
        for (; j < kFocusBins; ++j) {
            focus.bins[j] = focus.bins[j - 1];
        }
        for (int k = 0; k < kBlockValues; ++k) {
            for (j = 0; j < kFocusBins; ++j) {
                focus.cosine[k][j] = transform.plan->cosine[k][focus.bins[j]];
            }
        }
        focus.mask = bins;
        focus.ready = 0;
        focus.valid = 0;
    }
    if (focus.valid < kDepth) {
        focus_means_of<Lanes, kVectors>(w);
    }
    return decided_counts | (open & focus.counts);
}

// A window's result from the bins a look decided, and from those of the
// bins it left open that count by their exact means.
template <bool Bins>
__attribute__((always_inline)) inline typename WindowResult<Bins>::Type decided_result(const Certified& c)
{
    if constexpr (Bins) {
        return unfolded_bins(c.counts) | (c.bin0 ? 1u : 0u);
    } else {
        return c.score;
    }
}

template <bool Bins>
__attribute__((always_inline)) inline typename WindowResult<Bins>::Type with_exact(const Certified& c,
                                                                                   std::uint32_t exact)
{
    if constexpr (Bins) {
        return decided_result<true>(c) | exact;
    } else {
        return c.score + bit_count(exact);
    }
}

// The result (score, or with `Bins` the bins that count) of window
// `window` (its last block's count) that the float certification left
// open, when the ring holds the window's blocks: its sums (kept from the
// window before, or made from the ring), the second look, and the exact
// means of the bins that leaves open. `first`, when not null, is the float
// look at the window bin by bin (float_looks): where it leaves no bin
// open, its result is the window's; where the window before needed exact
// means and the bins it leaves open are all of their focus, those means
// decide them at once, without the second look (which a window like the
// one before would leave them to). Compiled once for each path, with
// vectors of `Lanes` doubles.
template <int Lanes, bool Bins>
__attribute__((always_inline)) inline typename WindowResult<Bins>::Type left_open_result(
    FileWindow* w, const WindowTransform& transform, std::int64_t window, const Certified* first)
{
    if (first != nullptr) {
        if (first->undecided == 0) {
            return decided_result<Bins>(*first);
        }
        if (w->exact_at == window - 1 && (unfolded_bins(first->undecided) & ~w->focus.mask) == 0) {
            w->exact_at = window;
            return with_exact<Bins>(*first, exact_open_bins<Lanes>(w, transform, *first));
        }
    }
    if (w->sum_at != window) {
        for (int k = 0; k < kBlockValues; ++k) {
            w->sum[k] = 0;
        }
        for (int r = 0; r < kDepth; ++r) {
            for (int k = 0; k < kBlockValues; ++k) {
                w->sum[k] += w->raw[r][k];
            }
        }
        w->sum_at = window;
    }
    note_changes(w);
    refresh_focus<Lanes>(w);
    double ideal[16];
    const Certified certain = certify_double<Lanes>(w->sum, transform.certifier, transform.margin_scale, ideal);
    if (certain.undecided == 0) {
        return decided_result<Bins>(certain);
    }
    w->exact_at = window;
    return with_exact<Bins>(certain, exact_open_bins<Lanes>(w, transform, certain, ideal));
}

template <int Lanes>
__attribute__((always_inline)) inline int score_left_open(FileWindow* w, const WindowTransform& transform,
                                                          std::int64_t window, const Certified* first)
{
    return left_open_result<Lanes, false>(w, transform, window, first);
}

// For the kernels that give each window's bins: one function for each
// path (a template's instance, compiled in the path's target region, never
// a lambda), kept out of the loop that calls it.
template <int Lanes>
__attribute__((noinline)) std::uint32_t bins_left_open(FileWindow* w, const WindowTransform& transform,
                                                       std::int64_t window, const Certified* first)
{
    return left_open_result<Lanes, true>(w, transform, window, first);
}

// The folded values in their natural order, x_0, then x_k + x_(32 - k).
constexpr int kNaturalOrder[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Blocks 0 to 31 only fill the window (their results are `before_full`):
// returns how many of the n blocks did. Each block's folded values go into
// the folded ring, and the window's into its folded sums, in `fold_order`
// (lane i holds x_0 for 0, else x_k + x_(32 - k) for k = fold_order[i]).
template <typename Out>
inline int fill_window(FileWindow* w, const short* blocks, int n, std::int64_t count, Out* scores,
                       const int* fold_order, Out before_full)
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
        scores[i] = before_full;
    }
    if (count + i == kDepth) {
        w->sum_at = kDepth - 1;  // the sums of blocks 0 to 31
    }
    if (i > 0) {  // the folded sums follow, in the same order (after block 31, only they are kept)
        for (int lane = 0; lane < 16; ++lane) {
            const int k = fold_order[lane];
            w->folded_sum[lane] = k == 0 ? w->sum[0] : w->sum[k] + w->sum[32 - k];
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
template <int Group, typename Out, typename Certify>
inline void take_in_groups(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                           std::int64_t count, Out* scores, int first, Certify whole, Certify part)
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
// blocks, and `score_left_open`. The window's sums move on with the
// blocks while they are kept, and a block equal to the one it replaces
// leaves its slot's spectrum standing. Where no window is left open
// (nearly always), each kernel copies the blocks itself, in its own
// vectors, and marks their slots' spectra stale at once. A window's result
// is its score, or its bins (`Out`), as `score_left_open` gives it.
template <int Lanes, typename Out, typename ScoreLeftOpen, typename MakeLooks>
__attribute__((noinline)) void enter_blocks_scoring(FileWindow* w, const WindowTransform& transform,
                                                    const short* blocks, int m, std::int64_t count,
                                                    unsigned left_open, Out* scores, ScoreLeftOpen score_left_open,
                                                    MakeLooks make_looks)
{
    // When windows of the group are left open one after another, and its
    // first block differs from the one it replaces (not so in a stream of
    // one block over and over), the focus's bins of the group's blocks are
    // made first, side by side: each block's chain of additions is its own,
    // made as the focus makes it, but the chains run at once rather than
    // one after another as the windows come to need them.
    typedef typename DoubleLanes<Lanes>::Type Doubles;
    // Up to two vectors of the focus's bins for each block (a focus of up
    // to eight bins on the paths of four doubles, four on the path of two).
    constexpr int kAheadVectors = 2;
    Doubles ahead[16][kAheadVectors];
    const std::uint32_t ahead_mask = w->focus.mask;
    const int ahead_vectors = focus_vectors<Lanes>(w->focus);
    const bool made_ahead = ahead_mask != 0 && ahead_vectors <= kAheadVectors &&
                            bit_count(left_open) >= 2 &&
                            __builtin_memcmp(w->raw[count & (kDepth - 1)], blocks, sizeof w->raw[0]) != 0;
    const int distinct = bit_count(ahead_mask);
    if (made_ahead && 2 * distinct <= Lanes) {
        // A focus of few bins (bin 16 alone, on the threshold streams)
        // would fill every lane of a block's vector with copies of one
        // chain: here each lane is a block instead, one chain per block and
        // distinct bin, each still its products added over k in order from
        // 0 (the same operations, in the same order, as focus_spectrum's),
        // and the lanes then spread back into each block's vector of the
        // focus's bins (focus.bins[l] for l >= distinct is the last one).
        constexpr int kBlockVectors = 16 / Lanes;
        const int vectors = (m + Lanes - 1) / Lanes;
        alignas(64) double x[kBlockValues][16];  // lanes past the last block 0
        for (int j = 0; j < vectors * Lanes; ++j) {
            for (int k = 0; k < kBlockValues; ++k) {
                x[k][j] = j < m ? static_cast<double>(blocks[j * kBlockValues + k]) : 0.0;
            }
        }
        alignas(64) double made[kFocusBins][16];
        for (int l = 0; l < distinct; ++l) {
            Doubles chain[kBlockVectors];
            for (int g = 0; g < kBlockVectors; ++g) {
                chain[g] = Doubles{};
            }
            for (int k = 0; k < kBlockValues; ++k) {
                const double c = w->focus.cosine[k][l];
#pragma GCC unroll 4
                for (int g = 0; g < kBlockVectors; ++g) {
                    if (g < vectors) {
                        chain[g] = load_vector<Doubles>(&x[k][g * Lanes]) * c + chain[g];
                    }
                }
            }
            for (int g = 0; g < vectors; ++g) {
                store_vector(&made[l][g * Lanes], chain[g]);
            }
        }
        for (int j = 0; j < m; ++j) {
            for (int l = 0; l < Lanes; ++l) {
                ahead[j][0][l] = made[std::min(l, distinct - 1)][j];
            }
        }
    } else if (made_ahead && ahead_vectors == 1) {
        for (int j = 0; j < m; ++j) {
            ahead[j][0] = Doubles{};
        }
        for (int k = 0; k < kBlockValues; ++k) {
            const Doubles c = load_vector<Doubles>(&w->focus.cosine[k][0]);
            for (int j = 0; j < m; ++j) {
                ahead[j][0] = static_cast<double>(blocks[j * kBlockValues + k]) * c + ahead[j][0];
            }
        }
    } else if (made_ahead) {
        for (int j = 0; j < m; ++j) {
            ahead[j][0] = Doubles{};
            ahead[j][1] = Doubles{};
        }
        for (int k = 0; k < kBlockValues; ++k) {
            const Doubles c0 = load_vector<Doubles>(&w->focus.cosine[k][0]);
            const Doubles c1 = load_vector<Doubles>(&w->focus.cosine[k][Lanes]);
            for (int j = 0; j < m; ++j) {
                const double xk = static_cast<double>(blocks[j * kBlockValues + k]);
                ahead[j][0] = xk * c0 + ahead[j][0];
                ahead[j][1] = xk * c1 + ahead[j][1];
            }
        }
    }
    int entered = 0;
    bool last_same = false;  // the block entered last equals the one it replaced
    Certified looks[16];
    bool looked = false;
    auto enter_through = [&](int last) {
        for (; entered <= last; ++entered) {
            const int slot = static_cast<int>((count + entered) & (kDepth - 1));
            const short* block = blocks + entered * kBlockValues;
            short* ring = w->raw[slot];
            const bool same = __builtin_memcmp(ring, block, sizeof w->raw[slot]) == 0;
            if (w->sum_at == count + entered - 1) {
                if (!same) {
                    for (int k = 0; k < kBlockValues; ++k) {
                        w->sum[k] += block[k] - ring[k];
                    }
                }
                ++w->sum_at;
            }
            if (!same) {
                __builtin_memcpy(ring, block, sizeof w->raw[slot]);
                if (made_ahead && w->focus.mask == ahead_mask) {
                    // The change noted at once, and the slot's bins of the
                    // focus the ones made ahead.
                    w->focus.valid = std::min(w->focus.valid, slot);
                    w->history_ready &= ~(1u << slot);
                    w->magnitude_ready &= ~(1u << slot);
                    for (int v = 0; v < ahead_vectors; ++v) {
                        store_vector(&w->focus.spectra[slot][v * Lanes], ahead[entered][v]);
                    }
                    w->focus.ready |= 1u << slot;
                    w->spectrum_ready |= 1u << slot;
                } else {
                    w->spectrum_ready &= ~(1u << slot);
                }
            }
            last_same = same;
        }
    };
    for (; left_open != 0; left_open &= left_open - 1) {
        const int j = __builtin_ctz(left_open);
        enter_through(j);
        ++w->second_looks;
        // A window whose newest block is the very block it replaced holds,
        // slot for slot, the blocks of the window before: its result is
        // that window's.
        const bool as_before = last_same && w->open_score_at == count + j - 1;
        // The float look bin by bin, made for the group once a window
        // after one that needed exact means may use it (see
        // score_left_open).
        const bool look = !as_before && w->exact_at == count + j - 1;
        if (look && !looked) {
            make_looks(looks);
            looked = true;
        }
        scores[j] = as_before ? static_cast<Out>(w->open_result)
                              : score_left_open(w, transform, count + j, look ? &looks[j] : nullptr);
        w->open_result = static_cast<std::uint32_t>(scores[j]);
        w->open_score_at = count + j;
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

// The bounds of the float look at several windows' bins, one window in
// each lane: a bin counts from `counts_from`, and fails below
// `fails_below`; bins 8 and 16, exact integers, from `exact_from` and
// below `exact_below`. `scale` is the margin's scale (1, or 0 in a test
// that shows the margin is needed).
template <typename Floats>
struct FloatBounds {
    Floats counts_from;
    Floats fails_below;
    std::int32_t exact_from;
    std::int32_t exact_below;
};

template <typename Ints, typename Floats>
__attribute__((always_inline)) inline FloatBounds<Floats> float_bounds(const WindowBins<Ints, Floats>& bins,
                                                                       const ScoreCertifier* certifier, float scale)
{
    const Floats f = __builtin_convertvector(bins.bound, Floats);
    const float slope = kBoundSlope * scale;
    FloatBounds<Floats> b;
    b.counts_from = f * slope + (scale != 0 ? certifier->group_counts_from : 3232.0f);
    b.fails_below = (scale != 0 ? certifier->group_fails_below : 3232.0f) - f * slope;
    b.exact_from = scale != 0 ? certifier->exact_counts_from : kThresholdInteger;
    b.exact_below = scale != 0 ? certifier->exact_fails_below : kThresholdInteger - 1;
    return b;
}

// Every bin of several windows tallied from their integers y (as for
// window_bins): the score of each lane in `score`, and -1 in `open` for a
// lane with a bin left open.
template <typename Ints, typename Floats>
__attribute__((always_inline)) inline void tally_windows(const Ints y[17], const ScoreCertifier* certifier,
                                                         float scale, Ints* score, Ints* open)
{
    WindowBins<Ints, Floats> bins;
    window_bins(y, certifier, &bins);
    const FloatBounds<Floats> b = float_bounds(bins, certifier, scale);
    Tally<Ints, Floats> t;
    t.reached_two = bins.total - bins.total;
    t.reached_one = t.reached_two;
    t.above = t.reached_two;
#pragma GCC unroll 16
    for (int n = 1; n < 16; ++n) {
        if (n != 8) {
            tally_bin(&t, bins.p[n], b.counts_from, b.fails_below);
        }
    }
    tally_exact_bin(&t.reached_two, &t.above, bins.exact8, b.exact_from, b.exact_below);
    tally_exact_bin(&t.reached_one, &t.above, bins.exact16, b.exact_from, b.exact_below);  // bin 16: only itself
    // Bin 0 from the exact totals, which need no margin.
    const Ints reached = t.reached_two + t.reached_one;
    *score = ((magnitude_of(bins.total) >= kThresholdInteger) & 1) - reached - t.reached_two;
    *open = t.above != reached;
}

// The float look at the first `m` windows again, bin by bin, for a group
// with windows left open: window j's decided bins, the bins it leaves open
// and its score from them in looks[j]. Score and open bins come from the
// one decision, under the bounds of tally_windows in their plain form
// (the generic path's), so they hold on every path: the score is right
// once the open bins are decided exactly, whatever the second look would
// have said of them.
template <typename Ints, typename Floats>
inline void float_looks(const Ints y[17], const ScoreCertifier* certifier, float scale, int m, Certified* looks)
{
    WindowBins<Ints, Floats> bins;
    window_bins(y, certifier, &bins);
    const FloatBounds<Floats> b = float_bounds(bins, certifier, scale);
    // Lane j: bit n - 1 for bin n that counts, decided, and for bin n left
    // open.
    Ints counts = bins.total - bins.total;
    Ints undecided = counts;
#pragma GCC unroll 16
    for (int n = 1; n < 16; ++n) {
        if (n != 8) {
            const Floats size = (Floats)((Ints)bins.p[n] & 0x7fffffff);
            const Ints reached = size >= b.counts_from;
            counts |= reached & (1 << (n - 1));
            undecided |= (size > b.fails_below) & ~reached & (1 << (n - 1));
        }
    }
    const Ints exact[2] = {magnitude_of(bins.exact8), magnitude_of(bins.exact16)};
    for (int e = 0; e < 2; ++e) {
        const int bit = 8 * (e + 1) - 1;
        const Ints reached = exact[e] >= b.exact_from;
        counts |= reached & (1 << bit);
        undecided |= (exact[e] > b.exact_below) & ~reached & (1 << bit);
    }
    for (int j = 0; j < m; ++j) {
        const std::int32_t total = bins.total[j];
        const unsigned c = static_cast<unsigned>(counts[j]);
        looks[j] = Certified{score_of(c, total), static_cast<unsigned>(undecided[j]), c, bin_zero_counts(total) != 0};
    }
}

// Every bin of several windows decided from their integers y, as
// tally_windows decides them, for the bins that count rather than their
// number: in each lane of `bins` the bins that count, decided (bit i: bin
// i), and -1 in `open` for a lane with a bin left open. The bounds are
// those of float_looks, so that a window left open here is left open there
// with the same bins decided.
template <typename Ints, typename Floats>
__attribute__((always_inline)) inline void tally_bins(const Ints y[17], const ScoreCertifier* certifier, float scale,
                                                      Ints* bins, Ints* open)
{
    WindowBins<Ints, Floats> p;
    window_bins(y, certifier, &p);
    const FloatBounds<Floats> b = float_bounds(p, certifier, scale);
    Ints counted = p.total - p.total;
    Ints between = counted;  // a bin above the lower bound that does not reach the upper one
#pragma GCC unroll 16
    for (int n = 1; n < 16; ++n) {
        if (n != 8) {
            const Floats size = (Floats)((Ints)p.p[n] & 0x7fffffff);
            const Ints reached = size >= b.counts_from;
            counted |= reached & static_cast<std::int32_t>(1u << n | 1u << (32 - n));
            between |= (size > b.fails_below) & ~reached;
        }
    }
    const Ints size8 = magnitude_of(p.exact8);
    const Ints size16 = magnitude_of(p.exact16);
    const Ints reached8 = size8 >= b.exact_from;
    const Ints reached16 = size16 >= b.exact_from;
    counted |= reached8 & static_cast<std::int32_t>(1u << 8 | 1u << 24);
    counted |= reached16 & (1 << 16);
    between |= ((size8 > b.exact_below) & ~reached8) | ((size16 > b.exact_below) & ~reached16);
    counted |= (magnitude_of(p.total) >= kThresholdInteger) & 1;
    *bins = counted;
    *open = between;
}

// Transposes G rows of G 32-bit lanes in place (G = Path::kGroup: 4, 8 or
// 16): afterwards r[c] holds lane c of every row, row j in lane j. Pairs
// of rows are interleaved by 32-bit values, then by 64-bit pairs, within
// each 128-bit quarter, which transposes every 4 by 4 square; the wider
// paths then move the squares into place across the quarters
// (Path::across).
template <typename Path>
__attribute__((always_inline)) inline void transpose(typename Path::Ints r[Path::kGroup])
{
    using Ints = typename Path::Ints;
    constexpr int G = Path::kGroup;
    Ints t[G];
#pragma GCC unroll 16
    for (int i = 0; i < G; i += 2) {
        t[i] = Path::interleave_low32(r[i], r[i + 1]);
        t[i + 1] = Path::interleave_high32(r[i], r[i + 1]);
    }
    // u[4 g + e], quarter q: lane 4 q + e of rows 4 g .. 4 g + 3.
    Ints u[G];
#pragma GCC unroll 4
    for (int g = 0; g < G / 4; ++g) {
        u[4 * g + 0] = Path::interleave_low64(t[4 * g], t[4 * g + 2]);
        u[4 * g + 1] = Path::interleave_high64(t[4 * g], t[4 * g + 2]);
        u[4 * g + 2] = Path::interleave_low64(t[4 * g + 1], t[4 * g + 3]);
        u[4 * g + 3] = Path::interleave_high64(t[4 * g + 1], t[4 * g + 3]);
    }
    Path::across(u, r);
}

// One group of windows on one path: Path::kGroup consecutive windows at
// once, one in each lane of the path's vectors (Path::Ints), so that
// nothing is added across lanes. Block by block the window's folded row of
// sums (S_0, E_1 .. E_15, in the path's fold order, in 16 / kGroup
// vectors) moves on by the new block's folded values less the leaving
// block's, kept from when it came, and S_16 on its own; the rows of the
// group's windows are transposed, so that each vector holds one y_k of
// every window, and the path tallies the bins from them (window_bins).
// `blocks` holds kGroup blocks, of which the first `given` are real (all
// of them when `Whole`, whose slots do not wrap round the ring); the
// windows of the others are computed and dropped. The real blocks enter the
// ring once their windows are certified (see enter_blocks_scoring).
//
// A path provides: Ints, kGroup, kFoldOrder (its lanes' k), load() and
// store() (of one vector, at an address aligned to its size), fold() (a
// block's folded values), the interleaves and across() of transpose(),
// tally() (the group's scores into `scores`, and a bit for each real
// window left open), copy_block() and score_left_open(). With `Bins`, each
// window's result is the bins that count in it (tally_bins and
// bins_left_open), not their number.
template <typename Path, bool Whole, bool Bins>
void certify_group(FileWindow* w, const WindowTransform& transform, const short* blocks, int given,
                   std::int64_t count, typename WindowResult<Bins>::Type* scores)
{
    using Ints = typename Path::Ints;
    constexpr int G = Path::kGroup;
    constexpr int N = 16 / G;  // vectors in a folded row
    const int m = Whole ? G : given;  // real blocks
    Ints folded[N];  // the window's folded sums
#pragma GCC unroll 4
    for (int q = 0; q < N; ++q) {
        folded[q] = Path::load(w->folded_sum + q * G);
    }
    std::int32_t sum16 = w->sum16;
    Ints rows[N][G];  // rows[q][j]: vector q of window j's folded row
    alignas(64) std::int32_t s16[G];  // S_16 of window j
#pragma GCC unroll 16
    for (int j = 0; j < G; ++j) {
        const int slot = slot_of<Whole>(count, j);  // holds block count + j - 32
        const short* block = blocks + j * kBlockValues;
        sum16 += block[16] - w->raw[slot][16];
        Ints in[N];
        Path::fold(block, in);
        std::int32_t* ring = w->folded_ring[slot];
#pragma GCC unroll 4
        for (int q = 0; q < N; ++q) {
            folded[q] += in[q] - Path::load(ring + q * G);
            rows[q][j] = folded[q];
        }
        if (j < m) {  // the block's folded values replace the leaving one's at once
#pragma GCC unroll 4
            for (int q = 0; q < N; ++q) {
                Path::store(ring + q * G, in[q]);
            }
        }
        if (j == m - 1) {  // the sums after the last real window
#pragma GCC unroll 4
            for (int q = 0; q < N; ++q) {
                Path::store(w->folded_sum + q * G, folded[q]);
            }
            w->sum16 = sum16;
        }
        s16[j] = sum16;
    }
    Ints y[17];
#pragma GCC unroll 4
    for (int q = 0; q < N; ++q) {
        transpose<Path>(rows[q]);
#pragma GCC unroll 16
        for (int i = 0; i < G; ++i) {
            y[Path::kFoldOrder[q * G + i]] = rows[q][i];
        }
    }
    y[16] = Path::load(s16);
    unsigned left_open = 0;
    if constexpr (Bins) {
        Ints bins;
        Ints open;
        tally_bins<Ints, typename Path::Floats>(y, transform.certifier, static_cast<float>(transform.margin_scale),
                                                &bins, &open);
#pragma GCC unroll 16
        for (int j = 0; j < G; ++j) {
            if (Whole || j < m) {
                scores[j] = static_cast<std::uint32_t>(bins[j]);
                left_open |= (open[j] != 0 ? 1u : 0u) << j;
            }
        }
    } else {
        left_open = Path::tally(y, transform, m, scores);
    }
    if (left_open != 0) {
        const auto make_looks = [&](Certified* looks) {
            float_looks<typename Path::Ints, typename Path::Floats>(
                y, transform.certifier, static_cast<float>(transform.margin_scale), m, looks);
        };
        if constexpr (Bins) {
            enter_blocks_scoring<Path::kDoubleLanes>(w, transform, blocks, m, count, left_open, scores,
                                                     bins_left_open<Path::kDoubleLanes>, make_looks);
        } else {
            enter_blocks_scoring<Path::kDoubleLanes>(w, transform, blocks, m, count, left_open, scores,
                                                     Path::score_left_open, make_looks);
        }
        return;
    }
#pragma GCC unroll 16
    for (int j = 0; j < m; ++j) {
        Path::copy_block(w->raw[slot_of<Whole>(count, j)], blocks + j * kBlockValues);
    }
    mark_stale(w, count, m);
}

// A path's kernel: the window's first 32 blocks only fill it; after them,
// Path::kGroup windows at a time. Each window's result is its score, or
// with `Bins` the bins that count in it.
template <typename Path, bool Bins>
inline void take_blocks_on(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                           std::int64_t count, typename WindowResult<Bins>::Type* scores)
{
    const int i = fill_window(w, blocks, n, count, scores, Path::kFoldOrder, WindowResult<Bins>::kBeforeFull);
    take_in_groups<Path::kGroup>(w, transform, blocks, n, count, scores, i, certify_group<Path, true, Bins>,
                                 certify_group<Path, false, Bins>);
}

}  // namespace

#endif
