// The spectcmp binary end to end, on sound files written into a temporary
// folder. Every test checks the whole standard output, the exit status and
// that nothing was written to the error stream.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "numeric/vector_path.h"
#include "support.h"

namespace {

const std::string kBinary = SPECTCMP_BINARY;
const std::string kReferenceBinary = SPECTCMP_REFERENCE_BINARY;

class Spectcmp : public ::testing::Test {
protected:
    std::string file(const std::string& name, const Samples& values, int channels = 1)
    {
        const std::string path = dir_.path(name);
        write_sound(path, values, channels);
        return path;
    }

    RunResult compare(const std::string& margin, const std::string& a, const std::string& b,
                      const std::string& binary = kBinary)
    {
        RunResult result = run(binary, {margin, a, b});
        EXPECT_EQ(result.err, "");
        return result;
    }

    TempDir dir_;
};

TEST_F(Spectcmp, IdenticalFilesPassAtDropZeroWhateverTheChannelCount)
{
    const struct {
        const char* name;
        Samples values;
        int score;
    } signals[] = {
        {"impulse train", impulse_train(40), 32},
        {"ten-bin tone", ten_bin_tone(40), 10},
    };
    for (const auto& signal : signals) {
        for (int channels : {1, 2, 4}) {
            SCOPED_TRACE(testing::Message() << signal.name << ", " << channels << " channels");
            const std::string a = file("a.wav", signal.values, channels);
            const std::string b = file("b.wav", signal.values, channels);
            const RunResult r = compare("0", a, b);
            EXPECT_EQ(r.out, checking(0) + scores(signal.score, signal.score, 8) + closing(0, 0) + passed(0));
            EXPECT_EQ(r.status, 0);
        }
    }
}

// The closing line's max_diff is decimal, unlike the early line's.
TEST_F(Spectcmp, ClosingLineShowsMaxDiffInDecimal)
{
    const std::string a = file("a.wav", impulse_train(40));
    const std::string b = file("b.wav", ten_bin_tone(40));
    const RunResult r = compare("30", a, b);
    EXPECT_EQ(r.out, checking(30) + scores(32, 10, 8) + closing(22, 0) + passed(0));
    EXPECT_NE(r.out.find("max_diff 22 on drop 0\n"), std::string::npos);
    EXPECT_EQ(r.status, 0);
}

TEST_F(Spectcmp, DelayedCopyPassesAtTheDropThatUndoesTheDelay)
{
    const Samples train = impulse_train(40);
    for (int k : {1, 3, 8, 9}) {
        SCOPED_TRACE(k);
        const std::string a = file("a.wav", train);
        const std::string b = file("b.wav", concat(Samples(static_cast<std::size_t>(k), 1000), train));
        std::string expected;
        for (int drop = 0; drop < k; ++drop) {
            const int score_b = delayed_train_score(k - drop);
            expected += checking(1) + scores(32, score_b) + early(32 - score_b, drop, 32);
        }
        expected += checking(1) + scores(32, 32, 8) + closing(0, k) + passed(k);
        const RunResult r = compare("1", a, b);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(Spectcmp, EarlyLineShowsMaxDiffInHexAndTheCountInDecimal)
{
    // Block 40 of file A holds 6400 at index 0 and 3840 at index 2: the first
    // window that contains it has means 200 + 120 cos(pi i / 8), 26 of them
    // above 100. File B is silent, so every drop fails there.
    Samples a_values = silence(41 * kBlock);
    a_values[40 * kBlock] = 6400;
    a_values[40 * kBlock + 2] = 3840;
    const std::string a = file("a.wav", a_values);
    const std::string b = file("b.wav", silence(42 * kBlock));

    std::string expected;
    for (int drop = 0; drop <= 9; ++drop) {
        expected += checking(25) + scores(0, 0, 8) + scores(26, 0) + early(26, drop, 40);
    }
    expected += "failed\n";
    const RunResult r = compare("25", a, b);
    EXPECT_EQ(r.out, expected);
    EXPECT_NE(r.out.find("max_diff 1a on drop 3 (count 40)\n"), std::string::npos);
    EXPECT_EQ(r.status, 1);
}

TEST_F(Spectcmp, NegativeMarginFailsEveryDropAtTheFirstWindow)
{
    const std::string a = file("a.wav", silence(40 * kBlock));
    const std::string b = file("b.wav", silence(40 * kBlock));
    std::string expected;
    for (int drop = 0; drop <= 9; ++drop) {
        expected += checking(-1) + scores(0, 0) + early(0, drop, 32);
    }
    expected += "failed\n";
    const RunResult r = compare("-1", a, b);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 1);
}

// File A has 32 blocks, so no window is ever evaluated and max_diff stays 0;
// file B has 9 values more, so no drop runs it out. The verdict then rests on
// the margin alone.
TEST_F(Spectcmp, MarginTextIsReadLikeAtoiAndSaturates)
{
    const std::string a = file("a.wav", silence(32 * kBlock));
    const std::string b = file("b.wav", silence(32 * kBlock + 9));
    const struct {
        const char* text;
        int margin;
    } cases[] = {
        {"0", 0},
        {"abc", 0},
        {" +7x", 7},
        {"99999999999", 2147483647},
        {"-1", -1},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string expected;
        if (c.margin >= 0) {
            expected = checking(c.margin) + closing(0, 0) + passed(0);
        } else {
            for (int drop = 0; drop <= 9; ++drop) {
                expected += checking(c.margin) + closing(0, drop);
            }
            expected += "failed\n";
        }
        const RunResult r = compare(c.text, a, b);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.status, c.margin >= 0 ? 0 : 1);
    }
}

TEST_F(Spectcmp, BlockZeroNeverEntersAWindow)
{
    const Samples train = impulse_train(40);
    Samples changed = train;
    const Samples loud = noise(kBlock, 7);
    std::copy(loud.begin(), loud.end(), changed.begin());
    const std::string plain = file("plain.wav", train);
    const std::string noisy = file("noisy.wav", changed);
    const std::string expected = checking(0) + scores(32, 32, 8) + closing(0, 0) + passed(0);
    EXPECT_EQ(compare("0", plain, noisy).out, expected);
    EXPECT_EQ(compare("0", noisy, plain).out, expected);
}

// One window (blocks 1 to 32) whose bin-0 mean is the mean of the blocks'
// sums. Blocks of threes and fours keep every other bin below 6.
TEST_F(Spectcmp, BinCountsWhenItsTruncatedMeanExceedsOneHundred)
{
    auto block_with_sum = [](int sum) {
        const int sign = sum < 0 ? -1 : 1;
        const int magnitude = sum * sign;
        Samples block(kBlock, static_cast<short>(3 * sign));
        for (int k = 0; k < magnitude - 3 * kBlock; ++k) {
            block[static_cast<std::size_t>(k)] = static_cast<short>(4 * sign);
        }
        return block;
    };
    const struct {
        const char* mean;
        int usual_sum;  // the sum of 31 of the window's blocks
        int last_sum;   // the sum of its last block
        int score;
    } cases[] = {
        {"100.90625", 101, 98, 0},   // 3229 / 32
        {"-101.1875", -101, -107, 1},  // -3238 / 32
        {"101.0", 101, 101, 1},
        {"-101.0", -101, -101, 1},
    };
    const std::string a = file("a.wav", silence(33 * kBlock));
    for (const auto& c : cases) {
        Samples values = silence(kBlock);
        for (int blk = 1; blk <= 31; ++blk) {
            values = concat(values, block_with_sum(c.usual_sum));
        }
        values = concat(values, block_with_sum(c.last_sum));
        const std::string b = file("b.wav", values);
        // Both forms of the comparison, so that neither rounds a mean away.
        for (const std::string& binary : {kBinary, kReferenceBinary}) {
            SCOPED_TRACE(testing::Message() << c.mean << ", " << binary);
            const RunResult r = compare("1", a, b, binary);
            EXPECT_EQ(r.out, checking(1) + scores(0, c.score) + closing(c.score, 0) + passed(0));
            EXPECT_EQ(r.status, 0);
        }
    }
}

TEST_F(Spectcmp, FileBRunningOutFailsWithStatusOne)
{
    const std::string a = file("a.wav", silence(40 * kBlock));
    const std::string b = file("b.wav", silence(35 * kBlock + 31));
    const RunResult r = compare("0", a, b);
    EXPECT_EQ(r.out, checking(0) + scores(0, 0, 3) + "failed (length)\n");
    EXPECT_EQ(r.status, 1);
}

// File B is file A delayed by one value and cut to the same length: drop 0
// fails at once, drop 1 matches every block until file B comes up one short.
TEST_F(Spectcmp, EqualLengthsRunFileBOutAtADropAboveZero)
{
    const Samples train = impulse_train(40);
    Samples delayed = concat(Samples{1000}, train);
    delayed.pop_back();
    const std::string a = file("a.wav", train);
    const std::string b = file("b.wav", delayed);
    const RunResult r = compare("1", a, b);
    EXPECT_EQ(r.out, checking(1) + scores(32, 30) + early(2, 0, 32) + checking(1) +
                         scores(32, 32, 7) + "failed (length)\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(Spectcmp, FileThatCannotBeOpenedIsNamed)
{
    const std::string good = file("good.wav", silence(40 * kBlock));
    const std::string missing_a = dir_.path("missing-a.wav");
    const std::string missing_b = dir_.path("missing-b.wav");
    const std::string fifo = dir_.path("no-writer.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string a, b, named;
    } cases[] = {
        {missing_a, good, missing_a},
        {good, missing_b, missing_b},
        {missing_a, missing_b, missing_a},  // file B is not tried
        {missing_a, fifo, missing_a},       // nor opened: it would wait for a writer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " " + c.b);
        const RunResult r = run(kBinary, {"0", c.a, c.b}, 20);
        EXPECT_EQ(r.out, checking(0) + "\nERROR : failed Not able to open wav file named '" +
                             c.named + "' : " + open_error_text(c.named) + "/\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Spectcmp, ReadErrorIsNamed)
{
    const std::string mono = file("mono.wav", impulse_train(40));
    const std::string broken = dir_.path("broken.flac");
    write_broken_flac(broken, impulse_train(40));
    const std::string message = "\nERROR : failed Not able to read wav file named '" + broken +
                                "' : " + read_error_text(broken) + "/\n";
    for (const bool broken_is_a : {true, false}) {
        SCOPED_TRACE(broken_is_a);
        const RunResult r = broken_is_a ? compare("0", broken, mono) : compare("0", mono, broken);
        EXPECT_EQ(r.out, checking(0) + message);
        EXPECT_EQ(r.status, 1);
    }
}

// On a stereo file B libsndfile refuses the one-value reads that skip, so
// every drop compares the same streams: a delay of one frame is never undone.
TEST_F(Spectcmp, StereoFileBIsNeverShifted)
{
    const Samples train = impulse_train(40);
    const std::string a = file("a.wav", train, 2);
    const std::string b = file("b.wav", concat(Samples{0, 0}, train), 2);
    std::string expected;
    for (int drop = 0; drop <= 9; ++drop) {
        expected += checking(1) + scores(32, 28) + early(4, drop, 32);
    }
    expected += "failed\n";
    const RunResult r = compare("1", a, b);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 1);
}

// Both files are streamed: ten minutes take no more memory than ten seconds.
TEST_F(Spectcmp, MemoryStaysFixedWhateverTheLength)
{
    const int rate = 16000;
    const std::string short_file = file("short.wav", noise(10 * rate, 3));
    const std::string long_file = file("long.wav", noise(600 * rate, 4));
    const long short_kib = peak_memory_kib(kBinary, {"32", short_file, short_file});
    const long long_kib = peak_memory_kib(kBinary, {"32", long_file, long_file});
    EXPECT_LT(long_kib - short_kib, 1024)
        << short_kib << " KiB for 10 seconds, " << long_kib << " KiB for 10 minutes";
}

TEST(SpectcmpCommandLine, HelpVersionAndShortCommandLines)
{
    const RunResult help = run(kBinary, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: spectcmp [-q | --quiet] [--explain] [--strict] [--length-tolerance SECONDS]\n"
                             "                [--levels DB [LEVEL OPTIONS]] [--] MARGIN FILE_A FILE_B\n"
                             "       spectcmp --levels DB [LEVEL OPTIONS] [--] FILE_A FILE_B\n",
                             0),
              0u);
    EXPECT_EQ(run(kBinary, {"-h"}).out, help.out);

    const RunResult version = run(kBinary, {"--version"});
    EXPECT_EQ(version.status, 0);
    // libsndfile's own text is "libsndfile-1.2.0"; its name is said once.
    const std::string library = sf_version_string();
    ASSERT_EQ(library.rfind("libsndfile-", 0), 0u) << library;
    EXPECT_EQ(version.out, std::string("spectcmp ") + SPECTCMP_VERSION + "\nlibsndfile " +
                               library.substr(11) + "\n");

    const std::vector<std::vector<std::string>> short_lines = {{}, {"0"}, {"0", "a.wav"}};
    for (const auto& args : short_lines) {
        SCOPED_TRACE(args.size());
        const RunResult r = run(kBinary, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, help.out);
        EXPECT_EQ(r.err, "");
    }
}

// SPECTCMP_VECTOR_PATH picks the hot loops' vector path (for benchmarks and
// tests); a name that is no path, or a path this processor cannot run, is
// refused before anything is compared; an empty one is no request.
TEST_F(Spectcmp, VectorPathRequests)
{
    const std::string a = file("a.wav", noise(32 * 100, 3));
    const RunResult plain = compare("0", a, a);
    ASSERT_EQ(plain.status, 0);
    auto with = [&](const std::string& setting, const std::string& binary) {
        RunOptions options;
        options.environment = {setting};
        return run_with(binary, {"0", a, a}, options);
    };
    for (int p = 0; p < kVectorPaths; ++p) {
        const std::string name = vector_path_name(static_cast<VectorPath>(p));
        SCOPED_TRACE(name);
        const RunResult r = with("SPECTCMP_VECTOR_PATH=" + name, kBinary);
        if (vector_path_supported(static_cast<VectorPath>(p))) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, plain.out);
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            const std::string why = vector_path_built(static_cast<VectorPath>(p))
                                        ? "this processor cannot run " + name
                                        : "this build has no " + name + " path";
            EXPECT_EQ(r.err.rfind("spectcmp: SPECTCMP_VECTOR_PATH: " + why, 0), 0u) << r.err;
        }
    }
    const RunResult empty = with("SPECTCMP_VECTOR_PATH=", kBinary);
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, plain.out);

    const RunResult unknown = with("SPECTCMP_VECTOR_PATH=sse9", kBinary);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "spectcmp: SPECTCMP_VECTOR_PATH: no vector path is called 'sse9' (generic, avx2, avx512)\n");
    // The reference build has no vector paths to pick: it does not look.
    const RunResult reference = with("SPECTCMP_VECTOR_PATH=sse9", kReferenceBinary);
    EXPECT_EQ(reference.status, 0);
    EXPECT_EQ(reference.out, plain.out);
}

