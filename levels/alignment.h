#ifndef SPECTCMP_LEVELS_ALIGNMENT_H
#define SPECTCMP_LEVELS_ALIGNMENT_H

// B's delay against A over one stretch, by cross-correlation of the
// channels' sum (FFTW), and the channels' correlations at that delay, which
// show an inverted channel (negative) and swapped channels (larger off the
// diagonal).

#include <cstdint>

#include <sndfile.h>

struct StretchDelay {
    bool found = false;          // the stretch had sound in both files
    std::int64_t delay = 0;      // B[n + delay] matches A[n]
    double correlation = 0;      // normalised, -1 to 1, at the delay (sign kept)
    double channel[8][8] = {};   // normalised correlation of A's channel i with B's channel j
    bool read_failed = false;
};

// The delay of B over A's frames [first, first + length), searched within
// [centre - reach, centre + reach] frames.
StretchDelay stretch_delay(SNDFILE* a, const SF_INFO& info_a, SNDFILE* b, const SF_INFO& info_b,
                           std::int64_t first, std::int64_t length, std::int64_t centre, std::int64_t reach);

// The cross-correlation itself, over plain arrays: the lag m in
// [0, ny - nx] with the largest |sum_n x[n] y[n + m]|, and that sum in
// `value`. ny >= nx > 0.
std::int64_t best_lag(const float* x, std::int64_t nx, const float* y, std::int64_t ny, double* value);

#endif
