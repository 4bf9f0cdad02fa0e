// Broken and unusual inputs, each given to the real binary as file A and as
// file B against a good file: every one gets its documented message and
// status, and no run touches its input files.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "support.h"

namespace {

const std::string kBinary = SPECTCMP_BINARY;

std::string read_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string open_error(const std::string& path)
{
    return "\nERROR : failed Not able to open wav file named '" + path + "' : " +
           open_error_text(path) + "/\n";
}

std::string read_error(const std::string& path)
{
    return "\nERROR : failed Not able to read wav file named '" + path + "' : " +
           read_error_text(path) + "/\n";
}

struct Expected {
    std::string out;
    int status;
};

struct BadInput {
    std::string name;
    std::string path;
    Expected as_a;  // compared with the good file as file B
    Expected as_b;  // compared with the good file as file A
};

TEST(BadInput, EveryInputGetsItsDocumentedMessageAndStatus)
{
    TempDir dir;
    // The good file: 40 blocks whose every window scores 32.
    const std::string good = dir.path("good.wav");
    write_sound(good, impulse_train(40));
    const std::string good_bytes = read_bytes(good);
    const std::size_t data = good_bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    const std::size_t samples_start = data + 8;

    auto make = [&dir](const std::string& name, const std::string& bytes) {
        const std::string path = dir.path(name);
        write_bytes(path, bytes);
        return path;
    };
    std::mt19937 generator(21);
    std::string random_bytes(4096, '\0');
    for (char& c : random_bytes) {
        c = static_cast<char>(generator());
    }
    std::string overdeclared = good_bytes;
    for (int i = 0; i < 4; ++i) {
        overdeclared[data + 4 + i] = static_cast<char>(i == 3 ? 0x7f : 0xf0);  // 0x7ffffff0 bytes
    }
    const std::string header_only = dir.path("header-only.wav");
    write_sound(header_only, {});
    const std::string three = dir.path("three.wav");
    write_sound(three, concat(impulse_train(40), Samples{0}), 3);
    const std::string six = dir.path("six.wav");
    write_sound(six, concat(impulse_train(40), Samples{0, 0, 0, 0}), 6);
    const std::string bad_crc = dir.path("bad-crc.ogg");
    write_bad_crc_ogg(bad_crc, impulse_train(40));
    const std::string broken = dir.path("broken.flac");
    write_broken_flac(broken, impulse_train(40));
    const std::string folder = dir.path("folder.wav");
    std::filesystem::create_directory(folder);
    const std::string odd = dir.path("a b 'q' \"d\" %s%n%x.wav");
    write_bytes(odd, good_bytes);

    const Expected open_fails{"", 1};
    const Expected passes_as_good{checking(0) + scores(32, 32, 8) + closing(0, 0) + passed(0), 0};
    std::vector<BadInput> inputs = {
        {"missing file", dir.path("missing.wav"), open_fails, open_fails},
        {"directory", folder, open_fails, open_fails},
        {"empty file", make("empty.wav", ""), open_fails, open_fails},
        {"random bytes", make("random.wav", random_bytes), open_fails, open_fails},
        {"/dev/null", "/dev/null", open_fails, open_fails},
        {"cut inside the header", make("cut-header.wav", good_bytes.substr(0, 20)), open_fails,
         open_fails},
        // No block at all: as file A there is no window and nothing to
        // fail; as file B it runs out at once.
        {"header without data", header_only,
         {checking(0) + closing(0, 0) + passed(0), 0},
         {checking(0) + "failed (length)\n", 1}},
        // 36 blocks and 5 values of the 40 the header declares.
        {"cut inside the data", make("cut-data.wav", good_bytes.substr(0, samples_start + 2 * (36 * 32 + 5))),
         {checking(0) + scores(32, 32, 4) + closing(0, 0) + passed(0), 0},
         {checking(0) + scores(32, 32, 4) + "failed (length)\n", 1}},
        {"header declaring far more data", make("overdeclared.wav", overdeclared), passes_as_good,
         passes_as_good},
        // The interleaved values as one stream, whatever the channel count.
        {"three channels", three, passes_as_good, passes_as_good},
        {"six channels", six, passes_as_good, passes_as_good},
        {"Ogg Vorbis page with a wrong CRC", bad_crc, open_fails, open_fails},
        {"damaged FLAC data", broken, {checking(0) + read_error(broken), 1},
         {checking(0) + read_error(broken), 1}},
        {"blanks, quotes and printf directives in the path", odd, passes_as_good, passes_as_good},
        {"missing, with printf directives in the path", dir.path("%s%n%x %d.wav"), open_fails,
         open_fails},
    };

    for (BadInput& input : inputs) {
        for (Expected* expected : {&input.as_a, &input.as_b}) {
            if (expected->out.empty()) {
                expected->out = checking(0) + open_error(input.path);
            }
        }
        SCOPED_TRACE(input.name);
        const RunResult as_a = run(kBinary, {"0", input.path, good}, 60);
        EXPECT_EQ(as_a.out, input.as_a.out) << "as file A";
        EXPECT_EQ(as_a.status, input.as_a.status) << "as file A";
        EXPECT_EQ(as_a.err, "") << "as file A";
        const RunResult as_b = run(kBinary, {"0", good, input.path}, 60);
        EXPECT_EQ(as_b.out, input.as_b.out) << "as file B";
        EXPECT_EQ(as_b.status, input.as_b.status) << "as file B";
        EXPECT_EQ(as_b.err, "") << "as file B";
    }
}

// A one-channel file B whose later drops are compared in one pass: drop 0
// fails at once (a tone a value late), drop 1 lines it up and reads on into
// the damage at the end of the FLAC file, where the read error must come at
// drop 1, as it comes to the reference build, which compares drop by drop.
TEST(BadInput, AReadErrorAtALaterDropComesWhereItsAttemptMeetsIt)
{
    TempDir dir;
    Samples tone(800 * kBlock);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<short>(std::lround(10 * std::cos(2 * M_PI * 10 * static_cast<double>(i) / 32)));
    }
    const std::string a = dir.path("tone.wav");
    const std::string b = dir.path("late-broken.flac");
    write_sound(a, tone);
    write_broken_flac(b, concat(Samples{1000}, tone));
    const RunResult fast = run(kBinary, {"0", a, b});
    const RunResult reference = run(SPECTCMP_REFERENCE_BINARY, {"0", a, b});
    EXPECT_EQ(fast.out, reference.out);
    EXPECT_EQ(fast.status, 1);
    EXPECT_NE(fast.out.find("max_diff 2 on drop 0 (count 32)\nChecking for Margin of Error 0\n"), std::string::npos);
    EXPECT_NE(fast.out.find("Not able to read wav file named '" + b + "'"), std::string::npos);
}

