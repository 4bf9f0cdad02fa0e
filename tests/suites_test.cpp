// A suite as a codec team makes one, made at run time from the bundled
// speech with Debian's encoders: round trips through lame, oggenc, opusenc
// and flac (each decoded by its own decoder) as good pairs, and copies
// degraded with sox as bad ones. Calibration separates them only with the
// checks the score cannot make; known-bad copies fail the suite where the
// margin lets them pass; --strict and --length-tolerance catch what the
// score passes. Skipped, with the reason, where an encoder is missing.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "batch_support.h"
#include "support.h"

namespace {

using namespace batch_support;

const std::string kBatch = SPECTCMP_BATCH_BINARY;
const std::string kSpectcmp = SPECTCMP_BINARY;
const std::string kExamples = SPECTCMP_EXAMPLES_DIR;

// The programs the suite is made with, and their Debian packages.
const struct {
    const char* program;
    const char* package;
} kTools[] = {
    {"lame", "lame"},       {"oggenc", "vorbis-tools"}, {"oggdec", "vorbis-tools"}, {"opusenc", "opus-tools"},
    {"opusdec", "opus-tools"}, {"flac", "flac"},           {"sox", "sox"},
};

class CodecSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (const auto& tool : kTools) {
            if (run("/bin/sh", {"-c", std::string("command -v ") + tool.program}).status != 0) {
                missing_ = std::string(tool.program) + " is not installed (Debian: " + tool.package +
                           "; make test installs it)";
                return;
            }
        }
        dir_ = std::make_unique<TempDir>();
        // The reference: 4 s of speech at 44.1 kHz, without dither, so that
        // every copy made from it is the same on every run.
        const std::string commands =
            "set -e; cd '" + dir_->path("") + "'\n"
            "sox -D '" + kExamples + "/speech.wav' ref.wav rate 44100\n"
            "flac -s -f ref.wav -o x.flac && flac -s -d -f x.flac -o flac.wav\n"
            "lame --quiet -b 320 ref.wav x.mp3 && lame --quiet --decode x.mp3 lame.wav\n"
            "oggenc -Q -q 10 ref.wav -o x.ogg && oggdec -Q x.ogg -o oggenc.wav\n"
            "opusenc --quiet --bitrate 192 ref.wav x.opus && opusdec --quiet --rate 44100 x.opus opusenc.wav\n"
            "sox -D ref.wav lowpass.wav lowpass 1000\n"
            "sox -D ref.wav quieter.wav gain -6\n"
            "sox -r 48000 ref.wav relabelled.wav\n"  // the header says 48 kHz, the values are the same
            "sox -D ref.wav longer.wav pad 0 2\n";
        const RunResult made = run("/bin/sh", {"-c", commands});
        if (made.status != 0) {
            missing_ = "the suite could not be made: " + made.err;
        }
    }

    static void TearDownTestSuite() { dir_.reset(); }

    void SetUp() override
    {
        if (!missing_.empty()) {
            GTEST_SKIP() << missing_;
        }
    }

    // The suite at `margin`, the bad copies marked fail, `checks` after
    // EXPECT on the lines of the relabelled and the longer copy.
    std::string manifest(int margin, const std::string& checks = "") const
    {
        std::string text;
        for (const char* good : {"flac", "lame", "oggenc", "opusenc"}) {
            text += std::to_string(margin) + "\tref.wav\t" + good + ".wav\t" + good + "\n";
        }
        for (const char* bad : {"lowpass", "quieter", "relabelled", "longer"}) {
            const bool header = std::string(bad) == "relabelled" || std::string(bad) == "longer";
            text += std::to_string(margin) + "\tref.wav\t" + bad + ".wav\t" + bad + "\tfail" +
                    (header && !checks.empty() ? "\t" + checks : "") + "\n";
        }
        const std::string path = dir_->path("suite-" + std::to_string(margin) + ".tsv");
        write_bytes(path, text);
        return path;
    }

    std::string path(const std::string& name) const { return dir_->path(name); }

    static std::unique_ptr<TempDir> dir_;
    static std::string missing_;
};

std::unique_ptr<TempDir> CodecSuite::dir_;
std::string CodecSuite::missing_;

// The score alone cannot separate them: a relabelled header and a longer
// file B pass at 0, below every lossy round trip. With the checks on those
// pairs, a range separates them, and at its suggested margin the suite
// passes: every round trip passes, every degraded copy fails.
TEST_F(CodecSuite, CalibrationSeparatesRoundTripsFromDegradedCopiesOnlyWithTheChecks)
{
    const RunResult overlap = run(kBatch, {"--calibrate", manifest(0)});
    EXPECT_EQ(overlap.status, 1) << overlap.out;
    EXPECT_NE(overlap.out.find("no margin separates the 4 good pairs from the 4 bad ones\n"), std::string::npos)
        << overlap.out;
    EXPECT_NE(overlap.out.find(":\n  relabelled (from 0)\n  longer (from 0)\n"), std::string::npos) << overlap.out;
    EXPECT_NE(overlap.out.find("relabelled  bad   smallest 0  passes at 0-32 (drop 0)\n"), std::string::npos);

    const RunResult range = run(kBatch, {"--calibrate", manifest(0, "strict\tlength-tolerance=0.5")});
    EXPECT_EQ(range.status, 0) << range.out;
    EXPECT_NE(range.out.find("relabelled  bad   passes at no margin: mismatched: sample rates differ: 44100 Hz and "
                             "48000 Hz\n"),
              std::string::npos)
        << range.out;
    EXPECT_NE(range.out.find("longer      bad   passes at no margin: mismatched: file B is 2.000 s longer than "
                             "file A (tolerance 0.500 s)\n"),
              std::string::npos);
    // The suggestion is the middle of the range the summary gives.
    const std::string summary = range.out.substr(range.out.find("\nmargins ") + 1);
    int from = 0;
    int to = 0;
    int suggested = 0;
    ASSERT_EQ(std::sscanf(summary.c_str(), "margins %d-%d separate the 4 good pairs from the 4 bad ones", &from, &to),
              2)
        << summary;
    ASSERT_NE(summary.find("suggested margin: "), std::string::npos);
    suggested = std::stoi(summary.substr(summary.find("suggested margin: ") + 18));
    EXPECT_GT(from, 0);  // the lossy round trips need a margin
    EXPECT_EQ(suggested, from + (to - from) / 2);

    const RunResult at_suggestion = run(kBatch, {manifest(suggested, "strict\tlength-tolerance=0.5")});
    EXPECT_EQ(at_suggestion.status, 0) << at_suggestion.out;
    EXPECT_EQ(last_line_of(at_suggestion.out),
              "summary: 8 pairs, 4 passed, 4 failed as expected, 0 failed, 0 erred, 2 mismatched, 0 unmatched");
}

