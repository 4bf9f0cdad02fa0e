// Every input compared as its user means it, through both programs: float
// and double files at full scale, any channel count as one stream of
// values, pipes, FIFOs and standard input read like the file they carry,
// paths of any length, and output that cannot be written.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "support.h"

namespace {

const std::string kBinaries[] = {SPECTCMP_BINARY, SPECTCMP_REFERENCE_BINARY};

// Tones under a changing envelope plus noise: scores that wander.
Samples recording(int values, unsigned seed)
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

class Inputs : public ::testing::Test {
protected:
    std::string file(const std::string& name, const Samples& values, int channels = 1,
                     int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
    {
        const std::string path = dir_.path(name);
        write_sound(path, values, channels, format);
        return path;
    }

    // A float or double copy as converters write one: each value v as v / 32768.
    std::string float_copy(const std::string& name, const Samples& values, int format)
    {
        std::vector<double> scaled(values.begin(), values.end());
        for (double& x : scaled) {
            x /= 32768.0;
        }
        return write_doubles(name, scaled, format);
    }

    std::string write_doubles(const std::string& name, const std::vector<double>& values,
                              int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT, int channels = 1)
    {
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = channels;
        info.format = format;
        const std::string path = dir_.path(name);
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        if (f == nullptr) {
            ADD_FAILURE() << "cannot write " << name << ": " << sf_strerror(nullptr);
            return path;
        }
        EXPECT_EQ(sf_write_double(f, values.data(), static_cast<sf_count_t>(values.size())),
                  static_cast<sf_count_t>(values.size() - values.size() % static_cast<std::size_t>(channels)));
        sf_close(f);
        return path;
    }

    TempDir dir_;
};

TEST_F(Inputs, FloatAndDoubleCopiesCompareAsTheirOriginalInEveryContainer)
{
    const Samples values = recording(60 * kBlock, 1);
    const std::string original = file("original.wav", values);
    const struct {
        const char* name;
        int format;
    } copies[] = {
        {"wav-float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},   {"wav-double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        {"aiff-float", SF_FORMAT_AIFF | SF_FORMAT_FLOAT}, {"aiff-double", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE},
        {"caf-float", SF_FORMAT_CAF | SF_FORMAT_FLOAT},   {"caf-double", SF_FORMAT_CAF | SF_FORMAT_DOUBLE},
        {"w64-float", SF_FORMAT_W64 | SF_FORMAT_FLOAT},   {"au-float", SF_FORMAT_AU | SF_FORMAT_FLOAT},
        {"au-double", SF_FORMAT_AU | SF_FORMAT_DOUBLE},   {"rf64-float", SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},      {"wav-pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
    };
    for (const std::string& binary : kBinaries) {
        const RunResult itself = run(binary, {"0", original, original});
        ASSERT_EQ(itself.status, 0);
        ASSERT_GT(itself.out.find("scoreA 2"), 0u);  // scores well above 0
        for (const auto& copy : copies) {
            SCOPED_TRACE(testing::Message() << copy.name << ", " << binary);
            const bool floating = (copy.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ||
                                  (copy.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE;
            const std::string path = floating ? float_copy(copy.name, values, copy.format)
                                              : file(copy.name, values, 1, copy.format);
            for (const bool copy_is_a : {true, false}) {
                const RunResult r = copy_is_a ? run(binary, {"0", path, original})
                                              : run(binary, {"0", original, path});
                EXPECT_EQ(r.out, itself.out) << (copy_is_a ? "as file A" : "as file B");
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, "");
            }
        }
    }
}

// Each float or double value x becomes the 16-bit value nearest to 32768 x,
// ties to even, clipped to -32768..32767, NaN as 0. One value off by one
// shows in the scores: each block holds x at index 0 and 31 values that
// bring the block's sum to exactly 101 (blocks 0 to 32) or -101 (blocks 33
// to 64), so that bin 0 just counts in the first window and in the last;
// x one too low loses the first, one too high the last. Three channels
// take values a few at a time through the scalar step (a read of 11 frames
// is 33 values, vectors of 4 and one more): there x at index 0 of blocks 1,
// 4, 7, ...
TEST_F(Inputs, FloatValuesBecomeTheNearestSixteenBitValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        double x;
        int expected;
        int channels;
    } cases[] = {
        {"a tie, to even below", 2.5 / 32768, 2, 1},
        {"a tie, to even above", 3.5 / 32768, 4, 1},
        {"a negative tie", -2.5 / 32768, -2, 1},
        {"just below a tie", 2.4999 / 32768, 2, 1},
        {"three quarters of full scale", 0.75, 24576, 1},
        {"-1, the lowest value", -1.0, -32768, 1},
        {"1, clipped", 1.0, 32767, 1},
        {"far below", -3.0, -32768, 1},
        {"NaN", nan, 0, 1},
        {"infinity", infinity, 32767, 1},
        {"minus infinity", -infinity, -32768, 1},
        {"a tie in three channels, to even above", 3.5 / 32768, 4, 3},
        {"a negative tie in three channels, to even below", -5.5 / 32768, -6, 3},
        {"a tie in three channels, to even below", 4.5 / 32768, 4, 3},
        {"NaN in three channels", nan, 0, 3},
    };
    // The block with `first` at index 0 whose sum is `sum`.
    auto block = [](int first, int sum) {
        std::vector<int> v(kBlock, (sum - first) / (kBlock - 1));
        v[0] = first;
        for (int k = 1, rest = (sum - first) % (kBlock - 1); rest != 0; ++k) {
            v[static_cast<std::size_t>(k)] += rest > 0 ? 1 : -1;
            rest += rest > 0 ? -1 : 1;
        }
        return v;
    };
    auto stream = [&block](int first, int expected) {
        std::vector<int> values;
        for (int b = 0; b < 65; ++b) {
            const std::vector<int> v = block(first, (b <= 32 ? 101 : -101) + first - expected);
            values.insert(values.end(), v.begin(), v.end());
        }
        return values;
    };
    auto sixteen_bit = [this](const std::string& name, const std::vector<int>& values) {
        return file(name, Samples(values.begin(), values.end()));
    };
    for (const auto& c : cases) {
        const std::vector<int> values = stream(c.expected, c.expected);
        const std::string expected = sixteen_bit("expected.wav", values);
        // Whole frames: the part block after the last is never compared.
        std::vector<double> scaled(values.size() + static_cast<std::size_t>(c.channels - 1), 0.0);
        for (std::size_t i = 0; i < values.size(); ++i) {
            scaled[i] = i % kBlock == 0 ? c.x : values[i] / 32768.0;
        }
        for (const int format : {SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_WAV | SF_FORMAT_DOUBLE}) {
            const std::string floating = write_doubles("floating.wav", scaled, format, c.channels);
            for (const std::string& binary : kBinaries) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << ((format & SF_FORMAT_DOUBLE) == SF_FORMAT_DOUBLE
                                                                         ? "double" : "float") << ", " << binary);
                const RunResult r = run(binary, {"0", floating, expected});
                EXPECT_EQ(r.out, run(binary, {"0", expected, expected}).out);
                EXPECT_EQ(r.status, 0);
            }
        }
        // The stream tells a value one off from the right one.
        for (const int off : {-1, 1}) {
            if (c.expected + off < -32768 || c.expected + off > 32767) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << c.name << ", " << off << " off");
            const std::string wrong = sixteen_bit("wrong.wav", stream(c.expected + off, c.expected));
            EXPECT_NE(run(SPECTCMP_BINARY, {"0", wrong, expected}).out, run(SPECTCMP_BINARY, {"0", expected, expected}).out);
        }
    }
}

// Written as doubles: a sine and white noise, full scale.
TEST_F(Inputs, DifferentFloatFilesFail)
{
    const int values = 80 * kBlock;
    std::vector<double> sine(static_cast<std::size_t>(values));
    std::vector<double> noise_values(static_cast<std::size_t>(values));
    std::mt19937 generator(5);
    std::uniform_real_distribution<double> uniform(-0.9, 0.9);
    for (int n = 0; n < values; ++n) {
        sine[static_cast<std::size_t>(n)] = 0.5 * std::sin(2 * 3.141592653589793 * 440.0 * n / 8000.0);
        noise_values[static_cast<std::size_t>(n)] = uniform(generator);
    }
    const std::string a = write_doubles("sine.wav", sine);
    const std::string b = write_doubles("noise.wav", noise_values);
    for (const std::string& binary : kBinaries) {
        SCOPED_TRACE(binary);
        const RunResult r = run(binary, {"0", a, b});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.substr(r.out.size() - 7), "failed\n");
        EXPECT_EQ(run(binary, {"0", a, a}).status, 0);
    }
}

