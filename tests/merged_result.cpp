/*
 * Decides whether merged reports match a whole run by putting both sides through the same text
 * filters and comparing the results as strings. same_as_one_machine_run makes the reference run in
 * a temporary folder and hands both sets of paths to same_reports, which checks the exit status,
 * the JUnit file, the JSON Lines and the page in that order and stops at the first mismatch. The
 * filters edit text rather than parse it, so they depend on how the reports are spelt.
 * write_recipe_suite has to fill the work folder before a run, which reads its manifest there.
 */
#include "merged_result.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <vector>

#include "batch_support.h"
#include "support.h"

// A const at namespace scope is local to its source file by default; the extern declaration in the
// included header is what lets the other tests link to it.
const char* const kRecipeManifest = "suite/suite.tsv";

namespace {

const std::string kBatch = SPECTCMP_BATCH_BINARY;
const std::string kExamples = SPECTCMP_EXAMPLES_DIR;

using batch_support::lines_of;

std::string shortened(const std::string& line)
{
    // The cut counts bytes: a 300-byte line prints as its first 240 and three dots.
    return line.size() <= 240 ? line : line.substr(0, 240) + "...";
}

// Where two texts part, as a line of each.
testing::AssertionResult same_text(const std::string& what, const std::string& expected, const std::string& actual)
{
    if (expected == actual) {
        return testing::AssertionSuccess();
    }
    const std::vector<std::string> a = lines_of(expected);
    const std::vector<std::string> b = lines_of(actual);
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        ++i;
    }
    return testing::AssertionFailure() << what << " differs from line " << i + 1 << " on:\n  one machine: "
                                       << (i < a.size() ? shortened(a[i]) : "(the end)")
                                       << "\n  merged:      " << (i < b.size() ? shortened(b[i]) : "(the end)");
}

// The file's bytes, or a failure when there is no such file.
testing::AssertionResult read_report(const std::string& path, std::string* text)
{
    std::error_code error;
    // The error_code overload does not throw, so a path that cannot be examined becomes a test
    // failure with its name, as does a folder.
    if (!std::filesystem::is_regular_file(path, error)) {
        return testing::AssertionFailure() << "no file " << path;
    }
    *text = read_file(path);
    return testing::AssertionSuccess();
}

}  // namespace

void write_recipe_suite(const std::string& folder)
{
    const std::string suite = folder + "/" + std::filesystem::path(kRecipeManifest).parent_path().string();
    std::filesystem::create_directories(suite);
    for (const char* name : {"speech.wav", "speech-delayed.flac", "speech-lowpass.wav"}) {
        // copy_file without options throws when the target exists, so a folder can take the suite
        // once.
        std::filesystem::copy_file(kExamples + "/" + name, suite + "/" + name);
    }
    // In suite order: shard 0 of 4 takes the first and the last.
    write_bytes(folder + "/" + kRecipeManifest,
                "# MARGIN\tFILE_A\tFILE_B\tNAME\n"
                "0\tspeech.wav\tspeech.wav\tsame\n"
                "16\tspeech.wav\tspeech-lowpass.wav\tlowpass\n"
                "3\tspeech.wav\tspeech-delayed.flac\tdelayed\n"
                "2\tspeech-delayed.flac\tspeech.wav\treversed\n"
                "32\tspeech.wav\tspeech-lowpass.wav\tlowpass-loose\n");
}

