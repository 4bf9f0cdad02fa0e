#ifndef SPECTCMP_TOOL_COMMAND_LINE_H
#define SPECTCMP_TOOL_COMMAND_LINE_H

#include "tool/input.h"
#include "tool/pipeline.h"

// One attempt on the command line's arguments (argv[1] margin, argv[2] file A,
// argv[3] file B), printed to standard output and flushed. Returns 0 when it
// passed and 1 when it failed; an error or a file B that runs out before
// file A ends the process with status 1, and output that cannot be written
// ends it with status 2. `inputs` are file A and file B pinned by the
// caller; without them the attempt pins both itself.
int do_check(int drop, int argc, char** argv, Pipeline pipeline = kPipelineFast,
             const Input* inputs = nullptr);

// The whole program: the command line, the drop search over drops 0 to 9,
// the verdict and the exit status, in the given form of the comparison.
// Never returns.
[[noreturn]] void spectcmp_main(int argc, char** argv, Pipeline pipeline);

#endif
