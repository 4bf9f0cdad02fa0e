#ifndef SPECTCMP_TESTS_EXPLAIN_FIXTURES_H
#define SPECTCMP_TESTS_EXPLAIN_FIXTURES_H

// Pairs of 44.1 kHz files whose difference has a known cause, for the
// explanations: a low-pass copy, a 100 ms dropout, a copy at half the
// amplitude (-6 dB, ending as "failed" and as "failed (length)"), added
// noise, a stereo file whose channels differ in one band only, and tones
// that sound in each file while the other pauses.

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "support.h"

constexpr int kExplainRate = 44100;
constexpr double kExplainPi = 3.141592653589793;

struct ExplainFixture {
    std::string name;
    Samples a;
    Samples b;
    int channels;
    int margin;
};

inline short clipped(double v) { return static_cast<short>(std::lround(std::clamp(v, -32768.0, 32767.0))); }

// `values` of tones, one of `periods[i]` periods per `period` values, each
// with amplitude `amplitude` and phase `phase[i]` (radians).
inline std::vector<double> tones(std::size_t values, const std::vector<int>& periods, double amplitude,
                                 const std::vector<double>& phase, int period = kBlock)
{
    std::vector<double> x(values, 0.0);
    for (std::size_t n = 0; n < values; ++n) {
        for (std::size_t i = 0; i < periods.size(); ++i) {
            x[n] += amplitude * std::cos(2 * kExplainPi * periods[i] * static_cast<double>(n % period) / period + phase[i]);
        }
    }
    return x;
}

inline Samples rounded(const std::vector<double>& x)
{
    Samples s(x.size());
    std::transform(x.begin(), x.end(), s.begin(), clipped);
    return s;
}

// One second of noise (sigma 3000) and the same through a zero-phase
// low-pass filter at 6 kHz (127 taps, Blackman window): bins 6 and above
// (8.3 kHz) are gone from the copy, bins 0 to 3 (up to 4.1 kHz) kept.
inline ExplainFixture lowpass_fixture()
{
    const std::size_t n = 1378 * kBlock;
    std::mt19937 generator(24);
    std::normal_distribution<double> normal(0.0, 3000.0);
    std::vector<double> x(n);
    for (double& v : x) {
        v = normal(generator);
    }
    constexpr int kTaps = 127;
    constexpr int kHalf = kTaps / 2;
    const double cutoff = 6000.0 / kExplainRate;
    std::vector<double> h(kTaps);
    double sum = 0;
    for (int k = 0; k < kTaps; ++k) {
        const double t = k - kHalf;
        const double sinc = t == 0 ? 2 * cutoff : std::sin(2 * kExplainPi * cutoff * t) / (kExplainPi * t);
        const double window = 0.42 - 0.5 * std::cos(2 * kExplainPi * k / (kTaps - 1)) +
                              0.08 * std::cos(4 * kExplainPi * k / (kTaps - 1));
        h[k] = sinc * window;
        sum += h[k];
    }
    std::vector<double> y(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 0; k < kTaps; ++k) {
            const long at = static_cast<long>(i) + k - kHalf;
            if (at >= 0 && at < static_cast<long>(n)) {
                y[i] += h[k] / sum * x[static_cast<std::size_t>(at)];
            }
        }
    }
    return {"lowpass", rounded(x), rounded(y), 1, 8};
}

// The noise of the low-pass copy and the same through the complementary
// high-pass filter (the input less its low-pass at 6 kHz): bins 0 to 3 (up
// to 4.1 kHz) are gone from the copy, bins 6 and above kept.
inline ExplainFixture highpass_fixture()
{
    ExplainFixture f = lowpass_fixture();
    for (std::size_t i = 0; i < f.a.size(); ++i) {
        f.b[i] = clipped(static_cast<double>(f.a[i]) - f.b[i]);
    }
    f.name = "highpass";
    return f;
}

// One second of tones in bins 1 to 8 (bin means 150) under a little noise,
// and a copy of it 3 values late (3 values of silence before it), with a
// tone of bin 13 (17.9 kHz, bin mean 600) added from 0.6 to 0.7 s of file
// A. Drop 3 aligns the copy, where the tone is all that differs (2 bins);
// at the other drops the shifted tones' real parts fall short in bins 5 to
// 8 at least, all along.
inline ExplainFixture tone_fixture()
{
    constexpr std::size_t kLate = 3;
    const std::size_t n = 1378 * kBlock;
    std::vector<double> x = tones(n, {1, 2, 3, 4, 5, 6, 7, 8}, 150.0 / 16, {0, 0, 0, 0, 0, 0, 0, 0});
    std::mt19937 generator(5);
    std::normal_distribution<double> normal(0.0, 20.0);
    for (double& v : x) {
        v += normal(generator);
    }
    const std::vector<double> tone = tones(n, {13}, 600.0 / 16, {0});
    std::vector<double> y(kLate, 0.0);
    y.insert(y.end(), x.begin(), x.end());
    for (std::size_t i = kExplainRate * 6 / 10; i < kExplainRate * 7 / 10; ++i) {
        y[kLate + i] += tone[i];
    }
    return {"tone", rounded(x), rounded(y), 1, 1};
}

