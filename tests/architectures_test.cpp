// The same output on every processor: spectcmp's whole output on PCM, float
// and FLAC files, recorded on x86-64 (a digest of every line, the status
// and the last line), is what every build must print; make test-arm64 runs
// these on arm64. An MP3 is not: libsndfile's decoder gives other samples
// on arm64, and the one line that differs on the example speech is
// recorded as the README states it.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

const std::string kBinary = SPECTCMP_BINARY;
const std::string kExamples = SPECTCMP_EXAMPLES_DIR;

// FNV-1a, 64 bits, in hexadecimal.
std::string digest(const std::string& bytes)
{
    std::uint64_t hash = 14695981039346656037u;
    for (const unsigned char c : bytes) {
        hash = (hash ^ c) * 1099511628211u;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// file A's values as floats at 1.5 times their level (those beyond full
// scale clip when read back), written as a 32-bit float WAV: single
// precision products, the same bytes on every processor.
void write_louder_float_copy(const std::string& from, const std::string& to)
{
    SF_INFO info{};
    SNDFILE* in = sf_open(from.c_str(), SFM_READ, &info);
    ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
    const sf_count_t frames = info.frames;  // opening for writing sets info.frames to 0
    std::vector<float> values(static_cast<std::size_t>(frames * info.channels));
    ASSERT_EQ(sf_readf_float(in, values.data(), frames), frames);
    sf_close(in);
    for (float& v : values) {
        v *= 1.5f;
    }
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(to.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_float(out, values.data(), frames), frames);
    sf_close(out);
}

}  // namespace

TEST(Architectures, PcmFloatAndFlacScoreAsOnX86_64)
{
    TempDir dir;
    const std::string speech = kExamples + "/speech.wav";
    const std::string louder = dir.path("louder-float.wav");
    write_louder_float_copy(kExamples + "/speech-lowpass.wav", louder);
    const struct {
        const char* margin;
        std::string a;
        std::string b;
        int status;
        const char* last_line;
        const char* digest;  // of the whole output, on x86-64
    } cases[] = {
        {"32", speech, kExamples + "/speech-lowpass.wav", 0, "passed on drop 0", "d22dbd498134ad1a"},
        {"27", speech, kExamples + "/speech-lowpass.wav", 1, "failed", "2e88012a2c964564"},
        {"0", speech, kExamples + "/speech-delayed.flac", 0, "passed on drop 3", "524dc5ed874e916b"},
        {"27", kExamples + "/speech-delayed.flac", kExamples + "/speech-lowpass.wav", 1, "failed", "23dbdab4a358548a"},
        {"32", speech, louder, 0, "passed on drop 0", "1bd53519ccc34d04"},
        {"20", louder, speech, 1, "failed", "48c0ff71d2d0ec9c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.margin) + " " + c.a + " " + c.b);
        const RunResult r = run(kBinary, {c.margin, c.a, c.b});
        EXPECT_EQ(r.status, c.status);
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.last_line);
        EXPECT_EQ(digest(r.out), c.digest) << lines.size() << " lines";
    }
}

// `lame -b 32` of the example speech, compared with it at margin 28: the
// 2290th line reads scoreB 13 on x86-64 and 14 on arm64; every other line
// is the same on both.
TEST(Architectures, AnMp3DecodesOtherwiseOnArm64)
{
    if (run("/bin/sh", {"-c", "lame --version | grep -q 'version 3.100 '"}).status != 0) {
        GTEST_SKIP() << "needs lame 3.100 (Debian: lame; make test installs it): the MP3 recorded is its output";
    }
    TempDir dir;
    const std::string speech = kExamples + "/speech.wav";
    const std::string mp3 = dir.path("speech.mp3");
    ASSERT_EQ(run("/bin/sh", {"-c", "lame --quiet -b 32 '" + speech + "' '" + mp3 + "'"}).status, 0);
    const RunResult r = run(kBinary, {"28", speech, mp3});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 10883u);
    EXPECT_EQ(lines.back(), "passed on drop 5");
#if defined(__x86_64__)
    EXPECT_EQ(lines[2289], "scoreA 3   scoreB 13");
    EXPECT_EQ(digest(r.out), "4a26ab06819284aa");
#elif defined(__aarch64__)
    EXPECT_EQ(lines[2289], "scoreA 3   scoreB 14");
#endif
    lines[2289].clear();
    std::string others;
    for (const std::string& line : lines) {
        others += line + "\n";
    }
    EXPECT_EQ(digest(others), "9e49bdc6f358d9d6") << "every line but the 2290th";
}