// What a refused request says, on a build of x86-64 (every path) on
// processors with and without AVX-512, and on a build for another
// processor (generic alone): a path the build lacks is not the processor's
// fault.
TEST_F(Spectcmp, VectorPathRequestSaysWhatLacksThePath)
{
    const bool every[kVectorPaths] = {true, true, true};
    const bool no_avx512[kVectorPaths] = {true, true, false};
    const bool generic_only[kVectorPaths] = {true, false, false};
    const struct {
        const char* value;
        const bool* built;
        const bool* supported;
        const char* message;  // nullptr: the request is valid
    } cases[] = {
        {"avx512", every, every, nullptr},
        {"avx512", every, no_avx512, "SPECTCMP_VECTOR_PATH: this processor cannot run avx512 (the widest it can is avx2)"},
        {"avx2", every, generic_only, "SPECTCMP_VECTOR_PATH: this processor cannot run avx2 (the widest it can is generic)"},
        {"avx512", generic_only, generic_only, "SPECTCMP_VECTOR_PATH: this build has no avx512 path (its only path is generic)"},
        {"avx2", no_avx512, no_avx512, nullptr},
        {"avx512", no_avx512, no_avx512, "SPECTCMP_VECTOR_PATH: this build has no avx512 path (its paths are generic, avx2)"},
        {"generic", generic_only, generic_only, nullptr},
        {"neon", generic_only, generic_only, "SPECTCMP_VECTOR_PATH: no vector path is called 'neon' (generic, avx2, avx512)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        char message[200] = "";
        const bool valid = vector_path_request_check(c.value, c.built, c.supported, message, sizeof message);
        EXPECT_EQ(valid, c.message == nullptr);
        EXPECT_EQ(std::string(message), c.message != nullptr ? c.message : "");
    }
}

// Options come only before the margin; anything else there is the margin.
TEST_F(Spectcmp, CommandLineOptionsAndTheMargin)
{
    const std::string a = file("a.wav", silence(32 * kBlock));      // no window: the margin decides
    const std::string b = file("b.wav", silence(32 * kBlock + 9));
    const std::string usage = run(kBinary, {"--help"}).out;
    const std::string pass0 = checking(0) + closing(0, 0) + passed(0);
    std::string fail_minus5;
    for (int drop = 0; drop <= 9; ++drop) {
        fail_minus5 += checking(-5) + closing(0, drop);
    }
    fail_minus5 += "failed\n";
    const struct {
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {{"0", a, b}, pass0, 0},
        {{"-q", "0", a, b}, pass0, 0},
        {{"--quiet", "0", a, b}, pass0, 0},
        {{"-q", "--quiet", "0", a, b}, pass0, 0},
        {{"--", "0", a, b}, pass0, 0},
        {{"-q", "--", "-5", a, b}, fail_minus5, 1},
        {{"-5", a, b}, fail_minus5, 1},                       // a negative margin, not an option
        {{"-x", a, b}, pass0, 0},                             // the margin, read as 0
        {{"-", a, b}, pass0, 0},
        {{"abc", a, b}, pass0, 0},
        {{"0", a, b, "-q"}, pass0, 0},                        // after FILE_B: ignored
        {{"--", "--quiet", a, b}, pass0, 0},                  // after --: the margin
        {{"--frobnicate", "0", a, b}, usage, 2},
        {{"-q", "--help"}, usage, 2},                         // --help only as the only argument
        {{"--help", "0", a, b}, usage, 2},
        {{"-q", "0", a}, usage, 2},                           // fewer than three after the options
        {{"-q"}, usage, 2},
        {{"--", "0", a}, usage, 2},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) {
            line += " " + (arg == a ? std::string("A") : arg == b ? std::string("B") : arg);
        }
        SCOPED_TRACE(line);
        const RunResult r = run(kBinary, c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
    }
}

std::string without_score_lines(const std::string& out)
{
    std::string kept;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        const std::size_t stop = end == std::string::npos ? out.size() : end + 1;
        const std::string line = out.substr(start, stop - start);
        if (line.rfind("scoreA ", 0) != 0) {
            kept += line;
        }
        start = stop;
    }
    return kept;
}

