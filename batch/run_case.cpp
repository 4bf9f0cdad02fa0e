#include "batch/run_case.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "plot/plot_svg.h"
#include "plot/run_plot.h"
#include "tool/drop_search.h"
#include "tool/input.h"
#include "tool/print_sink.h"

namespace {

constexpr std::size_t kLogBuffer = 1 << 16;

// What the sink works on while the pair runs.
struct CaseSink {
    CaseResult* result;
    std::FILE* log;             // null without a log
    const char* path_a;         // the inputs' paths, to tell which file an error names
    int max_diff;               // of the running attempt
    std::int64_t exceeded;      // of the running attempt
    bool compared;              // the running attempt opened both files
    TailLine final_line;        // the latest verdict, length or error event
    RunPlot* plot;              // with --report: the pair's picture, as it runs
};

// Keeps `event` as the newest of the tail's lines, an error's texts copied
// (the tail's slots are reused: no allocation per line).
void keep_tail(CaseResult* r, const AttemptEvent& event)
{
    TailLine* line = nullptr;
    if (r->tail.size() < kTailLines) {
        line = &r->tail.emplace_back();
    } else {
        line = &r->tail[r->tail_start];
        r->tail_start = (r->tail_start + 1) % kTailLines;
    }
    line->event = event;
    if (event.kind == kEventOpenError || event.kind == kEventReadError) {
        line->path = event.path;
        line->reason = event.reason;
    }
}

void receive(void* context, const AttemptEvent& event)
{
    CaseSink* s = static_cast<CaseSink*>(context);
    CaseResult* r = s->result;
    if (s->log != nullptr) {
        print_event(s->log, event);
    }
    if (s->plot != nullptr) {
        const EventSink plot = run_plot_sink(s->plot);
        plot.receive(plot.context, event);
    }
    switch (event.kind) {
    case kEventChecking:
        ++r->attempts;
        s->max_diff = 0;
        s->exceeded = -1;
        s->compared = false;
        break;
    case kEventOpened:
        s->compared = true;
        if (!r->opened) {
            r->opened = true;
            r->facts_a = *event.facts_a;
            r->facts_b = *event.facts_b;
        }
        return;  // not a line
    case kEventScores: {
        const int diff = event.score_a > event.score_b ? event.score_a - event.score_b : event.score_b - event.score_a;
        if (diff > s->max_diff) {
            s->max_diff = diff;
        }
        break;
    }
    case kEventExceeded:
        s->max_diff = event.max_diff;
        s->exceeded = event.count;
        break;
    case kEventClosing:
        s->max_diff = event.max_diff;
        break;
    case kEventOpenError:
    case kEventReadError:
        r->error_file = event.path == s->path_a ? 'A' : 'B';
        r->reason = event.reason;
        s->final_line.path = event.path;
        s->final_line.reason = event.reason;
        ++r->lines;  // the blank line before the error
        [[fallthrough]];
    case kEventLength:
    case kEventPassed:
    case kEventFailed:
        s->final_line.event = event;
        break;
    }
    ++r->lines;
    keep_tail(r, event);
}

// The tail in order, its error line's texts pointed at its own strings.
void settle_tail(CaseResult* r)
{
    std::vector<TailLine> ordered;
    ordered.reserve(r->tail.size());
    for (std::size_t i = 0; i < r->tail.size(); ++i) {
        ordered.push_back(std::move(r->tail[(r->tail_start + i) % r->tail.size()]));
    }
    r->tail = std::move(ordered);
    r->tail_start = 0;
    for (TailLine& line : r->tail) {
        if (line.event.kind == kEventOpenError || line.event.kind == kEventReadError) {
            line.event.path = line.path.c_str();
            line.event.reason = line.reason.c_str();
        }
    }
}

// The verdict line without its line breaks (an error's blank line before it).
std::string message_of(TailLine line)
{
    if (line.event.kind == kEventOpenError || line.event.kind == kEventReadError) {
        line.event.path = line.path.c_str();
        line.event.reason = line.reason.c_str();
    }
    std::string text = event_text(line.event);
    while (!text.empty() && text.front() == '\n') {
        text.erase(0, 1);
    }
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

Verdict verdict_of(AttemptOutcome outcome)
{
    switch (outcome) {
    case kAttemptPassed:
        return kVerdictPassed;
    case kAttemptFailed:
        return kVerdictFailed;
    case kAttemptOpenError:
        return kVerdictOpenError;
    case kAttemptReadError:
        return kVerdictReadError;
    case kAttemptBTooShort:
        return kVerdictLength;
    }
    return kVerdictFailed;
}

std::FILE* open_log(const std::string& path, CaseResult* r)
{
    if (path.empty()) {
        return nullptr;
    }
    r->log_path = path;
    std::FILE* log = std::fopen(path.c_str(), "we");
    if (log == nullptr) {
        r->log_error = std::strerror(errno);
        return nullptr;
    }
    std::setvbuf(log, nullptr, _IOFBF, kLogBuffer);
    return log;
}

void close_log(std::FILE* log, CaseResult* r)
{
    if (log == nullptr) {
        return;
    }
    const bool failed = std::ferror(log) != 0;
    const int error = errno;
    if (std::fclose(log) != 0 || failed) {
        r->log_error = std::strerror(failed ? (error != 0 ? error : EIO) : errno);
    }
}

}  // namespace

CaseResult run_case(const BatchCase& pair, const std::string& log_path, bool draw_plot)
{
    const auto start = std::chrono::steady_clock::now();
    CaseResult r;
    if (pair.missing_b) {
        r.verdict = kVerdictMissingOutput;
        r.status = 1;
        r.message = "no output file '" + pair.path_b + "'";
        return r;
    }
    if (pair.not_regular != 0) {
        // Never opened: a FIFO would wait for a writer, a device would
        // give what it gives.
        r.verdict = kVerdictOpenError;
        r.status = 1;
        r.error_file = pair.not_regular;
        r.reason = "not a regular file (" + pair.kind + ")";
        r.message = "'" + (pair.not_regular == 'A' ? pair.path_a : pair.path_b) + "' is " + r.reason;
        return r;
    }
    std::FILE* log = open_log(log_path, &r);

    Input inputs[2];
    pin_inputs(pair.path_a.c_str(), pair.path_b.c_str(), inputs);
    Input& a = inputs[0];
    Input& b = inputs[1];
    RunPlot plot = new_run_plot(PlotSetup{});
    CaseSink sink_state{&r, log, a.path, 0, -1, false, TailLine{}, draw_plot ? &plot : nullptr};
    const EventSink sink{receive, &sink_state};
    const SearchResult search = run_drop_search(kPipelineFast, pair.margin.c_str(), a, b, sink);
    release_input(&a);
    release_input(&b);

    r.verdict = verdict_of(search.outcome);
    r.status = search.status;
    r.drop = search.drop;
    r.compared = sink_state.compared;
    r.max_diff = sink_state.max_diff;
    r.exceeded_block = sink_state.exceeded;
    r.message = message_of(sink_state.final_line);
    if (draw_plot && r.verdict != kVerdictPassed) {
        finish_run_plot(&plot);
        r.plot_svg = run_svg(plot, {}, SvgOptions{false});
    }
    settle_tail(&r);
    close_log(log, &r);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}
