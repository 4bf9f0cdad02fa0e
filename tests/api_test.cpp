// The C API through the real shared library (libspectcmp.so.1), held side by
// side with the spectcmp binary: every pair of files, every pair of buffers
// holding the same values and every mix of the two gives spectcmp's
// verdict, status and (through the event callback) its output byte for
// byte; many threads at once give what one gives; bad arguments get their
// documented codes; nothing is written to standard output or error.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "spectcmp.h"
#include "support.h"

// Defined in a file compiled as C, so it needs C linkage to be found by the linker.
extern "C" int spectcmp_c_header_check(void);

namespace {

const std::string kBinary = SPECTCMP_BINARY;

// What spectcmp's output says of every attempt, read from its lines.
struct LogFacts {
    int attempts = 0;
    // The arrays are indexed by drop; -1 in all three marks a drop that was not tried.
    int max_diff[SPECTCMP_ATTEMPTS];
    long long exceeded[SPECTCMP_ATTEMPTS];
    long long windows[SPECTCMP_ATTEMPTS];
    std::string last_line;
};

LogFacts read_log(const std::string& out)
{
    LogFacts f;
    for (int i = 0; i < SPECTCMP_ATTEMPTS; ++i) {
        f.max_diff[i] = -1;
        f.exceeded[i] = -1;
        f.windows[i] = -1;
    }
    std::istringstream lines(out);
    std::string line;
    // The attempt that the lines being read belong to. It is set by a "Checking" line, which has
    // to come before any score or max_diff line.
    int d = -1;
    while (std::getline(lines, line)) {
        if (!line.empty()) {
            // The last line that is not empty is the verdict, whatever blank lines follow it.
            f.last_line = line;
        }
        int a = 0, b = 0, drop = 0;
        unsigned hex = 0;
        long long count = 0;
        if (line.rfind("Checking for Margin of Error ", 0) == 0) {
            d = f.attempts++;
            // A started attempt counts from 0, so one without any window reads 0 and not -1.
            f.max_diff[d] = 0;
            f.windows[d] = 0;
        } else if (std::sscanf(line.c_str(), "scoreA %d   scoreB %d", &a, &b) == 2) {
            ++f.windows[d];
            f.max_diff[d] = std::max(f.max_diff[d], std::abs(a - b));
        } else if (std::sscanf(line.c_str(), "max_diff %x on drop %d (count %lld)", &hex, &drop, &count) == 3) {
            // The line of an exceeded margin gives its difference in hexadecimal and carries a
            // count. It must be tried before the decimal form, which would also match: "max_diff
            // 10 on drop 3 (count 40)" means 16, not 10.
            f.max_diff[d] = static_cast<int>(hex);
            f.exceeded[d] = count;
        } else if (std::sscanf(line.c_str(), "max_diff %d on drop %d", &a, &drop) == 2) {
            // No count on the line: the attempt reached its end, and its difference is decimal.
            f.max_diff[d] = a;
        }
    }
    return f;
}

// One input as the API takes it; a buffer's values are held here.
struct Side {
    Samples values;
    int channels = 1;
    std::string path;  // the file holding the same values, or a file only (values empty)
    bool file_only = false;

    // The input points into this Side, which must neither go away nor change while the input is in
    // use.
    spectcmp_input file() const { return spectcmp_input{path.c_str(), nullptr, 0, 0}; }
    spectcmp_input buffer() const
    {
        // An empty buffer is passed as NULL with a count of 0, which the API accepts; NULL with a
        // count above 0 is an error.
        return spectcmp_input{nullptr, values.empty() ? nullptr : values.data(), values.size(), channels};
    }
};

struct ApiRun {
    int code = 0;
    spectcmp_result result{};
    std::string log;  // every event's line, in order
};

// The callback that rebuilds spectcmp's output: user_data is the log string, and each event's line
// is appended to it. An opened event has a line of length 0 and so adds nothing.
void add_line(void* user_data, const spectcmp_event* event)
{
    char line[8192];
    const std::size_t length = spectcmp_event_line(event, line, sizeof line);
    // The call returns the full length even when it had to cut the line, so a length that reaches
    // the buffer's size means lost text.
    EXPECT_LT(length, sizeof line);
    static_cast<std::string*>(user_data)->append(line, length);
}

ApiRun compare(int margin, const spectcmp_input& a, const spectcmp_input& b)
{
    ApiRun run;
    // The code is returned and not checked here, since some callers expect a refusal.
    run.code = spectcmp_compare(margin, &a, &b, add_line, &run.log, &run.result);
    return run;
}

// The result's fields that say how the comparison went (not what the
// inputs' headers say: a buffer has no format or rate).
void expect_same_comparison(const spectcmp_result& got, const spectcmp_result& want)
{
    EXPECT_EQ(got.outcome, want.outcome);
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.drop, want.drop);
    EXPECT_EQ(got.margin, want.margin);
    EXPECT_EQ(got.attempts, want.attempts);
    // Goes through all slots, also those of drops that were not tried, so their unused marks have
    // to agree too.
    for (int i = 0; i < SPECTCMP_ATTEMPTS; ++i) {
        EXPECT_EQ(got.max_diff[i], want.max_diff[i]) << "drop " << i;
        EXPECT_EQ(got.exceeded_block[i], want.exceeded_block[i]) << "drop " << i;
        EXPECT_EQ(got.windows[i], want.windows[i]) << "drop " << i;
    }
    EXPECT_EQ(got.error_input, want.error_input);
    EXPECT_STREQ(got.error_text, want.error_text);
    EXPECT_STREQ(got.verdict, want.verdict);
}

class Api : public ::testing::Test {
protected:
    // Writes the values to a file and keeps them as well, so file() and buffer() of the Side stand
    // for the same sound.
    Side sound(const std::string& name, const Samples& values, int channels = 1)
    {
        Side side{values, channels, dir_.path(name)};
        write_sound(side.path, values, channels);
        return side;
    }

    // Only names a path. Nothing is created, so the Side stands for a missing file until a test
    // writes something there.
    Side file_only(const std::string& name) { return Side{{}, 1, dir_.path(name), true}; }

    // googletest builds a new fixture object for each test, so tests do not see each other's
    // files.
    TempDir dir_;
};

struct Case {
    const char* name;
    Side a;
    Side b;
    int margin;
    spectcmp_outcome outcome;
    int drop;
    // Last in the struct and 0 by default, so rows without an error can leave it out.
    char error_input = 0;
};

constexpr int kNoDrop = -1;  // the table does not fix the drop

Samples loud_blocks(int blocks)
{
    Samples s;
    for (int i = 0; i < blocks; ++i) {
        s = concat(s, loud_threshold_block());
    }
    return s;
}

Samples deviation_blocks(int blocks)
{
    Samples s;
    for (int i = 0; i < blocks; ++i) {
        // Blocks 0, 33, 66 and so on get the argument 0, the others 1.
        s = concat(s, plan_deviation_block(i % 33 == 0 ? 0 : 1));
    }
    return s;
}

