/*
 * Runs a suite of pairs as one batch and turns the outcome into printed lines, logs, reports and
 * an exit status. run_batch drives it: load_suite and choose_shard settle what runs, the planned
 * outputs are checked for clashes, the report folder is locked and the report files are begun, and
 * only then does run_cases start. Results come back by slot, a position in `selected`, which in
 * turn holds positions in the suite; most helpers here depend on keeping the two apart. Each
 * helper explains its own failure through complain and returns false, so callers only pass the
 * failure on.
 */
#include "batch/batch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "batch/dirs.h"
#include "batch/html_report.h"
#include "batch/json_report.h"
#include "batch/junit_report.h"
#include "batch/log_names.h"
#include "batch/manifest.h"
#include "batch/output_checks.h"
#include "batch/output_file.h"
#include "batch/output_lines.h"
#include "batch/pair_line.h"
#include "batch/progress.h"
#include "batch/runner.h"
#include "batch/shard_results.h"
#include "batch/text_escape.h"
#include "batch/shared_inputs.h"
#include "batch/stop_signals.h"
#include "tool/exit_status.h"

// The whole message goes through visible_text here, so callers put raw names and paths into it and
// do not escape them first.
void complain(const std::string& message)
{
    std::fprintf(stderr, "spectcmp-batch: %s\n", visible_text(message).c_str());
}

// Appends without clearing, so text already in the string is kept, and after a failed read it
// still holds whatever arrived before the failure.
bool read_to_end(int fd, std::string* text, std::string* error)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) {
            return true;
        }
        // EINTR means that a signal arrived before any data was read: nothing is lost and the same
        // read can be made again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *error = std::strerror(errno);
            return false;
        }
        text->append(buffer, static_cast<std::size_t>(got));
    }
}

