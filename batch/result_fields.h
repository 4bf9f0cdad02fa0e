/*
 * Expands one list of rows twice: once into a constexpr table of ResultField entries, once into an
 * enum whose enumerators are the rows' first arguments. Both come from the same list in the same
 * order, so an enumerator's number is its row's index, and result_field() turns the one into the
 * other with a plain array access. Nothing here reads or writes a result: an output that wants a
 * field's name for its own format looks up the row and takes the column it needs. All of it is
 * constant data, so there is no set-up and no order of calls.
 */
#ifndef SPECTCMP_BATCH_RESULT_FIELDS_H
#define SPECTCMP_BATCH_RESULT_FIELDS_H

// The fields of a pair's result (batch/case_result.h), described once as
// the explanation's are (tool/result_fields.h, whose columns these are:
// under which names each output carries it, "" where it does not): results
// is the key in results.jsonl's "result" object, lines the path in a JSON
// Lines object. The c and python columns name the members of
// spectcmp_result and the attributes of spectcmp.Result that hold the same
// fact of a comparison (their `margin` is the call's own argument).
//
// Adding a field: a member of CaseResult, a row here, the code in each
// output the row names, and its words in the manual pages.

#include "tool/result_fields.h"

// Each row has eleven arguments: the member, its kind, its unit, its meaning, then seven output
// columns that start with results and lines and end with c and python. One cell may hold several
// names separated by spaces: exceeded_block gives "exceeded_block exceeded_seconds" in lines. Rows
// may also share a name, as end and outcome both do with "verdict". A row with seven empty cells,
// such as tail_start, reaches no output. Every row but the last must end in a backslash, and a //
// comment cannot stand between rows, since the joined lines would make it swallow the rows after
// it.
#define SPECTCMP_CASE_RESULT_FIELDS(X)                                                                             \
    X(end, "how the pair ended", "", "decided, missing output, timed out or not run", "end", "verdict",            \
      "verdict", "verdict", "", "", "")                                                                            \
    X(outcome, "outcome", "", "the comparison's outcome, when decided", "outcome", "verdict", "verdict",           \
      "verdict cls", "", "outcome", "outcome")                                                                     \
    X(expect_fail, "flag", "", "a known-bad copy (EXPECT fail)", "expect_fail", "expect", "expect",                \
      "verdict cls", "", "", "")                                                                                   \
    X(status, "integer", "", "spectcmp's exit status for the pair", "status", "status", "", "", "", "status",      \
      "status")                                                                                                    \
    X(attempts, "integer", "", "attempts started", "attempts", "attempts", "", "", "", "attempts", "")             \
    X(drop, "integer", "drop", "the deciding attempt's drop (the passing one, or the last one tried)", "drop",     \
      "drop", "drop", "drop", "drop %", "drop", "drop")                                                            \
    X(compared, "flag", "", "that attempt opened both files: max_diff holds", "compared", "max_diff",              \
      "max_diff", "maxdiff", "", "", "")                                                                           \
    X(max_diff, "integer", "", "that attempt's largest difference of scores", "max_diff", "max_diff",              \
      "max_diff", "maxdiff", "max_diff %", "max_diff", "max_diff")                                                 \
    X(exceeded_block, "integer", "block",                                                                          \
      "where it exceeded the margin (failing: the explained attempt's first window), or -1; its seconds in A",     \
      "exceeded_block",                                                                                            \
      "exceeded_block exceeded_seconds", "exceeded_block exceeded_seconds", "exceeded first",                      \
      "exceeded at block %", "exceeded_block", "exceeded_block")                                                   \
    X(exceeded_drop, "integer", "drop", "the drop of the attempt exceeded_block is of", "exceeded_drop",           \
      "exceeded_drop", "exceeded_drop", "first", "of drop %", "", "")                                              \
    X(opened, "flag", "", "both files opened: their facts hold", "opened", "", "", "", "", "", "")                 \
    X(facts_a, "format, rate, channels, frames", "", "what libsndfile says of file A", "facts_a",                  \
      "file_a rate_differs channels_differ mismatch", "mismatch", "la fa", "", "info_a", "")                       \
    X(facts_b, "format, rate, channels, frames", "", "what libsndfile says of file B", "facts_b",                  \
      "file_b rate_differs channels_differ mismatch", "mismatch", "lb fb", "", "info_b", "")                       \
    X(error_file, "character", "", "'A' or 'B' for an open or read error", "error_file", "error_file", "", "",     \
      "", "error_input", "error_input")                                                                            \
    X(reason, "text", "", "libsndfile's words for that error", "reason", "error", "", "", "%", "error_text",       \
      "error_text")                                                                                                \
    X(check, "text", "", "what the check that failed says (mismatched)", "check", "", "check", "", "%", "", "")    \
    X(message, "text", "", "the verdict line, as spectcmp prints it (errors: the ERROR line)", "message",          \
      "message", "", "", "", "verdict", "verdict")                                                                 \
    X(lines, "integer", "", "lines of spectcmp's output", "lines", "lines", "", "", "", "", "")                    \
    X(tail, "lines", "", "its last lines, oldest first (at most 40), for JUnit's system-out", "tail", "", "",      \
      "", "", "", "")                                                                                              \
    X(tail_start, "integer", "", "while running: the oldest line's slot (not written)", "", "", "", "", "", "",    \
      "")                                                                                                          \
    X(seconds, "real", "s", "the pair's wall time", "seconds", "seconds", "", "seconds", "", "", "")               \
    X(log_path, "text", "", "the log file written, or \"\"", "log_path", "log", "", "log", "", "", "")             \
    X(log_error, "text", "", "why the log could not be written, or \"\"", "log_error", "", "", "", "", "", "")     \
    X(drops, "drop, outcome, max_diff, block per attempt", "drop", "every attempt the search made, in order",      \
      "drops", "", "", "", "", "windows", "windows")                                                               \
    X(explanation, "explanation", "", "a failing pair's explanation (tool/result_fields.h)", "explanation",        \
      "explanation", "", "", "", "", "explanation")                                                                \
    X(plot_svg, "text", "", "the page's picture of the explained attempts' trace", "plot_svg", "", "", "", "",     \
      "", "")                                                                                                      \
    X(around_svg, "text", "", "the page's picture of the scores around the first window over the margin",          \
      "around_svg", "", "", "", "", "", "")                                                                        \
    X(shares_svg, "text", "", "the page's picture of how often each bin counted", "shares_svg", "", "", "", "",    \
      "", "")                                                                                                      \
    X(means_svg, "text", "", "the page's picture of the bin means at that window", "means_svg", "", "", "", "",    \
      "", "")                                                                                                      \
    X(levels_svg, "text", "", "the page's map of band level differences, when the level comparison failed",   \
      "levels_svg", "", "", "", "", "", "")                                                                        \
    X(levels_tolerance, "real", "", "the level comparison's tolerance in dB, or -1 when it did not run",          \
      "levels_tolerance", "levels.tolerance", "levels_tolerance", "levels_tolerance", "", "", "")                 \
    X(levels_passed, "flag", "", "the level comparison passed", "levels_passed", "levels.passed",                  \
      "levels_passed", "levels", "", "", "")                                                                       \
    X(levels_kind, "kind", "", "what it found: passed, gain, low-pass, tone, ... (results: its number)",         \
      "levels_kind", "levels.kind", "levels_kind", "", "", "", "")                                                 \
    X(levels_summary, "text", "", "its verdict in words when it failed, or \"\"", "levels_summary",              \
      "levels.summary", "levels_summary", "levels_summary", "levels: %", "", "")                                  \
    X(levels_delay_frames, "integer", "", "B's delay against A, in frames", "levels_delay_frames",                \
      "levels.delay_frames", "levels_delay_frames", "", "", "", "")                                                \
    X(levels_gain_db, "real", "", "B's gain against A, in dB", "levels_gain_db", "levels.gain_db",                \
      "levels_gain_db", "", "", "", "")                                                                            \
    X(levels_difference_db, "real", "", "the largest lasting difference of band levels, signed, in dB",           \
      "levels_difference_db", "levels.difference_db", "levels_difference_db", "levels_db", "", "", "")            \
    X(levels_difference_hz, "real", "", "... its band's centre", "levels_difference_hz", "levels.difference_hz",   \
      "levels_difference_hz", "", "", "", "")                                                                      \
    X(levels_difference_channel, "integer", "", "... its channel, from 1", "levels_difference_channel",           \
      "levels.difference_channel", "levels_difference_channel", "", "", "", "")                                    \
    X(levels_difference_time_s, "real", "s", "... its time in file A", "levels_difference_time_s",                \
      "levels.difference_time_s", "levels_difference_time_s", "", "", "", "")                                      \
    X(levels_share_over, "real", "", "the share of windows over the tolerance, 0 to 1", "levels_share_over",      \
      "levels.share_over", "levels_share_over", "", "", "", "")

