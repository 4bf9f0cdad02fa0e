#ifndef SPECTCMP_TOOL_RESULT_FIELDS_H
#define SPECTCMP_TOOL_RESULT_FIELDS_H

// The fields of an explanation (tool/explain.h), described once: what each
// is, and under which names the outputs carry it. results.jsonl takes its
// keys from here (result_field()), and tests hold every output, the structs
// and the documentation to this table (tests/result_fields_test.cpp,
// tests/python): the batch runner's result lines, results.jsonl and its
// merge, its JSON Lines report, its JUnit facts, its page's data, the C
// API's spectcmp_explanation and the Python module's Explanation. A pair's
// result has a table of its own (batch/result_fields.h).
//
// Adding a field: a member of Explanation, a row here (its names in each
// output, "" where it is not carried), the code that writes and reads it
// in each output the row names, and its words in the manual pages
// (spectcmp-batch(1), spectcmp-api(3)) and Python's docstring.
//
// One row: X(member, type, unit, meaning, results, lines, junit, page, line, c, python)
//   member   Explanation's member
//   type     integer, real, flag, text, margin (an integer from -1 to 33),
//            or what the member holds in more than one value
//   unit     "s" (seconds of file A), "block", "window", "drop", or ""
//   meaning  what it says
//   results  its key in results.jsonl's "explanation" object (the other
//            values of a field held in several: MEMBER_PART, as
//            calibration_error)
//   lines    its path in the JSON Lines report's "explanation" object
//            ("first_over.seconds": member "seconds" of object "first_over")
//   junit    the fact's name in a JUnit testcase's system-out
//   page     its key in the page's data of a pair
//   line     its form in the pair's result line, "%" standing for its value
//            as results.jsonl has it
//   c        its members of spectcmp_explanation
//   python   its attributes of spectcmp.Explanation
// Each output's names are separated by spaces where it shows the field in
// more than one value.
#define SPECTCMP_EXPLANATION_FIELDS(X)                                                                             \
    X(explained, "flag", "", "the rest holds (the explanation ran to its end)", "", "", "", "", "",                \
      "explained", "")                                                                                             \
    X(margin, "integer", "", "the comparison's margin", "margin", "margin", "", "", "", "margin", "")              \
    X(verdict, "outcome and drop", "drop", "what spectcmp does at that margin, as the search ends", "verdict",     \
      "", "", "", "", "", "")                                                                                      \
    X(calibration, "outcome and drop per margin", "drop", "the search replayed for every margin from -1 to 32",    \
      "calibration", "passing why", "", "", "", "", "")                                                            \
    X(smallest_passing, "margin", "", "the smallest margin that passes (33: none does)", "smallest_passing",       \
      "smallest_passing", "smallest_passing_margin", "sev", "", "smallest_margin", "smallest_margin")              \
    X(passing_drop, "integer", "drop", "the drop that passes there, or -1", "passing_drop", "passing_drop",        \
      "passing_drop", "", "", "smallest_drop", "smallest_drop")                                                    \
    X(passes_above, "flag", "", "every margin from smallest_passing up passes", "passes_above", "passes_above",    \
      "", "", "", "passes_above", "passes_above")                                                                  \
    X(severity, "text", "", "how badly, in words: \"passes at >= 21 (drop 0)\"", "severity", "severity",           \
      "severity", "severity", "%", "severity", "severity")                                                         \
    X(drop, "integer", "drop", "the attempt explained, compared to its end", "drop", "drop", "explained_drop",     \
      "", "", "drop", "drop")                                                                                      \
    X(compared, "flag", "", "both files opened: what follows holds", "compared", "", "", "", "", "compared",       \
      "compared")                                                                                                  \
    X(attempt_end, "outcome", "", "how that attempt ended", "attempt_end", "attempt_end", "", "", "", "", "")      \
    X(ended_with_b, "flag", "", "it ended as file B ran out, within the length tolerance", "ended_with_b",         \
      "attempt_end", "", "", "", "", "")                                                                           \
    X(error_input, "character", "", "for an error: 'A' or 'B'", "error_input", "", "", "", "", "", "")             \
    X(error_text, "text", "", "for an error: libsndfile's words", "error_text", "", "", "", "", "", "")            \
    X(facts_a, "format, rate, channels, frames", "", "what libsndfile says of file A", "facts_a", "", "", "",      \
      "", "", "")                                                                                                  \
    X(facts_b, "format, rate, channels, frames", "", "what libsndfile says of file B", "facts_b", "", "", "",      \
      "", "", "")                                                                                                  \
    X(seconds_known, "flag", "", "file A has a rate: the seconds hold", "seconds_known", "", "", "", "", "",       \
      "")                                                                                                          \
    X(windows, "integer", "window", "the windows the attempt scored", "windows", "windows", "", "", "",            \
      "windows", "windows")                                                                                        \
    X(max_diff, "integer", "", "the attempt's largest difference of scores, to its end", "max_diff",               \
      "max_diff", "explained_max_diff", "", "", "max_diff", "max_diff")                                            \
    X(first_over, "integer", "block", "the first window over the margin, or -1", "first_over",                     \
      "first_over.block means.block", "first_over_block", "", "", "first_block", "first_block")                    \
    X(first_over_seconds, "real", "s", "where in file A that block starts, or -1", "first_over_seconds",           \
      "first_over.seconds", "first_over_seconds", "", "", "first_seconds", "first_seconds")                        \
    X(first_over_a, "integer", "", "file A's score there", "first_over_a", "first_over.score_a", "", "", "",       \
      "first_score_a", "first_scores")                                                                             \
    X(first_over_b, "integer", "", "file B's score there", "first_over_b", "first_over.score_b", "", "", "",       \
      "first_score_b", "first_scores")                                                                             \
    X(spans, "integer", "", "runs of windows over the margin", "spans", "spans.count", "spans_over_margin", "",    \
      "", "spans", "span_count")                                                                                   \
    X(over_windows, "integer", "window", "windows over the margin in all", "over_windows", "spans.windows",        \
      "windows_over_margin", "", "", "over_windows", "over_windows")                                               \
    X(over_seconds, "real", "s", "and their blocks' length in file A (0 without a rate)", "over_seconds",          \
      "spans.seconds", "seconds_over_margin", "", "", "over_seconds", "over_seconds")                              \
    X(kept_spans, "list of first and last blocks", "block", "the first 100 runs over the margin", "kept_spans",    \
      "spans.kept", "", "", "", "kept_spans span", "spans")                                                        \
    X(length_after_scores, "flag", "", "\"failed (length)\" ended a search the scores had failed",                 \
      "length_after_scores", "length_after_scores", "", "", "", "length_after_scores", "length_after_scores")      \
    X(cause, "text", "", "that in words, or \"\"", "cause", "cause", "cause", "", "%", "cause", "cause")           \
    X(basis, "rate, channels, per channel", "", "what the bins stand for: file A's rate and channels", "basis",    \
      "frequencies", "", "", "", "rate channels per_channel bin_hz", "rate channels per_channel")                  \
    X(counted_a, "32 integers", "window", "windows in which bin j counted in file A", "counted_a", "bins", "",     \
      "", "", "counted_a", "bins")                                                                                 \
    X(counted_b, "32 integers", "window", "windows in which bin j counted in file B", "counted_b", "bins", "",     \
      "", "", "counted_b", "bins")                                                                                 \
    X(folded_a, "17 integers", "window", "... bin j or 32 - j, in file A", "folded_a", "folded", "", "", "",       \
      "folded_a folded_name", "folded")                                                                            \
    X(folded_b, "17 integers", "window", "... bin j or 32 - j, in file B", "folded_b", "folded", "", "", "",       \
      "folded_b", "folded")                                                                                        \
    X(has_means, "flag", "", "both files' means at the first window over the margin hold", "has_means",            \
      "means", "", "", "", "has_means", "")                                                                        \
    X(means_a, "32 reals", "", "file A's bin means at the first window over the margin", "means_a", "means.a",     \
      "", "", "", "mean_a", "means_a")                                                                             \
    X(means_b, "32 reals", "", "file B's bin means at the first window over the margin", "means_b", "means.b",     \
      "", "", "", "mean_b", "means_b")                                                                             \
    X(summary, "text", "", "the differences in words", "summary", "summary", "summary", "summary", "%",            \
      "summary", "summary")                                                                                        \
    X(around, "block and scores", "block", "the scores around the first window over the margin, for the page",     \
      "around_first", "", "", "", "", "", "")

struct ResultField {
    const char* member;
    const char* type;
    const char* unit;
    const char* meaning;
    const char* results;
    const char* lines;
    const char* junit;
    const char* page;
    const char* line;
    const char* c;
    const char* python;
};

#define SPECTCMP_FIELD_ROW(member, type, unit, meaning, results, lines, junit, page, line, c, python)              \
    ResultField{#member, type, unit, meaning, results, lines, junit, page, line, c, python},
inline constexpr ResultField kExplanationFields[] = {SPECTCMP_EXPLANATION_FIELDS(SPECTCMP_FIELD_ROW)};

// Each field by its member's name: result_field(ExplanationField::over_seconds).junit.
enum class ExplanationField {
#define SPECTCMP_FIELD_NAME(member, ...) member,
    SPECTCMP_EXPLANATION_FIELDS(SPECTCMP_FIELD_NAME)
#undef SPECTCMP_FIELD_NAME
};

constexpr const ResultField& result_field(ExplanationField f) { return kExplanationFields[static_cast<int>(f)]; }

#endif
