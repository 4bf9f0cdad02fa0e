#include "batch/reports.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "batch/html_report.h"
#include "batch/json_report.h"
#include "batch/junit_report.h"
#include "batch/messages.h"

std::vector<PlannedOutput> planned_outputs(const BatchOptions& options, const std::vector<std::size_t>& selected,
                                           const std::vector<std::string>& log_paths)
{
    std::vector<PlannedOutput> outputs;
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
    for (std::size_t i = 0; i < selected.size() && !log_paths.empty(); ++i) {
        const std::string& log = log_paths[selected[i]];
        outputs.push_back({log, "the log '" + log + "'", false});
    }
    return outputs;
}

std::vector<PlannedOutput> planned_reports(const BatchOptions& options)
{
    return planned_outputs(options, {}, {});
}

namespace {

// A report's new file (none for an empty `path`); false after saying why.
bool begin_report(const std::string& path, OutputFile* report)
{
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
    if (!options.report_dir.empty() && !lock_folder(options.report_dir, lock, &why)) {
        complain(why);
        return false;
    }
    return true;
}

bool begin_reports(const BatchOptions& options, OutputFile* junit, OutputFile* json)
{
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
    for (std::size_t i = 0; written && i < selected.size() && i < results.size(); ++i) {
        const CaseResult* shown = nullptr;
        if (!with_pictures(spool, i, results[i], &copy, &shown, why)) {
            output_discard(kept);
            return false;
        }
        const std::string line = shard_result_line(selected[i], *shown);
        written = std::fwrite(line.data(), 1, line.size(), kept->file) == line.size();
    }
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