std::string recipe_path(const std::string& binary, const std::string& stubs)
{
    std::filesystem::create_directories(stubs);
    for (const char* name : {"apt-get", "sudo"}) {
        const std::string stub = stubs + "/" + name;
        write_bytes(stub, std::string("#!/bin/sh\necho \"") + name +
                              ": a recipe's install step ran in a test (SPECTCMP_PREINSTALLED=1)\" >&2\nexit 97\n");
        // Without the execute bit a PATH search would pass over the stub and find the machine's
        // real command.
        std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    return "PATH=" + stubs + ":" + std::filesystem::path(binary).parent_path().string() + ":" +
           (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
}

std::string comparable_junit(const std::string& text)
{
    // The leading space and the `="` keep this pattern off timestamp and off longer names that end
    // in "time".
    static const std::regex time(" time=\"[0-9.]*\"");
    static const std::regex timestamp(" timestamp=\"[^\"]*\"");
    // A time is blanked but its attribute stays, so a report that lacks it still differs; a
    // timestamp goes whole, so its presence makes no difference.
    return std::regex_replace(std::regex_replace(text, time, " time=\"\""), timestamp, "");
}

std::string comparable_json(const std::string& text)
{
    // A pair's "seconds" is its time; the files' own (their length) are kept:
    // only the member of the outer object is blanked.
    std::string out;
    for (const std::string& line : lines_of(text)) {
        // Depth and string state start afresh on each line, as a JSON Lines record is one line.
        int depth = 0;
        bool in_string = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            out += c;
            if (in_string) {
                // The escaped character is copied along with its backslash, so \" inside a name
                // does not end the string.
                if (c == '\\' && i + 1 < line.size()) {
                    out += line[++i];
                } else if (c == '"') {
                    in_string = false;
                }
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                --depth;
            } else if (c == '"') {
                static const std::string key = "\"seconds\":";
                // At depth 1 the key belongs to the pair itself; inside file_a the depth is 2 and
                // the length is kept.
                if (depth == 1 && line.compare(i, key.size(), key) == 0) {
                    // The key's opening quote is already in the output, hence the text starts
                    // without one.
                    out += "seconds\":null";
                    // Moves to the key's colon, then to the value's last character. In
                    // `"seconds":0.5}` counted from the quote, i goes to 9, then 12, and the outer
                    // loop goes on at the brace, which must still be copied and counted. The value
                    // has to be a plain number: the skip ends at the first comma or brace.
                    i += key.size() - 1;
                    while (i + 1 < line.size() && line[i + 1] != ',' && line[i + 1] != '}') {
                        ++i;
                    }
                } else {
                    in_string = true;
                }
            }
        }
        out += '\n';
    }
    return out;
}

std::string comparable_page(const std::string& text)
{
    static const std::regex seconds_attribute(" data-seconds=\"[0-9.]*\"");
    static const std::regex seconds_cell("<td class=\"num\">[0-9]+\\.[0-9]+</td>");  // drops and max_diff are whole
    static const std::regex run_time("<span>[0-9.]+ s</span></p>");
    std::string page = std::regex_replace(text, seconds_attribute, " data-seconds=\"\"");
    page = std::regex_replace(page, seconds_cell, "<td class=\"num\"></td>");
    page = std::regex_replace(page, run_time, "<span> s</span></p>");
    // The table's data: each pair's time.
    const std::string data = "<script type=\"application/json\" id=\"pair-data\">";
    const std::size_t data_start = page.find(data);
    // A missing start or end tag leaves npos here, and the page passes through unchanged.
    const std::size_t data_end = data_start == std::string::npos ? data_start : page.find("</script>", data_start);
    if (data_end != std::string::npos) {
        static const std::regex pair_seconds("\"seconds\":[0-9.]+");
        // Works on the slice alone, so the same key elsewhere in the page is untouched.
        page.replace(data_start, data_end - data_start,
                     std::regex_replace(page.substr(data_start, data_end - data_start), pair_seconds,
                                        "\"seconds\":null"));
    }
    const std::string open = "<ol id=\"slowest\">";
    // Searched after the replacement above, which can change the page's length and shift later
    // positions.
    const std::size_t start = page.find(open);
    const std::size_t end = start == std::string::npos ? start : page.find("</ol>", start);
    if (end != std::string::npos) {
        // The list's own tags stay, so a page without the list still differs.
        page.erase(start + open.size(), end - start - open.size());
    }
    // One element a line, so that a difference is shown as a line.
    std::string lines;
    for (std::size_t i = 0; i < page.size(); ++i) {
        lines += page[i];
        // `<p><b>x</b></p>` becomes three lines: `<p>`, `<b>x</b>` and `</p>`.
        if (page[i] == '>' && i + 1 < page.size() && page[i + 1] == '<') {
            lines += '\n';
        }
    }
    return lines;
}

testing::AssertionResult same_reports(const SuiteReports& expected, const SuiteReports& actual)
{
    if (expected.status != actual.status) {
        return testing::AssertionFailure() << "exit status " << actual.status << ", one machine's " << expected.status;
    }
    struct Report {
        const char* what;
        // A pointer to member, so one table row picks the same field from both sets of reports.
        std::string SuiteReports::*path;
        std::string suffix;
        std::string (*comparable)(const std::string&);
    };
    for (const Report& report : {Report{"the JUnit file", &SuiteReports::junit, "", comparable_junit},
                                 Report{"the JSON Lines", &SuiteReports::json, "", comparable_json},
                                 Report{"the page", &SuiteReports::report_dir, "/index.html", comparable_page}}) {
        std::string a;
        std::string b;
        // The dot binds tighter than `.*`, so this reads expected.*(report.path).
        testing::AssertionResult read = read_report(expected.*report.path + report.suffix, &a);
        if (read) {
            // Read only if the first file was found, so the failure names the first one missing.
            read = read_report(actual.*report.path + report.suffix, &b);
        }
        if (!read) {
            return read;
        }
        const testing::AssertionResult same = same_text(report.what, report.comparable(a), report.comparable(b));
        if (!same) {
            return same;
        }
    }
    return testing::AssertionSuccess();
}

SuiteReports run_on_one_machine(const std::string& work_dir, const std::string& manifest, const std::string& out_dir,
                                const std::vector<std::string>& options)
{
    // out_dir should be absolute: it is created from the test's own folder, but the runner gets
    // the paths while working in work_dir.
    std::filesystem::create_directories(out_dir);
    SuiteReports reports;
    reports.junit = out_dir + "/junit.xml";
    reports.json = out_dir + "/report.jsonl";
    reports.report_dir = out_dir + "/report";
    std::vector<std::string> args = options;
    // The caller's options come first and the manifest last.
    args.insert(args.end(), {"--junit", reports.junit, "--json", reports.json, "--report", reports.report_dir, manifest});
    RunOptions run_options;
    run_options.working_directory = work_dir;
    reports.status = run_with(kBatch, args, run_options).status;
    return reports;
}

testing::AssertionResult same_as_one_machine_run(const std::string& work_dir, const std::string& manifest,
                                                 const SuiteReports& merged)
{
    // Has to outlive the comparison below, which reads the reports under it.
    TempDir out;
    const SuiteReports whole = run_on_one_machine(work_dir, manifest, out.path("whole"));
    // The suite is what the recipes' tests need: a failed pair and its plot.
    if (whole.status != 1 || read_file(whole.report_dir + "/index.html").find("<svg") == std::string::npos) {
        // Without this stop, two runs of a suite with no failed pair could agree and the check
        // would pass without having compared a failure or a plot.
        return testing::AssertionFailure() << "the run on one machine exited with " << whole.status
                                           << ", or drew no plot: the suite is not the one the tests need";
    }
    return same_reports(whole, merged);
}
