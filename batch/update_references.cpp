#include "batch/update_references.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <sndfile.h>

#include "batch/messages.h"
#include "batch/suite.h"
#include "batch/output_file.h"
#include "batch/progress.h"
#include "batch/runner.h"
#include "batch/shared_inputs.h"
#include "batch/stop_signals.h"
#include "batch/text_escape.h"
#include "tool/exit_status.h"

namespace {

// run_cases is given a hook for finished pairs; this one is empty because the report is written
// after the replacements.
void nothing_to_print(void*, std::size_t, const CaseResult&) {}

// A pair that failed on its scores, the only kind whose reference is
// replaced.
bool failed_on_scores(const CaseResult& r)
{
    // The last attempt's own outcome: a pair the level comparison alone
    // failed (or one compared by its levels alone) did not fail on its scores.
    return r.end == kPairDecided && !r.expect_fail && !r.drops.empty() &&
           (r.drops.back().outcome == kOutcomeFailed || r.drops.back().outcome == kOutcomeFailedLength);
}

// What names one file: its folder's real path and its name. Not its inode:
// another process replacing references at the same time frees inodes that
// the next replaced file may take, and a reference replaced whole is a new
// inode anyway. (A file of more than one name is refused on its own.)
std::string file_key(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(path, ec).lexically_normal();
    const std::filesystem::path folder = std::filesystem::canonical(whole.parent_path(), ec);
    return (ec ? whole.parent_path() : folder).string() + "/" + whole.filename().string();
}

std::string format_text(const InputFacts& f)
{
    std::string text = format_name(f.format & SF_FORMAT_TYPEMASK) + ", " + format_name(f.format & SF_FORMAT_SUBMASK);
    const int endian = f.format & SF_FORMAT_ENDMASK;
    // The byte order is added because refusal compares whole format words: two files that differ
    // in nothing else would otherwise be described alike. With the file type's default order
    // nothing is added.
    if (endian == SF_ENDIAN_LITTLE || endian == SF_ENDIAN_BIG || endian == SF_ENDIAN_CPU) {
        text += endian == SF_ENDIAN_LITTLE ? ", little-endian"
                : endian == SF_ENDIAN_BIG  ? ", big-endian"
                                           : ", this machine's byte order";
    }
    return text;
}

std::string shape_text(const InputFacts& f)
{
    return std::to_string(f.rate) + " Hz, " + std::to_string(f.channels) + (f.channels == 1 ? " channel" : " channels");
}

// Why the reference of `pair` may not take file B's content, or "".
std::string refusal(const BatchCase& pair, const CaseResult& r, struct stat* reference)
{
    if (lstat(pair.path_a.c_str(), reference) != 0) {
        return std::string("file A cannot be looked at: ") + std::strerror(errno);
    }
    if (S_ISLNK(reference->st_mode)) {
        return "file A is a symbolic link: a reference is replaced only where it is a regular file of its own";
    }
    if (!S_ISREG(reference->st_mode)) {
        return "file A is not a regular file";
    }
    if ((reference->st_mode & 0222) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(reference->st_mode & 07777));
        return std::string("file A is read-only (mode ") + mode + "): a reference no one may write is not replaced";
    }
    if (reference->st_nlink > 1) {
        return "file A has " + std::to_string(reference->st_nlink) +
               " hard links: replaced whole, it would no longer be the file its other names name";
    }
    struct stat output {};
    if (stat(pair.path_b.c_str(), &output) != 0) {
        return std::string("file B cannot be looked at: ") + std::strerror(errno);
    }
    if (!S_ISREG(output.st_mode)) {
        return "file B is not a regular file";
    }
    if (r.facts_a.format != r.facts_b.format) {
        return "file B is " + format_text(r.facts_b) + "; file A is " + format_text(r.facts_a) +
               ": a reference keeps its format";
    }
    if (r.facts_a.rate != r.facts_b.rate || r.facts_a.channels != r.facts_b.channels) {
        return "file B is " + shape_text(r.facts_b) + "; file A is " + shape_text(r.facts_a) +
               ": a reference keeps its sample rate and channel count";
    }
    return "";
}

// File B's content over file A; "" when done, else why not (file A is
// then as it was).
std::string replace_reference(const BatchCase& pair, const struct stat& reference)
{
    const int from = open(pair.path_b.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        return std::string("cannot read file B: ") + std::strerror(errno);
    }
    struct stat output {};
    std::string why;
    // The path was checked in refusal, but it may name something else by now, so the opened
    // descriptor is checked again; the copy is made from this same descriptor.
    if (fstat(from, &output) != 0 || !S_ISREG(output.st_mode)) {
        why = "file B is not a regular file";
    } else if (!replace_with_copy(pair.path_a, from, reference, &why)) {
        why = "cannot replace file A: " + why;
    }
    close(from);
    return why;
}

}  // namespace

