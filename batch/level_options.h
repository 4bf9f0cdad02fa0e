#ifndef SPECTCMP_BATCH_LEVEL_OPTIONS_H
#define SPECTCMP_BATCH_LEVEL_OPTIONS_H

// The level comparison's settings as spectcmp-batch takes them: --levels DB
// and the options beside it, as spectcmp has them (the same names, values
// and ranges), and a manifest's levels=DB.

#include <string>

#include "levels/levels.h"

struct LevelOption {
    const char* name;             // "--levels"
    double LevelsSettings::*value;
    const char* expected;         // "decibels, a number of 0 or more"
    double low;                   // the least value taken
    bool low_open;                // ... not that value itself
    double high;
};

extern const LevelOption kLevelOptions[];
extern const int kLevelOptionCount;

// The option named `name`, or nullptr.
const LevelOption* find_level_option(const std::string& name);

// Reads `text` (a decimal number, the whole text; an exponent is fine,
// "inf" and "nan" are not) within the option's range into `settings`;
// false, with `error` ("--levels 'x': expected ..."), for anything else.
bool read_level_option(const LevelOption& option, const std::string& text, LevelsSettings* settings,
                       std::string* error);

#endif