// Lossy codecs deliver full-scale 16-bit values: a good round trip of a
// tone stays within a small margin of its original, and a silent file does not.
TEST_F(Inputs, CompressedFormatsStillComeOutAtFullScale)
{
    const Samples values = recording(120 * kBlock, 2);
    const std::string original = file("original.wav", values);
    const std::string quiet = file("quiet.wav", silence(120 * kBlock));
    const struct {
        const char* name;
        int format;
    } codecs[] = {
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
        {"mpeg.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    };
    for (const auto& codec : codecs) {
        SCOPED_TRACE(codec.name);
        const std::string path = file(codec.name, values, 1, codec.format);
        const RunResult good = run(SPECTCMP_BINARY, {"16", original, path});
        EXPECT_EQ(good.status, 0) << good.out.substr(good.out.size() > 300 ? good.out.size() - 300 : 0);
        EXPECT_EQ(run(SPECTCMP_BINARY, {"16", quiet, path}).status, 1);
    }
}

// The interleaved values of any channel count are one stream, cut into
// blocks of 32 that may span frames: the output is the one-channel file's.
TEST_F(Inputs, AnyChannelCountIsComparedAsOneStreamOfValues)
{
    for (const int channels : {3, 5, 6, 7, 12, 33}) {
        const int values = 45 * kBlock / channels * channels;  // whole frames
        const Samples signal = recording(values, 3);
        const Samples other = recording(values, 4);
        const std::string mono = file("mono.wav", signal);
        const std::string multi = file("multi.wav", signal, channels);
        const std::string different = file("different.wav", other, channels);
        for (const std::string& binary : kBinaries) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << binary);
            const RunResult expected = run(binary, {"0", mono, mono});
            ASSERT_EQ(expected.status, 0);
            const RunResult itself = run(binary, {"0", multi, multi});
            EXPECT_EQ(itself.out, expected.out);
            EXPECT_EQ(itself.status, 0);
            EXPECT_EQ(run(binary, {"0", multi, mono}).out, expected.out);
            const RunResult fails = run(binary, {"0", multi, different});
            EXPECT_EQ(fails.status, 1);
            EXPECT_EQ(fails.err, "");
        }
    }
}