struct Snapshot {
    std::string bytes;
    timespec modified;
};

Snapshot snapshot(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return {read_bytes(path), info.st_mtim};
}

TEST(BadInput, RunsThatPassFailAndErrLeaveTheirInputsAlone)
{
    TempDir dir;
    const OutcomeFiles f = write_outcome_files(dir);
    const std::vector<std::string> files = {f.good, f.quiet, f.broken, f.cut};
    std::vector<Snapshot> before;
    for (const std::string& f : files) {
        before.push_back(snapshot(f));
    }

    const struct {
        std::string a, b;
        int status;
    } runs[] = {
        {f.good, f.good, 0},   // passes
        {f.good, f.quiet, 1},  // fails
        {f.good, f.broken, 1},  // read error
        {f.good, f.cut, 1},    // file B runs out
    };
    for (const auto& r : runs) {
        EXPECT_EQ(run(kBinary, {"0", r.a, r.b}).status, r.status) << r.a << " " << r.b;
    }

    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const Snapshot after = snapshot(files[i]);
        EXPECT_TRUE(after.bytes == before[i].bytes);
        EXPECT_EQ(after.modified.tv_sec, before[i].modified.tv_sec);
        EXPECT_EQ(after.modified.tv_nsec, before[i].modified.tv_nsec);
    }
}

#ifdef SPECTCMP_LEAK_PROBE
// The suppressions hide the codec library's leak, not the project's: a
// SNDFILE left open is still reported.
TEST(BadInput, LeakSanitizerStillReportsAnUnclosedSoundFile)
{
    TempDir dir;
    const std::string good = dir.path("good.wav");
    write_sound(good, impulse_train(40));
    const RunResult r = run(SPECTCMP_LEAK_PROBE, {good});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("LeakSanitizer: detected memory leaks"), std::string::npos) << r.err;
}
#endif

}  // namespace
