#ifndef SPECTCMP_TOOL_EVENTS_H
#define SPECTCMP_TOOL_EVENTS_H

// What an attempt of the comparison reports, as it happens. spectcmp prints
// each event as one line; other programs receive the same facts as values.

#include <cstdint>

// What libsndfile says of an opened input.
struct InputFacts {
    int format;  // SF_INFO's format: container and sample format
    int rate;
    int channels;
    std::int64_t frames;
};

enum AttemptEventKind {
    kEventChecking,   // the attempt starts: `margin`, as read
    kEventOpened,     // both files are open: `facts_a`, `facts_b` (not printed)
    kEventScores,     // one window: `score_a`, `score_b` at block `count`
    kEventExceeded,   // `max_diff` exceeded the margin at block `count`: the attempt failed
    kEventClosing,    // file A ran out with `max_diff`: the attempt passed or failed
    kEventLength,     // file B ran out before file A: "failed (length)"
    kEventOpenError,  // `path` could not be opened: `reason`
    kEventReadError,  // a read on `path` failed: `reason`
    kEventPassed,     // the verdict: passed at `drop`
    kEventFailed,     // the verdict: no drop from 0 to 9 passed
};

struct AttemptEvent {
    AttemptEventKind kind;
    int drop;
    int margin;          // kEventChecking
    int score_a;         // kEventScores
    int score_b;
    int max_diff;        // kEventExceeded, kEventClosing
    std::int64_t count;  // kEventScores, kEventExceeded
    const char* path;    // kEventOpenError, kEventReadError
    const char* reason;  // libsndfile's text
    const InputFacts* facts_a;  // kEventOpened
    const InputFacts* facts_b;
};

// Receives every event of an attempt, in order.
struct EventSink {
    void (*receive)(void* context, const AttemptEvent& event);
    void* context;
};

#endif
