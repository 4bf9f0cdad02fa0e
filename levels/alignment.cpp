/*
 * Finds the lag at which a stretch of A best matches a longer stretch of B, then how the channels
 * correlate there. The channels, less their means, are folded into one signal; correlation gives
 * the raw product at every lag, best_lag picks a peak, and normalised scales it to -1 to 1. Where
 * that value is weak, the same steps run on block envelopes, and the waveform refines the coarse
 * lag. Lags count from the start of B's stretch, which lies reach frames before the expected
 * place, so a lag of reach means a delay of centre.
 */
#include "levels/alignment.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "levels/fftw_plans.h"
#include "levels/frames.h"

namespace {

// The smallest power of two not below at_least: 5000 gives 8192. at_least must not exceed 2^30,
// the largest power of two an int holds.
int transform_size(std::int64_t at_least)
{
    int n = 1;
    while (n < at_least) {
        n *= 2;
    }
    return n;
}

// The strides let it walk one channel of interleaved frames; the sum is in double so that long
// stretches keep their small terms.
double dot(const float* x, int xstride, const float* y, int ystride, std::int64_t n)
{
    double sum = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        sum += static_cast<double>(x[i * xstride]) * y[i * ystride];
    }
    return sum;
}

double normalised(double product, double energy_x, double energy_y)
{
    const double scale = std::sqrt(energy_x * energy_y);
    // Silence on either side gives 0 instead of a division by zero.
    return scale > 0 ? product / scale : 0;
}

}  // namespace

std::vector<double> correlation(const float* x, std::int64_t nx, const float* y, std::int64_t ny)
{
    // ny is enough although the transform's correlation is circular: with nx = 3 and ny = 8 the
    // last lag is 5, which reads y up to index 7, so no wanted lag wraps round.
    const int n = transform_size(ny);
    RealTransform tx(n, false);
    RealTransform ty(n, true);
    // The values past nx must be zero, or they would add to every lag.
    std::fill(tx.real, tx.real + n, 0.0f);
    std::copy(x, x + nx, tx.real);
    std::fill(ty.real, ty.real + n, 0.0f);
    std::copy(y, y + ny, ty.real);
    fftwf_execute(tx.forward);
    fftwf_execute(ty.forward);
    // conj(X) * Y: the correlation sum_n x[n] y[n + m] after the inverse.
    for (int k = 0; k <= n / 2; ++k) {
        // Copied out first, because the product overwrites Y's bin in place and its second half
        // still needs yr and yi.
        const float xr = tx.spectrum[k][0];
        const float xi = tx.spectrum[k][1];
        const float yr = ty.spectrum[k][0];
        const float yi = ty.spectrum[k][1];
        ty.spectrum[k][0] = xr * yr + xi * yi;
        ty.spectrum[k][1] = xr * yi - xi * yr;
    }
    fftwf_execute(ty.inverse);
    std::vector<double> r(static_cast<std::size_t>(ny - nx + 1));
    for (std::int64_t m = 0; m <= ny - nx; ++m) {
        // FFTW does not scale its transforms: forward and inverse together multiply by n.
        r[m] = ty.real[m] / static_cast<double>(n);
    }
    return r;
}

std::int64_t best_lag(const std::vector<double>& r, std::int64_t from, std::int64_t to, std::int64_t expected)
{
    // Callers may pass a range that runs past either end, such as a window around a coarse lag
    // near 0.
    from = std::max<std::int64_t>(0, from);
    to = std::min<std::int64_t>(static_cast<std::int64_t>(r.size()) - 1, to);
    double largest = 0;
    for (std::int64_t m = from; m <= to; ++m) {
        largest = std::max(largest, std::fabs(r[m]));
    }
    // A periodic sound correlates almost as well a period away: of the
    // peaks within 5% of the largest, the one nearest the expected lag.
    std::int64_t best = std::max<std::int64_t>(from, std::min(to, expected));
    // Negative until a peak is accepted; if r is all zero none is, and the expected lag, clamped
    // to the range, is returned.
    std::int64_t best_distance = -1;
    for (std::int64_t m = from; m <= to; ++m) {
        const std::int64_t distance = m > expected ? m - expected : expected - m;
        const double size = std::fabs(r[m]);
        const bool peak = (m == from || size >= std::fabs(r[m - 1])) && (m == to || size >= std::fabs(r[m + 1]));
        // With peaks of 1.00 at lag 100 and 0.97 at lag 540 and 500 expected, both pass 0.95 and
        // 540 wins, 40 away against 400. At equal distances the earlier lag stays.
        if (largest > 0 && peak && size >= 0.95 * largest && (best_distance < 0 || distance < best_distance)) {
            best = m;
            best_distance = distance;
        }
    }
    return best;
}

