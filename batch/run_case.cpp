#include "batch/run_case.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "batch/output_file.h"
#include "batch/pair_levels.h"
#include "levels/levels_lines.h"
#include "plot/explain_svg.h"
#include "plot/levels_map.h"
#include "plot/plot_svg.h"
#include "plot/run_plot.h"
#include "tool/checks.h"
#include "tool/drop_search.h"
#include "tool/input.h"
#include "tool/print_sink.h"

namespace {

constexpr std::size_t kLogBuffer = 1 << 16;
constexpr double kAroundSeconds = 2;  // the page's closer look, each side of the first window over the margin

// What the sink works on while the pair runs: the log and the log's last
// lines, which stream; the figures come from the result.
struct CaseSink {
    CaseResult* result;
    std::FILE* log;  // null without a log
    bool quiet;      // the log without score lines (spectcmp -q)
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
        r->tail_start = r->tail_start + 1 < kTailLines ? r->tail_start + 1 : 0;
    }
    line->event = event;
    if (event.kind == kEventOpenError || event.kind == kEventReadError) {
        line->path = event.path;
        line->reason = event.reason;
    } else if (event.kind == kEventMismatched) {
        line->reason = event.reason;
    }
}

void receive(void* context, const AttemptEvent& event)
{
    CaseSink* s = static_cast<CaseSink*>(context);
    CaseResult* r = s->result;
    if (s->log != nullptr && !(s->quiet && event.kind == kEventScores)) {
        print_event(s->log, event);
    }
    if (event.kind == kEventOpened) {
        return;  // not a line
    }
    if (event.kind == kEventOpenError || event.kind == kEventReadError) {
        ++r->lines;  // the blank line before the error
    }
    ++r->lines;
    keep_tail(r, event);
}

// A run of windows' score lines: into the log, made from the table of every
// score line (tool/print_sink.h), and the run's last lines into the tail.
void receive_scores(void* context, const ScoreRun& run)
{
    CaseSink* s = static_cast<CaseSink*>(context);
    CaseResult* r = s->result;
    if (s->log != nullptr && !s->quiet) {
        print_scores_buffered(s->log, run);
    }
    r->lines += run.n;
    AttemptEvent scores{};
    scores.kind = kEventScores;
    scores.drop = run.drop;
    const int first = run.n > static_cast<int>(kTailLines) ? run.n - static_cast<int>(kTailLines) : 0;
    for (int i = first; i < run.n; ++i) {
        scores.score_a = run.score_a[i];
        scores.score_b = run.score_b[i];
        scores.count = run.first_count + i;
        keep_tail(r, scores);
    }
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
    point_tail_at_texts(&r->tail);
}

// The pair's figures, from the comparison's result: those of the attempt
// that decided, the files' facts, the error or the check that failed, and
// the verdict line (for a known-bad copy that passed, why that fails it).
void take_result(const BatchCase& pair, const SearchResult& search, const Input inputs[2], CaseResult* r)
{
    const AttemptResult& deciding = search.deciding();
    r->outcome = search.outcome;
    r->status = search.status;
    r->attempts = search.attempts;
    r->drop = search.drop;
    r->compared = deciding.compared;
    r->max_diff = deciding.max_diff;
    r->exceeded_block = deciding.exceeded_block;
    r->exceeded_drop = search.drop;
    if (r->explanation.explained) {
        // One "where" in every output: the explained attempt's first window
        // over the margin (the last attempt's own lines stay in the log).
        r->exceeded_block = r->explanation.first_over;
        r->exceeded_drop = r->explanation.drop;
    }
    r->opened = search.opened();
    r->facts_a = search.facts_a();
    r->facts_b = search.facts_b();
    if (outcome_is_error(search.outcome)) {
        r->error_file = deciding.error_input;
        r->reason = deciding.error_text;
    }
    if (search.outcome == kOutcomeMismatched) {
        r->check = search.mismatch;
    }
    r->message = verdict_line(search, inputs[0].path, inputs[1].path);
    if (pair.expect_fail && search.outcome == kOutcomePassed) {
        r->message = unexpected_pass_message(pair.margin, search.drop);
    }
    for (int d = 0; d < search.attempts; ++d) {
        const AttemptResult& attempt = search.attempt[d];
        r->drops.push_back({d, attempt.outcome, attempt.max_diff, attempt.exceeded_block});
    }
}

