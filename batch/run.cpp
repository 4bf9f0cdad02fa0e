#include "batch/run.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "batch/log_names.h"
#include "batch/messages.h"
#include "batch/output_checks.h"
#include "batch/output_file.h"
#include "batch/output_lines.h"
#include "batch/pair_line.h"
#include "batch/picture_spool.h"
#include "batch/progress.h"
#include "batch/reports.h"
#include "batch/runner.h"
#include "batch/shard_results.h"
#include "batch/shared_inputs.h"
#include "batch/stop_signals.h"
#include "batch/suite.h"
#include "tool/exit_status.h"

namespace {

// Every pair of the suite's log path in the folder `dir`.
std::vector<std::string> log_paths_in(const std::string& dir, const std::vector<BatchCase>& cases)
{
    std::vector<std::string> paths;
    paths.reserve(cases.size());
    const std::string prefix = dir.back() == '/' ? dir : dir + "/";
    for (const std::string& name : log_file_names(cases)) {
        paths.push_back(prefix + name);
    }
    return paths;
}

bool make_log_folder(const std::string& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir, ec)) {
        complain("cannot make the log folder '" + dir + "': " + (ec ? ec.message() : "not a folder"));
        return false;
    }
    return true;
}

// How long a stopped run waits for standard output's reader to take the
// lines still to be written.
constexpr auto kOutputGrace = std::chrono::seconds(2);

struct LinePrinter {
    const std::vector<BatchCase>* cases;
    const std::vector<std::size_t>* selected;
    std::size_t width;
    std::size_t verdict_width;
    OutputLines* lines;
};

void print_pair_line(void* context, std::size_t slot, const CaseResult& result)
{
    const LinePrinter* printer = static_cast<const LinePrinter*>(context);
    printer->lines->add(
        pair_line((*printer->cases)[(*printer->selected)[slot]], result, printer->width, printer->verdict_width));
}

// The suite's unmatched files (of --dirs) that fall in the shard.
std::vector<std::string> unmatched_in(const Suite& suite, const Shard& shard)
{
    std::vector<std::string> unmatched;
    for (std::size_t i = 0; i < suite.unmatched.size(); ++i) {
        if (in_shard(shard, i)) {
            unmatched.push_back(suite.unmatched[i]);
        }
    }
    return unmatched;
}

// Before anything is written: every output is known not to replace an
// input or another output, and the --report folder is locked. False after
// saying why.
bool check_and_lock_outputs(const BatchOptions& options, const Suite& suite, const std::vector<std::size_t>& selected,
                            const std::vector<std::string>& log_paths, FolderLock* report_lock)
{
    std::string clash;
    if (!check_outputs(options.dirs ? "" : options.manifest, suite, planned_outputs(options, selected, log_paths),
                       options.report_dir.empty() ? "" : options.report_dir + "/plots", &clash)) {
        complain(clash + " (nothing was run)");
        return false;
    }
    return lock_report_folder(options, report_lock);
}

// The outputs made before the pairs run: the log folder, the --junit and
// --json files begun, and the spool of the pictures. False after saying why.
bool begin_outputs(const BatchOptions& options, std::size_t pairs, OutputFile* junit, OutputFile* json,
                   PictureSpool* spool)
{
    if (!options.report_dir.empty()) {
        // An earlier run's results for a merge go before this run starts: a
        // run that dies before its reports are written leaves none for a
        // merge to take as its own.
        unlink((options.report_dir + "/" + kResultsFile).c_str());
    }
    if (!options.logs_dir.empty() && !make_log_folder(options.logs_dir)) {
        return false;
    }
    if (!begin_reports(options, junit, json)) {
        return false;
    }
    // Each failing pair's pictures go to disk as the pair ends.
    open_picture_spool(options, pairs, spool);
    return true;
}

// What ran, for the results for a merge.
ShardRun shard_run_of(const BatchOptions& options, const Suite& suite, const Shard& shard, double seconds,
                      const RunEnd& end, const std::string& run_id)
{
    ShardRun run;
    run.digest = suite.digest;
    run.pairs = suite.cases.size();
    run.shard = shard;
    run.seconds = seconds;
    run.jobs = end.jobs;
    run.strict = options.strict;
    run.check_length = options.check_length;
    run.tolerance_ns = options.tolerance_ns;
    run.levels = options.levels;
    run.run_id = run_id;
    run.signal = end.signal;
    return run;
}

// False after saying so for each pair whose log could not be written.
bool logs_written(const std::vector<CaseResult>& results)
{
    bool written = true;
    for (const CaseResult& r : results) {
        if (!r.log_error.empty()) {
            complain("cannot write the log '" + r.log_path + "': " + r.log_error);
            written = false;
        }
    }
    return written;
}

