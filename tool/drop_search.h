#ifndef SPECTCMP_TOOL_DROP_SEARCH_H
#define SPECTCMP_TOOL_DROP_SEARCH_H

#include "tool/attempt.h"
#include "tool/events.h"
#include "tool/input.h"
#include "tool/pipeline.h"

constexpr int kLastDrop = 9;  // drops 0 to 9 are tried

// How a whole comparison ended, and the exit status spectcmp gives for it.
struct SearchResult {
    AttemptOutcome outcome;  // of the attempt that decided: the passing one, or the last one tried
    int drop;                // that attempt's drop
    int status;              // 0 passed, 1 anything else
};

// The comparison spectcmp makes: attempts at drops 0, 1, ... 9 until one
// passes, every one reported to `sink`, then the verdict event (passed on a
// drop, or failed). An open or read error or a file B that runs out ends
// the search at once, without a verdict event. `attempt_done`, when not
// null, is called after every attempt (spectcmp flushes its output there).
// A `stop` request, looked at before every attempt and by the attempts
// themselves, ends the search early: kAttemptStopped, status 1, no verdict
// event.
SearchResult run_drop_search(Pipeline pipeline, const char* margin_text, const Input& a,
                             const Input& b, const EventSink& sink,
                             void (*attempt_done)(void* context) = nullptr, void* context = nullptr,
                             const StopRequest* stop = nullptr);

#endif
