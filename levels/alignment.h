#ifndef SPECTCMP_LEVELS_ALIGNMENT_H
#define SPECTCMP_LEVELS_ALIGNMENT_H

// B's delay against A over one stretch, by cross-correlation of the
// channels' sum (FFTW), and the channels' correlations at that delay, which
// show an inverted channel (negative) and swapped channels (larger off the
// diagonal).

#include <cstdint>
#include <vector>

#include <sndfile.h>

struct StretchDelay {
    bool found = false;          // the stretch had sound in both files
    std::int64_t delay = 0;      // B[n + delay] matches A[n]
    double correlation = 0;      // normalised, -1 to 1, at the delay (sign kept)
    double channel[8][8] = {};   // normalised correlation of A's channel i with B's channel j
    bool by_envelope = false;    // found from the envelopes alone: within a millisecond
    double envelope_correlation = 0;  // ... their normalised correlation there
    bool read_failed = false;
};

// The waveform's correlation that needs no envelope, and the least that
// refines an envelope's delay.
constexpr double kStrongCorrelation = 0.5;
constexpr double kUsableCorrelation = 0.3;

// The delay of B over A's frames [first, first + length), searched within
// [centre - reach, centre + reach] frames.
StretchDelay stretch_delay(SNDFILE* a, const SF_INFO& info_a, SNDFILE* b, const SF_INFO& info_b,
                           std::int64_t first, std::int64_t length, std::int64_t centre, std::int64_t reach);

// The cross-correlation itself, over plain arrays: r[m] = sum_n x[n] y[n + m]
// for m in [0, ny - nx]. ny >= nx > 0.
std::vector<double> correlation(const float* x, std::int64_t nx, const float* y, std::int64_t ny);

// The lag in [from, to] with the largest |r|; of the peaks of |r| within 5%
// of it, the one nearest `expected` (a periodic sound correlates as well a
// period away).
std::int64_t best_lag(const std::vector<double>& r, std::int64_t from, std::int64_t to, std::int64_t expected);

#endif
