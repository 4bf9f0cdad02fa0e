/*
 * Runs the spectcmp command line from its arguments to its exit status. spectcmp_main reads the
 * options up to the margin, pins both files, and then runs either the level comparison alone or a
 * drop search: reference_search, which calls do_check once per drop, or run_checked_search. Both
 * searches send their lines to the same sink and return a SearchResult, so the explanation, the
 * level comparison and the exit status after them are shared. Output collects in stdout's buffer
 * and is flushed after each attempt. Once stdout is known to be open, the process ends through
 * finish, which turns a failed write into status 2.
 */
#include "tool/command_line.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>


#include "numeric/vector_path.h"
#include "tool/attempt.h"
#include "tool/checks.h"
#include "tool/drop_search.h"
#include "tool/exit_status.h"
#include "tool/explain_lines.h"
#include "tool/levels_run.h"
#include "tool/margin.h"
#include "tool/print_sink.h"
#include "tool/version.h"

namespace {

// The defaults in parentheses are plain text, not read from LevelsSettings, so a default changed
// there has to be changed here too.
void usage(std::FILE* out)
{
    std::fputs(
        "Usage: spectcmp [-q | --quiet] [--explain] [--strict] [--length-tolerance SECONDS]\n"
        "                [--levels DB [LEVEL OPTIONS]] [--] MARGIN FILE_A FILE_B\n"
        "       spectcmp --levels DB [LEVEL OPTIONS] [--] FILE_A FILE_B\n"
        "       spectcmp --help | -h | --version\n"
        "\n"
        "Compares the frequency content of two sound files. Both are read as\n"
        "16-bit sample values in blocks of 32; every block becomes a 32-bin\n"
        "spectrum, and each file's score is the number of bins whose mean over\n"
        "the latest 32 spectra exceeds 100 in magnitude. The comparison fails\n"
        "once the two scores differ by more than MARGIN, and is repeated with\n"
        "0 to 9 leading sample values of FILE_B skipped until one passes.\n"
        "\n"
        "  -q, --quiet  print every line but the score lines\n"
        "  --strict     the files' sample rates and channel counts must match\n"
        "  --length-tolerance SECONDS\n"
        "               FILE_B's length must be within SECONDS of FILE_A's\n"
        "  --explain    after the usual output, why the run failed and how badly,\n"
        "               in lines that begin with \"explain: \"\n"
        "  --levels DB  also compare the band levels per channel, aligned: B's level\n"
        "               may differ from A's by DB in any third-octave band; with\n"
        "               FILE_A FILE_B alone, only this comparison runs. Its lines\n"
        "               come last and begin with \"levels: \". Level options:\n"
        "    --max-delay SECONDS        B's delay is searched within this (0.5)\n"
        "    --delay-tolerance SECONDS  a larger delay fails (off)\n"
        "    --gain-tolerance DB        a larger overall gain fails (1.5)\n"
        "    --band-limit HZ            the top band's centre (12500)\n"
        "    --levels-floor DBFS        cells below this do not count (-70)\n"
        "    --levels-range DB          ... nor below the window's loudest band\n"
        "                               by more than this (20)\n"
        "  --           end of the options: the next argument is MARGIN\n"
        "A file that breaks a check fails before any attempt, with one line:\n"
        "\"mismatched: sample rates differ: 44100 Hz and 48000 Hz\".\n"
        "Options come before MARGIN; any other leading argument (-5, -x, -) is\n"
        "MARGIN, read like atoi. Arguments after FILE_B are ignored.\n"
        "\n"
        "Exit status:\n"
        "  0  passed: the scores stayed within MARGIN at some drop from 0 to 9,\n"
        "     and with --levels the level comparison passed too\n"
        "     (also for --help, -h and --version)\n"
        "  1  failed at every drop, a file could not be opened or read,\n"
        "     FILE_B ran out before FILE_A (\"failed (length)\"), or a check\n"
        "     failed (\"mismatched: ...\")\n"
        "  2  usage: fewer than three arguments (two with --levels), an unknown\n"
        "     --option, or a bad --length-tolerance or level option; or\n"
        "     standard output is not open, or could not be written; or\n"
        "     SPECTCMP_VECTOR_PATH names no vector path this processor can run\n"
        "\n"
        "See spectcmp(1) for every output line.\n",
        out);
}


// Ends the process with `status`, or with status 2 when what was printed
// could not all be written.
[[noreturn]] void finish(ExitStatus status)
{
    // Buffered output may fail only when it is flushed, while ferror still remembers a write that
    // failed earlier, when nothing is left to flush.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "spectcmp: cannot write the output: %s\n", std::strerror(errno));
        // Leaves without the flush that exit would make, since stdout has just failed.
        std::_Exit(kExitTrouble);
    }
    std::exit(status);
}

