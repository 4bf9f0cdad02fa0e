#ifndef SPECTCMP_TOOL_ATTEMPT_H
#define SPECTCMP_TOOL_ATTEMPT_H

#include <cstdint>
#include <string>

#include "tool/block_reader.h"
#include "tool/events.h"
#include "tool/input.h"
#include "tool/outcome.h"
#include "tool/pipeline.h"
#include "tool/window.h"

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

// What the reading loop of an attempt works on: both files' readers and
// windows. It lives as long as the attempt.
struct AttemptStreams {
    BlockReader reader_a;
    BlockReader reader_b;
    FileWindow window_a;
    FileWindow window_b;
};

// The most blocks of each file the fast form takes in one run.
constexpr int kRunBlocks = 256;

// Takes the next run of `n` blocks of each file (n * 32 values each), the
// first of them block `count`, into the windows; true when the attempt
// ends with it (its margin exceeded: the taker reported it and set the
// result).
using TakeRun = bool (*)(void* context, AttemptStreams* streams, const short* blocks_a, const short* blocks_b, int n,
                         std::int64_t count);

// How the reading loop ended.
enum StreamEnd {
    kStreamEnded,    // file A ran out, or file B within the length tolerance: the closing event was reported
    kStreamTaken,    // the taker ended it
    kStreamStopped,  // a stop request ended it, with no event
    kStreamBroken,   // a read error, or file B ran out: its event reported, the result's outcome set
};

// The one reading loop of an attempt, on both open files (file B's first
// values skipped already): it streams them block by block, taking the
// blocks straight from the readers' buffers, the reference form one block
// of each file at a time, the fast form in runs of all the blocks both
// readers hold (at most 256). Whenever either needs a request, file A's
// reader is topped up first, then file B's, so that reads, their errors
// and the end of either file come exactly where block-by-block reading has
// them. With a length tolerance, file B running out within it ends the
// comparison as file A's end does (`ended_with_b`). Every exit leaves
// result->max_diff as the taker left it.
StreamEnd stream_attempt(AttemptStreams* streams, const WindowTransform& transform, int drop, const Source& a,
                         const Source& b, const EventSink& sink, const StopRequest* stop, const PairChecks* checks,
                         AttemptResult* result, TakeRun take, void* context);

// The start of an attempt at `drop`: its checking event, both inputs
// opened (file B not when file A fails) with their facts and the opened
// event. False on an open error: `result` says which (`stopped` when a
// stop request may have cut it short) and nothing is left open.
bool open_attempt(int drop, int margin, const Input& a, const Input& b, const EventSink& sink,
                  const StopRequest* stop, AttemptResult* result, Source* source_a, Source* source_b);

// The values of file B that the skipping reads of an attempt at `drop`
// took: `drop` of a one-channel file (as far as it has them), none of one
// of two or more, whose one-value reads libsndfile refuses.
std::int64_t skipped_values(const Source& b, int drop);

#endif
