#ifndef SPECTCMP_TOOL_CALIBRATION_H
#define SPECTCMP_TOOL_CALIBRATION_H

// Which margins a pair passes at: every drop is compared once, to its end,
// as the drop search compares it (on a file B of several channels drops 1
// to 9 are drop 0's streams, on one channel they are compared in one pass),
// and the drop search of spectcmp is replayed for every margin from -1 to
// 32 (max_diff never exceeds 32, so a larger margin behaves as 32, and it
// is never below 0, so -1 never passes a pair that has a window).

#include <string>
#include <vector>

#include "tool/attempt.h"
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

// Drops 1 to 9 compared to their ends after drop 0 (runs[0], compared to
// its end), as the drop search compares them: in the fast form, on a file B
// of several channels the very streams of drop 0 (libsndfile refuses the
// one-value reads that skip, so nothing is skipped), on one channel in one
// pass (tool/later_drops.h); in the reference form, or where the one pass
// cannot be made, one attempt each. Fills runs[1 ..] and `compared` (an
// open error ends them); false when a stop request came.
bool compare_later_to_ends(Pipeline pipeline, const Input& a, const Input& b, AttemptResult runs[], int* compared,
                           const StopRequest* stop = nullptr, const PairChecks* checks = nullptr);

// The drop search replayed for every margin over attempts compared to their
// ends: runs[0 .. compared - 1], index = drop (an open error ends them).
// What calibrate_pair does once it has compared every drop; the errors name
// `a` and `b` by their paths.
void calibrate_from_runs(const AttemptResult runs[], int compared, const Input& a, const Input& b,
                         Calibration* calibration);

inline const CalibratedMargin& calibrated_at(const Calibration& c, int margin)
{
    return c.at[margin - kLowestMargin];
}

// The passing margins as ranges of one passing drop each: margins from..to
// pass on `drop`.
struct PassingRange {
    int from;
    int to;
    int drop;
};
std::vector<PassingRange> passing_ranges(const Calibration& c);

// "4-9 (drop 3), 10-32 (drop 0)": the ranges as the calibration table and
// the explanations give them.
std::string passing_ranges_text(const Calibration& c);

// Why no margin passes: at margin 32 no drop ever exceeds it, so the
// comparison ends there in what stands in the way: "file B runs out
// (failed (length)) at every drop that stays within the margin", "read
// error: PATH: REASON", "open error: PATH: REASON", "mismatched: WHAT THE
// CHECK SAYS" (and "every drop exceeds every margin", which a calibration
// never gives).
std::string why_no_margin(const Calibration& c);

#endif