// A failing pair's pictures for the page, from its explanation and the
// trace of the attempts it compared to their ends.
void draw_explanation(RunPlot* trace, CaseResult* r)
{
    finish_run_plot(trace);
    const Explanation& e = r->explanation;
    SvgOptions options;
    options.xml_declaration = false;
    options.heading = e.drop == 0 ? "The whole of file A: drop 0 compared to its end"
                                  : "The whole of file A: drops 0 and " + std::to_string(e.drop) +
                                        " compared to their ends";
    r->plot_svg = run_svg(*trace, {}, options);
    r->around_svg = around_svg(e);
    r->shares_svg = shares_svg(e);
    r->means_svg = means_svg(e);
    r->explanation.around = ScoresAround{};  // drawn: not kept with the result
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
        unlink(path.c_str());  // no earlier run's log stands as this one's
        return nullptr;
    }
    // The thread's buffer (a log is open in one pair at a time), of a size
    // the file is written in: glibc would take the file's block size when
    // given none.
    static thread_local std::unique_ptr<char[]> buffer;
    if (buffer == nullptr) {
        buffer.reset(new char[kLogBuffer]);
    }
    std::setvbuf(log->file, buffer.get(), _IOFBF, kLogBuffer);
    return log->file;
}

void close_log(OutputFile* log, CaseResult* r)
{
    if (log->file != nullptr && !output_commit(log, &r->log_error)) {
        unlink(log->path.c_str());  // no earlier run's log stands as this one's
    }
}