// At a margin that lets degraded copies pass, the suite fails on them; the
// round trips alone would have passed it.
TEST_F(CodecSuite, KnownBadCopiesFailTheSuiteWhereTheMarginLetsThemPass)
{
    const RunResult r = run(kBatch, {"--strict", "--length-tolerance", "0.5", manifest(32)});
    EXPECT_EQ(r.status, 1) << r.out;
    for (const char* bad : {"lowpass", "quieter"}) {
        EXPECT_EQ(pair_line_of(r.out, bad).rfind(std::string("unexpected-pass ") + bad + " drop ", 0), 0u) << r.out;
        EXPECT_NE(pair_line_of(r.out, bad).find("passed, but is expected to fail (margin 32, drop "), std::string::npos);
    }
    EXPECT_EQ(last_line_of(r.out),
              "summary: 8 pairs, 4 passed, 2 failed as expected, 2 failed, 0 erred, 2 mismatched, 0 unmatched");
    // The round trips, as a suite of good pairs, pass at that margin.
    write_bytes(path("good.tsv"), "32\tref.wav\tflac.wav\n32\tref.wav\tlame.wav\n32\tref.wav\toggenc.wav\n"
                                  "32\tref.wav\topusenc.wav\n");
    EXPECT_EQ(run(kBatch, {path("good.tsv")}).status, 0);
}

// The relabelled rate and the longer file B pass the score at margin 0;
// --strict and --length-tolerance catch them, in spectcmp and in the batch.
TEST_F(CodecSuite, StrictCatchesTheRelabelledRateAndTheToleranceTheLongerFile)
{
    const std::string ref = path("ref.wav");
    EXPECT_EQ(run(kSpectcmp, {"-q", "0", ref, path("relabelled.wav")}).status, 0);
    EXPECT_EQ(run(kSpectcmp, {"-q", "0", ref, path("longer.wav")}).status, 0);
    const RunResult strict = run(kSpectcmp, {"--strict", "0", ref, path("relabelled.wav")});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.out, "mismatched: sample rates differ: 44100 Hz and 48000 Hz\n");
    const RunResult length = run(kSpectcmp, {"--length-tolerance", "0.5", "0", ref, path("longer.wav")});
    EXPECT_EQ(length.status, 1);
    EXPECT_EQ(length.out, "mismatched: file B is 2.000 s longer than file A (tolerance 0.500 s)\n");
    // The round trips keep their lengths and rates: the checks pass them.
    EXPECT_EQ(run(kSpectcmp, {"--strict", "--length-tolerance", "0", "-q", "32", ref, path("lame.wav")}).status, 0);

    const RunResult loose = run(kBatch, {manifest(0)});
    EXPECT_EQ(pair_line_of(loose.out, "relabelled"),
              "unexpected-pass relabelled drop 0 max_diff 0 passed, but is expected to fail (margin 0, drop 0) "
              "mismatch: rate 44100 vs 48000 Hz");
    const RunResult checked = run(kBatch, {"--strict", "--length-tolerance", "0.5", manifest(0)});
    EXPECT_EQ(pair_line_of(checked.out, "relabelled"),
              "expected-fail relabelled sample rates differ: 44100 Hz and 48000 Hz mismatch: rate 44100 vs 48000 Hz");
    EXPECT_EQ(pair_line_of(checked.out, "longer"),
              "expected-fail longer file B is 2.000 s longer than file A (tolerance 0.500 s)");
}

// The check reads the length the header gives. Half an MP3 file, whose
// header still gives the whole length, passes it, then runs out 2 s early:
// far beyond the tolerance, "failed (length)" still, in both builds.
TEST_F(CodecSuite, AFileBThatRunsOutBeyondTheToleranceStillFailsOnItsLength)
{
    const std::string mp3 = read_file(path("x.mp3"));
    write_bytes(path("half.mp3"), mp3.substr(0, mp3.size() / 2));
    for (const std::string& binary : {kSpectcmp, std::string(SPECTCMP_REFERENCE_BINARY)}) {
        SCOPED_TRACE(binary);
        const RunResult r = run(binary, {"--length-tolerance", "0.5", "-q", "32", path("ref.wav"), path("half.mp3")});
        EXPECT_EQ(r.out, "Checking for Margin of Error 32\nfailed (length)\n");
        EXPECT_EQ(r.status, 1);
    }
}

}  // namespace
