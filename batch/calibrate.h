#ifndef SPECTCMP_BATCH_CALIBRATE_H
#define SPECTCMP_BATCH_CALIBRATE_H

#include "batch/command_line.h"

// spectcmp-batch --calibrate: for each pair of a manifest, every margin
// from -1 to 32 at which spectcmp would pass it (as ranges, with the drop
// that passes) and the smallest, with the pair's checks (a pair that breaks
// one passes at none). Over a suite of known-good pairs, the smallest margin
// that passes every pair, or the pairs that conflict, each with its
// explanation at the margin most pairs pass at (tool/explain.h); over a
// suite with known-bad pairs (EXPECT fail) too, the margins that pass every
// good pair and fail every bad one, with the middle of the widest range
// suggested, or the overlap: the smallest margin that passes every good
// pair, the bad pairs that pass at it (each with its own smallest) or err,
// and the margin that misclassifies the fewest. A table on standard output,
// and with --json the same as JSON Lines. Returns 0 when some margin passes
// every pair (and fails every bad one), 1 when none does, 2 for a bad
// manifest or output that could not be written.
int run_calibration(const BatchOptions& options);

#endif
