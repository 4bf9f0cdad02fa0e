#ifndef SPECTCMP_BATCH_BATCH_CASE_H
#define SPECTCMP_BATCH_BATCH_CASE_H

// One pair of a suite, as the manifest or the two folders give it.

#include <string>
#include <vector>

#include "levels/levels.h"
#include "tool/checks.h"

// Level settings that ask for no level comparison.
inline LevelsSettings no_levels()
{
    LevelsSettings settings;
    settings.tolerance_db = -1;
    return settings;
}

inline bool with_levels(const LevelsSettings& settings) { return settings.tolerance_db >= 0; }

struct BatchCase {
    std::string name;    // unique within the suite
    int margin;          // MARGIN, read from an optional sign and decimal digits within int
    bool score = true;   // false for a MARGIN of "-": the level comparison alone
    std::string path_a;  // relative paths already joined to the manifest's folder
    std::string path_b;
    int line;            // the manifest line, 0 for a pair from --dirs
    bool missing_b;      // --dirs: the reference has no output; not compared, a failed case
    char not_regular = 0;     // --dirs: 'A' or 'B' when that file is no regular file (a FIFO, a
                              // device); not compared, an erring case
    std::string kind;         // then what it is: "a FIFO"
    bool expect_fail = false; // EXPECT fail (--dirs: --expect-fail): a known-bad copy, which the
                              // comparison must fail for the suite to pass
    PairChecks checks;        // the checks the score cannot make: the manifest's, then the command line's
    // The level comparison's settings: its tolerance the manifest's
    // levels=DB, else --levels DB, below 0 for none; the rest the command
    // line's level options.
    LevelsSettings levels = no_levels();
};

// A whole suite: its pairs in manifest order (or sorted by relative path for
// --dirs), and the outputs that have no reference (--dirs only).
struct Suite {
    std::string name;  // the JUnit testsuite's name
    std::string digest;  // the manifest's bytes' 64-bit FNV-1a hash in 16 hex digits ("" for --dirs)
    std::vector<BatchCase> cases;
    std::vector<std::string> unmatched;
};

#endif
