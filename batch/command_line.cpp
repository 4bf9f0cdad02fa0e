/*
 * Turns the argument vector into BatchOptions, driven by one table with a row per option. Reading
 * comes first: each argument is matched to its row, its values are collected as the row says, and
 * the row's store function checks and writes them, while a flag array indexed like the table notes
 * which rows were given. Only then are combinations judged, since the mode is itself set by
 * options that may stand anywhere on the line: --merge has one set of rules, every other mode
 * shares another. The first error ends the parse with a message.
 */
#include "batch/command_line.h"

#include <climits>
#include <cstring>
#include <vector>

#include "batch/level_options.h"
#include "batch/manifest.h"
#include "tool/checks.h"

namespace {

// Has four digits, and parse_jobs refuses longer texts before it looks at the number, so a limit
// of five digits needs that length check changed as well.
constexpr int kMaxJobs = 4096;

// Four digits at most keep the value at 9999 or less, so the sum cannot overflow before the range
// check. Leading zeros count towards the length: "0004" gives 4, "00004" is refused. *jobs is
// written only on success.
bool parse_jobs(const std::string& text, int* jobs)
{
    if (text.empty() || text.size() > 4) {
        return false;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kMaxJobs) {
        return false;
    }
    *jobs = value;
    return true;
}

// A whole number of seconds, 1 or more, within int.
bool parse_seconds(const std::string& text, int* seconds)
{
    // Ten digits are as many as a 32-bit INT_MAX has, and any ten digits fit in long long, so the
    // sum is exact and the range check below decides: "2147483647" is taken, "2147483648" is
    // refused there.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > INT_MAX) {
        return false;
    }
    *seconds = static_cast<int>(value);
    return true;
}

// How an option takes its value.
enum Takes {
    kFlag,           // none: "--strict"; "--strict=x" is an unknown option
    kValue,          // the next argument, or after '=' ("--jobs=4"; -j also as "-j4")
    kNonEmptyValue,  // the same, and "" is refused as no value
    kTwoFolders,     // the next two arguments, never after '='
};

// The modes, each named by its option: a run is every other command line.
enum Mode : unsigned {
    // One bit each, so that a row of the table can join the modes that take it. kRun is never
    // handed to first_refused: a plain run is told apart by the separate tests in check_run.
    kRun = 1u << 0,
    kCalibrate = 1u << 1,
    kUpdate = 1u << 2,  // --update-references
    kMerge = 1u << 3,
};

// Stores an option's values (none for a flag, two for --dirs) into the
// options; false, with `error`, for a bad value. `name` is the option as
// written (-j or --jobs).
using Store = bool (*)(const std::string& name, const std::vector<std::string>& values, BatchOptions* options,
                       std::string* error);

// One option of the command line.
struct Option {
    const char* name;        // its name in messages
    const char* other_name;  // another name for it, or nullptr
    Takes takes;
    // The modes that take it. --merge refuses every other option by name;
    // --calibrate and --update-references too, but an option that is for
    // another (`needs`) is refused by its own check, after theirs.
    unsigned modes;
    // first_refused looks only at whether this is set, not at the name in it. The dependency
    // itself is tested by hand in check_run, so a new row with a value here needs its own test
    // there, or --calibrate and --update-references would let it through.
    const char* needs;  // the option it is for, without which it is refused (nullptr: none)
    // Called with as many values as `takes` calls for, which is why the store functions index
    // `values` without looking at its size. A row must pair the two rightly: store_dirs reads
    // values[1] and so needs kTwoFolders.
    Store store;
};

// The message uses the option as typed: "-j0" is reported as -j '0', and "--jobs=0" as --jobs '0'.
bool store_jobs(const std::string& name, const std::vector<std::string>& values, BatchOptions* options,
                std::string* error)
{
    if (!parse_jobs(values[0], &options->jobs)) {
        *error = name + " '" + values[0] + "': expected a number of 1 to " + std::to_string(kMaxJobs);
        return false;
    }
    return true;
}

