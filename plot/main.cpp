// spectcmp-plot: draws what spectcmp printed as an SVG image, so that one
// can see where, in which attempts and how far two files drifted apart.
// See usage().

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "levels/levels.h"
#include "plot/levels_map.h"
#include "plot/log_reader.h"
#include "plot/plot_svg.h"
#include "plot/run_plot.h"
#include "plot/sound_info.h"
#include "tool/exit_status.h"
#include "tool/input.h"
#include "tool/levels_run.h"

namespace {

// The stream is the caller's choice: main() prints this to standard output for --help and passes,
// the parsers print it to standard error and return kExitTrouble.
void usage(std::FILE* out)
{
    std::fputs(
        "Usage: spectcmp-plot [--rate HZ --channels N | --info FILE_A]\n"
        "                     [--from S] [--to S] [--from-block K] [--to-block K] [LOG]\n"
        "       spectcmp-plot --levels DB [LEVEL OPTIONS] FILE_A FILE_B\n"
        "       spectcmp-plot --help | -h | --version\n"
        "\n"
        "Reads what spectcmp printed, from LOG or from standard input, and writes\n"
        "an SVG image of the run to standard output: one panel per attempt, with\n"
        "each score's mean over a band from its least to its greatest value, the\n"
        "greatest |scoreA - scoreB| as an area (in red where it is above the\n"
        "margin), the margin, and the first block over the margin marked.\n"
        "Attempts with the same scores and the same ending but for the drop (every\n"
        "drop on a file B of two or more channels) are drawn once, as one panel\n"
        "titled with the drops it stands for.\n"
        "\n"
        "  --rate HZ, --channels N  the sample rate and channel count of file A:\n"
        "                           the time axis is in seconds (block k starts at\n"
        "                           32k / (HZ * N) s) instead of blocks\n"
        "  --info FILE_A            both taken from FILE_A, which also gives the\n"
        "                           axis file A's whole length\n"
        "  --from S, --to S         only the stretch from S to S seconds of file A\n"
        "                           (the blocks that hold those instants), at full\n"
        "                           detail; they need the rate: --rate or --info\n"
        "  --from-block K, --to-block K  the same in blocks\n"
        "\n"
        "  spectcmp 2 ref.wav out.wav | spectcmp-plot --info ref.wav > run.svg\n"
        "\n"
        "With --levels, runs spectcmp's level comparison of FILE_A and FILE_B\n"
        "(tolerance DB) and draws its map instead: per channel, B minus A in dB\n"
        "by third-octave band and time, blue where B is quieter, red where it is\n"
        "louder, the cells beyond the tolerance outlined; time merged into at\n"
        "most 2,000 columns. LEVEL OPTIONS are spectcmp's: --max-delay SECONDS,\n"
        "--delay-tolerance SECONDS, --gain-tolerance DB, --band-limit HZ,\n"
        "--levels-floor DBFS, --levels-range DB.\n"
        "\n"
        "  spectcmp-plot --levels 8 ref.wav out.wav > map.svg\n"
        "\n"
        "Exit status:\n"
        "  0  the image of a complete run, or the map, was written\n"
        "  1  an image was written, but the log was cut short or held lines that\n"
        "     are not spectcmp's (the image says so)\n"
        "  2  usage, a bad option, a log that cannot be read, or no spectcmp\n"
        "     output in it; with --levels, a file that cannot be opened or read,\n"
        "     or files the level comparison cannot compare\n",
        out);
}

// A whole number above 0, in decimal digits alone.
bool positive_number(const char* text, int& value)
{
    // An empty text is what "--rate=" leaves. It is refused without touching `value`.
    if (*text == '\0') {
        return false;
    }
    long long v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        v = v * 10 + (*p - '0');
        // Checked after each digit, so v is at most INT_MAX before the next multiplication and the
        // long long cannot overflow. "2147483648" is refused at its last digit, one above INT_MAX.
        if (v > INT_MAX) {
            return false;
        }
    }
    // The text "0" gets as far as this: it stores 0 and still returns false, so `value` counts
    // only when the result is true.
    value = static_cast<int>(v);
    return v > 0;
}

// The options as typed, pointing into argv; null means not given. read_command_line() fills them
// in any order and checks them once the whole line is read. An option given twice keeps its last
// value.
struct CommandLine {
    const char* log = nullptr;  // null: standard input
    const char* info = nullptr;
    const char* rate = nullptr;
    const char* channels = nullptr;
    const char* from = nullptr;
    const char* to = nullptr;
    const char* from_block = nullptr;
    const char* to_block = nullptr;
};

