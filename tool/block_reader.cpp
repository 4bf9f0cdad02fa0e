#include "tool/block_reader.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "numeric/vector_targets.h"

#if SPECTCMP_X86_VECTOR_PATHS
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

int floating_kind(int format)
{
    const int sub = format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE ? sub : 0;
}

}  // namespace

bool is_floating_format(int format) { return floating_kind(format) != 0; }

bool reads_alike_in_any_request(int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_RAW:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
    case SF_FORMAT_CAF:
        break;
    default:
        return false;
    }
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return true;
    default:
        return false;
    }
}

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

void block_reader_init(BlockReader* reader, SNDFILE* file, const SF_INFO& info, bool bulk)
{
    reader->file = file;
    reader->memory = nullptr;
    reader->memory_next = 0;
    reader->channels = info.channels;
    reader->floating = floating_kind(info.format);
    reader->bulk = bulk;
    reader->small_requests = !reads_alike_in_any_request(info.format);
    reader->skips_alike = !reader->small_requests || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    reader->delivered = 0;
    reader->filled = 0;
    reader->next = 0;
    reader->ended = false;
    reader->failed = false;
    reader->troubled = false;
}

void block_reader_init_memory(BlockReader* reader, const MemorySound* sound, std::size_t first, bool bulk)
{
    reader->file = nullptr;
    reader->memory = sound;
    reader->memory_next = first;
    reader->channels = sound->channels;
    reader->floating = 0;
    reader->bulk = bulk;
    reader->small_requests = false;
    reader->skips_alike = true;
    reader->delivered = 0;
    reader->filled = 0;
    reader->next = 0;
    reader->ended = false;
    reader->failed = false;
    reader->troubled = false;
}

InputFacts memory_sound_facts(const MemorySound& sound)
{
    return InputFacts{SF_FORMAT_W64 | SF_FORMAT_PCM_16, 8000, sound.channels,
                      static_cast<std::int64_t>(sound.length / static_cast<std::size_t>(sound.channels))};
}

