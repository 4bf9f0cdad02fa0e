#ifndef SPECTCMP_TOOL_EXIT_STATUS_H
#define SPECTCMP_TOOL_EXIT_STATUS_H

// The exit statuses of the programs.
enum ExitStatus {
    kExitPassed = 0,   // the comparison passed (also --help and --version)
    kExitFailed = 1,   // it failed, a file could not be opened or read, file B ran out
    kExitTrouble = 2,  // usage, or output that could not be written
};

#endif
