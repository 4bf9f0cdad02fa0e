// Two suites as a codec team makes them. The first, made at run time from
// the bundled speech with Debian's encoders: round trips through lame,
// oggenc, opusenc and flac (each decoded by its own decoder) as good pairs,
// and copies degraded with sox as bad ones. Calibration separates them only
// with the checks the score cannot make; known-bad copies fail the suite
// where the margin lets them pass; --strict and --length-tolerance catch
// what the score passes. The second, of tests/level_suite.sh (speech and
// music, mono and stereo, 44.1 and 48 kHz), holds the level comparison to
// what it is for: one tolerance passes every round trip and fails every
// degraded copy, with room on both sides, and names what went wrong.
// Skipped, with the reason, where an encoder is missing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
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

// The level comparison's suite (tests/level_suite.sh). Clips: speech-44m
// (mono speech, 44.1 kHz), speech-48s (two voices, 48 kHz), music-44s
// (plucked melody left, bass right, 44.1 kHz) and music-48m (chords, 48
// kHz), 8.7 to 13.5 s, each with pauses of 0.5 s of silence; and
// sustained-44m, 6 s of chords with no pause, for the noise that hides
// under them. The defaults were looked at on speech-44m and music-44s;
// speech-48s and music-48m are the clips that check them.
const char* const kLevelClips[] = {"speech-44m", "speech-48s", "music-44s", "music-48m"};
const char* const kHeldOutClips[] = {"speech-48s", "music-48m"};

// What a copy must give. `words` are what its summary must say (any one of
// them); `hz` the frequency it must name, within one third-octave; `from`
// and `to` the times, within one hop.
enum class Verdict { passes, fails_on_difference, fails_on_its_own_check, unseen };
struct CopyKind {
    const char* name;
    Verdict verdict;
    std::vector<std::string> words;
    double hz = 0;
    double from = -1;
    double to = -1;
};

const std::vector<CopyKind>& copy_kinds()
{
    static const std::vector<CopyKind> kinds = {
        {"good.mp3-128", Verdict::passes, {}},
        {"good.mp3-320", Verdict::passes, {}},
        {"good.vorbis-q3", Verdict::passes, {}},
        {"good.vorbis-q6", Verdict::passes, {}},
        {"good.opus-64", Verdict::passes, {}},
        {"good.opus-128", Verdict::passes, {}},
        {"good.flac", Verdict::passes, {}},
        {"good.resampled", Verdict::passes, {}},
        {"bad.delay-100", Verdict::passes, {}},
        {"bad.lowpass-2000", Verdict::fails_on_difference, {"lacks content above"}, 2000},
        {"bad.lowpass-3000", Verdict::fails_on_difference, {"lacks content above"}, 3000},
        {"bad.lowpass-4000", Verdict::fails_on_difference, {"lacks content above"}, 4000},
        {"bad.highpass-500", Verdict::fails_on_difference, {"lacks content below"}, 500},
        {"bad.noise-30", Verdict::fails_on_difference, {"noise"}},
        {"bad.noise-40", Verdict::fails_on_difference, {"noise"}},
        {"bad.clipped", Verdict::fails_on_difference, {"distortion", "clipping"}},
        {"bad.dropout", Verdict::fails_on_difference, {"silent"}},  // times from CLIP.dropout
        {"bad.tone-1k", Verdict::fails_on_difference, {"tone"}, 1000, 1.5, 2.5},
        {"bad.8-bit", Verdict::fails_on_difference, {"noise"}},
        {"bad.gain-3", Verdict::fails_on_its_own_check, {"quieter"}},
        {"bad.gain-6", Verdict::fails_on_its_own_check, {"quieter"}},
        {"bad.speed-1.01", Verdict::fails_on_its_own_check, {"drifts"}},
        {"bad.polarity", Verdict::fails_on_its_own_check, {"polarity", "inverted"}},
        {"bad.swap", Verdict::fails_on_its_own_check, {"swapped"}},
        {"unseen.lowpass-11500", Verdict::unseen, {}},
        {"unseen.dropout-in-pause", Verdict::unseen, {}},
        {"unseen.noise-30", Verdict::unseen, {}},
        {"unseen.noise-40", Verdict::unseen, {}},
        {"unseen.8-bit", Verdict::unseen, {}},
    };
    return kinds;
}

