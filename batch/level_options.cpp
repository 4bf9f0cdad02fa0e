/*
 * Keeps the level comparison's numeric options in one table, where each row ties an option name to
 * the LevelsSettings member it sets and to its range, so that one lookup and one reader serve them
 * all.
 */
#include "batch/level_options.h"

#include <cmath>
#include <cstdlib>

const LevelOption kLevelOptions[] = {
    {"--levels", &LevelsSettings::tolerance_db, "decibels, a number of 0 or more", 0, false, 200},
    {"--max-delay", &LevelsSettings::max_delay_s, "seconds, a number from 0 to 10", 0, false, 10},
    {"--delay-tolerance", &LevelsSettings::delay_tolerance_s, "seconds, a number of 0 or more", 0, false, 1e9},
    {"--gain-tolerance", &LevelsSettings::gain_tolerance_db, "decibels, a number of 0 or more", 0, false, 200},
    {"--band-limit", &LevelsSettings::band_limit_hz, "hertz, a number above 0", 0, true, 1e9},
    {"--levels-floor", &LevelsSettings::floor_dbfs, "dBFS, a number from -200 to 0", -200, false, 0},
    {"--levels-range", &LevelsSettings::range_db, "decibels, a number above 0", 0, true, 200},
};
const int kLevelOptionCount = sizeof kLevelOptions / sizeof kLevelOptions[0];

const LevelOption* find_level_option(const std::string& name)
{
    for (const LevelOption& option : kLevelOptions) {
        if (name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

bool read_level_option(const LevelOption& option, const std::string& text, LevelsSettings* settings,
                       std::string* error)
{
    char* end = nullptr;
    // Empty text never reaches strtod and leaves end null, so the test below must look at empty()
    // before it reads *end. isfinite is needed there because a nan compares false with both
    // bounds.
    const double value = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < option.low ||
        (option.low_open && value == option.low) || value > option.high) {
        *error = std::string(option.name) + " '" + text + "': expected " + option.expected;
        return false;
    }
    // Reached only for a value in range, so a refused one leaves the settings as they were:
    // --band-limit refuses 0, --levels takes it.
    settings->*option.value = value;
    return true;
}
