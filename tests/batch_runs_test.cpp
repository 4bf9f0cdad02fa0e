// spectcmp-batch's runs as wholes: outputs that never follow links or
// replace inputs, runs stopped by a signal that keep what they finished and
// never destroy an earlier report, pairs that wait on FIFOs (a timeout, one
// FIFO shared by several pairs), the cost of log names, a report folder
// that holds one run, and the merge of shards' report folders.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/log_names.h"
#include "batch_support.h"
#include "fixtures.h"
#include "merged_result.h"
#include "support.h"

extern char** environ;

namespace {

using batch_support::case_output;
using batch_support::CaseOutput;
using batch_support::last_line_of;
using batch_support::lines_of;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kBatch = SPECTCMP_BATCH_BINARY;
const std::string kSpectcmp = SPECTCMP_BINARY;
const std::string kXmllint = SPECTCMP_XMLLINT;
const std::string kPython = SPECTCMP_PYTHON3;
const std::string kSchema = SPECTCMP_JUNIT_SCHEMA;

struct Pair {
    std::string margin, a, b, name;
};

std::string manifest_text(const std::vector<Pair>& pairs)
{
    std::string text;
    for (const Pair& p : pairs) {
        text += p.margin + "\t" + p.a + "\t" + p.b + "\t" + p.name + "\n";
    }
    return text;
}

std::string xpath(const std::string& path, const std::string& expression)
{
    std::string out = run(kXmllint, {"--xpath", expression, path}).out;
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

void expect_valid_junit(const std::string& path)
{
    const RunResult r = run(kXmllint, {"--noout", "--schema", kSchema, path});
    EXPECT_EQ(r.status, 0) << r.err;
}

// The JSON Lines file read by Python's json module: each object's keys
// NAME -> value as JSON; a line that is not a JSON object fails the test.
std::vector<std::map<std::string, std::string>> read_json_lines(const std::string& path)
{
    const std::string script =
        "import json, sys\n"
        "for i, line in enumerate(open(sys.argv[1], encoding='utf-8')):\n"
        "    o = json.loads(line)\n"
        "    assert isinstance(o, dict)\n"
        "    for k, v in o.items():\n"
        "        print('%d\\t%s\\t%s' % (i, k, json.dumps(v)))\n";
    const RunResult r = run(kPython, {"-c", script, path});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::map<std::string, std::string>> objects;
    for (const std::string& line : lines_of(r.out)) {
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = line.find('\t', tab1 + 1);
        const std::size_t index = std::stoul(line.substr(0, tab1));
        objects.resize(std::max(objects.size(), index + 1));
        objects[index][line.substr(tab1 + 1, tab2 - tab1 - 1)] = line.substr(tab2 + 1);
    }
    return objects;
}

// The names in a folder, hidden ones included ("" when it is not there).
std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// spectcmp-batch started as a child, its output into files, so that it can
// be signalled while it runs.
class Child {
public:
    // Standard output into the file `out_path`, or onto the descriptor
    // `out_fd` when it is 0 or more (a pipe's writing end).
    Child(const std::vector<std::string>& args, const std::string& out_path, const std::string& err_path,
          int out_fd = -1)
    {
        std::vector<char*> argv{const_cast<char*>(kBatch.c_str())};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (out_fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, kBatch.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    void send(int signal) const { kill(pid_, signal); }

    // The exit status (128 + the signal for a child killed by one), or -1
    // when it has not ended within `seconds` (it is killed then).
    int wait(double seconds)
    {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                return -1;  // the destructor kills it
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
};

// Waits up to `seconds` for `path` to hold `lines` lines.
bool wait_for_lines(const std::string& path, std::size_t lines, double seconds)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (lines_of(read_file(path)).size() < lines) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Opens the FIFO `path` for writing once a reader is there, writes `bytes`
// and then holds it open, writing nothing more, until `release` is set (or
// 30 seconds have passed): a reader of it waits in read().
std::thread hold_fifo(const std::string& path, const std::string& bytes, const std::atomic<bool>* release)
{
    return std::thread([path, bytes, release] {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        int fd = -1;
        while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
            if (release->load() || Clock::now() > deadline) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (write(fd, bytes.data(), bytes.size()) < 0) {
            // the reader went away: nothing more to do
        }
        while (!release->load() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        close(fd);
    });
}

class BatchRuns : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir_.path("suite"));
        write_sound(path("train.wav"), impulse_train(40));
        write_sound(path("copy.wav"), impulse_train(40));
        write_sound(path("silent.wav"), silence(40 * kBlock));
    }

    std::string path(const std::string& name) const { return dir_.path("suite/" + name); }

    std::string write_manifest(const std::vector<Pair>& pairs, const std::string& name = "suite.tsv") const
    {
        write_bytes(path(name), manifest_text(pairs));
        return path(name);
    }

    std::string fifo(const std::string& name) const
    {
        const std::string p = path(name);
        EXPECT_EQ(mkfifo(p.c_str(), 0600), 0);
        return p;
    }

    TempDir dir_;
};

// An output that would replace the manifest, a pair's file or another
// output is refused before anything is written: the manifest stays, and no
// log folder, log or report is made.
TEST_F(BatchRuns, OutputsThatAreInputsOrEachOtherAreRefused)
{
    const std::string manifest = write_manifest({{"0", "train.wav", "copy.wav", "one"},
                                                 {"0", "train.wav", "logs/two.log", "two"}});
    const std::string text = read_file(manifest);
    ASSERT_EQ(link(manifest.c_str(), path("hard-link.tsv").c_str()), 0);
    const std::string logs = path("logs");
    const struct {
        std::vector<std::string> args;
        std::string message;
        bool manifest_from_stdin = false;  // "-", standard input the manifest's file
    } cases[] = {
        {{"--json", manifest}, "--json '" + manifest + "' is the manifest"},
        {{"--json", manifest}, "--json '" + manifest + "' is the manifest", true},
        {{"--junit", path("sub/../suite.tsv")}, "is the manifest"},            // by its normalised path
        {{"--json", path("hard-link.tsv")}, "is the manifest"},                // by device and inode
        {{"--junit", path("copy.wav")}, "is file B of pair 'one'"},
        {{"--junit", path("r.xml"), "--json", path("r.xml")}, "--junit '" + path("r.xml") + "' and --json"},
        {{"--logs", logs}, "the log '" + logs + "/two.log' is file B of pair 'two'"},
        {{"--logs", path("l2"), "--json", path("l2/one.log")}, "--json '" + path("l2/one.log") + "' and the log"},
        {{"--report", path("rep"), "--junit", path("rep/index.html")}, "and the report page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = c.args;
        args.push_back(c.manifest_from_stdin ? "-" : manifest);
        RunOptions options;
        options.stdin_path = c.manifest_from_stdin ? manifest : "/dev/null";
        const RunResult r = run_with(kBatch, args, options);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("(nothing was run)"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(read_file(manifest), text);
    }
    EXPECT_EQ(names_in(path("")), (std::set<std::string>{"copy.wav", "hard-link.tsv", "silent.wav", "suite.tsv",
                                                          "train.wav"}));
    // The same for --calibrate's report.
    const RunResult calibrate = run(kBatch, {"--calibrate", "--json", manifest, manifest});
    EXPECT_EQ(calibrate.status, 2);
    EXPECT_EQ(read_file(manifest), text);
}

// A symbolic link, a FIFO or a stale file planted at an output's name is
// replaced, never followed or written through, whether the link points at
// a file or at nothing.
TEST_F(BatchRuns, WhatIsPlantedAtAnOutputsNameIsReplacedNotFollowed)
{
    const std::string manifest = write_manifest({{"0", "train.wav", "copy.wav", "one"},
                                                 {"0", "train.wav", "copy.wav", "two"},
                                                 {"0", "train.wav", "copy.wav", "three"},
                                                 {"2", "train.wav", "silent.wav", "four"}});
    const std::string outside = dir_.path("outside");
    fs::create_directories(outside);
    write_bytes(outside + "/precious", "precious\n");
    const std::string logs = dir_.path("logs");
    const std::string report = dir_.path("report");
    fs::create_directories(logs);
    fs::create_directories(report);
    fs::create_symlink(outside + "/precious", logs + "/one.log");
    fs::create_symlink(outside + "/created", logs + "/two.log");  // a link to nothing
    ASSERT_EQ(mkfifo((logs + "/three.log").c_str(), 0600), 0);     // opening it to write would wait
    write_bytes(logs + "/four.log", std::string(100000, 'x'));     // longer than the new log
    fs::create_symlink(outside + "/precious", report + "/index.html");
    fs::create_symlink(outside + "/precious", dir_.path("junit.xml"));
    fs::create_symlink(outside + "/json", dir_.path("report.jsonl"));

    const RunResult r = run(kBatch, {"--logs", logs, "--report", report, "--junit", dir_.path("junit.xml"), "--json",
                                     dir_.path("report.jsonl"), manifest},
                            30);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(read_file(outside + "/precious"), "precious\n");
    EXPECT_EQ(names_in(outside), (std::set<std::string>{"precious"}));
    for (const char* name : {"one", "two", "three", "four"}) {
        SCOPED_TRACE(name);
        const std::string log = logs + "/" + name + ".log";
        const bool replaced = fs::is_regular_file(fs::symlink_status(log));
        EXPECT_TRUE(replaced);
        const bool fails = std::string(name) == "four";
        if (replaced) {  // a FIFO left there would hold up the read
            EXPECT_EQ(read_file(log), run(kSpectcmp, {fails ? "2" : "0", path("train.wav"),
                                                      path(fails ? "silent.wav" : "copy.wav")}).out);
        }
    }
    EXPECT_EQ(names_in(logs), (std::set<std::string>{"one.log", "two.log", "three.log", "four.log"}));
    for (const std::string& file : {report + "/index.html", dir_.path("junit.xml"), dir_.path("report.jsonl")}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << file;
    }
    EXPECT_NE(read_file(report + "/index.html").find("<!DOCTYPE html>"), std::string::npos);
    expect_valid_junit(dir_.path("junit.xml"));
    EXPECT_EQ(read_json_lines(dir_.path("report.jsonl")).size(), 4u);
}

const char* signal_name(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// SIGINT, SIGTERM or SIGHUP in the middle of a run, while a pair waits for
// a FIFO's writer: the earlier run's reports stay whole until then; the pair that
// waits is stopped, no pair is started after it, and the reports of what
// finished are written, valid, the rest not run; no log of a pair that did
// not finish is left (the earlier run's included), and no unfinished file;
// the status is 128 + the signal's number.
TEST_F(BatchRuns, AStoppedRunKeepsWhatItFinishedAndNothingElse)
{
    const std::string wav = read_file(path("train.wav"));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string fifo_path = fifo("fifo-" + std::to_string(signal));
        const std::string manifest = write_manifest({{"0", "train.wav", "copy.wav", "p0"},
                                                     {"0", "train.wav", "copy.wav", "p1"},
                                                     {"0", fifo_path, "copy.wav", "fifo"},
                                                     {"0", "train.wav", "copy.wav", "p3"},
                                                     {"2", "train.wav", "silent.wav", "p4"}});
        const std::string run_dir = dir_.path("run-" + std::to_string(signal));
        fs::create_directories(run_dir);
        const std::string junit = run_dir + "/junit.xml";
        const std::string json = run_dir + "/report.jsonl";
        const std::string logs = run_dir + "/logs";
        const std::string report = run_dir + "/report";
        const std::vector<std::string> args = {"-j", "1", "--junit", junit, "--json", json,
                                               "--logs", logs, "--report", report, manifest};

        // The earlier run: the FIFO's writer comes, every pair finishes.
        std::thread writer = feed_fifo(fifo_path, wav, 20);
        const RunResult earlier = run(kBatch, args, 30);
        writer.join();
        ASSERT_EQ(earlier.status, 1) << earlier.out << earlier.err;
        const std::string earlier_junit = read_file(junit);
        const std::string earlier_json = read_file(json);
        const std::string earlier_page = read_file(report + "/index.html");
        ASSERT_EQ(names_in(logs).size(), 5u);

        // This run: no writer; the FIFO's pair waits in open().
        Child child(args, run_dir + "/out", run_dir + "/err");
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(wait_for_lines(run_dir + "/out", 2, 30));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(read_file(junit), earlier_junit);
        EXPECT_EQ(read_file(json), earlier_json);
        EXPECT_EQ(read_file(report + "/index.html"), earlier_page);
        const auto sent = Clock::now();
        child.send(signal);
        const int status = child.wait(10);
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - sent).count(), 5.0);
        EXPECT_EQ(status, 128 + signal);

        const std::string out = read_file(run_dir + "/out");
        const std::vector<std::string> lines = lines_of(out);
        ASSERT_EQ(lines.size(), 5u) << out;
        EXPECT_EQ(lines[2], std::string("interrupted by ") + signal_name(signal) + ": 3 of 5 pairs not run");
        EXPECT_EQ(lines[4], "summary: 5 pairs, 2 passed, 0 failed, 0 erred, 0 mismatched, 0 unmatched, 3 not run");

        expect_valid_junit(junit);
        EXPECT_EQ(xpath(junit, "string(/testsuite/@tests)"), "5");
        EXPECT_EQ(xpath(junit, "string(/testsuite/@skipped)"), "3");
        EXPECT_EQ(xpath(junit, "string(/testsuite/@failures)"), "0");
        EXPECT_EQ(xpath(junit, "count(//testcase[skipped/@message='not run: interrupted'])"), "3");
        EXPECT_EQ(case_output(kXmllint, junit, "//testcase[@name='p1']").facts.at("verdict"), "passed");
        const CaseOutput not_run = case_output(kXmllint, junit, "//testcase[@name='p3']");
        EXPECT_EQ(not_run.facts, (std::map<std::string, std::string>{{"verdict", "not run"}, {"expect", "pass"}}));
        EXPECT_EQ(not_run.log, "");
        const auto objects = read_json_lines(json);
        ASSERT_EQ(objects.size(), 5u);
        const char* verdicts[] = {"\"passed\"", "\"passed\"", "\"not run\"", "\"not run\"", "\"not run\""};
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(objects[i].at("verdict"), verdicts[i]) << i;
        }
        EXPECT_EQ(objects[2].at("status"), "null");
        EXPECT_EQ(objects[2].at("log"), "null");
        const std::string page = read_file(report + "/index.html");
        EXPECT_NE(page.find("id=\"count-not-run\" href=\"#verdict=not%20run\">3 not run</a>"), std::string::npos);
        EXPECT_NE(page.find("\"verdict\":\"not run\""), std::string::npos);

        EXPECT_EQ(names_in(logs), (std::set<std::string>{"p0.log", "p1.log"}));
        EXPECT_EQ(read_file(logs + "/p1.log"), run(kSpectcmp, {"0", path("train.wav"), path("copy.wav")}).out);
        EXPECT_EQ(names_in(run_dir), (std::set<std::string>{"err", "junit.xml", "logs", "out", "report",
                                                             "report.jsonl"}));
    }
}

// A pipe's two ends, neither inherited by a program started.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() { close_both(); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void close_write()
    {
        if (write >= 0) {
            close(write);
            write = -1;
        }
    }
    void close_both()
    {
        close_write();
        if (read >= 0) {
            close(read);
            read = -1;
        }
    }
};

// A reader of standard output that goes away (`| head -1`) or one that
// stops reading: the run is stopped as a signal stops it, its reports
// written with every pair; a closed output gives status 2 and says so, a
// SIGINT while the reader takes nothing ends the run within seconds, with
// 130.
TEST_F(BatchRuns, AReaderThatLeavesOrStallsStopsTheRunWithItsReports)
{
    std::vector<Pair> pairs;
    for (int i = 0; i < 3000; ++i) {
        // Failing pairs, explained: long lines, a pipe full after a few hundred.
        pairs.push_back(i % 2 == 0 ? Pair{"2", "train.wav", "silent.wav", "f" + std::to_string(i)}
                                   : Pair{"0", "train.wav", "copy.wav", "p" + std::to_string(i)});
    }
    const std::string manifest = write_manifest(pairs);
    for (const bool leaves : {true, false}) {
        SCOPED_TRACE(leaves ? "the reader leaves" : "the reader stalls");
        const std::string run_dir = dir_.path(leaves ? "leaves" : "stalls");
        fs::create_directories(run_dir);
        const std::string junit = run_dir + "/junit.xml";
        const std::string json = run_dir + "/report.jsonl";
        Pipe out;
        ASSERT_GE(out.read, 0);
        Child child({"-j", "2", "--junit", junit, "--json", json, "--report", run_dir + "/report", manifest}, "",
                    run_dir + "/err", out.write);
        ASSERT_TRUE(child.started());
        out.close_write();
        int status = -1;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        if (leaves) {
            // `head -1`: the first line, then the reading end is closed.
            std::string first;
            char c = 0;
            while (first.find('\n') == std::string::npos && read(out.read, &c, 1) == 1) {
                first.push_back(c);
            }
            EXPECT_NE(first.find("  drop "), std::string::npos) << first;
            out.close_both();
            status = child.wait(30);
        } else {
            // Nothing read: wait until the pipe holds what it can (to a
            // page), then SIGINT.
            const int capacity = fcntl(out.read, F_GETPIPE_SZ);
            int held = 0;
            int before = -1;
            while (Clock::now() < deadline && (held < capacity - 4096 || held != before)) {
                before = held;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                ioctl(out.read, FIONREAD, &held);
            }
            const auto sent = Clock::now();
            child.send(SIGINT);
            status = child.wait(15);
            EXPECT_LT(std::chrono::duration<double>(Clock::now() - sent).count(), 8.0);
        }
        const std::string err = read_file(run_dir + "/err");
        EXPECT_EQ(status, leaves ? 2 : 128 + SIGINT) << err;
        EXPECT_EQ(err.rfind(leaves ? "spectcmp-batch: cannot write the output: Broken pipe; the run was stopped, "
                                   : "spectcmp-batch: cannot write the output: its reader did not take the rest",
                            0),
                  0u)
            << err;
        expect_valid_junit(junit);
        EXPECT_EQ(xpath(junit, "string(/testsuite/@tests)"), "3000");
        if (leaves) {  // stopped: the pairs after it not run
            const std::string skipped = xpath(junit, "string(/testsuite/@skipped)");
            EXPECT_GT(std::stoi(skipped.empty() ? "0" : skipped), 0);
        }
        EXPECT_EQ(read_json_lines(json).size(), 3000u);
        EXPECT_TRUE(fs::is_regular_file(run_dir + "/report/index.html"));
        EXPECT_TRUE(fs::is_regular_file(run_dir + "/report/results.jsonl"));
    }
    // A merge, whose lines come after its reports, ends the same way when
    // its reader has gone before.
    Pipe out;
    close(out.read);
    out.read = -1;
    const std::string merged = dir_.path("merged");
    Child child({"--merge", "--manifest", manifest, "--junit", merged + ".xml", dir_.path("leaves") + "/report"}, "",
                merged + ".err", out.write);
    out.close_write();
    EXPECT_EQ(child.wait(30), 2);
    EXPECT_EQ(read_file(merged + ".err"), "spectcmp-batch: cannot write the output: Broken pipe\n");
    expect_valid_junit(merged + ".xml");
}

// With --report, each failing pair's pictures (a few hundred kilobytes on
// a four-second file) go to disk as the pair ends, and a merge sets them
// aside as it reads them: neither the run's memory nor the merge's grows
// with the failures. 300 failing pairs: the peak with --report within
// twice the peak without, and the merge of that folder's results too.
TEST_F(BatchRuns, FailingPairsPicturesAreNotKeptInMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: no peak to compare";
#endif
    if (under_emulator()) {
        GTEST_SKIP() << "under an emulator the peak is mostly the emulator's own";
    }
    const std::string examples = SPECTCMP_EXAMPLES_DIR;
    std::vector<Pair> pairs;
    for (int i = 0; i < 300; ++i) {
        pairs.push_back({"2", examples + "/speech.wav", examples + "/speech-lowpass.wav", "p" + std::to_string(i)});
    }
    const std::string manifest = write_manifest(pairs);
    const std::string report = dir_.path("report");
    const long without = peak_memory_kib(kBatch, {"-j", "1", manifest});
    const long with = peak_memory_kib(kBatch, {"-j", "1", "--report", report, manifest});
    const long merged = peak_memory_kib(kBatch, {"--merge", "--manifest", manifest, "--report", dir_.path("merged"),
                                                 report});
    EXPECT_LT(with, 2 * without) << with << " KiB with --report, " << without << " KiB without";
    EXPECT_LT(merged, 2 * without) << merged << " KiB for the merge, " << without << " KiB for the run without --report";
    // The pictures are all there: each pair's in its plot file or the page.
    EXPECT_EQ(names_in(report + "/plots").size(), 300u - 100u);
    EXPECT_EQ(names_in(dir_.path("merged") + "/plots").size(), 300u - 100u);
    EXPECT_EQ(read_file(dir_.path("merged") + "/plots/299.svg"), read_file(report + "/plots/299.svg"));
    const std::string page = read_file(report + "/index.html");
    EXPECT_NE(page.find("<script type=\"text/html\" id=\"pictures-0\"><figure class=\"around\"><svg"),
              std::string::npos);
}

// The page holds its style and script files whole, byte for byte.
TEST_F(BatchRuns, ThePageHoldsItsStyleAndScriptWhole)
{
    const std::string page_files = std::string(SPECTCMP_EXAMPLES_DIR) + "/../batch/page/";
    const std::string style = read_file(page_files + "report.css");
    const std::string script = read_file(page_files + "report.js");
    ASSERT_FALSE(style.empty());
    ASSERT_FALSE(script.empty());
    const std::string report = dir_.path("report");
    const RunResult r = run(kBatch, {"--report", report, write_manifest({{"0", "train.wav", "copy.wav", "p0"}})});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = read_file(report + "/index.html");
    EXPECT_NE(page.find("</title>\n<style>\n" + style + "</style>\n</head>"), std::string::npos);
    EXPECT_NE(page.find("</script>\n<script>\n" + script + "</script>\n</body>\n</html>\n"), std::string::npos);
}

// A SIGHUP ignored when the run starts (nohup) stays ignored: the run goes
// on, and SIGTERM still stops it.
TEST_F(BatchRuns, AHangupIgnoredAtStartStaysIgnored)
{
    const std::string waits = fifo("no-writer");
    const std::string manifest = write_manifest({{"0", "train.wav", "copy.wav", "p0"}, {"0", waits, "copy.wav", "w"}});
    struct sigaction ignore {};
    struct sigaction old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &old);
    Child child({"-j", "1", manifest}, dir_.path("out"), dir_.path("err"));
    sigaction(SIGHUP, &old, nullptr);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(wait_for_lines(dir_.path("out"), 1, 30));
    child.send(SIGHUP);
    EXPECT_EQ(child.wait(0.5), -1) << "a SIGHUP under nohup ended the run";
    child.send(SIGTERM);
    EXPECT_EQ(child.wait(10), 128 + SIGTERM);
}

