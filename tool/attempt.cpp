#include "tool/attempt.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sndfile.h>

#include "numeric/dft32.h"
#include "tool/block_reader.h"
#include "tool/checks.h"
#include "tool/source.h"
#include "tool/window.h"

namespace {

// Everything one attempt works on; it lives exactly as long as the attempt.
struct Attempt {
    AttemptStreams streams;
    int scores_a[kRunBlocks];  // the latest run's scores
    int scores_b[kRunBlocks];
};

void report(const EventSink& sink, AttemptEvent event) { sink.receive(sink.context, event); }

AttemptEvent event_of(AttemptEventKind kind, int drop)
{
    AttemptEvent event{};
    event.kind = kind;
    event.drop = drop;
    return event;
}

// A read on file `which` failed: its event, and the attempt's result.
void read_failed(const EventSink& sink, int drop, char which, const char* path, const char* reason,
                 AttemptResult* result)
{
    AttemptEvent event = event_of(kEventReadError, drop);
    event.path = path;
    event.reason = reason;
    report(sink, event);
    result->outcome = kOutcomeReadError;
    result->error_input = which;
    result->error_text = reason;
}

// One attempt's scoring of its windows, the taker of its reading loop.
struct ScoredRun {
    Attempt* at;
    const WindowTransform* transform;
    int drop;
    int margin;
    const EventSink* sink;
    AttemptResult* result;
};

// Every window of the run scored and reported, up to the one that exceeds
// the margin, which ends the attempt.
bool take_scores(void* context, AttemptStreams* streams, const short* blocks_a, const short* blocks_b, int n,
                 std::int64_t count)
{
    ScoredRun& r = *static_cast<ScoredRun*>(context);
    Attempt& at = *r.at;
    AttemptResult* result = r.result;
    window_take_blocks(&streams->window_a, *r.transform, blocks_a, n, count, at.scores_a);
    window_take_blocks(&streams->window_b, *r.transform, blocks_b, n, count, at.scores_b);
    // Blocks 0 to 31 only fill the window: their results are -1.
    int first = 0;
    while (first < n && at.scores_a[first] < 0) {
        ++first;
    }
    // The largest difference of the run first; only a run that exceeds
    // the margin is looked through for the window that does.
    int run_max = 0;
    for (int i = first; i < n; ++i) {
        run_max = std::max(run_max, std::abs(at.scores_a[i] - at.scores_b[i]));
    }
    int end = n;  // the run ends after the window that exceeds the margin
    bool exceeded = false;
    if (std::max(result->max_diff, run_max) <= r.margin) {
        result->max_diff = std::max(result->max_diff, run_max);
    } else {
        end = first;
        while (end < n && !exceeded) {
            result->max_diff = std::max(result->max_diff, std::abs(at.scores_a[end] - at.scores_b[end]));
            exceeded = result->max_diff > r.margin;
            ++end;
        }
    }
    if (end > first) {
        report_scores(*r.sink, ScoreRun{r.drop, count + first, at.scores_a + first, at.scores_b + first, end - first});
        result->windows += end - first;
    }
    if (!exceeded) {
        return false;
    }
    AttemptEvent event = event_of(kEventExceeded, r.drop);
    event.max_diff = result->max_diff;
    event.count = count + end - 1;
    report(*r.sink, event);
    result->outcome = kOutcomeFailed;
    result->exceeded_block = event.count;
    return true;
}

}  // namespace

