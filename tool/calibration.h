#ifndef SPECTCMP_TOOL_CALIBRATION_H
#define SPECTCMP_TOOL_CALIBRATION_H

// Which margins a pair passes at: every drop is compared once, to its end,
// and the drop search of spectcmp is replayed for every margin from -1 to
// 32 (max_diff never exceeds 32, so a larger margin behaves as 32, and it
// is never below 0, so -1 never passes a pair that has a window).

#include "tool/checks.h"
#include "tool/input.h"
#include "tool/outcome.h"
#include "tool/pipeline.h"

constexpr int kLowestMargin = -1;
constexpr int kHighestMargin = 32;
constexpr int kMargins = kHighestMargin - kLowestMargin + 1;

// What spectcmp would do at one margin: its outcome, and the drop it ends
// at (passed on it, file B ran out, a read failed; 9 when no drop passed).
struct CalibratedMargin {
    Outcome outcome;
    int drop;
};

struct Calibration {
    CalibratedMargin at[kMargins];  // at[m - kLowestMargin]: margin m
    int smallest_passing;           // the smallest margin that passes, or kHighestMargin + 1
    char error[512];                // the error line's reason, for the errors; what a failed check says
};

// Compares the pinned inputs at every drop to its end (in the given form of
// the comparison) and fills `calibration`. A pair that breaks one of
// `checks` (tool/checks.h) is mismatched at every margin, its drop 0 and its
// `error` what the check says, and is not compared.
void calibrate_pair(Pipeline pipeline, const Input& a, const Input& b, Calibration* calibration,
                    const PairChecks& checks = PairChecks{});

#endif
