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
    kEventMismatched, // before any attempt, a check failed: `reason` says which (`facts_a`, `facts_b`)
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
    const char* reason;  // libsndfile's text; kEventMismatched: the check's
    const InputFacts* facts_a;  // kEventOpened, kEventMismatched
    const InputFacts* facts_b;
};

// A run of consecutive windows: window first_count + i scored score_a[i]
// and score_b[i], for i = 0 .. n - 1; what n kEventScores events carry.
struct ScoreRun {
    int drop;
    std::int64_t first_count;
    const int* score_a;
    const int* score_b;
    int n;
};

// Receives every event of an attempt, in order. A sink may also take the
// scores in runs (`receive_scores`, when not null); otherwise each window
// comes to `receive` as its own kEventScores event.
struct EventSink {
    void (*receive)(void* context, const AttemptEvent& event);
    void* context;
    void (*receive_scores)(void* context, const ScoreRun& run) = nullptr;
};

// Gives the run to the sink: whole, or window by window.
inline void report_scores(const EventSink& sink, const ScoreRun& run)
{
    if (sink.receive_scores != nullptr) {
        sink.receive_scores(sink.context, run);
        return;
    }
    AttemptEvent scores{};
    scores.kind = kEventScores;
    scores.drop = run.drop;
    for (int i = 0; i < run.n; ++i) {
        scores.score_a = run.score_a[i];
        scores.score_b = run.score_b[i];
        scores.count = run.first_count + i;
        sink.receive(sink.context, scores);
    }
}

#endif