bool store_margin(const std::string&, const std::vector<std::string>& values, BatchOptions* options,
                  std::string* error)
{
    if (!read_margin(values[0], &options->margin)) {
        *error = "--margin '" + values[0] + "': expected an optional sign and decimal digits within the range of int";
        return false;
    }
    return true;
}

bool store_run_id(const std::string&, const std::vector<std::string>& values, BatchOptions* options,
                  std::string* error)
{
    if (!valid_run_id(values[0])) {
        *error = "--run-id '" + values[0] + "': expected 1 to 64 letters, digits, '.', '_' or '-', the first a "
                 "letter or a digit";
        return false;
    }
    options->run_id = values[0];
    return true;
}

bool store_timeout(const std::string&, const std::vector<std::string>& values, BatchOptions* options,
                   std::string* error)
{
    if (!parse_seconds(values[0], &options->timeout)) {
        *error = "--timeout '" + values[0] + "': expected a whole number of seconds from 1 to " +
                 std::to_string(INT_MAX);
        return false;
    }
    return true;
}

// The two words set only the mode; no environment variable is read here. Anything else has to
// parse as K/N, so a misspelt word such as "Auto" gets the message about K/N.
bool store_shard(const std::string&, const std::vector<std::string>& values, BatchOptions* options,
                 std::string* error)
{
    const std::string& value = values[0];
    if (value == "auto" || value == "required") {
        options->shard_mode = value == "auto" ? kShardAuto : kShardRequired;
    } else if (parse_shard(value, &options->shard)) {
        options->shard_mode = kShardGiven;
    } else {
        *error = "--shard '" + value + "': expected K/N with 0 <= K < N, auto or required";
        return false;
    }
    return true;
}

bool store_tolerance(const std::string&, const std::vector<std::string>& values, BatchOptions* options,
                     std::string* error)
{
    if (!parse_tolerance(values[0].c_str(), &options->tolerance_ns)) {
        *error = "--length-tolerance '" + values[0] + "': expected seconds, a decimal number of 0 or more";
        return false;
    }
    // Zero is a valid tolerance, so the number alone cannot tell whether the check was asked for;
    // this flag does.
    options->check_length = true;
    return true;
}

// Serves all the level options, told apart by `name`. The result of find_level_option is
// dereferenced at once, so each row that uses this function must have a name it knows.
bool store_level(const std::string& name, const std::vector<std::string>& values, BatchOptions* options,
                 std::string* error)
{
    return read_level_option(*find_level_option(name), values[0], &options->levels, error);
}

bool store_dirs(const std::string&, const std::vector<std::string>& values, BatchOptions* options, std::string*)
{
    options->dirs = true;
    options->ref_dir = values[0];
    options->out_dir = values[1];
    return true;
}

// The value of a text option, or a flag, into its member.
template <std::string BatchOptions::*member>
bool store_text(const std::string&, const std::vector<std::string>& values, BatchOptions* options, std::string*)
{
    options->*member = values[0];
    return true;
}

// The member is a template argument, not a parameter, so each instance is a plain function with
// the signature of Store and can stand in the table.
template <bool BatchOptions::*member>
bool store_flag(const std::string&, const std::vector<std::string>&, BatchOptions* options, std::string*)
{
    options->*member = true;
    return true;
}

// --quiet-logs DIR: the logs of --logs, without their score lines.
bool store_quiet_logs(const std::string&, const std::vector<std::string>& values, BatchOptions* options,
                      std::string*)
{
    options->logs_dir = values[0];
    // The folder shares its member with --logs, and nothing sets this flag back. Were both options
    // taken, the later folder would win but the logs would be quiet in either order, so check_run
    // refuses the two together.
    options->quiet_logs = true;
    return true;
}

bool store_expect_fail(const std::string&, const std::vector<std::string>& values, BatchOptions* options,
                       std::string*)
{
    // Adds to a list, so repeating the option collects patterns. The options that store a single
    // value overwrite it instead: "--margin 3 --margin 5" leaves 5.
    options->expect_fail.push_back(values[0]);
    return true;
}

