#include "tool/later_drops.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "tool/block_reader.h"
#include "tool/checks.h"
#include "tool/source.h"
#include "tool/window.h"
#include "tool/write_all.h"

namespace {

constexpr int kFirstDrop = 1;
constexpr int kDrops = 9;         // drops 1 to 9
constexpr int kMostSkipped = 9;   // values of file B beyond a run's blocks that drop 9 needs
constexpr std::size_t kRecordBuffer = 1 << 16;

// One byte a window, written through a buffer into an unlinked temporary
// file, and read back from its start.
struct Record {
    int fd = -1;
    std::uint8_t buffer[kRecordBuffer];
    std::size_t used = 0;
    bool failed = false;
};

void record_flush(Record* r)
{
    if (!r->failed && r->used > 0 && !write_all(r->fd, r->buffer, r->used)) {
        r->failed = true;
    }
    r->used = 0;
}

void record_scores(Record* r, const int* scores, int n)
{
    while (n > 0) {
        if (r->used == kRecordBuffer) {
            record_flush(r);
        }
        // As many as the buffer has room for, in one loop the compiler
        // turns into vectors.
        const int take = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n), kRecordBuffer - r->used));
        std::uint8_t* to = r->buffer + r->used;
        for (int i = 0; i < take; ++i) {
            to[i] = static_cast<std::uint8_t>(scores[i]);
        }
        r->used += static_cast<std::size_t>(take);
        scores += take;
        n -= take;
    }
}

// How one drop ended, as its attempt would end.
enum DropEnd { kDropRunning, kDropExceeded, kDropClosing, kDropLength };

struct DropState {
    DropEnd end = kDropRunning;
    bool ended_with_b = false;  // kDropClosing: file B ran out, within the length tolerance
    int max_diff = 0;
    std::int64_t exceeded_block = -1;
    std::int64_t windows = 0;  // recorded
    FileWindow window;         // file B's window at this drop
    Record scores_b;
};

}  // namespace

struct LaterDrops {
    int margin = 0;
    const PairChecks* checks = nullptr;
    InputFacts facts_a{};
    InputFacts facts_b{};
    FileWindow window_a;
    Record scores_a;  // file A's, as far as the longest drop went
    DropState drop[kDrops];
    BlockReader reader_a;
    BlockReader reader_b;
    short values_b[kRunBlocks * kBlockValues + kBlockValues + kMostSkipped];  // file B from value `base_b` on
    int scores_a_run[kRunBlocks];
    int scores_b_run[kRunBlocks];
};

