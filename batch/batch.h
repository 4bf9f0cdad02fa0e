#ifndef SPECTCMP_BATCH_BATCH_H
#define SPECTCMP_BATCH_BATCH_H

#include <cstddef>
#include <string>
#include <vector>

#include "batch/batch_case.h"
#include "batch/case_result.h"
#include "batch/command_line.h"
#include "batch/folder_lock.h"
#include "batch/output_checks.h"
#include "batch/output_file.h"
#include "batch/picture_spool.h"
#include "batch/shard_results.h"

// The whole run: reads the suite, selects the shard, runs its pairs, prints
// their lines and the summary, writes the logs and the reports. Returns the
// exit status: 0 every pair passed (or, a known-bad copy, failed as
// expected), 1 any failed or erred (or a known-bad copy passed), 2 a bad manifest,
// folder or environment, or an output that would replace an input or
// another output (nothing run then), or output that could not be written;
// 128 + the signal's number when SIGINT, SIGTERM or SIGHUP stopped the run
// (its reports are written then, every pair that did not finish not run;
// the same after a reader of standard output went away, with 2).
int run_batch(const BatchOptions& options);

// Reads the suite (a manifest, or two folders) and says why on the error
// stream when it cannot; false then.
bool load_suite(const BatchOptions& options, Suite* suite);

// `wanted` jobs, or fewer when the open-file limit cannot serve them all.
int usable_jobs(int wanted);

// The shard to run: the one given, the environment's (--shard auto, or
// required), or the whole suite; `none_found` tells that --shard auto
// found no shard variables. False after saying why on the error stream
// when the variables are bad, or --shard required finds none.
bool choose_shard(const BatchOptions& options, Shard* shard, bool* none_found);

// "spectcmp-batch: MESSAGE" on the error stream, its names and paths shown
// as the lines show them.
void complain(const std::string& message);

// The whole file `path` ("-": standard input); false, with the system's
// text in `error`, when it cannot be read.
bool read_whole(const std::string& path, std::string* text, std::string* error);

// What is left to read from `fd`, appended to `text` (a read a signal cut
// short is made again); false, with the system's text in `error`, when a
// read fails. The descriptor stays open.
bool read_to_end(int fd, std::string* text, std::string* error);

// The reports the options name (--junit, --json, --report: the page and
// its results for a merge), in the order they are checked against the
// inputs.
std::vector<PlannedOutput> planned_reports(const BatchOptions& options);

// The lock of the --report folder (made when it is not there), taken
// before anything is written there; false after saying why (another run or
// merge writes it).
bool lock_report_folder(const BatchOptions& options, FolderLock* lock);

// The new files of the --junit and --json reports, made before anything
// runs (none for an option not given); false after saying why, with
// neither left.
bool begin_reports(const BatchOptions& options, OutputFile* junit, OutputFile* json);

// Gives the report its name when it was all `written`; false after saying why.
bool finish_report(OutputFile* report, bool written);

// Writes the reports of `results` (those of the pairs `selected`) that the
// options ask for: the JUnit and JSON files begun as `junit` and `json`,
// the page and its results for a merge (`run` says what ran). False after
// saying why on the error stream when one could not be written. The
// pictures that `spool` holds (of result i, in its slot i) are taken from
// it one pair at a time.
bool write_reports(const BatchOptions& options, const Suite& suite, const std::vector<std::size_t>& selected,
                   const std::vector<CaseResult>& results, const ShardRun& run, OutputFile* junit,
                   OutputFile* json, const PictureSpool* spool = nullptr);

// The spool of a run's or a merge's pictures, in the --report folder (or
// in the folder it is to be made in); without --report, or when the spool
// cannot be made there, the pictures stay in memory.
void open_picture_spool(const BatchOptions& options, std::size_t slots, PictureSpool* spool);

#endif
