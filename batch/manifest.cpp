/*
 * Turns a manifest's text into the list of pairs to compare, or into a list of what is wrong with
 * it, line by line. Each line is split at its tabs and judged by check_fields, which keeps
 * nothing; only then do the same readers run again to fill the pair. A bad line gives one error,
 * its first, and reading goes on, so one call reports all the bad lines. The margin, path and
 * digest helpers stand alone and keep no state.
 */
#include "batch/manifest.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>

#include "batch/level_options.h"
#include "batch/text_escape.h"

// Builds the magnitude digit by digit in a long long and applies the sign at the end. *margin is
// written only on success.
bool read_margin(const std::string& text, int* margin)
{
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Catches both an empty text and a sign with nothing after it.
    if (at == text.size()) {
        return false;
    }
    // The negative side reaches one further: with a 32-bit int, -2147483648 is taken and
    // 2147483648 is refused.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') {
            return false;
        }
        magnitude = magnitude * 10 + (text[at] - '0');
        // Testing after each digit keeps the sum small: the magnitude is never above the limit
        // when it is next multiplied by 10, so a very long run of digits cannot overflow.
        if (magnitude > limit) {
            return false;
        }
    }
    *margin = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

std::string resolve_path(const std::string& folder, const std::string& path)
{
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    if (folder.empty()) {
        // Only an empty folder needs this: with folder "ref" the result is "ref/-", which no
        // longer reads as "-".
        return path == "-" ? "./-" : path;
    }
    // The test avoids a doubled slash when the folder is "/", as folder_of returns it for
    // "/suite.tsv".
    return folder.back() == '/' ? folder + path : folder + "/" + path;
}

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return "";
    }
    // A slash at 0 is a case of its own because substr(0, 0) would give "", which resolve_path
    // takes for the current folder.
    return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

bool is_blank(const std::string& line)
{
    for (const char c : line) {
        if (c != ' ' && c != '\t') {
            return false;
        }
    }
    return true;
}

// Keeps empty fields, so N tabs give N + 1 fields and a doubled tab does not shift later ones:
// "3", "a.wav", "", "x" has its empty FILE_B noticed by check_fields.
std::vector<std::string> split_tabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// The checks after EXPECT (fields 6 on) and the level tolerance among
// them: why they are bad, or "".
std::string read_checks(const std::vector<std::string>& fields, PairChecks* checks, LevelsSettings* levels)
{
    // sizeof counts the closing NUL, hence the - 1 below: 17 characters for this prefix and 7 for
    // "levels=".
    constexpr char kTolerance[] = "length-tolerance=";
    constexpr char kLevels[] = "levels=";
    bool strict = false;
    bool length = false;
    bool level = false;
    // Index 5 is the sixth field. A line without checks skips the loop and is good.
    for (std::size_t i = 5; i < fields.size(); ++i) {
        const std::string& field = fields[i];
        if (field == "strict") {
            if (strict) {
                return "strict is given twice";
            }
            strict = true;
            checks->strict = true;
        } else if (field.compare(0, sizeof kTolerance - 1, kTolerance) == 0) {
            if (length) {
                return "length-tolerance is given twice";
            }
            length = true;
            const std::string seconds = field.substr(sizeof kTolerance - 1);
            if (!parse_tolerance(seconds.c_str(), &checks->tolerance_ns)) {
                return "bad length-tolerance '" + seconds + "': expected seconds, a decimal number of 0 or more";
            }
            checks->check_length = true;
        } else if (field.compare(0, sizeof kLevels - 1, kLevels) == 0) {
            if (level) {
                return "levels is given twice";
            }
            level = true;
            const std::string decibels = field.substr(sizeof kLevels - 1);
            std::string error;
            // The lookup's result is used without a null test because kLevelOptions has a
            // "--levels" row; renaming that row would break this. The reader's own message names
            // the option, so one that names the manifest's field replaces it.
            if (!read_level_option(*find_level_option("--levels"), decibels, levels, &error)) {
                return "bad levels '" + decibels + "': expected decibels, a number from 0 to 200";
            }
        } else {
            // A tab left at the end of a line after EXPECT makes an empty sixth field, which ends
            // up here.
            return "bad check '" + field + "': expected strict, length-tolerance=SECONDS or levels=DB";
        }
    }
    return "";
}