// Every option but --help, -h and --version, which stand alone. In this
// order a mode that refuses several names the first.
using Options = BatchOptions;
// The refusal follows the order of these rows, not that of the command line: "--calibrate --junit
// x --logs y" names --logs. A row's position is also its slot in the `given` array, and
// option_summaries hands the rows out in the same order.
const Option kOptions[] = {
    // name, other name, takes, modes, needs, store
    {"--dirs", nullptr, kTwoFolders, kRun | kUpdate, nullptr, store_dirs},
    {"--margin", nullptr, kNonEmptyValue, kRun | kUpdate, "--dirs", store_margin},
    {"--logs", nullptr, kNonEmptyValue, kRun, nullptr, store_text<&Options::logs_dir>},
    {"--quiet-logs", nullptr, kNonEmptyValue, kRun, nullptr, store_quiet_logs},
    {"-j", "--jobs", kValue, kRun | kCalibrate | kUpdate, nullptr, store_jobs},
    {"--junit", nullptr, kNonEmptyValue, kRun | kMerge, nullptr, store_text<&Options::junit_path>},
    {"--json", nullptr, kNonEmptyValue, kRun | kCalibrate | kMerge, nullptr, store_text<&Options::json_path>},
    {"--report", nullptr, kNonEmptyValue, kRun | kMerge, nullptr, store_text<&Options::report_dir>},
    {"--shard", nullptr, kValue, kRun | kUpdate, nullptr, store_shard},
    {"--timeout", nullptr, kValue, kRun | kUpdate, nullptr, store_timeout},
    {"--strict", nullptr, kFlag, kRun | kCalibrate | kUpdate, nullptr, store_flag<&Options::strict>},
    {"--length-tolerance", nullptr, kValue, kRun | kCalibrate | kUpdate, nullptr, store_tolerance},
    {"--levels", nullptr, kValue, kRun | kCalibrate, nullptr, store_level},
    {"--gain-tolerance", nullptr, kValue, kRun | kCalibrate, nullptr, store_level},
    {"--max-delay", nullptr, kValue, kRun | kCalibrate, nullptr, store_level},
    {"--delay-tolerance", nullptr, kValue, kRun | kCalibrate, nullptr, store_level},
    {"--band-limit", nullptr, kValue, kRun | kCalibrate, nullptr, store_level},
    {"--levels-floor", nullptr, kValue, kRun | kCalibrate, nullptr, store_level},
    {"--levels-range", nullptr, kValue, kRun | kCalibrate, nullptr, store_level},
    {"--expect-fail", nullptr, kNonEmptyValue, kRun | kUpdate, "--dirs", store_expect_fail},
    {"--match-stem", nullptr, kFlag, kRun | kUpdate, "--dirs", store_flag<&Options::match_stem>},
    {"--calibrate", nullptr, kFlag, kCalibrate, nullptr, store_flag<&Options::calibrate>},
    {"--update-references", nullptr, kFlag, kUpdate, nullptr, store_flag<&Options::update_references>},
    {"--dry-run", nullptr, kFlag, kUpdate, "--update-references", store_flag<&Options::dry_run>},
    {"--run-id", nullptr, kValue, kRun | kMerge, nullptr, store_run_id},
    {"--manifest", nullptr, kNonEmptyValue, kMerge, "--merge", store_text<&Options::manifest>},
    {"--merge", nullptr, kFlag, kMerge, nullptr, store_flag<&Options::merge>},
};
// Sizes the `given` array, so adding a row needs no count changed by hand.
constexpr std::size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

// Matches whole names, with no abbreviations: "--marg" finds nothing. The pointer returned points
// into kOptions, and callers subtract the table's start from it to get the row's index.
const Option* find_option(const std::string& name)
{
    for (const Option& option : kOptions) {
        if (name == option.name || (option.other_name != nullptr && name == option.other_name)) {
            return &option;
        }
    }
    return nullptr;
}

