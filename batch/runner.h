#ifndef SPECTCMP_BATCH_RUNNER_H
#define SPECTCMP_BATCH_RUNNER_H

// The pool of workers: `jobs` threads take the selected pairs one at a time
// from a shared index, in suite order, and run each in this process.

#include <cstddef>
#include <string>
#include <vector>

#include "batch/batch_case.h"
#include "batch/case_result.h"
#include "batch/progress.h"

// Called once per finished pair, in the order they finish, one call at a
// time: `slot` is the pair's index in `selected`.
struct FinishedHook {
    void (*finished)(void* context, std::size_t slot, const CaseResult& result);
    void* context;
};

// Runs the pairs `cases[selected[i]]` with at most `jobs` at once, the log of
// each into `log_paths[selected[i]]` when `log_paths` is not empty, and puts
// result i into `(*results)[i]`. With `progress` (a terminal), the progress
// line is kept up to date, erased around every call of the hook, and erased
// at the end. With `draw_plots`, every pair that does not pass gets its plot.
// Gives the number of jobs that ran: no more than the pairs, nor than the
// threads that could be started (0 for no pairs).
int run_cases(const std::vector<BatchCase>& cases, const std::vector<std::size_t>& selected,
               const std::vector<std::string>& log_paths, int jobs, std::vector<CaseResult>* results,
               const FinishedHook& hook, Progress* progress, bool draw_plots);

// The number of processors this process may run on.
int available_processors();

#endif
