// spectcmp-plot: draws what spectcmp printed as an SVG image, one panel per
// attempt, so that one can see where, in which attempt and how far two files
// drifted apart. See usage().

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plot/plot_log.h"
#include "plot/plot_svg.h"

namespace {

void usage(std::FILE* out)
{
    std::fputs(
        "Usage: spectcmp-plot [LOG]\n"
        "       spectcmp-plot --help | -h | --version\n"
        "\n"
        "Reads what spectcmp printed, from LOG or from standard input, and writes\n"
        "an SVG image of the run to standard output: one panel per attempt, with\n"
        "scoreA, scoreB, their difference and the margin over the block index,\n"
        "and the block where the margin was first exceeded marked.\n"
        "\n"
        "  spectcmp 2 reference.wav output.wav | spectcmp-plot > run.svg\n"
        "\n"
        "Exit status:\n"
        "  0  the image of a complete run was written\n"
        "  1  an image was written, but the log was cut short or held lines that\n"
        "     are not spectcmp's (the image says so)\n"
        "  2  usage, a log that cannot be read, or no spectcmp output in it\n",
        out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("spectcmp-plot %s\n", SPECTCMP_VERSION);
        return 0;
    }
    if (argc > 2 || (argc == 2 && argv[1][0] == '-' && argv[1][1] != '\0')) {
        usage(stderr);
        return 2;
    }

    const char* name = argc == 2 && std::strcmp(argv[1], "-") != 0 ? argv[1] : nullptr;
    std::FILE* in = name != nullptr ? std::fopen(name, "r") : stdin;
    if (in == nullptr) {
        std::fprintf(stderr, "spectcmp-plot: cannot read %s: %s\n", name, std::strerror(errno));
        return 2;
    }
    const RunLog log = read_run_log(in);
    const bool read_failed = std::ferror(in) != 0;
    if (in != stdin) {
        std::fclose(in);
    }
    const char* shown = name != nullptr ? name : "standard input";
    if (read_failed) {
        std::fprintf(stderr, "spectcmp-plot: cannot read %s: %s\n", shown, std::strerror(errno));
        return 2;
    }
    if (log.attempts.empty()) {
        std::fprintf(stderr, "spectcmp-plot: no spectcmp output in %s (%" PRId64 " lines)\n", shown,
                     log.lines);
        return 2;
    }

    std::vector<std::string> notes;
    if (log.unknown_lines > 0) {
        notes.push_back(std::to_string(log.unknown_lines) + " line(s) that are not spectcmp's were skipped; the first, line " +
                        std::to_string(log.first_unknown) + ": " + log.first_unknown_text);
    }
    if (!run_log_complete(log) && log.unknown_lines == 0) {
        notes.push_back("the log ends before the run did: it was cut short");
    }
    write_run_svg(log, notes, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "spectcmp-plot: cannot write the image: %s\n", std::strerror(errno));
        return 2;
    }
    for (const std::string& note : notes) {
        std::fprintf(stderr, "spectcmp-plot: %s\n", note.c_str());
    }
    return notes.empty() ? 0 : 1;
}
