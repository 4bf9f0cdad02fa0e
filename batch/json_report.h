#ifndef SPECTCMP_BATCH_JSON_REPORT_H
#define SPECTCMP_BATCH_JSON_REPORT_H

// The JSON Lines report: one object per pair, in suite order, each on one
// line. Every string is the text as the lines show it (visible_text in
// batch/text_escape.h). The keys (null where a figure does not apply or is not known):
//   index        the pair's position in the suite, from 0
//   line         its manifest line (null for --dirs)
//   name, margin (the number as read), verdict (passed, failed,
//   failed-length, open-error, read-error, mismatched, missing-output,
//   timed-out, "not run"; for a known-bad copy expected-fail or
//   unexpected-pass), expect (the pair's expectation, "pass" or "fail",
//   for a pair not run too), status (0 or 1, as spectcmp's; null for a pair not
//   run), message (the verdict line: "mismatched: ..." for a check that
//   failed, "passed, but is expected to fail (margin M, drop D)" for an
//   unexpected pass), attempts, drop, max_diff,
//   exceeded_block, exceeded_seconds, exceeded_drop (where the margin was
//   exceeded: a failing pair's first window over it on the explained
//   attempt, else the deciding attempt's), rate_differs, channels_differ,
//   mismatch (either of them), error_file ("A" or "B"), error (libsndfile's
//   text), lines (of the log), seconds (wall time of the pair), log (its
//   file, or null)
//   file_a, file_b  {path, format (SF_INFO's, as "0x010002"), container,
//                    encoding, rate, channels, frames, seconds}; all but
//                    path null unless both files opened
//   explanation  a failing pair's, a known-bad copy's that failed too (null
//                for the others): margin, severity,
//                summary, cause, smallest_passing, passing_drop, why,
//                passes_above, passing [{from, to, drop}],
//                length_after_scores, drop (the attempt explained),
//                attempt_end, windows, max_diff, first_over {block,
//                seconds, score_a, score_b}, spans {count, windows,
//                seconds, kept [{first_block, last_block, from_seconds,
//                to_seconds}], the first 100}, frequencies {rate,
//                channels, per_channel, basis}, bins [32 of {bin, hz, mix,
//                windows_a, windows_b, share_a, share_b}], folded [17 of
//                the same with "bins": "6/26"], means {block, a [32], b
//                [32]}

#include <cstdio>
#include <vector>

#include "batch/batch_case.h"
#include "batch/case_result.h"

// Writes one line per pair `cases[selected[i]]` with result `results[i]`.
// False when it could not all be written.
bool write_json_lines(std::FILE* out, const std::vector<BatchCase>& cases, const std::vector<std::size_t>& selected,
                      const std::vector<CaseResult>& results);

#endif