// The summary, with the note of the signal that stopped the run (0: none)
// before its time line.
std::string summary_of(const Totals& totals, const std::vector<std::string>& unmatched, double seconds, int jobs,
                       const Shard& shard, std::size_t pairs, int signal)
{
    std::string summary = summary_lines(totals, unmatched, seconds, jobs, shard, pairs);
    if (signal != 0) {
        const std::string note = interrupted_line({signal}, totals);
        const std::size_t time_line = summary.rfind("time: ");
        summary.insert(time_line == std::string::npos ? 0 : time_line, note);
    }
    return summary;
}

// The lines still to be written, the summary last; false after saying why
// when standard output could not take them.
bool finish_output(OutputLines* lines, const std::string& summary, const Totals& totals, int signal)
{
    lines->add(summary);
    std::string why;
    if (!lines->finish(kOutputGrace, &why)) {
        // A reader that closed its end stopped the run, as a signal would.
        const bool stopped_here = signal == 0 && totals.not_run > 0;
        complain("cannot write the output: " + why +
                 (stopped_here ? "; the run was stopped, " + std::to_string(totals.not_run) + " of " +
                                     std::to_string(totals.pairs) + " pairs not run"
                               : std::string()));
        return false;
    }
    return true;
}

}  // namespace

int run_batch(const BatchOptions& options)
{
    Suite suite;
    Shard shard{0, 1};
    bool no_shard_variables = false;
    if (!load_suite(options, &suite) || !choose_shard(options, &shard, &no_shard_variables)) {
        return kExitTrouble;
    }
    // The run this one is a shard of, for its results for a merge.
    std::string run_id = options.run_id;
    std::string run_id_error;
    if (!options.report_dir.empty() && run_id.empty() && !run_id_from_environment(&run_id, &run_id_error)) {
        complain(run_id_error + "; give --run-id ID");
        return kExitTrouble;
    }
    const std::vector<std::size_t> selected = shard_positions(suite.cases.size(), shard);
    const std::vector<std::string> unmatched = unmatched_in(suite, shard);
    const std::vector<std::string> log_paths =
        options.logs_dir.empty() ? std::vector<std::string>() : log_paths_in(options.logs_dir, suite.cases);
    FolderLock report_lock;
    if (!check_and_lock_outputs(options, suite, selected, log_paths, &report_lock)) {
        return kExitTrouble;
    }
    // From here on SIGINT, SIGTERM and SIGHUP end the run with its reports
    // written, and so does a standard output whose reader is gone (a write
    // to it fails with EPIPE: SIGPIPE is ignored).
    catch_stop_signals();
    OutputFile junit;
    OutputFile json;
    PictureSpool spool;
    if (!begin_outputs(options, selected.size(), &junit, &json, &spool)) {
        return kExitTrouble;
    }

    const int jobs = usable_jobs(options.jobs > 0 ? options.jobs : available_processors());
    SharedInputs shared;
    find_shared_inputs(suite.cases, selected, &shared);
    RunLimits limits;
    limits.timeout = options.timeout;
    limits.stop_on_signals = true;
    limits.shared = &shared;
    limits.spool = &spool;
    limits.quiet_logs = options.quiet_logs;
    const auto start = std::chrono::steady_clock::now();
    Progress progress = progress_start(stderr, selected.size());
    const bool expectations = suite_expects_failures(suite.cases);
    LinePrinter printer{&suite.cases, &selected, name_width(suite.cases, selected),
                        expectations ? kVerdictWidthExpecting : kVerdictWidth, nullptr};
    OutputLines lines(1);
    printer.lines = &lines;
    std::vector<CaseResult> results;
    const RunEnd end = run_cases(suite.cases, selected, log_paths, jobs, &results, FinishedHook{print_pair_line, &printer},
                                 isatty(2) ? &progress : nullptr, !options.report_dir.empty(), limits);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!end.abandoned) {
        close_shared_inputs(&shared);
    }

    bool trouble = !logs_written(results);
    const ShardRun run = shard_run_of(options, suite, shard, seconds, end, run_id);
    trouble = !write_reports(options, suite, selected, results, run, &junit, &json, &spool) || trouble;

    Totals totals = count_totals(results, unmatched.size());
    totals.expectations = expectations;
    totals.no_shard_variables = no_shard_variables;
    // A signal that comes while the reports are written ends the run the same way.
    const int signal = end.signal != 0 ? end.signal : caught_stop_signal();
    const std::string summary = summary_of(totals, unmatched, seconds, end.jobs, shard, suite.cases.size(), signal);
    trouble = !finish_output(&lines, summary, totals, signal) || trouble;
    const int status = signal != 0 ? 128 + signal
                       : trouble   ? kExitTrouble
                       : totals.passed + totals.expected == totals.pairs ? kExitPassed
                                                                         : kExitFailed;
    if (end.abandoned) {
        // A pair's thread still runs, on this function's data: the process
        // ends here.
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}
