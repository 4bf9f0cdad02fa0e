// spectcmp: decides whether two sound files agree in their frequency content
// within a margin of error. See usage() and the manual page.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sndfile.h>

#include "tool/attempt.h"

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

void version(std::FILE* out)
{
    std::fprintf(out, "spectcmp %s\nlibsndfile %s\n", SPECTCMP_VERSION, sf_version_string());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        usage(stdout);
        std::exit(0);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        version(stdout);
        std::exit(0);
    }
    if (argc < 4) {
        usage(stdout);
        std::exit(2);
    }

    for (int drop = 0; drop <= kLastDrop; ++drop) {
        if (do_check(drop, argc, argv) == 0) {
            std::printf("passed on drop %d\n", drop);
            std::exit(0);
        }
    }
    std::printf("failed\n");
    std::exit(1);
}
