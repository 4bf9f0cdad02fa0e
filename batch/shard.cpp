/*
 * Works out which share of the pairs this process takes, as an index counted from 0 and a count,
 * from "INDEX/COUNT" text or from the variables of a test runner, a CI job or a job array. The
 * environment is tried in a fixed order, and the first kind found decides: an error in its
 * variables ends the search instead of falling through to the next. Numbers go through one strict
 * parser, and a shard is accepted only with 0 <= index < count. The accepted shard then selects
 * positions from the list of pairs. A separate lookup finds an identity for the run, which may be
 * absent without being an error.
 */
#include "batch/shard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// A decimal number of 0 to INT_MAX.
bool parse_count(const std::string& text, int* value)
{
    // INT_MAX has ten digits, so longer text is refused before the sum can overflow, even when it
    // is only padded with zeros. Ten digits can still be too large: 4294967296 passes here and
    // fails the INT_MAX test below.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    long long v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    if (v > INT_MAX) {
        return false;
    }
    *value = static_cast<int>(v);
    return true;
}

// The variable's value; an empty one counts as unset.
const char* variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

bool read_number(const char* name, int* value, std::string* error)
{
    const char* text = variable(name);
    if (text == nullptr) {
        *error = std::string(name) + " is not set";
        return false;
    }
    if (!parse_count(text, value)) {
        *error = std::string(name) + "='" + text + "' is not a decimal number";
        return false;
    }
    return true;
}

bool check_range(const Shard& shard, const std::string& what, std::string* error)
{
    if (shard.count < 1 || shard.index < 0 || shard.index >= shard.count) {
        *error = what + " gives shard " + std::to_string(shard.index) + " of " + std::to_string(shard.count) +
                 ", not one of 0 to " + std::to_string(shard.count - 1);
        return false;
    }
    return true;
}

bool from_gtest(Shard* shard, std::string* error)
{
    // The fields are filled as they are read, so after a failure the shard may hold a mix of old
    // and new values.
    if (!read_number("GTEST_SHARD_INDEX", &shard->index, error) ||
        !read_number("GTEST_TOTAL_SHARDS", &shard->count, error) ||
        !check_range(*shard, "GTEST_SHARD_INDEX and GTEST_TOTAL_SHARDS", error)) {
        return false;
    }
    // The runner checks that the file exists to know that the program shards.
    if (const char* status_file = variable("GTEST_SHARD_STATUS_FILE")) {
        // Without O_TRUNC, a file that is already there keeps its content.
        const int fd = open(status_file, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            *error = std::string("cannot touch GTEST_SHARD_STATUS_FILE '") + status_file + "': " + std::strerror(errno);
            return false;
        }
        close(fd);
    }
    return true;
}

bool from_gitlab(Shard* shard, std::string* error)
{
    int node = 0;
    if (!read_number("CI_NODE_INDEX", &node, error) || !read_number("CI_NODE_TOTAL", &shard->count, error)) {
        return false;
    }
    // A node of 0 becomes index -1, which check_range refuses.
    shard->index = node - 1;  // GitLab counts from 1
    return check_range(*shard, "CI_NODE_INDEX (from 1) and CI_NODE_TOTAL", error);
}

bool from_slurm(Shard* shard, std::string* error)
{
    int id = 0;
    int min = 0;
    int step = 1;
    if (!read_number("SLURM_ARRAY_TASK_ID", &id, error) || !read_number("SLURM_ARRAY_TASK_MIN", &min, error) ||
        !read_number("SLURM_ARRAY_TASK_COUNT", &shard->count, error)) {
        return false;
    }
    // The step stays 1 when its variable is unset or empty.
    if (variable("SLURM_ARRAY_TASK_STEP") != nullptr && !read_number("SLURM_ARRAY_TASK_STEP", &step, error)) {
        return false;
    }
    // The step is tested first, since the remainder would divide by zero. With MIN 1 and STEP 2,
    // task 5 gets index 2, while task 4 is refused.
    if (step < 1 || id < min || (id - min) % step != 0) {
        *error = "SLURM_ARRAY_TASK_ID " + std::to_string(id) + " is not MIN " + std::to_string(min) +
                 " plus a multiple of STEP " + std::to_string(step) + ": an array with gaps cannot be sharded";
        return false;
    }
    shard->index = (id - min) / step;
    // This also catches gaps that the step test lets through: tasks 1, 2 and 5 with step 1 have
    // count 3, but task 5 gets index 4.
    return check_range(*shard, "SLURM_ARRAY_TASK_ID, _MIN and _COUNT", error);
}

}  // namespace

bool parse_shard(const std::string& text, Shard* shard)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    // The split is at the first slash, so "1/2/3" fails because "2/3" is not all digits. The shard
    // may be partly written when this returns false.
    return parse_count(text.substr(0, slash), &shard->index) &&
           parse_count(text.substr(slash + 1), &shard->count) && shard->count >= 1 &&
           shard->index < shard->count;
}

bool shard_from_environment(Shard* shard, std::string* engine, std::string* error)
{
    *shard = Shard{0, 1};
    // One of the two is enough to choose this branch, so a half-set pair is reported as an error
    // rather than run as the whole suite.
    if (variable("GTEST_SHARD_INDEX") != nullptr || variable("GTEST_TOTAL_SHARDS") != nullptr) {
        *engine = "GoogleTest sharding";
        return from_gtest(shard, error);
    }
    // GitLab sets CI_NODE_TOTAL (to 1) in every job, CI_NODE_INDEX only in parallel ones.
    if (variable("CI_NODE_INDEX") != nullptr) {
        *engine = "GitLab parallel job";
        return from_gitlab(shard, error);
    }
    if (variable("SLURM_ARRAY_TASK_ID") != nullptr) {
        *engine = "Slurm job array";
        return from_slurm(shard, error);
    }
    *engine = "";
    return true;
}

bool valid_run_id(const std::string& text)
{
    if (text.empty() || text.size() > 64) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Punctuation is refused in first place, so "." and "-x" are not valid but "a.b-1" is.
        if (!alnum && (i == 0 || (c != '.' && c != '_' && c != '-'))) {
            return false;
        }
    }
    return true;
}

bool run_id_from_environment(std::string* id, std::string* error)
{
    id->clear();
    for (const char* name : {"SLURM_ARRAY_JOB_ID", "CI_PIPELINE_ID", "GITHUB_RUN_ID"}) {
        const char* value = variable(name);
        if (value == nullptr) {
            continue;
        }
        // A malformed value is an error even if a later name holds a good one.
        if (!valid_run_id(value)) {
            *error = std::string(name) + "='" + value + "' is not a run's identity (1 to 64 letters, digits, '.', '_' "
                     "or '-')";
            return false;
        }
        *id = value;
        return true;
    }
    // Success with an empty id means that none of the names was set.
    return true;
}

std::vector<std::size_t> shard_positions(std::size_t pairs, const Shard& shard)
{
    std::vector<std::size_t> positions;
    for (std::size_t position = 0; position < pairs; ++position) {
        if (in_shard(shard, position)) {
            positions.push_back(position);
        }
    }
    return positions;
}
