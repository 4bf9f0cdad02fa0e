/*
 * Joins the results of several shard folders into one run of the manifest, or refuses them all.
 * The suite is loaded and the outputs checked first; then each folder is read in turn, and its
 * pairs go into slots indexed by their position in the suite, so the order of the folders doesn't
 * change the order of the pairs. Problems are collected rather than ending the loop, and one of
 * them is enough to stop the merge before a report is begun. Only a complete set, with one holder
 * for each pair, reaches the part that locks the report folder, writes the reports and prints the
 * lines and the summary.
 */
#include "batch/merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "batch/messages.h"
#include "batch/reports.h"
#include "batch/suite.h"
#include "batch/merge_checks.h"
#include "batch/output_checks.h"
#include "batch/output_file.h"
#include "batch/pair_line.h"
#include "batch/shard_results.h"
#include "tool/exit_status.h"

namespace {

constexpr std::size_t kShownProblems = 20;  // on standard error
constexpr std::size_t kNamedPairs = 10;      // in one message

// "'name' (line 3)".
std::string pair_label(const BatchCase& pair)
{
    return "'" + pair.name + "' (line " + std::to_string(pair.line) + ")";
}

std::string shard_text(const Shard& shard)
{
    return std::to_string(shard.index) + "/" + std::to_string(shard.count);
}

bool same_file(const std::string& a, const std::string& b)
{
    std::error_code ec;
    // Compares what the paths lead to, so a link or another spelling of one folder matches. An
    // error, as for a path that does not exist, counts as not the same.
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

// An output that is one of the shards' folders, or the results a merge
// reads from one.
bool clashes_with_shards(const BatchOptions& options, std::string* error)
{
    // Both tests work on existing files, so an output still to be created does not clash here.
    for (const std::string& dir : options.shard_dirs) {
        const std::string results = dir + "/" + kResultsFile;
        if (!options.report_dir.empty() && same_file(options.report_dir, dir)) {
            *error = "--report '" + options.report_dir + "' is the shard folder '" + dir + "', which is read";
            return true;
        }
        // Pointers rather than copies: the address tells below which option the path came from,
        // and so which name the message gives it.
        for (const std::string* given : {&options.junit_path, &options.json_path}) {
            if (!given->empty() && same_file(*given, results)) {
                *error = (given == &options.junit_path ? "--junit '" : "--json '") + *given + "' is '" + results +
                         "', which is read";
                return true;
            }
        }
    }
    return false;
}

// The regular file `path`, opened to read; -1, with `error` saying why,
// for anything else (a FIFO would wait for ever, a device never end).
int open_regular_file(const std::string& path, std::string* error)
{
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer, so that
    // the type can be tested below. It makes no difference to reading a regular file.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return -1;
    }
    struct stat info {};
    // Asks about the open descriptor, not the path, so the file tested is the very one that will
    // be read even if the name is replaced meanwhile.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = "not a regular file";
        close(fd);
        return -1;
    }
    // The caller owns the descriptor from here and must close it.
    return fd;
}

// A folder as given on the command line, with what its results say of the run. Once accepted it
// goes into a vector, and its index there is how merge_folders records which folder holds a pair.
struct Folder {
    std::string dir;
    ShardRun run;
};

// "run 1234", or "no run id" for a run that had none.
std::string run_text(const std::string& id)
{
    return id.empty() ? "no run id" : "run " + id;
}

// "'reports/shard-3' (shard 3/4)".
std::string folder_label(const Folder& folder)
{
    return "'" + folder.dir + "' (shard " + shard_text(folder.run.shard) + ")";
}

// Why the folder is not of the run that --run-id names, or "".
std::string other_run(const Folder& folder, const std::string& run_id)
{
    // Tested before the ids are compared, so that the message blames the format's version and not
    // a run that went without an id.
    if (folder.run.version < 2) {
        return folder_label(folder) + " holds results of version " + std::to_string(folder.run.version) +
               " of the format, which names no run: not of run " + run_id + " (--run-id)";
    }
    if (folder.run.run_id != run_id) {
        return folder_label(folder) + " holds the results of " +
               (folder.run.run_id.empty() ? std::string("a run with no run id") : run_text(folder.run.run_id)) +
               ", not of run " + run_id + " (--run-id)";
    }
    return "";
}

