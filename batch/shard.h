#ifndef SPECTCMP_BATCH_SHARD_H
#define SPECTCMP_BATCH_SHARD_H

// Shards: shard K of N runs the pairs whose position in the suite (0, 1,
// ...) modulo N is K. Shard 0 of 1 is the whole suite.

#include <cstddef>
#include <string>
#include <vector>

struct Shard {
    int index;
    int count;
};

// "K/N" with 0 <= K < N, both decimal.
bool parse_shard(const std::string& text, Shard* shard);

// The shard the engine that started the program asks for, in this order:
// GoogleTest's protocol (GTEST_SHARD_INDEX, GTEST_TOTAL_SHARDS; the file
// GTEST_SHARD_STATUS_FILE names is touched when set), GitLab's parallel
// jobs (CI_NODE_INDEX from 1, CI_NODE_TOTAL), a Slurm job array
// (SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN, divided by
// SLURM_ARRAY_TASK_STEP when that is set, of SLURM_ARRAY_TASK_COUNT). With
// none of them set: the whole suite. `engine` names the one used ("" for
// none). False, with `error` saying why, when the variables are incomplete,
// not numbers, or out of range, or the status file cannot be touched.
bool shard_from_environment(Shard* shard, std::string* engine, std::string* error);

// A run's identity, which every shard of the run carries in its results
// (batch/shard_results.h): 1 to 64 ASCII letters, digits, '.', '_' or '-',
// the first a letter or a digit (so that it can name a folder).
bool valid_run_id(const std::string& text);

// The run the engine that started the program is running: its job id, the
// first of these that is set (an empty variable counts as unset): a Slurm
// job array's SLURM_ARRAY_JOB_ID, GitLab's CI_PIPELINE_ID, GitHub Actions'
// GITHUB_RUN_ID. "" with none set. False, with `error` naming the
// variable, when its value is not a run's identity.
bool run_id_from_environment(std::string* id, std::string* error);

// Whether the pair at `position` belongs to `shard`.
inline bool in_shard(const Shard& shard, std::size_t position)
{
    return position % static_cast<std::size_t>(shard.count) == static_cast<std::size_t>(shard.index);
}

// The positions of a suite of `pairs` pairs that belong to `shard`, in order.
std::vector<std::size_t> shard_positions(std::size_t pairs, const Shard& shard);

#endif