// The first option given that `mode` refuses; with `needs_checked`, those
// that are for another option are left to that check. nullptr: none.
const char* first_refused(unsigned mode, const bool* given, bool needs_checked)
{
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        // With --calibrate, --margin is not allowed by its row but is for --dirs, so it is passed
        // over here and check_run later says what it belongs to. --merge passes false for
        // needs_checked, and then --margin is refused by name like the rest.
        if (given[i] && (kOptions[i].modes & mode) == 0 && !(needs_checked && kOptions[i].needs != nullptr)) {
            return kOptions[i].name;
        }
    }
    return nullptr;
}

// Walks the arguments, handing out option values.
struct Arguments {
    int argc;
    char** argv;
    // The index of the last argument consumed. Taking a value moves it on, and the loop in
    // read_arguments then steps to the argument after that value.
    int at;
};

// The value of the option `name` just read (inline after '=' or the next
// argument); false when there is none.
bool take_value(Arguments* args, const std::string& name, const char* inline_value, std::string* value,
                std::string* error)
{
    // An inline value may be empty: "--json=" yields "" here and counts as a value. Refusing it is
    // left to the caller for kNonEmptyValue, and to the option's own parser for kValue.
    if (inline_value != nullptr) {
        *value = inline_value;
        return true;
    }
    // The next argument is taken whatever it looks like, so "--margin -1" reads -1 as the margin
    // and not as an option.
    if (args->at + 1 >= args->argc) {
        *error = name + " needs a value";
        return false;
    }
    *value = args->argv[++args->at];
    return true;
}

// The options and operands of the command line, each option given marked
// in `given` (by its row); false, with `error`, at the first bad one.
bool read_arguments(int argc, char** argv, BatchOptions* options, bool* given, std::vector<std::string>* operands,
                    std::string* error)
{
    Arguments args{argc, argv, 1};
    for (; args.at < argc; ++args.at) {
        const std::string arg = argv[args.at];
        if (arg == "--") {
            // After "--" everything is an operand, which is how a manifest whose name starts with
            // a dash can be given.
            for (++args.at; args.at < argc; ++args.at) {
                operands->push_back(argv[args.at]);
            }
            break;
        }
        // A lone "-" is an operand, as it names standard input for the manifest. The size test
        // comes first because an empty argument has no first character to judge; it becomes an
        // operand too.
        if (arg.size() < 2 || arg[0] != '-') {
            operands->push_back(arg);
            continue;
        }
        std::string name = arg;
        const char* inline_value = nullptr;
        const std::size_t equals = arg.find('=');
        // Split at the first '=', so "--json=a=b" has the value "a=b". The value points into argv
        // itself, not into the copy in `arg`. Short options are not split here: "-j=4" goes to the
        // branch below with the value "=4", which parse_jobs refuses.
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            inline_value = argv[args.at] + equals + 1;
        } else if (arg.compare(0, 2, "-j") == 0 && arg.size() > 2) {
            // Any longer argument that starts with -j lands here, so "-junit" is reported as a bad
            // number of jobs and not as an unknown option.
            name = "-j";
            inline_value = argv[args.at] + 2;
        }
        const Option* option = find_option(name);
        const bool takes_inline = option != nullptr && (option->takes == kValue || option->takes == kNonEmptyValue);
        // A value attached to a flag or to --dirs makes the whole argument unknown, and the
        // message quotes it in full, as in '--strict=x'.
        if (option == nullptr || (inline_value != nullptr && !takes_inline)) {
            *error = "unknown option '" + arg + "'";
            return false;
        }
        std::vector<std::string> values;
        if (option->takes == kTwoFolders) {
            // Both folders must exist as arguments: with --dirs at index 1, argc must be at least
            // 4. Their text is not looked at, so a folder name may start with a dash.
            if (args.at + 2 >= argc) {
                *error = std::string(option->name) + " needs two folders: REF_DIR OUT_DIR";
                return false;
            }
            values.push_back(argv[++args.at]);
            values.push_back(argv[++args.at]);
        } else if (option->takes != kFlag) {
            values.emplace_back();
            if (!take_value(&args, name, inline_value, &values[0], error)) {
                return false;
            }
            if (option->takes == kNonEmptyValue && values[0].empty()) {
                *error = name + " needs a value";
                return false;
            }
        }
        if (!option->store(name, values, options, error)) {
            return false;
        }
        // Marked by row, so -j and --jobs share one slot, and marked only after the value was
        // stored without error.
        given[option - kOptions] = true;
    }
    return true;
}