// The array has no written size, so its length follows the number of rows, and a new row needs no
// count changed here. The list puts nothing between its rows, so the comma that separates two
// entries has to come from SPECTCMP_FIELD_ROW itself, which tool/result_fields.h supplies. Being
// inline, the table is one object for the whole program however many sources include this header,
// and being constexpr it can be read in constant expressions, for instance to check a column in a
// static_assert.
inline constexpr ResultField kCaseResultFields[] = {SPECTCMP_CASE_RESULT_FIELDS(SPECTCMP_FIELD_ROW)};

// Each field by its member's name: result_field(CaseResultField::drop).junit.
enum class CaseResultField {
// Keeps a row's first argument and drops the other ten through the variadic part, so a column
// added to the rows needs no change here. The comma after the member separates the enumerators,
// and the one left after the last row is allowed in an enum. Since the member becomes an
// enumerator, it must be a plain identifier and may appear in one row only: a second row for the
// same member would not compile. The name is undefined again right after use, so it does not leak
// into files that include this header.
#define SPECTCMP_FIELD_NAME(member, ...) member,
    // No enumerator is given a value, so they count up from 0 in row order: end is 0, outcome 1,
    // expect_fail 2, status 3, attempts 4 and drop 5. Inserting or moving a row shifts the numbers
    // after it, and the table shifts with it, so code should use the names and not store the
    // numbers. The enum is scoped, which keeps common words such as end, lines and status out of
    // the surrounding namespace.
    SPECTCMP_CASE_RESULT_FIELDS(SPECTCMP_FIELD_NAME)
#undef SPECTCMP_FIELD_NAME
};

// The scoped enum does not convert to int by itself, hence the cast. For CaseResultField::drop the
// index is 5, the sixth row of the list. The index is not checked: every named enumerator is in
// range, but a value cast from some other integer could point past the table. The reference
// returned is to the table's own entry, which lives as long as the program, so a caller may keep
// it. A misspelt field name is a compile error, not a failed search at run time.
constexpr const ResultField& result_field(CaseResultField f) { return kCaseResultFields[static_cast<int>(f)]; }

#endif