// After every attempt: a run killed later keeps the lines of the attempts
// it finished.
void flush_attempt(void*)
{
    // Ends the run at the first attempt whose lines cannot be written, instead of comparing on
    // with nowhere to print. The unused parameter lets it serve as the searches' callback as well.
    if (std::fflush(stdout) != 0) {
        finish(kExitTrouble);
    }
}


// spectcmp -q: every event printed but the scores.
void print_but_scores(void* context, const AttemptEvent& event)
{
    if (event.kind != kEventScores) {
        print_event(static_cast<std::FILE*>(context), event);
    }
}

// Scores also reach a sink in runs, through its third function, so quiet output has to drop them
// here as well as in print_but_scores.
void drop_scores(void*, const ScoreRun&) {}

// The level options, one at a time as the loop meets them: --levels DB
// and the options beside it, each as "--name VALUE" or "--name=VALUE".
// True when argv[*at] was one (*at then at its value); a bad value ends
// the process with status 2.
bool level_option(int argc, char** argv, int* at, LevelsSettings* settings, int* others)
{
    // A value is taken from low to high, both ends included, unless low_open shuts out low itself:
    // --band-limit refuses 0, --levels accepts it.
    struct Option {
        const char* name;
        double* value;
        const char* expected;
        double low;   // the least value taken
        bool low_open;  // ... not that value itself
        double high;
    };
    // The entries point into the caller's settings, so an accepted value is stored directly
    // through its entry.
    const Option options[] = {
        {"--levels", &settings->tolerance_db, "decibels, a number of 0 or more", 0, false, 200},
        {"--max-delay", &settings->max_delay_s, "seconds, a number from 0 to 10", 0, false, 10},
        {"--delay-tolerance", &settings->delay_tolerance_s, "seconds, a number of 0 or more", 0, false, 1e9},
        {"--gain-tolerance", &settings->gain_tolerance_db, "decibels, a number of 0 or more", 0, false, 200},
        {"--band-limit", &settings->band_limit_hz, "hertz, a number above 0", 0, true, 1e9},
        {"--levels-floor", &settings->floor_dbfs, "dBFS, a number from -200 to 0", -200, false, 0},
        {"--levels-range", &settings->range_db, "decibels, a number above 0", 0, true, 200},
    };
    const char* arg = argv[*at];
    for (const Option& option : options) {
        const std::size_t length = std::strlen(option.name);
        const char* text = nullptr;
        // The name must match whole or be followed by '='. Thus --levels does not swallow
        // --levels-floor, which shares its first 8 characters but goes on with '-'.
        if (std::strcmp(arg, option.name) == 0) {
            // Moves the caller's index onto the value, so that its loop steps past both arguments.
            // At the end of argv an empty text is checked instead of reading beyond the last
            // argument.
            text = *at + 1 < argc ? argv[++*at] : "";
        } else if (std::strncmp(arg, option.name, length) == 0 && arg[length] == '=') {
            text = arg + length + 1;
        } else {
            continue;
        }
        double value = 0;
        if (!parse_decimal(text, &value) || value < option.low || (option.low_open && value == option.low) ||
            value > option.high) {
            std::fprintf(stderr, "spectcmp: %s '%s': expected %s\n", option.name, text, option.expected);
            finish(kExitTrouble);
        }
        *option.value = value;
        // Counts the options that mean nothing without --levels, so that spectcmp_main can refuse
        // them when it is absent.
        if (option.value != &settings->tolerance_db) {
            ++*others;
        }
        return true;
    }
    return false;
}

}  // namespace

