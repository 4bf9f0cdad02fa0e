#ifndef SPECTCMP_BATCH_RUNNER_H
#define SPECTCMP_BATCH_RUNNER_H

// The pool of workers: `jobs` threads take the selected pairs one at a time
// from a shared index, in suite order, and run each in this process, while
// the calling thread keeps the progress line, the timeouts and the signals.

#include <cstddef>
#include <string>
#include <vector>

#include "batch/batch_case.h"
#include "batch/case_result.h"
#include "batch/picture_spool.h"
#include "batch/progress.h"
#include "batch/shared_inputs.h"

// Called once per finished pair, in the order they finish, one call at a
// time: `slot` is the pair's index in `selected`. A pair that a signal kept
// from finishing is not a finished one.
struct FinishedHook {
    void (*finished)(void* context, std::size_t slot, const CaseResult& result);
    void* context;
};

// What bounds a run besides its pairs.
struct RunLimits {
    int timeout = 0;                 // seconds a pair may take (0: no limit); then it is timed out
    bool stop_on_signals = false;    // SIGINT, SIGTERM, SIGHUP (catch_stop_signals) and a lost
                                     // standard output (stop_for_lost_output) stop the run
    SharedInputs* shared = nullptr;  // the run's FIFOs and sockets
    PictureSpool* spool = nullptr;   // takes each finished pair's pictures (null: they stay in the result)
    bool quiet_logs = false;         // the logs without their score lines (spectcmp -q's output)
};

// How a run ended.
struct RunEnd {
    int jobs = 0;            // the jobs that ran: no more than the pairs, nor than the threads
                             // that could be started (0 for no pairs)
    int signal = 0;          // the SIGINT, SIGTERM or SIGHUP that stopped it, or 0
    bool abandoned = false;  // some pair's thread did not end in time and still runs
};

// Runs the pairs `cases[selected[i]]` with at most `jobs` at once, the log of
// each into `log_paths[selected[i]]` when `log_paths` is not empty, and puts
// result i into `(*results)[i]`. With `progress` (a terminal), the progress
// line is kept up to date, erased around every call of the hook, and erased
// at the end. With `draw_plots`, every pair that does not pass gets its plot.
//
// A pair that runs longer than the timeout is stopped (its thread is
// signalled until it ends) and is timed out; its thread goes on with the
// next pair. Once a stop signal is caught or the output is lost, no pair
// is started any more, the running ones are stopped, and every pair that
// did not finish is not run (kPairNotRun; a log an earlier run left at its
// name is removed). A thread that has not ended 5 seconds after the stop
// is left running
// (`abandoned`): the caller then ends the process without returning.
RunEnd run_cases(const std::vector<BatchCase>& cases, const std::vector<std::size_t>& selected,
                 const std::vector<std::string>& log_paths, int jobs, std::vector<CaseResult>* results,
                 const FinishedHook& hook, Progress* progress, bool draw_plots, const RunLimits& limits);

// The number of processors this process may run on.
int available_processors();

// `wanted` jobs, or fewer when the open-file limit cannot serve them all
// (raised to its hard limit first).
int usable_jobs(int wanted);

#endif
