#ifndef SPECTCMP_PLOT_PLOT_LOG_H
#define SPECTCMP_PLOT_PLOT_LOG_H

// What spectcmp printed, read back for plotting: one record per attempt,
// its scores kept as the minimum and maximum of each of a fixed number of
// columns, so that memory does not grow with the log.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int kPlotColumns = 600;  // columns of a panel's plot area
constexpr int kFirstBlock = 32;    // the block of an attempt's first score line

// The range of the values that fell into one column.
struct ScoreRange {
    std::uint8_t low;
    std::uint8_t high;
};

struct Column {
    ScoreRange a;     // scoreA
    ScoreRange b;     // scoreB
    ScoreRange diff;  // |scoreA - scoreB|
};

enum AttemptEnd {
    kEndUnknown,       // the log stops inside the attempt
    kEndPassed,        // file A ran out within the margin
    kEndFailedAtEnd,   // file A ran out with max_diff above the margin
    kEndExceeded,      // the margin was exceeded at block `exceeded_at`
    kEndLength,        // file B ran out: "failed (length)"
    kEndError,         // a file could not be opened or read
};

struct AttemptLog {
    int margin = 0;
    int drop = 0;                  // from the attempt's last line, else its position
    std::int64_t scores = 0;       // score lines read
    std::int64_t block_width = 1;  // blocks per column
    std::vector<Column> columns;   // at most kPlotColumns
    AttemptEnd end = kEndUnknown;
    int max_diff = 0;
    std::int64_t exceeded_at = -1;  // block of the early line
    std::string error;              // the error line, for kEndError
};

enum RunVerdict {
    kVerdictNone,    // no verdict line: the log was cut, or ended in an error
    kVerdictPassed,  // "passed on drop %d"
    kVerdictFailed,  // "failed"
};

struct RunLog {
    std::vector<AttemptLog> attempts;
    RunVerdict verdict = kVerdictNone;
    int passed_drop = -1;
    std::int64_t lines = 0;
    std::int64_t unknown_lines = 0;  // lines that are not spectcmp's
    std::int64_t first_unknown = 0;  // line number of the first of them
    std::string first_unknown_text;
};

// Reads a whole log. Lines it does not know are counted and skipped.
RunLog read_run_log(std::FILE* in);

// Whether the log ends the way a run of spectcmp ends: a verdict, an error
// or "failed (length)" as its last word, and nothing unknown in it.
bool run_log_complete(const RunLog& log);

#endif