namespace {

// spectcmp-reference's comparison: the checks, then do_check for drop 0,
// 1, ... 9 until one passes, each attempt made on its own, and the
// verdict. An attempt that ends in an error or with file B run out ends
// the search there, with no verdict.
SearchResult reference_search(int argc, char** argv, int margin, const PairChecks& checks, CheckSetup setup)
{
    SearchResult result;
    // A pair stopped by the checks returns with what run_checks put into the result, before any
    // attempt is made.
    if (!run_checks(margin, setup.inputs[0], setup.inputs[1], checks, setup.sink, flush_attempt, nullptr, nullptr,
                    &result)) {
        return result;
    }
    result.margin = margin;
    for (int drop = 0; drop <= kLastDrop; ++drop) {
        // Each attempt writes into its own slot. The setup was passed by value, so the caller's
        // copy keeps its own result pointer.
        setup.result = &result.attempt[drop];
        const int verdict = do_check(drop, argc, argv, setup);
        // Updated in every round, so that an early return below still tells how many attempts ran
        // and where the search ended.
        result.attempts = drop + 1;
        result.drop = drop;
        result.outcome = result.attempt[drop].outcome;
        if (verdict == 0) {
            result.status = 0;
            break;
        }
        // Only an attempt that failed by its scores leads to the next drop.
        if (result.outcome != kOutcomeFailed) {
            return result;
        }
    }
    // Reached after a pass, or once drops 0 to 9 have all failed.
    report_search_verdict(setup.sink, result);
    return result;
}

}  // namespace

int do_check(int drop, int argc, char** argv, const CheckSetup& setup)
{
    (void)argc;  // the margin and both files are known to be there
    // setup.first is the margin's place in argv after the options; the files come from the pinned
    // inputs, not from argv. The null is the stop request, which this search does not use.
    const AttemptResult result = run_attempt(setup.pipeline, drop, parse_margin(argv[setup.first]), setup.inputs[0],
                                             setup.inputs[1], setup.sink, nullptr, setup.checks);
    flush_attempt(nullptr);
    if (setup.result != nullptr) {
        *setup.result = result;
    }
    // Every outcome but a pass gives 1, so a caller that must tell a failed margin from an error
    // has to read setup.result.
    return result.outcome == kOutcomePassed ? 0 : 1;
}