class ApiCases : public Api {
protected:
    // Writes the files into the test's folder and returns the table. The rows own their values and
    // paths, so the returned vector has to outlive any input made from it.
    std::vector<Case> cases()
    {
        const Samples train = impulse_train(40);
        // Three extra values in front of B: skipping three values lines the two up again, hence
        // drop 3 in the table.
        const Samples delayed3 = concat(Samples(3, 1000), train);
        // Two values' delay: a mono B undoes it at drop 2, a stereo B never
        // (its one-value skips skip nothing).
        const Samples delayed2 = concat(Samples(2, 1000), concat(train, Samples(2, 0)));

        // These two have no values to hand over as a buffer, and file_only keeps them out of the
        // buffer runs.
        Side broken = file_only("broken.flac");
        write_broken_flac(broken.path, train);
        Side garbage = file_only("garbage.wav");
        write_bytes(garbage.path, std::string(600, 'x'));

        // File names differ from row to row so that no row overwrites another's sound. Some
        // lengths sit on an edge: the first window is block 32, counted from 0, so 32 blocks hold
        // no window and A passes against silence. With A at 40 blocks and B at 36, B runs out
        // during drop 0, and the run ends there without trying another drop.
        return {
            {"identical mono", sound("a1.wav", train), sound("b1.wav", train), 0, SPECTCMP_PASSED, 0},
            {"delayed by 3 values", sound("a2.wav", train), sound("b2.wav", delayed3), 0, SPECTCMP_PASSED, 3},
            {"train against silence", sound("a3.wav", train), sound("b3.wav", silence(40 * kBlock)), 5,
             SPECTCMP_FAILED, 9},
            {"B cut short", sound("a4.wav", train), sound("b4.wav", impulse_train(36)), 0, SPECTCMP_FAILED_LENGTH, 0},
            {"stereo B delayed: nothing skipped", sound("a5.wav", train, 2), sound("b5.wav", delayed2, 2), 1,
             SPECTCMP_FAILED, 9},
            {"mono B delayed by the same values", sound("a6.wav", train, 2), sound("b6.wav", delayed2, 1), 1,
             SPECTCMP_PASSED, 2},
            {"five channels, blocks across frames", sound("a7.wav", ten_bin_tone(40), 5),
             sound("b7.wav", train, 5), 30, SPECTCMP_PASSED, 0},
            {"mono A, stereo B of the same values", sound("a8.wav", train), sound("b8.wav", train, 2), 0,
             SPECTCMP_PASSED, 0},
            {"A too short for a window", sound("a9.wav", impulse_train(32)), sound("b9.wav", silence(32 * kBlock)), 0,
             SPECTCMP_PASSED, 0},
            {"negative margin, no window", sound("a10.wav", impulse_train(20)), sound("b10.wav", impulse_train(21)),
             -1, SPECTCMP_FAILED, 9},
            {"empty A and B", sound("a11.wav", {}), sound("b11.wav", {}), 0, SPECTCMP_PASSED, 0},
            {"empty B", sound("a12.wav", train), sound("b12.wav", {}, 3), 0, SPECTCMP_FAILED_LENGTH, 0},
            {"noise against other noise", sound("a13.wav", noise(60 * kBlock, 1)),
             sound("b13.wav", noise(60 * kBlock, 2)), 3, SPECTCMP_PASSED, kNoDrop},
            {"loud block on the threshold", sound("a14.wav", loud_blocks(40)), sound("b14.wav", train), 0,
             SPECTCMP_PASSED, 0},
            {"A missing", file_only("missing-a.wav"), sound("b15.wav", train), 0, SPECTCMP_OPEN_ERROR, 0, 'A'},
            {"B missing", sound("a16.wav", train), file_only("missing-b.wav"), 0, SPECTCMP_OPEN_ERROR, 0, 'B'},
            {"B no sound file", sound("a17.wav", train), garbage, 0, SPECTCMP_OPEN_ERROR, 0, 'B'},
            {"B read error", sound("a18.wav", train), broken, 0, SPECTCMP_READ_ERROR, 0, 'B'},
            {"A read error", broken, sound("b19.wav", train), 0, SPECTCMP_READ_ERROR, 0, 'A'},
            {"1,024 channels, the most there may be", sound("a20.wav", impulse_train(64), 1024),
             sound("b20.wav", impulse_train(64), 1024), 0, SPECTCMP_PASSED, 0},
            // Streams on the threshold, where the exact means decide, read
            // from memory as from a file: a mono B delayed by two values,
            // and a stereo one that fails late at every drop.
            {"loud block on the threshold, mono B delayed", sound("a21.wav", loud_blocks(80)),
             sound("b21.wav", concat(Samples(2, 0), loud_blocks(80))), 0, SPECTCMP_PASSED, kNoDrop},
            {"plan's deviation, stereo, fails late", sound("a22.wav", deviation_blocks(100), 2),
             sound("b22.wav", concat(deviation_blocks(60), silence(40 * kBlock)), 2), 1, SPECTCMP_FAILED, 9},
        };
    }
};

TEST_F(ApiCases, FilesBuffersAndTheirMixesGiveSpectcmpsOutputAndStatus)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // The binary's run is the reference; the API's results below are held against it or
        // against the facts read from its output.
        const RunResult cli = run(kBinary, {std::to_string(c.margin), c.a.path, c.b.path});
        ASSERT_EQ(cli.err, "");
        const LogFacts facts = read_log(cli.out);

        const ApiRun files = compare(c.margin, c.a.file(), c.b.file());
        // A file that cannot be opened or read is an outcome in the result, not a failed call, so
        // the code is OK for the error rows too.
        ASSERT_EQ(files.code, SPECTCMP_OK);
        const spectcmp_result& r = files.result;
        // Compares the whole text, which covers the order of the events as well as their wording.
        EXPECT_EQ(files.log, cli.out);
        EXPECT_EQ(r.status, cli.status);
        EXPECT_EQ(r.outcome, c.outcome);
        if (c.drop != kNoDrop) {
            EXPECT_EQ(r.drop, c.drop);
        }
        // The verdict has no line breaks, just as the last line read from the log has none.
        EXPECT_EQ(r.verdict, facts.last_line);
        EXPECT_EQ(r.margin, c.margin);
        EXPECT_EQ(r.attempts, facts.attempts);
        for (int i = 0; i < SPECTCMP_ATTEMPTS; ++i) {
            EXPECT_EQ(r.max_diff[i], facts.max_diff[i]) << "drop " << i;
            EXPECT_EQ(r.exceeded_block[i], facts.exceeded[i]) << "drop " << i;
            EXPECT_EQ(r.windows[i], facts.windows[i]) << "drop " << i;
        }
        EXPECT_EQ(r.error_input, c.error_input);
        if (c.error_input != 0) {
            // The message must be about the input that failed; the helpers are given that input's
            // path.
            const std::string& path = c.error_input == 'A' ? c.a.path : c.b.path;
            const std::string reason = c.outcome == SPECTCMP_OPEN_ERROR ? open_error_text(path) : read_error_text(path);
            EXPECT_EQ(r.error_text, reason);
        } else {
            EXPECT_STREQ(r.error_text, "");
            EXPECT_EQ(r.info_a.opened, 1);
            EXPECT_EQ(r.info_a.channels, c.a.channels);
            // Frames are values per channel: 1280 values in 5 channels are 256 frames.
            EXPECT_EQ(r.info_a.frames, static_cast<int64_t>(c.a.values.size()) / c.a.channels);
            EXPECT_EQ(r.info_a.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            EXPECT_EQ(r.info_a.sample_rate, 8000);
        }

        // The same values from memory: a buffer for every side that has
        // them, on its own and mixed with the other side's file.
        const bool buffer_a = !c.a.file_only, buffer_b = !c.b.file_only;
        struct Mix {
            const char* name;
            bool use_a, use_b;
        } mixes[] = {{"buffers", true, true}, {"buffer A, file B", true, false}, {"file A, buffer B", false, true}};
        for (const Mix& m : mixes) {
            // A mix is left out only if it needs a buffer from a side that has none. With B
            // missing, buffer A against file B still runs.
            if ((m.use_a && !buffer_a) || (m.use_b && !buffer_b)) {
                continue;
            }
            SCOPED_TRACE(m.name);
            const ApiRun mixed = compare(c.margin, m.use_a ? c.a.buffer() : c.a.file(), m.use_b ? c.b.buffer() : c.b.file());
            ASSERT_EQ(mixed.code, SPECTCMP_OK);
            // The log has to match even for the error rows, where the path printed is that of the
            // side still read from its file.
            EXPECT_EQ(mixed.log, cli.out);
            expect_same_comparison(mixed.result, r);
            // A buffer has no file format, so 0 is expected for it.
            EXPECT_EQ(mixed.result.info_a.format, m.use_a ? 0 : r.info_a.format);
            EXPECT_EQ(mixed.result.info_b.frames, r.info_b.frames);
        }
    }
}

