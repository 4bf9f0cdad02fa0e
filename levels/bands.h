#ifndef SPECTCMP_LEVELS_BANDS_H
#define SPECTCMP_LEVELS_BANDS_H

// Third-octave bands over one analysis window's bins: centres
// 1000 * 10^(k/10) Hz, edges a twentieth of a decade either side, from the
// 100 Hz band (k = -10) to the 12.5 kHz band (k = 11), or to the band whose
// centre is at or below a lower limit. Each bin goes to the band its
// frequency falls in; a band with no bin is dropped.

#include <vector>

struct Band {
    double centre_hz;
    int first_bin;  // bins first_bin .. last_bin of the window's spectrum
    int last_bin;
};

constexpr int kLowestBand = -10;   // 100 Hz
constexpr int kHighestBand = 11;   // 12.5 kHz

// The bands of a window of `window` frames at `rate`; `limit_hz` (0: none)
// lowers the top band to the highest centre at or below it.
std::vector<Band> third_octave_bands(int rate, int window, double limit_hz);

#endif
