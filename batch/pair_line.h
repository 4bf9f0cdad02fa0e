#ifndef SPECTCMP_BATCH_PAIR_LINE_H
#define SPECTCMP_BATCH_PAIR_LINE_H

// The lines on standard output: one per finished pair, then the summary.
//
//   VERDICT  NAME  drop D  max_diff X[  exceeded at block N (S s) of drop E][  file A|B: REASON]
//       [  SEVERITY  SUMMARY[  CAUSE]][  mismatch: ...]
//
// VERDICT padded to 14 characters (15 in a suite with known-bad copies,
// for "unexpected-pass") and NAME to the longest name of the run (at most
// 40 characters), fields separated by two spaces. S is the time in
// file A, at its rate and channel count, of the first value of block N,
// with three decimals; N is the first window over the margin on attempt
// E, the one the explanation explains (drop 0, or the drop that passes at
// the smallest margin), for a failing pair; else the deciding attempt's
// (E = D). A failing pair, a known-bad copy that failed too, adds its
// explanation's severity ("passes at >= 21 (drop 0)"), summary and, when
// file B's end ended a search that the scores had failed, that cause
// (tool/explain.h). "max_diff X" is left out when the deciding attempt
// did not open both files; "missing-output  NAME  no output file 'PATH'"
// for --dirs; "open-error  NAME  file A: not a regular file (a FIFO)" for
// a file there that is no regular file; "timed-out  NAME  timed out after
// N s" for a pair stopped by --timeout: the figures are left out of a pair
// that was not run or did not finish. The mismatch field: "rate 8000 vs
// 44100 Hz", "channels 1 vs 2", or both separated by ", ". Names, paths and
// reasons are shown as visible_text has them (batch/text_escape.h), so
// that no name can split a line or reach the terminal's controls. A pair
// that a check failed has what the check says in place of the figures
// ("mismatched  NAME  sample rates differ: 44100 Hz and 48000 Hz"); a
// known-bad copy that passed has its figures, then its message
// ("unexpected-pass  NAME  drop 0  max_diff 3  passed, but is expected to
// fail (margin 18, drop 0)").

#include <cstddef>
#include <string>
#include <vector>

#include "batch/batch_case.h"
#include "batch/case_result.h"
#include "batch/shard.h"

// The width NAME is padded to for these cases.
std::size_t name_width(const std::vector<BatchCase>& cases, const std::vector<std::size_t>& selected);

std::string pair_line(const BatchCase& pair, const CaseResult& result, std::size_t width,
                      std::size_t verdict_width = kVerdictWidth);

// Whether any pair of the suite is a known-bad copy: its lines and summary
// then show expected failures.
bool suite_expects_failures(const std::vector<BatchCase>& cases);

// "rate 8000 vs 44100 Hz, channels 1 vs 2", or "" when nothing differs.
std::string mismatch_text(const CaseResult& result);

// The figures of the deciding attempt, as in the pair's line:
// "drop 9  max_diff 26  exceeded at block 40 (0.160 s) of drop 0".
std::string figures_text(const CaseResult& result);

struct Totals {
    std::size_t pairs = 0;
    std::size_t passed = 0;
    std::size_t expected = 0;    // known-bad copies that failed: expected-fail
    std::size_t failed = 0;      // failed, failed-length, mismatched, missing-output, unexpected-pass
    std::size_t erred = 0;       // open-error, read-error, timed-out
    std::size_t not_run = 0;     // a signal ended the run first
    std::size_t mismatched = 0;  // files that differ in rate or channels, or a check failed
    std::size_t unmatched = 0;   // --dirs: outputs without a reference
    // Shown in the summary: the expected failures (the suite has known-bad
    // copies), and that --shard auto found no shard variables.
    bool expectations = false;
    bool no_shard_variables = false;
};

Totals count_totals(const std::vector<CaseResult>& results, std::size_t unmatched);

// After the pairs' lines:
//   unmatched output: PATH                  (--dirs, one line each)
//   time: 1.234 s with 8 jobs, shard 1/4 (30 of 120 pairs)
//   summary: 30 pairs, 27 passed, 2 failed, 1 erred, 0 mismatched, 0 unmatched
// and ", 12 not run" after it when a signal ended the run. In a suite with
// known-bad copies ", 4 failed as expected" follows "passed"; when --shard
// auto found no shard variables, "; no shard variables were found: the
// whole suite ran" ends the line. The summary's counts of the shards of a
// suite add up to its own.
// The summary line alone, without its line break.
std::string summary_counts(const Totals& totals);

// The line before the time line of a run that a stop signal ended:
// "interrupted by SIGTERM: 12 of 30 pairs not run". `signals` are the
// signals' numbers (SIGINT, SIGTERM; another is "a signal"), named in
// their order and joined by " and " (a merge of shards stopped by both).
std::string interrupted_line(const std::vector<int>& signals, const Totals& totals);

std::string summary_lines(const Totals& totals, const std::vector<std::string>& unmatched, double seconds,
                          int jobs, const Shard& shard, std::size_t suite_pairs);

#endif