TEST_F(ApiCases, TheShortFormsGiveTheSameResult)
{
    const Samples train = impulse_train(40);
    const Side a = sound("a.wav", train, 2);
    const Side b = sound("b.wav", concat(Samples(4, 0), train), 2);
    const ApiRun full = compare(2, a.buffer(), b.buffer());

    spectcmp_result buffers{};  // the short form writes only the 1.0 layout: the rest stays 0, as in full.result
    ASSERT_EQ(spectcmp_compare_buffers(2, a.values.data(), a.values.size(), 2, b.values.data(), b.values.size(), 2,
                                       &buffers),
              SPECTCMP_OK);
    EXPECT_EQ(std::memcmp(&buffers, &full.result, sizeof buffers), 0);

    spectcmp_result files;
    ASSERT_EQ(spectcmp_compare_files(2, a.path.c_str(), b.path.c_str(), &files), SPECTCMP_OK);
    expect_same_comparison(files, full.result);
    EXPECT_EQ(files.outcome, SPECTCMP_FAILED);
    EXPECT_EQ(spectcmp_c_header_check(), SPECTCMP_PASSED);
}

// Every case at once on many threads, each case as files and as buffers,
// gives exactly what one thread gives: the open errors too, which come out
// of libsndfile's one process-wide error value.
TEST_F(ApiCases, ManyThreadsAtOnceGiveWhatOneGives)
{
    const std::vector<Case> all = cases();
    struct Job {
        spectcmp_input a, b;
        int margin;
        spectcmp_result want;
    };
    std::vector<Job> jobs;
    for (const Case& c : all) {
        jobs.push_back(Job{c.a.file(), c.b.file(), c.margin, {}});
        if (!c.a.file_only && !c.b.file_only) {
            jobs.push_back(Job{c.a.buffer(), c.b.buffer(), c.margin, {}});
        }
    }
    for (Job& job : jobs) {
        ASSERT_EQ(spectcmp_compare(job.margin, &job.a, &job.b, nullptr, nullptr, &job.want), SPECTCMP_OK);
    }

    constexpr int kThreads = 8;
    constexpr int kRounds = 3;
    std::atomic<int> differences{0};
    std::atomic<int> failed_calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (std::size_t i = 0; i < jobs.size(); ++i) {
                    const Job& job = jobs[(i + static_cast<std::size_t>(t) * 5) % jobs.size()];  // each its own order
                    spectcmp_result got{};  // spectcmp_compare writes the 1.0 layout, the rest stays
                    if (spectcmp_compare(job.margin, &job.a, &job.b, nullptr, nullptr, &got) != SPECTCMP_OK) {
                        ++failed_calls;
                    } else if (std::memcmp(&got, &job.want, sizeof got) != 0) {
                        ++differences;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failed_calls.load(), 0);
    EXPECT_EQ(differences.load(), 0);
}

TEST_F(Api, BadArgumentsGetTheirCodesAndSayWhichInput)
{
    const Samples five(5, 0);
    const spectcmp_input good{nullptr, five.data(), 5, 1};
    // A path relative to the working folder that the test does not create. If the library opened
    // files before checking its arguments, the row using it would see an open error instead of the
    // channel code.
    const spectcmp_input file_a{"a.wav", nullptr, 0, 0};
    struct Bad {
        const char* name;
        const spectcmp_input* a;
        spectcmp_input b;
        int code;
        const char* says;
    } bad[] = {
        {"input A NULL", nullptr, good, SPECTCMP_ERROR_NULL, "input A"},
        {"no channels", &good, {nullptr, five.data(), 5, 0}, SPECTCMP_ERROR_CHANNELS, "input B: 0 channels"},
        {"negative channels", &good, {nullptr, five.data(), 5, -3}, SPECTCMP_ERROR_CHANNELS, "input B: -3 channels"},
        {"too many channels", &good, {nullptr, five.data(), 5, 1025}, SPECTCMP_ERROR_CHANNELS, "1025 channels"},
        {"half a frame", &good, {nullptr, five.data(), 5, 2}, SPECTCMP_ERROR_FRAMES, "5 values are not whole frames"},
        {"NULL values", &good, {nullptr, nullptr, 64, 1}, SPECTCMP_ERROR_NULL, "input B: the values are NULL"},
        {"checked before file A is opened", &file_a, {nullptr, five.data(), 5, 0}, SPECTCMP_ERROR_CHANNELS, "input B"},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        spectcmp_result r;
        // Filled with a pattern so that the values checked below must have been written by the
        // refused call.
        std::memset(&r, 0x5a, sizeof r);
        EXPECT_EQ(spectcmp_compare(0, c.a, &c.b, nullptr, nullptr, &r), c.code);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.attempts, 0);
        // Looks for a part of the message only, so the wording around it may change.
        EXPECT_NE(std::string(r.error_text).find(c.says), std::string::npos) << r.error_text;
        EXPECT_STREQ(r.verdict, "");
        // Makes sure that each code in the table has a text of its own.
        EXPECT_STRNE(spectcmp_code_text(c.code), "unknown code");
    }

    spectcmp_result r;
    // Input B cannot be NULL in the table, whose rows hold it by value, so that is tried here.
    EXPECT_EQ(spectcmp_compare(0, &good, nullptr, nullptr, nullptr, &r), SPECTCMP_ERROR_NULL);
    EXPECT_STREQ(r.error_text, "input B is NULL");
    // Without a result there is nowhere to write a message; the code alone tells.
    EXPECT_EQ(spectcmp_compare(0, &good, &good, nullptr, nullptr, nullptr), SPECTCMP_ERROR_NULL);
    EXPECT_EQ(spectcmp_compare_files(0, nullptr, "b.wav", &r), SPECTCMP_ERROR_NULL);
    EXPECT_STREQ(r.error_text, "path A is NULL");
    EXPECT_EQ(spectcmp_compare_files(0, "a.wav", "b.wav", nullptr), SPECTCMP_ERROR_NULL);
    EXPECT_EQ(spectcmp_compare_buffers(0, five.data(), 5, 1, five.data(), 4, 2, nullptr), SPECTCMP_ERROR_NULL);
    const Samples train = impulse_train(40);
    EXPECT_EQ(spectcmp_compare_buffers(0, train.data(), train.size(), 1, nullptr, 0, 1, &r), SPECTCMP_OK)
        << "no values at all are an empty buffer";
    // A has windows left when the empty B runs out at once, so this is a length failure and not an
    // error.
    EXPECT_EQ(r.outcome, SPECTCMP_FAILED_LENGTH);
    EXPECT_STREQ(spectcmp_code_text(12345), "unknown code");
    EXPECT_STREQ(spectcmp_outcome_name(SPECTCMP_FAILED_LENGTH), "failed (length)");
    EXPECT_STREQ(spectcmp_outcome_name(-7), "unknown outcome");
}

