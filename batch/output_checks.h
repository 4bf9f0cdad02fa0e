#ifndef SPECTCMP_BATCH_OUTPUT_CHECKS_H
#define SPECTCMP_BATCH_OUTPUT_CHECKS_H

// Before anything is written, the files a run would write are checked
// against what it reads and against each other: an output that is the
// manifest, a pair's file A or file B, or another output of the run is a
// usage error (status 2). Two names are one file when both exist and have
// one device and inode (an output that is a symbolic link counts as the
// link, which is replaced, unless it is written in place: then as what it
// names), and when their normalised absolute paths are equal. With a
// report page, no input may be a plot of its plots folder (N.svg there is
// the runner's: a stale one is removed).

#include <string>
#include <vector>

#include "batch/batch_case.h"

struct PlannedOutput {
    std::string path;
    std::string label;   // how the message names it: "--json 'r.jsonl'", "the log 'logs/x.log'"
    bool given = false;  // named on the command line (see output_file.h)
};

// False, with `error` saying what clashes in one line, when an output of
// `outputs` is an input of `suite` (or `manifest`, unless empty or "-") or
// another output, or, with `plots_dir` not empty, an input or an output is a
// plot N.svg in that folder.
bool check_outputs(const std::string& manifest, const Suite& suite, const std::vector<PlannedOutput>& outputs,
                   const std::string& plots_dir, std::string* error);

// Whether `name` is a plot's file name of the report's plots folder: N.svg,
// N a decimal number without leading zeros.
bool is_plot_name(const std::string& name);

#endif
