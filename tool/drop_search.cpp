#include "tool/drop_search.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "tool/checks.h"
#include "tool/later_drops.h"
#include "tool/lines.h"
#include "tool/write_all.h"

namespace {

void report(const EventSink& sink, const AttemptEvent& event) { sink.receive(sink.context, event); }

void report_verdict(const EventSink& sink, AttemptEventKind kind, int drop)
{
    AttemptEvent event{};
    event.kind = kind;
    event.drop = drop;
    report(sink, event);
}

// On a file B of two or more channels libsndfile refuses the one-value
// reads that skip, so every drop compares the very same streams as drop 0
// and ends the same way; only the drop number in its last line differs.
// Drop 0's scores are recorded as it runs, two bytes per window, into an
// unlinked temporary file (so memory stays the same whatever the length),
// and when drop 0 fails, drops 1 to 9 are reported from the record instead
// of being compared again (in the fast form; the reference form compares
// them all). Without a temporary file, or when writing it fails, the drops
// are compared again. This holds for inputs that do not change during the
// run: they are pinned before the first attempt.
constexpr std::size_t kRecordBuffer = 1 << 16;

struct Recorder {
    EventSink forward;
    bool several_channels_b = false;
    bool usable = true;   // the record holds every window of drop 0
    int fd = -1;          // the record, when one was started
    AttemptEvent checking{};
    InputFacts facts_a{};
    InputFacts facts_b{};
    AttemptEvent ending{};  // the exceeded or closing event
    std::uint8_t buffer[kRecordBuffer];  // score_a, score_b of every window
    std::size_t used = 0;
    std::int64_t windows = 0;  // recorded
};

void flush_record(Recorder* r)
{
    if (r->usable && r->used > 0 && !write_all(r->fd, r->buffer, r->used)) {
        r->usable = false;
    }
    r->used = 0;
}

void keep_scores(Recorder* r, const int* score_a, const int* score_b, int n)
{
    if (!r->several_channels_b || !r->usable) {
        return;
    }
    for (int i = 0; i < n;) {
        if (r->used == kRecordBuffer) {
            flush_record(r);
        }
        const int room = static_cast<int>((kRecordBuffer - r->used) / 2);
        const int end = n - i < room ? n : i + room;
        std::uint8_t* put = r->buffer + r->used;
        for (; i < end; ++i) {
            *put++ = static_cast<std::uint8_t>(score_a[i]);
            *put++ = static_cast<std::uint8_t>(score_b[i]);
        }
        r->used = static_cast<std::size_t>(put - r->buffer);
    }
    r->windows += n;
}

void record_scores(void* context, const ScoreRun& run)
{
    Recorder* r = static_cast<Recorder*>(context);
    keep_scores(r, run.score_a, run.score_b, run.n);
    report_scores(r->forward, run);
}

void record(void* context, const AttemptEvent& event)
{
    Recorder* r = static_cast<Recorder*>(context);
    switch (event.kind) {
    case kEventChecking:
        r->checking = event;
        break;
    case kEventOpened:
        r->facts_a = *event.facts_a;
        r->facts_b = *event.facts_b;
        r->several_channels_b = event.facts_b->channels >= 2;
        if (r->several_channels_b) {
            r->fd = open_temporary_file();
            r->usable = r->fd >= 0;
        }
        break;
    case kEventScores:
        keep_scores(r, &event.score_a, &event.score_b, 1);
        break;
    case kEventExceeded:
    case kEventClosing:
        r->ending = event;
        break;
    default:
        break;
    }
    r->forward.receive(r->forward.context, event);
}

void close_record(Recorder* r)
{
    if (r->fd >= 0) {
        close(r->fd);
        r->fd = -1;
    }
}

// Reports drop `drop` as drop 0 went, from the record; false when the
// record cannot be read back (nothing has been reported then).
bool replay(Recorder& r, int drop, const EventSink& sink, const StopRequest* stop)
{
    if (lseek(r.fd, 0, SEEK_END) != 2 * r.windows || lseek(r.fd, 0, SEEK_SET) != 0) {
        return false;  // the record is not whole
    }
    AttemptEvent event = r.checking;
    event.drop = drop;
    report(sink, event);

    AttemptEvent opened{};
    opened.kind = kEventOpened;
    opened.drop = drop;
    opened.facts_a = &r.facts_a;
    opened.facts_b = &r.facts_b;
    report(sink, opened);

    // The record's bytes turned back into runs of scores.
    constexpr int kRun = 256;
    int score_a[kRun];
    int score_b[kRun];
    std::int64_t count = 32;
    for (;;) {
        if (stop_requested(stop)) {
            return true;  // the search sees the request
        }
        const ssize_t got = read(r.fd, r.buffer, kRecordBuffer);
        if (got <= 0) {
            break;
        }
        const int windows = static_cast<int>(got / 2);
        for (int start = 0; start < windows; start += kRun) {
            const int n = windows - start < kRun ? windows - start : kRun;
            for (int i = 0; i < n; ++i) {
                score_a[i] = r.buffer[2 * (start + i)];
                score_b[i] = r.buffer[2 * (start + i) + 1];
            }
            report_scores(sink, ScoreRun{drop, count, score_a, score_b, n});
            count += n;
        }
    }

    event = r.ending;
    event.drop = drop;
    report(sink, event);
    return true;
}

}  // namespace

