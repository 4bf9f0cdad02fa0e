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

// Blocks of each file the fast form takes in one run.
constexpr int kRunBlocks = 256;

// Everything one attempt works on; it lives exactly as long as the attempt.
struct Attempt {
    BlockReader reader_a;
    BlockReader reader_b;
    int scores_a[kRunBlocks];  // the latest run's scores
    int scores_b[kRunBlocks];
    FileWindow window_a;
    FileWindow window_b;
};

void report(const EventSink& sink, AttemptEvent event) { sink.receive(sink.context, event); }

AttemptEvent event_of(AttemptEventKind kind, int drop)
{
    AttemptEvent event{};
    event.kind = kind;
    event.drop = drop;
    return event;
}

void report_error(const EventSink& sink, AttemptEventKind kind, int drop, const char* path,
                  const char* reason)
{
    AttemptEvent event = event_of(kind, drop);
    event.path = path;
    event.reason = reason;
    report(sink, event);
}

// A read on file `which` failed: its event, and the attempt's result.
void read_failed(const EventSink& sink, int drop, char which, const char* path, const char* reason, int max_diff,
                 AttemptResult* result)
{
    report_error(sink, kEventReadError, drop, path, reason);
    result->outcome = kOutcomeReadError;
    result->error_input = which;
    result->error_text = reason;
    result->max_diff = max_diff;
}

// Streams both open files block by block and reports every window, taking
// the blocks straight from the readers' buffers: the reference form one
// block of each file at a time, the fast form in runs of all the blocks
// both readers hold. Whenever either needs a request, file A's reader is
// topped up first, then file B's, so that reads, their errors and the end
// of either file come exactly where block-by-block reading has them.
// With a length tolerance, file B running out within it ends the
// comparison as file A's end does.
void compare(Attempt& at, const WindowTransform& transform, int drop, int margin, const Source& a, const Source& b,
             const EventSink& sink, const StopRequest* stop, const PairChecks* checks, AttemptResult* result)
{
    const bool bulk = transform.pipeline == kPipelineFast;
    start_reader(&at.reader_a, a, 0, bulk);
    start_reader(&at.reader_b, b, b.memory != nullptr ? memory_sound_skipped(*b.memory, drop) : 0, bulk);

    window_init(&at.window_a);
    window_init(&at.window_b);
    int max_diff = 0;
    for (std::int64_t count = 0;;) {
        const short* blocks_a = nullptr;
        const short* blocks_b = nullptr;
        const int held_a = block_reader_held(&at.reader_a, &blocks_a);
        const int held_b = block_reader_held(&at.reader_b, &blocks_b);
        if (held_a == 0 || held_b == 0) {
            // Between runs, where a reader needs a request, and never in
            // the loops over the blocks: a stop request ends the attempt.
            // (A read that blocks is ended by a signal and fails; the
            // request is seen after it, in run_attempt.)
            if (stop_requested(stop)) {
                result->stopped = true;
                result->max_diff = max_diff;
                return;
            }
            // A reader needs a request: file A's first, as block by block
            // reading has it; then both hold a block again.
            const BlockResult ready_a = block_reader_ready(&at.reader_a);
            if (ready_a == kBlockError) {
                read_failed(sink, drop, 'A', a.path, sf_strerror(a.file), max_diff, result);
                return;
            }
            if (ready_a == kBlockShort) {
                break;
            }
            const BlockResult ready_b = block_reader_ready(&at.reader_b);
            if (ready_b == kBlockError) {
                read_failed(sink, drop, 'B', b.path, sf_strerror(b.file), max_diff, result);
                return;
            }
            if (ready_b == kBlockShort) {
                // File A has block `count`, file B not: every value file B
                // gave, and file A's so far.
                const std::int64_t values_b = skipped_values(b, drop) + kBlockValues * count +
                                              (at.reader_b.filled - at.reader_b.next);
                if (file_b_end_within_tolerance(checks, a, b, kBlockValues * (count + 1), values_b)) {
                    result->ended_with_b = true;
                    break;
                }
                report(sink, event_of(kEventLength, drop));
                result->outcome = kOutcomeFailedLength;
                result->max_diff = max_diff;
                return;
            }
            continue;
        }
        const int n = bulk ? std::min({held_a, held_b, kRunBlocks}) : 1;
        block_reader_consume(&at.reader_a, n);
        block_reader_consume(&at.reader_b, n);

        window_take_blocks(&at.window_a, transform, blocks_a, n, count, at.scores_a);
        window_take_blocks(&at.window_b, transform, blocks_b, n, count, at.scores_b);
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
        if (std::max(max_diff, run_max) <= margin) {
            max_diff = std::max(max_diff, run_max);
        } else {
            end = first;
            while (end < n && !exceeded) {
                max_diff = std::max(max_diff, std::abs(at.scores_a[end] - at.scores_b[end]));
                exceeded = max_diff > margin;
                ++end;
            }
        }
        if (end > first) {
            report_scores(sink, ScoreRun{drop, count + first, at.scores_a + first, at.scores_b + first, end - first});
            result->windows += end - first;
        }
        if (exceeded) {
            AttemptEvent event = event_of(kEventExceeded, drop);
            event.max_diff = max_diff;
            event.count = count + end - 1;
            report(sink, event);
            result->outcome = kOutcomeFailed;
            result->max_diff = max_diff;
            result->exceeded_block = event.count;
            return;
        }
        count += n;
    }

    AttemptEvent closing = event_of(kEventClosing, drop);
    closing.max_diff = max_diff;
    report(sink, closing);
    result->outcome = max_diff > margin ? kOutcomeFailed : kOutcomePassed;
    result->max_diff = max_diff;
}

}  // namespace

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
    WindowTransform transform{pipeline, nullptr, nullptr, vector_path_active(), 1.0};
    if (pipeline == kPipelineFast) {
        const FastTables* tables = fast_tables();
        if (tables != nullptr) {
            transform.plan = &tables->plan;
            transform.certifier = &tables->certifier;
        } else {
            transform.pipeline = kPipelineReference;
        }
    }

    AttemptResult result;
    AttemptEvent checking = event_of(kEventChecking, drop);
    checking.margin = margin;
    report(sink, checking);

    // An input whose pinning was stopped, or an open that a stop's signal
    // cut short, is no open error of the file's.
    Source source_a = open_source(a, drop, sink, &result.error_text);
    if (!source_a.open()) {
        result.outcome = kOutcomeOpenError;
        result.error_input = 'A';
        result.stopped = stop_requested(stop);
        return result;
    }
    Source source_b = open_source(b, drop, sink, &result.error_text);
    if (!source_b.open()) {
        close_source(&source_a);
        result.outcome = kOutcomeOpenError;
        result.error_input = 'B';
        result.stopped = stop_requested(stop);
        return result;
    }
    result.compared = true;
    result.facts_a = source_facts(source_a);
    result.facts_b = source_facts(source_b);
    AttemptEvent opened = event_of(kEventOpened, drop);
    opened.facts_a = &result.facts_a;
    opened.facts_b = &result.facts_b;
    report(sink, opened);

    Attempt at;
    skip_values(source_b, drop);
    compare(at, transform, drop, margin, source_a, source_b, sink, stop, checks, &result);
    close_source(&source_a);
    close_source(&source_b);
    // A read error may be a stop's signal ending a blocking read.
    result.stopped = result.stopped || stop_requested(stop);
    return result;
}
