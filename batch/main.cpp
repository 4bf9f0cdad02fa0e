// spectcmp-batch: compares many pairs of sound files as spectcmp compares
// one, in threads of one process, and writes the reports CI systems read.
// See the usage text (batch/command_line.cpp) and the manual page.

#include <fcntl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batch/calibrate.h"
#include "batch/command_line.h"
#include "batch/merge.h"
#include "batch/run.h"
#include "batch/text_escape.h"
#include "batch/update_references.h"
#include "numeric/vector_path.h"
#include "tool/exit_status.h"
#include "tool/version.h"

int main(int argc, char** argv)
{
    // Without an open standard output a file opened later would receive the lines.
    if (fcntl(1, F_GETFD) == -1) {
        return kExitTrouble;
    }
    BatchOptions options;
    std::string error;
    if (!parse_command_line(argc, argv, &options, &error)) {
        std::fprintf(stderr, "spectcmp-batch: %s (see spectcmp-batch --help)\n", visible_text(error).c_str());
        return kExitTrouble;
    }
    if (options.help || options.version) {
        if (options.help) {
            std::fputs(usage_text(), stdout);
        } else {
            print_version(stdout, "spectcmp-batch");
        }
        return std::fflush(stdout) == 0 ? kExitPassed : kExitTrouble;
    }
    // A reader of standard output that goes away makes a write fail
    // (EPIPE), which every mode reports with status 2, after its reports
    // are written; SIGPIPE would end the program with none.
    std::signal(SIGPIPE, SIG_IGN);
    char problem[160];
    if (!vector_path_request_valid(problem, sizeof problem)) {
        std::fprintf(stderr, "spectcmp-batch: %s\n", problem);
        return kExitTrouble;
    }
    return options.merge               ? run_merge(options)
           : options.calibrate         ? run_calibration(options)
           : options.update_references ? run_update_references(options)
                                       : run_batch(options);
}
