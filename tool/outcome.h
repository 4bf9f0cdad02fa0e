#ifndef SPECTCMP_TOOL_OUTCOME_H
#define SPECTCMP_TOOL_OUTCOME_H

// How a comparison ended, or one attempt of it: one value for the
// comparison library, the batch runner, the plot and the C API, whose
// spectcmp_outcome has the very same values.

enum Outcome {
    kOutcomePassed = 0,        // passed (an attempt: file A ran out within the margin)
    kOutcomeFailed = 1,        // no drop passed (an attempt: the margin was exceeded)
    kOutcomeFailedLength = 2,  // file B ran out before file A: "failed (length)"
    kOutcomeOpenError = 3,     // file A or file B could not be opened
    kOutcomeReadError = 4,     // a read on file A or file B failed
    kOutcomeMismatched = 5,    // a check the score cannot make failed (tool/checks.h): no attempt was made
};

constexpr int kOutcomes = 6;

// Its name, as the C API and the Python module give it: "passed",
// "failed", "failed (length)", "open error", "read error", "mismatched".
const char* outcome_name(Outcome outcome);

// Its word in the batch runner's lines and reports: "passed", "failed",
// "failed-length", "open-error", "read-error", "mismatched".
const char* outcome_word(Outcome outcome);

// An open or read error: the files, not the comparison, decided it.
inline bool outcome_is_error(Outcome outcome)
{
    return outcome == kOutcomeOpenError || outcome == kOutcomeReadError;
}

// A failing verdict of the comparison itself: on the scores, on file B's
// length, or on a check.
inline bool outcome_fails(Outcome outcome)
{
    return outcome == kOutcomeFailed || outcome == kOutcomeFailedLength || outcome == kOutcomeMismatched;
}

#endif
