#ifndef SPECTCMP_BATCH_SUITE_H
#define SPECTCMP_BATCH_SUITE_H

// The suite a command line names, and the shard of it to run.

#include "batch/batch_case.h"
#include "batch/command_line.h"
#include "batch/shard.h"

// Reads the suite (a manifest, or two folders) and says why on the error
// stream when it cannot; false then.
bool load_suite(const BatchOptions& options, Suite* suite);

// The shard to run: the one given, the environment's (--shard auto, or
// required), or the whole suite; `none_found` tells that --shard auto
// found no shard variables. False after saying why on the error stream
// when the variables are bad, or --shard required finds none.
bool choose_shard(const BatchOptions& options, Shard* shard, bool* none_found);

#endif