// Standard input is left open after reading, while a file opened here is closed again on success
// and on failure. A file that is really named "-" has to be given as "./-".
bool read_whole(const std::string& path, std::string* text, std::string* error)
{
    if (path == "-") {
        return read_to_end(0, text, error);
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    const bool read_all = read_to_end(fd, text, error);
    // The error text was already taken from errno inside read_to_end, so a close that changes
    // errno cannot alter the message.
    close(fd);
    return read_all;
}

namespace {

constexpr std::size_t kShownBadLines = 20;  // of a manifest, on standard error
constexpr int kDescriptorsPerJob = 6;      // two pinned inputs, libsndfile's two, a log, one to spare
// Taken off the open-file limit before the rest is divided among the jobs, for what the process
// holds open besides its pairs.
constexpr long kSpareDescriptors = 64;

// The last part of a path, without trailing slashes or its extension.
std::string base_name(std::string path)
{
    // Stops at one character, so "/" stays "/"; its last part is then empty and the fallback name
    // at the end is used.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const std::size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    // Only the last extension goes, and a leading dot does not start one: "runs/set.v2.txt" gives
    // "set.v2", and ".pairs" stays ".pairs".
    if (dot != std::string::npos && dot > 0) {
        base.erase(dot);
    }
    return base.empty() ? "spectcmp-batch" : base;
}



// The command line's checks, for every pair: a pair's own length
// tolerance wins.
void add_checks(const BatchOptions& options, Suite* suite)
{
    for (BatchCase& pair : suite->cases) {
        // Strictness only adds up: the command line can turn it on for a pair but cannot turn off
        // what the pair itself asks for.
        pair.checks.strict = pair.checks.strict || options.strict;
        if (!pair.checks.check_length && options.check_length) {
            pair.checks.check_length = true;
            pair.checks.tolerance_ns = options.tolerance_ns;
        }
    }
}

// Every pair of the suite's log path in the folder `dir`.
std::vector<std::string> log_paths_in(const std::string& dir, const std::vector<BatchCase>& cases)
{
    std::vector<std::string> paths;
    paths.reserve(cases.size());
    // `dir` must not be empty, since back() is undefined on an empty string; run_batch calls this
    // only when a log folder was given.
    const std::string prefix = dir.back() == '/' ? dir : dir + "/";
    // Names are made from the whole suite, not just the shard's pairs, so the result is indexed by
    // suite position and a pair's log name does not depend on which shard runs it.
    for (const std::string& name : log_file_names(cases)) {
        paths.push_back(prefix + name);
    }
    return paths;
}

bool make_log_folder(const std::string& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // create_directories reports no error for a folder that already exists, so the second test
    // decides whether a folder is really there. It also sets `ec` anew, and the message falls back
    // to "not a folder" when `ec` is clear.
    if (ec || !std::filesystem::is_directory(dir, ec)) {
        complain("cannot make the log folder '" + dir + "': " + (ec ? ec.message() : "not a folder"));
        return false;
    }
    return true;
}

// The outputs of the run, in the order they are checked.
std::vector<PlannedOutput> planned_outputs(const BatchOptions& options, const std::vector<std::size_t>& selected,
                                           const std::vector<std::string>& log_paths)
{
    std::vector<PlannedOutput> outputs;
    // The last field is true for the two paths given directly on the command line and false for
    // those derived from a folder.
    if (!options.junit_path.empty()) {
        outputs.push_back({options.junit_path, "--junit '" + options.junit_path + "'", true});
    }
    if (!options.json_path.empty()) {
        outputs.push_back({options.json_path, "--json '" + options.json_path + "'", true});
    }
    if (!options.report_dir.empty()) {
        const std::string page = options.report_dir + "/index.html";
        outputs.push_back({page, "the report page '" + page + "'", false});
        const std::string kept = options.report_dir + "/" + kResultsFile;
        outputs.push_back({kept, "the results for a merge '" + kept + "'", false});
    }
    // An empty `log_paths` means that no logs were asked for, and testing it here keeps the lookup
    // below from reading past its end. Only the selected pairs' logs count as outputs of this run.
    for (std::size_t i = 0; i < selected.size() && !log_paths.empty(); ++i) {
        const std::string& log = log_paths[selected[i]];
        outputs.push_back({log, "the log '" + log + "'", false});
    }
    return outputs;
}

}  // namespace

std::vector<PlannedOutput> planned_reports(const BatchOptions& options)
{
    // With no selection and no log paths the loop over logs does not run, which leaves only the
    // report files.
    return planned_outputs(options, {}, {});
}

namespace {

// A report's new file (none for an empty `path`); false after saying why.
bool begin_report(const std::string& path, OutputFile* report)
{
    // The OutputFile is left untouched here; write_reports later takes a null `file` to mean that
    // this report was not asked for.
    if (path.empty()) {
        return true;
    }
    std::string why;
    if (!output_begin(path, kGivenReport, report, &why)) {
        complain("cannot write '" + path + "': " + why);
        return false;
    }
    return true;
}

}  // namespace

bool lock_report_folder(const BatchOptions& options, FolderLock* lock)
{
    std::string why;
    // Without a report folder this succeeds and takes no lock. The lock belongs to the caller's
    // FolderLock, which has to live until the last report is written.
    if (!options.report_dir.empty() && !lock_folder(options.report_dir, lock, &why)) {
        complain(why);
        return false;
    }
    return true;
}

bool begin_reports(const BatchOptions& options, OutputFile* junit, OutputFile* json)
{
    // When the first report fails the second is not begun, yet both are discarded, so
    // output_discard is also called on an OutputFile that was never begun.
    if (!begin_report(options.junit_path, junit) || !begin_report(options.json_path, json)) {
        output_discard(junit);
        output_discard(json);
        return false;
    }
    return true;
}

// Gives the report its name when it was all written; false after saying why.
bool finish_report(OutputFile* report, bool written)
{
    std::string why;
    if (!written) {
        // errno is saved before the discard, whose own system calls may change it. Callers set
        // errno to 0 before writing, so a leftover value is not reported, and EIO stands in when
        // the failed write left none.
        const int error = errno != 0 ? errno : EIO;
        output_discard(report);
        complain("cannot write '" + report->path + "': " + std::strerror(error));
        return false;
    }
    if (!output_commit(report, &why)) {
        complain("cannot write '" + report->path + "': " + why);
        return false;
    }
    return true;
}

namespace {

// The results for a merge, written as they are made: one pair's line at a
// time, its pictures taken from the spool, into the new file `kept`, which
// is flushed but not yet named (output_commit names it).
bool write_kept_results(const std::string& path, const ShardRun& run, const std::vector<std::size_t>& selected,
                        const std::vector<CaseResult>& results, const PictureSpool* spool, OutputFile* kept,
                        std::string* why)
{
    if (!output_begin(path, kOwnReport, kept, why)) {
        return false;
    }
    errno = 0;
    const std::string head = shard_results_head(run);
    bool written = std::fwrite(head.data(), 1, head.size(), kept->file) == head.size();
    CaseResult copy;
    // `i` is the slot: results[i] and spool slot i belong to the suite's pair selected[i], and
    // that suite position is what goes into the line. The loop ends at the first failed write,
    // with errno still describing it.
    for (std::size_t i = 0; written && i < selected.size() && i < results.size(); ++i) {
        const CaseResult* shown = nullptr;
        if (!with_pictures(spool, i, results[i], &copy, &shown, why)) {
            output_discard(kept);
            return false;
        }
        const std::string line = shard_result_line(selected[i], *shown);
        written = std::fwrite(line.data(), 1, line.size(), kept->file) == line.size();
    }
    // Buffered output may meet a full disk only when it is flushed, so flushing here brings that
    // failure out before the page is begun.
    written = written && std::fflush(kept->file) == 0;
    if (!written) {
        *why = std::strerror(errno != 0 ? errno : EIO);
        output_discard(kept);
        return false;
    }
    return true;
}

}  // namespace

void open_picture_spool(const BatchOptions& options, std::size_t slots, PictureSpool* spool)
{
    if (options.report_dir.empty()) {
        return;
    }
    // In the folder, or where it is to be made: nothing is made here.
    std::error_code ec;
    const std::filesystem::path dir = options.report_dir;
    // A path with no folder part has an empty parent, so "." is used: for a folder not yet made,
    // "out/html" puts the spool in "out" and "html" puts it in the current folder.
    const std::filesystem::path parent = dir.has_parent_path() ? dir.parent_path() : ".";
    spool->open(std::filesystem::is_directory(dir, ec) ? dir.string() : parent.string(), slots);
}

bool write_reports(const BatchOptions& options, const Suite& suite, const std::vector<std::size_t>& selected,
                   const std::vector<CaseResult>& results, const ShardRun& run, OutputFile* junit,
                   OutputFile* json, const PictureSpool* spool)
{
    bool trouble = false;
    if (junit->file != nullptr) {
        errno = 0;
        const bool written = write_junit(junit->file, suite.name, suite.cases, selected, results, run.seconds);
        // finish_report stands before the `||` so that it runs even after earlier trouble. One
        // failed report does not keep the others from being written, and the failure is still
        // returned at the end.
        trouble = !finish_report(junit, written) || trouble;
    }
    if (json->file != nullptr) {
        errno = 0;
        const bool written = write_json_lines(json->file, suite.cases, selected, results);
        trouble = !finish_report(json, written) || trouble;
    }
    if (!options.report_dir.empty()) {
        // The results are written first and named last, so that the folder
        // never holds a new page beside an earlier run's results: where the
        // disk is full, the results go before the page is begun, and a page
        // that cannot be written takes them with it.
        std::string why;
        const std::string kept = options.report_dir + "/" + kResultsFile;
        OutputFile results_file;
        if (!write_kept_results(kept, run, selected, results, spool, &results_file, &why)) {
            complain("cannot write '" + kept + "': " + why);
            trouble = true;
        } else if (!write_html_report(options.report_dir, suite, selected, results, run.seconds, &why, spool)) {
            output_discard(&results_file);
            complain(why);
            trouble = true;
        } else if (!output_commit(&results_file, &why)) {
            complain("cannot write '" + kept + "': " + why);
            trouble = true;
        }
    }
    return !trouble;
}

namespace {

// How long a stopped run waits for standard output's reader to take the
// lines still to be written.
constexpr auto kOutputGrace = std::chrono::seconds(2);

// What print_pair_line needs, passed through run_cases as an untyped context pointer. It owns
// nothing: the suite, the selection and the output lines must all outlive the run.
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
    // A slot is turned into a suite position before the pair is looked up: with `selected` holding
    // 1, 4 and 7, slot 2 is the suite's pair 7.
    printer->lines->add(
        pair_line((*printer->cases)[(*printer->selected)[slot]], result, printer->width, printer->verdict_width));
}

}  // namespace

