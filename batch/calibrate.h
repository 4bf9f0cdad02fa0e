#ifndef SPECTCMP_BATCH_CALIBRATE_H
#define SPECTCMP_BATCH_CALIBRATE_H

#include "batch/command_line.h"

// spectcmp-batch --calibrate: for each pair of a manifest of known-good
// pairs, every margin from -1 to 32 at which spectcmp would pass it (as
// ranges, with the drop that passes) and the smallest; over the suite, the
// smallest margin that passes every pair, or the pairs that conflict, each
// with its explanation at the margin most pairs pass at (tool/explain.h). A
// table on standard output, and with --json the same as JSON Lines.
// Returns 0 when some margin passes every pair, 1 when none does, 2 for a
// bad manifest or output that could not be written.
int run_calibration(const BatchOptions& options);

#endif