// `name` must be spelled as in kOptions, because the result of find_option is used without a test
// for nullptr.
bool was_given(const bool* given, const char* name)
{
    return given[find_option(name) - kOptions];
}

// The options of --merge, and its operands: the shards' folders.
bool check_merge(BatchOptions* options, const bool* given, const std::vector<std::string>& operands,
                 std::string* error)
{
    // Every option outside --merge is refused, those that are for another option included. This
    // also settles two modes given at once: "--merge --calibrate" names --calibrate.
    const char* other = first_refused(kMerge, given, false);
    if (other != nullptr) {
        *error = std::string("--merge takes --manifest, --run-id, --junit, --json, --report and the shards' "
                             "report folders, not ") + other;
        return false;
    }
    if (!was_given(given, "--manifest")) {
        *error = "--merge needs --manifest MANIFEST: the suite the shards ran";
        return false;
    }
    if (operands.empty()) {
        *error = "--merge needs the shards' report folders";
        return false;
    }
    // Kept in the order given on the command line.
    options->shard_dirs = operands;
    return true;
}

// The options of a run, --calibrate or --update-references, and its
// operand: the manifest (none with --dirs).
bool check_run(BatchOptions* options, const bool* given, const std::vector<std::string>& operands,
               std::string* error)
{
    const bool has_margin = was_given(given, "--margin");
    // Tested before the modes' own refusals, which pass --manifest over because its row says it is
    // for --merge.
    if (was_given(given, "--manifest")) {
        *error = "--manifest is for --merge: a run takes its manifest as its last argument";
        return false;
    }
    if (was_given(given, "--logs") && was_given(given, "--quiet-logs")) {
        *error = "--logs and --quiet-logs: one log folder only";
        return false;
    }
    // What another option is for is checked below, by that option.
    if (options->calibrate) {
        // Since the row of --update-references lacks kCalibrate, giving both modes ends here, and
        // the block for --update-references below can count on being the only one.
        const char* other = first_refused(kCalibrate, given, true);
        if (other != nullptr) {
            *error = std::string("--calibrate takes a manifest, -j, --json, --strict, --length-tolerance and the level "
                                 "options, not ") +
                     other;
            return false;
        }
    }
    if (options->update_references) {
        const char* other = first_refused(kUpdate, given, true);
        if (other != nullptr) {
            *error = std::string("--update-references writes references, not reports: not ") + other;
            return false;
        }
    }
    // Also reached with --calibrate, whose check passed --dry-run over because it is for another
    // option.
    if (options->dry_run && !options->update_references) {
        *error = "--dry-run is for --update-references";
        return false;
    }
    // One test covers both options, and with both given the message speaks of --match-stem.
    if (!options->dirs && (!options->expect_fail.empty() || options->match_stem)) {
        *error = options->match_stem ? "--match-stem is for --dirs: a manifest names both files"
                                     : "--expect-fail is for --dirs: a manifest marks its pairs with EXPECT fail";
        return false;
    }
    // This form ends here with options->manifest left as it was. The folders give no margins, so
    // --margin is required; in the manifest form below it is refused, as each line brings its own.
    if (options->dirs) {
        if (!operands.empty()) {
            *error = "--dirs takes no manifest, but '" + operands[0] + "' was given";
            return false;
        }
        if (!has_margin) {
            *error = "--dirs needs --margin M";
            return false;
        }
        return true;
    }
    if (has_margin) {
        *error = "--margin is for --dirs: a manifest gives each pair its margin";
        return false;
    }
    // Anything but exactly one operand is refused, so operands[0] below exists. "-" counts as that
    // one operand.
    if (operands.size() != 1) {
        *error = operands.empty() ? "no manifest given" : "one manifest only, but " + std::to_string(operands.size()) + " were given";
        return false;
    }
    options->manifest = operands[0];
    return true;
}

}  // namespace