bool choose_shard(const BatchOptions& options, Shard* shard, bool* none_found)
{
    *shard = options.shard_mode == kShardGiven ? options.shard : Shard{0, 1};
    *none_found = false;
    if (options.shard_mode != kShardAuto && options.shard_mode != kShardRequired) {
        return true;
    }
    const std::string mode = options.shard_mode == kShardAuto ? "--shard auto: " : "--shard required: ";
    std::string engine;
    std::string error;
    // An empty `engine` after success means that no shard variables were set, which is different
    // from variables that are set but bad: those fail in both modes.
    if (!shard_from_environment(shard, &engine, &error)) {
        complain(mode + error);
        return false;
    }
    // Only the required mode treats missing variables as an error. Under auto the run goes on, and
    // `none_found` reaches the summary through the totals.
    if (engine.empty() && options.shard_mode == kShardRequired) {
        complain(mode + "no shard variables are set (GTEST_SHARD_INDEX and GTEST_TOTAL_SHARDS, CI_NODE_INDEX and "
                        "CI_NODE_TOTAL, or SLURM_ARRAY_TASK_ID, _MIN and _COUNT)");
        return false;
    }
    *none_found = engine.empty();
    return true;
}

int usable_jobs(int wanted)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return wanted;
    }
    // A process may raise its soft limit up to the hard one without privileges. If that fails, the
    // count below simply uses the old soft limit.
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY) {
        return wanted;
    }
    // With a limit of 1024 there is room for (1024 - 64) / 6 = 160 jobs, so 200 wanted become 160
    // and 8 stay 8. A limit under 70 leaves no room by this count, and the result is still at
    // least 1. The cap of 2^30 keeps a huge limit within range of the conversions.
    const long room = (static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 1 << 30)) - kSpareDescriptors) /
                      kDescriptorsPerJob;
    return static_cast<int>(std::max(1L, std::min(static_cast<long>(wanted), room)));
}