// Why the fields of one line do not make a pair, or "" when they do.
std::string check_fields(const std::vector<std::string>& fields, const std::string& line)
{
    // The whole line is tested for NUL and UTF-8 before the later messages quote its fields.
    if (line.find('\0') != std::string::npos) {
        return "holds a NUL byte";
    }
    if (!is_valid_utf8(line)) {
        return "is not valid UTF-8";
    }
    if (fields.size() < 3) {
        return std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
               ", expected 3 or more separated by one TAB: MARGIN, FILE_A, FILE_B [, NAME [, EXPECT [, CHECK...]]]";
    }
    int margin = 0;
    if (fields[0] != "-" && !read_margin(fields[0], &margin)) {
        return "bad MARGIN '" + fields[0] +
               "': expected an optional sign and decimal digits within the range of int, or - (levels alone)";
    }
    if (fields[1].empty()) {
        return "FILE_A is empty";
    }
    if (fields[2].empty()) {
        return "FILE_B is empty";
    }
    // An empty NAME is an error, not a request for the default: the line number is used only when
    // the field is absent.
    if (fields.size() >= 4 && fields[3].empty()) {
        return "NAME is empty";
    }
    if (fields.size() >= 4) {
        const std::string control = first_control_character(fields[3]);
        if (!control.empty()) {
            return "NAME holds a control character (" + control + ")";
        }
    }
    if (fields.size() >= 5 && fields[4] != "pass" && fields[4] != "fail") {
        return "bad EXPECT '" + fields[4] + "': expected pass or fail";
    }
    // Scratch values, thrown away on return; parse_manifest reads the checks again into the pair
    // itself.
    PairChecks checks;
    LevelsSettings levels = no_levels();
    return read_checks(fields, &checks, &levels);
}

}  // namespace

void parse_manifest(const std::string& text, const std::string& folder,
                    std::vector<BatchCase>* cases, std::vector<ManifestError>* errors, bool levels_given)
{
    std::map<std::string, int> first_line_of_name;
    std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // Skipped and bad lines are counted too, so the number matches what an editor shows.
    for (int number = 1; start < text.size(); ++number) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // '#' counts only as the first character; after a space the line is read as a pair.
        if (is_blank(line) || line[0] == '#') {
            continue;
        }
        const std::vector<std::string> fields = split_tabs(line);
        const std::string why = check_fields(fields, line);
        if (!why.empty()) {
            errors->push_back(ManifestError{number, why});
            continue;
        }
        BatchCase pair;
        pair.name = fields.size() >= 4 ? fields[3] : std::to_string(number);
        pair.expect_fail = fields.size() >= 5 && fields[4] == "fail";
        read_checks(fields, &pair.checks, &pair.levels);  // valid: checked above
        pair.score = fields[0] != "-";
        pair.margin = 0;
        if (pair.score) {
            read_margin(fields[0], &pair.margin);  // valid: checked above
        }
        // Tested here because it depends on levels_given, which check_fields does not get.
        if (!pair.score && !with_levels(pair.levels) && !levels_given) {
            errors->push_back(ManifestError{number, "MARGIN - (the level comparison alone) needs levels=DB on its "
                                                    "line or --levels DB"});
            continue;
        }
        pair.path_a = resolve_path(folder, fields[1]);
        pair.path_b = resolve_path(folder, fields[2]);
        pair.line = number;
        pair.missing_b = false;
        const auto earlier = first_line_of_name.find(pair.name);
        if (earlier != first_line_of_name.end()) {
            errors->push_back(ManifestError{
                number, "duplicate name '" + pair.name + "'" + (fields.size() >= 4 ? "" : " (the line number)") +
                            ", already the name of line " + std::to_string(earlier->second)});
            continue;
        }
        first_line_of_name.emplace(pair.name, number);
        cases->push_back(pair);
    }
}

std::string manifest_digest(const std::string& text)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : text) {
        // The cast keeps bytes above 127 from being sign-extended, which would change the hash
        // where char is signed. The product wraps modulo 2^64, as the hash needs.
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    }
    // 16 digits and the NUL; %016 keeps leading zeros, so the length is fixed.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}
