#include "tool/kernels/scale.h"

#include <cmath>
#include <cstdint>

#include "numeric/vector_targets.h"

#if SPECTCMP_X86_VECTOR_PATHS
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

short scaled_sample(double x)
{
    if (std::isnan(x)) {
        return 0;
    }
    // 32768 x is exact (a power of two); nearbyint rounds ties to even in
    // the default rounding mode.
    const double v = std::nearbyint(x * 32768.0);
    if (v >= 32767.0) {
        return 32767;
    }
    if (v <= -32768.0) {
        return -32768;
    }
    return static_cast<short>(v);
}

namespace {

// The samples in vectors of the path's width (`Lanes` values of the
// sample's own type), each lane alone, every step exact or the defined
// rounding: 32768 x is exact, a power of two (a float that overflows
// becomes an infinity, clipped as the double it was would be); it is
// clipped to the 16-bit range first, which clips every value that rounds
// beyond it and changes no other; NaN, equal to nothing, becomes 0; and
// adding and then taking away 1.5 * 2^23 (floats) or 1.5 * 2^52 (doubles)
// rounds it to an integer, to nearest with ties to even, as nearbyint does
// in the default rounding mode: the sum lies between 2^23 and 2^24 (2^52
// and 2^53), where that type's values are the integers, and the constant
// is even. The integer then converts exactly. So each value is
// scaled_sample's, in float as in double; the values after the last whole
// vector take scaled_sample itself. Compiled once for each vector path
// (always inline into each path's function), so that it runs in that
// path's vectors: a plain loop of compares would not vectorise, since the
// compiler may not make a branch of a floating compare into a select.
template <typename T, int N>
struct VectorOf {
    typedef T Type __attribute__((vector_size(N * sizeof(T))));
};

template <int Lanes, typename Sample>
__attribute__((always_inline)) inline void scale_lanes(const Sample* in, short* out, int n)
{
    typedef typename VectorOf<Sample, Lanes>::Type Values;
    typedef typename VectorOf<std::int32_t, Lanes>::Type Ints;
    typedef typename VectorOf<short, Lanes>::Type Shorts;
    const Sample kRound = sizeof(Sample) == sizeof(float) ? static_cast<Sample>(0x1.8p23) : static_cast<Sample>(0x1.8p52);
    const Sample kHigh = 32767;
    const Sample kLow = -32768;
    int i = 0;
    for (; i + Lanes <= n; i += Lanes) {
        Values v;
        __builtin_memcpy(&v, in + i, sizeof v);
        v = v * static_cast<Sample>(32768);
        v = v > kHigh ? kHigh : v;
        v = v < kLow ? kLow : v;
        v = v == v ? v : static_cast<Sample>(0);
        v = (v + kRound) - kRound;
        const Shorts s = __builtin_convertvector(__builtin_convertvector(v, Ints), Shorts);
        __builtin_memcpy(out + i, &s, sizeof s);
    }
    for (; i < n; ++i) {
        out[i] = scaled_sample(static_cast<double>(in[i]));
    }
}

// The plain path's instance: 4 floats or 2 doubles in 16 bytes, where the
// processor family has no form of its own (below: SSE2 and AVX2 on x86-64);
// AVX-512's is 16 and 8.
template <typename Sample>
void scale_generic(const Sample* in, short* out, int n)
{
    scale_lanes<16 / sizeof(Sample)>(in, out, n);
}

#if defined(__SSE2__)
// On x86-64 the same values in fewer steps, in the instructions of SSE2 and
// AVX2 (which GCC does not find for the plain form): 32768 x, exact; NaN
// marked and made 0 after the upper clip, where minps and minpd would have
// given the bound for it; min(v, 32767), which changes no value that
// rounds to 32767 or below; the conversion to 32-bit integers, which
// rounds to nearest with ties to even as nearbyint does (both in the
// rounding mode in use, the default one unless the caller changed it),
// and gives INT32_MIN for a value below -2^31 (-inf too); and a pack with
// saturation, which clips everything below -32768 to -32768 and changes
// nothing else. So each value is scaled_sample's; the values after the
// last whole group take scale_lanes.
__attribute__((always_inline)) inline __m128i rounded_sse2(__m128 v)
{
    v = _mm_mul_ps(v, _mm_set1_ps(32768.0f));
    const __m128 number = _mm_cmpeq_ps(v, v);
    return _mm_cvtps_epi32(_mm_and_ps(_mm_min_ps(v, _mm_set1_ps(32767.0f)), number));
}

// Two doubles into the low two of four 32-bit integers (the others 0).
__attribute__((always_inline)) inline __m128i rounded_sse2(__m128d v)
{
    v = _mm_mul_pd(v, _mm_set1_pd(32768.0));
    const __m128d number = _mm_cmpeq_pd(v, v);
    return _mm_cvtpd_epi32(_mm_and_pd(_mm_min_pd(v, _mm_set1_pd(32767.0)), number));
}

template <>
void scale_generic<float>(const float* in, short* out, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i first = rounded_sse2(_mm_loadu_ps(in + i));
        const __m128i second = rounded_sse2(_mm_loadu_ps(in + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(first, second));
    }
    scale_lanes<4>(in + i, out + i, n - i);
}

template <>
void scale_generic<double>(const double* in, short* out, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i first =
            _mm_unpacklo_epi64(rounded_sse2(_mm_loadu_pd(in + i)), rounded_sse2(_mm_loadu_pd(in + i + 2)));
        const __m128i second =
            _mm_unpacklo_epi64(rounded_sse2(_mm_loadu_pd(in + i + 4)), rounded_sse2(_mm_loadu_pd(in + i + 6)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(first, second));
    }
    scale_lanes<2>(in + i, out + i, n - i);
}
#endif

#if SPECTCMP_X86_VECTOR_PATHS
SPECTCMP_TARGET_AVX2 __attribute__((always_inline)) inline __m256i rounded_avx2(__m256 v)
{
    v = _mm256_mul_ps(v, _mm256_set1_ps(32768.0f));
    const __m256 number = _mm256_cmp_ps(v, v, _CMP_ORD_Q);
    return _mm256_cvtps_epi32(_mm256_and_ps(_mm256_min_ps(v, _mm256_set1_ps(32767.0f)), number));
}

SPECTCMP_TARGET_AVX2 __attribute__((always_inline)) inline __m128i rounded_avx2(__m256d v)
{
    v = _mm256_mul_pd(v, _mm256_set1_pd(32768.0));
    const __m256d number = _mm256_cmp_pd(v, v, _CMP_ORD_Q);
    return _mm256_cvtpd_epi32(_mm256_and_pd(_mm256_min_pd(v, _mm256_set1_pd(32767.0)), number));
}

template <typename Sample>
SPECTCMP_TARGET_AVX2 void scale_avx2(const Sample* in, short* out, int n);

// 16 floats at a time: the pack works within each 128-bit half, and the
// permutation puts the halves back in order.
template <>
SPECTCMP_TARGET_AVX2 void scale_avx2<float>(const float* in, short* out, int n)
{
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i packed =
            _mm256_packs_epi32(rounded_avx2(_mm256_loadu_ps(in + i)), rounded_avx2(_mm256_loadu_ps(in + i + 8)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xd8));
    }
    scale_lanes<8>(in + i, out + i, n - i);
}

