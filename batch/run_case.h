#ifndef SPECTCMP_BATCH_RUN_CASE_H
#define SPECTCMP_BATCH_RUN_CASE_H

#include <string>

#include "batch/batch_case.h"
#include "batch/case_result.h"

// Compares one pair in this process exactly as `spectcmp MARGIN FILE_A
// FILE_B` would: file A pinned, then file B if file A was, then the drop
// search of the fast form. When `log_path` is not empty, every line
// spectcmp would print goes to that file as it comes. Safe to call from
// several threads at once. With `draw_plot`, a pair that does not pass gets
// the picture of its run (spectcmp-plot's image, drawn from its events).
CaseResult run_case(const BatchCase& pair, const std::string& log_path, bool draw_plot);

#endif
