#ifndef SPECTCMP_PLOT_LOG_READER_H
#define SPECTCMP_PLOT_LOG_READER_H

// What spectcmp printed, read back: each line becomes the event it was
// printed from (tool/lines.h has the lines), and the events feed a plot.

#include <cstdint>
#include <cstdio>
#include <string>

#include "plot/run_plot.h"

struct LogStats {
    std::int64_t lines = 0;
    std::int64_t unknown_lines = 0;  // lines that are not spectcmp's, skipped
    std::int64_t first_unknown = 0;  // line number of the first of them
    std::string first_unknown_text;  // its first 120 bytes
    bool read_failed = false;        // a read error cut the log short
    int read_errno = 0;              // and its errno
};

// Reads a whole log into `plot` (finish_run_plot is left to the caller).
// The lines of spectcmp --explain ("explain: ...") are known and skipped.
// Lines it does not know, and lines that do not fit where they stand (a
// score line outside an attempt), are counted and skipped. Memory does not
// grow with the log, only with its longest line.
LogStats read_log(std::FILE* in, RunPlot* plot);

// Whether a log ends the way a run of spectcmp ends, with nothing unknown
// in it.
bool log_complete(const LogStats& stats, const RunPlot& plot);

#endif
