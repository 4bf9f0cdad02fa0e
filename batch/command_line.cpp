#include "batch/command_line.h"

#include <climits>
#include <cstring>
#include <vector>

#include "batch/manifest.h"
#include "tool/checks.h"

namespace {

constexpr int kMaxJobs = 4096;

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

// Walks the arguments, handing out option values.
struct Arguments {
    int argc;
    char** argv;
    int at;
};

// The value of the option `name` just read (inline after '=' or the next
// argument); false when there is none.
bool take_value(Arguments* args, const std::string& name, const char* inline_value, std::string* value,
                std::string* error)
{
    if (inline_value != nullptr) {
        *value = inline_value;
        return true;
    }
    if (args->at + 1 >= args->argc) {
        *error = name + " needs a value";
        return false;
    }
    *value = args->argv[++args->at];
    return true;
}

}  // namespace

bool parse_command_line(int argc, char** argv, BatchOptions* options, std::string* error)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        options->help = true;
        return true;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        options->version = true;
        return true;
    }
    std::vector<std::string> operands;
    bool has_margin = false;
    bool has_manifest = false;
    Arguments args{argc, argv, 1};
    for (; args.at < argc; ++args.at) {
        const std::string arg = argv[args.at];
        if (arg == "--") {
            for (++args.at; args.at < argc; ++args.at) {
                operands.push_back(argv[args.at]);
            }
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        std::string name = arg;
        const char* inline_value = nullptr;
        const std::size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            inline_value = argv[args.at] + equals + 1;
        } else if (arg.compare(0, 2, "-j") == 0 && arg.size() > 2) {
            name = "-j";
            inline_value = argv[args.at] + 2;
        }
        std::string value;
        if (name == "-j" || name == "--jobs") {
            if (!take_value(&args, name, inline_value, &value, error)) {
                return false;
            }
            if (!parse_jobs(value, &options->jobs)) {
                *error = name + " '" + value + "': expected a number of 1 to " + std::to_string(kMaxJobs);
                return false;
            }
        } else if (name == "--logs" || name == "--junit" || name == "--json" || name == "--margin" ||
                   name == "--report" || name == "--manifest") {
            if (!take_value(&args, name, inline_value, &value, error)) {
                return false;
            }
            if (value.empty()) {
                *error = name + " needs a value";
                return false;
            }
            if (name == "--logs") {
                options->logs_dir = value;
            } else if (name == "--junit") {
                options->junit_path = value;
            } else if (name == "--json") {
                options->json_path = value;
            } else if (name == "--report") {
                options->report_dir = value;
            } else if (name == "--manifest") {
                options->manifest = value;
                has_manifest = true;
            } else {
                if (!read_margin(value, &options->margin)) {
                    *error = "--margin '" + value + "': expected an optional sign and decimal digits within the range of int";
                    return false;
                }
                has_margin = true;
            }
        } else if (name == "--run-id") {
            if (!take_value(&args, name, inline_value, &value, error)) {
                return false;
            }
            if (!valid_run_id(value)) {
                *error = "--run-id '" + value + "': expected 1 to 64 letters, digits, '.', '_' or '-', the first a "
                         "letter or a digit";
                return false;
            }
            options->run_id = value;
        } else if (name == "--timeout") {
            if (!take_value(&args, name, inline_value, &value, error)) {
                return false;
            }
            if (!parse_seconds(value, &options->timeout)) {
                *error = "--timeout '" + value + "': expected a whole number of seconds from 1 to " +
                         std::to_string(INT_MAX);
                return false;
            }
        } else if (name == "--shard") {
            if (!take_value(&args, name, inline_value, &value, error)) {
                return false;
            }
            if (value == "auto" || value == "required") {
                options->shard_mode = value == "auto" ? kShardAuto : kShardRequired;
            } else if (parse_shard(value, &options->shard)) {
                options->shard_mode = kShardGiven;
            } else {
                *error = "--shard '" + value + "': expected K/N with 0 <= K < N, auto or required";
                return false;
            }
        } else if (name == "--length-tolerance") {
            if (!take_value(&args, name, inline_value, &value, error)) {
                return false;
            }
            if (!parse_tolerance(value.c_str(), &options->tolerance_ns)) {
                *error = "--length-tolerance '" + value + "': expected seconds, a decimal number of 0 or more";
                return false;
            }
            options->check_length = true;
        } else if (name == "--expect-fail") {
            if (!take_value(&args, name, inline_value, &value, error)) {
                return false;
            }
            if (value.empty()) {
                *error = name + " needs a value";
                return false;
            }
            options->expect_fail.push_back(value);
        } else if (inline_value == nullptr &&
                   (name == "--strict" || name == "--match-stem" || name == "--update-references" ||
                    name == "--dry-run")) {
            bool* flag = name == "--strict"       ? &options->strict
                         : name == "--match-stem" ? &options->match_stem
                         : name == "--dry-run"    ? &options->dry_run
                                                  : &options->update_references;
            *flag = true;
        } else if (name == "--calibrate" && inline_value == nullptr) {
            options->calibrate = true;
        } else if (name == "--merge" && inline_value == nullptr) {
            options->merge = true;
        } else if (name == "--dirs" && inline_value == nullptr) {
            if (args.at + 2 >= argc) {
                *error = "--dirs needs two folders: REF_DIR OUT_DIR";
                return false;
            }
            options->dirs = true;
            options->ref_dir = argv[++args.at];
            options->out_dir = argv[++args.at];
        } else {
            *error = "unknown option '" + arg + "'";
            return false;
        }
    }
    if (options->merge) {
        const char* other = options->dirs ? "--dirs"
                            : has_margin ? "--margin"
                            : !options->logs_dir.empty() ? "--logs"
                            : options->jobs > 0 ? "-j"
                            : options->shard_mode != kShardWhole ? "--shard"
                            : options->timeout > 0 ? "--timeout"
                            : options->strict ? "--strict"
                            : options->check_length ? "--length-tolerance"
                            : !options->expect_fail.empty() ? "--expect-fail"
                            : options->match_stem ? "--match-stem"
                            : options->calibrate ? "--calibrate"
                            : options->update_references ? "--update-references"
                            : options->dry_run ? "--dry-run"
                            : nullptr;
        if (other != nullptr) {
            *error = std::string("--merge takes --manifest, --run-id, --junit, --json, --report and the shards' "
                                 "report folders, not ") + other;
            return false;
        }
        if (!has_manifest) {
            *error = "--merge needs --manifest MANIFEST: the suite the shards ran";
            return false;
        }
        if (operands.empty()) {
            *error = "--merge needs the shards' report folders";
            return false;
        }
        options->shard_dirs = operands;
        return true;
    }
    if (has_manifest) {
        *error = "--manifest is for --merge: a run takes its manifest as its last argument";
        return false;
    }
    if (options->calibrate) {
        const char* other = options->dirs ? "--dirs"
                            : !options->logs_dir.empty() ? "--logs"
                            : !options->junit_path.empty() ? "--junit"
                            : !options->report_dir.empty() ? "--report"
                            : options->shard_mode != kShardWhole ? "--shard"
                            : options->timeout > 0 ? "--timeout"
                            : options->update_references ? "--update-references"
                            : !options->run_id.empty() ? "--run-id"
                            : nullptr;
        if (other != nullptr) {
            *error = std::string("--calibrate takes a manifest, -j, --json, --strict and --length-tolerance, not ") +
                     other;
            return false;
        }
    }
    if (options->update_references) {
        const char* other = !options->logs_dir.empty() ? "--logs"
                            : !options->junit_path.empty() ? "--junit"
                            : !options->json_path.empty() ? "--json"
                            : !options->report_dir.empty() ? "--report"
                            : !options->run_id.empty() ? "--run-id"
                            : nullptr;
        if (other != nullptr) {
            *error = std::string("--update-references writes references, not reports: not ") + other;
            return false;
        }
    }
    if (options->dry_run && !options->update_references) {
        *error = "--dry-run is for --update-references";
        return false;
    }
    if (!options->dirs && (!options->expect_fail.empty() || options->match_stem)) {
        *error = options->match_stem ? "--match-stem is for --dirs: a manifest names both files"
                                     : "--expect-fail is for --dirs: a manifest marks its pairs with EXPECT fail";
        return false;
    }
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
    if (operands.size() != 1) {
        *error = operands.empty() ? "no manifest given" : "one manifest only, but " + std::to_string(operands.size()) + " were given";
        return false;
    }
    options->manifest = operands[0];
    return true;
}