// --timeout: a pair that waits for a writer that never comes, and one
// whose writer stops writing, are timed out (erring pairs) and their thread
// goes on with the next pair; no log of theirs is left. A bad value is a
// usage error.
TEST_F(BatchRuns, APairThatTakesLongerThanTheTimeoutIsStopped)
{
    const std::string silent_fifo = fifo("no-writer");
    const std::string slow_fifo = fifo("slow-writer");
    const std::string manifest = write_manifest({{"0", "train.wav", "copy.wav", "p0"},
                                                 {"0", silent_fifo, "copy.wav", "waits\tfail"},
                                                 {"0", "train.wav", slow_fifo, "stalls"},
                                                 {"0", "train.wav", "copy.wav", "p3"}});
    std::atomic<bool> release{false};
    std::thread writer = hold_fifo(slow_fifo, read_file(path("train.wav")).substr(0, 100), &release);
    const std::string junit = dir_.path("junit.xml");
    const std::string json = dir_.path("report.jsonl");
    const std::string logs = dir_.path("logs");
    const RunResult r = run(kBatch, {"-j", "1", "--timeout", "1", "--junit", junit, "--json", json, "--logs", logs,
                                     manifest},
                            30);
    release = true;
    writer.join();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_LT(r.seconds, 10.0);
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[1], "timed-out        waits   timed out after 1 s");
    EXPECT_EQ(lines[2], "timed-out        stalls  timed out after 1 s");
    EXPECT_EQ(lines[3].rfind("passed           p3 ", 0), 0u);
    EXPECT_EQ(lines[5], "summary: 4 pairs, 2 passed, 0 failed as expected, 0 failed, 2 erred, 0 mismatched, 0 unmatched");
    expect_valid_junit(junit);
    EXPECT_EQ(xpath(junit, "string(/testsuite/@errors)"), "2");
    EXPECT_EQ(xpath(junit, "string(//testcase[@name='waits']/error/@message)"), "timed out after 1 s");
    EXPECT_EQ(xpath(junit, "string(//testcase[@name='stalls']/error/@type)"), "timed-out");
    // A known-bad copy that timed out says so: it is no good pair that did
    // not run.
    const CaseOutput waits = case_output(kXmllint, junit, "//testcase[@name='waits']");
    EXPECT_EQ(waits.facts.at("verdict"), "timed-out");
    EXPECT_EQ(waits.facts.at("expect"), "fail");
    EXPECT_EQ(case_output(kXmllint, junit, "//testcase[@name='stalls']").facts.at("expect"), "pass");
    const auto objects = read_json_lines(json);
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[1].at("verdict"), "\"timed-out\"");
    EXPECT_EQ(objects[1].at("expect"), "\"fail\"");
    EXPECT_EQ(objects[2].at("expect"), "\"pass\"");
    EXPECT_EQ(objects[2].at("message"), "\"timed out after 1 s\"");
    EXPECT_EQ(objects[2].at("log"), "null");
    EXPECT_EQ(names_in(logs), (std::set<std::string>{"p0.log", "p3.log"}));

    for (const char* bad : {"0", "-1", "x", "1.5", "", "99999999999"}) {
        SCOPED_TRACE(bad);
        const RunResult refused = run(kBatch, {"--timeout", bad, manifest});
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find("--timeout"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(run(kBatch, {"--calibrate", "--timeout", "5", manifest}).status, 2);
}

// One FIFO named by several pairs, as file A, file B and both, is read once
// and every pair compares its whole content, however many run at once; a
// pair that waits while another pins it still times out.
TEST_F(BatchRuns, OneFifoNamedByManyPairsIsReadOnceForAll)
{
    const std::string shared = fifo("shared");
    const std::string manifest = write_manifest({{"0", shared, "copy.wav", "as-a"},
                                                 {"0", "train.wav", shared, "as-b"},
                                                 {"0", shared, shared, "as-both"},
                                                 {"0", "train.wav", "copy.wav", "plain"}});
    std::thread writer = feed_fifo(shared, read_file(path("train.wav")), 20);
    const std::string logs = dir_.path("logs");
    const RunResult r = run(kBatch, {"-j", "4", "--logs", logs, manifest}, 20);
    writer.join();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(lines_of(r.out).back(), "summary: 4 pairs, 4 passed, 0 failed, 0 erred, 0 mismatched, 0 unmatched");
    const std::string expected = run(kSpectcmp, {"0", path("train.wav"), path("copy.wav")}).out;
    for (const char* name : {"as-a", "as-b", "as-both"}) {
        EXPECT_EQ(read_file(logs + "/" + name + ".log"), expected) << name;
    }

    // A pair that waits for another's pinning of the FIFO keeps its own timeout.
    const std::string silent = fifo("silent");
    const std::string waiting = write_manifest({{"0", silent, "copy.wav", "pins"}, {"0", "train.wav", silent, "waits"}},
                                               "waiting.tsv");
    const RunResult stopped = run(kBatch, {"-j", "2", "--timeout", "1", waiting}, 20);
    EXPECT_EQ(stopped.status, 1);
    EXPECT_LT(stopped.seconds, 5.0);
    EXPECT_EQ(lines_of(stopped.out).back(),
              "summary: 2 pairs, 0 passed, 0 failed, 2 erred, 0 mismatched, 0 unmatched");
}

// A log of many 64 KiB pieces, written from runs of score lines, holds
// what spectcmp prints for the pair, with every job count. (What --logs
// costs is measured by the bench, against cat writing the same bytes.)
TEST_F(BatchRuns, LongLogsHoldWhatSpectcmpPrints)
{
    write_sound(path("long.wav"), noise(20 * 44100 * 2, 3), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100);
    std::vector<Pair> pairs;
    for (int i = 0; i < 6; ++i) {
        pairs.push_back({"0", "long.wav", "long.wav", "p" + std::to_string(i)});
    }
    const std::string manifest = write_manifest(pairs);
    const std::string expected = run(kSpectcmp, {"0", path("long.wav"), path("long.wav")}).out;
    ASSERT_GT(expected.size(), 4u << 16) << "the log must span several pieces";
    for (const char* jobs : {"1", "3"}) {
        const std::string logs = dir_.path(std::string("logs-") + jobs);
        const RunResult logged = run(kBatch, {"-j", jobs, "--logs", logs, manifest});
        ASSERT_EQ(logged.status, 0) << logged.err;
        for (const Pair& pair : pairs) {
            EXPECT_EQ(read_file(logs + "/" + pair.name + ".log"), expected) << pair.name << " with -j " << jobs;
        }
    }
}

// The names the old search gave, one "-N" tried after another: what the
// names must stay.
std::vector<std::string> names_one_by_one(const std::vector<BatchCase>& cases)
{
    std::vector<std::string> names;
    std::set<std::string> taken;
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        });
        return text;
    };
    for (const BatchCase& pair : cases) {
        const std::string stem = safe_log_stem(pair.name);
        std::string name = stem + ".log";
        for (int n = 2; taken.count(lower(name)) != 0; ++n) {
            name = stem + "-" + std::to_string(n) + ".log";
        }
        taken.insert(lower(name));
        names.push_back(name);
    }
    return names;
}

