// spectcmp --levels end to end: the real binary on sound files written
// into a temporary folder. A table of faults made from one synthetic
// sound checks that each summary names its kind, with the right band and
// time, and the exit status; then the errors and bad options.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "fixtures.h"
#include "levels/drift.h"
#include "levels/levels.h"
#include "support.h"

namespace {

const std::string kBinary = SPECTCMP_BINARY;
constexpr int kRate = 44100;
constexpr double kSeconds = 3.0;
constexpr double kHop = 0.020;  // the analysis windows' hop: what times are checked within

// A sound with content in every band: 120 sine waves at fixed, irregular
// frequencies from 60 Hz to 15 kHz, quieter towards the top, in three
// stretches with pauses of digital silence between them. `speed` plays it
// faster; `keep` says which of the waves are in it.
struct Synth {
    std::uint32_t seed = 1;
    double speed = 1;
    std::function<bool(double hz)> keep = [](double) { return true; };
};

double envelope(double t)
{
    const double stretches[][2] = {{0.10, 0.90}, {1.20, 2.00}, {2.30, 2.90}};
    for (const auto& s : stretches) {
        if (t >= s[0] && t < s[1]) {
            const double ramp = std::min({1.0, (t - s[0]) / 0.01, (s[1] - t) / 0.01});
            return ramp * (0.6 + 0.4 * std::sin(2 * M_PI * 3.0 * t));
        }
    }
    return 0;
}

std::vector<double> synth(const Synth& how, double seconds = kSeconds)
{
    const std::size_t frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<double> out(frames, 0.0);
    std::uint32_t state = how.seed;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    };
    for (int k = 0; k < 120; ++k) {
        const double hz = 60.0 * std::pow(250.0, (k + next()) / 120.0);
        const double phase = 2 * M_PI * next();
        const double amplitude = 0.02 * std::sqrt(200.0 / hz);
        if (!how.keep(hz)) {
            continue;
        }
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / kRate * how.speed;
            out[i] += amplitude * std::sin(2 * M_PI * hz * t + phase);
        }
    }
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] *= envelope(static_cast<double>(i) / kRate * how.speed);
    }
    return out;
}

// compare_levels on two files opened for it.
LevelsResult compare_files(const std::string& path_a, const std::string& path_b, const LevelsSettings& settings,
                           const LevelsCellSink& sink, const std::atomic<bool>* stop = nullptr)
{
    SF_INFO info_a{}, info_b{};
    SNDFILE* file_a = sf_open(path_a.c_str(), SFM_READ, &info_a);
    SNDFILE* file_b = sf_open(path_b.c_str(), SFM_READ, &info_b);
    EXPECT_NE(file_a, nullptr);
    EXPECT_NE(file_b, nullptr);
    const LevelsResult result = compare_levels(file_a, info_a, file_b, info_b, settings, sink, stop);
    sf_close(file_a);
    sf_close(file_b);
    return result;
}

std::vector<short> to_values(const std::vector<double>& left, const std::vector<double>* right = nullptr)
{
    std::vector<short> values;
    for (std::size_t i = 0; i < left.size(); ++i) {
        for (const std::vector<double>* channel : {&left, right}) {
            if (channel == nullptr) {
                continue;
            }
            const double v = std::max(-1.0, std::min(1.0, (*channel)[i]));
            values.push_back(static_cast<short>(std::lround(v * 32767)));
        }
    }
    return values;
}

struct Fault {
    const char* name;
    std::function<void(std::vector<double>* b)> make;  // B from a copy of A (mono)
    const char* words;   // what the summary says, a regular expression; "" when it passes
    double hz;           // the frequency the summary names, 0 for none
    double from_s;       // the times it names, below 0 for none
    double to_s;
};

double tone(double t, double from, double to) { return t >= from && t < to ? 0.3 * std::sin(2 * M_PI * 1000 * t) : 0; }

