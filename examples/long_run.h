#ifndef SPECTCMP_EXAMPLES_LONG_RUN_H
#define SPECTCMP_EXAMPLES_LONG_RUN_H

// A long sound whose window scores wander, and the copy of it that a lossy
// chain with a dropout would give: the files behind the long-run plot of
// the README (make screenshots) and the plot tests on long runs.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Interleaved values of `seconds` of sound at `rate` Hz on `channels`
// channels. Taken as one stream of values, as spectcmp takes it, every block
// of 32 values holds cosines at bins 1 to 15, each with an amplitude that
// rises and falls on a period of its own (7 s to 70 s), so that the number
// of bins above the threshold wanders between a few and about 30.
inline std::vector<short> long_run_signal(double seconds, int rate, int channels)
{
    constexpr double kPi = 3.141592653589793;
    const std::int64_t values = static_cast<std::int64_t>(seconds * rate) * channels;
    const double values_per_second = static_cast<double>(rate) * channels;
    double table[16][32];
    for (int k = 1; k < 16; ++k) {
        for (int n = 0; n < 32; ++n) {
            table[k][n] = std::cos(2 * kPi * k * n / 32);
        }
    }
    std::vector<short> out(static_cast<std::size_t>(values));
    std::uint32_t noise = 12345;
    double block[32];
    for (std::int64_t start = 0; start < values; start += 32) {
        // The amplitudes change slowly: the block is made anew every 16 blocks.
        if (start % (16 * 32) == 0) {
            const double t = static_cast<double>(start) / values_per_second;
            for (int n = 0; n < 32; ++n) {
                block[n] = 0;
            }
            for (int k = 1; k < 16; ++k) {
                const double period = 7.0 + 4.3 * k;
                const double amplitude = 13.0 * (0.5 + 0.5 * std::sin(2 * kPi * t / period + 1.7 * k));
                for (int n = 0; n < 32; ++n) {
                    block[n] += amplitude * table[k][n];
                }
            }
        }
        const std::int64_t end = std::min<std::int64_t>(values, start + 32);
        for (std::int64_t i = start; i < end; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double v = block[i - start] + static_cast<double>(noise >> 24) / 32.0 - 4.0;  // noise: -4 to 4
            out[static_cast<std::size_t>(i)] = static_cast<short>(std::lround(v));
        }
    }
    return out;
}

// The copy: a little noise added to every value, and `dropout_seconds` of
// silence from `dropout_at` seconds on (none when it is negative).
inline std::vector<short> long_run_copy(const std::vector<short>& original, int rate, int channels,
                                        double dropout_at, double dropout_seconds)
{
    std::vector<short> copy = original;
    std::uint32_t noise = 777;
    for (short& v : copy) {
        noise = noise * 1664525u + 1013904223u;
        v = static_cast<short>(std::clamp(v + static_cast<int>(noise >> 30) - 1, -32768, 32767));  // -1 to 2
    }
    if (dropout_at >= 0) {
        const std::int64_t from = static_cast<std::int64_t>(dropout_at * rate) * channels;
        const std::int64_t count = static_cast<std::int64_t>(dropout_seconds * rate) * channels;
        const std::int64_t n = static_cast<std::int64_t>(copy.size());
        std::fill(copy.begin() + std::min(n, from), copy.begin() + std::min(n, from + count), short{0});
    }
    return copy;
}

#endif
