#ifndef SPECTCMP_BATCH_SHARD_RESULTS_H
#define SPECTCMP_BATCH_SHARD_RESULTS_H

// What a run's report folder keeps for a merge, DIR/results.jsonl: the
// whole result of every pair the run selected, so that `spectcmp-batch
// --merge` writes the suite's reports from the values themselves, as the
// run that compared them would have. JSON Lines, one object a line:
//
//   {"spectcmp_batch_results":1,"manifest":"<16 hex digits>","pairs":N,
//    "shard":[K,N],"seconds":S,"jobs":J,"strict":false,"length_tolerance_ns":null}
//   {"position":P,"result":{...}}        one per selected pair, in suite order
//
// "manifest" is the manifest's digest (manifest_digest; null for --dirs),
// "pairs" the suite's size, "shard" the shard the run took, "strict" and
// "length_tolerance_ns" the checks of its command line. A result holds every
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

#include "batch/case_result.h"
#include "batch/shard.h"

constexpr int kShardResultsVersion = 1;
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
};

// The file's text for results `results[i]` of the pairs at `selected[i]`.
std::string shard_results_text(const ShardRun& run, const std::vector<std::size_t>& selected,
                               const std::vector<CaseResult>& results);

// The same in parts, for a file written as it is made: its first line, then
// one line per pair.
std::string shard_results_head(const ShardRun& run);
std::string shard_result_line(std::size_t position, const CaseResult& result);

// One pair's result as read back.
struct ShardPair {
    std::size_t position;
    CaseResult result;
};

// Reads the file's text. False, with `error` saying what and on which line,
// when it is not such a file or a value is out of its range.
bool read_shard_results(const std::string& text, ShardRun* run, std::vector<ShardPair>* pairs,
                        std::string* error);

// The same from the descriptor `fd`, one line at a time (no more than a
// line of the file is held): each pair, as it is read, is kept in `pairs`
// and given to `each` (which may take its pictures away). A read that
// fails is an error too ("cannot read it: ...").
bool read_shard_results_from(int fd, ShardRun* run, std::vector<ShardPair>* pairs,
                             const std::function<void(ShardPair*)>& each, std::string* error);

#endif