// A pipe is copied into TMPDIR: a TMPDIR that cannot hold the copy is the
// reason given for that input, with its path.
TEST_F(Api, ATemporaryFolderThatCannotHoldAPipesCopyIsNamed)
{
    const Side a = sound("a.wav", impulse_train(40));
    const std::string bytes = read_file(a.path);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Nothing reads the pipe yet, so a write larger than its capacity would block the test for
    // good.
    ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));  // fits the pipe
    // With the write end closed, the reader gets an end of stream after the last byte instead of
    // waiting.
    close(ends[1]);
    // Names the pipe's read end as a path; it works only while ends[0] is open, so that is closed
    // after the call.
    const std::string b = "/dev/fd/" + std::to_string(ends[0]);
    const std::string missing = dir_.path("missing");
    const char* tmpdir = std::getenv("TMPDIR");
    // A copy, because setenv may invalidate the pointer that getenv returned.
    const std::string kept = tmpdir != nullptr ? tmpdir : "";
    setenv("TMPDIR", missing.c_str(), 1);
    spectcmp_result r;
    const int code = spectcmp_compare_files(0, a.path.c_str(), b.c_str(), &r);
    // Put back before the first check on the result, so a failed ASSERT cannot leave later tests
    // with the missing folder.
    if (tmpdir != nullptr) {
        setenv("TMPDIR", kept.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    close(ends[0]);
    ASSERT_EQ(code, SPECTCMP_OK);
    EXPECT_EQ(r.outcome, SPECTCMP_OPEN_ERROR);
    EXPECT_EQ(r.error_input, 'B');
    const std::string reason = "System error : cannot copy the stream into TMPDIR '" + missing +
                               "': No such file or directory.";
    EXPECT_EQ(r.error_text, reason);
    // The verdict is the error line without the line breaks around it, the closing slash included.
    EXPECT_EQ(r.verdict, "ERROR : failed Not able to open wav file named '" + b + "' : " + reason + "/");
}

struct Nested {
    int code = 1;
    const spectcmp_input* a;
    const spectcmp_input* b;
};

// Tries a comparison from inside the callback whenever an attempt starts, and keeps the code of
// the last try.
void compare_again(void* user_data, const spectcmp_event* event)
{
    Nested* n = static_cast<Nested*>(user_data);
    if (event->kind == SPECTCMP_EVENT_CHECKING) {
        spectcmp_result inner;
        n->code = spectcmp_compare(0, n->a, n->b, nullptr, nullptr, &inner);
    }
}

// A callback that starts another comparison on its thread is refused, and
// the comparison it was called from goes on undisturbed.
TEST_F(Api, ACallbackCannotStartAnotherComparison)
{
    const Samples train = impulse_train(40);
    const Samples stereo_b = concat(Samples(2, 1000), concat(train, Samples(2, 0)));
    const spectcmp_input a{nullptr, train.data(), train.size(), 2};
    const spectcmp_input b{nullptr, stereo_b.data(), stereo_b.size(), 2};
    spectcmp_result plain;
    ASSERT_EQ(spectcmp_compare(1, &a, &b, nullptr, nullptr, &plain), SPECTCMP_OK);

    Nested nested{1, &a, &b};
    spectcmp_result outer;
    ASSERT_EQ(spectcmp_compare(1, &a, &b, compare_again, &nested, &outer), SPECTCMP_OK);
    EXPECT_EQ(nested.code, SPECTCMP_ERROR_REENTRANT);
    EXPECT_EQ(std::memcmp(&outer, &plain, offsetof(spectcmp_result, levels)), 0);  // what spectcmp_compare writes
    EXPECT_EQ(plain.attempts, 10);  // drops 1 to 9 replayed from drop 0's record
}

TEST(ApiEventLine, IsCutToTheRoomGivenAndTellsTheFullLength)
{
    spectcmp_event length{};
    length.kind = SPECTCMP_EVENT_LENGTH;
    char small[4];
    EXPECT_EQ(spectcmp_event_line(&length, small, sizeof small), 16u);
    EXPECT_STREQ(small, "fai");

    spectcmp_event error{};
    error.kind = SPECTCMP_EVENT_READ_ERROR;
    error.path = "x.flac";
    error.reason = "lost sync";
    EXPECT_EQ(spectcmp_event_line(&error, nullptr, 0),
              std::strlen("\nERROR : failed Not able to read wav file named 'x.flac' : lost sync/\n"));
    char line[24];
    spectcmp_event_line(&error, line, sizeof line);
    EXPECT_STREQ(line, "\nERROR : failed Not abl");

    spectcmp_event opened{};
    opened.kind = SPECTCMP_EVENT_OPENED;
    EXPECT_EQ(spectcmp_event_line(&opened, line, sizeof line), 0u);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(spectcmp_event_line(nullptr, line, sizeof line), 0u);

    // A kind this library does not know, as a C caller may set it: the
    // empty text (read as an int; no value of the enum).
    for (const int kind : {-1, 11, 16, 99, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(kind);
        spectcmp_event unknown{};
        std::memcpy(&unknown.kind, &kind, sizeof kind);
        std::strcpy(line, "x");
        EXPECT_EQ(spectcmp_event_line(&unknown, line, sizeof line), 0u);
        EXPECT_STREQ(line, "");
    }
}

// The header's version, the library's and the project's are one: the
// number is major * 10000 + minor * 100 + patch.
TEST(ApiVersion, HeaderLibraryAndProjectAgree)
{
    EXPECT_STREQ(spectcmp_version(), SPECTCMP_PROJECT_VERSION);
    EXPECT_EQ(spectcmp_version_number(), SPECTCMP_VERSION_NUMBER);
    // Builds the text from the three parts, so that the macros cannot drift from the version the
    // project is built with.
    const std::string text = std::to_string(SPECTCMP_VERSION_MAJOR) + "." + std::to_string(SPECTCMP_VERSION_MINOR) +
                             "." + std::to_string(SPECTCMP_VERSION_PATCH);
    EXPECT_EQ(text, SPECTCMP_PROJECT_VERSION);
    // For example 2.3.4 would be 20304; minor and patch have to stay below 100 to keep their
    // places.
    EXPECT_EQ(SPECTCMP_VERSION_NUMBER,
              SPECTCMP_VERSION_MAJOR * 10000 + SPECTCMP_VERSION_MINOR * 100 + SPECTCMP_VERSION_PATCH);
    // Shows that the library was built with the same struct layout as this header.
    EXPECT_EQ(spectcmp_result_size(), sizeof(spectcmp_result));
}

// Passing, failing, erring and refused calls write nothing to standard
// output or standard error.
TEST_F(Api, WritesNothingToStandardOutputOrError)
{
    const Samples train = impulse_train(40);
    const Side good = sound("good.wav", train);
    const std::string broken = dir_.path("broken.flac");
    write_broken_flac(broken, train);
    const std::string capture = dir_.path("captured");

    // Text still waiting in the buffers would otherwise be written to the capture file later and
    // look like the library's.
    std::fflush(stdout);
    std::fflush(stderr);
    // Copies of the real descriptors, needed to put them back below.
    const int saved_out = dup(1), saved_err = dup(2);
    const int to = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(to, 0);
    dup2(to, 1);
    // Both streams share one open file and so one position, which keeps them from overwriting each
    // other.
    dup2(to, 2);
    spectcmp_result r;
    // The codes are collected and checked later: a failed check made here would print into the
    // capture.
    int codes[6];
    codes[0] = spectcmp_compare_files(0, good.path.c_str(), good.path.c_str(), &r);
    codes[1] = spectcmp_compare_buffers(0, train.data(), train.size(), 1, nullptr, 0, 1, &r);
    codes[2] = spectcmp_compare_files(0, good.path.c_str(), broken.c_str(), &r);
    codes[3] = spectcmp_compare_files(0, dir_.path("missing.wav").c_str(), good.path.c_str(), &r);
    // 3 values in 2 channels are not whole frames: the refused call among the six.
    codes[4] = spectcmp_compare_buffers(0, train.data(), 3, 2, train.data(), 4, 2, &r);
    // Must stay the last call, because the outcome checked at the end is read from `r`. An empty
    // stream is no sound file.
    codes[5] = spectcmp_compare_files(0, good.path.c_str(), "/dev/null", &r);
    // Pushes out anything the calls left in the stdio buffers while it still goes to the capture
    // file.
    std::fflush(stdout);
    std::fflush(stderr);
    // Only after this can a failed check be seen on the real output again.
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    close(to);
    EXPECT_EQ(read_file(capture), "");
    EXPECT_EQ(codes[0], SPECTCMP_OK);
    EXPECT_EQ(codes[4], SPECTCMP_ERROR_FRAMES);
    EXPECT_EQ(r.outcome, SPECTCMP_OPEN_ERROR);
}

}  // namespace

namespace {

ApiRun compare_with(int margin, const spectcmp_input& a, const spectcmp_input& b, const spectcmp_options* options)
{
    ApiRun run;
    // Passes the result's full size, as a caller built with this same header would.
    run.code = spectcmp_compare_with(margin, &a, &b, options, add_line, &run.log, &run.result, sizeof run.result);
    return run;
}

// spectcmp_compare_with: without options it is spectcmp_compare; with
// them, what `spectcmp --strict --length-tolerance S` prints and gives, on
// files and on buffers given their rates.
TEST_F(Api, TheChecksGiveWhatSpectcmpGivesWithThem)
{
    const Samples train = impulse_train(40);
    const Side a = sound("a.wav", train);
    Side other_rate{train, 1, dir_.path("rate.wav")};
    write_sound(other_rate.path, train, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000);
    const Side stereo = sound("stereo.wav", concat(train, train), 2);
    const Side longer = sound("longer.wav", concat(train, silence(4000)));  // 0.5 s more at 8 kHz
    const Side delayed = sound("delayed.wav", concat(Samples(3, 1000), train));
    const Side shorter = sound("shorter.wav", Samples(train.begin(), train.end() - 16));  // 2 ms short
    // A's 1,280 frames at 8 kHz: at 16 kHz, and a frame more; at 7,001 Hz.
    Side half_frame{concat(concat(train, train), Samples(1, 0)), 1, dir_.path("half-frame.wav")};
    write_sound(half_frame.path, half_frame.values, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000);
    Side odd_rate{train, 1, dir_.path("odd-rate.wav")};
    write_sound(odd_rate.path, odd_rate.values, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 7001);
    // The checks' fields of spectcmp_options (those of 1.1), the rest 0.
    struct Checks {
        std::size_t size;
        int strict, check_length;
        double length_tolerance;
        int rate_a, rate_b;
        spectcmp_options get() const
        {
            spectcmp_options o = SPECTCMP_OPTIONS_INIT;
            o.size = size;
            o.strict = strict;
            o.check_length = check_length;
            o.length_tolerance = length_tolerance;
            o.rate_a = rate_a;
            o.rate_b = rate_b;
            return o;
        }
    };
    const struct {
        const char* name;
        std::vector<std::string> flags;
        Checks checks;
        const Side* b;
        spectcmp_outcome outcome;
    } cases[] = {
        {"strict, rates differ", {"--strict"}, {sizeof(spectcmp_options), 1, 0, 0.0, 8000, 16000}, &other_rate,
         SPECTCMP_MISMATCHED},
        {"strict, channels differ", {"--strict"}, {sizeof(spectcmp_options), 1, 0, 0.0, 8000, 8000}, &stereo,
         SPECTCMP_MISMATCHED},
        {"longer than the tolerance", {"--length-tolerance", "0.25"}, {sizeof(spectcmp_options), 0, 1, 0.25, 8000, 8000},
         &longer, SPECTCMP_MISMATCHED},
        {"within the tolerance", {"--length-tolerance", "0.5"}, {sizeof(spectcmp_options), 0, 1, 0.5, 8000, 8000},
         &longer, SPECTCMP_PASSED},
        {"file B runs out within the tolerance", {"--length-tolerance", "0.5"},
         {sizeof(spectcmp_options), 0, 1, 0.5, 8000, 8000}, &shorter, SPECTCMP_PASSED},
        {"every check holds", {"--strict", "--length-tolerance", "0.001"},
         {sizeof(spectcmp_options), 1, 1, 0.001, 8000, 8000}, &delayed, SPECTCMP_PASSED},
        // Lengths at two rates that differ by half a frame of A (62.5 us,
        // a frame of B), or by 159.84 frames of B (22,831,024.1 ns): a
        // tolerance of that much holds, one of a nanosecond less does not;
        // whole frames of either input would give another verdict.
        {"half a frame of A longer, within", {"--length-tolerance", "0.0000625"},
         {sizeof(spectcmp_options), 0, 1, 0.0000625, 8000, 16000}, &half_frame, SPECTCMP_PASSED},
        {"half a frame of A longer, beyond", {"--length-tolerance", "0.000062499"},
         {sizeof(spectcmp_options), 0, 1, 0.000062499, 8000, 16000}, &half_frame, SPECTCMP_MISMATCHED},
        {"159.84 frames of B longer, within", {"--length-tolerance", "0.022831025"},
         {sizeof(spectcmp_options), 0, 1, 0.022831025, 8000, 7001}, &odd_rate, SPECTCMP_PASSED},
        {"159.84 frames of B longer, beyond", {"--length-tolerance", "0.022831024"},
         {sizeof(spectcmp_options), 0, 1, 0.022831024, 8000, 7001}, &odd_rate, SPECTCMP_MISMATCHED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const spectcmp_options options = c.checks.get();
        std::vector<std::string> args = c.flags;
        args.insert(args.end(), {"0", a.path, c.b->path});
        const RunResult cli = run(kBinary, args);
        // Files, then buffers (their rates from the options), then a mix.
        for (const bool buffers : {false, true}) {
            SCOPED_TRACE(buffers ? "buffers" : "files");
            const ApiRun api = buffers ? compare_with(0, a.buffer(), c.b->buffer(), &options)
                                       : compare_with(0, a.file(), c.b->file(), &options);
            ASSERT_EQ(api.code, SPECTCMP_OK) << api.result.error_text;
            EXPECT_EQ(api.log, cli.out);
            EXPECT_EQ(api.result.outcome, c.outcome);
            EXPECT_EQ(api.result.status, cli.status);
            EXPECT_STREQ(api.result.verdict, read_log(cli.out).last_line.c_str());
            if (c.outcome == SPECTCMP_MISMATCHED) {
                EXPECT_EQ(api.result.attempts, 0);
                EXPECT_EQ(api.result.max_diff[0], -1);
                EXPECT_EQ(api.result.info_b.opened, 1);
                EXPECT_EQ(api.result.info_b.channels, c.b->channels);
                EXPECT_STREQ(api.result.error_text, "");
            }
        }
        const ApiRun mixed = compare_with(0, a.file(), c.b->buffer(), &options);
        EXPECT_EQ(mixed.log, cli.out);
    }

    // No options, or options asking for nothing: spectcmp_compare.
    const spectcmp_options none = SPECTCMP_OPTIONS_INIT;
    for (const spectcmp_options* options : {static_cast<const spectcmp_options*>(nullptr), &none}) {
        const ApiRun with = compare_with(0, a.file(), other_rate.file(), options);
        const ApiRun plain = compare(0, a.file(), other_rate.file());
        EXPECT_EQ(with.log, plain.log);
        expect_same_comparison(with.result, plain.result);
    }
    EXPECT_STREQ(spectcmp_outcome_name(SPECTCMP_MISMATCHED), "mismatched");
}

TEST_F(Api, OptionsAndSizesThatCannotBeUsedGetTheirCodes)
{
    const Samples train = impulse_train(40);
    const Side a = sound("a.wav", train);
    const spectcmp_input buffer = a.buffer();
    const spectcmp_input file = a.file();
    const auto with = [](spectcmp_options o, void (*change)(spectcmp_options*)) {
        change(&o);
        return o;
    };
    const spectcmp_options init = SPECTCMP_OPTIONS_INIT;
    const struct {
        const char* name;
        spectcmp_options options;
        const spectcmp_input* b;
        int code;
        const char* says;
    } bad[] = {
        {"a negative tolerance", with(init, [](spectcmp_options* o) { o->check_length = 1; o->length_tolerance = -0.5; }),
         &file, SPECTCMP_ERROR_OPTIONS, "length tolerance"},
        {"a tolerance that is not a number", with(init, [](spectcmp_options* o) { o->check_length = 1; o->length_tolerance = std::nan(""); }),
         &file, SPECTCMP_ERROR_OPTIONS, "length tolerance"},
        {"a tolerance beyond the largest", with(init, [](spectcmp_options* o) { o->check_length = 1; o->length_tolerance = 2e9; }),
         &file, SPECTCMP_ERROR_OPTIONS, "length tolerance"},
        {"a negative rate", with(init, [](spectcmp_options* o) { o->rate_b = -8000; }), &file, SPECTCMP_ERROR_OPTIONS,
         "-8000 Hz for input B"},
        {"strict on a buffer without its rate", with(init, [](spectcmp_options* o) { o->strict = 1; o->rate_b = 8000; }),
         &buffer, SPECTCMP_ERROR_OPTIONS, "input A is a buffer: the checks need its sample rate (rate_a)"},
        {"options smaller than 1.1's", with(init, [](spectcmp_options* o) { o->size = offsetof(spectcmp_options, levels) - 1; }),
         &file, SPECTCMP_ERROR_SIZE, "set size to sizeof(spectcmp_options)"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        const spectcmp_input& first = c.b == &buffer ? buffer : file;
        const ApiRun r = compare_with(0, first, *c.b, &c.options);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.result.status, 2);
        EXPECT_EQ(r.result.attempts, 0);
        EXPECT_EQ(r.log, "");  // nothing was compared
        EXPECT_NE(std::string(r.result.error_text).find(c.says), std::string::npos) << r.result.error_text;
        EXPECT_STRNE(spectcmp_code_text(c.code), "unknown code");
    }
    // Options of a later header: fields this library does not know, when set,
    // are refused wherever they are and whatever their size; left 0, they
    // are what they would be by default.
    const std::size_t known = sizeof(spectcmp_options);
    const struct {
        std::size_t size;
        std::size_t set;  // the byte set, from the start of the struct; 0: none
    } later[] = {
        {known + 1, 0},      {known + 1, known},     {known + 8, 0},         {known + 8, known},
        {known + 8, known + 7}, {known + 4096, 0},   {known + 4096, known + 4095}, {known + 4096, known + 2048},
    };
    for (const auto& c : later) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", byte " + std::to_string(c.set));
        std::vector<unsigned char> bytes(c.size, 0);
        spectcmp_options known_part = init;
        known_part.size = c.size;
        std::memcpy(bytes.data(), &known_part, sizeof known_part);
        if (c.set != 0) {
            bytes[c.set] = 1;
        }
        const ApiRun r = compare_with(0, file, file, reinterpret_cast<const spectcmp_options*>(bytes.data()));
        EXPECT_EQ(r.code, c.set == 0 ? SPECTCMP_OK : SPECTCMP_ERROR_OPTIONS);
        EXPECT_EQ(r.result.status, c.set == 0 ? 0 : 2);
        if (c.set != 0) {
            EXPECT_STREQ(r.result.error_text, "options this library (" SPECTCMP_PROJECT_VERSION ") does not know are set");
        }
    }

    // A result of a later header: written to its size, the part this
    // library does not know 0; one smaller than 1.0's is not written at all.
    struct LaterResult {
        spectcmp_result known;
        char unknown[64];
    };
    LaterResult bigger;
    std::memset(&bigger, 0x5a, sizeof bigger);
    EXPECT_EQ(spectcmp_compare_with(0, &file, &file, nullptr, nullptr, nullptr, &bigger.known, sizeof bigger),
              SPECTCMP_OK);
    EXPECT_EQ(bigger.known.outcome, SPECTCMP_PASSED);
    EXPECT_EQ(std::count(bigger.unknown, bigger.unknown + sizeof bigger.unknown, 0), 64);
    spectcmp_result small;
    std::memset(&small, 0x5a, sizeof small);
    EXPECT_EQ(spectcmp_compare_with(0, &file, &file, nullptr, nullptr, nullptr, &small,
                                    offsetof(spectcmp_result, levels) - 1),
              SPECTCMP_ERROR_SIZE);
    EXPECT_EQ(small.status, 0x5a5a5a5a);
    EXPECT_EQ(spectcmp_compare_with(0, &file, &file, nullptr, nullptr, nullptr, nullptr, sizeof small),
              SPECTCMP_ERROR_NULL);
}

}  // namespace

