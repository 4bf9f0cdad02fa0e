#include "tool/print_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tool/lines.h"
#include "tool/window.h"
#include "tool/write_all.h"

namespace {

// Every score line there can be (scores run from 0 to 32), made once by
// format_scores_line and copied from here whole; the slot's last byte holds
// the line's length.
constexpr int kScores = kBins + 1;
constexpr std::size_t kLineSlot = 24;
static_assert(kMaxScoresLine < kLineSlot, "a score line and its length fit their slot");

struct ScoreLines {
    char text[kScores][kScores][kLineSlot];
};

const ScoreLines& score_lines()
{
    static const ScoreLines* const lines = [] {
        static ScoreLines t;
        for (int a = 0; a < kScores; ++a) {
            for (int b = 0; b < kScores; ++b) {
                t.text[a][b][kLineSlot - 1] = static_cast<char>(format_scores_line(t.text[a][b], a, b));
            }
        }
        return &t;
    }();
    return *lines;
}

// Score lines waiting to be written, one buffer per thread: they go to
// their stream in one call when the buffer is full, and before any other
// line is printed (every attempt ends with one).
struct PendingLines {
    std::FILE* out = nullptr;
    std::size_t used = 0;
    char text[1 << 16];
};

thread_local PendingLines pending;

void write_pending()
{
    if (pending.used == 0) {
        return;
    }
#ifdef _IO_ERR_SEEN
    // Straight to the stream's descriptor, after what the stream holds:
    // through fwrite every byte would be copied into the stream's buffer
    // first. A failed write marks the stream in error, as a failed fwrite
    // does, so that the checks at the end of a run see it. A stream without
    // a descriptor (a memory stream) takes the lines through fwrite.
    const int fd = fileno_unlocked(pending.out);
    if (fd >= 0) {
        if (ferror_unlocked(pending.out) == 0 &&
            (fflush_unlocked(pending.out) != 0 || !write_all(fd, pending.text, pending.used))) {
            pending.out->_flags |= _IO_ERR_SEEN;
        }
        pending.used = 0;
        return;
    }
#endif
    fwrite_unlocked(pending.text, 1, pending.used, pending.out);
    pending.used = 0;
}

}  // namespace

void print_event(std::FILE* out, const AttemptEvent& event)
{
    write_pending();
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
    case kEventMismatched:
        std::fprintf(out, kMismatchedFormat, event.reason);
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

namespace {

// Writes the lines of windows i .. end - 1 of the run from `to` on, each
// line's whole slot copied and the next line started after its end; gives
// where the last ends. Room for (end - i) slots is the caller's. The loop
// keeps everything in locals: the text it writes could alias the run's and
// the buffer's fields for the compiler, which would then load them again
// for every line.
char* put_score_lines(char* next, const int* score_a, const int* score_b, int i, int end)
{
    const ScoreLines& table = score_lines();
    for (; i < end; ++i) {
        const unsigned a = static_cast<unsigned>(score_a[i]);
        const unsigned b = static_cast<unsigned>(score_b[i]);
        if (a < kScores && b < kScores) {
            const char* slot = table.text[a][b];
            std::memcpy(next, slot, kLineSlot);
            next += static_cast<unsigned char>(slot[kLineSlot - 1]);
        } else {
            next += format_scores_line(next, score_a[i], score_b[i]);
        }
    }
    return next;
}

}  // namespace

void print_scores(std::FILE* out, const ScoreRun& run)
{
    PendingLines& lines = pending;  // the thread's buffer, looked up once
    if (lines.out != out) {
        write_pending();
        lines.out = out;
    }
    char* const text = lines.text;
    const int n = run.n;
    std::size_t used = lines.used;
    int i = 0;
    while (i < n) {
        // As many lines as surely fit before the buffer must be written.
        const int fit = static_cast<int>((sizeof lines.text - used) / kLineSlot);
        if (fit == 0) {
            lines.used = used;
            write_pending();
            used = 0;
            continue;
        }
        const int end = n - i < fit ? n : i + fit;
        used = static_cast<std::size_t>(put_score_lines(text + used, run.score_a, run.score_b, i, end) - text);
        i = end;
    }
    lines.used = used;
}

void print_scores_buffered(std::FILE* out, const ScoreRun& run)
{
    constexpr int kChunk = 128;  // lines made at a time
    char text[kChunk * kLineSlot];
    for (int i = 0; i < run.n; i += kChunk) {
        const int end = run.n - i < kChunk ? run.n : i + kChunk;
        const char* last = put_score_lines(text, run.score_a, run.score_b, i, end);
        fwrite_unlocked(text, 1, static_cast<std::size_t>(last - text), out);
    }
}

EventSink print_sink(std::FILE* out) { return EventSink{receive, out, receive_scores}; }
