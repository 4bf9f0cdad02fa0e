#ifndef SPECTCMP_BATCH_RUN_H
#define SPECTCMP_BATCH_RUN_H

#include "batch/command_line.h"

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

#endif
