// The check the CI recipes' tests end with (merged_result.*), on runs of
// the recipes' suite on one machine: runs that differ only in their times,
// job counts and shard take the check, a changed verdict or a missing
// report does not.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "merged_result.h"
#include "support.h"

namespace {

TEST(MergedResultCheck, RunsApartOnlyInTimesAndJobsAreTheSame)
{
    TempDir work;
    write_recipe_suite(work.path("project"));
    const SuiteReports one_job = run_on_one_machine(work.path("project"), kRecipeManifest, work.path("a"), {"-j", "1"});
    ASSERT_EQ(one_job.status, 1);
    const SuiteReports three_jobs =
        run_on_one_machine(work.path("project"), kRecipeManifest, work.path("b"), {"-j", "3", "--shard", "0/1"});
    EXPECT_TRUE(same_reports(one_job, three_jobs));
    EXPECT_TRUE(same_as_one_machine_run(work.path("project"), kRecipeManifest, three_jobs));

    // The last pair, which passes at margin 32, fails at 16: the run still
    // exits with 1, and each report tells.
    std::string manifest = read_file(work.path("project/") + kRecipeManifest);
    manifest.replace(manifest.rfind("32\t"), 3, "16\t");
    write_bytes(work.path("project/") + kRecipeManifest, manifest);
    const SuiteReports changed = run_on_one_machine(work.path("project"), kRecipeManifest, work.path("c"));
    ASSERT_EQ(changed.status, 1);
    const testing::AssertionResult differs = same_reports(one_job, changed);
    EXPECT_FALSE(differs);
    EXPECT_NE(std::string(differs.message()).find("the JUnit file differs from line"), std::string::npos)
        << differs.message();
    for (const auto& report : {&SuiteReports::json, &SuiteReports::report_dir}) {
        SuiteReports mixed = one_job;
        mixed.*report = changed.*report;
        EXPECT_FALSE(same_reports(one_job, mixed));
    }

    std::filesystem::remove(three_jobs.json);
    const testing::AssertionResult missing = same_reports(one_job, three_jobs);
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("no file " + three_jobs.json), std::string::npos);
}

// A pair's time is taken out of its JSON object; its files' lengths are kept.
TEST(MergedResultCheck, JsonLosesThePairsTimeOnly)
{
    EXPECT_EQ(comparable_json("{\"name\":\"a \\\"seconds\\\":1\",\"seconds\":0.004242,\"file_a\":{\"seconds\":3.947125},"
                              "\"seconds\":1}\n"),
              "{\"name\":\"a \\\"seconds\\\":1\",\"seconds\":null,\"file_a\":{\"seconds\":3.947125},\"seconds\":null}\n");
}

}  // namespace