// What `spectcmp --levels` says of one pair.
struct Levels {
    std::string out;
    int status = -1;
    bool has_delay = false, has_gain = false, has_difference = false, has_verdict = false;
    long delay = 0;
    double gain = 0;
    double difference = 0, hz = 0, seconds = 0;
    int channel = 0;
    bool passed = false;
    std::string summary;  // after "levels: failed: "
};

Levels levels_of(const RunResult& r)
{
    Levels l;
    l.out = r.out + r.err;
    l.status = r.status;
    for (const std::string& line : lines_of(r.out)) {
        double ms = 0;
        if (std::sscanf(line.c_str(), "levels: delay %ld frames (%lf ms)", &l.delay, &ms) == 2) {
            l.has_delay = true;
        } else if (std::sscanf(line.c_str(), "levels: gain %lf dB", &l.gain) == 1) {
            l.has_gain = true;
        } else if (std::sscanf(line.c_str(), "levels: difference %lf dB at %lf Hz, channel %d, %lf s", &l.difference,
                               &l.hz, &l.channel, &l.seconds) == 4) {
            l.has_difference = true;
            l.difference = std::fabs(l.difference);  // signed: B louder or quieter
        } else if (line == "levels: passed") {
            l.has_verdict = l.passed = true;
        } else if (line.rfind("levels: failed: ", 0) == 0) {
            l.has_verdict = true;
            l.summary = line.substr(16);
        }
    }
    return l;
}

// The frequencies ("F Hz", "F kHz") and the times ("T s") a summary names,
// in order.
std::vector<double> numbers_with_unit(const std::string& text, const std::string& unit)
{
    std::vector<double> found;
    const std::regex number(unit == "s" ? R"((-?[0-9]+(\.[0-9]+)?) ?s\b)" : R"(([0-9]+(\.[0-9]+)?) ?(k?)Hz)");
    for (auto m = std::sregex_iterator(text.begin(), text.end(), number); m != std::sregex_iterator(); ++m) {
        double v = std::stod((*m)[1].str());
        if (unit == "Hz" && (*m)[3].str() == "k") {
            v *= 1000;
        }
        found.push_back(v);
    }
    return found;
}

// One pair of the suite and what the comparison says of it.
struct SuitePair {
    std::string clip;
    const CopyKind* kind;
    Levels levels;
    std::string name() const { return clip + "." + kind->name; }
};

class LevelSuite : public ::testing::Test {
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
        if (run("/bin/sh", {"-c", "command -v espeak-ng"}).status != 0) {
            missing_ = "espeak-ng is not installed (Debian: espeak-ng; make test installs it)";
            return;
        }
        dir_ = std::make_unique<TempDir>();
        const RunResult made = run("/bin/sh", {SPECTCMP_LEVEL_SUITE, dir_->path("")}, 300);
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

    static std::string path(const std::string& name) { return dir_->path(name); }