namespace {

// The amplitude envelope of a signal in blocks of `block` values, less its
// mean: what a change of speed leaves correlated when the waveform is not.
std::vector<float> envelope(const std::vector<float>& signal, std::int64_t block)
{
    // A tail shorter than a block is dropped.
    const std::int64_t blocks = static_cast<std::int64_t>(signal.size()) / block;
    std::vector<float> env(static_cast<std::size_t>(std::max<std::int64_t>(blocks, 1)), 0.0f);
    double mean = 0;
    for (std::int64_t i = 0; i < blocks; ++i) {
        double sum = 0;
        for (std::int64_t k = 0; k < block; ++k) {
            const double v = signal[i * block + k];
            sum += v * v;
        }
        env[i] = static_cast<float>(std::sqrt(sum / block));
        mean += env[i];
    }
    mean /= std::max<std::int64_t>(blocks, 1);
    for (float& v : env) {
        v = static_cast<float>(v - mean);
    }
    return env;
}

// Takes from each channel of interleaved `frames` its mean.
void remove_means(std::vector<float>* frames, int channels)
{
    const std::size_t n = frames->size() / static_cast<std::size_t>(channels);
    if (n == 0) {
        return;
    }
    for (int c = 0; c < channels; ++c) {
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            sum += (*frames)[i * channels + c];
        }
        const double mean = sum / static_cast<double>(n);
        for (std::size_t i = 0; i < n; ++i) {
            (*frames)[i * channels + c] = static_cast<float>((*frames)[i * channels + c] - mean);
        }
    }
}

}  // namespace