// -q prints every line but the score lines, with the same exit status.
TEST_F(Spectcmp, QuietPrintsEveryLineButTheScores)
{
    const OutcomeFiles f = write_outcome_files(dir_);
    const Samples train = impulse_train(40);
    const std::string delayed = file("delayed.wav", concat(Samples(3, 1000), train));
    const struct {
        const char* name;
        std::string margin, a, b;
    } runs[] = {
        {"pass at a later drop", "1", f.good, delayed},
        {"fail", "0", f.good, f.quiet},
        {"read error", "0", f.broken, f.good},
        {"open error", "0", f.good, dir_.path("missing.wav")},
        {"failed (length)", "0", f.good, f.cut},
    };
    for (const std::string& binary : {kBinary, kReferenceBinary}) {
        for (const auto& r : runs) {
            SCOPED_TRACE(testing::Message() << r.name << ", " << binary);
            const RunResult full = run(binary, {r.margin, r.a, r.b});
            const RunResult quiet = run(binary, {"-q", r.margin, r.a, r.b});
            EXPECT_EQ(quiet.out, without_score_lines(full.out));
            EXPECT_EQ(quiet.status, full.status);
            EXPECT_EQ(quiet.err, "");
        }
    }
}

}  // namespace

namespace {

// The checks the score cannot make, asked for: each prints one line before
// any attempt and fails; a pair that meets them gives the output it gives
// without them, byte for byte, in both builds.
TEST_F(Spectcmp, ChecksTheScoreCannotMakeEndTheRunBeforeAnyAttempt)
{
    const Samples train = impulse_train(40);
    const std::string a = file("a.wav", train);
    const std::string b = file("b.wav", train);
    const std::string other_rate = dir_.path("rate.wav");
    write_sound(other_rate, train, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100);
    const std::string stereo = file("stereo.wav", concat(train, train), 2);
    const std::string longer = file("longer.wav", concat(train, silence(8000 * 2)));  // 2 s more at 8 kHz
    const std::string shorter = file("shorter.wav", Samples(train.begin(), train.end() - 8));
    const std::string missing = dir_.path("missing.wav");
    const std::string plain = compare("0", a, b).out;
    const std::string mismatched = "mismatched: ";
    const struct {
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {{"--strict", "0", a, b}, plain, 0},
        {{"--length-tolerance", "0", "0", a, b}, plain, 0},
        {{"--strict", "--length-tolerance=0", "-q", "0", a, b}, checking(0) + closing(0, 0) + passed(0), 0},
        {{"--strict", "0", a, other_rate}, mismatched + "sample rates differ: 8000 Hz and 44100 Hz\n", 1},
        {{"--strict", "0", other_rate, a}, mismatched + "sample rates differ: 44100 Hz and 8000 Hz\n", 1},
        {{"--strict", "-q", "0", a, stereo}, mismatched + "channel counts differ: 1 and 2\n", 1},
        {{"--length-tolerance", "0.5", "0", a, longer},
         mismatched + "file B is 2.000 s longer than file A (tolerance 0.500 s)\n", 1},
        {{"--length-tolerance", "2", "0", a, longer}, plain, 0},  // exactly 2 s: within
        {{"--length-tolerance", "1.999999999", "0", a, longer},
         mismatched + "file B is 2.000000000 s longer than file A (tolerance 1.999999999 s)\n", 1},
        // 8 values at 8 kHz: 3 decimals cannot show it beyond the tolerance.
        {{"--length-tolerance", ".0005", "0", a, shorter},
         mismatched + "file B is 0.001000 s shorter than file A (tolerance 0.000500 s)\n", 1},
        // The rates first, then the channels, then the length.
        {{"--length-tolerance", "0", "--strict", "0", a, stereo}, mismatched + "channel counts differ: 1 and 2\n", 1},
        // The score alone passes them all.
        {{"0", a, other_rate}, plain, 0},
        {{"0", a, longer}, compare("0", a, longer).out, 0},
        // An input that does not open is the first attempt's open error.
        {{"--strict", "0", a, missing}, compare("0", a, missing).out, 1},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) {
            line += " " + arg.substr(arg.rfind('/') + 1);
        }
        SCOPED_TRACE(line);
        for (const std::string& binary : {kBinary, kReferenceBinary}) {
            const RunResult r = run(binary, c.args);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, "");
        }
    }
    // A tolerance that is no plain decimal number of seconds is a usage
    // error, with one line.
    for (const char* bad : {"-1", "+1", "1e3", "inf", "nan", "", "0x10", "1.2.3", ".", "1234567890", "0.1234567891"}) {
        SCOPED_TRACE(bad);
        const RunResult r = run(kBinary, {"--length-tolerance", bad, "0", a, b});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("spectcmp: --length-tolerance '") + bad +
                             "': expected seconds, a decimal number of 0 or more\n");
    }
    EXPECT_EQ(run(kBinary, {"--length-tolerance"}).status, 2);
}