    // spectcmp --levels TOLERANCE on every pair of the suite whose copy
    // exists, four at a time.
    static std::vector<SuitePair> run_all(const std::string& tolerance)
    {
        std::vector<SuitePair> all;
        std::vector<std::string> clips(std::begin(kLevelClips), std::end(kLevelClips));
        clips.push_back("sustained-44m");
        for (const std::string& clip : clips) {
            for (const CopyKind& kind : copy_kinds()) {
                if (std::filesystem::exists(path(clip + "." + kind.name + ".wav"))) {
                    all.push_back({clip, &kind, {}});
                }
            }
        }
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w) {
            workers.emplace_back([&] {
                for (std::size_t i; (i = next++) < all.size();) {
                    std::vector<std::string> args = settings();
                    args.insert(args.end(), {"--levels", tolerance, path(all[i].clip + ".wav"),
                                             path(all[i].name() + ".wav")});
                    all[i].levels = levels_of(run(kSpectcmp, args));
                }
            });
        }
        for (std::thread& w : workers) {
            w.join();
        }
        return all;
    }

    // The settings the suite runs with: the defaults, or the options in
    // SPECTCMP_LEVEL_SUITE_OPTIONS (split at spaces) to look at others.
    static std::vector<std::string> settings()
    {
        std::vector<std::string> options;
        const char* text = std::getenv("SPECTCMP_LEVEL_SUITE_OPTIONS");
        std::istringstream words(text != nullptr ? text : "");
        for (std::string word; words >> word;) {
            options.push_back(word);
        }
        return options;
    }

    static int rate_of(const std::string& clip) { return clip.find("-48") != std::string::npos ? 48000 : 44100; }

    static std::unique_ptr<TempDir> dir_;
    static std::string missing_;
};

std::unique_ptr<TempDir> LevelSuite::dir_;
std::string LevelSuite::missing_;

// Every pair's figures at a tolerance no pair reaches (only the other
// checks fail pairs there), and the separation they give: the largest
// difference of a good round trip, the smallest of a copy only the
// difference can catch, and the tolerance in the middle.
struct Separation {
    std::vector<SuitePair> figures;
    double good_max = 0, bad_min = 1e9, good_gain = 0, bad_gain = 1e9;
    double held_good_max = 0, held_bad_min = 1e9;
    std::string good_worst, bad_worst, table;
    double tolerance = 0;
    std::vector<SuitePair> at_tolerance;  // every pair at that tolerance
};

const Separation& separation(const std::function<std::vector<SuitePair>(const std::string&)>& run_all)
{
    static std::unique_ptr<Separation> cached;
    if (cached) {
        return *cached;
    }
    cached = std::make_unique<Separation>();
    Separation& s = *cached;
    s.figures = run_all("99");
    char line[256];
    std::snprintf(line, sizeof line, "\n%-26s %5s %22s %22s  %s\n", "level comparison", "pairs", "difference (dB)",
                  "gain (dB)", "worst at");
    s.table = line;
    for (const CopyKind& kind : copy_kinds()) {
        std::vector<double> differences, gains;
        std::string worst;
        double worst_difference = -1;
        for (const SuitePair& p : s.figures) {
            if (p.kind != &kind) {
                continue;
            }
            const Levels& l = p.levels;
            const std::string& clip = p.clip;
            differences.push_back(l.difference);
            gains.push_back(l.gain);
            if (l.difference > worst_difference) {
                worst_difference = l.difference;
                char at[96];
                std::snprintf(at, sizeof at, "%s, %.0f Hz, channel %d, %.2f s", clip.c_str(), l.hz, l.channel,
                              l.seconds);
                worst = at;
            }
            const bool held_out = std::find(std::begin(kHeldOutClips), std::end(kHeldOutClips), clip) !=
                                  std::end(kHeldOutClips);
            if (kind.verdict == Verdict::passes) {
                if (l.difference > s.good_max) {
                    s.good_worst = p.name();
                }
                s.good_max = std::max(s.good_max, l.difference);
                s.good_gain = std::max(s.good_gain, std::fabs(l.gain));
                s.held_good_max = held_out ? std::max(s.held_good_max, l.difference) : s.held_good_max;
            } else if (kind.verdict == Verdict::fails_on_difference) {
                if (l.difference < s.bad_min) {
                    s.bad_worst = p.name();
                }
                s.bad_min = std::min(s.bad_min, l.difference);
                s.held_bad_min = held_out ? std::min(s.held_bad_min, l.difference) : s.held_bad_min;
            } else if (std::string(kind.name).rfind("bad.gain", 0) == 0) {
                s.bad_gain = std::min(s.bad_gain, std::fabs(l.gain));
            }
        }
        if (differences.empty()) {
            continue;
        }
        std::snprintf(line, sizeof line, "%-26s %5zu %10.2f to %8.2f %10.2f to %8.2f  %s\n", kind.name,
                      differences.size(), *std::min_element(differences.begin(), differences.end()),
                      *std::max_element(differences.begin(), differences.end()),
                      *std::min_element(gains.begin(), gains.end()), *std::max_element(gains.begin(), gains.end()),
                      worst.c_str());
        s.table += line;
    }
    s.tolerance = std::round((s.good_max + s.bad_min) / 2 * 100) / 100;
    std::snprintf(line, sizeof line, "%.2f", s.tolerance);
    s.at_tolerance = run_all(line);
    return s;
}

