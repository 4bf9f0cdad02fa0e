// The default build against the reference build, whose comparison runs every
// block through DFT, rebuilds every mean and reads 32 values per request:
// on generated files of many formats, channel counts and lengths, with and
// without a length tolerance, both must print the same bytes and end with
// the same status, on each vector path
// (an instance per path, skipped where the processor lacks it).

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "numeric/vector_path.h"
#include "support.h"
#include "vector_paths.h"

namespace {

const std::string kFast = SPECTCMP_BINARY;
const std::string kReference = SPECTCMP_REFERENCE_BINARY;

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

void PrintTo(const Format& format, std::ostream* os) { *os << format.name; }

// Tones under a slowly changing envelope plus noise: scores that wander
// between 0 and 32, with bins close to the threshold now and then.
Samples signal(int values, double level, std::mt19937& generator)
{
    std::normal_distribution<double> noise(0.0, level * 0.2);
    Samples s(static_cast<std::size_t>(values));
    for (int n = 0; n < values; ++n) {
        const double envelope = 0.5 + 0.5 * std::sin(n / 700.0);
        const double v = level * envelope *
                             (std::sin(n * 0.31) + 0.5 * std::sin(n * 1.7) + 0.25 * std::sin(n * 2.9)) +
                         noise(generator);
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
             Samples b(32, 0);
             b[0] = 101;
             return b;
         })},
        {"block totals of 3232 / 32", repeated(120, [](int b) {
             Samples v(32, 3);
             for (int k = 0; k < 5; ++k) {
                 v[static_cast<std::size_t>(k + b % 7)] = 4;
             }
             return v;
         })},
        {"bin 8 a few millionths below 101", repeated(120, [](int) {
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
             if (b % 45 == 44) {
                 v[3] = 7;
             }
             return v;
         })},
        {"a loud bin on the threshold under unseen noise", repeated(150, [&generator](int) {
             return loud_threshold_block_under_noise(generator);
         })},
        {"every bin on the threshold, every block new, sparse", threshold_stream(200, false, 8)},
        {"every bin on the threshold, every block new, dense", threshold_stream(200, true, 9)},
        {"100 and 102 in turn", repeated(120, [](int b) {
             Samples v(32, 0);
             v[0] = static_cast<short>(b % 2 ? 100 : 102);
             v[5] = static_cast<short>(b % 3 ? 60 : -60);
             return v;
         })},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        Samples late = input.values;
        std::fill(late.end() - 32 * 40, late.end(), 0);  // a silent end: the attempt fails late
        for (const int channels : {1, 2}) {
            const std::string a = dir.path("a.wav");
            const std::string b = dir.path("b.wav");
            const std::string c = dir.path("late.wav");
            write_sound(a, input.values, channels);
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
    const Samples a = signal(2 * 8000 * 2, 3000.0, generator);
    Samples quieter = a;
    for (short& v : quieter) {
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
    EXPECT_TRUE(passes && fails) << "the margins tried reach both verdicts";
}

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

INSTANTIATE_TEST_SUITE_P(Formats, ReferenceAgreement,
                         ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::ValuesIn(kAllVectorPaths)),
                         format_and_path_name);
INSTANTIATE_TEST_SUITE_P(Paths, ReferenceAgreementOnTheThreshold, ::testing::ValuesIn(kAllVectorPaths),
                         vector_path_test_name);
INSTANTIATE_TEST_SUITE_P(Paths, ReferenceAgreementAtEveryMargin, ::testing::ValuesIn(kAllVectorPaths),
                         vector_path_test_name);

}  // namespace