std::vector<BatchCase> cases_named(const std::vector<std::string>& names)
{
    std::vector<BatchCase> cases;
    for (const std::string& name : names) {
        BatchCase pair{};
        pair.name = name;
        pair.path_a = "a";
        pair.path_b = "b";
        cases.push_back(pair);
    }
    return cases;
}

double seconds_to_name(const std::vector<BatchCase>& cases)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        const std::vector<std::string> names = log_file_names(cases);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        EXPECT_EQ(names.size(), cases.size());
    }
    return best;
}

// Log names that clash cost about what plain ones cost, and are the names they
// always were: the same "-N" for each, letter case ignored, names that
// already end in "-N" and stems cut to 200 bytes included.
TEST(LogNames, NamesThatClashCostWhatPlainNamesCostAndStayTheSame)
{
    std::vector<std::string> tricky = {"a", "A", "a-2", "a", "A-3", "a-3", "b.", "b_", "b?", "B-2", "b-2-2", "b!",
                                       "x/y", "x y", "x_y-2", "x_y", "\xC3\xA9", "\xC3\xA8", "_", "_-2"};
    tricky.push_back(std::string(205, 'n'));
    tricky.push_back(std::string(200, 'n') + "x");
    tricky.push_back(std::string(200, 'N') + "-2");
    EXPECT_EQ(log_file_names(cases_named(tricky)), names_one_by_one(cases_named(tricky)));

    // 20,000 names of non-ASCII letters only (each sanitises to "___")
    // against 20,000 plain ones; searched one "-N" after another, the
    // former took half a minute.
    constexpr int kNames = 20000;
    std::vector<std::string> clashing;
    std::vector<std::string> plain;
    for (int i = 0; i < kNames; ++i) {
        std::string name;
        for (int digit = i, k = 0; k < 3; ++k, digit /= 64) {
            name += "\xC3";
            name += static_cast<char>(0x80 + digit % 64);
        }
        clashing.push_back(name);
        plain.push_back("pair" + std::to_string(i));
    }
    const std::vector<BatchCase> clashing_cases = cases_named(clashing);
    const std::vector<std::string> names = log_file_names(clashing_cases);
    EXPECT_EQ(names[0], "___.log");
    EXPECT_EQ(names[1], "___-2.log");
    EXPECT_EQ(names[kNames - 1], "___-" + std::to_string(kNames) + ".log");
    const double clashing_seconds = seconds_to_name(clashing_cases);
    const double plain_seconds = seconds_to_name(cases_named(plain));
    // A bound on the growth, not a speed figure: loose enough for a busy
    // machine, far below the half minute of a search one name at a time.
    EXPECT_LT(clashing_seconds, 10 * plain_seconds + 1.0) << clashing_seconds << " s against " << plain_seconds << " s";
}

