#ifndef SPECTCMP_BATCH_RUN_CASE_H
#define SPECTCMP_BATCH_RUN_CASE_H

#include <string>

#include "batch/batch_case.h"
#include "batch/case_result.h"
#include "batch/shared_inputs.h"
#include "tool/stop_request.h"

// What a pair runs with besides its own fields.
struct CaseSetting {
    const StopRequest* stop = nullptr;  // ends the pair early
    SharedInputs* shared = nullptr;     // the run's FIFOs and sockets (null: each pinned by itself)
    int stream_a = -1;                  // file A's and file B's streams among them, or -1
    int stream_b = -1;
    bool quiet_log = false;             // the log without score lines, as spectcmp -q prints it
};

// Compares one pair in this process exactly as `spectcmp MARGIN FILE_A
// FILE_B` would (with the pair's checks, as `spectcmp --strict
// --length-tolerance S` would): file A pinned, then file B if file A was
// (one input that can be read once, read once), then the checks and the
// drop search of the fast form. When `log_path` is not empty, every line
// spectcmp would print goes as it comes into a new file in its folder,
// which takes the name `log_path` when the pair ends (output_file.h). Safe
// to call from several threads at once. A pair that fails (failed,
// failed-length) and is not a known-bad copy is explained (tool/explain.h)
// on the same pinned inputs; with `draw_plot` it gets the pictures of its
// explanation (spectcmp-plot's images of the explained attempts, the scores
// around the first window over the margin, the bins' shares and means). A
// pair that its stop request ends early, its explanation too, is
// kPairNotRun with the figures it had so far: its unfinished log is
// removed, and so is a log an earlier run left at `log_path`, so that
// nothing there looks like this run's finished log.
CaseResult run_case(const BatchCase& pair, const std::string& log_path, bool draw_plot,
                    const CaseSetting& setting = CaseSetting{});

#endif
