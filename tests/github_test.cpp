// The GitHub Actions recipe (examples/ci/github-workflow.yml): checked
// against the workflow schema by action-validator (from npm into the build
// folder; make test installs it), then its own run: steps run here, job by
// job and for each shard of the matrix, in one folder that stands for the
// runners (the artifacts' upload and download are the folder itself), and
// the merged reports must be those of one run of the whole suite.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "merged_result.h"
#include "support.h"

namespace {

const std::string kBatch = SPECTCMP_BATCH_BINARY;
const std::string kWorkflow = SPECTCMP_EXAMPLES_DIR "/ci/github-workflow.yml";
const std::string kActionValidator = SPECTCMP_CI_TOOLS "/action-validator";

struct Step {
    std::string name;
    std::string condition;  // its if:
    std::string run;        // its commands; "" for a step that uses an action
};

struct Job {
    std::string name;
    std::vector<std::string> shards;  // its matrix.shard, if any
    std::vector<Step> steps;
};

struct Workflow {
    std::vector<std::string> environment;  // the top env:, as NAME=VALUE
    std::vector<Job> jobs;
};

std::size_t indent_of(const std::string& line) { return line.find_first_not_of(' '); }

std::string trimmed(const std::string& text)
{
    const std::size_t start = text.find_first_not_of(" \t");
    return start == std::string::npos ? "" : text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// A scalar as YAML reads it here: without a trailing comment, unquoted.
std::string scalar(std::string text)
{
    const std::size_t comment = text.find(" #");
    if (comment != std::string::npos) {
        text.erase(comment);
    }
    text = trimmed(text);
    if (text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0]) {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

// The workflow as far as this test runs it: the top env:, and each job's
// matrix of shards and steps (name, if, run). It reads the file's layout,
// two spaces a level, the steps as a list under steps:.
Workflow read_workflow(const std::string& text)
{
    Workflow workflow;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::string section;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t indent = indent_of(line);
        if (indent == std::string::npos || line[indent] == '#') {
            continue;
        }
        const std::string body = line.substr(indent);
        if (indent == 0) {
            section = body;
            continue;
        }
        if (section == "env:" && indent == 2) {
            const std::size_t colon = body.find(':');
            workflow.environment.push_back(body.substr(0, colon) + "=" + scalar(body.substr(colon + 1)));
        } else if (section == "jobs:" && indent == 2) {
            workflow.jobs.push_back(Job{body.substr(0, body.find(':')), {}, {}});
        } else if (section == "jobs:" && !workflow.jobs.empty()) {
            Job& job = workflow.jobs.back();
            if (body.compare(0, 8, "shard: [") == 0) {
                std::istringstream shards(body.substr(8, body.find(']') - 8));
                for (std::string shard; std::getline(shards, shard, ',');) {
                    job.shards.push_back(trimmed(shard));
                }
                continue;
            }
            std::string entry = body;
            if (indent == 6 && body.compare(0, 2, "- ") == 0) {
                job.steps.emplace_back();
                entry = body.substr(2);
            } else if (indent != 8 || job.steps.empty()) {
                continue;
            }
            Step& step = job.steps.back();
            const std::size_t colon = entry.find(':');
            const std::string key = entry.substr(0, colon);
            const std::string value = trimmed(entry.substr(colon + 1));
            if (key == "name") {
                step.name = scalar(value);
            } else if (key == "if") {
                step.condition = value;
            } else if (key == "run" && value == "|") {
                while (i + 1 < lines.size() && (trimmed(lines[i + 1]).empty() || indent_of(lines[i + 1]) > 8)) {
                    step.run += (trimmed(lines[i + 1]).empty() ? "" : lines[i + 1].substr(10)) + "\n";
                    ++i;
                }
            } else if (key == "run") {
                step.run = value;
            }
        }
    }
    return workflow;
}

std::string value_of(const std::vector<std::string>& environment, const std::string& name)
{
    for (const std::string& entry : environment) {
        if (entry.compare(0, name.size() + 1, name + "=") == 0) {
            return entry.substr(name.size() + 1);
        }
    }
    return "";
}

void replace_all(std::string* text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size())) {
        text->replace(at, from.size(), to);
    }
}

