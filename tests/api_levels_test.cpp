// The level comparison through spectcmp_run: on files and on buffers of
// each sample type, beside the score and alone, held to what spectcmp
// --levels prints for the same files; its options' errors; and the sizes
// of 1.2's options and result, which must still work.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "spectcmp.h"
#include "support.h"

namespace {

// Checks the level comparison by giving pairs of sounds in several forms and asking for the same
// facts from each. Tones made in memory are written as WAV files by the fixture and also passed as
// 16-bit, float and double buffers; most calls go through call_levels, and the results are held to
// the program's printed lines or to each other byte by byte. Sounds hold bare pointers to paths
// and values, so the strings and vectors behind them must outlive the calls.
constexpr int kRate = 44100;

// Two seconds of three tones with a pause, at `gain` of the reference.
std::vector<short> tones(double gain)
{
    std::vector<short> v(2 * kRate);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double on = t < 0.9 || t > 1.2 ? 1.0 : 0.0;
        const double x = 0.2 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 1000 * t) +
                         0.05 * std::sin(2 * M_PI * 3150 * t);
        // The three amplitudes add up to 0.35, so at gain 1 no value goes beyond 32767 * 0.35,
        // about 11468, and the cast to short cannot overflow.
        v[i] = static_cast<short>(std::lround(32767 * gain * on * x));
    }
    return v;
}

// Sets the tolerance of the level comparison and whether the score is left out; strict, the rates
// and the other tolerances stay as the initializer has them.
spectcmp_options level_options(double tolerance, bool alone)
{
    spectcmp_options o = SPECTCMP_OPTIONS_INIT;
    o.levels = 1;
    o.levels_alone = alone ? 1 : 0;
    o.levels_tolerance_db = tolerance;
    return o;
}

// Keeps the pointer and not the text: path must live until the comparison is done.
spectcmp_sound file_sound(const std::string& path)
{
    spectcmp_sound s = SPECTCMP_SOUND_INIT;
    s.path = path.c_str();
    return s;
}

// The values of `v` as a buffer of `type` (kept in `store`).
spectcmp_sound buffer_sound(const std::vector<short>& v, int type, std::vector<unsigned char>* store)
{
    spectcmp_sound s = SPECTCMP_SOUND_INIT;
    s.channels = 1;
    s.length = v.size();
    s.sample_type = type;
    // 16-bit values are used in place and store stays untouched, so here the sound depends on v;
    // for the other types it depends on store.
    if (type == SPECTCMP_INT16) {
        s.values = v.data();
        return s;
    }
    store->resize(v.size() * (type == SPECTCMP_FLOAT32 ? sizeof(float) : sizeof(double)));
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (type == SPECTCMP_FLOAT32) {
            // Dividing by 32768, a power of two, is exact in a float for 16-bit values: 16384
            // becomes 0.5. The buffers of the three types thus hold the same sound, and their
            // results can be compared byte by byte.
            reinterpret_cast<float*>(store->data())[i] = static_cast<float>(v[i] / 32768.0);
        } else {
            reinterpret_cast<double*>(store->data())[i] = v[i] / 32768.0;
        }
    }
    s.values = store->data();
    return s;
}

// The return code tells whether the call could be made, result.status how the pair did; both are
// needed to judge a call.
struct LevelsCall {
    int code = 0;
    spectcmp_result result{};
};

LevelsCall call_levels(int margin, const spectcmp_sound& a, const spectcmp_sound& b, const spectcmp_options& o)
{
    LevelsCall r;
    r.code = spectcmp_run(margin, &a, &b, &o, nullptr, nullptr, &r.result, sizeof r.result, nullptr, 0);
    return r;
}

