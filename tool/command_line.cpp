#include "tool/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sndfile.h>

#include "tool/attempt.h"
#include "tool/exit_status.h"
#include "tool/lines.h"
#include "tool/print_sink.h"

namespace {

constexpr int kLastDrop = 9;  // drops 0 to 9 are tried

void usage(std::FILE* out)
{
    std::fputs(
        "Usage: spectcmp MARGIN FILE_A FILE_B\n"
        "       spectcmp --help | -h | --version\n"
        "\n"
        "Compares the frequency content of two sound files. Both are read as\n"
        "16-bit sample values in blocks of 32; every block becomes a 32-bin\n"
        "spectrum, and each file's score is the number of bins whose mean over\n"
        "the latest 32 spectra exceeds 100 in magnitude. The comparison fails\n"
        "once the two scores differ by more than MARGIN, and is repeated with\n"
        "0 to 9 leading sample values of FILE_B skipped until one passes.\n"
        "\n"
        "Exit status:\n"
        "  0  passed: the scores stayed within MARGIN at some drop from 0 to 9\n"
        "     (also for --help, -h and --version)\n"
        "  1  failed at every drop, a file could not be opened or read, or\n"
        "     FILE_B ran out before FILE_A (\"failed (length)\")\n"
        "  2  usage: fewer than three arguments\n"
        "\n"
        "See spectcmp(1) for every output line.\n",
        out);
}

// libsndfile names itself in its version text ("libsndfile-1.2.0").
void version(std::FILE* out)
{
    const char* library = sf_version_string();
    const char* own_name = "libsndfile-";
    if (std::strncmp(library, own_name, std::strlen(own_name)) == 0) {
        library += std::strlen(own_name);
    }
    std::fprintf(out, "spectcmp %s\nlibsndfile %s\n", SPECTCMP_VERSION, library);
}

}  // namespace

int do_check(int drop, int argc, char** argv, Pipeline pipeline)
{
    (void)argc;  // all three arguments are known to be there
    switch (run_attempt(pipeline, drop, argv[1], argv[2], argv[3], print_sink(stdout))) {
    case kAttemptPassed:
        return 0;
    case kAttemptFailed:
        return 1;
    case kAttemptOpenError:
    case kAttemptReadError:
    case kAttemptBTooShort:
        break;
    }
    std::exit(kExitFailed);
}

void spectcmp_main(int argc, char** argv, Pipeline pipeline)
{
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        usage(stdout);
        std::exit(kExitPassed);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        version(stdout);
        std::exit(kExitPassed);
    }
    if (argc < 4) {
        usage(stdout);
        std::exit(kExitTrouble);
    }

    char line[kMaxLine];
    for (int drop = 0; drop <= kLastDrop; ++drop) {
        if (do_check(drop, argc, argv, pipeline) == 0) {
            std::fwrite(line, 1, format_passed_line(line, drop), stdout);
            std::exit(kExitPassed);
        }
    }
    std::fputs(kFailedLine, stdout);
    std::exit(kExitFailed);
}
