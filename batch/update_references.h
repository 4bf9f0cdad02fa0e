#ifndef SPECTCMP_BATCH_UPDATE_REFERENCES_H
#define SPECTCMP_BATCH_UPDATE_REFERENCES_H

#include "batch/command_line.h"

// spectcmp-batch --update-references: compares the suite (the shard), then
// writes file B's content over file A for every pair that failed on its
// scores ("failed", "failed (length)"), so that the next run passes. Pairs
// that passed, erred, were not compared, were mismatched by a check, or are
// known-bad copies are never touched. A reference is refused, and left as
// it is, when it is a symbolic link or no regular file, when file B is no
// regular file, when file B differs from it in container or sample format,
// in sample rate or in channel count (a reference keeps what it is), and
// when another pair of the suite names the same file A (both are named).
// Each reference is replaced whole (replace_with_copy, batch/output_file.h):
// a kill at any point leaves it old or new, never cut. One line per
// reference:
//   updated  PATH_A  from PATH_B  (NAME: failed)
//   would update  PATH_A  from PATH_B  (NAME: failed)       (--dry-run)
//   refused  PATH_A  (NAME: failed): why
// then
//   summary: 14 pairs, 2 failed on their scores: 1 reference updated, 1 refused
// Returns 0 when every update was made (or would be), 1 when any was
// refused, 2 for a bad manifest, folder or shard, or output that could not
// be written; 128 + the signal's number when SIGINT or SIGTERM stopped it
// (no reference is begun after it).
int run_update_references(const BatchOptions& options);

#endif
