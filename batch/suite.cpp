/*
 * Builds the list of pairs a command line asks for and picks the shard of it to run. load_suite
 * fills the cases from two folders or from a manifest, refuses an empty suite, and lays the
 * command line's checks over the pairs as its last step. Failures are told through complain and a
 * false return, so a caller need only stop. The digest is set on the manifest path alone.
 */
#include "batch/suite.h"

#include <cstddef>
#include <string>
#include <vector>

#include "batch/dirs.h"
#include "batch/manifest.h"
#include "batch/messages.h"
#include "batch/whole_file.h"

namespace {

constexpr std::size_t kShownBadLines = 20;  // of a manifest, on standard error

// The last part of a path, without trailing slashes or its extension.
std::string base_name(std::string path)
{
    // The size test keeps a lone "/" from being emptied here; its base then comes out empty and
    // the fallback name is used. "out/run.v2.jsonl/" gives "run.v2", as only the last extension
    // goes.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const std::size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    // A dot in first place begins a hidden name, not an extension, so ".suite" stays whole.
    if (dot != std::string::npos && dot > 0) {
        base.erase(dot);
    }
    return base.empty() ? "spectcmp-batch" : base;
}



// The command line's checks and level settings, for every pair: a pair's
// own length tolerance and level tolerance win.
void add_checks(const BatchOptions& options, Suite* suite)
{
    for (BatchCase& pair : suite->cases) {
        pair.checks.strict = pair.checks.strict || options.strict;
        // The flag and its tolerance move together, and only into a pair without a length check of
        // its own.
        if (!pair.checks.check_length && options.check_length) {
            pair.checks.check_length = true;
            pair.checks.tolerance_ns = options.tolerance_ns;
        }
        // Saved first because the next line replaces the whole settings struct. A negative value
        // means the pair set none: with 1 on the command line, a pair's own 0.5 stays 0.5 and a
        // pair at -1 gets 1.
        const double own = pair.levels.tolerance_db;
        pair.levels = options.levels;
        if (own >= 0) {
            pair.levels.tolerance_db = own;
        }
    }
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
    if (!shard_from_environment(shard, &engine, &error)) {
        complain(mode + error);
        return false;
    }
    // An empty engine name after a successful call means no shard variables were found; that is an
    // error for "required" but merely reported through none_found for "auto".
    if (engine.empty() && options.shard_mode == kShardRequired) {
        complain(mode + "no shard variables are set (GTEST_SHARD_INDEX and GTEST_TOTAL_SHARDS, CI_NODE_INDEX and "
                        "CI_NODE_TOTAL, or SLURM_ARRAY_TASK_ID, _MIN and _COUNT)");
        return false;
    }
    *none_found = engine.empty();
    return true;
}

bool load_suite(const BatchOptions& options, Suite* suite)
{
    std::string error;
    if (options.dirs) {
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
    parse_manifest(text, standard_input ? "" : folder_of(options.manifest), &suite->cases, &errors,
                   with_levels(options.levels) || options.merge);
    // Only the printing is capped: with 23 bad lines, 20 are shown, then "3 more bad lines not
    // shown", and the closing message still counts 23. One bad line is enough to refuse the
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
    suite->digest = manifest_digest(text);
    add_checks(options, suite);
    return true;
}