StreamEnd stream_attempt(AttemptStreams* streams, const WindowTransform& transform, int drop, const Source& a,
                         const Source& b, const EventSink& sink, const StopRequest* stop, const PairChecks* checks,
                         AttemptResult* result, TakeRun take, void* context)
{
    const bool bulk = transform.pipeline == kPipelineFast;
    BlockReader* reader_a = &streams->reader_a;
    BlockReader* reader_b = &streams->reader_b;
    start_reader(reader_a, a, 0, bulk);
    start_reader(reader_b, b, b.memory != nullptr ? memory_sound_skipped(*b.memory, drop) : 0, bulk);
    window_init(&streams->window_a);
    window_init(&streams->window_b);
    for (std::int64_t count = 0;;) {
        const short* blocks_a = nullptr;
        const short* blocks_b = nullptr;
        const int held_a = block_reader_held(reader_a, &blocks_a);
        const int held_b = block_reader_held(reader_b, &blocks_b);
        if (held_a == 0 || held_b == 0) {
            // Between runs, where a reader needs a request, and never in
            // the loops over the blocks: a stop request ends the attempt.
            // (A read that blocks is ended by a signal and fails; the
            // request is seen after it, in run_attempt.)
            if (stop_requested(stop)) {
                return kStreamStopped;
            }
            // A reader needs a request: file A's first, as block by block
            // reading has it; then both hold a block again.
            const BlockResult ready_a = block_reader_ready(reader_a);
            if (ready_a == kBlockError) {
                read_failed(sink, drop, 'A', a.path, sf_strerror(a.file), result);
                return kStreamBroken;
            }
            if (ready_a == kBlockShort) {
                break;
            }
            const BlockResult ready_b = block_reader_ready(reader_b);
            if (ready_b == kBlockError) {
                read_failed(sink, drop, 'B', b.path, sf_strerror(b.file), result);
                return kStreamBroken;
            }
            if (ready_b == kBlockShort) {
                // File A has block `count`, file B not: every value file B
                // gave, and file A's so far.
                const std::int64_t values_b =
                    skipped_values(b, drop) + kBlockValues * count + (reader_b->filled - reader_b->next);
                if (file_b_end_within_tolerance(checks, a, b, kBlockValues * (count + 1), values_b)) {
                    result->ended_with_b = true;
                    break;
                }
                report(sink, event_of(kEventLength, drop));
                result->outcome = kOutcomeFailedLength;
                return kStreamBroken;
            }
            continue;
        }
        const int n = bulk ? std::min({held_a, held_b, kRunBlocks}) : 1;
        block_reader_consume(reader_a, n);
        block_reader_consume(reader_b, n);
        if (take(context, streams, blocks_a, blocks_b, n, count)) {
            return kStreamTaken;
        }
        count += n;
    }
    AttemptEvent closing = event_of(kEventClosing, drop);
    closing.max_diff = result->max_diff;
    report(sink, closing);
    return kStreamEnded;
}

bool open_attempt(int drop, int margin, const Input& a, const Input& b, const EventSink& sink,
                  const StopRequest* stop, AttemptResult* result, Source* source_a, Source* source_b)
{
    AttemptEvent checking = event_of(kEventChecking, drop);
    checking.margin = margin;
    report(sink, checking);

    // An input whose pinning was stopped, or an open that a stop's signal
    // cut short, is no open error of the file's.
    *source_a = open_source(a, drop, sink, &result->error_text);
    if (!source_a->open()) {
        result->outcome = kOutcomeOpenError;
        result->error_input = 'A';
        result->stopped = stop_requested(stop);
        return false;
    }
    *source_b = open_source(b, drop, sink, &result->error_text);
    if (!source_b->open()) {
        close_source(source_a);
        result->outcome = kOutcomeOpenError;
        result->error_input = 'B';
        result->stopped = stop_requested(stop);
        return false;
    }
    result->compared = true;
    result->facts_a = source_facts(*source_a);
    result->facts_b = source_facts(*source_b);
    AttemptEvent opened = event_of(kEventOpened, drop);
    opened.facts_a = &result->facts_a;
    opened.facts_b = &result->facts_b;
    report(sink, opened);
    return true;
}

std::int64_t skipped_values(const Source& b, int drop)
{
    if (b.memory != nullptr) {
        return static_cast<std::int64_t>(memory_sound_skipped(*b.memory, drop));
    }
    if (b.info.channels != 1 || drop <= 0) {
        return 0;
    }
    return std::min<std::int64_t>(drop, std::max<std::int64_t>(b.info.frames, 0));
}

AttemptResult run_attempt(Pipeline pipeline, int drop, int margin, const Input& a, const Input& b,
                          const EventSink& sink, const StopRequest* stop, const PairChecks* checks)
{
    const WindowTransform transform = window_transform(pipeline);
    AttemptResult result;
    Source source_a;
    Source source_b;
    if (!open_attempt(drop, margin, a, b, sink, stop, &result, &source_a, &source_b)) {
        return result;
    }
    Attempt at;
    skip_values(source_b, drop);
    ScoredRun run{&at, &transform, drop, margin, &sink, &result};
    const StreamEnd end = stream_attempt(&at.streams, transform, drop, source_a, source_b, sink, stop, checks, &result,
                                         take_scores, &run);
    if (end == kStreamStopped) {
        result.stopped = true;
    } else if (end == kStreamEnded) {
        result.outcome = result.max_diff > margin ? kOutcomeFailed : kOutcomePassed;
    }
    close_source(&source_a);
    close_source(&source_b);
    // A read error may be a stop's signal ending a blocking read.
    result.stopped = result.stopped || stop_requested(stop);
    return result;
}