namespace {

void ignore_event(void*, const AttemptEvent&) {}

// Takes the run's windows of one drop (after `first` filling blocks, `n`
// blocks of file B): its largest difference, and the window that exceeds
// the margin, as compare() in attempt.cpp finds them.
void take_run(LaterDrops* d, DropState* s, int first, int n, std::int64_t count)
{
    // The run's largest difference first, in one loop without a branch;
    // the window that exceeds the margin is looked for only in a run that
    // has one.
    int largest = s->max_diff;
    for (int i = first; i < n; ++i) {
        largest = std::max(largest, std::abs(d->scores_a_run[i] - d->scores_b_run[i]));
    }
    int end = n;
    if (largest <= d->margin) {
        s->max_diff = largest;
    } else {
        for (int i = first; i < n; ++i) {
            s->max_diff = std::max(s->max_diff, std::abs(d->scores_a_run[i] - d->scores_b_run[i]));
            if (s->max_diff > d->margin) {
                s->end = kDropExceeded;
                s->exceeded_block = count + i;
                end = i + 1;
                break;
            }
        }
    }
    if (end > first) {
        record_scores(&s->scores_b, d->scores_b_run + first, end - first);
        s->windows += end - first;
    }
}

bool pass(LaterDrops* d, const Source& a, const Source& b, const StopRequest* stop)
{
    const WindowTransform transform = window_transform(kPipelineFast);
    if (transform.pipeline != kPipelineFast) {
        return false;  // no plan: the drops are compared one by one
    }
    start_reader(&d->reader_a, a, 0, true);
    start_reader(&d->reader_b, b, 0, true);
    window_init(&d->window_a);
    for (DropState& s : d->drop) {
        window_init(&s.window);
    }
    std::int64_t base_b = 0;   // the value of file B at values_b[0]
    int held_b = 0;            // values of file B held from there
    for (std::int64_t count = 0;;) {
        if (stop_requested(stop)) {
            return false;
        }
        const short* blocks_a = nullptr;
        int n = block_reader_held(&d->reader_a, &blocks_a);
        if (n == 0) {
            const BlockResult ready = block_reader_ready(&d->reader_a);
            if (ready == kBlockError) {
                return false;
            }
            if (ready == kBlockShort) {
                for (DropState& s : d->drop) {
                    if (s.end == kDropRunning) {
                        s.end = kDropClosing;
                    }
                }
                return true;
            }
            continue;
        }
        n = std::min(n, kRunBlocks);
        // File B's values through those drop 9 needs for the run.
        const int wanted = static_cast<int>(32 * (count + n) + kMostSkipped - base_b);
        held_b += block_reader_read(&d->reader_b, d->values_b + held_b, wanted - held_b);
        // Only a file whose skips take what this stream holds (not VOX,
        // whose one-value read takes two values), and only while libsndfile
        // reports no trouble (after a FLAC decoder lost sync the values
        // depend on where requests start): else each drop is read on its own.
        if (d->reader_b.failed || !d->reader_b.skips_alike || d->reader_b.troubled) {
            return false;
        }
        window_take_blocks(&d->window_a, transform, blocks_a, n, count, d->scores_a_run);
        block_reader_consume(&d->reader_a, n);
        int first = 0;  // blocks 0 to 31 only fill the windows
        while (first < n && d->scores_a_run[first] < 0) {
            ++first;
        }
        int longest = first;  // the furthest any drop took file A's windows
        for (int k = 0; k < kDrops; ++k) {
            DropState& s = d->drop[k];
            if (s.end != kDropRunning) {
                continue;
            }
            const int skip = kFirstDrop + k;
            // Drop `skip`'s full blocks of file B that the run has, from block `count` on.
            const std::int64_t full = (base_b + held_b - skip) / 32 - count;
            const int blocks = static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(n, full)));
            window_take_blocks(&s.window, transform, d->values_b + (32 * count + skip - base_b), blocks, count,
                               d->scores_b_run);
            take_run(d, &s, std::min(first, blocks), blocks, count);
            longest = std::max(longest, s.end == kDropExceeded ? static_cast<int>(s.exceeded_block - count) + 1 : blocks);
            if (s.end == kDropRunning && blocks < n) {
                // File A has block count + blocks, this drop's file B not:
                // file B has ended, all of it read (a drop skips its first
                // values, which this pass reads too).
                const std::int64_t values_a = 32 * (count + blocks + 1);
                s.ended_with_b = file_b_end_within_tolerance(d->checks, a, b, values_a, base_b + held_b);
                s.end = s.ended_with_b ? kDropClosing : kDropLength;
            }
        }
        if (longest > first) {
            record_scores(&d->scores_a, d->scores_a_run + first, longest - first);
        }
        // Keep what lies beyond the run: the next run starts there (file B
        // may have ended before it).
        const int used = static_cast<int>(32 * (count + n) - base_b);
        if (used < held_b) {
            std::copy(d->values_b + used, d->values_b + held_b, d->values_b);
            held_b -= used;
        } else {
            held_b = 0;
        }
        base_b += used;
        count += n;
        if (std::none_of(std::begin(d->drop), std::end(d->drop),
                         [](const DropState& s) { return s.end == kDropRunning; })) {
            return true;
        }
    }
}

bool open_records(LaterDrops* d)
{
    Record* records[kDrops + 1] = {&d->scores_a};
    for (int k = 0; k < kDrops; ++k) {
        records[k + 1] = &d->drop[k].scores_b;
    }
    for (Record* r : records) {
        r->fd = open_temporary_file();
        if (r->fd < 0) {
            return false;
        }
    }
    return true;
}

// Reads up to `n` bytes of the record at `offset` into `to`.
bool read_record(const Record& r, std::int64_t offset, std::uint8_t* to, int n)
{
    for (int done = 0; done < n;) {
        const ssize_t got = pread(r.fd, to + done, static_cast<std::size_t>(n - done), offset + done);
        if (got <= 0) {
            return false;
        }
        done += static_cast<int>(got);
    }
    return true;
}

}  // namespace