// Two seconds of three tones (bins 2, 5 and 9, each of bin mean 300) under
// a little noise that both files share, and the copy silent from 1.0 to
// 1.1 s.
inline ExplainFixture dropout_fixture()
{
    const std::size_t n = 2756 * kBlock;
    std::vector<double> x = tones(n, {2, 5, 9}, 300.0 / 16, {0, 0, 0});
    std::mt19937 generator(7);
    std::normal_distribution<double> normal(0.0, 20.0);
    for (double& v : x) {
        v += normal(generator);
    }
    const Samples a = rounded(x);
    Samples b = a;
    std::fill(b.begin() + kExplainRate, b.begin() + kExplainRate + kExplainRate / 10, 0);
    return {"dropout", a, b, 1, 4};
}

// Half a second of tones in bins 2 to 5 whose bin means are 160, and the
// copy at half the amplitude, where none of them counts. With phase 0 no
// drop brings them back ("failed"); with phase -60 degrees the first
// skipped value turns each tone enough that it counts again at drop 1,
// whose file B is one value short: the run ends as "failed (length)".
inline ExplainFixture half_amplitude_fixture(bool ends_on_length)
{
    const std::size_t n = 688 * kBlock;
    const double phase = ends_on_length ? -kExplainPi / 3 : 0;
    const double amplitude = 160.0 / 16 / std::cos(phase);
    const std::vector<double> x = tones(n, {2, 3, 4, 5}, amplitude, {phase, phase, phase, phase});
    std::vector<double> half(x);
    for (double& v : half) {
        v /= 2;
    }
    return {ends_on_length ? "half-amplitude-length" : "half-amplitude", rounded(x), rounded(half), 1, 1};
}

// One second of tones in bins 1 to 5 (bin means 400), and the same with
// noise added (sigma 1500): the other bins count in the copy.
inline ExplainFixture noise_fixture()
{
    const std::size_t n = 1378 * kBlock;
    const std::vector<double> x = tones(n, {1, 2, 3, 4, 5}, 400.0 / 16, {0, 0, 0, 0, 0});
    std::mt19937 generator(11);
    std::normal_distribution<double> normal(0.0, 1500.0);
    std::vector<double> y(x);
    for (double& v : y) {
        v += normal(generator);
    }
    return {"noise", rounded(x), rounded(y), 1, 8};
}

// Half a second of stereo whose channels carry tones of 1 and 3 periods per
// 16 frames (2.8 and 8.3 kHz), alike in both channels; in the copy the
// right channel has no 8.3 kHz tone, so that its channels differ in that
// band alone. Each tone's phase puts the whole of the channels' sum in the
// real parts: in A the 8.3 kHz tone counts in the sum bin 3 and not in the
// difference bin 13 (19); in the copy, with the left channel's tone alone,
// in both; the 2.8 kHz tone counts in bin 1 in both files.
inline ExplainFixture stereo_band_fixture()
{
    const std::size_t frames = 1378 * 16;
    const double turn1 = kExplainPi * 1 / 32;  // half the turn of R in bin q: pi q / 32
    const double turn3 = kExplainPi * 3 / 32;
    const std::vector<double> low = tones(frames, {1}, 20, {turn1}, 16);
    const std::vector<double> high = tones(frames, {3}, 20, {turn3}, 16);
    Samples a(2 * frames);
    Samples b(2 * frames);
    for (std::size_t m = 0; m < frames; ++m) {
        a[2 * m] = a[2 * m + 1] = b[2 * m] = clipped(low[m] + high[m]);
        b[2 * m + 1] = clipped(low[m]);
    }
    return {"stereo-band", a, b, 2, 1};
}

// Tones (bins 2, 5 and 9, bin means 300) that sound for 100 blocks and
// pause for 100, seven times over; the copy pauses where A sounds. The same
// bins count about as often in both files, but never in the same windows.
inline ExplainFixture bursts_fixture()
{
    const std::size_t burst = 100 * kBlock;
    const std::vector<double> x = tones(14 * burst, {2, 5, 9}, 300.0 / 16, {0, 0, 0});
    std::vector<double> a(x.size(), 0.0);
    std::vector<double> b(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n) {
        (n / burst % 2 == 0 ? a : b)[n] = x[n];
    }
    return {"bursts", rounded(a), rounded(b), 1, 1};
}

inline std::vector<ExplainFixture> explain_fixtures()
{
    return {lowpass_fixture(),   dropout_fixture(),     half_amplitude_fixture(false), half_amplitude_fixture(true),
            noise_fixture(),     stereo_band_fixture(), bursts_fixture()};
}

// Writes the fixture's files as 16-bit WAV at 44.1 kHz: NAME-a.wav, NAME-b.wav.
inline void write_fixture(const TempDir& dir, const ExplainFixture& f, std::string* a, std::string* b)
{
    *a = dir.path(f.name + "-a.wav");
    *b = dir.path(f.name + "-b.wav");
    write_sound(*a, f.a, f.channels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kExplainRate);
    write_sound(*b, f.b, f.channels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kExplainRate);
}

#endif