// Seconds: a decimal number of 0 or more.
bool seconds_value(const char* text, double& value)
{
    // strtod() would itself take a sign and skip a leading space, so these are refused before it
    // is called.
    if (*text == '\0' || *text == '-' || *text == '+' || *text == ' ') {
        return false;
    }
    char* end = nullptr;
    // strtod() sets errno on a range error but does not clear it on success, so an old error would
    // otherwise be taken for one of this number.
    errno = 0;
    value = std::strtod(text, &end);
    // The end must be the end of the text, which refuses "1.5s" and also "abc", where strtod()
    // converts nothing and leaves `end` at the start. isfinite() refuses "inf" and "nan", which
    // strtod() accepts.
    return *end == '\0' && errno == 0 && std::isfinite(value) && value >= 0;
}

// A block: a whole number of 0 or more, in decimal digits alone.
bool block_value(const char* text, std::int64_t& value)
{
    if (*text == '\0') {
        return false;
    }
    value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        // Tested before the multiplication: a value of at most (INT64_MAX - 9) / 10 still fits
        // after being multiplied by ten and given a last digit of 9.
        if (*p < '0' || *p > '9' || value > (INT64_MAX - 9) / 10) {
            return false;
        }
        value = value * 10 + (*p - '0');
    }
    return true;
}

// The stretch to draw, from --from and --to (seconds) or --from-block and
// --to-block, into the setup (whose rate and channels are known by then).
int read_stretch(const CommandLine& line, PlotSetup& setup)
{
    // One option of a pair is enough to choose the unit; the other bound then stays open.
    const bool seconds = line.from != nullptr || line.to != nullptr;
    const bool blocks = line.from_block != nullptr || line.to_block != nullptr;
    if (seconds && blocks) {
        std::fprintf(stderr, "spectcmp-plot: give --from and --to, or --from-block and --to-block, not both\n");
        return kExitTrouble;
    }
    // The rate and the channel count turn seconds into blocks below, which is why
    // read_command_line() settles them before it calls this.
    if (seconds && !plot_in_seconds(setup)) {
        std::fprintf(stderr, "spectcmp-plot: --from and --to are in seconds: they need the rate and channels of "
                             "file A (--rate and --channels, or --info)\n");
        return kExitTrouble;
    }
    // The three arrays run in parallel. Entries 0 and 1 are in seconds, 2 and 3 in blocks, and
    // both pairs write to the same two bounds. That is no conflict, since a mix of the units was
    // refused above.
    const char* names[] = {"--from", "--to", "--from-block", "--to-block"};
    const char* values[] = {line.from, line.to, line.from_block, line.to_block};
    std::int64_t* bounds[] = {&setup.from_block, &setup.to_block, &setup.from_block, &setup.to_block};
    for (int k = 0; k < 4; ++k) {
        // A bound that was not given keeps the value it has in the setup. The test after this loop
        // and x_scale() take a negative bound as open.
        if (values[k] == nullptr) {
            continue;
        }
        if (k < 2) {
            // With 32 values to a block, as usage() has it, 1.5 s at 44100 Hz and 2 channels is
            // 132300 / 32 = 4134.375, so block 4134. A double of 9e18 or more is replaced by
            // INT64_MAX / 2, because converting one beyond the range of int64 is undefined.
            double at = 0;
            if (!seconds_value(values[k], at)) {
                std::fprintf(stderr, "spectcmp-plot: %s takes seconds, a decimal number of 0 or more, not '%s'\n",
                             names[k], values[k]);
                return kExitTrouble;
            }
            // The block that holds the instant.
            const double block = std::floor(at * setup.rate * setup.channels / kValuesPerBlock);
            *bounds[k] = block < 9e18 ? static_cast<std::int64_t>(block) : INT64_MAX / 2;
        } else if (!block_value(values[k], *bounds[k])) {
            std::fprintf(stderr, "spectcmp-plot: %s takes a whole number of 0 or more, not '%s'\n", names[k],
                         values[k]);
            return kExitTrouble;
        }
    }
    // The blocks are compared, not the texts, and equal ones are allowed: the stretch is then that
    // single block. Two instants within one block pass in either order.
    if (setup.to_block >= 0 && setup.to_block < setup.from_block) {
        std::fprintf(stderr, "spectcmp-plot: the stretch ends before it begins (%s before %s)\n",
                     seconds ? "--to" : "--to-block", seconds ? "--from" : "--from-block");
        return kExitTrouble;
    }
    return kExitPassed;
}