template <>
SPECTCMP_TARGET_AVX2 void scale_avx2<double>(const double* in, short* out, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i packed =
            _mm_packs_epi32(rounded_avx2(_mm256_loadu_pd(in + i)), rounded_avx2(_mm256_loadu_pd(in + i + 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
    scale_lanes<4>(in + i, out + i, n - i);
}

template <typename Sample>
SPECTCMP_TARGET_AVX512 void scale_avx512(const Sample* in, short* out, int n)
{
    scale_lanes<64 / sizeof(Sample)>(in, out, n);
}
#endif

// Each vector path's scaling, indexed by the path (a path the build has
// none for is never in use: its row holds the plain one).
template <typename Sample>
using ScaleKernel = void (*)(const Sample* in, short* out, int n);

#if SPECTCMP_X86_VECTOR_PATHS
template <typename Sample>
constexpr ScaleKernel<Sample> kScaleKernels[kVectorPaths] = {scale_generic<Sample>, scale_avx2<Sample>,
                                                             scale_avx512<Sample>};
#else
template <typename Sample>
constexpr ScaleKernel<Sample> kScaleKernels[kVectorPaths] = {scale_generic<Sample>, scale_generic<Sample>,
                                                             scale_generic<Sample>};
#endif

template <typename Sample>
void scale_on(VectorPath path, const Sample* in, short* out, int n)
{
    kScaleKernels<Sample>[path](in, out, n);
}

}  // namespace

void scale_samples(const double* in, short* out, int n) { scale_on(vector_path_active(), in, out, n); }

void scale_samples(const float* in, short* out, int n) { scale_on(vector_path_active(), in, out, n); }

void scale_samples_on(VectorPath path, const double* in, short* out, int n) { scale_on(path, in, out, n); }

void scale_samples_on(VectorPath path, const float* in, short* out, int n) { scale_on(path, in, out, n); }
