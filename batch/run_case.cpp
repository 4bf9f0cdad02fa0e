#include "batch/run_case.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "batch/output_file.h"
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
    case kAttemptStopped:
        return kVerdictNotRun;
    }
    return kVerdictFailed;
}

// The log's temporary file, or no file (without a log, or when it cannot
// be made: `log_error` says why then).
std::FILE* open_log(const std::string& path, OutputFile* log, CaseResult* r)
{
    if (path.empty()) {
        return nullptr;
    }
    r->log_path = path;
    if (!output_begin(path, kOwnFile, log, &r->log_error)) {
        return nullptr;
    }
    std::setvbuf(log->file, nullptr, _IOFBF, kLogBuffer);
    return log->file;
}

void close_log(OutputFile* log, CaseResult* r)
{
    if (log->file != nullptr) {
        output_commit(log, &r->log_error);
    }
}

// File A, then file B if file A was pinned; an input that can be read once
// is pinned once for the whole run, and shared.
void pin_pair(const BatchCase& pair, const CaseSetting& setting, Input inputs[2])
{
    if (setting.shared == nullptr) {
        pin_inputs(pair.path_a.c_str(), pair.path_b.c_str(), inputs, setting.stop);
        return;
    }
    const auto pin = [&setting](const std::string& path, int stream) {
        return stream >= 0 ? acquire_shared_input(setting.shared, stream, path.c_str(), setting.stop)
                           : pin_input(path.c_str(), setting.stop);
    };
    inputs[0] = pin(pair.path_a, setting.stream_a);
    inputs[1] = inputs[0].fd < 0 ? unpinned_input(pair.path_b.c_str()) : pin(pair.path_b, setting.stream_b);
}

}  // namespace

CaseResult run_case(const BatchCase& pair, const std::string& log_path, bool draw_plot,
                    const CaseSetting& setting)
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
    OutputFile log_file;
    std::FILE* log = open_log(log_path, &log_file, &r);

    Input inputs[2];
    pin_pair(pair, setting, inputs);
    Input& a = inputs[0];
    Input& b = inputs[1];
    RunPlot plot = new_run_plot(PlotSetup{});
    CaseSink sink_state{&r, log, a.path, 0, -1, false, TailLine{}, draw_plot ? &plot : nullptr};
    const EventSink sink{receive, &sink_state};
    const SearchResult search =
        run_drop_search(kPipelineFast, pair.margin.c_str(), a, b, sink, nullptr, nullptr, setting.stop);
    release_input(&a);
    release_input(&b);
    if (setting.shared != nullptr) {
        for (const int stream : {setting.stream_a, setting.stream_b}) {
            if (stream >= 0) {
                release_shared_input(setting.shared, stream);
            }
        }
    }

    r.drop = search.drop;
    settle_tail(&r);
    if (search.outcome == kAttemptStopped) {
        r.verdict = kVerdictNotRun;
        output_discard(&log_file);
        if (!log_path.empty()) {
            unlink(log_path.c_str());
        }
        r.log_path.clear();
        r.log_error.clear();
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return r;
    }
    r.verdict = verdict_of(search.outcome);
    r.status = search.status;
    r.compared = sink_state.compared;
    r.max_diff = sink_state.max_diff;
    r.exceeded_block = sink_state.exceeded;
    r.message = message_of(sink_state.final_line);
    if (draw_plot && r.verdict != kVerdictPassed) {
        finish_run_plot(&plot);
        r.plot_svg = run_svg(plot, {}, SvgOptions{false});
    }
    close_log(&log_file, &r);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}