// Reads the options, or says what is wrong and gives the exit status.
int read_command_line(int argc, char** argv, CommandLine& line, PlotSetup& setup)
{
    // The loop only collects texts; the checks after it run in an order that matters, as the
    // stretch can be worked out only when the rate and channels are known.
    bool options_end = false;
    // Kept apart from line.log, which stays null for "-": without it, a second operand after "-"
    // would go unnoticed.
    bool have_log = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!options_end && std::strcmp(arg, "--") == 0) {
            options_end = true;
            continue;
        }
        // A lone "-" is no option. It falls through to the operand below, where it stands for
        // standard input.
        if (!options_end && arg[0] == '-' && arg[1] != '\0') {
            // names[k] is stored through slots[k], so the two arrays must keep the same order and
            // the loop's count of 7.
            const char* names[] = {"--rate", "--channels", "--info", "--from", "--to", "--from-block", "--to-block"};
            const char** slots[] = {&line.rate,  &line.channels,   &line.info,    &line.from,
                                    &line.to,    &line.from_block, &line.to_block};
            bool known = false;
            for (int k = 0; k < 7; ++k) {
                const std::size_t n = std::strlen(names[k]);
                // A matching beginning is not enough: "--from-block" begins with "--from", but its
                // next character is '-', neither the end nor '=', so it is left for its own entry.
                if (std::strncmp(arg, names[k], n) != 0 || (arg[n] != '\0' && arg[n] != '=')) {
                    continue;
                }
                known = true;
                // After '=' the value is the rest of the argument, even if empty. Otherwise the
                // next argument is taken, whatever it begins with, and ++i keeps the outer loop
                // from reading it again.
                const char* value = arg[n] == '=' ? arg + n + 1 : i + 1 < argc ? argv[++i] : nullptr;
                if (value == nullptr) {
                    std::fprintf(stderr, "spectcmp-plot: %s needs a value\n", names[k]);
                    return kExitTrouble;
                }
                *slots[k] = value;
            }
            if (!known) {
                usage(stderr);
                return kExitTrouble;
            }
            continue;
        }
        if (have_log) {
            usage(stderr);
            return kExitTrouble;
        }
        have_log = true;
        line.log = std::strcmp(arg, "-") != 0 ? arg : nullptr;
    }

    // Either of the two conflicts with --info, which supplies both itself.
    if (line.info != nullptr && (line.rate != nullptr || line.channels != nullptr)) {
        std::fprintf(stderr, "spectcmp-plot: give --info, or --rate and --channels, not both\n");
        return kExitTrouble;
    }
    // True when exactly one of the two was given.
    if ((line.rate != nullptr) != (line.channels != nullptr)) {
        std::fprintf(stderr, "spectcmp-plot: --rate and --channels go together\n");
        return kExitTrouble;
    }
    if (line.rate != nullptr && !positive_number(line.rate, setup.rate)) {
        std::fprintf(stderr, "spectcmp-plot: --rate takes a whole number of hertz above 0, not '%s'\n", line.rate);
        return kExitTrouble;
    }
    if (line.channels != nullptr && !positive_number(line.channels, setup.channels)) {
        std::fprintf(stderr, "spectcmp-plot: --channels takes a whole number above 0, not '%s'\n", line.channels);
        return kExitTrouble;
    }
    std::string error;
    // On success the setup holds what the file says about itself; on failure `error` has the
    // reason that is printed here.
    if (line.info != nullptr && !read_sound_info(line.info, &setup, &error)) {
        std::fprintf(stderr, "spectcmp-plot: cannot take the rate and channels from %s: %s\n", line.info,
                     error.c_str());
        return kExitTrouble;
    }
    return read_stretch(line, setup);
}

// The level options as spectcmp takes them, each with its range.
struct LevelOption {
    const char* name;
    // The field of LevelsSettings that the number goes to. levels_main() stores through it, and
    // also compares it to recognise --levels.
    double LevelsSettings::*value;
    const char* expected;
    double low;     // the least value taken
    bool low_open;  // ... not that value itself
    double high;
};

// One table drives the parsing, the range check and the message. "--max-delay 10" is taken, while
// 10.5 is refused with "expected seconds, a number from 0 to 10". Where low_open is true the lower
// end is refused as well, so a band limit of 0 is not taken.
const LevelOption kLevelOptions[] = {
    {"--levels", &LevelsSettings::tolerance_db, "decibels, a number of 0 or more", 0, false, 200},
    {"--max-delay", &LevelsSettings::max_delay_s, "seconds, a number from 0 to 10", 0, false, 10},
    {"--delay-tolerance", &LevelsSettings::delay_tolerance_s, "seconds, a number of 0 or more", 0, false, 1e9},
    {"--gain-tolerance", &LevelsSettings::gain_tolerance_db, "decibels, a number of 0 or more", 0, false, 200},
    {"--band-limit", &LevelsSettings::band_limit_hz, "hertz, a number above 0", 0, true, 1e9},
    {"--levels-floor", &LevelsSettings::floor_dbfs, "dBFS, a number from -200 to 0", -200, false, 0},
    {"--levels-range", &LevelsSettings::range_db, "decibels, a number above 0", 0, true, 200},
};

