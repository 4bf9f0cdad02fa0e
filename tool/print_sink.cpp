#include "tool/print_sink.h"

#include "tool/lines.h"

void print_event(std::FILE* out, const AttemptEvent& event)
{
    char line[kMaxLine];
    std::size_t length = 0;
    switch (event.kind) {
    case kEventChecking:
        length = format_checking_line(line, event.margin);
        break;
    case kEventScores:
        length = format_scores_line(line, event.score_a, event.score_b);
        break;
    case kEventExceeded:
        length = format_exceeded_line(line, event.max_diff, event.drop, event.count);
        break;
    case kEventClosing:
        length = format_closing_line(line, event.max_diff, event.drop);
        break;
    case kEventOpened:
        return;
    case kEventPassed:
        length = format_passed_line(line, event.drop);
        break;
    case kEventFailed:
        fputs_unlocked(kFailedLine, out);
        return;
    case kEventLength:
        fputs_unlocked(kLengthLine, out);
        return;
    case kEventOpenError:
        std::fprintf(out, kOpenErrorFormat, event.path, event.reason);
        return;
    case kEventReadError:
        std::fprintf(out, kReadErrorFormat, event.path, event.reason);
        return;
    }
    // One stream per sink and thread: no locking per line.
    fwrite_unlocked(line, 1, length, out);
}

namespace {

void receive(void* context, const AttemptEvent& event)
{
    print_event(static_cast<std::FILE*>(context), event);
}

void receive_scores(void* context, const ScoreRun& run) { print_scores(static_cast<std::FILE*>(context), run); }

}  // namespace

void print_scores(std::FILE* out, const ScoreRun& run)
{
    // The lines of up to 256 windows at a time, written in one call.
    constexpr int kLinesAtOnce = 256;
    char lines[kLinesAtOnce * kMaxScoresLine];
    for (int start = 0; start < run.n; start += kLinesAtOnce) {
        const int end = run.n - start < kLinesAtOnce ? run.n : start + kLinesAtOnce;
        std::size_t length = 0;
        for (int i = start; i < end; ++i) {
            length += format_scores_line(lines + length, run.score_a[i], run.score_b[i]);
        }
        fwrite_unlocked(lines, 1, length, out);
    }
}

EventSink print_sink(std::FILE* out) { return EventSink{receive, out, receive_scores}; }
