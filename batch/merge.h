#ifndef SPECTCMP_BATCH_MERGE_H
#define SPECTCMP_BATCH_MERGE_H

// spectcmp-batch --merge --manifest MANIFEST [--run-id ID] [--junit F]
// [--json F] [--report DIR] SHARD_DIR...: the report folders that the shards of one
// manifest wrote (each with its results for a merge, batch/shard_results.h)
// joined into the whole suite's reports, as one run of the manifest on one
// machine would have written them: every pair's line in suite order, the
// summary, the JUnit and JSON Lines files and the report page with every
// failing pair's explanation and pictures. The time is the sum of the
// shards' times.
//
// Every pair of the manifest must be in exactly one folder, and every
// folder of this manifest (its digest), of one run (--run-id's, when
// given; else every folder's run the same, no run id counting as a run of
// its own), with the same checks, holding only pairs of its own shard, each
// result as the manifest says (batch/merge_checks.h) and within the bounds
// of batch/shard_results.h: otherwise nothing is written, and the messages
// name the pairs and the folders. A pair that an interrupted shard did not
// run is "not run", and has no line, as in the shard's own output.
//
// Returns the exit status: 0 every pair passed (or failed as expected), 1
// any did not (a pair not run included), 2 a missing, duplicated or
// foreign pair or folder, folders of other runs, a result that disagrees
// with the manifest or passes a bound, an output that is an input, a
// report that could not be written, or too little memory.

#include "batch/command_line.h"

int run_merge(const BatchOptions& options);

#endif