// The table of every kind's smallest and largest difference and gain; at
// the documented defaults, the largest difference of a good round trip and
// the smallest of a copy that only the difference can catch leave at least
// 0.5 dB on each side of the tolerance between them, and the gain leaves
// as much on both sides of its own.
TEST_F(LevelSuite, OneToleranceSeparatesTheRoundTripsFromTheDegradedCopiesWithRoomOnBothSides)
{
    const Separation& s = separation(run_all);
    for (const SuitePair& p : s.figures) {
        ASSERT_TRUE(p.levels.has_delay && p.levels.has_gain && p.levels.has_difference && p.levels.has_verdict)
            << p.name() << ":\n" << p.levels.out;
    }
    std::printf("%s", s.table.c_str());
    std::printf("largest good difference %.2f dB (%s), smallest bad %.2f dB (%s): tolerance %.2f dB, room %.2f dB\n"
                "on the clips that checked the defaults (speech-48s, music-48m): largest good %.2f dB, smallest bad "
                "%.2f dB\nlargest good gain %.2f dB, smallest bad %.2f dB (tolerance 1.50 dB)\n\n",
                s.good_max, s.good_worst.c_str(), s.bad_min, s.bad_worst.c_str(), s.tolerance, s.bad_min - s.good_max,
                s.held_good_max, s.held_bad_min, s.good_gain, s.bad_gain);
    EXPECT_GE(s.tolerance - s.good_max, 0.5) << "too little room above the round trips";
    EXPECT_GE(s.bad_min - s.tolerance, 0.5) << "too little room below the degraded copies";
    EXPECT_LE(s.good_gain, 1.5 - 0.5);
    EXPECT_GE(s.bad_gain, 1.5 + 0.5);
}

// At that tolerance every round trip passes, the delayed copy passes with
// its delay of 100 frames found, and every degraded copy fails: the speech
// clips, which have pauses, catch the noise and the 8-bit copy too.
TEST_F(LevelSuite, AtThatToleranceEveryRoundTripPassesAndEveryDegradedCopyFails)
{
    const Separation& s = separation(run_all);
    for (const SuitePair& p : s.at_tolerance) {
        SCOPED_TRACE(p.name() + ":\n" + p.levels.out);
        const Verdict verdict = p.kind->verdict;
        if (verdict == Verdict::unseen) {
            continue;  // reported in the table: what the comparison cannot see
        }
        EXPECT_EQ(p.levels.passed, verdict == Verdict::passes);
        EXPECT_EQ(p.levels.status, verdict == Verdict::passes ? 0 : 1);
        if (std::string(p.kind->name) == "bad.delay-100") {
            EXPECT_EQ(p.levels.delay, 100);
        }
    }
}