namespace {

spectcmp_sound file_sound(const std::string& path)
{
    spectcmp_sound s = SPECTCMP_SOUND_INIT;
    s.path = path.c_str();
    return s;
}

spectcmp_sound buffer_sound(const void* values, std::size_t length, int channels, int sample_type)
{
    spectcmp_sound s = SPECTCMP_SOUND_INIT;
    s.values = values;
    s.length = length;
    s.channels = channels;
    s.sample_type = sample_type;
    return s;
}

// One spectcmp_run, with its lines and its explanation.
struct OneCall {
    int code = 0;
    spectcmp_result result{};
    std::unique_ptr<spectcmp_explanation> explanation{new spectcmp_explanation()};
    std::string log;
};

OneCall run_once(int margin, const spectcmp_sound& a, const spectcmp_sound& b, const spectcmp_options* options = nullptr)
{
    OneCall call;
    call.code = spectcmp_run(margin, &a, &b, options, add_line, &call.log, &call.result, sizeof call.result,
                             call.explanation.get(), sizeof *call.explanation);
    return call;
}

// Runs `call` under a watchdog: a call still waiting after `seconds` for
// the writer of `fifo` (an open of a FIFO that was already read) is
// released, by opening the FIFO to write and closing it again, so that a
// test fails instead of hanging. False when it had to be released.
bool ends_without_release(const std::string& fifo, int seconds, const std::function<void()>& call)
{
    std::atomic<bool> done{false};
    std::atomic<bool> released{false};
    std::thread watchdog([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done) {
            if (std::chrono::steady_clock::now() > deadline) {
                const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    released = true;
                    close(fd);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    call();
    done = true;
    watchdog.join();
    return !released;
}

// A FIFO is read once for the whole call: its copy serves the checks,
// every attempt and the explanation, and one FIFO named as both inputs is
// read once and compared with itself. The result and the explanation are
// those of the regular file.
TEST_F(Api, AFifoIsReadOnceForTheWholeCall)
{
    const Side a = sound("a.wav", impulse_train(40));
    const Side b = sound("b.wav", silence(40 * kBlock));  // fails at every drop
    const std::string fifo = dir_.path("b.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    spectcmp_options checks = SPECTCMP_OPTIONS_INIT;
    checks.strict = 1;
    checks.check_length = 1;
    checks.length_tolerance = 0.5;

    const OneCall regular = run_once(4, file_sound(a.path), file_sound(b.path), &checks);
    ASSERT_EQ(regular.code, SPECTCMP_OK);
    ASSERT_EQ(regular.result.outcome, SPECTCMP_FAILED);
    ASSERT_EQ(regular.explanation->explained, 1);

    OneCall from_fifo;
    std::thread feeder = feed_fifo(fifo, read_file(b.path), 20);
    EXPECT_TRUE(ends_without_release(fifo, 20, [&] { from_fifo = run_once(4, file_sound(a.path), file_sound(fifo), &checks); }))
        << "file B's FIFO was opened again";
    feeder.join();
    ASSERT_EQ(from_fifo.code, SPECTCMP_OK);
    EXPECT_EQ(from_fifo.log, regular.log);
    EXPECT_EQ(std::memcmp(&from_fifo.result, &regular.result, sizeof regular.result), 0) << from_fifo.result.verdict;
    EXPECT_EQ(std::memcmp(from_fifo.explanation.get(), regular.explanation.get(), sizeof(spectcmp_explanation)), 0);

    // One FIFO as both inputs, through the new call and the old ones.
    const OneCall itself = run_once(4, file_sound(b.path), file_sound(b.path), &checks);
    const struct {
        const char* name;
        std::function<void(OneCall*)> call;
    } both[] = {
        {"spectcmp_run", [&](OneCall* c) { *c = run_once(4, file_sound(fifo), file_sound(fifo), &checks); }},
        {"spectcmp_compare",
         [&](OneCall* c) {
             const spectcmp_input in{fifo.c_str(), nullptr, 0, 0};
             c->code = spectcmp_compare(4, &in, &in, add_line, &c->log, &c->result);
         }},
    };
    for (const auto& c : both) {
        SCOPED_TRACE(c.name);
        OneCall got;
        std::thread again = feed_fifo(fifo, read_file(b.path), 20);
        EXPECT_TRUE(ends_without_release(fifo, 20, [&] { c.call(&got); })) << "the FIFO was opened twice";
        again.join();
        ASSERT_EQ(got.code, SPECTCMP_OK);
        EXPECT_EQ(got.log, itself.log);
        EXPECT_EQ(got.result.outcome, SPECTCMP_PASSED);
    }
}

// Float and double buffers at full scale are read as float and double
// files are: 32768 x rounded to nearest, ties to even, clipped, NaN as 0.
// Each block holds x at value 0 and y at value 16, so its even bins are
// x + y and its odd ones x - y: with the values chosen, one step of
// rounding or clipping more or less moves the even bins across the
// threshold, and the score from 32 to 16.
TEST_F(Api, FloatAndDoubleBuffersAreReadAsFloatFilesAre)
{
    const struct {
        double x, y;     // at full scale
        short want_x, want_y;
    } blocks[] = {
        {100.5 / 32768, 0, 100, 0},           // ties to even: 100, never 101
        {101.5 / 32768, 0, 102, 0},
        {-101.5 / 32768, 0, -102, 0},
        {100.25 / 32768, 1.0 / 32768, 100, 1},
        {-1.0, 32667.0 / 32768, -32768, 32667},  // -1 is -32768, never -32767
        {-2.0, 32667.0 / 32768, -32768, 32667},
        {-INFINITY, 32667.0 / 32768, -32768, 32667},
        {1.5, -32666.0 / 32768, 32767, -32666},
        {INFINITY, -32666.0 / 32768, 32767, -32666},
        {32767.5 / 32768, -32666.0 / 32768, 32767, -32666},  // rounds to 32768, clipped
        {NAN, 101.0 / 32768, 0, 101},
    };
    std::vector<double> doubles;
    Samples want;
    for (const auto& b : blocks) {
        for (int k = 0; k < 40; ++k) {
            std::vector<double> block(kBlock, 0.0);
            Samples block_want(kBlock, 0);
            block[0] = b.x;
            block[16] = b.y;
            block_want[0] = b.want_x;
            block_want[16] = b.want_y;
            doubles.insert(doubles.end(), block.begin(), block.end());
            want.insert(want.end(), block_want.begin(), block_want.end());
        }
    }
    const std::vector<float> floats(doubles.begin(), doubles.end());  // every value exact as a float
    const Side reference = sound("want.wav", want);
    const spectcmp_sound want_buffer = buffer_sound(want.data(), want.size(), 1, SPECTCMP_INT16);
    const OneCall want_itself = run_once(0, want_buffer, want_buffer);
    ASSERT_EQ(want_itself.result.outcome, SPECTCMP_PASSED);

    const struct {
        const char* name;
        int format;
        const void* values;
        int sample_type;
    } types[] = {
        {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, floats.data(), SPECTCMP_FLOAT32},
        {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, doubles.data(), SPECTCMP_FLOAT64},
    };
    for (const auto& t : types) {
        SCOPED_TRACE(t.name);
        const std::string path = dir_.path(std::string(t.name) + ".wav");
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = t.format;
        SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
        ASSERT_EQ(sf_write_double(out, doubles.data(), static_cast<sf_count_t>(doubles.size())),
                  static_cast<sf_count_t>(doubles.size()));
        sf_close(out);

        const spectcmp_sound buffer = buffer_sound(t.values, doubles.size(), 1, t.sample_type);
        const OneCall against_want = run_once(0, want_buffer, buffer);
        EXPECT_EQ(against_want.log, want_itself.log);
        EXPECT_EQ(against_want.result.max_diff[0], 0);
        const OneCall from_buffer = run_once(0, file_sound(reference.path), buffer);
        const OneCall from_file = run_once(0, file_sound(reference.path), file_sound(path));
        EXPECT_EQ(from_buffer.log, from_file.log);
        EXPECT_EQ(from_buffer.log, run(kBinary, {"0", reference.path, path}).out);
        EXPECT_EQ(from_buffer.result.info_b.frames, static_cast<int64_t>(doubles.size()));
        // Two channels, as frames: the same stream.
        const OneCall stereo = run_once(0, buffer_sound(want.data(), want.size(), 2, SPECTCMP_INT16),
                                        buffer_sound(t.values, doubles.size(), 2, t.sample_type));
        EXPECT_EQ(stereo.result.outcome, SPECTCMP_PASSED);
        EXPECT_EQ(stereo.result.max_diff[0], 0);
    }
}

// The vector path the library runs on, as SPECTCMP_VECTOR_PATH asks for it
// (the tests run once for each path; see tests/CMakeLists.txt): false when
// this processor cannot run it.
bool requested_path_runs(std::string* name)
{
    const char* requested = std::getenv("SPECTCMP_VECTOR_PATH");
    *name = requested != nullptr ? requested : "the widest";
    if (requested == nullptr || std::strcmp(requested, "generic") == 0) {
        return true;
    }
#if defined(__x86_64__)
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (std::strcmp(requested, "avx2") == 0) {
        return avx2;
    }
    return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
    return false;  // only x86-64 builds have the other paths
#endif
}

// 32768 x rounded to nearest, ties to even, clipped, NaN as 0.
short full_scale(double x)
{
    if (std::isnan(x)) {
        return 0;
    }
    return static_cast<short>(std::max(-32768.0, std::min(32767.0, std::nearbyint(x * 32768))));
}

// A float or double buffer is scaled as the reader reads it, a request of
// values at a time (32,768 values of whole frames, fewer near the end; from
// value d on for a one-channel file B at drop d): whatever the channel
// count and the length, and with NaN, infinities and values beyond full
// scale on both sides of every request's edge, its lines are those of the
// float or double file of the same values, and those of the 16-bit buffer
// of the values it stands for (and its explanation theirs), as file A and
// as file B, at drops 0 to 9, failing at the end (every drop of a file B of
// several channels replays drop 0's streams) and passing.
TEST_F(Api, FloatAndDoubleBuffersGiveTheirFilesLinesAcrossEveryRequest)
{
    std::string path_name;
    if (!requested_path_runs(&path_name)) {
        GTEST_SKIP() << "this processor cannot run the " << path_name << " path";
    }
    SCOPED_TRACE("vector path: " + path_name);
    const double specials[] = {NAN, -NAN, INFINITY, -INFINITY, 1.5, -3.0, 1e300, -1e300, 65536.0,
                               32767.5 / 32768, -32768.5 / 32768, 2.5 / 32768, -0.5 / 32768, 1.0, -1.0};
    constexpr int kSpecials = sizeof specials / sizeof specials[0];
    const double fractions[] = {0, 0.5, 0.25, -0.5, 0.75, -0.25};  // every value exact as a float
    const struct {
        int channels;
        int frames;
    } shapes[] = {{1, 70001}, {2, 35003}, {3, 23335}, {5, 14001}, {7, 10003}, {1, 1}, {7, 1}, {3, 3}};
    for (const auto& shape : shapes) {
        const int c = shape.channels;
        const std::size_t length = static_cast<std::size_t>(c) * static_cast<std::size_t>(shape.frames);
        SCOPED_TRACE(std::to_string(c) + " channels, " + std::to_string(length) + " values");
        const Samples base = noise(static_cast<int>(length), 7u + static_cast<unsigned>(c));
        std::vector<double> doubles(length);
        for (std::size_t i = 0; i < length; ++i) {
            doubles[i] = (base[i] + fractions[i % 6]) / 32768;
        }
        // The specials around each request's edge, and around the edges of
        // the requests that start at drops 1 to 9 on one channel.
        const std::size_t request = static_cast<std::size_t>(32768 / c * c);
        int k = 0;
        for (std::size_t edge = request; edge < length; edge += request) {
            for (std::size_t i = edge - 3; i < edge + 12 && i < length; ++i) {
                doubles[i] = specials[k++ % kSpecials];
            }
        }
        doubles[0] = specials[k++ % kSpecials];
        doubles[length - 1] = specials[k++ % kSpecials];
        const std::vector<float> floats(doubles.begin(), doubles.end());
        for (const int type : {SPECTCMP_FLOAT32, SPECTCMP_FLOAT64}) {
            const bool single = type == SPECTCMP_FLOAT32;
            SCOPED_TRACE(single ? "float32" : "float64");
            Samples want(length);
            for (std::size_t i = 0; i < length; ++i) {
                want[i] = full_scale(single ? static_cast<double>(floats[i]) : doubles[i]);
            }
            const std::string file = dir_.path(std::string(single ? "float" : "double") + std::to_string(c) + ".wav");
            SF_INFO info{};
            info.samplerate = 8000;
            info.channels = c;
            info.format = SF_FORMAT_WAV | (single ? SF_FORMAT_FLOAT : SF_FORMAT_DOUBLE);
            SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
            ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
            const sf_count_t written = single ? sf_write_float(out, floats.data(), static_cast<sf_count_t>(length))
                                              : sf_write_double(out, doubles.data(), static_cast<sf_count_t>(length));
            ASSERT_EQ(written, static_cast<sf_count_t>(length));
            sf_close(out);
            const spectcmp_sound forms[] = {
                buffer_sound(single ? static_cast<const void*>(floats.data()) : doubles.data(), length, c, type),
                file_sound(file), buffer_sound(want.data(), length, c, SPECTCMP_INT16)};

            // The other side: the values it stands for from value d on
            // (drop d passes on one channel), and the same with its last
            // block made silent (every drop fails, drop 0 at the end).
            std::vector<Side> others;
            for (const int d : c == 1 ? std::vector<int>{0, 1, 5, 9} : std::vector<int>{0}) {
                if (static_cast<std::size_t>(d) >= length) {
                    continue;
                }
                const Samples from_d(want.begin() + d, want.end());
                others.push_back(sound("from" + std::to_string(d) + ".wav", from_d, c));
            }
            Samples silent_end = want;
            const std::size_t tail = std::min<std::size_t>(kBlock, silent_end.size());
            std::fill(silent_end.end() - static_cast<std::ptrdiff_t>(tail), silent_end.end(), 0);
            others.push_back(sound("silent-end.wav", silent_end, c));
            for (const Side& other : others) {
                SCOPED_TRACE(other.path);
                for (const bool typed_is_a : {false, true}) {
                    SCOPED_TRACE(typed_is_a ? "as A" : "as B");
                    OneCall calls[3];
                    for (int f = 0; f < 3; ++f) {
                        calls[f] = typed_is_a ? run_once(0, forms[f], file_sound(other.path))
                                              : run_once(0, file_sound(other.path), forms[f]);
                        ASSERT_EQ(calls[f].code, SPECTCMP_OK);
                    }
                    EXPECT_EQ(calls[0].log, calls[1].log) << "the buffer against its file";
                    EXPECT_EQ(calls[0].log, calls[2].log) << "the buffer against its 16-bit values";
                    // The explanation too (a buffer's has no seconds, as a file's has).
                    EXPECT_EQ(std::memcmp(calls[0].explanation.get(), calls[2].explanation.get(),
                                          sizeof(spectcmp_explanation)),
                              0);
                }
            }
        }
    }
}

TEST_F(Api, SoundsThatCannotBeUsedGetTheirCodes)
{
    const Samples train = impulse_train(40);
    const Side a = sound("a.wav", train);
    const spectcmp_sound good = buffer_sound(train.data(), train.size(), 1, SPECTCMP_INT16);
    const auto with = [&](void (*change)(spectcmp_sound*)) {
        spectcmp_sound s = good;
        change(&s);
        return s;
    };
    const struct {
        const char* name;
        spectcmp_sound b;
        int code;
        const char* says;
    } bad[] = {
        {"a size below 1.2's", with([](spectcmp_sound* s) { s->size = sizeof(spectcmp_sound) - 1; }),
         SPECTCMP_ERROR_SIZE, "input B: a sound of"},
        {"a size of 0", with([](spectcmp_sound* s) { s->size = 0; }), SPECTCMP_ERROR_SIZE,
         "set size to sizeof(spectcmp_sound)"},
        {"a sample type this library does not know", with([](spectcmp_sound* s) { s->sample_type = 3; }),
         SPECTCMP_ERROR_OPTIONS, "input B: sample type 3"},
        {"a negative sample type", with([](spectcmp_sound* s) { s->sample_type = -1; }), SPECTCMP_ERROR_OPTIONS,
         "sample type -1"},
        {"no channels", with([](spectcmp_sound* s) { s->channels = 0; }), SPECTCMP_ERROR_CHANNELS,
         "input B: 0 channels"},
        {"half a frame of doubles", with([](spectcmp_sound* s) { s->channels = 3; s->sample_type = SPECTCMP_FLOAT64; }),
         SPECTCMP_ERROR_FRAMES, "1280 values are not whole frames of 3"},
        {"NULL floats", with([](spectcmp_sound* s) { s->values = nullptr; s->sample_type = SPECTCMP_FLOAT32; }),
         SPECTCMP_ERROR_NULL, "input B: the values are NULL"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        OneCall r;
        r.explanation->explained = 7;
        r.code = spectcmp_run(0, &good, &c.b, nullptr, add_line, &r.log, &r.result, sizeof r.result,
                              r.explanation.get(), sizeof *r.explanation);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.result.status, 2);
        EXPECT_EQ(r.result.attempts, 0);
        EXPECT_EQ(r.result.max_diff[0], -1);  // as every refused call leaves it
        EXPECT_EQ(r.explanation->explained, 0);
        EXPECT_EQ(r.log, "");
        EXPECT_NE(std::string(r.result.error_text).find(c.says), std::string::npos) << r.result.error_text;
    }
    // A file's sample type is not looked at.
    spectcmp_sound file = file_sound(a.path);
    file.sample_type = 99;
    EXPECT_EQ(run_once(0, file, good).result.outcome, SPECTCMP_PASSED);

    // A sound of a later header: its fields that this library does not
    // know, when set, are refused wherever they are; left 0, they are the
    // defaults.
    const std::size_t known = sizeof(spectcmp_sound);
    const struct {
        std::size_t size;
        std::size_t set;  // 0: none
    } later[] = {{known + 1, 0}, {known + 1, known}, {known + 256, 0}, {known + 256, known + 255}, {known + 256, known + 100}};
    for (const auto& c : later) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", byte " + std::to_string(c.set));
        std::vector<unsigned char> bytes(c.size, 0);
        spectcmp_sound known_part = good;
        known_part.size = c.size;
        std::memcpy(bytes.data(), &known_part, sizeof known_part);
        if (c.set != 0) {
            bytes[c.set] = 0x80;
        }
        spectcmp_result r;
        const int code = spectcmp_run(0, &good, reinterpret_cast<const spectcmp_sound*>(bytes.data()), nullptr, nullptr,
                                      nullptr, &r, sizeof r, nullptr, 0);
        EXPECT_EQ(code, c.set == 0 ? SPECTCMP_OK : SPECTCMP_ERROR_OPTIONS) << r.error_text;
    }

    spectcmp_result r;
    EXPECT_EQ(spectcmp_run(0, &good, nullptr, nullptr, nullptr, nullptr, &r, sizeof r, nullptr, 0), SPECTCMP_ERROR_NULL);
    EXPECT_STREQ(r.error_text, "input B is NULL");
    EXPECT_EQ(spectcmp_run(0, &good, &good, nullptr, nullptr, nullptr, nullptr, sizeof r, nullptr, 0),
              SPECTCMP_ERROR_NULL);
    std::memset(&r, 0x5a, sizeof r);
    EXPECT_EQ(spectcmp_run(0, &good, &good, nullptr, nullptr, nullptr, &r, offsetof(spectcmp_result, levels) - 1,
                           nullptr, 0),
              SPECTCMP_ERROR_SIZE);
    EXPECT_EQ(r.status, 0x5a5a5a5a);
}

}  // namespace