// The level comparison of the pinned inputs, as spectcmp --levels runs it
// (after the score, or `alone`), its lines into the log. Alone, a file that
// cannot be opened or read is the pair's error, and the files' facts are
// the pair's. With `draw`, a comparison that ran and failed gets its map
// of band level differences; one that made no cells (a check that failed,
// a file that could not be read, an empty file) has nothing to draw.
void run_pair_levels(const BatchCase& pair, const Input inputs[2], bool alone, bool draw, std::FILE* log,
                     const StopRequest* stop, CaseResult* r)
{
    LevelsMap map;
    const PairLevels levels =
        compare_pair_levels(inputs, pair.checks, pair.levels, draw ? levels_map_sink(&map) : LevelsCellSink{}, stop);
    const LevelsResult& result = levels.result;
    if (result.stopped) {
        return;  // the pair is not run: nothing of it is kept
    }
    if (draw && !result.passed && levels.failed_file < 0 && !map.broken && map.columns() > 0) {
        LevelsMapOptions options;
        options.xml_declaration = false;
        r->levels_svg = levels_map_svg(map, result, pair.levels, options);
    }
    const int failed_file = levels.failed_file;
    const std::string& why = levels.why;
    std::string lines;
    if (alone && levels.opened) {
        r->opened = true;
        r->facts_a = levels.facts[0];
        r->facts_b = levels.facts[1];
    }
    if (failed_file >= 0) {
        // Beside the score, whose error line tells of it, nothing is printed.
        lines = alone ? levels_failed_line(result.summary) : "";
        if (alone) {
            r->outcome = levels.open_error ? kOutcomeOpenError : kOutcomeReadError;
            r->error_file = failed_file == 0 ? 'A' : 'B';
            r->reason = why;
        }
    } else {
        lines = levels_lines(result, pair.levels);
    }
    if (log != nullptr) {
        std::fputs(lines.c_str(), log);
    }
    r->levels_tolerance = pair.levels.tolerance_db;
    r->levels_passed = result.passed;
    r->levels_kind = result.passed ? kLevelsPassed : result.kind;
    r->levels_summary = result.passed ? "" : result.summary;
    r->levels_delay_frames = result.delay_frames;
    r->levels_gain_db = result.gain_db;
    r->levels_difference_db = result.difference_db;
    r->levels_difference_hz = result.difference_hz;
    r->levels_difference_channel = result.difference_channel;
    r->levels_difference_time_s = result.difference_time_s;
    r->levels_share_over = result.share_over;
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

// The level comparison alone (MARGIN -): the pair's verdict is its own.
CaseResult run_levels_alone(const BatchCase& pair, const std::string& log_path, bool draw_plot,
                            const CaseSetting& setting, std::chrono::steady_clock::time_point start)
{
    CaseResult r;
    r.expect_fail = pair.expect_fail;
    OutputFile log_file;
    std::FILE* log = open_log(log_path, &log_file, &r);
    Input inputs[2];
    pin_pair(pair, setting, inputs);
    bool stopped = stop_requested(setting.stop);
    if (!stopped) {
        run_pair_levels(pair, inputs, true, draw_plot && !pair.expect_fail, log, setting.stop, &r);
        stopped = stop_requested(setting.stop);
    }
    release_input(&inputs[0]);
    release_input(&inputs[1]);
    if (setting.shared != nullptr) {
        for (const int stream : {setting.stream_a, setting.stream_b}) {
            if (stream >= 0) {
                release_shared_input(setting.shared, stream);
            }
        }
    }
    if (stopped) {
        output_discard(&log_file);
        if (!log_path.empty()) {
            unlink(log_path.c_str());
        }
        return not_run_result();
    }
    if (r.error_file == 0) {
        r.outcome = r.levels_passed ? kOutcomePassed : kOutcomeFailed;
    }
    r.status = r.levels_passed ? 0 : 1;
    r.message = r.levels_passed ? "levels: passed" : "levels: failed: " + r.levels_summary;
    if (pair.expect_fail && r.levels_passed) {
        r.message = unexpected_levels_pass_message(r.levels_tolerance);
    }
    close_log(&log_file, &r);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

}  // namespace

CaseResult run_case(const BatchCase& pair, const std::string& log_path, bool draw_plot,
                    const CaseSetting& setting)
{
    const auto start = std::chrono::steady_clock::now();
    CaseResult r;
    r.expect_fail = pair.expect_fail;
    if (pair.missing_b) {
        r.end = kPairMissingOutput;
        r.status = 1;
        r.message = "no output file '" + pair.path_b + "'";
        return r;
    }
    if (pair.not_regular != 0) {
        // Never opened: a FIFO would wait for a writer, a device would
        // give what it gives.
        r.outcome = kOutcomeOpenError;
        r.status = 1;
        r.error_file = pair.not_regular;
        r.reason = "not a regular file (" + pair.kind + ")";
        r.message = "'" + (pair.not_regular == 'A' ? pair.path_a : pair.path_b) + "' is " + r.reason;
        return r;
    }
    if (!pair.score) {
        return run_levels_alone(pair, log_path, draw_plot, setting, start);
    }
    OutputFile log_file;
    std::FILE* log = open_log(log_path, &log_file, &r);

    Input inputs[2];
    pin_pair(pair, setting, inputs);
    Input& a = inputs[0];
    Input& b = inputs[1];
    CaseSink sink_state{&r, log, setting.quiet_log};
    const EventSink sink{receive, &sink_state, receive_scores};
    const SearchResult search =
        run_checked_search(kPipelineFast, pair.margin, a, b, pair.checks, sink, nullptr, nullptr, setting.stop);
    // A failing pair is explained on the inputs it was compared on (a
    // passing one costs nothing more), a known-bad copy that fails as it
    // must too, so that a suite can see it failed for the right reason; the
    // explanation's own attempts never reach the log. The page draws the
    // pictures of the failures it did not expect only.
    const bool failing = !search.stopped &&
                         (search.outcome == kOutcomeFailed || search.outcome == kOutcomeFailedLength);
    const bool drawn = draw_plot && failing && !pair.expect_fail;
    RunPlot trace = new_run_plot(PlotSetup{});
    const EventSink trace_sink = run_plot_sink(&trace);
    if (failing) {
        ExplainSetup explaining;
        explaining.stop = setting.stop;
        explaining.checks = &pair.checks;
        if (drawn) {
            explaining.trace = &trace_sink;
            explaining.around_seconds = kAroundSeconds;
        }
        explain_pair(kPipelineFast, a, b, pair.margin, &r.explanation, explaining);
    }
    bool stopped = search.stopped || (failing && !r.explanation.explained);
    if (!stopped && with_levels(pair.levels)) {
        // After the score's lines and over what both files have, as
        // spectcmp runs it.
        run_pair_levels(pair, inputs, false, draw_plot && !pair.expect_fail, log, setting.stop, &r);
        stopped = stop_requested(setting.stop);
    }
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
    r.attempts = search.attempts;
    settle_tail(&r);
    if (stopped) {
        r.end = kPairNotRun;
        output_discard(&log_file);
        if (!log_path.empty()) {
            unlink(log_path.c_str());
        }
        r.log_path.clear();
        r.log_error.clear();
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return r;
    }
    take_result(pair, search, inputs, &r);
    if (levels_ran(r) && !r.levels_passed && r.outcome == kOutcomePassed) {
        // Both checks must pass: the level comparison fails the pair.
        r.outcome = kOutcomeFailed;
        r.status = 1;
        r.message = "levels: failed: " + r.levels_summary;
    }
    if (drawn) {
        draw_explanation(&trace, &r);
    }
    close_log(&log_file, &r);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}
