#ifndef SPECTCMP_TOOL_COMMAND_LINE_H
#define SPECTCMP_TOOL_COMMAND_LINE_H

#include "tool/attempt.h"
#include "tool/checks.h"
#include "tool/events.h"
#include "tool/input.h"
#include "tool/pipeline.h"

// What the command line has been found to say, for do_check: where the
// margin stands (argv[first]; file A and file B follow it, already pinned
// as `inputs`), the sink the attempt reports to, the checks it makes of a
// file B that runs out, and where its result goes (when not null).
struct CheckSetup {
    Pipeline pipeline = kPipelineReference;
    int first = 1;
    const Input* inputs = nullptr;
    EventSink sink{};
    const PairChecks* checks = nullptr;
    AttemptResult* result = nullptr;
};

// One attempt at `drop` on the process's own arguments, the margin read
// anew from them: printed through the setup's sink and flushed. Returns 0
// when it passed, 1 otherwise (failed, or ended by an error or a file B
// that ran out, which the result tells apart). Output that cannot be
// written ends the process with status 2. spectcmp-reference's drop search
// calls it for drop 0, 1, ... 9 until one passes.
int do_check(int drop, int argc, char** argv, const CheckSetup& setup);

// The whole program: the command line, the drop search over drops 0 to 9,
// the verdict and the exit status, in the given form of the comparison.
// Never returns.
[[noreturn]] void spectcmp_main(int argc, char** argv, Pipeline pipeline);

#endif