// Returns false with `error` set at the first problem. The store functions write straight into
// `options`, which may then be partly filled, so its contents are meant for use only after true.
bool parse_command_line(int argc, char** argv, BatchOptions* options, std::string* error)
{
    // Recognised only as the sole argument. Next to others, "--help" reaches read_arguments, finds
    // no row and is reported as an unknown option.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        options->help = true;
        return true;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        options->version = true;
        return true;
    }
    std::vector<std::string> operands;
    bool given[kOptionCount] = {};
    if (!read_arguments(argc, argv, options, given, &operands, error)) {
        return false;
    }
    // The mode can be chosen only now, as --merge may stand after the options it refuses.
    return options->merge ? check_merge(options, given, operands, error) : check_run(options, given, operands, error);
}

// A single literal with static storage, so the caller frees nothing. It is written by hand and not
// made from kOptions: a new row needs its lines added here too.
const char* usage_text()
{
    return
        "Usage: spectcmp-batch [OPTIONS] MANIFEST\n"
        "       spectcmp-batch [OPTIONS] --dirs REF_DIR OUT_DIR --margin M\n"
        "       spectcmp-batch --calibrate [-j N] [--json FILE] [CHECKS] [LEVELS] MANIFEST\n"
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
        "length-tolerance=SECONDS, levels=DB. --dirs pairs each file under REF_DIR\n"
        "with the file of the same relative path under OUT_DIR.\n"
        "\n"
        "Options:\n"
        "  -j N, --jobs N     pairs compared at once (default: the processors)\n"
        "  --logs DIR         each pair's output, byte for byte spectcmp's, in DIR/NAME.log\n"
        "  --quiet-logs DIR   the same without the score lines, as spectcmp -q prints it\n"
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
        "  --levels DB        for every pair (a manifest's levels=DB wins): also the\n"
        "                     level comparison, as spectcmp --levels DB runs it; a pair\n"
        "                     passes when both pass (MARGIN -: the level comparison alone)\n"
        "  --gain-tolerance DB, --max-delay S, --delay-tolerance S, --band-limit HZ,\n"
        "  --levels-floor DBFS, --levels-range DB\n"
        "                     the level comparison's settings, as spectcmp's\n"
        "  --expect-fail PATTERN\n"
        "                     --dirs: pairs whose relative path matches the shell\n"
        "                     pattern are known-bad copies (repeatable; '*' crosses '/')\n"
        "  --match-stem       --dirs: pair by relative path without the extension\n"
        "  --calibrate        for a manifest (its margins are ignored): every margin\n"
        "                     from -1 to 32 at which spectcmp would pass each pair; for\n"
        "                     good pairs alone the smallest margin that passes them all,\n"
        "                     with bad ones (EXPECT fail) the margins that pass every\n"
        "                     good pair and fail every bad one, or where they overlap;\n"
        "                     --json writes the same as JSON Lines; with level\n"
        "                     tolerances, the same for the level tolerance\n"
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
        "See spectcmp-batch(1) for the manifest, the lines and the reports.\n";
}

// Built from the table, so the list follows its rows: the row of -j gives "-j", "--jobs" and true.
// --dirs also counts as taking a value, though it takes two, and --help, -h and --version are
// absent because they have no row.
std::vector<OptionSummary> option_summaries()
{
    std::vector<OptionSummary> summaries;
    for (const Option& option : kOptions) {
        summaries.push_back({option.name, option.other_name != nullptr ? option.other_name : "",
                             option.takes != kFlag});
    }
    return summaries;
}
