/*
 * Builds a pseudo-random test signal that is the same for the same length and seed, and reduces
 * repeated timings to a figure that one slow run among several barely moves.
 */
#ifndef SPECTCMP_BENCH_BENCH_SUPPORT_H
#define SPECTCMP_BENCH_BENCH_SUPPORT_H

// What the end-to-end benchmarks share: the signal they compare, and medians.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

constexpr int kRate = 44100;
constexpr int kChannels = 2;

// Tones under a changing envelope plus noise, interleaved stereo.
inline std::vector<short> stereo_signal(double seconds, unsigned seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<double> noise(0.0, 800.0);
    const int values = static_cast<int>(seconds * kRate) * kChannels;
    std::vector<short> s(static_cast<std::size_t>(values));
    for (int n = 0; n < values; ++n) {
        // n counts interleaved values, so left and right are neighbouring points of one wave; the
        // tones peak below 9000, and the clamp catches rare noise.
        const double envelope = 0.6 + 0.4 * std::sin(n / 20000.0);
        const double v = 6000.0 * envelope * (std::sin(n * 0.05) + 0.5 * std::sin(n * 0.41)) + noise(generator);
        s[static_cast<std::size_t>(n)] = static_cast<short>(std::clamp(v, -32768.0, 32767.0));
    }
    return s;
}

// Needs at least one value; sorts its own copy, and {9, 1, 4, 2} gives (2 + 4) / 2 = 3.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

#endif
