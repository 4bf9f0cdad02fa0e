#ifndef SPECTCMP_BATCH_REPORTS_H
#define SPECTCMP_BATCH_REPORTS_H

// The reports the command line names (--junit, --json, --report): planned,
// begun before anything runs, and written from the results at the end, the
// same for a run and a merge.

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

// The outputs of a run, in the order they are checked against the inputs:
// the reports, then the log (in `log_paths`, by the suite's position) of
// each pair `selected`.
std::vector<PlannedOutput> planned_outputs(const BatchOptions& options, const std::vector<std::size_t>& selected,
                                           const std::vector<std::string>& log_paths);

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
