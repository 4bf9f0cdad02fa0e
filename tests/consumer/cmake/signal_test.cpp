// A signal made in memory, compared with itself, with a delayed copy and
// with the example files, through the installed shared library.
#include <gtest/gtest.h>

#include <spectcmp.h>

#include <string>
#include <vector>

namespace {

// Exercises the C interface of the library from C++, on signals held in memory and on example
// files. The signals are silence with one pulse in every 32 values, shifted by a delay, so the
// drop that lines two of them up is known beforehand. Results come back in a spectcmp_result
// filled by the call, and one test also counts events through a callback. The return code says
// whether the comparison could be made; the outcome says how it ended.
std::vector<int16_t> pulses(int blocks, int delay)
{
    std::vector<int16_t> values(static_cast<std::size_t>(blocks * 32 + delay), 0);
    for (int b = 0; b < blocks; ++b) {
        values[static_cast<std::size_t>(b * 32 + delay)] = 6400;
    }
    return values;
}

void count_windows(void* user_data, const spectcmp_event* event)
{
    // The callback gets other kinds of event too, so only scores are counted. The user data must
    // point to an int.
    if (event->kind == SPECTCMP_EVENT_SCORES) {
        ++*static_cast<int*>(user_data);
    }
}

TEST(Signal, PassesAtTheDropThatUndoesTheDelay)
{
    const std::vector<int16_t> reference = pulses(40, 0);
    // The pulses lie at 4, 36, 68 and so on; dropping four values gives the reference exactly,
    // hence a difference of 0 at drop 4.
    const std::vector<int16_t> output = pulses(40, 4);
    spectcmp_result result;
    ASSERT_EQ(spectcmp_compare_buffers(0, reference.data(), reference.size(), 1, output.data(), output.size(), 1,
                                       &result),
              SPECTCMP_OK);
    EXPECT_EQ(result.outcome, SPECTCMP_PASSED);
    EXPECT_EQ(result.drop, 4);
    EXPECT_STREQ(result.verdict, "passed on drop 4");
    EXPECT_EQ(result.max_diff[4], 0);
}

TEST(Signal, SilenceFailsAtTheFirstWindow)
{
    const std::vector<int16_t> reference = pulses(40, 0);
    // Has the same length as the reference, so the failure comes from the scores and not from the
    // length.
    const std::vector<int16_t> silence(reference.size(), 0);
    spectcmp_input a{nullptr, reference.data(), reference.size(), 1};
    spectcmp_input b{nullptr, silence.data(), silence.size(), 1};
    int windows = 0;
    spectcmp_result result;
    ASSERT_EQ(spectcmp_compare(2, &a, &b, count_windows, &windows, &result), SPECTCMP_OK);
    EXPECT_EQ(result.outcome, SPECTCMP_FAILED);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.exceeded_block[0], 32);
    EXPECT_EQ(windows, 10);  // one window per attempt before it exceeds
}

TEST(Signal, TheExampleFilesGiveTheDocumentedVerdicts)
{
    const std::string speech = std::string(EXAMPLES) + "/speech.wav";
    spectcmp_result result;
    // The temporary string lives until the whole assertion is evaluated, so its pointer stays
    // valid during the call.
    ASSERT_EQ(spectcmp_compare_files(12, speech.c_str(), (std::string(EXAMPLES) + "/speech-delayed.flac").c_str(),
                                     &result),
              SPECTCMP_OK);
    EXPECT_STREQ(result.verdict, "passed on drop 3");
    ASSERT_EQ(spectcmp_compare_files(12, speech.c_str(), (std::string(EXAMPLES) + "/speech-lowpass.wav").c_str(),
                                     &result),
              SPECTCMP_OK);
    EXPECT_EQ(result.outcome, SPECTCMP_FAILED);
}

TEST(Signal, BadChannelCountsGetTheirCode)
{
    const std::vector<int16_t> values(64, 0);
    spectcmp_result result;
    // Only the first channel count is wrong. The result is still filled in, with status 2.
    EXPECT_EQ(spectcmp_compare_buffers(0, values.data(), 64, 0, values.data(), 64, 1, &result),
              SPECTCMP_ERROR_CHANNELS);
    EXPECT_EQ(result.status, 2);
}

}  // namespace