const std::vector<Fault>& faults()
{
    static const std::vector<Fault> table = {
        {"copy", [](std::vector<double>*) {}, "", 0, -1, -1},
        {"gain", [](std::vector<double>* b) { for (double& v : *b) v *= std::pow(10.0, -6 / 20.0); },
         "B is quieter by 6\\.0\\d dB in every band \\(gain\\)", 0, -1, -1},
        {"low-pass", [](std::vector<double>* b) { *b = synth(Synth{1, 1, [](double hz) { return hz < 2000; }}); },
         "B lacks content above (\\d+) Hz", 2000, -1, -1},
        {"high-pass", [](std::vector<double>* b) { *b = synth(Synth{1, 1, [](double hz) { return hz >= 500; }}); },
         "B lacks content below (\\d+) Hz", 500, -1, -1},
        {"tone", [](std::vector<double>* b) {
             for (std::size_t i = 0; i < b->size(); ++i) (*b)[i] += tone(static_cast<double>(i) / kRate, 1.3, 1.8);
         }, "an added tone near (\\d+) Hz from ([0-9.]+) s to ([0-9.]+) s", 1000, 1.3, 1.8},
        {"dropout", [](std::vector<double>* b) {
             std::fill(b->begin() + static_cast<long>(0.5 * kRate), b->begin() + static_cast<long>(0.55 * kRate), 0.0);
         }, "B is silent from ([0-9.]+) s to ([0-9.]+) s in channel 1 \\(a dropout", 0, 0.5, 0.55},
        {"noise", [](std::vector<double>* b) {
             std::uint32_t state = 7;
             for (double& v : *b) {
                 state = state * 1664525u + 1013904223u;
                 v += 0.01 * std::sqrt(3.0) * (2 * ((state >> 8) / 16777216.0) - 1);  // -40 dBFS
             }
         }, "added noise \\(\\+[0-9.]+ dB in bands where A is quiet", 0, -1, -1},
        {"inversion", [](std::vector<double>* b) { for (double& v : *b) v = -v; }, "polarity: B is inverted", 0, -1, -1},
        {"delay", [](std::vector<double>* b) { b->insert(b->begin(), 100, 0.0); }, "", 0, -1, -1},
        {"drift", [](std::vector<double>* b) { *b = synth(Synth{1, 1.01}, kSeconds / 1.01); },
         "B drifts by [0-9.]+ ms over [0-9.]+ s \\(speed differs by about [0-9.]+%\\)", 0, -1, -1},
    };
    return table;
}

class Levels : public ::testing::Test {
protected:
    std::string mono(const std::string& name, const std::vector<double>& sound, int rate = kRate)
    {
        const std::string path = dir_.path(name);
        write_sound(path, to_values(sound), 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate);
        return path;
    }

    TempDir dir_;
};

// Every fault of the table: its kind in the verdict, the band within one
// third-octave, the times within one hop, and the exit status.
TEST_F(Levels, NamesEachFaultWithItsBandAndTime)
{
    const std::vector<double> a = synth(Synth{});
    const std::string path_a = mono("a.wav", a);
    for (const Fault& fault : faults()) {
        SCOPED_TRACE(fault.name);
        std::vector<double> b = a;
        fault.make(&b);
        const std::string path_b = mono(std::string(fault.name) + ".wav", b);
        const RunResult result = run(kBinary, {"--levels", "5", path_a, path_b});
        EXPECT_EQ(result.err, "");
        const std::string passed = "levels: passed\n";
        if (fault.words[0] == '\0') {
            EXPECT_EQ(result.status, 0) << result.out;
            EXPECT_NE(result.out.find(passed), std::string::npos) << result.out;
            continue;
        }
        EXPECT_EQ(result.status, 1) << result.out;
        std::smatch match;
        const std::regex words(std::string("\nlevels: failed: ") + fault.words);
        ASSERT_TRUE(std::regex_search(result.out, match, words)) << result.out;
        std::size_t next = 1;
        if (fault.hz > 0) {
            const double hz = std::stod(match[next++].str());
            EXPECT_LE(std::fabs(std::log10(hz / fault.hz)), 0.1 + 1e-9) << hz << " Hz named";
        }
        if (fault.from_s >= 0) {
            EXPECT_NEAR(std::stod(match[next++].str()), fault.from_s, kHop + 1e-9);
            EXPECT_NEAR(std::stod(match[next++].str()), fault.to_s, kHop + 1e-9);
        }
    }
}

