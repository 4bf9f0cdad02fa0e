#ifndef SPECTCMP_TOOL_LEVELS_RUN_H
#define SPECTCMP_TOOL_LEVELS_RUN_H

// The level comparison (levels/levels.h) of two pinned inputs, as spectcmp
// runs it: each input opened once for it, the channel counts and rates
// checked first with --strict's wording, and its lines.

#include <string>

#include "levels/levels.h"
#include "tool/checks.h"
#include "tool/input.h"

struct LevelsRun {
    LevelsResult result;
    bool opened = false;     // both inputs opened
    std::string lines;       // every "levels: " line, or "" when an input did not open beside the score
};

// `alone`: without the score, whose error line then tells of an input that
// does not open; alone that is "levels: failed: cannot open FILE: REASON".
// `checks`, when any is asked for, are made as the score makes them, and a
// check that fails fails the comparison ("levels: failed: mismatched: ...").
LevelsRun run_levels(const Input& a, const Input& b, const LevelsSettings& settings, bool alone,
                     const PairChecks& checks);

// A decimal number as the level options take it, the whole text; false for
// anything else (nothing, an exponent is fine, "inf" and "nan" are not).
bool parse_decimal(const char* text, double* value);

#endif
