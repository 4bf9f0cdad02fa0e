/*
 * Builds the bands from low to high, scanning all bins for each one's first and last.
 */
#include "levels/bands.h"

#include <cmath>

std::vector<Band> third_octave_bands(int rate, int window, double limit_hz)
{
    std::vector<Band> bands;
    const int bins = window / 2 + 1;
    for (int k = kLowestBand; k <= kHighestBand; ++k) {
        const double centre = 1000.0 * std::pow(10.0, k / 10.0);
        // The tiny margin keeps a band whose centre equals the limit despite rounding.
        if (limit_hz > 0 && centre > limit_hz * (1 + 1e-9)) {
            break;
        }
        const double low = centre * std::pow(10.0, -0.05);
        const double high = centre * std::pow(10.0, 0.05);
        Band band{centre, -1, -2};
        for (int bin = 0; bin < bins; ++bin) {
            const double f = static_cast<double>(bin) * rate / window;
            // Half-open, so a bin on a shared edge is not counted twice.
            if (f >= low && f < high) {
                if (band.first_bin < 0) {
                    band.first_bin = bin;
                }
                band.last_bin = bin;
            }
        }
        if (band.first_bin >= 0) {
            bands.push_back(band);
        }
    }
    return bands;
}