// Runs the suite of `failing` pairs that fail (each gets a plot) into the
// report folder `report`.
void run_failing(const std::string& manifest_path, const std::string& train, const std::string& silent, int failing,
                 const std::string& report)
{
    std::vector<Pair> pairs;
    for (int i = 0; i < failing; ++i) {
        pairs.push_back({"2", train, silent, "f" + std::to_string(i)});
    }
    write_bytes(manifest_path, manifest_text(pairs));
    const RunResult r = run(kBatch, {"--report", report, manifest_path}, 60);
    ASSERT_EQ(r.status, 1) << r.err;
}

// A report folder holds one run: the plots of an earlier, larger run go,
// and so does the plots folder when nothing else is in it; files that are
// not the runner's stay; a link planted at the plots folder's name is
// replaced, never written through.
TEST_F(BatchRuns, AReportFolderHoldsOneRun)
{
    // The first 100 plots are inline in the page; the rest are plots/N.svg.
    const std::string report = dir_.path("report");
    const std::string manifest = path("failing.tsv");
    run_failing(manifest, path("train.wav"), path("silent.wav"), 103, report);
    EXPECT_EQ(names_in(report + "/plots"), (std::set<std::string>{"100.svg", "101.svg", "102.svg"}));
    write_bytes(report + "/plots/notes.txt", "mine\n");
    write_bytes(report + "/plots/7.svg.orig", "mine\n");
    write_bytes(report + "/plots/0100.svg", "mine\n");
    write_bytes(report + "/notes.txt", "mine\n");

    run_failing(manifest, path("train.wav"), path("silent.wav"), 101, report);
    EXPECT_EQ(names_in(report + "/plots"), (std::set<std::string>{"100.svg", "0100.svg", "7.svg.orig", "notes.txt"}));
    run_failing(manifest, path("train.wav"), path("silent.wav"), 3, report);
    EXPECT_EQ(names_in(report + "/plots"), (std::set<std::string>{"0100.svg", "7.svg.orig", "notes.txt"}));
    EXPECT_EQ(names_in(report), (std::set<std::string>{"index.html", "notes.txt", "plots", "results.jsonl"}));

    // Only stale plots in it: the folder goes.
    const std::string fresh = dir_.path("fresh");
    run_failing(manifest, path("train.wav"), path("silent.wav"), 102, fresh);
    run_failing(manifest, path("train.wav"), path("silent.wav"), 2, fresh);
    EXPECT_EQ(names_in(fresh), (std::set<std::string>{"index.html", "results.jsonl"}));

    // A link at the plots folder's name.
    const std::string linked = dir_.path("linked");
    const std::string elsewhere = dir_.path("elsewhere");
    fs::create_directories(linked);
    fs::create_directories(elsewhere);
    write_bytes(elsewhere + "/5.svg", "not the runner's\n");
    fs::create_symlink(elsewhere, linked + "/plots");
    run_failing(manifest, path("train.wav"), path("silent.wav"), 101, linked);
    EXPECT_EQ(names_in(elsewhere), (std::set<std::string>{"5.svg"}));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(linked + "/plots")));
    EXPECT_EQ(names_in(linked + "/plots"), (std::set<std::string>{"100.svg"}));
}

// One writer per report folder: a run or a merge into a folder that another
// one holds is refused at once, and touches nothing there. Where the disk is
// full (a file size limit here), nothing looks complete that is not: the page
// and its results stay those of one run, and a log that cannot be written
// leaves no earlier run's log at its name.
TEST_F(BatchRuns, OneWriterPerFolderAndNothingThatLooksComplete)
{
    const std::string report = dir_.path("report");
    const std::string shard = dir_.path("shard");
    const std::string manifest = path("failing.tsv");
    run_failing(manifest, path("train.wav"), path("silent.wav"), 3, report);
    const std::string page = read_file(report + "/index.html");
    const std::string results = read_file(report + "/results.jsonl");
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(results.empty());

    const int held = open(report.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const RunResult second = run(kBatch, {"--report", report, manifest});
    ASSERT_EQ(run(kBatch, {"--report", shard, manifest}).status, 1);
    const RunResult merge = run(kBatch, {"--merge", "--manifest", manifest, "--report", report, shard});
    close(held);
    for (const RunResult* r : {&second, &merge}) {
        EXPECT_EQ(r->status, 2) << r->out;
        EXPECT_EQ(r->err, "spectcmp-batch: the report folder '" + report +
                              "' is being written by another spectcmp-batch: one writer at a time\n");
    }
    EXPECT_EQ(read_file(report + "/index.html"), page);
    EXPECT_EQ(read_file(report + "/results.jsonl"), results);

    // A merge of a larger suite whose page or results cannot be written whole
    // (a size limit between theirs): the folder keeps the earlier page and
    // results, both.
    std::vector<Pair> pairs;
    for (int i = 0; i < 40; ++i) {
        pairs.push_back({"2", path("train.wav"), path("silent.wav"), "f" + std::to_string(i)});
    }
    write_bytes(manifest, manifest_text(pairs));
    ASSERT_EQ(run(kBatch, {"--report", shard, manifest}).status, 1);
    const std::size_t sizes[] = {read_file(shard + "/index.html").size(), read_file(shard + "/results.jsonl").size()};
    ASSERT_GT(std::max(sizes[0], sizes[1]), std::min(sizes[0], sizes[1]) + 1024);
    const auto limited = [](std::size_t bytes, std::vector<std::string> args) {
        args.insert(args.begin(), {"-c", "trap '' XFSZ; ulimit -f " + std::to_string(bytes / 512) +
                                             "; exec \"$0\" \"$@\"", kBatch});
        return run("/bin/sh", args);
    };
    const RunResult full = limited((sizes[0] + sizes[1]) / 2, {"--merge", "--manifest", manifest, "--report", report, shard});
    EXPECT_EQ(full.status, 2) << full.err;
    EXPECT_NE(full.err.find("File too large"), std::string::npos) << full.err;
    EXPECT_EQ(read_file(report + "/index.html"), page);
    EXPECT_EQ(read_file(report + "/results.jsonl"), results);

    // A log that cannot be written leaves no earlier run's log at its name.
    const std::string logs = dir_.path("logs");
    write_bytes(manifest, manifest_text({pairs[0]}));
    ASSERT_EQ(run(kBatch, {"--logs", logs, manifest}).status, 1);
    ASSERT_GT(read_file(logs + "/f0.log").size(), 512u);
    const RunResult cut = limited(512, {"--logs", logs, manifest});
    EXPECT_EQ(cut.status, 2) << cut.err;
    EXPECT_NE(cut.err.find("cannot write the log '" + logs + "/f0.log': File too large"), std::string::npos) << cut.err;
    EXPECT_FALSE(fs::exists(logs + "/f0.log"));
}

}  // namespace

