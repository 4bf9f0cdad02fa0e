#ifndef SPECTCMP_TOOL_ATTEMPT_H
#define SPECTCMP_TOOL_ATTEMPT_H

#include <cstdint>
#include <string>

#include "tool/events.h"
#include "tool/input.h"
#include "tool/outcome.h"
#include "tool/pipeline.h"

struct PairChecks;
struct Source;

// What one attempt gave: how it ended, its figures, and what libsndfile
// said of its files.
struct AttemptResult {
    // kOutcomePassed or kOutcomeFailed when the files were compared (file A
    // ran out, or the margin was exceeded); else the length or error that
    // ended it.
    Outcome outcome = kOutcomeFailed;
    bool stopped = false;   // a stop request ended it early, without its last event
    bool compared = false;  // both files were opened: the rest holds
    InputFacts facts_a{};
    InputFacts facts_b{};
    bool ended_with_b = false;  // file B ran out within the length tolerance: it ended there as at file A's end
    int max_diff = 0;                 // its largest score difference (0 with no window)
    std::int64_t exceeded_block = -1;  // the block at which max_diff exceeded the margin, or -1
    std::int64_t windows = 0;         // the windows it scored
    char error_input = 0;             // an open or read error: 'A' or 'B'
    std::string error_text;           // ... and libsndfile's reason
};

// Compares file A with file B, the first `drop` sample values of file B
// skipped, in the given form of the comparison, and reports what happens
// to `sink`: the checking event, the opened event, the scores of every
// window, then the closing or exceeded event, "failed (length)" or the
// error. Each pinned input gets a libsndfile handle of its own that reads
// it from its first byte, closed again before this returns; an input that
// could not be pinned is reported as an open error (file B is not looked
// at when file A could not be opened). When the fast form's plan cannot be
// built, the attempt runs in the reference form. A `stop` request, looked
// at whenever a reader needs more values, ends it early (`stopped`), with
// no closing, exceeded, length or error event. With a length tolerance in
// `checks`, file B running out within it ends the attempt as file A's end
// does, with the closing event (file_b_end_within_tolerance, tool/checks.h).
AttemptResult run_attempt(Pipeline pipeline, int drop, int margin, const Input& a, const Input& b,
                          const EventSink& sink, const StopRequest* stop = nullptr,
                          const PairChecks* checks = nullptr);

// The values of file B that the skipping reads of an attempt at `drop`
// took: `drop` of a one-channel file (as far as it has them), none of one
// of two or more, whose one-value reads libsndfile refuses.
std::int64_t skipped_values(const Source& b, int drop);

#endif