std::size_t memory_sound_skipped(const MemorySound& sound, int drop)
{
    // libsndfile refuses a read of one value on two or more channels.
    if (sound.channels != 1 || drop <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(drop) < sound.length ? static_cast<std::size_t>(drop) : sound.length;
}

namespace {

// Whole frames of a sound in memory, as sf_readf_short gives a W64 file's:
// 16-bit values copied, float and double ones scaled into `to` as a float
// or double file's are, straight from the caller's buffer.
sf_count_t read_memory_frames(BlockReader* reader, short* to, sf_count_t frames)
{
    const MemorySound& sound = *reader->memory;
    const std::size_t channels = static_cast<std::size_t>(reader->channels);
    const std::size_t left = (sound.length - reader->memory_next) / channels;
    const std::size_t got = static_cast<std::size_t>(frames) < left ? static_cast<std::size_t>(frames) : left;
    if (got > 0) {  // an empty buffer's values may be null
        const std::size_t n = got * channels;  // at most a request: within the buffer of values
        switch (sound.type) {
        case kMemoryInt16:
            std::memcpy(to, static_cast<const short*>(sound.values) + reader->memory_next, sizeof(short) * n);
            break;
        case kMemoryFloat:
            scale_samples(static_cast<const float*>(sound.values) + reader->memory_next, to, static_cast<int>(n));
            break;
        case kMemoryDouble:
            scale_samples(static_cast<const double*>(sound.values) + reader->memory_next, to, static_cast<int>(n));
            break;
        }
    }
    reader->memory_next += got * channels;
    return static_cast<sf_count_t>(got);
}

// One request of `frames` whole frames, its values into the buffer from
// value `at` on; how many frames came back.
sf_count_t request(BlockReader* reader, int at, sf_count_t frames)
{
    const int channels = reader->channels;
    sf_count_t got = 0;
    if (reader->memory != nullptr) {
        got = read_memory_frames(reader, reader->values + at, frames);
    } else if (reader->floating == SF_FORMAT_FLOAT) {
        got = sf_readf_float(reader->file, reader->floats, frames);
        scale_samples(reader->floats, reader->values + at, static_cast<int>(got) * channels);
    } else if (reader->floating == SF_FORMAT_DOUBLE) {
        got = sf_readf_double(reader->file, reader->doubles, frames);
        scale_samples(reader->doubles, reader->values + at, static_cast<int>(got) * channels);
    } else {
        got = sf_readf_short(reader->file, reader->values + at, frames);
    }
    // libsndfile clears a handle's error at every request and keeps what
    // went wrong during one until the next.
    if (reader->file != nullptr && sf_error(reader->file) != SF_ERR_NO_ERROR) {
        reader->troubled = true;
    }
    reader->delivered += got * channels;
    if (got != frames) {
        reader->ended = true;
        reader->failed = frames == 0 || (reader->file != nullptr && sf_error(reader->file) != SF_ERR_NO_ERROR);
    }
    return got;
}

// The frames of the plain form's next request: those that complete the
// block the next value belongs to (32 values when the channel count
// divides 32).
sf_count_t plain_request_frames(const BlockReader* reader)
{
    const int phase = static_cast<int>(reader->delivered % kBlockValues);
    return (kBlockValues - phase + reader->channels - 1) / reader->channels;
}

// Asks libsndfile for more whole frames, after the values still held.
void refill(BlockReader* reader)
{
    const int held = reader->filled - reader->next;
    std::memmove(reader->values, reader->values + reader->next, sizeof(short) * static_cast<unsigned>(held));
    reader->filled = held;
    reader->next = 0;

    const int channels = reader->channels;
    if (reader->bulk && reader->small_requests) {
        // Many blocks, each asked for as the plain form asks for it, until
        // about a bulk request's worth is held or a request comes up short.
        int at = held;
        while (!reader->ended && at < kChunkValues) {
            const sf_count_t frames = plain_request_frames(reader);
            if (frames > (kReaderCapacity - at) / channels) {
                break;
            }
            at += static_cast<int>(request(reader, at, frames)) * channels;
        }
        reader->filled = at;
        return;
    }
    const int room = (kReaderCapacity - held) / channels;
    sf_count_t frames = 0;
    if (reader->bulk) {
        const int chunk = reader->floating == SF_FORMAT_FLOAT    ? kFloatChunkValues
                          : reader->floating == SF_FORMAT_DOUBLE ? kFloatChunkValues / 2
                                                                 : kChunkValues;
        frames = chunk / channels;
        if (frames < 1) {
            frames = 1;
        }
    } else {
        frames = plain_request_frames(reader);
    }
    if (frames > room) {
        frames = room;
    }
    const sf_count_t got = frames > 0 ? request(reader, held, frames) : 0;
    if (frames == 0) {
        reader->ended = true;
        reader->failed = true;
    }
    reader->filled = held + static_cast<int>(got) * channels;
}

}  // namespace

BlockResult block_reader_ready(BlockReader* reader)
{
    while (reader->filled - reader->next < kBlockValues && !reader->ended) {
        refill(reader);
    }
    if (reader->filled - reader->next < kBlockValues) {
        return reader->failed ? kBlockError : kBlockShort;
    }
    return kBlockFull;
}

int block_reader_held(const BlockReader* reader, const short** blocks)
{
    *blocks = reader->values + reader->next;
    return (reader->filled - reader->next) / kBlockValues;
}

void block_reader_consume(BlockReader* reader, int n) { reader->next += n * kBlockValues; }

int block_reader_read(BlockReader* reader, short* to, int n)
{
    int given = 0;
    while (given < n) {
        if (reader->filled == reader->next) {
            if (reader->ended) {
                break;
            }
            refill(reader);
            continue;
        }
        const int held = reader->filled - reader->next;
        const int take = n - given < held ? n - given : held;
        std::memcpy(to + given, reader->values + reader->next, sizeof(short) * static_cast<unsigned>(take));
        reader->next += take;
        given += take;
    }
    return given;
}

void block_reader_skip_one(SNDFILE* file, const SF_INFO& info)
{
    // The read asks for one value into room for a block, as a skip into
    // file B's block does: some of libsndfile's decoders write more values
    // than asked (VOX ADPCM decodes two per byte, and a one-value read
    // writes both).
    if (is_floating_format(info.format)) {
        double values[kBlockValues];
        sf_read_double(file, values, 1);
    } else {
        short values[kBlockValues];
        sf_read_short(file, values, 1);
    }
}