int run_update_references(const BatchOptions& options)
{
    Suite suite;
    Shard shard{0, 1};
    bool no_shard_variables = false;
    if (!load_suite(options, &suite) || !choose_shard(options, &shard, &no_shard_variables)) {
        return kExitTrouble;
    }
    const std::vector<std::size_t> selected = shard_positions(suite.cases.size(), shard);
    catch_stop_signals();

    // Every file A of the suite, and the pairs that name it, before anything
    // is replaced.
    std::map<std::string, std::vector<std::size_t>> pairs_of_reference;
    for (std::size_t position = 0; position < suite.cases.size(); ++position) {
        pairs_of_reference[file_key(suite.cases[position].path_a)].push_back(position);
    }
    // What a run killed in the instant between naming a new reference and
    // renaming it over the old one left beside it.
    if (!options.dry_run) {
        std::set<std::string> folders;
        for (const std::size_t position : selected) {
            folders.insert(std::filesystem::path(suite.cases[position].path_a).parent_path().string());
        }
        for (const std::string& folder : folders) {
            remove_leftovers(folder.empty() ? "." : folder);
        }
    }

    // The comparisons, as a run makes them, without lines of their own; the
    // scores only (a reference is updated for its scores).
    for (BatchCase& pair : suite.cases) {
        if (pair.score) {
            pair.levels = no_levels();
        }
    }
    SharedInputs shared;
    find_shared_inputs(suite.cases, selected, &shared);
    RunLimits limits;
    limits.timeout = options.timeout;
    limits.stop_on_signals = true;
    limits.shared = &shared;
    Progress progress = progress_start(stderr, selected.size());
    std::vector<CaseResult> results;
    const int jobs = usable_jobs(options.jobs > 0 ? options.jobs : available_processors());
    const RunEnd end = run_cases(suite.cases, selected, {}, jobs, &results, FinishedHook{nothing_to_print, nullptr},
                                 isatty(2) ? &progress : nullptr, false, limits);
    if (!end.abandoned) {
        close_shared_inputs(&shared);
    }

    std::string out;
    std::size_t candidates = 0;
    std::size_t updated = 0;
    std::size_t refused = 0;
    int signal = end.signal;
    for (std::size_t i = 0; i < selected.size() && signal == 0; ++i) {
        const BatchCase& pair = suite.cases[selected[i]];
        const CaseResult& r = results[i];
        if (!failed_on_scores(r)) {
            continue;
        }
        ++candidates;
        const std::string about = "(" + visible_text(pair.name) + ": " + verdict_word(r) + ")";
        struct stat reference {};
        std::string why = refusal(pair, r, &reference);
        if (why.empty()) {
            for (const std::size_t other : pairs_of_reference[file_key(pair.path_a)]) {
                if (other != selected[i]) {
                    why += std::string(why.empty() ? "file A is also file A of " : ", of ") + "pair '" +
                           suite.cases[other].name + "'";
                }
            }
            if (!why.empty()) {
                why += ": a reference is updated from one pair only";
            }
        }
        if (why.empty() && !options.dry_run) {
            signal = caught_stop_signal();
            if (signal != 0) {
                break;  // no reference is begun after a stop signal
            }
            why = replace_reference(pair, reference);
        }
        if (!why.empty()) {
            ++refused;
            out += "refused  " + visible_text(pair.path_a) + "  " + about + ": " + visible_text(why) + "\n";
            continue;
        }
        ++updated;
        out += std::string(options.dry_run ? "would update  " : "updated  ") + visible_text(pair.path_a) + "  from " +
               visible_text(pair.path_b) + "  " + about + "\n";
    }
    signal = signal != 0 ? signal : caught_stop_signal();

    out += "summary: " + std::to_string(selected.size()) + (selected.size() == 1 ? " pair, " : " pairs, ") +
           std::to_string(candidates) + " failed on their scores: " + std::to_string(updated) +
           (updated == 1 ? " reference " : " references ") + (options.dry_run ? "would be updated" : "updated") +
           ", " + std::to_string(refused) + " refused";
    if (options.dry_run) {
        out += "; a dry run: nothing was written";
    }
    if (signal != 0) {
        out += "; stopped by " + std::string(stop_signal_name(signal)) +
               ": the rest was not updated";
    }
    if (no_shard_variables) {
        out += "; no shard variables were found: the whole suite ran";
    }
    out += "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    int status = signal != 0 ? 128 + signal : refused > 0 ? kExitFailed : kExitPassed;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        complain(std::string("cannot write the output: ") + std::strerror(errno));
        status = kExitTrouble;
    }
    if (end.abandoned) {
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}
