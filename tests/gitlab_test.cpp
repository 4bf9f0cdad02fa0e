// The GitLab recipe (examples/ci/.gitlab-ci.yml) run by gitlab-ci-local in
// a git checkout made for the test, with its shell executor and each job
// in a copy of the checkout of its own (--shell-isolation): the four
// parallel shards, their artifacts handed to the merge, and the merged
// reports must be those of one run of the whole suite. gitlab-ci-local
// comes from npm into the build folder (make test installs it); without it,
// node, git or rsync the test is skipped with the reason.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "merged_result.h"
#include "support.h"

namespace {

const std::string kBatch = SPECTCMP_BATCH_BINARY;
const std::string kRecipes = SPECTCMP_EXAMPLES_DIR "/ci";
const std::string kGitlabCiLocal = SPECTCMP_CI_TOOLS "/gitlab-ci-local";
const std::string kWorkParent = SPECTCMP_TEST_WORK_DIR;

// The program `name` on PATH, or "".
std::string on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) {
            return folder + "/" + name;
        }
    }
    return "";
}

// Each job's exit status, from gitlab-ci-local's lines "JOB finished in
// T ms" (status 0) and "... FAIL N" (on the error stream); a parallel job's
// name has its "[K/N]".
std::map<std::string, int> job_statuses(const std::string& out)
{
    std::map<std::string, int> statuses;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(" finished in ");
        if (at == std::string::npos || line.compare(0, 9, "pipeline ") == 0 || line.compare(0, 8, "parsing ") == 0) {
            continue;
        }
        std::string job = line.substr(0, at);
        job.erase(job.find_last_not_of(' ') + 1);
        if (!job.empty() && job.back() == ':') {
            job.pop_back();
        }
        const std::size_t fail = line.find(" FAIL ", at);
        statuses[job] = fail == std::string::npos ? 0 : std::atoi(line.c_str() + fail + 6);
    }
    return statuses;
}

TEST(GitLabRecipe, ParallelShardsThenMergeGiveTheOneMachineRun)
{
    if (access(kGitlabCiLocal.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "no " << kGitlabCiLocal << " (make test installs gitlab-ci-local with npm)";
    }
    for (const char* program : {"node", "git", "rsync"}) {
        if (on_path(program).empty()) {
            GTEST_SKIP() << "no " << program << " on PATH (Debian: apt-get install "
                         << (std::string(program) == "node" ? "nodejs" : program) << "; make test installs it)";
        }
    }
    const RunResult version = run(kGitlabCiLocal, {"--version"}, 60);
    if (version.status != 0) {
        GTEST_SKIP() << "gitlab-ci-local does not start here (it needs Node.js 20): " << version.err;
    }

    TempDir work(kWorkParent);
    const std::string project = work.path("project");
    write_recipe_suite(project);
    std::filesystem::copy_file(kRecipes + "/.gitlab-ci.yml", project + "/.gitlab-ci.yml");
    RunOptions in_project;
    in_project.working_directory = project;
    // gitlab-ci-local reads the project from git, and its origin's address.
    for (const std::vector<std::string>& git :
         {std::vector<std::string>{"init", "-q", "-b", "main"},
          {"remote", "add", "origin", "https://example.invalid/spectcmp/suite.git"},
          {"add", "-A"},
          {"-c", "user.name=spectcmp", "-c", "user.email=spectcmp@example.invalid", "commit", "-q", "-m", "suite"},
          {"update-ref", "refs/remotes/origin/main", "HEAD"},
          {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"}}) {
        const RunResult r = run_with(on_path("git"), git, in_project);
        ASSERT_EQ(r.status, 0) << "git " << git[0] << ": " << r.err;
    }

    // The jobs' shell is given the build's programs on PATH and
    // SPECTCMP_PREINSTALLED, so that their install step is skipped; the
    // image the file names is not used by the shell executor.
    std::filesystem::create_directories(work.path("home"));
    RunOptions options = in_project;
    options.environment = {recipe_path(kBatch, work.path("stubs"))};
    options.timeout_seconds = 180;
    const RunResult pipeline = run_with(kGitlabCiLocal,
                                        {"--shell-isolation", "--force-shell-executor", "--no-artifacts-to-source",
                                         "--home", work.path("home"), "--no-color", "--variable",
                                         "SPECTCMP_PREINSTALLED=1"},
                                        options);
    const std::map<std::string, int> statuses = job_statuses(pipeline.out + pipeline.err);
    ASSERT_EQ(statuses.size(), 5u) << "gitlab-ci-local exited with " << pipeline.status << ":\n"
                                   << pipeline.out << pipeline.err;

    // The run's folder: the pipeline's id, the one folder of the merge's
    // artifacts.
    const std::string state = project + "/.gitlab-ci-local";
    std::vector<std::string> runs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(state + "/artifacts/merge/reports", error)) {
        runs.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(runs.size(), 1u) << "the merge's artifacts are not one run's folder:\n" << pipeline.out;
    const std::string run = runs[0];
    // Every shard ran (CI_NODE_INDEX 1 to 4), ended with 0 or 1 (a failed
    // pair) and handed its report folder in the run's on as an artifact.
    for (int shard = 1; shard <= 4; ++shard) {
        const std::string job = "compare: [" + std::to_string(shard) + "/4]";
        const auto found = statuses.find(job);
        ASSERT_NE(found, statuses.end()) << job << " did not run:\n" << pipeline.out;
        EXPECT_TRUE(found->second == 0 || found->second == 1) << job << " exited with " << found->second;
        EXPECT_TRUE(std::filesystem::exists(state + "/builds/merge/reports/" + run + "/shard-" +
                                            std::to_string(shard) + "/index.html"))
            << "the merge job was given no report of shard " << shard;
    }
    const auto merge = statuses.find("merge");
    ASSERT_NE(merge, statuses.end()) << pipeline.out;

    SuiteReports merged;
    // The merge job's artifacts, as GitLab would keep them.
    merged.junit = state + "/artifacts/merge/reports/" + run + "/junit.xml";
    merged.json = state + "/artifacts/merge/reports/" + run + "/report.jsonl";
    merged.report_dir = state + "/artifacts/merge/reports/" + run + "/suite";
    merged.status = merge->second;
    EXPECT_TRUE(same_as_one_machine_run(project, kRecipeManifest, merged))
        << "the merge job's output:\n" << read_file(state + "/output/merge.log");
}

}  // namespace
