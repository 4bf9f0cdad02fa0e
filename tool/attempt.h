#ifndef SPECTCMP_TOOL_ATTEMPT_H
#define SPECTCMP_TOOL_ATTEMPT_H

#include "tool/events.h"
#include "tool/input.h"
#include "tool/pipeline.h"

// How one attempt of the comparison ended.
enum AttemptOutcome {
    kAttemptPassed,      // file A ran out and max_diff stayed within the margin
    kAttemptFailed,      // max_diff exceeded the margin
    kAttemptOpenError,   // file A or file B could not be opened
    kAttemptReadError,   // a block read on file A or file B failed
    kAttemptBTooShort,   // file B ran out before file A: "failed (length)"
    kAttemptStopped,     // ended early on request, without its last event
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
// at whenever a reader needs more values, ends it early: kAttemptStopped,
// and no closing, exceeded, length or error event.
AttemptOutcome run_attempt(Pipeline pipeline, int drop, const char* margin_text, const Input& a,
                           const Input& b, const EventSink& sink, const StopRequest* stop = nullptr);

#endif