namespace {

// The pair lines of a run's output, without the time and summary lines.
std::vector<std::string> pair_lines(const std::string& out)
{
    std::vector<std::string> lines = lines_of(out);
    lines.resize(lines.size() >= 2 ? lines.size() - 2 : 0);
    return lines;
}

// The merge of the shards' report folders writes what one run of the whole
// suite writes (lines in suite order, JUnit, JSON, page: all but times);
// a shard stopped by a signal leaves its unfinished pairs "not run" in the
// merge, which then exits with 1.
TEST_F(BatchRuns, MergedShardsAreOneRunOfTheWholeSuite)
{
    const std::string manifest = write_manifest({{"0", "train.wav", "copy.wav", "p0"},
                                                 {"2", "train.wav", "silent.wav", "p1"},
                                                 {"0", "train.wav", "copy.wav", "p2"},
                                                 {"0", "train.wav", "missing.wav", "p3"},
                                                 {"0", "train.wav", "copy.wav", "p4"}});
    std::vector<std::string> folders;
    for (const char* shard : {"0/3", "1/3", "2/3"}) {
        folders.push_back(dir_.path(std::string("shard-") + shard[0]));
        const RunResult r = run(kBatch, {"--shard", shard, "--report", folders.back(), manifest});
        ASSERT_EQ(r.status, 1 - (shard[0] == '2')) << r.out << r.err;
    }
    SuiteReports merged{dir_.path("junit.xml"), dir_.path("report.jsonl"), dir_.path("merged"), -1};
    std::vector<std::string> args = {"--merge", "--manifest", manifest, "--junit", merged.junit, "--json",
                                     merged.json, "--report", merged.report_dir};
    args.insert(args.end(), folders.rbegin(), folders.rend());  // in any order
    const RunResult merge = run(kBatch, args);
    merged.status = merge.status;
    EXPECT_EQ(merge.status, 1) << merge.err;
    const RunResult whole = run(kBatch, {"-j", "1", manifest});
    EXPECT_EQ(pair_lines(merge.out), pair_lines(whole.out));
    EXPECT_EQ(last_line_of(merge.out), last_line_of(whole.out));
    EXPECT_NE(merge.out.find("\ntime: "), std::string::npos);
    EXPECT_TRUE(same_reports(run_on_one_machine(dir_.path(""), manifest, dir_.path("whole")), merged));
    expect_valid_junit(merged.junit);

    // Shard 1/2 of a suite with a FIFO that no one writes, stopped while
    // its first pair waits: both its pairs are not run.
    const std::string stopped = write_manifest({{"0", "train.wav", "copy.wav", "q0"},
                                                {"0", fifo("fifo"), "copy.wav", "q1"},
                                                {"0", "train.wav", "copy.wav", "q2"},
                                                {"0", "train.wav", "copy.wav", "q3"}},
                                               "stopped.tsv");
    ASSERT_EQ(run(kBatch, {"--shard", "0/2", "--report", dir_.path("q0"), stopped}).status, 0);
    Child child({"-j", "1", "--shard", "1/2", "--report", dir_.path("q1"), stopped}, dir_.path("q1.out"),
                dir_.path("q1.err"));
    ASSERT_TRUE(child.started());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    child.send(SIGINT);
    ASSERT_EQ(child.wait(10), 128 + SIGINT) << read_file(dir_.path("q1.err"));
    const std::string json = dir_.path("stopped.jsonl");
    const RunResult joined =
        run(kBatch, {"--merge", "--manifest", stopped, "--json", json, dir_.path("q0"), dir_.path("q1")});
    EXPECT_EQ(joined.status, 1) << joined.err;
    EXPECT_EQ(last_line_of(joined.out),
              "summary: 4 pairs, 2 passed, 0 failed, 0 erred, 0 mismatched, 0 unmatched, 2 not run");
    const auto objects = read_json_lines(json);
    ASSERT_EQ(objects.size(), 4u);
    const char* verdicts[] = {"\"passed\"", "\"not run\"", "\"passed\"", "\"not run\""};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(objects[i].at("verdict"), verdicts[i]) << i;
    }
    // The lines those of the shards' one run: none for a pair not run, and
    // the signal that stopped it, as the stopped shard printed them.
    const std::vector<std::string> shard_lines = lines_of(read_file(dir_.path("q1.out")));
    ASSERT_GE(shard_lines.size(), 3u);
    EXPECT_EQ(shard_lines[0], "interrupted by SIGINT: 2 of 2 pairs not run");
    const std::vector<std::string> lines = lines_of(joined.out);
    ASSERT_EQ(lines.size(), 5u) << joined.out;
    EXPECT_EQ(lines[0], "passed          q0  drop 0  max_diff 0");
    EXPECT_EQ(lines[1], "passed          q2  drop 0  max_diff 0");
    EXPECT_EQ(lines[2], "interrupted by SIGINT: 2 of 4 pairs not run");
    EXPECT_EQ(lines[3].compare(0, 6, "time: "), 0) << lines[3];

    // Merges of two shards, and a line each must print: its status is the
    // whole suite's, its time the shards' times added up.
    const struct {
        const char* what;
        std::vector<Pair> pairs;
        std::vector<std::string> seconds;  // planted into the shards' results, when given
        int status;
        std::string line;
    } merges[] = {
        {"a pass and an expected failure",
         {{"0", "train.wav", "copy.wav", "m0"}, {"2", "train.wav", "silent.wav", "m1\tfail"}},
         {},
         0,
         "summary: 2 pairs, 1 passed, 1 failed as expected, 0 failed, 0 erred, 0 mismatched, 0 unmatched"},
        {"times that add up", {{"0", "train.wav", "copy.wav", "t0"}, {"0", "train.wav", "copy.wav", "t1"}},
         {"2.5", "4.25"}, 0, "time: 6.750 s in 2 shards, merged"},
    };
    for (std::size_t m = 0; m < std::size(merges); ++m) {
        SCOPED_TRACE(merges[m].what);
        const std::string suite = write_manifest(merges[m].pairs, "merge-" + std::to_string(m) + ".tsv");
        std::vector<std::string> args = {"--merge", "--manifest", suite};
        for (int k = 0; k < 2; ++k) {
            const std::string folder = dir_.path("merge-" + std::to_string(m) + "-" + std::to_string(k));
            ASSERT_EQ(run(kBatch, {"--shard", std::to_string(k) + "/2", "--report", folder, suite}).status, 0);
            if (!merges[m].seconds.empty()) {
                std::string text = read_file(folder + "/results.jsonl");
                const std::size_t at = text.find("\"seconds\":") + 10;
                text.replace(at, text.find(',', at) - at, merges[m].seconds[static_cast<std::size_t>(k)]);
                write_bytes(folder + "/results.jsonl", text);
            }
            args.push_back(folder);
        }
        const RunResult r = run(kBatch, args);
        EXPECT_EQ(r.status, merges[m].status) << r.out << r.err;
        const std::vector<std::string> lines = lines_of(r.out);
        EXPECT_NE(std::find(lines.begin(), lines.end(), merges[m].line), lines.end()) << r.out;
    }
}

