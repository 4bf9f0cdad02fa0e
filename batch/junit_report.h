#ifndef SPECTCMP_BATCH_JUNIT_REPORT_H
#define SPECTCMP_BATCH_JUNIT_REPORT_H

// The JUnit XML report (tests/junit.xsd has its shape). Its first line is
// the XML declaration alone, and the rest is one <testsuite>, so the files
// of several shards merge into one <testsuites> by dropping their first
// lines:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <testsuite name="SUITE" tests="3" failures="1" errors="1" skipped="0" time="0.052" timestamp="2026-05-01T10:00:00">
//     <testcase name="NAME" classname="SUITE" time="0.012">
//       <failure message="failed" type="failed">drop 9  max_diff 26 ...</failure>
//       <system-out>verdict: failed
//   expect: pass
//   drop: 9 ...                                 the facts of the deciding attempt
//
//   explain: verdict: failed at margin 16 (drop 9)
//   explain: ...                                an explained pair's explanation
//
//   levels: ...                                 the level comparison, when the pair ran one
//
//   the log's last lines</system-out>
//     </testcase>
//   </testsuite>
//
// A testcase holds only what Jenkins' xUnit schema allows there (no
// <properties>): the pair's facts are lines "name: value" at the top of its
// system-out, which every pair has (verdict and expect always, for a pair
// not run or timed out too). A pass has no <failure>, nor has a known-bad
// copy that failed (expected-fail: a success of the suite, its facts say so
// with verdict expected-fail and expect fail); failed, failed-length,
// mismatched (its check in the facts), missing-output and unexpected-pass
// have a <failure> whose message is the verdict line (for unexpected-pass
// "passed, but is expected to fail (margin M, drop D)"), or for an
// explained pair its explanation's summary and severity; open-error and
// read-error an <error> whose message is the ERROR line, timed-out one
// whose message is "timed out after N s"; a pair not run (a signal ended
// the run first) has <skipped message="not run: interrupted"/>, counted in
// the testsuite's `skipped`. Names, paths and messages are shown as the
// lines show them (visible_text in batch/text_escape.h).

#include <cstdio>
#include <string>
#include <vector>

#include "batch/batch_case.h"
#include "batch/case_result.h"

// Writes the report of the pairs `cases[selected[i]]` with results
// `results[i]`, in that order. False when it could not all be written.
bool write_junit(std::FILE* out, const std::string& suite_name, const std::vector<BatchCase>& cases,
                 const std::vector<std::size_t>& selected, const std::vector<CaseResult>& results,
                 double seconds);

#endif
