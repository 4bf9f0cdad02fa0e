#ifndef SPECTCMP_LEVELS_LEVELS_LINES_H
#define SPECTCMP_LEVELS_LEVELS_LINES_H

// The level comparison's lines as spectcmp prints them, each beginning
// "levels: ":
//   levels: delay 100 frames (2.27 ms)
//   levels: gain -0.12 dB (tolerance 1.50 dB)
//   levels: difference -3.41 dB at 4000 Hz, channel 1, 2.35 s (tolerance 8.00 dB)
//   levels: over the tolerance 0.00% of the time
//   levels: passed            (or: levels: failed: SUMMARY)
// A comparison that could not be made (mismatched files, a file that
// cannot be read, an empty one) has the verdict's line alone.

#include <string>

#include "levels/levels.h"

constexpr const char kLevelsPrefix[] = "levels: ";

std::string levels_lines(const LevelsResult& result, const LevelsSettings& settings);

// "levels: failed: WHY\n", for a comparison that could not be made.
std::string levels_failed_line(const std::string& why);

#endif
