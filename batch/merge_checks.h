#ifndef SPECTCMP_BATCH_MERGE_CHECKS_H
#define SPECTCMP_BATCH_MERGE_CHECKS_H

// What a merge holds a shard's result against: the manifest, which says
// what each pair expects and checks, not the results. A result that says
// otherwise is refused, and so is the whole merge.
//
// A pair's result must expect what its manifest line expects (a pair not
// run may also expect nothing), at its margin; a check
// that failed must be the one that the pair's checks (its manifest line's,
// then its shard's --strict and --length-tolerance) fail on the files'
// facts, and a result that no check failed must be one they let through;
// a known-bad copy that passed says so in the runner's words.

#include <string>

#include "batch/batch_case.h"
#include "batch/case_result.h"
#include "batch/shard_results.h"

// Whether `r`, which the folder of `run` holds for `pair`, agrees with
// the manifest; when not, `why` says how ("expects a failure where the
// manifest expects a pass").
bool result_agrees_with_manifest(const BatchCase& pair, const ShardRun& run, const CaseResult& r, std::string* why);

#endif