TEST(GitHubRecipe, WorkflowIsValid)
{
    if (access(kActionValidator.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "no " << kActionValidator << " (make test installs @action-validator/cli with npm)";
    }
    const RunResult r = run(kActionValidator, {kWorkflow}, 60);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// The matrix's shards one after another, each with the steps a runner
// would run, then the merge job's.
TEST(GitHubRecipe, MatrixOfShardsThenMergeGiveTheOneMachineRun)
{
    const Workflow workflow = read_workflow(read_file(kWorkflow));
    ASSERT_EQ(workflow.jobs.size(), 2u);
    const std::string shard_count = value_of(workflow.environment, "SHARDS");
    std::vector<std::string> numbers;
    for (int k = 0; k < std::atoi(shard_count.c_str()); ++k) {
        numbers.push_back(std::to_string(k));
    }
    ASSERT_EQ(workflow.jobs[0].shards, numbers) << "matrix.shard is not 0 to SHARDS - 1 (SHARDS: " << shard_count << ")";

    TempDir work;
    const std::string project = work.path("project");
    write_recipe_suite(project);
    RunOptions options;
    options.working_directory = project;
    options.environment = workflow.environment;
    for (std::string& entry : options.environment) {
        if (entry.compare(0, 22, "SPECTCMP_PREINSTALLED=") == 0) {
            entry = "SPECTCMP_PREINSTALLED=1";
        }
    }
    options.environment.push_back(recipe_path(kBatch, work.path("stubs")));
    // What the runner sets: the workflow's run, which names the run's folder.
    const std::string run = "4711";
    options.environment.push_back("GITHUB_RUN_ID=" + run);
    options.environment.push_back("RUN_ID=");

    std::vector<int> shard_statuses;
    int merge_status = -1;
    for (const Job& job : workflow.jobs) {
        const std::vector<std::string> instances = job.shards.empty() ? std::vector<std::string>{""} : job.shards;
        for (const std::string& shard : instances) {
            int status = 0;
            int commands = 0;
            for (const Step& step : job.steps) {
                // The install step is skipped (SPECTCMP_PREINSTALLED=1); after
                // a failed step only those marked always() run, as on GitHub.
                if (step.condition == "env.SPECTCMP_PREINSTALLED != '1'" || step.run.empty() ||
                    (status != 0 && step.condition != "always()")) {
                    continue;
                }
                ASSERT_TRUE(step.condition.empty() || step.condition == "always()")
                    << "a condition this test does not read: " << step.condition;
                std::string command = step.run;
                replace_all(&command, "${{ matrix.shard }}", shard);
                ASSERT_EQ(command.find("${{"), std::string::npos) << "an expression this test does not read: " << command;
                const RunResult r = run_with("/bin/bash", {"-e", "-c", command}, options);
                status = r.status;
                ++commands;
                if (status != 0) {
                    std::cout << job.name << " " << shard << ", " << step.name << ": exit status " << status << "\n"
                              << r.out << r.err;
                }
            }
            ASSERT_GT(commands, 0) << "job " << job.name << " ran no command";
            (job.shards.empty() ? merge_status : shard_statuses.emplace_back()) = status;
        }
    }

    // Every shard ended with 0 or 1 (a failed pair) and wrote its folder.
    ASSERT_EQ(shard_statuses.size(), numbers.size());
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        EXPECT_TRUE(shard_statuses[k] == 0 || shard_statuses[k] == 1) << "shard " << k << ": " << shard_statuses[k];
        EXPECT_TRUE(std::filesystem::exists(project + "/reports/" + run + "/shard-" + numbers[k] + "/index.html"))
            << "shard " << k;
    }
    SuiteReports merged;
    merged.junit = project + "/reports/" + run + "/junit.xml";
    merged.json = project + "/reports/" + run + "/report.jsonl";
    merged.report_dir = project + "/reports/" + run + "/suite";
    merged.status = merge_status;
    EXPECT_TRUE(same_as_one_machine_run(project, value_of(workflow.environment, "MANIFEST"), merged));
}

}  // namespace