// spectcmp-batch --calibrate on the suite as a manifest (round trips to
// pass, degraded copies to fail, each pair's level comparison alone)
// suggests one tolerance, within the room the figures leave.
TEST_F(LevelSuite, TheCalibrationSuggestsAToleranceWithRoomOnBothSides)
{
    const Separation& s = separation(run_all);
    std::string manifest;
    for (const SuitePair& p : s.figures) {
        if (p.kind->verdict == Verdict::unseen || p.clip == "sustained-44m") {
            continue;
        }
        const bool good = p.kind->verdict == Verdict::passes;
        manifest += "-\t" + path(p.clip + ".wav") + "\t" + path(p.name() + ".wav") + "\t" + p.name() + "\t" +
                    (good ? "pass" : "fail") + "\tlevels=99\n";
    }
    const std::string suite = path("levels-suite.tsv");
    write_bytes(suite, manifest);
    std::vector<std::string> args = settings();
    args.insert(args.begin(), "--calibrate");
    args.push_back(suite);
    const RunResult r = run(kBatch, args, 600);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("level tolerances from ([0-9.]+) dB to below ([0-9.]+) dB "
                                                       "separate the [0-9]+ good pairs from the [0-9]+ bad ones\n"
                                                       "suggested level tolerance: ([0-9.]+) dB")))
        << r.out;
    const double from = std::stod(m[1]), below = std::stod(m[2]), suggested = std::stod(m[3]);
    std::printf("calibration: level tolerances from %.2f dB to below %.2f dB, suggested %.2f dB\n", from, below,
                suggested);
    EXPECT_NEAR(from, s.good_max, 0.011);
    EXPECT_NEAR(below, s.bad_min, 0.011);
    EXPECT_GE(suggested - from, 0.5) << "too little room above the round trips";
    EXPECT_GE(below - suggested, 0.5) << "too little room below the degraded copies";
}

// Each degraded copy's summary names its kind; a filter's, a tone's and a
// dropout's their band (within one third-octave) and their time (within
// one hop); a drift's the speed's change of 1%, on music too.
TEST_F(LevelSuite, EachSummaryNamesItsKindWithTheBandAndTheTime)
{
    for (const SuitePair& p : separation(run_all).at_tolerance) {
        SCOPED_TRACE(p.name() + ":\n" + p.levels.out);
        const Levels& l = p.levels;
        const CopyKind& kind = *p.kind;
        if (kind.verdict == Verdict::unseen || kind.verdict == Verdict::passes) {
            continue;
        }
        EXPECT_TRUE(std::any_of(kind.words.begin(), kind.words.end(),
                                [&](const std::string& w) { return l.summary.find(w) != std::string::npos; }))
            << "the summary does not name its kind";
        const std::vector<double> hz = numbers_with_unit(l.summary, "Hz");
        if (kind.hz > 0) {
            // Within one third-octave band (a tenth of a decade), and the band's rounding.
            EXPECT_FALSE(hz.empty()) << "the summary names no frequency";
            EXPECT_LE(hz.empty() ? 1.0 : std::fabs(std::log10(hz[0] / kind.hz)), 0.1 + 0.01)
                << (hz.empty() ? 0 : hz[0]) << " Hz named, " << kind.hz << " Hz expected";
        }
        if (std::string(kind.name) == "bad.speed-1.01") {
            // The drift's estimate: sox's speed 1.01 is 1%, sustained music too.
            const std::size_t at = l.summary.find("speed differs by about ");
            EXPECT_NE(at, std::string::npos);
            const double percent = at == std::string::npos ? 0 : std::atof(l.summary.c_str() + at + 23);
            EXPECT_GE(percent, 0.5) << "the speed's change, 1%";
            EXPECT_LE(percent, 1.5) << "the speed's change, 1%";
        }
        double from = kind.from, to = kind.to;
        if (std::string(kind.name) == "bad.dropout") {
            from = std::stod(read_file(path(p.clip + ".dropout"))) / rate_of(p.clip);
            to = from + 0.05;
        }
        if (from >= 0) {
            const std::vector<double> seconds = numbers_with_unit(l.summary, "s");
            const double hop = 0.02 + 0.005;  // half of a window of 40 ms, and the printed rounding
            EXPECT_GE(seconds.size(), 2u) << "the summary names no stretch of time";
            EXPECT_NEAR(seconds.size() >= 2 ? seconds[0] : -1, from, hop) << "the start";
            EXPECT_NEAR(seconds.size() >= 2 ? seconds[1] : -1, to, hop) << "the end";
        }
    }
}

}  // namespace