SearchResult run_drop_search(Pipeline pipeline, int margin, const Input& a, const Input& b, const EventSink& sink,
                             void (*attempt_done)(void* context), void* context, const StopRequest* stop,
                             const PairChecks* checks)
{
    static thread_local Recorder recorder;  // its 64 KiB buffer is not on the stack
    recorder.forward = sink;
    recorder.several_channels_b = false;
    recorder.usable = true;
    recorder.fd = -1;
    recorder.used = 0;
    recorder.windows = 0;
    const EventSink recording{record, &recorder, record_scores};

    SearchResult result;
    result.margin = margin;
    LaterDrops* later = nullptr;  // drops 1 to 9 of a one-channel file B, compared in one pass
    for (int drop = 0; drop <= kLastDrop; ++drop) {
        if (stop_requested(stop)) {
            result.stopped = true;
            break;
        }
        // The reference form compares every drop: it is the plain form the
        // replay is checked against.
        const bool replayed = pipeline == kPipelineFast && drop > 0 && recorder.several_channels_b &&
                              recorder.usable;
        if (replayed && drop == 1) {
            flush_record(&recorder);  // the rest of drop 0's scores
        }
        AttemptResult& attempt = result.attempt[drop];
        if (pipeline == kPipelineFast && drop == 1 && result.attempt[0].compared &&
            result.attempt[0].facts_b.channels == 1) {
            later = compare_later_drops(a, b, margin, stop, checks);
        }
        if (replayed && recorder.usable && replay(recorder, drop, sink, stop)) {
            attempt = result.attempt[0];  // the very streams drop 0 compared
            attempt.stopped = stop_requested(stop);
        } else if (later != nullptr) {
            attempt = report_later_drop(later, drop, sink, stop);
        } else {
            attempt = run_attempt(pipeline, drop, margin, a, b, drop == 0 ? recording : sink, stop, checks);
        }
        result.attempts = drop + 1;
        result.drop = drop;
        result.outcome = attempt.outcome;
        if (attempt_done != nullptr) {
            attempt_done(context);
        }
        if (attempt.stopped) {
            result.stopped = true;
            break;
        }
        if (attempt.outcome != kOutcomeFailed) {
            break;  // passed; or an error, or file B ran out: the run ends here
        }
    }
    close_record(&recorder);
    release_later_drops(later);
    if (!result.stopped && result.outcome == kOutcomePassed) {
        result.status = 0;
    }
    report_search_verdict(sink, result);
    return result;
}

bool run_checks(int margin, const Input& a, const Input& b, const PairChecks& checks, const EventSink& sink,
                void (*attempt_done)(void* context), void* context, const StopRequest* stop, SearchResult* result)
{
    InputFacts facts[2];
    std::string failed;
    if (!any_checks(checks) || stop_requested(stop) || inputs_pass_checks(a, b, checks, &failed, facts)) {
        return true;
    }
    *result = SearchResult();
    result->outcome = kOutcomeMismatched;
    result->margin = margin;
    result->status = 1;
    result->attempt[0].facts_a = facts[0];
    result->attempt[0].facts_b = facts[1];
    result->mismatch = std::move(failed);
    AttemptEvent event{};
    event.kind = kEventMismatched;
    event.reason = result->mismatch.c_str();
    event.facts_a = &result->attempt[0].facts_a;
    event.facts_b = &result->attempt[0].facts_b;
    sink.receive(sink.context, event);
    if (attempt_done != nullptr) {
        attempt_done(context);
    }
    return false;
}

SearchResult run_checked_search(Pipeline pipeline, int margin, const Input& a, const Input& b,
                                const PairChecks& checks, const EventSink& sink,
                                void (*attempt_done)(void* context), void* context, const StopRequest* stop)
{
    SearchResult result;
    if (!run_checks(margin, a, b, checks, sink, attempt_done, context, stop, &result)) {
        return result;
    }
    return run_drop_search(pipeline, margin, a, b, sink, attempt_done, context, stop, &checks);
}

void report_search_verdict(const EventSink& sink, const SearchResult& result)
{
    if (result.stopped) {
        return;
    }
    if (result.outcome == kOutcomePassed) {
        report_verdict(sink, kEventPassed, result.drop);
    } else if (result.outcome == kOutcomeFailed) {
        report_verdict(sink, kEventFailed, result.drop);
    }
}

std::string verdict_line(const SearchResult& result, const char* path_a, const char* path_b)
{
    if (result.stopped) {
        return "";
    }
    char line[kMaxLine];
    switch (result.outcome) {
    case kOutcomePassed:
        return std::string(line, format_passed_line(line, result.drop) - 1);
    case kOutcomeFailed:
        return std::string(kFailedLine, sizeof kFailedLine - 2);
    case kOutcomeFailedLength:
        return std::string(kLengthLine, sizeof kLengthLine - 2);
    case kOutcomeMismatched:
        return kMismatchedPrefix + result.mismatch;
    case kOutcomeOpenError:
    case kOutcomeReadError:
        break;
    }
    const AttemptResult& attempt = result.deciding();
    const char* format = result.outcome == kOutcomeOpenError ? kOpenErrorFormat : kReadErrorFormat;
    const char* path = attempt.error_input == 'A' ? path_a : path_b;
    const int length = std::snprintf(nullptr, 0, format, path, attempt.error_text.c_str());
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, path, attempt.error_text.c_str());
    text.pop_back();                                 // the terminating null
    return text.substr(1, text.size() - 2);          // the blank line before it, the line break after
}