// A file B of several channels is never shifted (libsndfile refuses the
// one-value reads that skip), so all ten attempts compare the same streams.
TEST_F(Inputs, SixChannelFileBDelayedByAFrameGivesTheSameAttemptAtEveryDrop)
{
    const Samples signal = recording(48 * kBlock, 6);
    const std::string a = file("a.wav", signal, 6);
    const std::string b = file("b.wav", concat(Samples(6, 0), signal), 6);
    for (const std::string& binary : kBinaries) {
        SCOPED_TRACE(binary);
        const RunResult r = run(binary, {"0", a, b});
        EXPECT_EQ(r.status, 1);
        const std::size_t second = r.out.find(checking(0), 1);
        ASSERT_NE(second, std::string::npos);
        std::string first_attempt = r.out.substr(0, second);
        std::string expected;
        for (int drop = 0; drop <= 9; ++drop) {
            std::string attempt = first_attempt;
            const std::size_t at = attempt.rfind(" on drop 0");
            attempt.replace(at, 10, " on drop " + std::to_string(drop));
            expected += attempt;
        }
        EXPECT_EQ(r.out, expected + "failed\n");
    }
}

// Pipes, FIFOs, sockets and standard input are read once and compared at
// every drop like the regular file they carry.
TEST_F(Inputs, PipesFifosAndStandardInputGiveTheRegularFilesOutput)
{
    const Samples train = impulse_train(40);
    const std::string a = file("a.wav", train);
    const std::string b = file("b.wav", concat(Samples(3, 1000), train));  // passes at drop 3
    const std::string bytes_a = read_file(a);
    const std::string bytes_b = read_file(b);
    const std::string fifo = dir_.path("b.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    for (const std::string& binary : kBinaries) {
        SCOPED_TRACE(binary);
        const RunResult regular = run(binary, {"1", a, b});
        ASSERT_EQ(regular.status, 0);
        ASSERT_NE(regular.out.find("passed on drop 3\n"), std::string::npos);

        RunOptions stdin_b;
        stdin_b.stdin_pipe = true;
        stdin_b.stdin_bytes = bytes_b;
        const RunResult from_stdin = run_with(binary, {"1", a, "-"}, stdin_b);
        EXPECT_EQ(from_stdin.out, regular.out) << "file B from standard input";
        EXPECT_EQ(from_stdin.status, 0);

        RunOptions socket_b;  // standard input a socket, as inetd or systemd give one
        socket_b.stdin_pipe = true;
        socket_b.stdin_socket = true;
        socket_b.stdin_bytes = bytes_b;
        const RunResult from_socket = run_with(binary, {"1", a, "-"}, socket_b);
        EXPECT_EQ(from_socket.out, regular.out) << "file B from a socket";
        EXPECT_EQ(from_socket.status, 0);

        RunOptions stdin_a;
        stdin_a.stdin_pipe = true;
        stdin_a.stdin_bytes = bytes_a;
        const RunResult a_from_stdin = run_with(binary, {"1", "-", b}, stdin_a);
        EXPECT_EQ(a_from_stdin.out, regular.out) << "file A from standard input";

        // One standard input as both files: a regular file, then a pipe.
        const RunResult itself = run(binary, {"1", b, b});
        RunOptions stdin_file;
        stdin_file.stdin_path = b;
        EXPECT_EQ(run_with(binary, {"1", "-", "-"}, stdin_file).out, itself.out) << "- - < b.wav";
        RunOptions stdin_both;
        stdin_both.stdin_pipe = true;
        stdin_both.stdin_bytes = bytes_b;
        EXPECT_EQ(run_with(binary, {"1", "-", "-"}, stdin_both).out, itself.out) << "cat b.wav | ... - -";

        RunOptions substitution;  // spectcmp 1 a.wav <(cat b.wav)
        substitution.fd3_pipe = true;
        substitution.fd3_bytes = bytes_b;
        const RunResult from_pipe = run_with(binary, {"1", a, "/dev/fd/3"}, substitution);
        EXPECT_EQ(from_pipe.out, regular.out) << "file B from a pipe";
        EXPECT_EQ(from_pipe.status, 0);

        std::thread feeder = feed_fifo(fifo, bytes_b);
        RunOptions limited;
        limited.timeout_seconds = 60;
        const RunResult from_fifo = run_with(binary, {"1", a, fifo}, limited);
        feeder.join();
        EXPECT_EQ(from_fifo.out, regular.out) << "file B from a FIFO";
        EXPECT_EQ(from_fifo.status, 0);
    }
}

