/*
 * Works out at which margins a pair of files passes without rerunning the comparison for each
 * margin. calibrate_pair first makes the checks, then compares drop 0 to its end, has
 * compare_later_to_ends fill in the later drops, and hands the runs to calibrate_from_runs, which
 * decides each margin from the stored max_diff and outcome. runs[0] must be filled before the
 * later drops are compared, and `compared` says how many entries of runs may be read. The
 * functions after that only read a filled Calibration and put it into ranges or words.
 */
#include "tool/calibration.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tool/attempt.h"
#include "tool/drop_search.h"
#include "tool/later_drops.h"

namespace {

void ignore_event(void*, const AttemptEvent&) {}
void ignore_scores(void*, const ScoreRun&) {}
const EventSink kQuiet{ignore_event, nullptr, ignore_scores};

}  // namespace

void calibrate_pair(Pipeline pipeline, const Input& a, const Input& b, Calibration* calibration,
                    const PairChecks& checks)
{
    std::string failed;
    InputFacts facts[2];
    // Inputs that do not open also pass here; the open error then comes out of drop 0's attempt
    // below.
    if (!inputs_pass_checks(a, b, checks, &failed, facts)) {
        for (CalibratedMargin& at : calibration->at) {
            at = {kOutcomeMismatched, 0};
        }
        calibration->smallest_passing = kHighestMargin + 1;
        std::snprintf(calibration->error, sizeof calibration->error, "%s", failed.c_str());
        return;
    }
    // Every drop compared to its end: with a margin beyond any max_diff, an
    // attempt runs until file A or file B runs out, and its max_diff is the
    // largest difference of any of its windows. At margin m it would have
    // stopped at the first window above m, before its end, exactly when
    // that max_diff is above m.
    AttemptResult runs[kLastDrop + 1];
    // Counts runs[0] already, so after an open error at drop 0 the replay reads that one entry and
    // no unfilled ones.
    int compared = 1;
    runs[0] = run_attempt(pipeline, 0, INT_MAX, a, b, kQuiet, nullptr, &checks);
    if (runs[0].outcome != kOutcomeOpenError) {  // else no attempt gets further
        compare_later_to_ends(pipeline, a, b, runs, &compared, nullptr, &checks);
    }
    calibrate_from_runs(runs, compared, a, b, calibration);
}

bool compare_later_to_ends(Pipeline pipeline, const Input& a, const Input& b, AttemptResult runs[], int* compared,
                           const StopRequest* stop, const PairChecks* checks)
{
    const AttemptResult& first = runs[0];
    if (pipeline == kPipelineFast && first.compared && first.facts_b.channels >= 2) {
        for (int drop = 1; drop <= kLastDrop; ++drop) {
            runs[drop] = first;
        }
        *compared = kLastDrop + 1;
        return true;
    }
    // Null means one attempt per drop in the loop below. Every exit from here on has to release
    // it.
    LaterDrops* later =
        pipeline == kPipelineFast && first.compared ? compare_later_drops(a, b, INT_MAX, stop, checks) : nullptr;
    for (int drop = 1; drop <= kLastDrop; ++drop) {
        if (stop_requested(stop)) {
            release_later_drops(later);
            return false;
        }
        runs[drop] = later != nullptr ? report_later_drop(later, drop, kQuiet, stop)
                                      : run_attempt(pipeline, drop, INT_MAX, a, b, kQuiet, stop, checks);
        *compared = drop + 1;
        if (runs[drop].stopped) {
            release_later_drops(later);
            return false;
        }
        // The failed open is already counted in `compared`, so the replay meets it as its last
        // entry.
        if (runs[drop].outcome == kOutcomeOpenError) {
            break;
        }
    }
    release_later_drops(later);
    return true;
}

void calibrate_from_runs(const AttemptResult runs[], int compared, const Input& a, const Input& b,
                         Calibration* calibration)
{
    calibration->error[0] = '\0';
    calibration->smallest_passing = kHighestMargin + 1;
    for (int m = kLowestMargin; m <= kHighestMargin; ++m) {
        // Stands when every drop exceeds the margin: failed, at the last drop.
        CalibratedMargin result{kOutcomeFailed, kLastDrop};
        for (int drop = 0; drop < compared; ++drop) {
            const AttemptResult& run = runs[drop];
            if (run.outcome == kOutcomeOpenError) {
                result = {kOutcomeOpenError, drop};
                break;
            }
            // Comes before the outcome is looked at, because a window above m would have ended the
            // attempt before its length or read failure. With a failed length at max_diff 7,
            // margin 6 goes on to the next drop and margin 7 ends here in failed (length).
            if (run.windows > 0 && run.max_diff > m) {
                continue;  // the early line: this drop fails, the next is tried
            }
            if (run.outcome == kOutcomeFailedLength || run.outcome == kOutcomeReadError) {
                result = {run.outcome, drop};
                break;
            }
            // File A ran out within the margin; with no window, max_diff 0
            // passes every margin of 0 or more.
            if (run.max_diff <= m) {
                result = {kOutcomePassed, drop};
                break;
            }
        }
        calibration->at[m - kLowestMargin] = result;
        // Margins rise, so the first pass is the smallest. Larger margins need not pass: if drop 0
        // fails on length with max_diff 10 and drop 1 passes with 4, margins 4 to 9 pass and 10
        // upwards end at drop 0.
        if (result.outcome == kOutcomePassed && calibration->smallest_passing > kHighestMargin) {
            calibration->smallest_passing = m;
        }
        // A later margin overwrites the text, so what remains belongs to the highest margin that
        // ended in an error.
        if (outcome_is_error(result.outcome)) {
            const AttemptResult& run = runs[result.drop];
            std::snprintf(calibration->error, sizeof calibration->error, "%s: %s",
                          run.error_input == 'A' ? a.path : b.path, run.error_text.c_str());
        }
    }
}

std::vector<PassingRange> passing_ranges(const Calibration& c)
{
    std::vector<PassingRange> ranges;
    for (int m = kLowestMargin; m <= kHighestMargin; ++m) {
        const CalibratedMargin& at = calibrated_at(c, m);
        if (at.outcome != kOutcomePassed) {
            continue;
        }
        // Both tests are needed: failing margins are skipped and leave gaps, and neighbouring
        // margins may pass on different drops.
        if (!ranges.empty() && ranges.back().to == m - 1 && ranges.back().drop == at.drop) {
            ranges.back().to = m;
        } else {
            ranges.push_back({m, m, at.drop});
        }
    }
    return ranges;
}

std::string passing_ranges_text(const Calibration& c)
{
    std::string text;
    for (const PassingRange& r : passing_ranges(c)) {
        text += (text.empty() ? "" : ", ") + std::to_string(r.from);
        if (r.to != r.from) {
            text += "-" + std::to_string(r.to);
        }
        text += " (drop " + std::to_string(r.drop) + ")";
    }
    return text;
}

std::string why_no_margin(const Calibration& c)
{
    const CalibratedMargin& top = calibrated_at(c, kHighestMargin);
    switch (top.outcome) {
    case kOutcomeFailedLength:
        return "file B runs out (failed (length)) at every drop that stays within the margin";
    case kOutcomeReadError:
        return std::string("read error: ") + c.error;
    case kOutcomeOpenError:
        return std::string("open error: ") + c.error;
    case kOutcomeMismatched:
        return std::string("mismatched: ") + c.error;
    case kOutcomePassed:
    case kOutcomeFailed:
        break;
    }
    return "every drop exceeds every margin";
}
