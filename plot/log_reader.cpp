#include "plot/log_reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "tool/lines.h"

namespace {

// One line, its line break removed: [p, end).
struct Text {
    const char* p;
    const char* end;
};

template <std::size_t N>
bool read_literal(Text& t, const char (&literal)[N])
{
    constexpr std::size_t length = N - 1;
    if (static_cast<std::size_t>(t.end - t.p) < length || std::memcmp(t.p, literal, length) != 0) {
        return false;
    }
    t.p += length;
    return true;
}

template <std::size_t N>
bool starts_with(Text t, const char (&literal)[N])
{
    return read_literal(t, literal);
}

// A literal given with its line break, such as kFailedLine: the whole line.
template <std::size_t N>
bool is_line(Text t, const char (&text)[N])
{
    constexpr std::size_t length = N - 2;  // without '\n' and the terminator
    return static_cast<std::size_t>(t.end - t.p) == length && std::memcmp(t.p, text, length) == 0;
}

int digit_value(char c, int base)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (base == 16 && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A number in `base` (10 or 16), with a leading '-' when `sign` allows it,
// of at most 15 digits.
bool read_number(Text& t, int base, bool sign, std::int64_t& value)
{
    bool negative = false;
    if (sign && t.p < t.end && *t.p == '-') {
        negative = true;
        ++t.p;
    }
    const char* start = t.p;
    std::int64_t v = 0;
    int d;
    while (t.p < t.end && (d = digit_value(*t.p, base)) >= 0) {
        if (t.p - start == 15) {
            return false;
        }
        v = v * base + d;
        ++t.p;
    }
    if (t.p == start) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

bool read_int(Text& t, int base, bool sign, int& value)
{
    std::int64_t v = 0;
    if (!read_number(t, base, sign, v) || v < INT_MIN || v > INT_MAX) {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

// A score: one or two digits, 0 to 32. The score lines are most of a log,
// so this is the fast path.
bool read_score(Text& t, int& score)
{
    if (t.p == t.end || *t.p < '0' || *t.p > '9') {
        return false;
    }
    int v = *t.p++ - '0';
    if (t.p < t.end && *t.p >= '0' && *t.p <= '9') {
        v = v * 10 + (*t.p++ - '0');
    }
    score = v;
    return v <= 32;
}

// "scoreA %d   scoreB %d"
bool parse_scores(Text t, int& a, int& b)
{
    return read_literal(t, kScoresPrefix) && read_score(t, a) && read_literal(t, kScoresMiddle) &&
           read_score(t, b) && t.p == t.end;
}

// "Checking for Margin of Error %d"
bool parse_checking(Text t, int& margin)
{
    return read_literal(t, kCheckingPrefix) && read_int(t, 10, true, margin) && t.p == t.end;
}

// "max_diff %x on drop %d (count %d)"
bool parse_exceeded(Text t, int& max_diff, int& drop, std::int64_t& count)
{
    return read_literal(t, kMaxDiffPrefix) && read_int(t, 16, false, max_diff) && read_literal(t, kOnDrop) &&
           read_int(t, 10, false, drop) && read_literal(t, kCountOpen) && read_number(t, 10, false, count) &&
           read_literal(t, kCountClose) && t.p == t.end;
}

// "max_diff %d on drop %d"
bool parse_closing(Text t, int& max_diff, int& drop)
{
    return read_literal(t, kMaxDiffPrefix) && read_int(t, 10, false, max_diff) && read_literal(t, kOnDrop) &&
           read_int(t, 10, false, drop) && t.p == t.end;
}

// "passed on drop %d"
bool parse_passed(Text t, int& drop)
{
    return read_literal(t, kPassedPrefix) && read_int(t, 10, false, drop) && t.p == t.end;
}

// An error line as one of `format`'s (kOpenErrorFormat, kReadErrorFormat):
// its text before the path, between path and reason, and after the reason.
struct ErrorForm {
    std::string before, between, after;
};

ErrorForm error_form(const char* format)
{
    std::string f = format;
    f.erase(std::remove(f.begin(), f.end(), '\n'), f.end());
    const std::size_t first = f.find("%s");
    const std::size_t second = f.find("%s", first + 2);
    return {f.substr(0, first), f.substr(first + 2, second - first - 2), f.substr(second + 2)};
}

// Splits an error line into its path and reason; the path is taken to end
// at the last separator, so that the line made again from both is this one.
bool parse_error(Text t, const ErrorForm& form, std::string& path, std::string& reason)
{
    const std::string line(t.p, t.end);
    if (line.size() < form.before.size() + form.between.size() + form.after.size() ||
        line.compare(0, form.before.size(), form.before) != 0 ||
        line.compare(line.size() - form.after.size(), form.after.size(), form.after) != 0) {
        return false;
    }
    const std::size_t body_end = line.size() - form.after.size();
    const std::size_t split = line.rfind(form.between, body_end - form.between.size());
    if (split == std::string::npos || split < form.before.size()) {
        return false;
    }
    path = line.substr(form.before.size(), split - form.before.size());
    reason = line.substr(split + form.between.size(), body_end - split - form.between.size());
    return true;
}

AttemptEvent event_of(AttemptEventKind kind, int drop)
{
    AttemptEvent event{};
    event.kind = kind;
    event.drop = drop;
    return event;
}

struct Reader {
    RunPlot* plot = nullptr;
    LogStats stats;
    bool blank_before = false;
    ErrorForm open_form = error_form(kOpenErrorFormat);
    ErrorForm read_form = error_form(kReadErrorFormat);
};

void send(Reader& r, const AttemptEvent& event) { run_plot_event(r.plot, event); }

bool take_error(Reader& r, Text t)
{
    std::string path;
    std::string reason;
    AttemptEventKind kind;
    if (parse_error(t, r.open_form, path, reason)) {
        kind = kEventOpenError;
    } else if (parse_error(t, r.read_form, path, reason)) {
        kind = kEventReadError;
    } else {
        return false;
    }
    AttemptEvent event = event_of(kind, r.plot->current.first_drop);
    event.path = path.c_str();
    event.reason = reason.c_str();
    send(r, event);
    return true;
}

// A line that is not spectcmp's, or not where it stands: counted, the
// first kept (blank lines are not counted).
void count_unknown(Reader& r, Text t)
{
    if (t.p != t.end && r.stats.unknown_lines++ == 0) {
        r.stats.first_unknown = r.stats.lines;
        r.stats.first_unknown_text.assign(t.p, std::min<std::size_t>(static_cast<std::size_t>(t.end - t.p), 120));
    }
}

void take_line(Reader& r, Text t)
{
    ++r.stats.lines;
    const bool open = r.plot->open;
    int a = 0;
    int b = 0;
    std::int64_t count = 0;
    // A mismatch ends the run before any attempt: nothing fits after it.
    const bool ended = r.plot->has_verdict && r.plot->verdict == kOutcomeMismatched;
    if (ended) {
        count_unknown(r, t);
    } else if (open && parse_scores(t, a, b)) {
        AttemptEvent event = event_of(kEventScores, r.plot->current.first_drop);
        event.score_a = a;
        event.score_b = b;
        event.count = kFirstBlock + r.plot->current.received;
        send(r, event);
    } else if (parse_checking(t, a)) {
        // The drop is the attempt's place in the run until its ending names it.
        AttemptEvent event = event_of(kEventChecking, r.plot->attempts);
        event.margin = a;
        send(r, event);
    } else if (open && parse_exceeded(t, a, b, count)) {
        AttemptEvent event = event_of(kEventExceeded, b);
        event.max_diff = a;
        event.count = count;
        send(r, event);
    } else if (open && parse_closing(t, a, b)) {
        AttemptEvent event = event_of(kEventClosing, b);
        event.max_diff = a;
        send(r, event);
    } else if (open && is_line(t, kLengthLine)) {
        send(r, event_of(kEventLength, r.plot->current.first_drop));
    } else if (open && r.blank_before && starts_with(t, kErrorPrefix) && take_error(r, t)) {
        // an error line after its blank line: the attempt's ending, sent
    } else if (parse_passed(t, a)) {
        send(r, event_of(kEventPassed, a));
    } else if (is_line(t, kFailedLine)) {
        send(r, event_of(kEventFailed, r.plot->current.first_drop));
    } else if (!open && r.plot->attempts == 0 && starts_with(t, kMismatchedPrefix)) {
        // A check failed before any attempt: the run's only line.
        const std::string reason(t.p + sizeof kMismatchedPrefix - 1, t.end);
        AttemptEvent event = event_of(kEventMismatched, 0);
        event.reason = reason.c_str();
        send(r, event);
    } else if (starts_with(t, "explain: ")) {
        // spectcmp --explain's lines, after the run: known, and not drawn
    } else {
        count_unknown(r, t);
    }
    r.blank_before = t.p == t.end;
}

}  // namespace

LogStats read_log(std::FILE* in, RunPlot* plot)
{
    Reader r;
    r.plot = plot;
    std::vector<char> buffer(std::size_t{1} << 16);
    std::size_t start = 0;  // the unread part of the buffer: [start, filled)
    std::size_t filled = 0;
    bool at_end = false;
    for (;;) {
        const char* base = buffer.data();
        const void* found = std::memchr(base + start, '\n', filled - start);
        if (found != nullptr) {
            const char* line_end = static_cast<const char*>(found);
            take_line(r, {base + start, line_end});
            start = static_cast<std::size_t>(line_end - base) + 1;
            continue;
        }
        if (at_end) {
            if (start < filled) {
                take_line(r, {base + start, base + filled});  // the last line has no line break
            }
            break;
        }
        // Keep the unfinished line, and make room for it to go on.
        std::memmove(buffer.data(), buffer.data() + start, filled - start);
        filled -= start;
        start = 0;
        if (filled == buffer.size()) {
            buffer.resize(buffer.size() * 2);
        }
        const std::size_t got = std::fread(buffer.data() + filled, 1, buffer.size() - filled, in);
        filled += got;
        if (got == 0) {
            at_end = true;
            r.stats.read_failed = std::ferror(in) != 0;
            r.stats.read_errno = r.stats.read_failed ? errno : 0;
        }
    }
    return r.stats;
}

bool log_complete(const LogStats& stats, const RunPlot& plot)
{
    return stats.unknown_lines == 0 && !stats.read_failed && run_plot_complete(plot);
}