LaterDrops* compare_later_drops(const Input& a, const Input& b, int margin, const StopRequest* stop,
                                const PairChecks* checks)
{
    LaterDrops* d = new (std::nothrow) LaterDrops;
    if (d == nullptr) {
        return nullptr;
    }
    d->margin = margin;
    d->checks = checks;
    std::string why;
    const EventSink quiet{ignore_event, nullptr};
    Source source_a = open_source(a, 0, quiet, &why);
    Source source_b = source_a.open() ? open_source(b, 0, quiet, &why) : Source{};
    bool done = source_a.open() && source_b.open() && open_records(d);
    if (done) {
        d->facts_a = source_facts(source_a);
        d->facts_b = source_facts(source_b);
        done = pass(d, source_a, source_b, stop);
    }
    close_source(&source_a);
    close_source(&source_b);
    record_flush(&d->scores_a);
    for (DropState& s : d->drop) {
        record_flush(&s.scores_b);
        done = done && !s.scores_b.failed;
    }
    if (!done || d->scores_a.failed) {
        release_later_drops(d);
        return nullptr;
    }
    return d;
}

AttemptResult report_later_drop(LaterDrops* d, int drop, const EventSink& sink, const StopRequest* stop)
{
    const DropState& s = d->drop[drop - kFirstDrop];
    AttemptResult result;
    result.compared = true;
    result.facts_a = d->facts_a;
    result.facts_b = d->facts_b;
    result.max_diff = s.max_diff;
    result.windows = s.windows;
    result.ended_with_b = s.ended_with_b;

    AttemptEvent event{};
    event.kind = kEventChecking;
    event.drop = drop;
    event.margin = d->margin;
    sink.receive(sink.context, event);
    event = AttemptEvent{};
    event.kind = kEventOpened;
    event.drop = drop;
    event.facts_a = &result.facts_a;
    event.facts_b = &result.facts_b;
    sink.receive(sink.context, event);

    // The records' bytes back into runs of scores.
    int score_a[kRunBlocks];
    int score_b[kRunBlocks];
    std::uint8_t bytes_a[kRunBlocks];
    std::uint8_t bytes_b[kRunBlocks];
    for (std::int64_t at = 0; at < s.windows;) {
        if (stop_requested(stop)) {
            result.stopped = true;
            return result;
        }
        const int n = static_cast<int>(std::min<std::int64_t>(kRunBlocks, s.windows - at));
        if (!read_record(d->scores_a, at, bytes_a, n) || !read_record(s.scores_b, at, bytes_b, n)) {
            // Written and flushed whole: it reads back unless the disk fails.
            std::abort();
        }
        for (int i = 0; i < n; ++i) {
            score_a[i] = bytes_a[i];
            score_b[i] = bytes_b[i];
        }
        report_scores(sink, ScoreRun{drop, kDepth + at, score_a, score_b, n});
        at += n;
    }

    event = AttemptEvent{};
    event.drop = drop;
    switch (s.end) {
    case kDropExceeded:
        event.kind = kEventExceeded;
        event.max_diff = s.max_diff;
        event.count = s.exceeded_block;
        result.outcome = kOutcomeFailed;
        result.exceeded_block = s.exceeded_block;
        break;
    case kDropLength:
        event.kind = kEventLength;
        result.outcome = kOutcomeFailedLength;
        break;
    case kDropRunning:
    case kDropClosing:
        event.kind = kEventClosing;
        event.max_diff = s.max_diff;
        result.outcome = s.max_diff > d->margin ? kOutcomeFailed : kOutcomePassed;
        break;
    }
    sink.receive(sink.context, event);
    return result;
}

void release_later_drops(LaterDrops* d)
{
    if (d == nullptr) {
        return;
    }
    Record* records[kDrops + 1] = {&d->scores_a};
    for (int k = 0; k < kDrops; ++k) {
        records[k + 1] = &d->drop[k].scores_b;
    }
    for (Record* r : records) {
        if (r->fd >= 0) {
            close(r->fd);
        }
    }
    delete d;
}
