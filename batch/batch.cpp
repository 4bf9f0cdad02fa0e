#include "batch/batch.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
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
#include "batch/pair_line.h"
#include "batch/progress.h"
#include "batch/runner.h"
#include "batch/text_escape.h"
#include "tool/exit_status.h"

namespace {

constexpr std::size_t kShownBadLines = 20;  // of a manifest, on standard error
constexpr int kDescriptorsPerJob = 6;      // two pinned inputs, libsndfile's two, a log, one to spare
constexpr long kSpareDescriptors = 64;

// The message's names and paths shown as the lines show them.
void complain(const std::string& message)
{
    std::fprintf(stderr, "spectcmp-batch: %s\n", visible_text(message).c_str());
}

bool read_whole(const std::string& path, std::string* text, std::string* error)
{
    const bool standard_input = path == "-";
    const int fd = standard_input ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = std::strerror(errno);
            if (!standard_input) {
                close(fd);
            }
            return false;
        }
        text->append(buffer, static_cast<std::size_t>(got));
    }
    if (!standard_input) {
        close(fd);
    }
    return true;
}

// The last part of a path, without trailing slashes or its extension.
std::string base_name(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const std::size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        base.erase(dot);
    }
    return base.empty() ? "spectcmp-batch" : base;
}


bool choose_shard(const BatchOptions& options, Shard* shard)
{
    *shard = options.shard_mode == kShardGiven ? options.shard : Shard{0, 1};
    if (options.shard_mode != kShardAuto) {
        return true;
    }
    std::string engine;
    std::string error;
    if (!shard_from_environment(shard, &engine, &error)) {
        complain("--shard auto: " + error);
        return false;
    }
    return true;
}

// As many jobs as asked for, but no more than the descriptors the process
// may open can serve (the soft limit is raised to the hard one first).

// Makes the log folder and gives every pair of the suite its log's path.
bool prepare_logs(const std::string& dir, const std::vector<BatchCase>& cases, std::vector<std::string>* paths)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir, ec)) {
        complain("cannot make the log folder '" + dir + "': " + (ec ? ec.message() : "not a folder"));
        return false;
    }
    const std::string prefix = dir.back() == '/' ? dir : dir + "/";
    for (const std::string& name : log_file_names(cases)) {
        paths->push_back(prefix + name);
    }
    return true;
}

std::FILE* open_report(const std::string& path)
{
    if (path.empty()) {
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), "we");
    if (file == nullptr) {
        complain("cannot write '" + path + "': " + std::strerror(errno));
    }
    return file;
}

bool close_report(std::FILE* file, bool written, const std::string& path)
{
    if (file == nullptr) {
        return true;
    }
    const int error = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        complain("cannot write '" + path + "': " + std::strerror(closed ? (error != 0 ? error : EIO) : errno));
        return false;
    }
    return true;
}

struct LinePrinter {
    const std::vector<BatchCase>* cases;
    const std::vector<std::size_t>* selected;
    std::size_t width;
};

void print_pair_line(void* context, std::size_t slot, const CaseResult& result)
{
    const LinePrinter* printer = static_cast<const LinePrinter*>(context);
    const std::string line = pair_line((*printer->cases)[(*printer->selected)[slot]], result, printer->width);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int usable_jobs(int wanted)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return wanted;
    }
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
    const long room = (static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 1 << 30)) - kSpareDescriptors) /
                      kDescriptorsPerJob;
    return static_cast<int>(std::max(1L, std::min(static_cast<long>(wanted), room)));
}

bool load_suite(const BatchOptions& options, Suite* suite)
{
    std::string error;
    if (options.dirs) {
        if (!suite_from_dirs(options.ref_dir, options.out_dir, options.margin, suite, &error)) {
            complain(error);
            return false;
        }
        suite->name = base_name(options.out_dir);
        if (suite->cases.empty()) {
            complain("no files under '" + options.ref_dir + "'");
            return false;
        }
        return true;
    }
    std::string text;
    if (!read_whole(options.manifest, &text, &error)) {
        complain("cannot read the manifest '" + options.manifest + "': " + error);
        return false;
    }
    const bool standard_input = options.manifest == "-";
    std::vector<ManifestError> errors;
    parse_manifest(text, standard_input ? "" : folder_of(options.manifest), &suite->cases, &errors);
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
    return true;
}

int run_batch(const BatchOptions& options)
{
    Suite suite;
    Shard shard{0, 1};
    if (!load_suite(options, &suite) || !choose_shard(options, &shard)) {
        return kExitTrouble;
    }
    std::vector<std::size_t> selected;
    for (std::size_t position = 0; position < suite.cases.size(); ++position) {
        if (in_shard(shard, position)) {
            selected.push_back(position);
        }
    }
    std::vector<std::string> unmatched;
    for (std::size_t i = 0; i < suite.unmatched.size(); ++i) {
        if (in_shard(shard, i)) {
            unmatched.push_back(suite.unmatched[i]);
        }
    }
    std::vector<std::string> log_paths;
    if (!options.logs_dir.empty() && !prepare_logs(options.logs_dir, suite.cases, &log_paths)) {
        return kExitTrouble;
    }
    std::FILE* junit = open_report(options.junit_path);
    std::FILE* json = open_report(options.json_path);
    if ((!options.junit_path.empty() && junit == nullptr) || (!options.json_path.empty() && json == nullptr)) {
        for (std::FILE* file : {junit, json}) {
            if (file != nullptr) {
                std::fclose(file);
            }
        }
        return kExitTrouble;
    }

    const int jobs = usable_jobs(options.jobs > 0 ? options.jobs : available_processors());
    const auto start = std::chrono::steady_clock::now();
    Progress progress = progress_start(stderr, selected.size());
    LinePrinter printer{&suite.cases, &selected, name_width(suite.cases, selected)};
    std::vector<CaseResult> results;
    const int ran = run_cases(suite.cases, selected, log_paths, jobs, &results,
                              FinishedHook{print_pair_line, &printer}, isatty(2) ? &progress : nullptr,
                              !options.report_dir.empty());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    bool trouble = false;
    for (const CaseResult& r : results) {
        if (!r.log_error.empty()) {
            complain("cannot write the log '" + r.log_path + "': " + r.log_error);
            trouble = true;
        }
    }
    if (junit != nullptr) {
        const bool written = write_junit(junit, suite.name, suite.cases, selected, results, seconds);
        trouble = !close_report(junit, written, options.junit_path) || trouble;
    }
    if (json != nullptr) {
        const bool written = write_json_lines(json, suite.cases, selected, results);
        trouble = !close_report(json, written, options.json_path) || trouble;
    }
    if (!options.report_dir.empty()) {
        std::string why;
        if (!write_html_report(options.report_dir, suite, selected, results, seconds, &why)) {
            complain(why);
            trouble = true;
        }
    }

    const Totals totals = count_totals(results, unmatched.size());
    const std::string summary = summary_lines(totals, unmatched, seconds, ran, shard, suite.cases.size());
    std::fwrite(summary.data(), 1, summary.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        complain(std::string("cannot write the output: ") + std::strerror(errno));
        trouble = true;
    }
    if (trouble) {
        return kExitTrouble;
    }
    return totals.passed == totals.pairs ? kExitPassed : kExitFailed;
}