// The "levels: gain" and last lines spectcmp prints for the pair.
std::string cli_line(const RunResult& cli, const std::string& start)
{
    std::string found;
    std::size_t at = 0;
    // Reads complete lines: text after the last newline is not looked at. Of several lines with
    // the same start the last one is returned, and an empty string if there is none.
    for (std::size_t end; (end = cli.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = cli.out.substr(at, end - at);
        if (line.compare(0, start.size(), start) == 0) {
            found = line;
        }
    }
    return found;
}

class ApiLevels : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_sound(reference, tones(1.0), 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
        write_sound(copy, tones(1.0), 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
        write_sound(quieter, tones(0.5), 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
        // The same values under another rate, so that this file differs from the reference in its
        // rate alone.
        write_sound(other_rate, tones(1.0), 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000);
    }
    // Must stay above the paths: members are initialized in the order of their declaration, and
    // the paths are made from dir.
    TempDir dir;
    const std::string reference = dir.path("a.wav");
    const std::string copy = dir.path("copy.wav");
    const std::string quieter = dir.path("quieter.wav");
    const std::string other_rate = dir.path("48k.wav");
};

// Each case on files, then on buffers of the same values in each sample
// type: the same facts, and for files what spectcmp prints.
TEST_F(ApiLevels, FilesAndBuffersGiveWhatSpectcmpPrints)
{
    const struct {
        const char* name;
        const std::string* b;
        // Repeats the gain the file at b was made with; it gives the buffers and the expected
        // level, 20 * log10(0.5) = -6.02 dB for the quieter file.
        double gain;  // of B's values
        int margin;   // -1: the level comparison alone
        int status;
        spectcmp_outcome outcome;
        int kind;
    } cases[] = {
        {"a copy, with the score", &copy, 1.0, 0, 0, SPECTCMP_PASSED, SPECTCMP_LEVELS_PASSED},
        {"a copy, alone", &copy, 1.0, -1, 0, SPECTCMP_PASSED, SPECTCMP_LEVELS_PASSED},
        {"-6 dB, alone", &quieter, 0.5, -1, 1, SPECTCMP_FAILED, SPECTCMP_LEVELS_GAIN},
        // The score passes at 32; the pair fails on its levels.
        {"-6 dB, with the score", &quieter, 0.5, 32, 1, SPECTCMP_PASSED, SPECTCMP_LEVELS_GAIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool alone = c.margin < 0;
        const spectcmp_options o = level_options(8, alone);
        // Alone, the margin handed over is 99, and the attempts checked below must be 0: the score
        // did not run.
        const LevelsCall file = call_levels(alone ? 99 : c.margin, file_sound(reference), file_sound(*c.b), o);
        ASSERT_EQ(file.code, SPECTCMP_OK) << file.result.error_text;
        const spectcmp_levels_result& l = file.result.levels;
        // status covers the pair as a whole, while outcome is the score's when there is one. In
        // the last case the score passes and the levels fail: outcome SPECTCMP_PASSED, status 1.
        EXPECT_EQ(file.result.status, c.status);
        EXPECT_EQ(file.result.outcome, c.outcome);
        EXPECT_EQ(l.ran, 1);
        EXPECT_EQ(l.passed, c.status == 0 ? 1 : 0);
        EXPECT_EQ(l.kind, c.kind);
        EXPECT_EQ(l.delay_frames, 0);
        EXPECT_EQ(l.rate, kRate);
        EXPECT_EQ(l.channels, 1);
        EXPECT_NEAR(l.gain_db, 20 * std::log10(c.gain), 0.02);
        EXPECT_EQ(file.result.attempts, alone ? 0 : 1);
        EXPECT_EQ(file.result.info_b.sample_rate, kRate);

        std::vector<std::string> args = {"--levels", "8"};
        if (!alone) {
            args.push_back(std::to_string(c.margin));
        }
        args.push_back(reference);
        args.push_back(*c.b);
        const RunResult cli = run(SPECTCMP_BINARY, args);
        EXPECT_EQ(cli.status, c.status);
        char gain[128];
        // Adding 0.0 turns a negative zero, which printf would write as -0.00, into a plain one.
        std::snprintf(gain, sizeof gain, "levels: gain %.2f dB (tolerance 1.50 dB)", l.gain_db + 0.0);
        EXPECT_EQ(cli_line(cli, "levels: gain"), gain);
        const std::string verdict = c.status == 0 ? "levels: passed" : std::string("levels: failed: ") + l.summary;
        EXPECT_EQ(cli_line(cli, "levels: passed").empty() ? cli_line(cli, "levels: failed") : "levels: passed",
                  verdict);
        // With the score beside it, the verdict is the score's line, even in the case where the
        // levels fail.
        if (alone) {
            EXPECT_EQ(std::string(file.result.verdict), verdict);
        } else {
            EXPECT_EQ(std::string(file.result.verdict).rfind("passed on drop", 0), 0u) << file.result.verdict;
        }
        if (c.kind == SPECTCMP_LEVELS_GAIN) {
            EXPECT_STREQ(l.kind_name, "gain");
            EXPECT_NE(std::string(l.summary).find("quieter"), std::string::npos) << l.summary;
        } else {
            EXPECT_STREQ(l.kind_name, "passed");
            EXPECT_STREQ(l.summary, "");
        }

        const std::vector<short> va = tones(1.0);
        const std::vector<short> vb = tones(c.gain);
        for (int type : {SPECTCMP_INT16, SPECTCMP_FLOAT32, SPECTCMP_FLOAT64}) {
            SCOPED_TRACE("buffers of type " + std::to_string(type));
            std::vector<unsigned char> store_a, store_b;
            // Buffers carry no rate of their own, so the options have to give it.
            spectcmp_options with_rates = o;
            with_rates.rate_a = kRate;
            with_rates.rate_b = kRate;
            const LevelsCall buffers =
                call_levels(alone ? 99 : c.margin, buffer_sound(va, type, &store_a), buffer_sound(vb, type, &store_b),
                           with_rates);
            ASSERT_EQ(buffers.code, SPECTCMP_OK) << buffers.result.error_text;
            EXPECT_EQ(buffers.result.status, c.status);
            EXPECT_EQ(buffers.result.outcome, c.outcome);
            EXPECT_EQ(std::memcmp(&buffers.result.levels, &l, sizeof l), 0) << "the facts differ from the files'";
            EXPECT_EQ(buffers.result.info_a.sample_rate, 0);  // a buffer's
        }
    }
}

TEST_F(ApiLevels, MismatchedAndMissingInputsFailAsSpectcmpSaysSo)
{
    const spectcmp_options alone = level_options(8, true);
    const LevelsCall rates = call_levels(0, file_sound(reference), file_sound(other_rate), alone);
    ASSERT_EQ(rates.code, SPECTCMP_OK);
    EXPECT_EQ(rates.result.status, 1);
    EXPECT_EQ(rates.result.outcome, SPECTCMP_MISMATCHED);
    EXPECT_EQ(rates.result.levels.kind, SPECTCMP_LEVELS_MISMATCHED);
    EXPECT_STREQ(rates.result.levels.summary, "mismatched: sample rates differ: 44100 Hz and 48000 Hz");
    EXPECT_STREQ(rates.result.verdict, "levels: failed: mismatched: sample rates differ: 44100 Hz and 48000 Hz");
    const RunResult cli = run(SPECTCMP_BINARY, {"--levels", "8", reference, other_rate});
    EXPECT_EQ(cli.status, 1);
    // The verdict is the program's whole output here, not one line among others.
    EXPECT_EQ(cli.out, std::string(rates.result.verdict) + "\n");

    // Beside the score: the score's outcome, and the pair fails.
    const LevelsCall beside = call_levels(0, file_sound(reference), file_sound(other_rate), level_options(8, false));
    EXPECT_EQ(beside.result.status, 1);
    EXPECT_EQ(beside.result.levels.kind, SPECTCMP_LEVELS_MISMATCHED);
    // strict is not set, and the score is still tried on sounds of different rates.
    EXPECT_GT(beside.result.attempts, 0);

    // Buffers' rates are the options'.
    const std::vector<short> v = tones(1.0);
    spectcmp_sound buffer = SPECTCMP_SOUND_INIT;
    buffer.values = v.data();
    buffer.length = v.size();
    buffer.channels = 1;
    spectcmp_options rated = alone;
    rated.rate_a = kRate;
    rated.rate_b = 48000;
    // The same buffer stands on both sides: the mismatch can come from the two rates alone.
    const LevelsCall buffers = call_levels(0, buffer, buffer, rated);
    EXPECT_EQ(buffers.result.outcome, SPECTCMP_MISMATCHED);
    EXPECT_STREQ(buffers.result.levels.summary, "mismatched: sample rates differ: 44100 Hz and 48000 Hz");

    const std::string missing = dir.path("missing.wav");
    const LevelsCall absent = call_levels(0, file_sound(reference), file_sound(missing), alone);
    // A file that cannot be opened is reported in the result, with outcome and error_input, while
    // the return code remains SPECTCMP_OK.
    ASSERT_EQ(absent.code, SPECTCMP_OK);
    EXPECT_EQ(absent.result.status, 1);
    EXPECT_EQ(absent.result.outcome, SPECTCMP_OPEN_ERROR);
    EXPECT_EQ(absent.result.error_input, 'B');
    EXPECT_EQ(absent.result.levels.kind, SPECTCMP_LEVELS_UNREADABLE);
    const RunResult cli_absent = run(SPECTCMP_BINARY, {"--levels", "8", reference, missing});
    EXPECT_EQ(cli_absent.out, std::string(absent.result.verdict) + "\n");
}

TEST_F(ApiLevels, OptionsThatCannotBeAppliedGetTheirCodes)
{
    const std::vector<short> v = tones(1.0);
    spectcmp_sound buffer = SPECTCMP_SOUND_INIT;
    buffer.values = v.data();
    buffer.length = v.size();
    buffer.channels = 1;
    const spectcmp_sound file = file_sound(reference);
    // Each row has one thing wrong: a changed option, or in the last row buffers whose rates were
    // not set. The text in says therefore belongs to that one fault. The lambdas capture nothing,
    // which lets them convert to plain function pointers.
    const struct {
        const char* name;
        void (*change)(spectcmp_options*);
        bool buffers;
        const char* says;
    } bad[] = {
        {"alone without levels", [](spectcmp_options* o) { o->levels = 0; }, false, "levels_alone needs levels"},
        {"a negative tolerance", [](spectcmp_options* o) { o->levels_tolerance_db = -1; }, false, "levels_tolerance_db"},
        {"a tolerance that is no number", [](spectcmp_options* o) { o->levels_tolerance_db = std::nan(""); }, false,
         "levels_tolerance_db"},
        {"a gain tolerance beyond 200", [](spectcmp_options* o) { o->gain_tolerance_db = 201; }, false,
         "gain_tolerance_db"},
        {"a floor above 0", [](spectcmp_options* o) { o->levels_floor_dbfs = 3; }, false, "levels_floor_dbfs"},
        {"a delay tolerance without its check", [](spectcmp_options* o) { o->delay_tolerance_s = 0.1; }, false,
         "needs check_delay"},
        {"a buffer without its rate", [](spectcmp_options*) {}, true,
         "input A is a buffer: the level comparison needs its sample rate (rate_a)"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        spectcmp_options o = level_options(8, true);
        c.change(&o);
        const LevelsCall r = c.buffers ? call_levels(0, buffer, buffer, o) : call_levels(0, file, file, o);
        EXPECT_EQ(r.code, SPECTCMP_ERROR_OPTIONS);
        // 2 marks a call that was refused, against 1 for a pair that fails.
        EXPECT_EQ(r.result.status, 2);
        EXPECT_EQ(r.result.levels.ran, 0);
        EXPECT_NE(std::string(r.result.error_text).find(c.says), std::string::npos) << r.result.error_text;
    }
    // spectcmp_compare_with makes no level comparison: it refuses one.
    const spectcmp_input in{reference.c_str(), nullptr, 0, 0};
    const spectcmp_options o = level_options(8, false);
    spectcmp_result result;
    EXPECT_EQ(spectcmp_compare_with(0, &in, &in, &o, nullptr, nullptr, &result, sizeof result), SPECTCMP_ERROR_OPTIONS);
}

// Calls at once on many threads (FFTW's planner and libsndfile's opens are
// shared) give what one call gives.
TEST_F(ApiLevels, ManyThreadsAtOnceGiveWhatOneGives)
{
    const std::vector<short> v = tones(0.5);
    spectcmp_sound buffer = SPECTCMP_SOUND_INIT;
    buffer.values = v.data();
    buffer.length = v.size();
    buffer.channels = 1;
    spectcmp_options o = level_options(8, true);
    o.rate_a = o.rate_b = kRate;
    const spectcmp_sound file = file_sound(reference);
    const LevelsCall want = call_levels(0, file, buffer, o);
    ASSERT_EQ(want.result.levels.kind, SPECTCMP_LEVELS_GAIN);
    // Sized before the threads start: each writes its own element, so they need no lock, and the
    // vector does not move its storage under them.
    std::vector<LevelsCall> got(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t) {
        // t is copied, as the loop changes it while the threads run; the rest is taken by
        // reference and lives until they are joined.
        threads.emplace_back([&, t] { got[t] = call_levels(0, file, buffer, o); });
    }
    // Must come before got is read, and before the vector of threads goes: destroying a thread
    // that is still joinable ends the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const LevelsCall& call : got) {
        EXPECT_EQ(call.code, SPECTCMP_OK);
        EXPECT_EQ(std::memcmp(&call.result.levels, &want.result.levels, sizeof want.result.levels), 0);
        EXPECT_STREQ(call.result.verdict, want.result.verdict);
    }
}

// A program built against 1.2's header passes its smaller options and
// result: both work, and nothing is written past that result.
TEST_F(ApiLevels, TheSizesOfOneTwoStillWork)
{
    const std::size_t old_result = offsetof(spectcmp_result, levels);
    // Full size, though the call is told of less, so that a write past old_result lands in the
    // fill and is seen.
    std::vector<unsigned char> bytes(sizeof(spectcmp_result), 0x5a);
    spectcmp_options old = SPECTCMP_OPTIONS_INIT;
    // size tells the library where the caller's options end, here before levels.
    old.size = offsetof(spectcmp_options, levels);
    old.strict = 1;
    const spectcmp_sound a = file_sound(reference);
    const spectcmp_sound b = file_sound(quieter);
    auto* result = reinterpret_cast<spectcmp_result*>(bytes.data());
    ASSERT_EQ(spectcmp_run(32, &a, &b, &old, nullptr, nullptr, result, old_result, nullptr, 0), SPECTCMP_OK);
    EXPECT_EQ(result->status, 0);
    for (std::size_t i = old_result; i < bytes.size(); ++i) {
        ASSERT_EQ(bytes[i], 0x5a) << "byte " << i << " of the result was written";
    }
    // Half of the level facts' room: as much of them as fits.
    const spectcmp_options o = level_options(8, true);
    std::fill(bytes.begin(), bytes.end(), 0x5a);
    // Cuts the facts off just before summary; kind lies in front of it and can still be read.
    const std::size_t part = old_result + offsetof(spectcmp_levels_result, summary);
    ASSERT_EQ(spectcmp_run(0, &a, &b, &o, nullptr, nullptr, result, part, nullptr, 0), SPECTCMP_OK);
    EXPECT_EQ(result->status, 1);
    EXPECT_EQ(result->levels.kind, SPECTCMP_LEVELS_GAIN);
    EXPECT_EQ(bytes[part], 0x5a);
}

}  // namespace
