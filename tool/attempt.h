#ifndef SPECTCMP_TOOL_ATTEMPT_H
#define SPECTCMP_TOOL_ATTEMPT_H

#include <cstdio>

// How one attempt of the comparison ended.
enum AttemptOutcome {
    kAttemptPassed,      // file A ran out and max_diff stayed within the margin
    kAttemptFailed,      // max_diff exceeded the margin
    kAttemptOpenError,   // file A or file B could not be opened
    kAttemptReadError,   // a block read on file A or file B failed
    kAttemptBTooShort,   // file B ran out before file A: "failed (length)"
};

// Compares file A with file B, the first `drop` sample values of file B
// skipped, and writes the attempt's lines (the checking line, the scores of
// every window, the closing or early line, or the error line) to `out`.
// Both files are opened anew and closed again before it returns.
AttemptOutcome run_attempt(int drop, const char* margin_text, const char* path_a,
                           const char* path_b, std::FILE* out);

// One attempt on the command line's arguments (argv[1] margin, argv[2] file A,
// argv[3] file B), printed to standard output. Returns 0 when it passed and 1
// when it failed; an error or a file B that runs out before file A ends the
// process with status 1.
int do_check(int drop, int argc, char** argv);

#endif
