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

}  // namespace

EventSink print_sink(std::FILE* out) { return EventSink{receive, out}; }