// The message for folders of more than one run (no run id counting as a
// run of its own): each run with its folders, or "" when they are of one.
std::string runs_message(const std::vector<Folder>& folders)
{
    std::vector<std::string> runs;  // in the order first given
    for (const Folder& f : folders) {
        // An empty id is searched for like any other, which is what makes the folders without one
        // a single group.
        if (std::find(runs.begin(), runs.end(), f.run.run_id) == runs.end()) {
            runs.push_back(f.run.run_id);
        }
    }
    if (runs.size() < 2) {
        return "";
    }
    std::string text = "the folders hold the results of " + std::to_string(runs.size()) + " runs, not of one:";
    for (std::size_t r = 0; r < runs.size(); ++r) {
        text += std::string(r == 0 ? " " : "; ") + run_text(runs[r]) + ":";
        std::size_t named = 0;
        // Goes through all the folders even after the limit is reached, because the count is
        // needed for the rest: with 12 folders in a run, 10 are named and " and 2 more" follows.
        for (const Folder& f : folders) {
            if (f.run.run_id == runs[r]) {
                if (named < kNamedPairs) {
                    text += std::string(named == 0 ? " " : ", ") + folder_label(f);
                }
                ++named;
            }
        }
        if (named > kNamedPairs) {
            text += " and " + std::to_string(named - kNamedPairs) + " more";
        }
    }
    return text + " (--run-id ID takes the folders of one run)";
}

// The message for the pairs no folder holds: some of them by name, then
// the shards of which no folder was given, when every folder is of one
// count of shards.
std::string missing_message(const Suite& suite, const std::vector<std::size_t>& missing,
                            const std::vector<Folder>& folders, const std::string& run_id)
{
    const std::string of_run = run_id.empty() ? "" : " of run " + run_id;
    std::string text = std::to_string(missing.size()) + (missing.size() == 1 ? " pair" : " pairs") +
                       " of the manifest " + (missing.size() == 1 ? "is" : "are") + " in no folder" + of_run + ": ";
    for (std::size_t i = 0; i < missing.size() && i < kNamedPairs; ++i) {
        text += (i > 0 ? ", " : "") + pair_label(suite.cases[missing[i]]);
    }
    if (missing.size() > kNamedPairs) {
        text += " and " + std::to_string(missing.size() - kNamedPairs) + " more";
    }
    // The shards those pairs belong to, when every folder is of one count
    // of shards: those that no folder is of (a few of them named).
    bool one_count = !folders.empty();
    // With different counts a position would belong to different shards depending on the folder,
    // so no shard could be named for it.
    for (const Folder& f : folders) {
        one_count = one_count && f.run.shard.count == folders[0].run.shard.count;
    }
    if (one_count) {
        const std::size_t count = static_cast<std::size_t>(folders[0].run.shard.count);
        std::set<std::size_t> absent;
        // Pairs are dealt to the shards in turn, so the remainder is the shard's index, from 0.
        // With 4 shards, missing positions 2, 3 and 6 give 2, 3 and 2; the set keeps 2 and 3, in
        // order, and the text reads "2/4, 3/4".
        for (const std::size_t position : missing) {
            absent.insert(position % count);
        }
        std::string names;
        std::size_t named = 0;
        for (const std::size_t k : absent) {
            if (named < kNamedPairs) {
                names += (named > 0 ? ", " : "") + shard_text(Shard{static_cast<int>(k), static_cast<int>(count)});
            }
            // Counts the unnamed shards too, for the remainder and for the choice between "shard"
            // and "shards".
            ++named;
        }
        if (named > kNamedPairs) {
            names += " and " + std::to_string(named - kNamedPairs) + " more";
        }
        text += "; no folder" + of_run + (named == 1 ? " is of shard " : " is of shards ") + names;
    }
    return text;
}