// Every shard's results name the run it is a shard of (--run-id, else the
// engine's job id), and a merge takes the shards of one run only: a task
// that did not run in this run leaves the previous run's folder in place,
// and the merge, which would have reported that folder's pairs as this
// run's, refuses it by name and writes nothing.
TEST_F(BatchRuns, AMergeNeverTakesAnEarlierRunsShardForThisRuns)
{
    write_sound(path("good.wav"), impulse_train(40));
    const std::string manifest = write_manifest({{"0", "train.wav", "copy.wav", "p0"},
                                                 {"0", "train.wav", "copy.wav", "p1"},
                                                 {"0", "train.wav", "copy.wav", "p2"},
                                                 {"0", "train.wav", "good.wav", "p3"}});
    // The engines' variables, as a job of each sets them (no one else's).
    const auto engine = [](const std::string& slurm, const std::string& gitlab = "",
                           const std::string& github = "") {
        RunOptions options;
        options.environment = {"SLURM_ARRAY_JOB_ID=" + slurm, "CI_PIPELINE_ID=" + gitlab, "GITHUB_RUN_ID=" + github};
        return options;
    };
    const auto shard = [&](int k, const RunOptions& options, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = more;
        const std::string folder = dir_.path("reports/shard-" + std::to_string(k));
        args.insert(args.end(), {"--shard", std::to_string(k) + "/4", "--report", folder, manifest});
        return run_with(kBatch, args, options);
    };
    // Run 100: every shard passes.
    fs::create_directories(dir_.path("reports"));
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(shard(k, engine("100")).status, 0);
    }
    EXPECT_NE(read_file(dir_.path("reports/shard-3/results.jsonl")).find(",\"run\":\"100\","), std::string::npos);
    // p3's file B is replaced by a copy that fails; run 200's task 3 does not run.
    write_sound(path("good.wav"), silence(40 * kBlock));
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(shard(k, engine("200")).status, 0);
    }
    const std::string s3 = dir_.path("reports/shard-3");
    const std::vector<std::string> folders = {dir_.path("reports/shard-0"), dir_.path("reports/shard-1"),
                                              dir_.path("reports/shard-2"), s3};
    const auto merge = [&](const std::vector<std::string>& more, const RunOptions& options) {
        std::vector<std::string> args = {"--merge", "--manifest", manifest, "--junit", dir_.path("junit.xml"), "--json",
                                         dir_.path("report.jsonl"), "--report", dir_.path("suite-report")};
        args.insert(args.end(), more.begin(), more.end());
        args.insert(args.end(), folders.begin(), folders.end());
        return run_with(kBatch, args, options);
    };
    const std::string first_three = "'" + folders[0] + "' (shard 0/4), '" + folders[1] + "' (shard 1/4), '" +
                                    folders[2] + "' (shard 2/4)";
    const struct {
        const char* what;
        std::vector<std::string> options;
        RunOptions environment;
        std::string message;
    } refused[] = {
        {"folders of two runs", {}, engine("200"),
         "the folders hold the results of 2 runs, not of one: run 200: " + first_three + "; run 100: '" + s3 +
             "' (shard 3/4) (--run-id ID takes the folders of one run)"},
        // --run-id alone names the run: the environment's is not looked at.
        {"the run given", {"--run-id", "200"}, engine("100"),
         "'" + s3 + "' (shard 3/4) holds the results of run 100, not of run 200 (--run-id)"},
        {"the run given, its shard missing", {"--run-id", "200"}, engine("100"),
         "1 pair of the manifest is in no folder of run 200: 'p3' (line 4); no folder of run 200 is of shard 3/4"},
        {"a run no folder is of", {"--run-id", "300"}, engine("300"),
         "'" + folders[0] + "' (shard 0/4) holds the results of run 200, not of run 300 (--run-id)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const RunResult r = merge(c.options, c.environment);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("spectcmp-batch: " + c.message + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(last_line_of(r.err), "spectcmp-batch: nothing was merged");
        for (const char* output : {"junit.xml", "report.jsonl", "suite-report"}) {
            EXPECT_FALSE(fs::exists(dir_.path(output))) << output;
        }
    }

    // Task 3 run again, in another job that names run 200: the merge has
    // the run whole, and p3 fails.
    ASSERT_EQ(shard(3, engine("300"), {"--run-id", "200"}).status, 1);
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--run-id", "200"}}) {
        const RunResult r = merge(options, engine(""));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(lines_of(r.out).at(3).compare(0, 18, "failed          p3"), 0) << r.out;
        EXPECT_NE(read_file(dir_.path("suite-report/results.jsonl")).find(",\"run\":\"200\","), std::string::npos);
    }

    // The run's identity: --run-id, else the first engine's job id, else none.
    const struct {
        RunOptions environment;
        std::vector<std::string> options;
        std::string run;
    } identities[] = {
        {engine("7", "8", "9"), {}, "\"7\""},
        {engine("", "8", "9"), {}, "\"8\""},
        {engine("", "", "9"), {}, "\"9\""},
        {engine("", "", ""), {}, "null"},
        {engine("7", "8", "9"), {"--run-id", "nightly-2027.01_03"}, "\"nightly-2027.01_03\""},
        {engine("a/b"), {"--run-id", "5"}, "\"5\""},
    };
    for (const auto& identity : identities) {
        SCOPED_TRACE(identity.run);
        ASSERT_EQ(shard(0, identity.environment, identity.options).status, 0);
        EXPECT_NE(read_file(folders[0] + "/results.jsonl").find(",\"run\":" + identity.run + ","), std::string::npos);
    }
    // Folders of no run merge, as of one run; --run-id refuses them, and
    // the older format's, which names no run.
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(shard(k, engine("")).status, k == 3 ? 1 : 0);
    }
    EXPECT_EQ(merge({}, engine("")).status, 1);
    std::string results = read_file(s3 + "/results.jsonl");
    const std::size_t header_end = results.find('\n');
    std::string header = results.substr(0, header_end);
    header.replace(header.find("\"spectcmp_batch_results\":2"), 26, "\"spectcmp_batch_results\":1");
    header.erase(header.find(",\"run\":null"));
    write_bytes(s3 + "/results.jsonl", header + "}" + results.substr(header_end));
    EXPECT_EQ(merge({}, engine("")).status, 1);
    for (const auto& [id, message] :
         {std::pair<std::string, std::string>{"1", "'" + folders[0] + "' (shard 0/4) holds the results of a run with no "
                                                   "run id, not of run 1 (--run-id)"},
          {"1", "'" + s3 + "' (shard 3/4) holds results of version 1 of the format, which names no run: not of run 1 "
                "(--run-id)"}}) {
        const RunResult r = merge({"--run-id", id}, engine("1"));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("spectcmp-batch: " + message + "\n"), std::string::npos) << r.err;
    }

    // A job id that is no run's identity is named, when the run writes results.
    const RunResult bad = shard(0, engine("../x"));
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "spectcmp-batch: SLURM_ARRAY_JOB_ID='../x' is not a run's identity (1 to 64 letters, digits, "
                       "'.', '_' or '-'); give --run-id ID\n");
    EXPECT_EQ(run_with(kBatch, {manifest}, engine("../x")).status, 1);
}

