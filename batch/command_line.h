#ifndef SPECTCMP_BATCH_COMMAND_LINE_H
#define SPECTCMP_BATCH_COMMAND_LINE_H

// The command line of spectcmp-batch:
//   spectcmp-batch [OPTIONS] MANIFEST
//   spectcmp-batch [OPTIONS] --dirs REF_DIR OUT_DIR --margin M
//   spectcmp-batch --calibrate [-j N] [--json FILE] MANIFEST
//   spectcmp-batch --help | -h | --version
// Options take their value as the next argument or after '=' (--jobs=4);
// -j also as -j4. "--" ends the options.

#include <string>

#include "batch/shard.h"

enum ShardMode {
    kShardWhole,  // no --shard: the whole suite
    kShardGiven,  // --shard K/N
    kShardAuto,   // --shard auto: from the environment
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
    std::string logs_dir;
    std::string junit_path;
    std::string json_path;
    std::string report_dir;  // --report DIR: DIR/index.html
    int timeout = 0;       // --timeout SECONDS for each pair; 0: none
    ShardMode shard_mode = kShardWhole;
    Shard shard{0, 1};
};

// False, with `error` saying what is wrong in one line, for a bad command line.
bool parse_command_line(int argc, char** argv, BatchOptions* options, std::string* error);

#endif