// A FIFO as file B of a failing pair is read once for everything the
// comparison does with it: the checks, every attempt and the explanation,
// in spectcmp and in spectcmp-batch; the output is the regular file's.
TEST_F(Inputs, AFifoIsReadOnceForTheChecksTheAttemptsAndTheExplanation)
{
    const std::string a = file("a.wav", impulse_train(40));
    const std::string b = file("b.wav", silence(40 * kBlock));  // fails at every drop
    const std::string fifo = dir_.path("b.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string regular_manifest = dir_.path("regular.tsv");
    const std::string fifo_manifest = dir_.path("fifo.tsv");
    write_bytes(regular_manifest, "4\t" + a + "\t" + b + "\tpair\n");
    write_bytes(fifo_manifest, "4\t" + a + "\t" + fifo + "\tpair\n");
    const std::vector<std::string> checks = {"--strict", "--length-tolerance", "1"};
    const struct {
        std::string binary;
        std::vector<std::string> regular, from_fifo;
    } runs[] = {
        {SPECTCMP_BINARY, {"--explain", "4", a, b}, {"--explain", "4", a, fifo}},
        {SPECTCMP_BATCH_BINARY, {regular_manifest}, {fifo_manifest}},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.binary);
        std::vector<std::string> regular_args = checks, fifo_args = checks;
        regular_args.insert(regular_args.end(), r.regular.begin(), r.regular.end());
        fifo_args.insert(fifo_args.end(), r.from_fifo.begin(), r.from_fifo.end());
        const RunResult regular = run(r.binary, regular_args);
        ASSERT_EQ(regular.status, 1);
        std::thread feeder = feed_fifo(fifo, read_file(b), 20);
        RunOptions limited;
        limited.timeout_seconds = 20;
        const RunResult from_fifo = run_with(r.binary, fifo_args, limited);
        feeder.join();
        // The batch runner's time line aside.
        const auto first_line = [](const std::string& out) { return out.substr(0, out.find('\n')); };
        if (r.binary == SPECTCMP_BINARY) {
            EXPECT_EQ(from_fifo.out, regular.out);
        } else {
            EXPECT_EQ(first_line(from_fifo.out), first_line(regular.out));
            EXPECT_NE(regular.out.find("B is quieter across the band"), std::string::npos) << regular.out;
        }
        EXPECT_EQ(from_fifo.status, 1);
    }
}