// Buffers and strides for both files use A's channel count, so B must have as many channels. A
// failed read sets read_failed; silence leaves found false, with the other fields at their
// defaults.
StretchDelay stretch_delay(SNDFILE* a, const SF_INFO& info_a, SNDFILE* b, const SF_INFO& info_b,
                           std::int64_t first, std::int64_t length, std::int64_t centre, std::int64_t reach)
{
    StretchDelay result;
    const int channels = info_a.channels;
    // Room for 2 * reach + 1 lags, each with a full length of B under A's stretch.
    const std::int64_t span = length + 2 * reach;
    std::vector<float> frames_a(static_cast<std::size_t>(length * channels));
    std::vector<float> frames_b(static_cast<std::size_t>(span * channels));
    if (!read_frames_at(a, info_a, first, length, frames_a.data()) ||
        !read_frames_at(b, info_b, first + centre - reach, span, frames_b.data())) {
        result.read_failed = true;
        return result;
    }
    // Each channel less its mean: a constant offset correlates with itself
    // at every lag, and would align two unrelated sounds.
    remove_means(&frames_a, channels);
    remove_means(&frames_b, channels);
    // The signals aligned: the channels' sum, or one channel (-1: the sum).
    auto signals = [&](int channel, std::vector<float>* x, std::vector<float>* y) {
        x->assign(static_cast<std::size_t>(length), 0.0f);
        y->assign(static_cast<std::size_t>(span), 0.0f);
        for (int c = 0; c < channels; ++c) {
            if (channel >= 0 && c != channel) {
                continue;
            }
            for (std::int64_t i = 0; i < length; ++i) {
                (*x)[i] += frames_a[i * channels + c];
            }
            for (std::int64_t i = 0; i < span; ++i) {
                (*y)[i] += frames_b[i * channels + c];
            }
        }
    };
    // One search's outcome. value is the waveform's correlation even when by_envelope is set.
    struct Found {
        bool sound = false;
        std::int64_t lag = 0;
        double value = 0;
        bool by_envelope = false;
        double envelope_correlation = 0;
    };
    // One millisecond of A, at least a frame: 48 at 48000 Hz.
    const std::int64_t block = std::max(1, info_a.samplerate / 1000);
    auto search = [&](const std::vector<float>& sum_a, const std::vector<float>& sum_b) {
        Found found;
        const double energy_a = dot(sum_a.data(), 1, sum_a.data(), 1, length);
        if (!(energy_a > 0)) {
            return found;  // silence in A: nothing to align on
        }
        // B's energy is taken afresh under A's stretch at each lag, so lag must not exceed span -
        // length.
        auto normalised_at = [&](const std::vector<double>& r, std::int64_t lag) {
            return normalised(r[lag], energy_a, dot(sum_b.data() + lag, 1, sum_b.data() + lag, 1, length));
        };
        // The waveform's correlation: exact where B is A delayed (a codec, a
        // resampler); the envelope's where the waveform no longer correlates
        // (another speed), refined by the waveform near it where it can be.
        const std::vector<double> r = correlation(sum_a.data(), length, sum_b.data(), span);
        found.lag = best_lag(r, 0, span - length, reach);
        found.value = normalised_at(r, found.lag);
        if (std::fabs(found.value) < kStrongCorrelation && length / block >= 16) {
            const std::vector<float> env_a = envelope(sum_a, block);
            const std::vector<float> env_b = envelope(sum_b, block);
            const std::int64_t blocks_a = static_cast<std::int64_t>(env_a.size());
            const std::vector<double> re =
                correlation(env_a.data(), blocks_a, env_b.data(), static_cast<std::int64_t>(env_b.size()));
            const std::int64_t coarse_blocks = best_lag(re, 0, static_cast<std::int64_t>(re.size()) - 1, reach / block);
            const std::int64_t coarse = coarse_blocks * block;
            found.envelope_correlation =
                normalised(re[coarse_blocks], dot(env_a.data(), 1, env_a.data(), 1, blocks_a),
                           dot(env_b.data() + coarse_blocks, 1, env_b.data() + coarse_blocks, 1, blocks_a));
            // Two blocks either side: with a block of 48 and a coarse lag of 4848, lags 4752 to
            // 4944 are searched.
            const std::int64_t fine = best_lag(r, coarse - 2 * block, coarse + 2 * block, coarse);
            const double fine_value = normalised_at(r, fine);
            found.by_envelope = std::fabs(fine_value) < kUsableCorrelation;
            // Whole blocks can overshoot the last lag: a block of 10, length 169 and span 175 give
            // 16 and 17 envelope values, so coarse can be 10 where the last lag is 6.
            found.lag = found.by_envelope ? std::min(coarse, span - length) : fine;
            found.value = found.by_envelope ? normalised_at(r, found.lag) : fine_value;
        }
        found.sound = dot(sum_b.data() + found.lag, 1, sum_b.data() + found.lag, 1, length) > 0;
        return found;
    };
    std::vector<float> sum_a, sum_b;
    signals(-1, &sum_a, &sum_b);
    Found found = search(sum_a, sum_b);
    // Channels that cancel in the sum (one of two alike inverted): the first
    // channel alone, where it correlates better.
    if (channels > 1 && std::fabs(found.value) < kStrongCorrelation) {
        signals(0, &sum_a, &sum_b);
        const Found first = search(sum_a, sum_b);
        // If the sum cancels to silence, its search has no sound, and the first channel is taken
        // whatever its value.
        if (first.sound && (!found.sound || std::fabs(first.value) > std::fabs(found.value))) {
            found = first;
        }
    }
    if (!found.sound) {
        return result;
    }
    const std::int64_t lag = found.lag;
    result.by_envelope = found.by_envelope;
    result.envelope_correlation = found.envelope_correlation;
    result.found = true;
    // With centre 0 and reach 4800, a lag of 5000 is a delay of 200 frames.
    result.delay = centre - reach + lag;
    result.correlation = found.value;
    // The result's table is 8 by 8; further channels count in the sum but get no entry.
    const int shown = std::min(channels, 8);
    for (int i = 0; i < shown; ++i) {
        const float* x = frames_a.data() + i;
        const double ex = dot(x, channels, x, channels, length);
        for (int j = 0; j < shown; ++j) {
            const float* y = frames_b.data() + lag * channels + j;
            result.channel[i][j] = normalised(dot(x, channels, y, channels, length), ex,
                                              dot(y, channels, y, channels, length));
        }
    }
    return result;
}
