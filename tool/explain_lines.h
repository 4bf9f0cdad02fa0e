#ifndef SPECTCMP_TOOL_EXPLAIN_LINES_H
#define SPECTCMP_TOOL_EXPLAIN_LINES_H

// The explanation as spectcmp --explain prints it, after the run's usual
// output: lines that each begin with "explain: " and a key (spectcmp(1)
// lists them):
//
//   explain: verdict: failed at margin 16 (drop 9)
//   explain: severity: passes at >= 28 (drop 0)
//   explain: summary: bins 6-15 (8.3-20.7 kHz) counted in A in 62% of windows, in B in 3%
//   explain: cause: ...                       (only after a "failed (length)" that earlier drops' scores caused)
//   explain: attempt: drop 0 to its end: 1941 windows, max_diff 28, file A ran out
//   explain: first-over: block 40 (0.029 s), scoreA 20, scoreB 3
//   explain: spans: 3, 812 windows (0.589 s) over the margin: blocks 40-702 (0.029-0.512 s), ...
//   explain: bins: 44100 Hz, 1 channel: bin j is j * 44100 / 32 Hz (bins j and 32-j alike)
//   explain: bin 6/26 (8.3 kHz): A 62%, B 3%            (one line per folded bin, 0 to 16)
//   explain: means-a: block 40: 12.4 -3.1 ...           (32 means, bins 0 to 31)
//   explain: means-b: block 40: ...

#include <string>

#include "tool/explain.h"

constexpr const char kExplainPrefix[] = "explain: ";

// Every line of the explanation of a comparison that did not pass.
std::string explanation_lines(const Explanation& e);

// The one line for a comparison that passed: "explain: verdict: passed on
// drop 0 at margin 2: nothing to explain".
std::string passed_explanation_line(int drop, int margin);

// The one line for a comparison a check failed before any attempt:
// "explain: verdict: mismatched at margin 2: sample rates differ: 44100 Hz
// and 48000 Hz (a check, not the scores)".
std::string mismatched_explanation_line(const std::string& check, int margin);

// "blocks 40-702 (0.029-0.512 s)", "block 40 (0.029 s)"; without seconds
// when file A's rate is not known.
std::string span_text(const Explanation& e, const WindowSpan& span);

// "failed at margin 16 (drop 9)", "failed (length) at margin 1 (drop 1)",
// "open error at margin 2 (drop 0)".
std::string explained_verdict_text(const Explanation& e);

#endif
