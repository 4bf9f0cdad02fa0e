// spectcmp-batch: compares many pairs of sound files as spectcmp compares
// one, in threads of one process, and writes the reports CI systems read.
// See the usage text and the manual page.

#include <fcntl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>


#include "numeric/vector_path.h"
#include "batch/batch.h"
#include "batch/calibrate.h"
#include "batch/command_line.h"
#include "batch/merge.h"
#include "batch/text_escape.h"
#include "batch/update_references.h"
#include "tool/exit_status.h"
#include "tool/version.h"

namespace {

// Writes the whole help text to the given stream and leaves it to the caller to flush it and look
// for a write error. The text states options, ranges and exit statuses that other code carries
// out, so a change to one of those needs a change here too.
void usage(std::FILE* out)
{
    // The adjacent literals join into one string, and fputs takes it as plain text, so a percent
    // sign in it would need no doubling. Two of its rules in numbers: --shard 1/3 takes positions
    // 1, 4, 7 and so on, which leave 1 when divided by 3, and a signal's status is 128 plus its
    // number, so SIGINT (2) gives 130 and SIGTERM (15) gives 143.
    std::fputs(
        "Usage: spectcmp-batch [OPTIONS] MANIFEST\n"
        "       spectcmp-batch [OPTIONS] --dirs REF_DIR OUT_DIR --margin M\n"
        "       spectcmp-batch --calibrate [-j N] [--json FILE] [CHECKS] MANIFEST\n"
        "       spectcmp-batch --update-references [--dry-run] [OPTIONS] MANIFEST | --dirs ...\n"
        "       spectcmp-batch --merge --manifest MANIFEST [--run-id ID] [--junit FILE]\n"
        "                      [--json FILE] [--report DIR] SHARD_DIR...\n"
        "       spectcmp-batch --help | -h | --version\n"
        "\n"
        "Compares every pair of a suite exactly as 'spectcmp MARGIN FILE_A FILE_B'\n"
        "would, several at once, and prints one line per finished pair (in the order\n"
        "they finish; a failing pair's says how badly and why) and a summary.\n"
        "MANIFEST (\"-\": standard input) has one pair a line: MARGIN, FILE_A, FILE_B\n"
        "and an optional NAME, separated by one TAB; relative paths are taken from\n"
        "the manifest's folder. After NAME, EXPECT: pass (the default) or fail (a\n"
        "known-bad copy, which must fail); after EXPECT, the pair's checks: strict,\n"
        "length-tolerance=SECONDS. --dirs pairs each file under REF_DIR with the file\n"
        "of the same relative path under OUT_DIR.\n"
        "\n"
        "Options:\n"
        "  -j N, --jobs N     pairs compared at once (default: the processors)\n"
        "  --logs DIR         each pair's output, byte for byte spectcmp's, in DIR/NAME.log\n"
        "  --junit FILE       a JUnit XML report, pairs in suite order\n"
        "  --json FILE        a JSON Lines report, one object per pair in suite order\n"
        "  --report DIR       a report page, DIR/index.html: summary, a table that\n"
        "                     sorts and filters, each failing pair's explanation\n"
        "  --timeout SECONDS  a pair that takes longer is stopped: timed-out, an error\n"
        "  --shard K/N        only the pairs whose position modulo N is K (0 <= K < N)\n"
        "  --shard auto       K and N from GTEST_SHARD_INDEX/GTEST_TOTAL_SHARDS,\n"
        "                     CI_NODE_INDEX/CI_NODE_TOTAL or SLURM_ARRAY_TASK_*;\n"
        "                     with none set, the whole suite (the summary says so)\n"
        "  --shard required   the same, and none set is a usage error\n"
        "  --strict           for every pair: sample rates and channel counts must match\n"
        "  --length-tolerance SECONDS\n"
        "                     for every pair: FILE_B's length within SECONDS of FILE_A's\n"
        "                     (a pair that breaks a check is mismatched, before any attempt)\n"
        "  --expect-fail PATTERN\n"
        "                     --dirs: pairs whose relative path matches the shell\n"
        "                     pattern are known-bad copies (repeatable; '*' crosses '/')\n"
        "  --match-stem       --dirs: pair by relative path without the extension\n"
        "  --calibrate        for a manifest (its margins are ignored): every margin\n"
        "                     from -1 to 32 at which spectcmp would pass each pair; for\n"
        "                     good pairs alone the smallest margin that passes them all,\n"
        "                     with bad ones (EXPECT fail) the margins that pass every\n"
        "                     good pair and fail every bad one, or where they overlap;\n"
        "                     --json writes the same as JSON Lines\n"
        "  --merge            the --report folders of a manifest's shards (each holds\n"
        "                     its results.jsonl) joined into the whole suite's lines,\n"
        "                     JUnit, JSON and page, as one run of it would write them;\n"
        "                     the folders must be of one run\n"
        "  --run-id ID        the run this one is a shard of, kept in --report's\n"
        "                     results (default: SLURM_ARRAY_JOB_ID, CI_PIPELINE_ID or\n"
        "                     GITHUB_RUN_ID); with --merge, the one run to take\n"
        "  --update-references\n"
        "                     file B's content over file A for every pair that fails on\n"
        "                     its scores, each reference replaced whole; --dry-run lists\n"
        "                     what would change\n"
        "\n"
        "Exit status:\n"
        "  0  every pair passed, or failed as expected (also for --help, -h and\n"
        "     --version); with --calibrate, some margin passes every good pair (and\n"
        "     fails every bad one); with --update-references, every update was made\n"
        "  1  a pair failed or erred (could not be opened or read, or timed out), or\n"
        "     a known-bad copy passed; with --calibrate, no margin does; with\n"
        "     --update-references, an update was refused\n"
        "  2  usage, a bad manifest line, folder, shard variable or\n"
        "     SPECTCMP_VECTOR_PATH, or an output that is an input or another\n"
        "     output (nothing is run then), or a log, report or standard output\n"
        "     that could not be written; with --merge, a pair in no folder or in\n"
        "     two, or a folder of another manifest or run (nothing is written then)\n"
        "  130  SIGINT stopped the run: the reports hold the pairs that finished,\n"
        "     every other pair \"not run\"\n"
        "  143  SIGTERM stopped the run, the same way\n"
        "  129  SIGHUP stopped the run, the same way\n"
        "\n"
        "Every report and log is written into a new file that takes its name when\n"
        "complete: a link at the name is replaced, never followed.\n"
        "\n"
        "See spectcmp-batch(1) for the manifest, the lines and the reports.\n",
        out);
}


}  // namespace