// A delay is reported in frames and passes; a swap of distinct channels
// and one inverted channel fail with their own words.
TEST_F(Levels, ReportsTheDelayAndFindsSwappedChannels)
{
    const std::vector<double> left = synth(Synth{1});
    const std::vector<double> right = synth(Synth{2});
    const std::string a = mono("a.wav", left);
    std::vector<double> later = left;
    later.insert(later.begin(), 100, 0.0);
    const RunResult delayed = run(kBinary, {"--levels", "8", a, mono("delayed.wav", later)});
    EXPECT_EQ(delayed.status, 0) << delayed.out;
    EXPECT_NE(delayed.out.find("levels: delay 100 frames (2.27 ms)\n"), std::string::npos) << delayed.out;
    // Beyond a delay tolerance it fails.
    const RunResult strict = run(kBinary, {"--levels", "8", "--delay-tolerance", "0.001", a, dir_.path("delayed.wav")});
    EXPECT_EQ(strict.status, 1);
    EXPECT_NE(strict.out.find("levels: failed: B is delayed by 100 frames (2.27 ms), beyond the tolerance of 0.001 s"),
              std::string::npos) << strict.out;

    const std::string stereo = dir_.path("stereo.wav");
    const std::string swapped = dir_.path("swapped.wav");
    write_sound(stereo, to_values(left, &right), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    write_sound(swapped, to_values(right, &left), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    const RunResult same = run(kBinary, {"--levels", "8", stereo, stereo});
    EXPECT_EQ(same.status, 0) << same.out;
    const RunResult swap = run(kBinary, {"--levels", "8", stereo, swapped});
    EXPECT_EQ(swap.status, 1);
    EXPECT_NE(swap.out.find("levels: failed: swapped channels"), std::string::npos) << swap.out;

    // Channels that share their content: a tone in one channel of B is a
    // tone there, not a swap, though B's other channel matches both of A's.
    std::vector<double> quieter = left;
    for (double& v : quieter) {
        v *= 0.8;
    }
    std::vector<double> toned = quieter;
    for (std::size_t i = 0; i < toned.size(); ++i) {
        toned[i] += 0.1 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / kRate);
    }
    const std::string shared = dir_.path("shared.wav");
    const std::string shared_tone = dir_.path("shared-tone.wav");
    write_sound(shared, to_values(left, &quieter), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    write_sound(shared_tone, to_values(left, &toned), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    const RunResult tone = run(kBinary, {"--levels", "8", shared, shared_tone});
    EXPECT_EQ(tone.status, 1);
    EXPECT_NE(tone.out.find("levels: failed: an added tone near 1000 Hz"), std::string::npos) << tone.out;

    // A constant offset aligns with itself at every lag: the delay of a
    // noise over an offset is found in the noise.
    std::vector<double> offset(static_cast<std::size_t>(kSeconds * kRate));
    std::uint32_t state = 7;
    for (double& v : offset) {
        state = state * 1664525u + 1013904223u;
        v = 0.5 + 0.2 * ((state >> 8) / 8388608.0 - 1);
    }
    std::vector<double> offset_later = offset;
    offset_later.insert(offset_later.begin(), 100, 0.5);
    const RunResult offset_delayed =
        run(kBinary, {"--levels", "8", mono("offset.wav", offset), mono("offset-delayed.wav", offset_later)});
    EXPECT_EQ(offset_delayed.status, 0) << offset_delayed.out;
    EXPECT_NE(offset_delayed.out.find("levels: delay 100 frames (2.27 ms)\n"), std::string::npos) << offset_delayed.out;

    // One of two channels alike inverted: the channels' sum cancels, and
    // the channel alone still shows it.
    std::vector<double> inverted = left;
    for (double& v : inverted) {
        v = -v;
    }
    const std::string twin = dir_.path("twin.wav");
    const std::string twin_inverted = dir_.path("twin-inverted.wav");
    write_sound(twin, to_values(left, &left), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    write_sound(twin_inverted, to_values(left, &inverted), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    const RunResult one = run(kBinary, {"--levels", "8", twin, twin_inverted});
    EXPECT_EQ(one.status, 1);
    EXPECT_NE(one.out.find("levels: failed: polarity: B's channel 2 inverted\n"), std::string::npos) << one.out;
}

// The lines of a pass, in order, with both checks: the score's lines
// first, then the level comparison's, and the pair passes when both do.
TEST_F(Levels, RunsAfterTheScoreAndBothMustPass)
{
    const std::vector<double> a = synth(Synth{});
    const std::string path_a = mono("a.wav", a);
    const RunResult alone = run(kBinary, {"--levels", "8", path_a, path_a});
    EXPECT_EQ(alone.out,
              "levels: delay 0 frames (0.00 ms)\n"
              "levels: gain 0.00 dB (tolerance 1.50 dB)\n"
              "levels: difference 0.00 dB at 100 Hz, channel 1, 0.02 s (tolerance 8.00 dB)\n"
              "levels: over the tolerance 0.00% of the time\n"
              "levels: passed\n");
    EXPECT_EQ(alone.status, 0);

    const RunResult both = run(kBinary, {"-q", "--levels", "8", "0", path_a, path_a});
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.out.rfind("Checking for Margin of Error 0\n", 0), 0u) << both.out;
    EXPECT_NE(both.out.find("passed on drop 0\nlevels: delay 0 frames"), std::string::npos) << both.out;

    // The score passes a gain of -6 dB at a wide margin; the level
    // comparison does not, so the pair fails.
    std::vector<double> quieter = a;
    for (double& v : quieter) {
        v *= 0.5;
    }
    const std::string path_b = mono("quieter.wav", quieter);
    const RunResult gain = run(kBinary, {"-q", "--levels", "8", "32", path_a, path_b});
    EXPECT_NE(gain.out.find("passed on drop 0\n"), std::string::npos) << gain.out;
    EXPECT_NE(gain.out.find("levels: failed: B is quieter by 6.0"), std::string::npos) << gain.out;
    EXPECT_EQ(gain.status, 1);
    // A wider gain tolerance lets it pass.
    EXPECT_EQ(run(kBinary, {"-q", "--levels", "8", "--gain-tolerance", "7", "32", path_a, path_b}).status, 0);
}

// File B ending early: the score fails by length, and the level
// comparison still runs over what both files have.
TEST_F(Levels, RunsOverWhatBothFilesHaveAfterTheLengthFailure)
{
    const std::vector<double> a = synth(Synth{});
    const std::string path_a = mono("a.wav", a);
    const std::string path_b = mono("short.wav", std::vector<double>(a.begin(), a.begin() + a.size() / 2));
    const RunResult result = run(kBinary, {"-q", "--levels", "8", "32", path_a, path_b});
    EXPECT_NE(result.out.find("failed (length)\nlevels: delay 0 frames"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("levels: passed\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.status, 1);
}

// Files that cannot be compared band by band fail at once, with the checks'
// wording; a file that does not open says so.
TEST_F(Levels, FailsAtOnceOnMismatchedOrMissingFiles)
{
    const std::vector<double> a = synth(Synth{}, 0.5);
    const std::string path_a = mono("a.wav", a);
    const std::string other_rate = mono("b.wav", a, 48000);
    const RunResult rates = run(kBinary, {"--levels", "8", path_a, other_rate});
    EXPECT_EQ(rates.out, "levels: failed: mismatched: sample rates differ: 44100 Hz and 48000 Hz\n");
    EXPECT_EQ(rates.status, 1);

    const std::string stereo = dir_.path("stereo.wav");
    write_sound(stereo, to_values(a, &a), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    const RunResult channels = run(kBinary, {"--levels", "8", path_a, stereo});
    EXPECT_EQ(channels.out, "levels: failed: mismatched: channel counts differ: 1 and 2\n");
    EXPECT_EQ(channels.status, 1);

    const std::string missing = dir_.path("missing.wav");
    const RunResult alone = run(kBinary, {"--levels", "8", path_a, missing});
    EXPECT_EQ(alone.out.rfind("levels: failed: cannot open " + missing + ": ", 0), 0u) << alone.out;
    EXPECT_EQ(alone.status, 1);
    // Beside the score, the score's error line tells of it.
    const RunResult both = run(kBinary, {"--levels", "8", "3", path_a, missing});
    EXPECT_NE(both.out.find("ERROR : failed Not able to open wav file named '" + missing + "'"), std::string::npos);
    EXPECT_EQ(both.out.find("levels: "), std::string::npos) << both.out;
    EXPECT_EQ(both.status, 1);

    // A file libsndfile opens but cannot read.
    const std::string broken = dir_.path("broken.flac");
    write_broken_flac(broken, impulse_train(40));
    const std::string path_b = dir_.path("train.wav");
    write_sound(path_b, impulse_train(40));
    const RunResult unread = run(kBinary, {"--levels", "8", path_b, broken});
    EXPECT_EQ(unread.out.rfind("levels: failed: cannot read " + broken + ": ", 0), 0u) << unread.out;
    EXPECT_EQ(unread.status, 1);
    const RunResult unread_both = run(kBinary, {"-q", "--levels", "8", "3", path_b, broken});
    EXPECT_NE(unread_both.out.find("ERROR : failed Not able to read wav file named '" + broken + "'"),
              std::string::npos) << unread_both.out;
    EXPECT_EQ(unread_both.out.find("levels: "), std::string::npos) << unread_both.out;
    EXPECT_EQ(unread_both.status, 1);

    // One file empty, the other not: nothing to compare is no pass.
    const std::string empty = mono("empty.wav", {});
    const RunResult nothing = run(kBinary, {"--levels", "8", path_a, empty});
    EXPECT_EQ(nothing.out, "levels: failed: B has no frames\n");
    EXPECT_EQ(nothing.status, 1);
}

// Bad values and level options without --levels: status 2, one line on the
// error stream, nothing compared.
TEST_F(Levels, RejectsBadOptions)
{
    const std::string a = mono("a.wav", synth(Synth{}, 0.2));
    const std::vector<std::vector<std::string>> bad = {
        {"--levels", "x", a, a},
        {"--levels", "-1", a, a},
        {"--levels", "nan", a, a},
        {"--levels"},
        {"--levels", "8", "--max-delay", "11", a, a},
        {"--levels", "8", "--gain-tolerance", "", a, a},
        {"--levels", "8", "--band-limit", "0", a, a},
        {"--levels", "8", "--levels-floor", "3", a, a},
        {"--levels", "8", "--levels-range", "0", a, a},
        {"--levels", "8", "--delay-tolerance=-2", a, a},
        {"--max-delay", "0.1", "3", a, a},
        {"--levels", "8", a},
    };
    for (const std::vector<std::string>& args : bad) {
        const RunResult result = run(kBinary, args);
        std::string shown;
        for (const std::string& arg : args) {
            shown += arg + " ";
        }
        SCOPED_TRACE(shown);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out.find("levels: delay"), std::string::npos);
        EXPECT_EQ(result.out.find("levels: failed"), std::string::npos);
    }
    const RunResult option = run(kBinary, {"--levels", "8", "--max-delay", "11", a, a});
    EXPECT_EQ(option.err, "spectcmp: --max-delay '11': expected seconds, a number from 0 to 10\n");
    const RunResult alone = run(kBinary, {"--max-delay", "0.1", "3", a, a});
    EXPECT_EQ(alone.err, "spectcmp: the level options need --levels DB\n");
    // The options in both forms are taken.
    EXPECT_EQ(run(kBinary, {"--levels=8", "--max-delay=0.1", "--band-limit", "4000", "--levels-floor=-60",
                            "--levels-range", "40", a, a}).status, 0);
}

// The cells as the comparison gives them, for a picture of the
// differences: a full-scale sine reads 0 dB in its band, and a tone added
// to B marks cells beyond the tolerance in that band, at its time only.
TEST_F(Levels, GivesEveryCellThroughItsSink)
{
    std::vector<double> sine(kRate);
    for (std::size_t i = 0; i < sine.size(); ++i) {
        sine[i] = 32767.0 / 32768.0 * std::sin(2 * M_PI * 1000 * static_cast<double>(i) / kRate);
    }
    const std::vector<double> a = synth(Synth{});
    std::vector<double> b = a;
    for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] += tone(static_cast<double>(i) / kRate, 1.3, 1.8);
    }
    struct Cells {
        std::vector<LevelsCell> all;
    };
    auto compare = [&](const std::string& path_a, const std::string& path_b, Cells* cells) {
        LevelsSettings settings;
        settings.tolerance_db = 8;
        LevelsCellSink sink;
        sink.context = cells;
        sink.receive = [](void* context, const LevelsCell& cell) { static_cast<Cells*>(context)->all.push_back(cell); };
        return compare_files(path_a, path_b, settings, sink);
    };
    Cells cells;
    const std::string path = mono("sine.wav", sine);
    const LevelsResult same = compare(path, path, &cells);
    EXPECT_TRUE(same.passed);
    ASSERT_EQ(static_cast<std::int64_t>(cells.all.size()), same.windows * same.bands);
    for (const LevelsCell& cell : cells.all) {
        if (cell.time_s < 0.05 || cell.time_s > 0.95) {
            continue;
        }
        if (std::fabs(cell.band_hz - 1000) < 1) {
            EXPECT_NEAR(cell.level_a_db, 0.0, 0.05) << cell.time_s;
        } else {
            EXPECT_LT(cell.level_a_db, -30.0) << cell.band_hz << " Hz";
        }
    }

    Cells toned;
    const LevelsResult result = compare(mono("a.wav", a), mono("tone.wav", b), &toned);
    EXPECT_EQ(result.kind, kLevelsTone);
    EXPECT_EQ(std::string(levels_kind_name(result.kind)), "tone");
    int over = 0;
    for (const LevelsCell& cell : toned.all) {
        if (cell.over) {
            ++over;
            EXPECT_LE(std::fabs(std::log10(cell.band_hz / 1000)), 0.1 + 1e-9) << cell.band_hz;
            EXPECT_GE(cell.time_s, 1.3 - 0.1);
            EXPECT_LE(cell.time_s, 1.8 + 0.1);
            EXPECT_TRUE(cell.counted);
        }
    }
    EXPECT_GT(over, 20);
}

// A stop request ends the comparison within 64 windows of it, with
// `stopped` and no verdict; one made before it starts, before any cell.
TEST_F(Levels, EndsSoonAfterAStopRequest)
{
    const std::string path = mono("a.wav", synth(Synth{}));
    struct Cells {
        std::int64_t received = 0;
        std::atomic<bool> stop{false};
        std::int64_t stop_after = -1;  // cells
    };
    auto compare = [&](Cells* cells) {
        LevelsCellSink sink;
        sink.context = cells;
        sink.receive = [](void* context, const LevelsCell&) {
            Cells* c = static_cast<Cells*>(context);
            if (++c->received == c->stop_after) {
                c->stop = true;
            }
        };
        return compare_files(path, path, LevelsSettings{}, sink, &cells->stop);
    };
    Cells whole;
    const LevelsResult full = compare(&whole);
    EXPECT_TRUE(full.passed);
    EXPECT_FALSE(full.stopped);
    ASSERT_GT(full.windows, 100);
    ASSERT_EQ(whole.received, full.windows * full.bands);

    Cells early;
    early.stop_after = 1;
    const LevelsResult stopped = compare(&early);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.passed);
    EXPECT_LE(early.received, (64 + 8) * full.bands) << "of " << whole.received;

    Cells before;
    before.stop = true;
    const LevelsResult at_once = compare(&before);
    EXPECT_TRUE(at_once.stopped);
    EXPECT_EQ(before.received, 0);
}

// A float file's values that are no number count as 0, and values far
// beyond full scale read loud: the comparison ends with its lines, never
// on undefined arithmetic.
TEST_F(Levels, TakesNoNumberInAFloatFileAsZero)
{
    const std::vector<double> a = synth(Synth{}, 1.0);
    const std::string path_a = mono("a.wav", a);
    const std::string path_b = dir_.path("b.wav");
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path_b.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<float> values(a.begin(), a.end());
    for (std::size_t i = 20000; i < 22000; ++i) {
        values[i] = i % 2 ? NAN : INFINITY;
    }
    sf_writef_float(file, values.data(), static_cast<sf_count_t>(values.size()));
    sf_close(file);
    // 45 ms of zeros: at most 20 dB down (the range), smoothed over 100 ms.
    const RunResult result = run(kBinary, {"--levels", "5", path_a, path_b});
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_NE(result.out.find("levels: failed: B is silent from 0.4"), std::string::npos) << result.out;

    // Values near the float limit overflow the spectrum: B reads far
    // louder, not as the NaN of two infinite levels' difference.
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = (i / 50) % 2 ? 3e38f : -3e38f;
    }
    const std::string huge = dir_.path("huge.wav");
    file = sf_open(huge.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    sf_writef_float(file, values.data(), static_cast<sf_count_t>(values.size()));
    sf_close(file);
    const RunResult loud = run(kBinary, {"--levels", "8", path_a, huge});
    EXPECT_EQ(loud.status, 1) << loud.out;
    EXPECT_NE(loud.out.find("levels: gain 20.00 dB"), std::string::npos) << loud.out;  // the range's 20 dB
    EXPECT_EQ(loud.out.find("nan"), std::string::npos) << loud.out;
}

// The drift's line through the stretches' delays: a stretch that locked
// onto a repeat of the music (a note of 0.3 s away) is left out, and the
// others give the speed's change of 1%; two points give their own line.
TEST(DriftFit, LeavesOutAStretchThatLockedOntoARepeat)
{
    const int rate = 44100;
    auto at = [&](double t) { return DelayPoint{t, -0.0099 * t * rate}; };
    std::vector<DelayPoint> points = {at(1.95), at(4.7), at(7.5)};
    points[1].delay_frames -= 0.3 * rate;
    const DriftFit fit = fit_drift(points, rate);
    ASSERT_TRUE(fit.fitted);
    EXPECT_NEAR(100 * fit.slope, -0.99, 0.01);
    EXPECT_EQ(fit.used, 2);
    EXPECT_EQ(fit.left_out, 1);
    EXPECT_LE(fit.residual, 1e-6);

    const DriftFit two = fit_drift({at(1), at(3)}, rate);
    EXPECT_NEAR(100 * two.slope, -0.99, 1e-9);
    EXPECT_EQ(two.left_out, 0);
    EXPECT_FALSE(fit_drift({at(1)}, rate).fitted);
}

}  // namespace