// A merge that is not of every pair of the manifest exactly once writes
// nothing and exits with 2, its messages naming the pairs and folders.
TEST_F(BatchRuns, AMergeOfMissingTwiceOrForeignResultsIsRefused)
{
    const std::vector<Pair> pairs = {{"0", "train.wav", "copy.wav", "p0"},
                                     {"0", "train.wav", "copy.wav", "p1"},
                                     {"0", "train.wav", "copy.wav", "p2"},
                                     {"0", "train.wav", "copy.wav", "p3"}};
    const std::string manifest = write_manifest(pairs);
    std::vector<Pair> other_pairs = pairs;
    other_pairs[3].margin = "1";
    const std::string other_manifest = write_manifest(other_pairs, "other.tsv");
    const std::string s0 = dir_.path("s0");
    const std::string s1 = dir_.path("s1");
    const std::string whole = dir_.path("whole");
    const std::string other = dir_.path("other");
    const std::string empty = dir_.path("empty");
    const std::string cut = dir_.path("cut");
    ASSERT_EQ(run(kBatch, {"--shard", "0/2", "--report", s0, manifest}).status, 0);
    ASSERT_EQ(run(kBatch, {"--shard", "1/2", "--report", s1, manifest}).status, 0);
    ASSERT_EQ(run(kBatch, {"--report", whole, manifest}).status, 0);
    ASSERT_EQ(run(kBatch, {"--shard", "1/2", "--report", other, other_manifest}).status, 0);
    ASSERT_EQ(run(kBatch, {"--shard", "1/2", "--report", cut, manifest}).status, 0);
    fs::create_directories(empty);
    const std::string kept = read_file(cut + "/results.jsonl");
    write_bytes(cut + "/results.jsonl", kept.substr(0, kept.size() - 10));
    // s1's results with its first pair twice, with a script in a picture,
    // and as a FIFO.
    const std::string twice = dir_.path("twice");
    const std::string scripted = dir_.path("scripted");
    const std::string fifo_dir = dir_.path("fifo");
    for (const std::string& d : {twice, scripted, fifo_dir}) {
        fs::create_directories(d);
    }
    const std::string s1_text = read_file(s1 + "/results.jsonl");
    const std::size_t first_end = s1_text.find('\n') + 1;
    const std::string first_pair = s1_text.substr(first_end, s1_text.find('\n', first_end) + 1 - first_end);
    write_bytes(twice + "/results.jsonl", s1_text + first_pair);
    std::string with_script = s1_text;
    with_script.replace(with_script.find("\"plot_svg\":\"\""), 13,
                        "\"plot_svg\":\"<svg x=\\\"0\\\"><text>a</text><script>alert(1)</script></svg>\"");
    write_bytes(scripted + "/results.jsonl", with_script);
    ASSERT_EQ(mkfifo((fifo_dir + "/results.jsonl").c_str(), 0600), 0);
    // s1's results with one text changed, in a folder of their own.
    const auto changed = [&](const std::string& name, const std::string& from, const std::string& to) {
        std::string text = s1_text;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at == std::string::npos ? 0 : at, at == std::string::npos ? 0 : from.size(), to);
        fs::create_directories(dir_.path(name));
        write_bytes(dir_.path(name) + "/results.jsonl", text);
        return dir_.path(name);
    };
    // ... or with a value of its first line changed.
    const std::string header = s1_text.substr(0, s1_text.find('\n'));
    const auto run_value = [&](const std::string& name, const std::string& key, const std::string& value) {
        const std::size_t at = header.find("\"" + key + "\":") + key.size() + 3;
        const std::string was = header.substr(at, header.find_first_of(",}", at) - at);
        return changed(name, "\"" + key + "\":" + was, "\"" + key + "\":" + value);
    };
    const auto picture = [](const std::string& svg) {
        std::string json = "\"plot_svg\":\"";
        for (const char c : svg) {
            json += c == '"' ? "\\\"" : c == '\f' ? "\\f" : std::string(1, c);
        }
        return json + "\"";
    };
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"";
    const std::string onload = changed("onload", "\"plot_svg\":\"\"",
                                       picture(svg + "/onload=\"alert(1)\"><text>a</text></svg>"));
    const std::string form_feed = changed("form-feed", "\"plot_svg\":\"\"",
                                          picture(svg + " \fonload=\"alert(1)\"><text>a</text></svg>"));
    const std::string linked = changed(
        "linked", "\"plot_svg\":\"\"",
        picture(svg + "><rect width=\"9\" height=\"9\" fill=\"url(http://127.0.0.1:9/a.svg#a)\"/></svg>"));
    const std::string flipped = changed("flipped", "\"expect_fail\":false", "\"expect_fail\":true");
    const std::string checked =
        changed("checked", "\"check\":\"\"", "\"check\":\"sample rates differ: 8000 Hz and 44100 Hz\"");
    const std::string escape = changed("escape", "\"error_file\":0", "\"error_file\":27");
    const std::string long_text =
        changed("long-text", "\"reason\":\"\"", "\"reason\":\"" + std::string((1 << 20) + 1, 'x') + "\"");
    const std::string endless = run_value("endless", "seconds", "1.8e308");
    const std::string many_jobs = run_value("many-jobs", "jobs", "2147483647");
    const std::string past_end = changed("past-end", "{\"position\":1,", "{\"position\":4,");
    // A first line, then 8 GiB without a line break (a hole: no disk is used).
    const std::string huge = changed("huge", "", "");
    ASSERT_EQ(truncate((huge + "/results.jsonl").c_str(), header.size() + 1), 0);
    ASSERT_EQ(truncate((huge + "/results.jsonl").c_str(), off_t{8} << 30), 0);
    const std::string strict = dir_.path("strict");
    ASSERT_EQ(run(kBatch, {"--strict", "--shard", "1/2", "--report", strict, manifest}).status, 0);

    const auto not_results = [](const std::string& folder, int line, const std::string& what) {
        return "'" + folder + "/results.jsonl' is not a run's results: line " + std::to_string(line) + ": " + what;
    };
    const struct {
        const char* what;
        std::vector<std::string> folders;
        std::string message;
    } cases[] = {
        {"a shard missing", {s0},
         "2 pairs of the manifest are in no folder: 'p1' (line 2), 'p3' (line 4); no folder is of shard 1/2"},
        {"a pair twice", {s0, s1, whole}, "pair 'p0' (line 1) is in two folders: '" + s0 + "' and '" + whole + "'"},
        {"a folder twice", {s0, s1, s1 + "/"}, "the folder '" + s1 + "/' is given twice (as '" + s1 + "')"},
        {"a pair twice in a folder", {s0, twice}, "pair 'p1' (line 2) is in '" + twice + "' twice"},
        {"a script in a picture", {s0, scripted},
         "'" + scripted + "/results.jsonl' is not a run's results: line 2: 'plot_svg' is not a picture as "
         "spectcmp-batch draws them"},
        {"results that are a FIFO", {s0, s1, fifo_dir},
         "'" + fifo_dir + "' holds no results of a run with --report: cannot read '" + fifo_dir +
             "/results.jsonl': not a regular file"},
        {"another manifest", {s0, other},
         "'" + other + "' holds the results of another manifest than '" + manifest + "'"},
        {"no results", {s0, s1, empty}, "'" + empty + "' holds no results of a run with --report: cannot read"},
        {"results cut short", {s0, cut}, "'" + cut + "/results.jsonl' is not a run's results: line 3:"},
        {"a picture with <svg/onload>", {s0, onload},
         not_results(onload, 2, "'plot_svg' is not a picture as spectcmp-batch draws them: an attribute of <svg> "
                                "not after a blank (at byte 39)")},
        {"a picture with a form feed before an attribute", {s0, form_feed},
         not_results(form_feed, 2, "'plot_svg' is not a picture as spectcmp-batch draws them: an attribute of "
                                   "<svg> not written as name=\"value\" (at byte 40)")},
        {"a picture with url(http://...)", {s0, linked},
         not_results(linked, 2, "'plot_svg' is not a picture as spectcmp-batch draws them: the value of fill holds "
                                "what the plots do not write (at byte 73)")},
        {"an expectation the manifest does not make", {s0, flipped},
         "'" + flipped + "' holds a result of pair 'p1' (line 2) that expects a failure where the manifest expects "
         "a pass"},
        {"a check the run did not make", {s0, checked},
         "'" + checked + "' holds a result of pair 'p1' (line 2) that says a check failed on a pair it compared"},
        {"an error's file that is a control character", {s0, escape},
         not_results(escape, 2, "'error_file' is not 0, 65 or 66 (no file, file A, file B)")},
        {"a text past its bound", {s0, long_text}, not_results(long_text, 2, "'reason' is not a text of at most 1 MiB")},
        {"endless seconds", {s0, endless}, not_results(endless, 1, "'seconds' is not a number of seconds in range")},
        {"jobs past their bound", {s0, many_jobs}, not_results(many_jobs, 1, "'jobs' is not a whole number in range")},
        {"a position equal to the pair count", {s0, past_end},
         not_results(past_end, 2, "'position' is not a whole number in range")},
        {"a line past its bound in a file of 8 GiB", {s0, huge}, not_results(huge, 2, "longer than 4 MiB")},
        {"shards run with and without --strict", {s0, strict},
         "'" + strict + "' was run with other checks (--strict, --length-tolerance) than '" + s0 + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--merge", "--manifest", manifest, "--junit", dir_.path("m.xml"),
                                         "--report", dir_.path("merged")};
        args.insert(args.end(), c.folders.begin(), c.folders.end());
        const RunResult r = run(kBatch, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("spectcmp-batch: " + c.message), std::string::npos) << r.err;
        EXPECT_EQ(last_line_of(r.err), "spectcmp-batch: nothing was merged");
        EXPECT_FALSE(fs::exists(dir_.path("m.xml")));
        EXPECT_FALSE(fs::exists(dir_.path("merged")));
    }

    // Outputs that are what the merge reads, and options a merge has no use for.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } usage[] = {
        {{"--merge", "--manifest", manifest, "--report", s0, s0, s1},
         "--report '" + s0 + "' is the shard folder '" + s0 + "', which is read (nothing was merged)"},
        {{"--merge", "--manifest", manifest, "--json", s1 + "/results.jsonl", s0, s1},
         "--json '" + s1 + "/results.jsonl' is '" + s1 + "/results.jsonl', which is read (nothing was merged)"},
        {{"--merge", "--manifest", manifest, "--junit", manifest, s0, s1}, "--junit"},
        {{"--merge", s0, s1}, "--merge needs --manifest MANIFEST: the suite the shards ran"},
        {{"--merge", "--manifest", manifest}, "--merge needs the shards' report folders"},
        {{"--merge", "--manifest", manifest, "-j", "2", s0, s1},
         "--merge takes --manifest, --run-id, --junit, --json, --report and the shards' report folders, not -j"},
        {{"--merge", "--manifest", manifest, "--run-id", "../1", s0, s1},
         "--run-id '../1': expected 1 to 64 letters, digits, '.', '_' or '-', the first a letter or a digit"},
        {{"--run-id", std::string(65, '1'), manifest}, "--run-id '" + std::string(65, '1') + "': expected"},
        {{"--calibrate", "--run-id", "1", manifest}, "--calibrate takes a manifest"},
        {{"--manifest", manifest, manifest}, "--manifest is for --merge"},
    };
    for (const auto& u : usage) {
        SCOPED_TRACE(u.message);
        const RunResult r = run(kBatch, u.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(u.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(read_file(manifest), manifest_text(pairs));
    EXPECT_TRUE(fs::exists(s1 + "/results.jsonl"));
}

}  // namespace

namespace {

// A second of two tones (1 and 5 kHz, each a quarter of full scale) at
// 44.1 kHz, times `gain`; without the upper tone when `low_pass`.
std::vector<short> two_tones(double gain, bool low_pass)
{
    constexpr int kRate = 44100;
    constexpr double kPi = 3.14159265358979323846;
    std::vector<short> values(2 * kRate);
    for (std::size_t n = 0; n < values.size(); ++n) {
        const double t = static_cast<double>(n) / kRate;
        const double v = 0.25 * std::sin(2 * kPi * 1000 * t) + (low_pass ? 0 : 0.25 * std::sin(2 * kPi * 5000 * t));
        values[n] = static_cast<short>(std::lround(32767 * gain * v));
    }
    return values;
}

// The text from `"levels":` to the end of a JSON Lines object.
std::string levels_part(const std::string& line)
{
    const std::size_t at = line.find("\"levels\":");
    return at == std::string::npos ? "" : line.substr(at);
}

}  // namespace

// The level comparison beside the score (both must pass) and alone
// (MARGIN -): each pair's verdict and log are spectcmp --levels's, and its
// facts reach the lines, JUnit, JSON Lines and, through results.jsonl, the
// merge.
TEST_F(BatchRuns, TheLevelComparisonRunsBesideTheScoreOrAloneAsSpectcmpRunsIt)
{
    write_sound(path("tone.wav"), two_tones(1, false), 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100);
    write_sound(path("same.wav"), two_tones(1, false), 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100);
    write_sound(path("quiet.wav"), two_tones(0.5, false), 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100);
    write_sound(path("low.wav"), two_tones(1, true), 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100);
    const struct {
        const char* line;   // the manifest's line from MARGIN on, after "tone.wav"
        const char* name;
        const char* margin;  // spectcmp's, or "" for the levels alone
        const char* b;
        const char* tolerance;  // the pair's, or "" for --levels 4's
        const char* word;       // the verdict
        const char* part;       // in its result line
        const char* kind;
    } pairs[] = {
        {"-\tsame.wav\talone-same\tpass\tlevels=3", "alone-same", "", "same.wav", "3", "passed", "levels: passed",
         "passed"},
        {"-\tquiet.wav\talone-quiet\tfail\tlevels=3", "alone-quiet", "", "quiet.wav", "3", "expected-fail",
         "levels: B is quieter by 6.02 dB in every band (gain)", "gain"},
        {"-\tlow.wav\talone-low\tfail\tlevels=3", "alone-low", "", "low.wav", "3", "expected-fail",
         "levels: B lacks content above", "low-pass"},
        {"-\tsame.wav\talone-unexpected\tfail\tlevels=2.5", "alone-unexpected", "", "same.wav", "2.5",
         "unexpected-pass", "passed, but is expected to fail (levels, tolerance 2.50 dB)", "passed"},
        {"32\tsame.wav\tboth-same", "both-same", "32", "same.wav", "", "passed", "drop 0 max_diff 0", "passed"},
        {"32\tquiet.wav\tboth-quiet", "both-quiet", "32", "quiet.wav", "", "failed",
         "levels: B is quieter by 6.02 dB in every band (gain)", "gain"},
        {"0\tlow.wav\tboth-low\tpass\tlevels=3", "both-low", "0", "low.wav", "3", "failed",
         "levels: B lacks content above", "low-pass"},
    };
    std::string text;
    for (const auto& p : pairs) {
        const std::string line = p.line;
        const std::size_t tab = line.find('\t');
        text += line.substr(0, tab) + "\ttone.wav" + line.substr(tab) + "\n";
    }
    write_bytes(path("levels.tsv"), text);
    const std::string report = dir_.path("levels-report");
    const RunResult r = run(kBatch, {"-j", "1", "--levels", "4", "--logs", dir_.path("levels-logs"), "--json",
                                     dir_.path("levels.jsonl"), "--junit", dir_.path("levels.xml"), "--report",
                                     report, path("levels.tsv")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("summary: 7 pairs, 2 passed, 2 failed as expected, 3 failed, 0 erred"), std::string::npos)
        << r.out;
    const std::vector<std::string> json = lines_of(read_file(dir_.path("levels.jsonl")));
    ASSERT_EQ(json.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        const auto& p = pairs[i];
        SCOPED_TRACE(p.name);
        const std::string tolerance = *p.tolerance != '\0' ? p.tolerance : "4";
        std::vector<std::string> args = {"--levels", tolerance};
        if (*p.margin != '\0') {
            args.push_back(p.margin);
        }
        args.push_back(path("tone.wav"));
        args.push_back(path(p.b));
        const RunResult spectcmp = run(kSpectcmp, args);
        EXPECT_EQ(read_file(dir_.path(std::string("levels-logs/") + p.name + ".log")), spectcmp.out);
        const std::string line = batch_support::pair_line_of(r.out, p.name);
        EXPECT_EQ(line.rfind(p.word, 0), 0u) << line;
        EXPECT_NE(line.find(p.part), std::string::npos) << line;
        EXPECT_EQ(spectcmp.status == 0, std::string(p.word) == "passed" || std::string(p.word) == "unexpected-pass");
        EXPECT_NE(json[i].find(std::string("\"kind\":\"") + p.kind + "\""), std::string::npos) << json[i];
        EXPECT_NE(json[i].find("\"tolerance\":" + tolerance + (tolerance.size() > 1 ? "0," : ".00,")),
                  std::string::npos)
            << json[i];
        EXPECT_EQ(json[i].find("\"margin\":null") != std::string::npos, *p.margin == '\0') << json[i];
    }
    if (!kXmllint.empty()) {
        const CaseOutput quiet = case_output(kXmllint, dir_.path("levels.xml"), "//testcase[@name='both-quiet']");
        EXPECT_EQ(quiet.facts.at("levels_kind"), "gain");
        EXPECT_EQ(quiet.facts.at("levels_passed"), "false");
        EXPECT_EQ(quiet.facts.at("levels_gain_db"), "-6.02");
        EXPECT_EQ(quiet.facts.at("levels_summary"), "B is quieter by 6.02 dB in every band (gain)");
        EXPECT_EQ(xpath(dir_.path("levels.xml"), "string(//testcase[@name='both-quiet']/failure/@message)"),
                  "levels: failed: B is quieter by 6.02 dB in every band (gain)");
        EXPECT_EQ(case_output(kXmllint, dir_.path("levels.xml"), "//testcase[@name='alone-same']").facts.count("drop"),
                  0u);
        // System-out holds the level comparison's lines as spectcmp prints them.
        for (const auto& p : pairs) {
            SCOPED_TRACE(p.name);
            std::vector<std::string> args = {"--levels", *p.tolerance != '\0' ? p.tolerance : "4"};
            if (*p.margin != '\0') {
                args.push_back(p.margin);
            }
            args.insert(args.end(), {path("tone.wav"), path(p.b)});
            std::string want;
            for (const std::string& line : lines_of(run(kSpectcmp, args).out)) {
                want += line.rfind("levels: ", 0) == 0 ? line + "\n" : "";
            }
            EXPECT_EQ(case_output(kXmllint, dir_.path("levels.xml"), std::string("//testcase[@name='") + p.name + "']")
                          .levels,
                      want);
        }
    }
    // Without --levels the pairs of MARGIN 32 run the score alone, and
    // the quiet copy passes it.
    const RunResult score = run(kBatch, {path("levels.tsv")});
    EXPECT_EQ(batch_support::pair_line_of(score.out, "both-quiet").rfind("passed", 0), 0u) << score.out;
    // A merge of the report gives every level fact back.
    const RunResult merge = run(kBatch, {"--merge", "--manifest", path("levels.tsv"), "--json",
                                         dir_.path("merged.jsonl"), report});
    EXPECT_EQ(merge.status, 1) << merge.err;
    EXPECT_EQ(merge.out.substr(0, merge.out.find("time:")), r.out.substr(0, r.out.find("time:")));
    const std::vector<std::string> merged = lines_of(read_file(dir_.path("merged.jsonl")));
    ASSERT_EQ(merged.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(levels_part(merged[i]), levels_part(json[i]));
        EXPECT_NE(levels_part(json[i]), "\"levels\":null}");
    }
    // Shards run at other level settings are not one run.
    const std::string other = dir_.path("other-levels");
    run(kBatch, {"--shard", "0/2", "--levels", "4", "--report", dir_.path("shard-0"), path("levels.tsv")});
    run(kBatch, {"--shard", "1/2", "--levels", "4", "--gain-tolerance", "2", "--report", other, path("levels.tsv")});
    const RunResult refused = run(kBatch, {"--merge", "--manifest", path("levels.tsv"), dir_.path("shard-0"), other});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("was run with other level settings (--levels and its options) than"),
              std::string::npos)
        << refused.err;
}

namespace {

// The text of the page's script element `id`, or "" when there is none.
std::string script_text(const std::string& page, const std::string& id)
{
    const std::string open = "<script type=\"text/html\" id=\"" + id + "\">";
    const std::size_t at = page.find(open);
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t from = at + open.size();
    return page.substr(from, page.find("</script>", from) - from);
}

// The line of results.jsonl of the pair at `position`.
std::string result_line(const std::vector<std::string>& lines, std::size_t position)
{
    for (const std::string& line : lines) {
        if (line.rfind("{\"position\":" + std::to_string(position) + ",", 0) == 0) {
            return line;
        }
    }
    return "";
}

}  // namespace

// With --report, a pair whose level comparison ran and failed has its map
// of band level differences in its details, in a details element of its
// own whose map comes from a script element (put in as it opens); a pair
// that passed, a known-bad copy and a pair whose rates differ have none.
// results.jsonl carries the map, a merge keeps it and refuses one changed
// to carry a script.
TEST_F(BatchRuns, APairWhoseLevelComparisonFailedHasItsMapOfLevelDifferencesOnThePage)
{
    // B: file A with a 2.5 kHz tone from 0.5 s to 1.5 s.
    const std::vector<short> a = two_tones(1, false);
    std::vector<short> toned = a;
    for (std::size_t n = 22050; n < 3 * 22050; ++n) {
        toned[n] = static_cast<short>(std::lround(toned[n] + 0.2 * 32767 * std::sin(2 * 3.14159265358979 * 2500 * n / 44100.0)));
    }
    write_sound(path("a.wav"), a, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100);
    write_sound(path("toned.wav"), toned, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100);
    write_sound(path("other-rate.wav"), a, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000);
    const struct {
        const char* line;
        bool map;
    } pairs[] = {
        {"32\ta.wav\ttoned.wav\ttone\tpass\tlevels=3", true},         // the levels alone fail it
        {"0\ta.wav\ttoned.wav\ttone-scored\tpass\tlevels=3", true},   // both fail it
        {"0\ta.wav\ta.wav\tsame\tpass\tlevels=3", false},
        {"-\ta.wav\ttoned.wav\talone\tpass\tlevels=3", true},
        {"-\ta.wav\ttoned.wav\tknown-bad\tfail\tlevels=3", false},
        {"-\ta.wav\tother-rate.wav\tother-rate\tpass\tlevels=3", false},  // a check fails: no cells
    };
    std::string text;
    for (const auto& p : pairs) {
        text += std::string(p.line) + "\n";
    }
    write_bytes(path("maps.tsv"), text);
    const std::string report = dir_.path("maps-report");
    const RunResult r = run(kBatch, {"--report", report, path("maps.tsv")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("6 pairs, 1 passed, 1 failed as expected, 4 failed"), std::string::npos) << r.out;
    const std::string page = read_file(report + "/index.html");
    const std::vector<std::string> results = lines_of(read_file(report + "/results.jsonl"));
    std::vector<std::string> maps(std::size(pairs));
    for (std::size_t i = 0; i < std::size(pairs); ++i) {
        SCOPED_TRACE(pairs[i].line);
        const std::string id = "levels-" + std::to_string(i);
        maps[i] = script_text(page, id);
        const std::string line = result_line(results, i);
        ASSERT_NE(line, "");
        if (!pairs[i].map) {
            EXPECT_EQ(page.find(id), std::string::npos);
            EXPECT_NE(line.find("\"levels_svg\":\"\""), std::string::npos);
            continue;
        }
        EXPECT_NE(page.find("<details class=\"levels-map\" data-source=\"" + id +
                            "\"><summary>level difference map</summary></details>"),
                  std::string::npos);
        ASSERT_EQ(maps[i].rfind("<figure class=\"levels\"><svg xmlns=\"http://www.w3.org/2000/svg\" "
                                "class=\"spectcmp-levels-map\"", 0),
                  0u)
            << maps[i].substr(0, 200);
        EXPECT_NE(line.find("\"levels_svg\":\"<svg xmlns="), std::string::npos);
        // The cells over the tolerance: at the tone's band and time.
        std::size_t marks = 0;
        for (std::size_t at = maps[i].find("class=\"over\""); at != std::string::npos;
             at = maps[i].find("class=\"over\"", at + 1), ++marks) {
            const double hz = std::stod(maps[i].substr(maps[i].find("data-band-hz=\"", at) + 14));
            const double from = std::stod(maps[i].substr(maps[i].find("data-from-s=\"", at) + 13));
            const double to = std::stod(maps[i].substr(maps[i].find("data-to-s=\"", at) + 11));
            EXPECT_NEAR(hz, 2500, 500);
            EXPECT_GE(from, 0.3);
            EXPECT_LE(to, 1.7);
        }
        EXPECT_GE(marks, 1u);
    }
    // A merge of the report keeps each map as it was.
    const std::string merged = dir_.path("maps-merged");
    const RunResult merge = run(kBatch, {"--merge", "--manifest", path("maps.tsv"), "--report", merged, report});
    EXPECT_EQ(merge.status, 1) << merge.err;
    const std::string merged_page = read_file(merged + "/index.html");
    for (std::size_t i = 0; i < std::size(pairs); ++i) {
        EXPECT_EQ(script_text(merged_page, "levels-" + std::to_string(i)), maps[i]) << pairs[i].line;
    }
    // A map changed to carry a script is refused, and nothing is merged.
    const std::string tampered = dir_.path("maps-tampered");
    fs::create_directories(tampered);
    std::string lines = read_file(report + "/results.jsonl");
    const std::size_t title = lines.find("<title>", lines.find("\"levels_svg\":\"<svg"));
    lines.replace(title, 7, "<title><script>alert(1)<\\/script>");
    write_bytes(tampered + "/results.jsonl", lines);
    const RunResult refused =
        run(kBatch, {"--merge", "--manifest", path("maps.tsv"), "--report", dir_.path("maps-refused"), tampered});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("levels_svg"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("<script>"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir_.path("maps-refused") + "/index.html"));
}
