#include "tool/calibration.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tool/attempt.h"
#include "tool/drop_search.h"

namespace {

// One drop compared to its end, as far as the margins need it.
struct DropRun {
    AttemptOutcome end;                // passed (file A ran out), length, read or open error
    int running_max;                   // max_diff while it runs
    bool exceeds[kMargins];            // max_diff rose above margin m before the end
    bool any_window;
    char error[512];
};

void watch(void* context, const AttemptEvent& event)
{
    DropRun* run = static_cast<DropRun*>(context);
    if (event.kind == kEventScores) {
        run->any_window = true;
        const int diff = event.score_a > event.score_b ? event.score_a - event.score_b
                                                       : event.score_b - event.score_a;
        if (diff > run->running_max) {
            run->running_max = diff;
        }
        for (int m = kLowestMargin; m <= kHighestMargin; ++m) {
            if (run->running_max > m) {
                run->exceeds[m - kLowestMargin] = true;
            }
        }
    } else if (event.kind == kEventOpenError || event.kind == kEventReadError) {
        std::snprintf(run->error, sizeof run->error, "%s: %s", event.path, event.reason);
    }
}

}  // namespace

void calibrate_pair(Pipeline pipeline, const Input& a, const Input& b, Calibration* calibration)
{
    static thread_local DropRun runs[kLastDrop + 1];
    calibration->error[0] = '\0';
    // A margin beyond any max_diff: every attempt runs to its end.
    char no_limit[16];
    std::snprintf(no_limit, sizeof no_limit, "%d", INT_MAX);
    int compared = 0;
    for (int drop = 0; drop <= kLastDrop; ++drop) {
        DropRun& run = runs[drop];
        run = DropRun{};
        run.end = run_attempt(pipeline, drop, no_limit, a, b, EventSink{watch, &run});
        compared = drop + 1;
        if (run.end == kAttemptOpenError) {
            break;  // no attempt gets further
        }
    }

    calibration->smallest_passing = kHighestMargin + 1;
    for (int m = kLowestMargin; m <= kHighestMargin; ++m) {
        CalibratedMargin result{kCalibratedFailed, kLastDrop};
        for (int drop = 0; drop < compared; ++drop) {
            const DropRun& run = runs[drop];
            if (run.end == kAttemptOpenError) {
                result = {kCalibratedOpenError, drop};
                break;
            }
            if (run.exceeds[m - kLowestMargin]) {
                continue;  // the early line: this drop fails, the next is tried
            }
            if (run.end == kAttemptBTooShort) {
                result = {kCalibratedLength, drop};
                break;
            }
            if (run.end == kAttemptReadError) {
                result = {kCalibratedReadError, drop};
                break;
            }
            // File A ran out within the margin; with no window, max_diff 0
            // passes every margin of 0 or more.
            if (run.running_max <= m) {
                result = {kCalibratedPassed, drop};
                break;
            }
        }
        calibration->at[m - kLowestMargin] = result;
        if (result.outcome == kCalibratedPassed && calibration->smallest_passing > kHighestMargin) {
            calibration->smallest_passing = m;
        }
        if (result.outcome == kCalibratedOpenError || result.outcome == kCalibratedReadError) {
            std::snprintf(calibration->error, sizeof calibration->error, "%s", runs[result.drop].error);
        }
    }
}