// Tones under a changing envelope plus hiss: scores that wander.
Samples wandering(int values, unsigned seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<double> hiss(0.0, 300.0);
    Samples s(static_cast<std::size_t>(values));
    for (int n = 0; n < values; ++n) {
        const double envelope = 0.5 + 0.5 * std::sin(n / 300.0);
        const double v = 9000.0 * envelope * (std::sin(n * 0.29) + 0.6 * std::sin(n * 1.3)) + hiss(generator);
        s[static_cast<std::size_t>(n)] = static_cast<short>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
    }
    return s;
}

Samples cut(const Samples& values, int fewer) { return Samples(values.begin(), values.end() - fewer); }

// With --length-tolerance, a file B that runs out before file A within the
// tolerance ends the attempt as file A's end does: the closing line, the
// verdict on the windows both files have, at every drop. Without the
// option, "failed (length)" as ever; beyond the tolerance the check fails
// first. Both builds, byte for byte.
TEST_F(Spectcmp, AFileBThatEndsWithinTheLengthToleranceEndsTheAttemptAsFileAsEndDoes)
{
    const Samples recording = wandering(63136, 7);  // 1,973 blocks
    const std::string a = file("a.wav", recording);
    const std::string b = file("b.wav", cut(recording, 16));  // 2 ms short at 8 kHz: 16 values of block 1,972
    const std::string both_have = file("both-have.wav", cut(recording, 32));  // the 1,972 blocks both have
    // As long as file A and delayed by one value: drop 0 fails at margin 0,
    // and at drop 1 file B is one value short of file A's last block.
    const std::string delayed = file("delayed.wav", concat(Samples(1, 0), cut(recording, 1)));
    // Two channels, 16 frames short: the later drops replay drop 0.
    const std::string stereo_a = file("stereo-a.wav", recording, 2);
    const std::string stereo_b = file("stereo-b.wav", cut(recording, 32), 2);
    // No window (40 and 32 blocks): at margin -1 every drop ends on its
    // closing line, and fails.
    const std::string train_a = file("train-a.wav", impulse_train(40));
    const std::string train_b = file("train-b.wav", impulse_train(32));
    const std::string stereo_train_b = file("stereo-train-b.wav", impulse_train(32), 2);
    const std::string stereo_train_a = file("stereo-train-a.wav", impulse_train(40), 2);

    const std::string length = "failed (length)\n";
    const RunResult delayed_q = compare("0", a, delayed);
    ASSERT_EQ(delayed_q.out.substr(delayed_q.out.size() - length.size()), length);
    const std::string drop0_q = checking(0) + delayed_q.out.substr(delayed_q.out.find("max_diff"),
                                                                   delayed_q.out.find('\n', delayed_q.out.find("max_diff")) -
                                                                       delayed_q.out.find("max_diff") + 1);
    std::string every_drop;
    for (int drop = 0; drop <= 9; ++drop) {
        every_drop += checking(-1) + closing(0, drop);
    }
    const struct {
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {{"-q", "5", a, b}, checking(5) + length, 1},
        {{"--length-tolerance", "0.5", "5", a, b}, compare("5", both_have, both_have).out, 0},
        {{"--length-tolerance", "0.5", "-q", "5", a, b}, checking(5) + closing(0, 0) + passed(0), 0},
        {{"--length-tolerance", "0.001", "5", a, b},
         "mismatched: file B is 0.002 s shorter than file A (tolerance 0.001 s)\n", 1},
        {{"-q", "0", a, delayed}, drop0_q + checking(0) + length, 1},
        {{"--length-tolerance", "0", "-q", "0", a, delayed}, drop0_q + checking(0) + closing(0, 1) + passed(1), 0},
        {{"-q", "5", stereo_a, stereo_b}, checking(5) + length, 1},
        {{"--length-tolerance", "0.5", "5", stereo_a, stereo_b}, compare("5", stereo_b, stereo_b).out, 0},
        {{"-q", "-1", train_a, train_b}, checking(-1) + length, 1},
        {{"--length-tolerance", "0.5", "-1", train_a, train_b}, every_drop + "failed\n", 1},
        {{"--length-tolerance", "0.5", "-1", stereo_train_a, stereo_train_b}, every_drop + "failed\n", 1},
        {{"--length-tolerance", "0.5", "0", train_a, train_b}, checking(0) + closing(0, 0) + passed(0), 0},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) {
            line += " " + arg.substr(arg.rfind('/') + 1);
        }
        SCOPED_TRACE(line);
        for (const std::string& binary : {kBinary, kReferenceBinary}) {
            const RunResult r = run(binary, c.args);
            EXPECT_EQ(r.out, c.out) << binary;
            EXPECT_EQ(r.status, c.status) << binary;
            EXPECT_EQ(r.err, "");
        }
    }
    // --explain counts the attempts that end there: the pair that fails at
    // margin -1 passes at 0, on drop 0, not at no margin.
    const RunResult explained = run(kBinary, {"--explain", "-q", "--length-tolerance", "0.5", "-1", train_a, train_b});
    for (const char* line : {"explain: severity: passes at >= 0 (drop 0)\n",
                             "explain: summary: file B runs out before the first window: nothing was compared\n",
                             "explain: attempt: drop 0 to its end: 0 windows, max_diff 0, file B ran out, within the "
                             "length tolerance\n"}) {
        EXPECT_NE(explained.out.find(line), std::string::npos) << line << explained.out;
    }
}

}  // namespace
