// The default build against the reference build, whose comparison runs every
// block through DFT, rebuilds every mean and reads 32 values per request:
// on generated files of many formats, channel counts and lengths, with and
// without a length tolerance, both must print the same bytes and end with
// the same status, on each vector path
// (an instance per path, skipped where the processor lacks it).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "numeric/dft.h"
#include "numeric/vector_path.h"
#include "support.h"
#include "vector_paths.h"

namespace {

// Both paths come from macros the build must define as string literals. Only this binary is
// started with a forced vector path; the reference runs with plain run().
const std::string kFast = SPECTCMP_BINARY;
const std::string kReference = SPECTCMP_REFERENCE_BINARY;

// max_channels is the most channels a file of this format is written with. A case that draws more
// falls back to 2 instead of being dropped.
struct Format {
    const char* name;
    int format;
    int max_channels;
};

const Format kFormats[] = {
    {"wav-pcm8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 64},
    {"wav-pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 64},
    {"wav-pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 64},
    {"wav-float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 64},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8},
    {"ogg-vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Format. Without it, a failing parameter would be shown as raw bytes.
void PrintTo(const Format& format, std::ostream* os) { *os << format.name; }

// Tones under a slowly changing envelope plus noise: scores that wander
// between 0 and 32, with bins close to the threshold now and then.
Samples signal(int values, double level, std::mt19937& generator)
{
    std::normal_distribution<double> noise(0.0, level * 0.2);
    Samples s(static_cast<std::size_t>(values));
    for (int n = 0; n < values; ++n) {
        // The envelope moves between 0 and 1 and repeats about every 4400 values (2 * pi * 700),
        // so one file holds both near-silent and loud stretches.
        const double envelope = 0.5 + 0.5 * std::sin(n / 700.0);
        const double v = level * envelope *
                             (std::sin(n * 0.31) + 0.5 * std::sin(n * 1.7) + 0.25 * std::sin(n * 2.9)) +
                         noise(generator);
        // The clamp must come before the cast, because converting a double outside the range of
        // short is undefined. The cast then drops the fraction towards zero.
        s[static_cast<std::size_t>(n)] = static_cast<short>(std::fmax(-32768.0, std::fmin(32767.0, v)));
    }
    return s;
}

// The default build on `path`, forced through SPECTCMP_VECTOR_PATH.
RunResult run_on_path(VectorPath path, const std::vector<std::string>& args)
{
    RunOptions options;
    options.environment = {std::string("SPECTCMP_VECTOR_PATH=") + vector_path_name(path)};
    return run_with(kFast, args, options);
}

// Rounds down to whole frames: 100 values at 3 channels give 99, and fewer values than channels
// give 0. channels must not be 0.
std::size_t round_to(std::size_t n, int channels) { return n - n % static_cast<std::size_t>(channels); }

class ReferenceAgreement : public ::testing::TestWithParam<std::tuple<Format, VectorPath>> {};

TEST_P(ReferenceAgreement, SameOutputAndStatusAsTheReferenceBuild)
{
    const Format& format = std::get<0>(GetParam());
    const VectorPath path = std::get<1>(GetParam());
    SKIP_UNLESS_SUPPORTED(path);
    TempDir dir;
    std::mt19937 generator(static_cast<unsigned>(format.format));
    const int channel_choices[] = {1, 1, 1, 1, 2, 2, 4, 8, 3, 5, 6, 7, 64};
    const int block_choices[] = {0, 1, 31, 32, 33, 34, 40, 90};
    const int margins[] = {-1, 0, 1, 3, 1000};
    auto pick = [&generator](auto& choices) {
        const std::size_t n = std::size(choices);
        return choices[std::uniform_int_distribution<std::size_t>(0, n - 1)(generator)];
    };

    for (int c = 0; c < 30; ++c) {
        int channels = pick(channel_choices);
        if (channels > format.max_channels) {
            channels = 2;
        }
        const int blocks = pick(block_choices);
        const int partial = std::uniform_int_distribution<int>(0, 31)(generator);
        const int delay = std::uniform_int_distribution<int>(0, 9)(generator);
        const int variant = c % 5;  // how file B differs from file A
        const int margin = pick(margins);

        Samples a = signal(blocks * 32 + partial, c % 2 ? 3000.0 : 600.0, generator);
        Samples b(static_cast<std::size_t>(delay), 77);
        b.insert(b.end(), a.begin(), a.end());
        switch (variant) {
        case 1:  // shorter
            b.resize(b.size() - std::min(b.size(), static_cast<std::size_t>(40 + c)));
            break;
        case 2:  // longer
            b.resize(b.size() + 500, 5);
            break;
        case 3:  // noisier
            for (short& v : b) {
                v = static_cast<short>(v / 2 + (static_cast<int>(generator() % 400) - 200));
            }
            break;
        case 4:  // another signal altogether
            b = signal(static_cast<int>(b.size()), 1500.0, generator);
            break;
        default:  // delayed copy
            break;
        }
        a.resize(round_to(a.size(), channels));
        b.resize(round_to(b.size(), channels));

        const std::string trace = std::string(format.name) + " case " + std::to_string(c) +
                                  ": channels " + std::to_string(channels) + ", " +
                                  std::to_string(a.size()) + " and " + std::to_string(b.size()) +
                                  " values, variant " + std::to_string(variant) + ", margin " +
                                  std::to_string(margin);
        SCOPED_TRACE(trace);
        const std::string path_a = dir.path("a-" + std::to_string(c));
        const std::string path_b = dir.path("b-" + std::to_string(c));
        try {
            write_sound(path_a, a, channels, format.format);
            write_sound(path_b, b, channels, format.format);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        // With a length tolerance (of 1 s: 8,000 frames), a file B that
        // runs out ends the attempt as file A's end does.
        for (const bool tolerance : {false, true}) {
            std::vector<std::string> args = {std::to_string(margin), path_a, path_b};
            if (tolerance) {
                args.insert(args.begin(), {"--length-tolerance", "1"});
            }
            const RunResult reference = run(kReference, args);
            const RunResult fast = run_on_path(path, args);
            EXPECT_EQ(fast.out, reference.out) << (tolerance ? "with" : "without") << " a length tolerance";
            EXPECT_EQ(fast.status, reference.status);
            EXPECT_EQ(fast.err, "");
        }
    }
}

// Inputs built to sit on the threshold in every window, where the default
// build cannot decide from its integer sums and takes the exact spectra,
// compared as file A and as file B, and against a copy that fails late.
class ReferenceAgreementOnTheThreshold : public ::testing::TestWithParam<VectorPath> {};

TEST_P(ReferenceAgreementOnTheThreshold, SameOutputAndStatusAsTheReferenceBuild)
{
    const VectorPath path = GetParam();
    SKIP_UNLESS_SUPPORTED(path);
    TempDir dir;
    std::mt19937 generator(31);
    // Joins the blocks in order, passing each its index, so an input can vary from block to block.
    auto repeated = [](int blocks, auto block_of) {
        Samples values;
        for (int b = 0; b < blocks; ++b) {
            const Samples block = block_of(b);
            values.insert(values.end(), block.begin(), block.end());
        }
        return values;
    };
    const struct {
        const char* name;
        Samples values;
    } inputs[] = {
        {"impulses of 101", repeated(120, [](int) {
             // The period is 32, so any 32 consecutive values hold exactly one 101. A lone impulse
             // has the same magnitude in every DFT bin.
             Samples b(32, 0);
             b[0] = 101;
             return b;
         })},
        {"block totals of 3232 / 32", repeated(120, [](int b) {
             // 32 threes make 96 and five of them raised to 4 make 101. The fours start at b % 7,
             // so they move between blocks while each block's total stays the same.
             Samples v(32, 3);
             for (int k = 0; k < 5; ++k) {
                 v[static_cast<std::size_t>(k + b % 7)] = 4;
             }
             return v;
         })},
        {"bin 8 a few millionths below 101", repeated(120, [](int) {
             // In a window starting on the block, bin 8 turns value 1 by a quarter circle. The
             // 32767 falls wholly in the imaginary part and the exact real part is 101.
             Samples v(32, 0);
             v[0] = 101;
             v[1] = 32767;
             return v;
         })},
        {"a loud bin on the threshold", repeated(120, [](int) { return loud_threshold_block(); })},
        {"the plan's deviation decides", repeated(120, plan_deviation_block)},
        {"impulses of 101, one block in 45 another", repeated(200, [](int b) {
             Samples v(32, 0);
             v[0] = 101;
             // This picks blocks 44, 89, 134 and 179 of the 200, leaving long regular runs between
             // them.
             if (b % 45 == 44) {
                 v[3] = 7;
             }
             return v;
         })},
        {"a loud bin on the threshold under unseen noise", repeated(150, [&generator](int) {
             // The generator is captured by reference, so each block draws fresh noise rather than
             // repeating the first.
             return loud_threshold_block_under_noise(generator);
         })},
        {"100 and 102 in turn", repeated(120, [](int b) {
             Samples v(32, 0);
             // The 100 or 102 alternates every 2 blocks and the sign of the 60 follows a cycle of
             // 3, so the whole pattern repeats every 6.
             v[0] = static_cast<short>(b % 2 ? 100 : 102);
             v[5] = static_cast<short>(b % 3 ? 60 : -60);
             return v;
         })},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        Samples late = input.values;
        // This silences the last 1280 values, so every input must hold at least that many; 120
        // blocks of 32 give 3840.
        std::fill(late.end() - 32 * 40, late.end(), 0);  // a silent end: the attempt fails late
        // The same values are written as mono and then as interleaved stereo, where they make half
        // as many frames. The three file names are reused, so the runs on one set must finish
        // before the next is written.
        for (const int channels : {1, 2}) {
            const std::string a = dir.path("a.wav");
            const std::string b = dir.path("b.wav");
            const std::string c = dir.path("late.wav");
            write_sound(a, input.values, channels);
            // Two silent frames go in front: 2 values in mono, 4 in stereo, which keeps each value
            // in its channel.
            write_sound(b, concat(Samples(static_cast<std::size_t>(2 * channels), 0), input.values), channels);
            write_sound(c, late, channels);
            for (const auto& args : std::vector<std::vector<std::string>>{
                     {"0", a, a}, {"1", a, b}, {"0", b, a}, {"2", a, c}, {"2", c, a}}) {
                const RunResult reference = run(kReference, args);
                const RunResult fast = run_on_path(path, args);
                EXPECT_EQ(fast.out, reference.out) << args[0] << " " << args[1] << " " << args[2];
                EXPECT_EQ(fast.status, reference.status);
            }
        }
    }
}

// A recording and its copy at 0.8 gain, stereo, at every margin from 0 to
// 20: around the margin where the pair stops failing, the two forms must
// agree on every line, at every drop.
class ReferenceAgreementAtEveryMargin : public ::testing::TestWithParam<VectorPath> {};

TEST_P(ReferenceAgreementAtEveryMargin, ACopyAtLowerGain)
{
    const VectorPath path = GetParam();
    SKIP_UNLESS_SUPPORTED(path);
    TempDir dir;
    std::mt19937 generator(8);
    // 32000 values make 16000 stereo frames. The signal is generated as one run, so neighbouring
    // values of it fall alternately left and right.
    const Samples a = signal(2 * 8000 * 2, 3000.0, generator);
    Samples quieter = a;
    for (short& v : quieter) {
        // Scaling by 0.8 cannot leave the range of short, so no clamp is needed. Rounding keeps
        // each value within half a step of the exact product.
        v = static_cast<short>(std::lround(v * 0.8));
    }
    write_sound(dir.path("a.wav"), a, 2);
    write_sound(dir.path("gain.wav"), quieter, 2);
    bool passes = false;
    bool fails = false;
    for (int margin = 0; margin <= 20; ++margin) {
        SCOPED_TRACE("margin " + std::to_string(margin));
        const std::vector<std::string> args = {std::to_string(margin), dir.path("a.wav"), dir.path("gain.wav")};
        const RunResult reference = run(kReference, args);
        const RunResult fast = run_on_path(path, args);
        EXPECT_EQ(fast.out, reference.out);
        EXPECT_EQ(fast.status, reference.status);
        (reference.status == 0 ? passes : fails) = true;
    }
    // The verdicts are taken from the reference status, 0 counting as a pass. If all 21 margins
    // ended alike, the loop would never have crossed the change it is meant to cover.
    EXPECT_TRUE(passes && fails) << "the margins tried reach both verdicts";
}

// What a run must print and end with, found by reading both files as the
// comparison is defined: each attempt opens them with sf_open by their
// names, skips `drop` values of file B with requests of one value, and then
// asks for 32 values at a time, file A first, scoring the windows from DFT.
// A request that comes up short ends the file; with an error that
// libsndfile reports for it, it is the file's read error.
RunResult read_in_requests_of_32(int margin, const std::string& path_a, const std::string& path_b)
{
    RunResult expected;
    std::string& out = expected.out;
    auto error_line = [&out](const char* what, const std::string& path, const char* reason) {
        out += std::string("\nERROR : failed Not able to ") + what + " wav file named '" + path + "' : " + reason +
               "/\n";
    };
    for (int drop = 0; drop <= 9; ++drop) {
        out += checking(margin);
        SF_INFO info_a{};
        SF_INFO info_b{};
        SNDFILE* a = sf_open(path_a.c_str(), SFM_READ, &info_a);
        if (a == nullptr) {
            error_line("open", path_a, sf_strerror(nullptr));
            expected.status = 1;
            return expected;
        }
        SNDFILE* b = sf_open(path_b.c_str(), SFM_READ, &info_b);
        if (b == nullptr) {
            error_line("open", path_b, sf_strerror(nullptr));
            sf_close(a);
            expected.status = 1;
            return expected;
        }
        short block_a[32];
        short block_b[32];
        for (int i = 0; i < drop; ++i) {
            sf_read_short(b, block_b, 1);
        }
        static double history_a[32][32];
        static double history_b[32][32];
        int max_diff = 0;
        int end = 0;  // 1: over the margin, 2: file A ended, 3: the run ends here
        for (long long count = 0; end == 0; ++count) {
            if (sf_read_short(a, block_a, 32) != 32) {
                if (sf_error(a) != SF_ERR_NO_ERROR) {
                    error_line("read", path_a, sf_strerror(a));
                    end = 3;
                } else {
                    out += closing(max_diff, drop);
                    end = 2;
                }
                break;
            }
            if (sf_read_short(b, block_b, 32) != 32) {
                if (sf_error(b) != SF_ERR_NO_ERROR) {
                    error_line("read", path_b, sf_strerror(b));
                } else {
                    out += "failed (length)\n";
                }
                end = 3;
                break;
            }
            const int slot = static_cast<int>(count % 32);
            double imag_a[32] = {};
            double imag_b[32] = {};
            for (int k = 0; k < 32; ++k) {
                history_a[slot][k] = block_a[k];
                history_b[slot][k] = block_b[k];
            }
            DFT(1, 32, history_a[slot], imag_a);
            DFT(1, 32, history_b[slot], imag_b);
            if (count > 31) {
                double mean_a[32] = {};
                double mean_b[32] = {};
                for (int m = 0; m < 32; ++m) {
                    for (int n = 0; n < 32; ++n) {
                        mean_a[n] = history_a[m][n] + mean_a[n];
                        mean_b[n] = history_b[m][n] + mean_b[n];
                    }
                }
                int score_a = 0;
                int score_b = 0;
                for (int n = 0; n < 32; ++n) {
                    score_a += std::abs(static_cast<int>(mean_a[n] / 32.0)) > 100;
                    score_b += std::abs(static_cast<int>(mean_b[n] / 32.0)) > 100;
                }
                out += scores(score_a, score_b);
                max_diff = std::max(max_diff, std::abs(score_a - score_b));
                if (max_diff > margin) {
                    out += early(max_diff, drop, count);
                    end = 1;
                }
            }
        }
        sf_close(a);
        sf_close(b);
        if (end == 3) {
            expected.status = 1;
            return expected;
        }
        if (end == 2 && max_diff <= margin) {
            out += passed(drop);
            expected.status = 0;
            return expected;
        }
    }
    out += "failed\n";
    expected.status = 1;
    return expected;
}

// The values file `path` delivers to requests of 32 values after `drop`
// requests of one value, up to the first request that comes up short.
Samples values_after_skip(const std::string& path, int drop)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Samples values;
    if (file == nullptr) {
        return values;
    }
    short block[32];
    for (int i = 0; i < drop; ++i) {
        sf_read_short(file, block, 1);
    }
    for (sf_count_t got = 32; got == 32;) {
        got = sf_read_short(file, block, 32);
        values.insert(values.end(), block, block + got);
    }
    sf_close(file);
    return values;
}

// `bytes` with `flips` bits flipped and, by `cut`, a stretch taken out or
// the end cut off, all at places drawn from `generator` past the first
// `keep` bytes.
std::string damaged(std::string bytes, std::size_t keep, int flips, int cut, std::mt19937& generator)
{
    auto place = [&](std::size_t size) {
        return keep + std::uniform_int_distribution<std::size_t>(0, size - keep - 1)(generator);
    };
    for (int i = 0; i < flips; ++i) {
        bytes[place(bytes.size())] ^= static_cast<char>(1 << (generator() % 8));
    }
    if (cut == 1) {
        bytes.resize(place(bytes.size()));
    } else if (cut == 2) {
        const std::size_t from = place(bytes.size());
        bytes.erase(from, std::min<std::size_t>(bytes.size() - from, 1 + generator() % 3000));
    }
    return bytes;
}

struct TableCase {
    std::string a;
    std::string b;
    int margin;
};

// Each case through both builds, against what reads of 32 values at a time
// give; how many of those end in a pass and in a read error.
void expect_reads_of_32(const std::vector<TableCase>& cases, int* passes, int* read_errors)
{
    *passes = 0;
    *read_errors = 0;
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.a + " against " + c.b + " at margin " + std::to_string(c.margin));
        const RunResult expected = read_in_requests_of_32(c.margin, c.a, c.b);
        *read_errors += expected.out.find("Not able to read") != std::string::npos;
        *passes += expected.status == 0;
        for (const std::string& binary : {kFast, kReference}) {
            const RunResult got = run(binary, {std::to_string(c.margin), c.a, c.b});
            EXPECT_EQ(got.out, expected.out) << binary;
            EXPECT_EQ(got.status, expected.status) << binary;
        }
    }
}

// Files without a header that libsndfile knows by their names' extensions:
// each run of either build prints and ends with exactly what sf_open of
// their paths and reads of 32 values at a time give.
TEST(ReadsOf32Values, HeaderlessFilesKnownByTheirNames)
{
    TempDir dir;
    std::mt19937 generator(2027);
    const Samples tone = signal(24000, 3000.0, generator);
    const Samples other = signal(24000, 2000.0, generator);
    std::vector<TableCase> cases;
    // Raw VOX, GSM 6.10 and u-law, named as libsndfile expects them.
    const struct {
        const char* name;
        int format;
    } headerless[] = {
        {"tone.vox", SF_FORMAT_RAW | SF_FORMAT_VOX_ADPCM},
        {"TONE.VOX", SF_FORMAT_RAW | SF_FORMAT_VOX_ADPCM},
        {"tone.gsm", SF_FORMAT_RAW | SF_FORMAT_GSM610},
        {"tone.au", SF_FORMAT_RAW | SF_FORMAT_ULAW},
        {"tone.snd", SF_FORMAT_RAW | SF_FORMAT_ULAW},
    };
    for (const auto& h : headerless) {
        const std::string path = dir.path(h.name);
        write_sound(path, tone, 1, h.format);
        const std::string quieter = dir.path(std::string("other-") + h.name);
        write_sound(quieter, other, 1, h.format);
        cases.push_back({path, path, 2});
        cases.push_back({path, quieter, 2});  // every drop compared
    }
    // The same bytes with no extension that names them are refused alike.
    write_bytes(dir.path("tone-vox"), read_file(dir.path("tone.vox")));
    cases.push_back({dir.path("tone-vox"), dir.path("tone.vox"), 2});
    int passes = 0;
    int read_errors = 0;
    expect_reads_of_32(cases, &passes, &read_errors);
    EXPECT_EQ(passes, 5);
}

// FLAC, Ogg Vorbis and WAV files with bytes flipped and cut, as file A, as
// file B and as both: each run of either build prints and ends with
// exactly what reads of 32 values at a time give.
TEST(ReadsOf32Values, DamagedFiles)
{
    TempDir dir;
    std::mt19937 generator(2027);
    std::vector<TableCase> cases;
    const struct {
        const char* name;
        int format;
        int channels;
        int files;
    } damageable[] = {
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 36},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 16},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 10},
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8},
    };
    for (const auto& d : damageable) {
        // Two steady tones: FLAC codes them in few bits, and most damage
        // then makes its decoder lose sync.
        Samples tones(40000);
        for (std::size_t n = 0; n < tones.size(); ++n) {
            tones[n] = static_cast<short>(8000 * std::sin(0.05 * n) + 3000 * std::sin(0.7 * n));
        }
        const std::string stem = std::string(d.name) + "-" + std::to_string(d.channels);
        const std::string whole = dir.path("whole-" + stem + "." + d.name);
        write_sound(whole, tones, d.channels, d.format);
        const std::string bytes = read_file(whole);
        for (int i = 0; i < d.files; ++i) {
            const std::string path = dir.path("damaged-" + stem + "-" + std::to_string(i) + "." + d.name);
            write_bytes(path, damaged(bytes, 100, i % 3 == 1 ? 0 : 1 + i % 7, i % 3, generator));
            // Every window is scored (no margin is exceeded): how each
            // file ends decides.
            cases.push_back({path, whole, 32});
            cases.push_back({whole, path, 32});
            cases.push_back({path, path, 0});
            // Over the margin after the damage, at drop 0 at least.
            if (i % 2 == 0) {
                cases.push_back({whole, path, 2});
            }
            // File A holds what drop 5 reads of the damaged file: drops 0
            // to 4 fail at once, and drop 5 passes only on those values.
            const Samples at_drop_5 = values_after_skip(path, 5);
            if (d.channels == 1 && at_drop_5.size() > 64 * 32) {
                const std::string copy = dir.path("drop-5-of-" + stem + "-" + std::to_string(i) + ".wav");
                write_sound(copy, at_drop_5);
                cases.push_back({copy, path, 0});
            }
        }
    }

    int passes = 0;
    int read_errors = 0;
    expect_reads_of_32(cases, &passes, &read_errors);
    // The table reaches passes, failures and read errors.
    EXPECT_GT(read_errors, 0);
    EXPECT_GT(passes, 0);
    EXPECT_LT(passes, static_cast<int>(cases.size()));
}

// GoogleTest accepts only letters, digits and underscores in these names, so "wav-pcm16" becomes
// "wav_pcm16" before the path name. The names must also be unique within the suite.
std::string format_and_path_name(const ::testing::TestParamInfo<std::tuple<Format, VectorPath>>& info)
{
    std::string name = std::string(std::get<0>(info.param).name) + "_" + vector_path_name(std::get<1>(info.param));
    for (char& ch : name) {
        if (ch == '-') {
            ch = '_';
        }
    }
    return name;
}

// Combine makes one test for each format on each path, so a new entry in kFormats adds a 30-case
// test per vector path.
INSTANTIATE_TEST_SUITE_P(Formats, ReferenceAgreement,
                         ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::ValuesIn(kAllVectorPaths)),
                         format_and_path_name);
INSTANTIATE_TEST_SUITE_P(Paths, ReferenceAgreementOnTheThreshold, ::testing::ValuesIn(kAllVectorPaths),
                         vector_path_test_name);
INSTANTIATE_TEST_SUITE_P(Paths, ReferenceAgreementAtEveryMargin, ::testing::ValuesIn(kAllVectorPaths),
                         vector_path_test_name);

}  // namespace