// Prepares the process in a fixed order, then hands the options to one of four modes, whose return
// value becomes the exit status. Standard output is checked before the command line is read, and
// the vector path request is checked last, so a mode starts only when each of these steps has
// succeeded.
int main(int argc, char** argv)
{
    // Without an open standard output a file opened later would receive the lines.
    if (fcntl(1, F_GETFD) == -1) {
        // F_GETFD only reads the descriptor's flags, so the test changes nothing when output is
        // open. With 0 open and 1 closed, the next open would get 1, the lowest free number.
        return kExitTrouble;
    }
    BatchOptions options;
    std::string error;
    // On failure the options are not used at all: the program reports the error and leaves before
    // a mode can act on a half-read command line.
    if (!parse_command_line(argc, argv, &options, &error)) {
        // An option's error can quote the argument as typed, as read_level_option's does, so the
        // message is made visible before it is printed. The temporary string behind c_str() lives
        // until the fprintf call is over.
        std::fprintf(stderr, "spectcmp-batch: %s (see spectcmp-batch --help)\n", visible_text(error).c_str());
        return kExitTrouble;
    }
    // Answered before the vector path check, so --help and --version still work when
    // SPECTCMP_VECTOR_PATH is bad. When both are set, help wins.
    if (options.help || options.version) {
        options.help ? usage(stdout) : print_version(stdout, "spectcmp-batch");
        // The text may still sit in stdio's buffer here. Flushing it now lets a failed write, to a
        // full disk for example, turn into kExitTrouble, where the flush at exit would lose the
        // error.
        return std::fflush(stdout) == 0 ? kExitPassed : kExitTrouble;
    }
    // A reader of standard output that goes away makes a write fail
    // (EPIPE), which every mode reports with status 2, after its reports
    // are written; SIGPIPE would end the program with none.
    std::signal(SIGPIPE, SIG_IGN);
    char problem[160];
    // Checked once here for all four modes, so a bad request ends the program before any pair is
    // run or any report is begun. The buffer is read only when the check fails, and its size is
    // passed along to bound the message.
    if (!vector_path_request_valid(problem, sizeof problem)) {
        std::fprintf(stderr, "spectcmp-batch: %s\n", problem);
        return kExitTrouble;
    }
    // The flags are tested from top to bottom and the first one set decides: merge goes before
    // calibrate, calibrate before update_references, and a plain batch run is what remains when
    // none is set.
    return options.merge               ? run_merge(options)
           : options.calibrate         ? run_calibration(options)
           : options.update_references ? run_update_references(options)
                                       : run_batch(options);
}