// A pipe is copied into TMPDIR: a TMPDIR that cannot hold the copy is
// named, with its path, as the reason the input could not be opened, by
// spectcmp and by spectcmp-batch.
TEST_F(Inputs, ATemporaryFolderThatCannotHoldAPipesCopyIsNamed)
{
    const Samples train = impulse_train(40);
    const std::string a = file("a.wav", train);
    const std::string b = file("b.wav", concat(Samples(3, 1000), train));  // passes at drop 3
    const std::string folder = dir_.path("tmp");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string not_folder = file("not-a-folder", train);
    const std::string manifest = dir_.path("suite.tsv");
    write_bytes(manifest, "1\t" + a + "\t/dev/stdin\tpiped\n");
    const struct {
        const char* name;
        std::string tmpdir;
        const char* error;  // the system's reason, or null: the copy is made
    } cases[] = {
        {"a folder", folder, nullptr},
        {"missing", dir_.path("missing"), "No such file or directory"},
        {"a file", not_folder, "Not a directory"},
        {"empty: as if unset", "", nullptr},
    };
    for (const auto& c : cases) {
        RunOptions piped;
        piped.stdin_pipe = true;
        piped.stdin_bytes = read_file(b);
        piped.environment = {"TMPDIR=" + c.tmpdir};
        const std::string reason = c.error == nullptr ? "" :
            "System error : cannot copy the stream into TMPDIR '" + c.tmpdir + "': " + c.error + ".";
        for (const std::string& binary : kBinaries) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << binary);
            const RunResult r = run_with(binary, {"1", a, "-"}, piped);
            const std::string expected = c.error == nullptr ? run(binary, {"1", a, b}).out
                : checking(1) + "\nERROR : failed Not able to open wav file named '-' : " + reason + "/\n";
            EXPECT_EQ(r.out, expected);
            EXPECT_EQ(r.status, c.error == nullptr ? 0 : 1);
        }
        SCOPED_TRACE(testing::Message() << c.name << ", spectcmp-batch");
        const RunResult batch = run_with(SPECTCMP_BATCH_BINARY, {manifest}, piped);
        const std::string line = c.error == nullptr ? "passed" + std::string(10, ' ') + "piped  drop 3  max_diff 0\n"
                                                    : "open-error" + std::string(6, ' ') + "piped  drop 0  file B: " +
                                                          reason + "\n";
        EXPECT_EQ(batch.out.rfind(line, 0), 0u) << batch.out;
        EXPECT_EQ(batch.status, c.error == nullptr ? 0 : 1);
    }
}