// The level option that `arg` names ("--name" or "--name=VALUE"), or null.
const LevelOption* level_option(const char* arg)
{
    for (const LevelOption& option : kLevelOptions) {
        const std::size_t n = std::strlen(option.name);
        // The character after the name decides between names that share a beginning:
        // "--levels-floor" has '-' where "--levels" would need the end or '='.
        if (std::strncmp(arg, option.name, n) == 0 && (arg[n] == '\0' || arg[n] == '=')) {
            return &option;
        }
    }
    return nullptr;
}

// Whether the command line asks for the level map: a level option before
// any "--".
bool wants_levels(int argc, char** argv)
{
    // Any level option counts, not just --levels, so that levels_main() can report a missing
    // --levels or a log option mixed in, instead of the log parser printing the usage.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (level_option(argv[i]) != nullptr) {
            return true;
        }
    }
    return false;
}

// spectcmp-plot --levels DB [LEVEL OPTIONS] FILE_A FILE_B: the level
// comparison, run here, drawn as its map.
int levels_main(int argc, char** argv)
{
    // Options overwrite the defaults of LevelsSettings one by one. After the parsing come the
    // comparison, which fills the map through a sink, and then the drawing.
    LevelsSettings settings;
    bool tolerance = false;
    const char* files[2] = {nullptr, nullptr};
    int file_count = 0;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!options_end && std::strcmp(arg, "--") == 0) {
            options_end = true;
            continue;
        }
        if (!options_end && arg[0] == '-' && arg[1] != '\0') {
            const LevelOption* option = level_option(arg);
            if (option == nullptr) {
                // An option of the log mode gets a message of its own, since it is valid, only not
                // together with --levels. Anything else unknown gets the usage.
                const char* plot_options[] = {"--rate", "--channels", "--info", "--from", "--to", "--from-block",
                                              "--to-block"};
                for (const char* name : plot_options) {
                    const std::size_t n = std::strlen(name);
                    if (std::strncmp(arg, name, n) == 0 && (arg[n] == '\0' || arg[n] == '=')) {
                        std::fprintf(stderr, "spectcmp-plot: %s draws a run's log; --levels takes FILE_A, FILE_B "
                                             "and the level options alone\n", name);
                        return kExitTrouble;
                    }
                }
                usage(stderr);
                return kExitTrouble;
            }
            const std::size_t n = std::strlen(option->name);
            // The next argument is taken even if it begins with '-', which lets "--levels-floor
            // -60" work without an '='.
            const char* text = arg[n] == '=' ? arg + n + 1 : i + 1 < argc ? argv[++i] : nullptr;
            if (text == nullptr) {
                std::fprintf(stderr, "spectcmp-plot: %s needs a value\n", option->name);
                return kExitTrouble;
            }
            double value = 0;
            // The lower end passes unless the option is marked low_open: "--levels 0" is accepted,
            // "--levels-range 0" is not.
            if (!parse_decimal(text, &value) || value < option->low || (option->low_open && value == option->low) ||
                value > option->high) {
                std::fprintf(stderr, "spectcmp-plot: %s '%s': expected %s\n", option->name, text, option->expected);
                return kExitTrouble;
            }
            settings.*(option->value) = value;
            // Stays true once --levels was seen, whatever follows it. The other options only
            // adjust a comparison and cannot ask for one.
            tolerance = tolerance || option->value == &LevelsSettings::tolerance_db;
            continue;
        }
        if (file_count == 2) {
            usage(stderr);
            return kExitTrouble;
        }
        files[file_count++] = arg;
    }
    if (!tolerance) {
        std::fputs("spectcmp-plot: the level options need --levels DB\n", stderr);
        return kExitTrouble;
    }
    if (file_count != 2) {
        usage(stderr);
        return kExitTrouble;
    }

    // The inputs are held only for the run. They are released before its result is looked at, so
    // no return below has to do it; the map and the result are all that the drawing needs.
    Input inputs[2];
    pin_inputs(files[0], files[1], inputs);
    LevelsMap map;
    const LevelsRun run = run_levels(inputs[0], inputs[1], settings, true, PairChecks{}, levels_map_sink(&map));
    release_input(&inputs[0]);
    release_input(&inputs[1]);
    // terminal_text() escapes control characters in the summary before it reaches the terminal.
    if (run.result.kind == kLevelsUnreadable) {
        std::fprintf(stderr, "spectcmp-plot: %s\n", terminal_text(run.result.summary).c_str());
        return kExitTrouble;
    }
    // These two kinds leave nothing to draw. A result of a kind not refused here is drawn and
    // exits with kExitPassed, which tells that the map was written, not that the levels agree.
    if (run.result.kind == kLevelsMismatched || run.result.kind == kLevelsEmpty) {
        std::fprintf(stderr, "spectcmp-plot: cannot compare the levels: %s\n",
                     terminal_text(run.result.summary).c_str());
        return kExitTrouble;
    }
    LevelsMapOptions options;
    options.subtitle = std::string("file A: ") + files[0] + "; file B: " + files[1];
    const std::string svg = levels_map_svg(map, run.result, settings, options);
    std::fwrite(svg.data(), 1, svg.size(), stdout);
    // The count from fwrite() is not looked at. A write that failed there is remembered by
    // ferror(), and one still in the buffer fails in fflush(), so this one test covers both.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "spectcmp-plot: cannot write the image: %s\n", std::strerror(errno));
        return kExitTrouble;
    }
    return kExitPassed;
}

}  // namespace

