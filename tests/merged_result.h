#ifndef SPECTCMP_TESTS_MERGED_RESULT_H
#define SPECTCMP_TESTS_MERGED_RESULT_H

// What the tests of the CI recipes (examples/ci/) share: the suite they run
// on every engine, and the check that the merge of its shards' reports is
// what one run of the whole suite on one machine writes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The reports of a whole suite: a JUnit file, a JSON Lines file and a
// report folder (index.html), and the exit status of the run that wrote them.
struct SuiteReports {
    std::string junit;
    std::string json;
    std::string report_dir;
    int status = -1;
};

// The manifest of the suite, relative to the folder the recipes run in.
extern const char* const kRecipeManifest;

// Writes the suite into `folder`: kRecipeManifest and the sound files it
// names (the bundled examples), by paths relative to the manifest's folder.
// Five pairs, so that each of four shards has one and the first has two:
// three pass, two fail (the whole suite exits with 1, and its page has plots).
void write_recipe_suite(const std::string& folder);

// "PATH=..." for a recipe's commands: first the folder `stubs`, where
// apt-get and sudo are written to fail (a recipe whose install step is not
// skipped fails instead of installing packages on the machine), then the
// folder of `binary` (the build's programs, as a user's PATH has the
// installed ones), then the test's own PATH.
std::string recipe_path(const std::string& binary, const std::string& stubs);

// The reports as they read once what may differ from one run of the same
// suite to another is taken out: times and timestamps. The slowest pairs of
// the page are taken out whole, as their order follows the times. Today's
// reports name neither the job count nor a shard.
std::string comparable_junit(const std::string& text);
std::string comparable_json(const std::string& text);
std::string comparable_page(const std::string& text);

// Whether `actual` holds the same reports as `expected` (and the same exit
// status), once comparable; else the first line where they part.
testing::AssertionResult same_reports(const SuiteReports& expected, const SuiteReports& actual);

// Runs spectcmp-batch over `manifest` (relative to `work_dir`, where it
// starts, as the recipe's commands did) with --junit, --json and --report
// into `out_dir`.
SuiteReports run_on_one_machine(const std::string& work_dir, const std::string& manifest,
                                const std::string& out_dir, const std::vector<std::string>& options = {});

// The check every recipe's test ends with: `merged`, the merge of the
// shards' reports, equals a run of the whole suite on one machine.
testing::AssertionResult same_as_one_machine_run(const std::string& work_dir, const std::string& manifest,
                                                 const SuiteReports& merged);

#endif