bool load_suite(const BatchOptions& options, Suite* suite)
{
    std::string error;
    if (options.dirs) {
        // In this mode the suite comes from the two folders, no manifest is read, and the suite is
        // named after the output folder.
        if (!suite_from_dirs(options.ref_dir, options.out_dir, options.margin, suite, &error, options.match_stem,
                             options.expect_fail)) {
            complain(error);
            return false;
        }
        suite->name = base_name(options.out_dir);
        if (suite->cases.empty()) {
            complain("no files under '" + options.ref_dir + "'");
            return false;
        }
        add_checks(options, suite);
        return true;
    }
    std::string text;
    if (!read_whole(options.manifest, &text, &error)) {
        complain("cannot read the manifest '" + options.manifest + "': " + error);
        return false;
    }
    const bool standard_input = options.manifest == "-";
    std::vector<ManifestError> errors;
    // Standard input has no folder of its own, so the parser gets an empty one instead of the
    // manifest's.
    parse_manifest(text, standard_input ? "" : folder_of(options.manifest), &suite->cases, &errors);
    // Bad lines are gathered and shown together, so that one attempt reveals many of them: 23 bad
    // lines print the first 20 and then "3 more". A single bad line is enough to refuse the whole
    // manifest.
    for (std::size_t i = 0; i < errors.size() && i < kShownBadLines; ++i) {
        complain(options.manifest + ":" + std::to_string(errors[i].line) + ": " + errors[i].why);
    }
    if (errors.size() > kShownBadLines) {
        complain(std::to_string(errors.size() - kShownBadLines) + " more bad lines not shown");
    }
    if (!errors.empty()) {
        complain("the manifest has " + std::to_string(errors.size()) + (errors.size() == 1 ? " bad line" : " bad lines") +
                 "; nothing was run");
        return false;
    }
    if (suite->cases.empty()) {
        complain("the manifest '" + options.manifest + "' lists no pairs");
        return false;
    }
    suite->name = standard_input ? "spectcmp-batch" : base_name(options.manifest);
    // The digest is taken from the text as read, not from the parsed pairs, and before add_checks;
    // the command line's checks are recorded separately in ShardRun.
    suite->digest = manifest_digest(text);
    add_checks(options, suite);
    return true;
}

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
    // A run id matters only for the results kept in the report folder, so without that folder a
    // missing or bad one does not stop the run.
    if (!options.report_dir.empty() && run_id.empty() && !run_id_from_environment(&run_id, &run_id_error)) {
        complain(run_id_error + "; give --run-id ID");
        return kExitTrouble;
    }
    const std::vector<std::size_t> selected = shard_positions(suite.cases.size(), shard);
    std::vector<std::string> unmatched;
    // Unmatched files are divided by their place in their own list, so each one is reported by the
    // shards that in_shard picks for it and not by every shard.
    for (std::size_t i = 0; i < suite.unmatched.size(); ++i) {
        if (in_shard(shard, i)) {
            unmatched.push_back(suite.unmatched[i]);
        }
    }
    // Nothing is written before every output is known not to replace an
    // input or another output.
    const std::vector<std::string> log_paths =
        options.logs_dir.empty() ? std::vector<std::string>() : log_paths_in(options.logs_dir, suite.cases);
    std::string clash;
    // This comes before the lock because taking the lock may already make the report folder. In
    // folder mode there is no manifest to protect, so an empty name is passed.
    if (!check_outputs(options.dirs ? "" : options.manifest, suite, planned_outputs(options, selected, log_paths),
                       options.report_dir.empty() ? "" : options.report_dir + "/plots", &clash)) {
        complain(clash + " (nothing was run)");
        return kExitTrouble;
    }
    FolderLock report_lock;
    if (!lock_report_folder(options, &report_lock)) {
        return kExitTrouble;
    }
    // From here on SIGINT, SIGTERM and SIGHUP end the run with its reports
    // written, and so does a standard output whose reader is gone (a write
    // to it fails with EPIPE: SIGPIPE is ignored).
    catch_stop_signals();
    if (!options.report_dir.empty()) {
        // An earlier run's results for a merge go before this run starts: a
        // run that dies before its reports are written leaves none for a
        // merge to take as its own.
        unlink((options.report_dir + "/" + kResultsFile).c_str());
    }
    if (!options.logs_dir.empty() && !make_log_folder(options.logs_dir)) {
        return kExitTrouble;
    }
    OutputFile junit;
    OutputFile json;
    if (!begin_reports(options, &junit, &json)) {
        return kExitTrouble;
    }
    // Each failing pair's pictures go to disk as the pair ends.
    PictureSpool spool;
    open_picture_spool(options, selected.size(), &spool);

    // A job count of 0 or less means one job per available processor, before the open-file limit
    // has its say.
    const int jobs = usable_jobs(options.jobs > 0 ? options.jobs : available_processors());
    SharedInputs shared;
    // `limits` carries pointers to this function's locals, so `shared` and `spool` have to stay
    // alive for as long as any pair's thread may use them.
    find_shared_inputs(suite.cases, selected, &shared);
    RunLimits limits;
    limits.timeout = options.timeout;
    limits.stop_on_signals = true;
    limits.shared = &shared;
    limits.spool = &spool;
    const auto start = std::chrono::steady_clock::now();
    Progress progress = progress_start(stderr, selected.size());
    const bool expectations = suite_expects_failures(suite.cases);
    // The name width is worked out over all selected pairs before the first one ends, so that
    // lines printed in order of finishing still align.
    LinePrinter printer{&suite.cases, &selected, name_width(suite.cases, selected),
                        expectations ? kVerdictWidthExpecting : kVerdictWidth, nullptr};
    OutputLines lines(1);
    printer.lines = &lines;
    std::vector<CaseResult> results;
    // Progress is handed over only when standard error is a terminal, which keeps its updates out
    // of redirected logs.
    const RunEnd end = run_cases(suite.cases, selected, log_paths, jobs, &results, FinishedHook{print_pair_line, &printer},
                                 isatty(2) ? &progress : nullptr, !options.report_dir.empty(), limits);
    // Measured before the reports are written, so the time shown and recorded covers the pairs and
    // not the report writing.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // After an abandoned run a thread may still be reading these inputs, so they are left open
    // until the process ends.
    if (!end.abandoned) {
        close_shared_inputs(&shared);
    }

    bool trouble = false;
    for (const CaseResult& r : results) {
        // A log that could not be written does not change its pair's verdict here, but it does
        // make the exit status 2 unless a signal decides it.
        if (!r.log_error.empty()) {
            complain("cannot write the log '" + r.log_path + "': " + r.log_error);
            trouble = true;
        }
    }
    ShardRun run;
    run.digest = suite.digest;
    run.pairs = suite.cases.size();
    run.shard = shard;
    run.seconds = seconds;
    run.jobs = end.jobs;
    run.strict = options.strict;
    run.check_length = options.check_length;
    run.tolerance_ns = options.tolerance_ns;
    run.run_id = run_id;
    run.signal = end.signal;
    trouble = !write_reports(options, suite, selected, results, run, &junit, &json, &spool) || trouble;

    Totals totals = count_totals(results, unmatched.size());
    totals.expectations = expectations;
    totals.no_shard_variables = no_shard_variables;
    std::string summary = summary_lines(totals, unmatched, seconds, end.jobs, shard, suite.cases.size());
    // A signal that comes while the reports are written ends the run the same way.
    const int signal = end.signal != 0 ? end.signal : caught_stop_signal();
    if (signal != 0) {
        const std::string note = interrupted_line({signal}, totals);
        // The note goes just above the time line. Searching from the end keeps a "time: " inside
        // an earlier line, such as a file's name, from being taken for it; if there is none, the
        // note goes first.
        const std::size_t time_line = summary.rfind("time: ");
        summary.insert(time_line == std::string::npos ? 0 : time_line, note);
    }
    lines.add(summary);
    std::string why;
    // Standard output is settled after the reports, so a stalled or closed reader cannot cost the
    // run its report files.
    if (!lines.finish(kOutputGrace, &why)) {
        // A reader that closed its end stopped the run, as a signal would.
        const bool stopped_here = signal == 0 && totals.not_run > 0;
        complain("cannot write the output: " + why +
                 (stopped_here ? "; the run was stopped, " + std::to_string(totals.not_run) + " of " +
                                     std::to_string(totals.pairs) + " pairs not run"
                               : std::string()));
        trouble = true;
    }
    // The order sets the precedence: a signal outranks trouble, and trouble outranks the verdicts.
    // SIGINT gives 128 + 2 = 130. Of 10 pairs, 8 passed and 2 failing as expected give 0, while 8
    // and 1 give 1, so a pair that did not run also counts against the suite.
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