void spectcmp_main(int argc, char** argv, Pipeline pipeline)
{
    // Without an open standard output an input would become descriptor 1
    // and receive the output.
    if (fcntl(1, F_GETFD) == -1) {
        std::fputs("spectcmp: standard output is not open\n", stderr);
        std::_Exit(kExitTrouble);
    }
    // Help counts only as the sole argument. Beside others, --help is refused as an unknown
    // option, and -h is taken as the margin.
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        usage(stdout);
        finish(kExitPassed);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        print_version(stdout, "spectcmp");
        finish(kExitPassed);
    }
    // Options, only before the margin.
    bool quiet = false;
    PairChecks checks;
    bool explain = false;
    LevelsSettings levels;
    // level_option refuses values below 0, so a negative tolerance can only mean that --levels was
    // not given.
    levels.tolerance_db = -1;  // no --levels
    int level_options = 0;
    int first = 1;
    // When the loop ends, `first` is the index of the margin, or of FILE_A when only the levels
    // are compared.
    for (; first < argc; ++first) {
        const char* arg = argv[first];
        const char* tolerance = nullptr;
        if (std::strcmp(arg, "--length-tolerance") == 0) {
            // A missing value becomes an empty text, which parse_tolerance refuses because it has
            // no digits.
            tolerance = first + 1 < argc ? argv[++first] : "";
        } else if (std::strncmp(arg, "--length-tolerance=", 19) == 0) {
            // 19 is the length of "--length-tolerance=", so the text starts right after the '='.
            tolerance = arg + 19;
        }
        // Has to come before the test for unknown options below, which would otherwise refuse
        // --levels and the options beside it.
        if (tolerance == nullptr && level_option(argc, argv, &first, &levels, &level_options)) {
            continue;
        }
        if (tolerance != nullptr) {
            // The value is kept as whole nanoseconds: "0.5" becomes 500000000. When the option is
            // repeated, the last value holds.
            if (!parse_tolerance(tolerance, &checks.tolerance_ns)) {
                std::fprintf(stderr, "spectcmp: --length-tolerance '%s': expected seconds, a decimal number of 0 or more\n",
                             tolerance);
                finish(kExitTrouble);
            }
            checks.check_length = true;
        } else if (std::strcmp(arg, "-q") == 0 || std::strcmp(arg, "--quiet") == 0) {
            quiet = true;
        } else if (std::strcmp(arg, "--strict") == 0) {
            checks.strict = true;
        } else if (std::strcmp(arg, "--explain") == 0) {
            explain = true;
        } else if (std::strcmp(arg, "--") == 0) {
            // Steps over the "--" itself, which would otherwise be read as the margin.
            ++first;
            break;
        } else if (std::strncmp(arg, "--", 2) == 0) {
            usage(stdout);  // an unknown --option, or --help among others
            finish(kExitTrouble);
        } else {
            break;  // the margin, whatever it looks like
        }
    }
    const bool with_levels = levels.tolerance_db >= 0;
    if (!with_levels && level_options > 0) {
        std::fputs("spectcmp: the level options need --levels DB\n", stderr);
        finish(kExitTrouble);
    }
    if (argc - first < (with_levels ? 2 : 3)) {
        usage(stdout);
        finish(kExitTrouble);
    }
    // Exactly two arguments left are the two files. With a third, the first of them is the margin
    // and the score is compared as well.
    if (with_levels && argc - first == 2) {
        // FILE_A FILE_B: the level comparison alone.
        Input inputs[2];
        pin_inputs(argv[first], argv[first + 1], inputs);
        const LevelsRun run = run_levels(inputs[0], inputs[1], levels, true, checks);
        std::fputs(run.lines.c_str(), stdout);
        finish(run.result.passed ? kExitPassed : kExitFailed);
    }
    const int margin = parse_margin(argv[first]);  // read once, as atoi reads it
    char problem[160];
    // Only the fast pipeline is held to this request, and it is checked before the files are
    // opened or anything is printed.
    if (pipeline == kPipelineFast && !vector_path_request_valid(problem, sizeof problem)) {
        std::fprintf(stderr, "spectcmp: %s\n", problem);
        finish(kExitTrouble);
    }

    // A run prints a line per window: a large buffer, flushed after every
    // attempt.
    static char output_buffer[1 << 16];
    // setvbuf has to come before the first output to stdout; the paths above that print there end
    // the process. The buffer is static because stdout goes on using it until the process exits.
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);

    // Each input is opened once, by its path; every attempt reads it anew.
    Input inputs[2];
    pin_inputs(argv[first + 1], argv[first + 2], inputs);
    const EventSink sink = quiet ? EventSink{print_but_scores, stdout, drop_scores} : print_sink(stdout);
    // Holds pointers to the local inputs and checks. They stay valid for the whole search, since
    // this function ends the process instead of returning.
    CheckSetup each;  // every attempt of spectcmp-reference's search
    each.pipeline = pipeline;
    each.first = first;
    each.inputs = inputs;
    each.sink = sink;
    each.checks = &checks;
    const SearchResult result = pipeline == kPipelineReference
                                    ? reference_search(argc, argv, margin, checks, each)
                                    : run_checked_search(pipeline, margin, inputs[0], inputs[1], checks, sink,
                                                         flush_attempt);
    // A pass and a mismatch are explained from the search result alone; only the other outcomes
    // need explain_pair to go back to the inputs.
    if (explain) {
        // After the usual output, which it leaves as it is.
        if (result.status == 0) {
            std::fputs(passed_explanation_line(result.drop, margin).c_str(), stdout);
        } else if (result.outcome == kOutcomeMismatched) {
            std::fputs(mismatched_explanation_line(result.mismatch, margin).c_str(), stdout);
        } else {
            Explanation explanation;
            ExplainSetup setup;
            setup.checks = &checks;
            explain_pair(pipeline, inputs[0], inputs[1], margin, &explanation, setup);
            std::fputs(explanation_lines(explanation).c_str(), stdout);
        }
    }
    // Stays true without --levels, so the exit status then depends on the score alone.
    bool levels_passed = true;
    if (with_levels) {
        // After the score's lines, over what both files have.
        const LevelsRun run = run_levels(inputs[0], inputs[1], levels, false, checks);
        std::fputs(run.lines.c_str(), stdout);
        levels_passed = run.result.passed;
    }
    // Status 0 needs both comparisons to pass; a failed level comparison turns a passing score
    // into status 1.
    finish(result.status == 0 && levels_passed ? kExitPassed : kExitFailed);
}