// Picks one of three jobs: answer --help or --version, draw the level map, or draw a log. The exit
// status follows the list in usage().
int main(int argc, char** argv)
{
    // Only as the sole argument. Beside others, "--help" reaches the parsers as an unknown option
    // and gives the usage with kExitTrouble.
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        usage(stdout);
        return kExitPassed;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("spectcmp-plot %s\n", SPECTCMP_VERSION);
        return kExitPassed;
    }
    // Must come before read_command_line(), which knows none of the level options and would refuse
    // them.
    if (wants_levels(argc, argv)) {
        return levels_main(argc, argv);
    }
    CommandLine line;
    PlotSetup setup;
    const int status = read_command_line(argc, argv, line, setup);
    if (status != kExitPassed) {
        return status;
    }

    std::FILE* in = line.log != nullptr ? std::fopen(line.log, "r") : stdin;
    if (in == nullptr) {
        std::fprintf(stderr, "spectcmp-plot: cannot read %s: %s\n", line.log, std::strerror(errno));
        return kExitTrouble;
    }
    // read_log() feeds the plot as it reads, and finish_run_plot() must follow it before the
    // panels or the verdict are used below.
    RunPlot plot = new_run_plot(setup);
    const LogStats stats = read_log(in, &plot);
    finish_run_plot(&plot);
    // Only a stream opened here is closed here.
    if (in != stdin) {
        std::fclose(in);
    }
    const char* shown = line.log != nullptr ? line.log : "standard input";
    // The reader hands over the errno of its failure, because fclose() and other calls since then
    // may have changed the global one.
    if (stats.read_failed) {
        std::fprintf(stderr, "spectcmp-plot: cannot read %s: %s\n", shown, std::strerror(stats.read_errno));
        return kExitTrouble;
    }
    // A verdict without attempts still makes an image. With neither, the line count in the message
    // tells an empty input from a wrong one.
    if (plot.panels.empty() && !plot.has_verdict) {
        std::fprintf(stderr, "spectcmp-plot: no spectcmp output in %s (%" PRId64 " lines)\n", shown, stats.lines);
        return kExitTrouble;
    }

    // Each note goes into the image and to standard error, and a single one is enough to turn the
    // exit status into kExitFailed.
    std::vector<std::string> notes;
    if (stats.unknown_lines > 0) {
        notes.push_back(std::to_string(stats.unknown_lines) +
                        " line(s) that are not spectcmp's were skipped; the first, line " +
                        std::to_string(stats.first_unknown) + ": " + stats.first_unknown_text);
    }
    // Not said beside unknown lines, for which the note above already stands.
    if (!log_complete(stats, plot) && stats.unknown_lines == 0) {
        notes.push_back("the log ends before the run did: it was cut short");
    }
    write_run_svg(plot, notes, stdout);
    // As in levels_main(), this catches failures of the earlier writes too. The notes are printed
    // only once the image is out.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "spectcmp-plot: cannot write the image: %s\n", std::strerror(errno));
        return kExitTrouble;
    }
    // A note can quote a line of the log, so it is escaped for the terminal here; run_svg()
    // escapes it for XML separately.
    for (const std::string& note : notes) {
        std::fprintf(stderr, "spectcmp-plot: %s\n", terminal_text(note).c_str());
    }
    return notes.empty() ? kExitPassed : kExitFailed;
}
