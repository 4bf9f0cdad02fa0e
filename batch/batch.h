#ifndef SPECTCMP_BATCH_BATCH_H
#define SPECTCMP_BATCH_BATCH_H

#include "batch/batch_case.h"
#include "batch/command_line.h"

// The whole run: reads the suite, selects the shard, runs its pairs, prints
// their lines and the summary, writes the logs and the reports. Returns the
// exit status: 0 every pair passed (or, a known-bad copy, failed as
// expected), 1 any failed or erred (or a known-bad copy passed), 2 a bad manifest,
// folder or environment, or an output that would replace an input or
// another output (nothing run then), or output that could not be written;
// 128 + the signal's number when SIGINT or SIGTERM stopped the run (its
// reports are written then, every pair that did not finish not run).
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

#endif
