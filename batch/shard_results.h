#ifndef SPECTCMP_BATCH_SHARD_RESULTS_H
#define SPECTCMP_BATCH_SHARD_RESULTS_H

// What a run's report folder keeps for a merge, DIR/results.jsonl: the
// whole result of every pair the run selected, so that `spectcmp-batch
// --merge` writes the suite's reports from the values themselves, as the
// run that compared them would have. JSON Lines, one object a line:
//
//   {"spectcmp_batch_results":2,"manifest":"<16 hex digits>","pairs":N,
//    "shard":[K,N],"seconds":S,"jobs":J,"strict":false,"length_tolerance_ns":null,
//    "run":"ID","signal":0}
//   {"position":P,"result":{...}}        one per selected pair, in suite order
//
// "manifest" is the manifest's digest (manifest_digest; null for --dirs),
// "pairs" the suite's size, "shard" the shard the run took, "strict" and
// "length_tolerance_ns" the checks of its command line, "run" the run it is
// a shard of (--run-id, or the engine's job id; null for none) and "signal"
// the SIGINT or SIGTERM that stopped it (0: none). Version 1 had neither
// "run" nor "signal": it reads as of no run, stopped by no signal known. A result holds every
// field of the pair's CaseResult: its figures, its log's last lines (each an
// event's figures, with its texts when it has any), its attempts, its
// explanation and its pictures. Integers are written in full and doubles
// with 17 digits, so that they read back exactly; a text that is not valid
// UTF-8 (a path can hold any bytes) is written as {"hex":"..."}. Read back,
// every value is checked against its range, and every picture against the
// elements and attributes the plots draw: a folder's results can neither
// crash the merge nor put a script into its page.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "batch/batch_case.h"
#include "batch/case_result.h"
#include "batch/shard.h"

constexpr int kShardResultsVersion = 2;

// What a results file may hold; past it, it is refused. Every text of a
// result (a path, a message, a picture) at most 1 MiB, every line at most
// 4 MiB and 200,000 JSON values, at most one line per pair of the suite
// after the first; seconds (a pair's, a run's, a sound's) from 0 to 10^12, jobs from
// 0 to 1,000,000 (the merge refuses shards whose times or jobs add up to
// more, so that its own folder can be merged again), a length tolerance as
// --length-tolerance takes it.
constexpr std::size_t kMostResultsTextBytes = std::size_t{1} << 20;
constexpr std::size_t kMostResultsLineBytes = std::size_t{4} << 20;
constexpr std::size_t kMostResultsLineValues = 200000;
constexpr double kMostSeconds = 1e12;
constexpr int kMostJobs = 1000000;
constexpr std::int64_t kMostToleranceNs = INT64_C(999999999999999999);
constexpr const char* kResultsFile = "results.jsonl";  // in the --report folder

struct ShardRun {
    std::string digest;  // of the manifest, or "" for --dirs
    std::size_t pairs = 0;
    Shard shard{0, 1};
    double seconds = 0;
    int jobs = 0;
    bool strict = false;
    bool check_length = false;
    std::int64_t tolerance_ns = 0;
    LevelsSettings levels = no_levels();  // --levels and the level options (no --levels: a tolerance below 0)
    std::string run_id;  // the run it is a shard of, or "" for none
    int signal = 0;      // the stop signal that kept pairs from running, or 0
    int version = kShardResultsVersion;  // of the format it was read from
};

// The file's text, written as it is made: its first line, then one line per
// pair (the result of the pair at `position` in the suite).
std::string shard_results_head(const ShardRun& run);
std::string shard_result_line(std::size_t position, const CaseResult& result);

// One pair's result as read back.
struct ShardPair {
    std::size_t position;
    CaseResult result;
};

// Reads the file from `fd`, one line at a time (no more than a line of the
// file is held). False, with `error` saying what and on which line, when it
// is not such a file or a value is out of its range. Each pair, as it is
// read, is kept in `pairs` and given to `each` (when there is one; it may
// take the pictures away). A line past its bound is refused as soon as it
// is, and so is a file of more lines than its suite has pairs (and the
// first line), so that memory stays within what the results need; a read
// that fails is an error too ("cannot read it: ...").
bool read_shard_results_file(int fd, ShardRun* run, std::vector<ShardPair>* pairs,
                             const std::function<void(ShardPair*)>& each, std::string* error);

#endif