// One input that can be read only once, named as both files (one FIFO, or
// standard input under any of its names while it is a pipe), is read once
// and compared with itself, as "- -" compares it; standard input that is a
// regular file is opened for each side, as before.
TEST_F(Inputs, OneInputThatCannotBeReadTwiceNamedAsBothIsReadOnce)
{
    const std::string b = file("b.wav", concat(Samples(3, 1000), impulse_train(40)));
    const std::string bytes = read_file(b);
    const std::string fifo = dir_.path("both.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    for (const std::string& binary : kBinaries) {
        SCOPED_TRACE(binary);
        const RunResult itself = run(binary, {"2", b, b});
        ASSERT_EQ(itself.status, 0);

        std::thread feeder = feed_fifo(fifo, bytes, 20);
        RunOptions limited;
        limited.timeout_seconds = 20;
        const RunResult from_fifo = run_with(binary, {"2", fifo, fifo}, limited);
        feeder.join();
        EXPECT_EQ(from_fifo.out, itself.out) << "one FIFO as both files";
        EXPECT_EQ(from_fifo.status, 0);

        const std::vector<std::string> names[] = {
            {"/dev/stdin", "/dev/stdin"}, {"-", "/dev/stdin"}, {"/dev/fd/0", "-"}, {"/dev/stdin", "/dev/fd/0"}};
        for (const auto& both : names) {
            SCOPED_TRACE(both[0] + " " + both[1]);
            RunOptions piped;
            piped.stdin_pipe = true;
            piped.stdin_bytes = bytes;
            piped.timeout_seconds = 20;
            const RunResult from_pipe = run_with(binary, {"2", both[0], both[1]}, piped);
            EXPECT_EQ(from_pipe.out, itself.out);
            EXPECT_EQ(from_pipe.status, 0);
            RunOptions redirected;
            redirected.stdin_path = b;
            EXPECT_EQ(run_with(binary, {"2", both[0], both[1]}, redirected).out, itself.out) << "< b.wav";
        }
    }
}

// A path is opened whole, however long: one character more than an
// existing file's path never opens that file.
TEST_F(Inputs, PathsOfAnyLengthOpenThatFileOrNone)
{
    std::string folder = dir_.path("");
    while (folder.size() < 1024 - 200) {
        folder += std::string(100, 'd') + "/";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }
    const std::string name(1024 - folder.size() - 1, 'x');  // the existing path: 1023 characters
    const std::string existing = folder + name;
    write_sound(existing, impulse_train(40));
    const std::string longer = existing + "Z";  // 1,024 characters, missing
    ASSERT_EQ(longer.size(), 1024u);
    const std::string good = file("good.wav", impulse_train(40));
    const std::string far_too_long = folder + std::string(5000, 'y');

    for (const std::string& binary : kBinaries) {
        SCOPED_TRACE(binary);
        EXPECT_EQ(run(binary, {"0", existing, good}).status, 0);
        const RunResult missing = run(binary, {"0", good, longer});
        EXPECT_EQ(missing.out, checking(0) + "\nERROR : failed Not able to open wav file named '" + longer +
                                   "' : System error : No such file or directory./\n");
        EXPECT_EQ(missing.status, 1);
        const RunResult too_long = run(binary, {"0", far_too_long, good});
        EXPECT_EQ(too_long.out, checking(0) + "\nERROR : failed Not able to open wav file named '" +
                                    far_too_long + "' : System error : File name too long./\n");
        EXPECT_EQ(too_long.status, 1);
    }
}

// Output that could not be written is trouble (status 2), never the verdict.
TEST_F(Inputs, OutputThatCannotBeWrittenEndsWithStatusTwo)
{
    const std::string a = file("a.wav", impulse_train(40));
    const std::string quiet = file("quiet.wav", silence(40 * kBlock));
    for (const std::string& binary : kBinaries) {
        SCOPED_TRACE(binary);
        RunOptions full;
        full.stdout_path = "/dev/full";
        for (const std::string& b : {a, quiet}) {  // a pass and a fail
            const RunResult r = run_with(binary, {"0", a, b}, full);
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find("cannot write the output"), std::string::npos) << r.err;
        }
        EXPECT_EQ(run_with(binary, {"--help"}, full).status, 2);

        RunOptions closed;
        closed.close_stdout = true;
        const RunResult r = run_with(binary, {"0", a, a}, closed);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "spectcmp: standard output is not open\n");
    }
}

}  // namespace