// The merge itself; run_merge turns a failed allocation into a message.
int merge_folders(const BatchOptions& options)
{
    Suite suite;
    if (!load_suite(options, &suite)) {
        return kExitTrouble;
    }
    std::string clash;
    // The first clash found is the one reported, as the second test runs only when the first finds
    // nothing. The plots folder is passed only with --report; an empty name turns that check off.
    if (!check_outputs(options.manifest, suite, planned_reports(options),
                       options.report_dir.empty() ? "" : options.report_dir + "/plots", &clash) ||
        clashes_with_shards(options, &clash)) {
        complain(clash + " (nothing was merged)");
        return kExitTrouble;
    }

    const std::size_t n = suite.cases.size();
    // The pictures go to disk as each pair is read (with --report; no
    // other report shows them).
    PictureSpool spool;
    // Opened before the first folder is read, since the reader hands over pictures while it is
    // still reading.
    open_picture_spool(options, n, &spool);
    // Called by the reader for a pair it has read, so that the pictures of a whole suite need not
    // be in memory together. Pictures of a folder refused later may be put aside too; the refusal
    // ends the merge before write_reports gets the spool.
    const auto set_pictures_aside = [&options, &spool](ShardPair* pair) {
        if (options.report_dir.empty()) {
            for (std::string* picture : pictures_of(&pair->result)) {
                // Swapping with an empty temporary gives the memory back, where clear() could keep
                // the capacity.
                std::string().swap(*picture);
            }
        } else {
            spool.put(pair->position, &pair->result);
        }
    };
    std::vector<CaseResult> results(n);
    // -1 stands for no folder yet; otherwise the value is an index into the accepted folders.
    std::vector<int> holder(n, -1);  // the folder that holds each pair
    std::vector<Folder> folders;
    std::vector<std::string> problems;
    double seconds = 0;
    // Wider than the int it ends up in, so the sum can be tested against its bound before it is
    // narrowed.
    long long jobs = 0;
    // A folder that fails a check adds its message and is skipped, so one attempt tells the user
    // about all the folders. Only those that pass every folder check are added to the accepted
    // ones.
    for (std::size_t d = 0; d < options.shard_dirs.size(); ++d) {
        const std::string& dir = options.shard_dirs[d];
        const std::string path = dir + "/" + kResultsFile;
        std::string error;
        Folder folder{dir, ShardRun{}};
        std::vector<ShardPair> pairs;
        std::size_t earlier = 0;
        // Searches the folders as given, not the accepted ones, so a repeat is recognised even
        // when the first was refused. If 'a' is followed by './a', the message adds "(as 'a')";
        // reaching d means there was no earlier one.
        while (earlier < d && !same_file(options.shard_dirs[earlier], dir)) {
            ++earlier;
        }
        if (earlier < d) {
            problems.push_back("the folder '" + dir + "' is given twice" +
                               (options.shard_dirs[earlier] == dir ? "" : " (as '" + options.shard_dirs[earlier] + "')"));
            continue;
        }
        const int fd = open_regular_file(path, &error);
        if (fd < 0) {
            problems.push_back("'" + dir + "' holds no results of a run with --report: cannot read '" + path +
                               "': " + error);
            continue;
        }
        const bool read = read_shard_results_file(fd, &folder.run, &pairs, set_pictures_aside, &error);
        // Closed before the result is looked at, so both ways out release the descriptor.
        close(fd);
        if (!read) {
            problems.push_back("'" + path + "' is not a run's results: " + error);
            continue;
        }
        const ShardRun& run = folder.run;
        // Comes before the manifest checks, so a folder left from another run is reported as that,
        // whatever manifest it had.
        const std::string foreign = options.run_id.empty() ? "" : other_run(folder, options.run_id);
        if (!foreign.empty()) {
            problems.push_back(foreign);
            continue;
        }
        // An empty digest would also fail the comparison below, but with a misleading message
        // about another manifest.
        if (run.digest.empty()) {
            problems.push_back("'" + dir + "' holds the results of a run with --dirs, not of the manifest '" +
                               options.manifest + "'");
            continue;
        }
        if (run.digest != suite.digest || run.pairs != n) {
            problems.push_back("'" + dir + "' holds the results of another manifest than '" + options.manifest +
                               "' (" + std::to_string(run.pairs) + " pairs, digest " + run.digest + ", not " +
                               std::to_string(n) + " pairs, digest " + suite.digest + ")");
            continue;
        }
        // Comparing with the first accepted folder is enough: if each equals the first, they all
        // equal each other. The length tolerance matters only when the length is checked.
        if (!folders.empty()) {
            const ShardRun& first = folders[0].run;
            if (run.strict != first.strict || run.check_length != first.check_length ||
                (run.check_length && run.tolerance_ns != first.tolerance_ns)) {
                problems.push_back("'" + dir + "' was run with other checks (--strict, --length-tolerance) than '" +
                                   folders[0].dir + "'");
                continue;
            }
            // Compared exactly, with no slack: results made under even slightly different settings
            // are not joined.
            const LevelsSettings& a = run.levels;
            const LevelsSettings& b = first.levels;
            if (a.tolerance_db != b.tolerance_db || a.gain_tolerance_db != b.gain_tolerance_db ||
                a.max_delay_s != b.max_delay_s || a.delay_tolerance_s != b.delay_tolerance_s ||
                a.band_limit_hz != b.band_limit_hz || a.floor_dbfs != b.floor_dbfs || a.range_db != b.range_db) {
                problems.push_back("'" + dir + "' was run with other level settings (--levels and its options) than '" +
                                   folders[0].dir + "'");
                continue;
            }
        }
        // The index this folder will have once it is added after the loop. Nothing may be added to
        // the accepted folders in between, or the holders recorded below would point at the wrong
        // one.
        const int index = static_cast<int>(folders.size());
        // The order of the tests matters. The current index in holder means a repeat within this
        // folder, another index from 0 up means an earlier folder. A pair that is refused leaves
        // its holder as it was, so one that no other folder supplies is listed as missing as well.
        for (ShardPair& pair : pairs) {
            const BatchCase& c = suite.cases[pair.position];
            if (!in_shard(run.shard, pair.position)) {
                problems.push_back("'" + dir + "' holds pair " + pair_label(c) + ", which is not of its shard " +
                                   shard_text(run.shard));
            } else if (holder[pair.position] == index) {
                problems.push_back("pair " + pair_label(c) + " is in '" + dir + "' twice");
            } else if (holder[pair.position] >= 0) {
                const std::string& other = folders[static_cast<std::size_t>(holder[pair.position])].dir;
                problems.push_back("pair " + pair_label(c) + " is in two folders: '" + other + "' and '" + dir + "'");
            } else if (!result_agrees_with_manifest(c, run, pair.result, &error)) {
                problems.push_back("'" + dir + "' holds a result of pair " + pair_label(c) + " that " + error);
            } else {
                holder[pair.position] = index;
                results[pair.position] = std::move(pair.result);
                // Has to follow the move, on the result in its final place. The vector was given
                // its full size at the start, so the elements do not move again.
                point_tail_at_texts(&results[pair.position].tail);
            }
        }
        seconds += run.seconds;
        jobs += run.jobs;
        folders.push_back(std::move(folder));
    }
    // When both sums are too large, the message names the times. The test must come before jobs is
    // cast to int for the merged run.
    if (seconds > kMostSeconds || jobs > kMostJobs) {
        problems.push_back(std::string("the shards' ") + (seconds > kMostSeconds ? "times" : "jobs") +
                           " add up to more than a run's results may hold");
    }
    // Collected in suite order. The pairs of a refused folder show up here too, after the message
    // that gives the cause.
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < n; ++i) {
        if (holder[i] < 0) {
            missing.push_back(i);
        }
    }
    if (!missing.empty()) {
        problems.push_back(missing_message(suite, missing, folders, options.run_id));
    }
    // Put first because mixed runs often explain the messages that follow. With --run-id, folders
    // of other runs were refused above, so this finds nothing.
    const std::string runs = runs_message(folders);
    if (!runs.empty()) {
        problems.insert(problems.begin(), runs);
    }
    // With 23 problems, the first 20 are shown and then "3 more problems not shown".
    if (!problems.empty()) {
        for (std::size_t i = 0; i < problems.size() && i < kShownProblems; ++i) {
            complain(problems[i]);
        }
        if (problems.size() > kShownProblems) {
            complain(std::to_string(problems.size() - kShownProblems) + " more problems not shown");
        }
        complain("nothing was merged");
        return kExitTrouble;
    }

    // From here on every folder given was accepted and each pair has one holder. The lock is taken
    // before any report is begun.
    FolderLock report_lock;
    if (!lock_report_folder(options, &report_lock)) {
        return kExitTrouble;
    }
    OutputFile junit;
    OutputFile json;
    if (!begin_reports(options, &junit, &json)) {
        return kExitTrouble;
    }
    // Shard 0 of 1 is the whole suite, so the functions that work on a shard's positions serve for
    // the merged run as well.
    const std::vector<std::size_t> selected = shard_positions(n, Shard{0, 1});
    const bool expectations = suite_expects_failures(suite.cases);
    const std::size_t width = name_width(suite.cases, selected);
    std::string lines;
    for (std::size_t i = 0; i < n; ++i) {
        if (results[i].end != kPairNotRun) {  // as the shard's run printed none for it
            lines += pair_line(suite.cases[i], results[i], width,
                               expectations ? kVerdictWidthExpecting : kVerdictWidth);
        }
    }
    // The checks and level settings can come from any folder, since they were found equal above.
    // The fields that differ between shards are replaced below.
    ShardRun merged = folders[0].run;
    merged.shard = Shard{0, 1};
    merged.seconds = seconds;
    merged.jobs = static_cast<int>(jobs);
    // Both choices give the same id when the option is given, as only folders with that id were
    // accepted.
    merged.run_id = options.run_id.empty() ? folders[0].run.run_id : options.run_id;
    std::vector<int> signals;  // that stopped a shard, each once, by number
    for (const Folder& f : folders) {
        if (f.run.signal != 0 && std::find(signals.begin(), signals.end(), f.run.signal) == signals.end()) {
            signals.push_back(f.run.signal);
        }
    }
    std::sort(signals.begin(), signals.end());
    // The results have room for one signal, so the highest number is kept: shards stopped by 15, 2
    // and 15 give the list 2, 15 and the value 15. The line printed below gets the whole list.
    merged.signal = signals.empty() ? 0 : signals.back();
    // A failure is remembered rather than returned, so that the lines and the summary are still
    // printed.
    bool trouble = !write_reports(options, suite, selected, results, merged, &junit, &json, &spool);

    Totals totals = count_totals(results, 0);
    totals.expectations = expectations;
    char time_line[160];
    std::snprintf(time_line, sizeof time_line, "time: %.3f s in %zu %s, merged\n", seconds, folders.size(),
                  folders.size() == 1 ? "shard" : "shards");
    // Either sign is enough: a signal may have come when no pair was left to run.
    if (totals.not_run > 0 || !signals.empty()) {
        lines += interrupted_line(signals, totals);
    }
    lines += time_line + summary_counts(totals) + "\n";
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    // Flushing brings out a write error, such as a full disk, while the exit status can still tell
    // of it; ferror also catches one from the fwrite.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        complain(std::string("cannot write the output: ") + std::strerror(errno));
        trouble = true;
    }
    // Trouble outranks the verdicts. A pair not run is in neither sum: of 10 pairs with 8 passed,
    // 1 failed as expected and 1 not run, 9 is not 10, and the status is kExitFailed.
    return trouble                                             ? kExitTrouble
           : totals.passed + totals.expected == totals.pairs ? kExitPassed
                                                               : kExitFailed;
}

}  // namespace

int run_merge(const BatchOptions& options)
{
    // By the time the handler runs, the locals of merge_folders are destroyed and their memory is
    // free again for the message. Other exceptions pass through.
    try {
        return merge_folders(options);
    } catch (const std::bad_alloc&) {
        complain("not enough memory to merge these folders");
        return kExitTrouble;
    }
}
