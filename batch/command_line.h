#ifndef SPECTCMP_BATCH_COMMAND_LINE_H
#define SPECTCMP_BATCH_COMMAND_LINE_H

// The command line of spectcmp-batch:
//   spectcmp-batch [OPTIONS] MANIFEST
//   spectcmp-batch [OPTIONS] --dirs REF_DIR OUT_DIR --margin M
//   spectcmp-batch --calibrate [-j N] [--json FILE] [CHECKS] [LEVELS] MANIFEST
//   spectcmp-batch --update-references [--dry-run] [-j N] [--shard ...] [--timeout S] [CHECKS]
//                  MANIFEST | --dirs REF_DIR OUT_DIR --margin M
//   spectcmp-batch --merge --manifest MANIFEST [--run-id ID] [--junit FILE] [--json FILE] [--report DIR]
//                  SHARD_DIR...
//   spectcmp-batch --help | -h | --version
// Options take their value as the next argument or after '=' (--jobs=4);
// -j also as -j4. "--" ends the options.

#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch_case.h"
#include "batch/shard.h"

enum ShardMode {
    kShardWhole,  // no --shard: the whole suite
    kShardGiven,  // --shard K/N
    kShardAuto,   // --shard auto: from the environment, the whole suite without it
    kShardRequired,  // --shard required: from the environment, which must give it
};

struct BatchOptions {
    bool help = false;
    bool version = false;
    std::string manifest;  // "-" is standard input
    bool calibrate = false;  // --calibrate: which margins pass, not a verdict
    bool dirs = false;
    std::string ref_dir;
    std::string out_dir;
    int margin = 0;        // --margin, for --dirs
    int jobs = 0;          // 0: the number of processors
    std::string logs_dir;  // --logs DIR or --quiet-logs DIR
    bool quiet_logs = false;  // --quiet-logs: the logs without their score lines
    std::string junit_path;
    std::string json_path;
    std::string report_dir;  // --report DIR: DIR/index.html
    int timeout = 0;       // --timeout SECONDS for each pair; 0: none
    ShardMode shard_mode = kShardWhole;
    Shard shard{0, 1};
    // The checks for every pair (--strict, --length-tolerance); a pair's
    // own length-tolerance in the manifest wins.
    bool strict = false;
    bool check_length = false;
    std::int64_t tolerance_ns = 0;
    // --levels DB and the level options, for every pair (a pair's own
    // levels=DB wins); a tolerance below 0: no --levels.
    LevelsSettings levels = no_levels();
    std::vector<std::string> expect_fail;  // --dirs --expect-fail PATTERN, each as given
    bool match_stem = false;               // --dirs --match-stem: paired by name without the extension
    bool update_references = false;        // --update-references: file B's content over file A ...
    bool dry_run = false;                  // ... or, with --dry-run, only what would change
    bool merge = false;                    // --merge: the shards' report folders joined (`manifest`
    std::vector<std::string> shard_dirs;   // from --manifest) into the whole suite's reports
    // --run-id ID: the run whose shard this run is (else the engine's job
    // id, batch/shard.h), or the one run whose folders a merge takes ("": none given).
    std::string run_id;
};

// False, with `error` saying what is wrong in one line, for a bad command line.
bool parse_command_line(int argc, char** argv, BatchOptions* options, std::string* error);

// The text of --help.
const char* usage_text();

// The options parse_command_line knows, from its table (but --help, -h and
// --version, which stand alone): each name, its other name ("" for none),
// and whether it takes a value.
struct OptionSummary {
    std::string name;
    std::string other_name;
    bool takes_value;
};
std::vector<OptionSummary> option_summaries();

#endif
