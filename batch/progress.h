#ifndef SPECTCMP_BATCH_PROGRESS_H
#define SPECTCMP_BATCH_PROGRESS_H

// The live progress line on a terminal:
//   spectcmp-batch: 12/120 done, 3 failed, 0:08 elapsed, about 1:12 left
// redrawn in place (carriage return, erase to the end of the line), cut to
// the terminal's width so that it never wraps, and erased before other
// lines are printed and at the end.

#include <chrono>
#include <cstddef>
#include <cstdio>

struct Progress {
    std::FILE* out;  // the terminal
    std::size_t total;
    std::size_t done;
    std::size_t failed;  // failures and errors so far
    std::chrono::steady_clock::time_point start;
    bool shown;      // a line is on the screen
};

Progress progress_start(std::FILE* out, std::size_t total);

void progress_draw(Progress* progress);

// Erases the line, if one is shown.
void progress_erase(Progress* progress);

#endif
