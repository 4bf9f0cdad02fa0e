// The length check at the limits of its inputs: frames up to 2^63 - 1 and
// rates up to 2^31 - 1, whose products need 94 bits and more, decided
// exactly and shown as one rounding of the exact difference would show it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tool/checks.h"

TEST(Checks, LengthIsExactAtTheLimits)
{
    const std::int64_t most_frames = INT64_MAX;
    const int most_rate = 2147483647;
    const struct {
        std::int64_t tolerance_ns;
        std::int64_t frames_a;
        int rate_a;
        std::int64_t frames_b;
        int rate_b;
        const char* failed;  // "" when the lengths are within the tolerance
    } cases[] = {
        // 2^52 * 441 frames at 44.1 kHz are exactly 2^52 * 480 at 48 kHz.
        {0, 1986087435670388736, 44100, 2161727821137838080, 48000, ""},
        {0, 1986087435670388736, 44100, 2161727821137838081, 48000,
         "file B is 0.000021 s longer than file A (tolerance 0.000000 s)"},
        // Exactly the tolerance longer, then one frame more.
        {5000000000, 4611686018427387904, 48000, 4611686018427627904, 48000, ""},
        {5000000000, 4611686018427387904, 48000, 4611686018427627905, 48000,
         "file B is 5.000021 s longer than file A (tolerance 5.000000 s)"},
        {999999999999999999, 4611686018427387904, 1, 0, most_rate,
         "file B is 4611686018427387904.000000000 s shorter than file A (tolerance 1000000000.000000000 s)"},
        // A difference of more than 64 bits, rounded once: (2^63 - 1) / 3 s.
        {0, most_frames, 3, 0, most_rate, "file B is 3074457345618258432.000 s shorter than file A (tolerance 0.000 s)"},
        {0, most_frames, most_rate, most_frames - 1, most_rate,
         "file B is 0.000000000 s shorter than file A (tolerance 0.000000000 s)"},
        {0, 0, most_rate, most_frames, 1, "file B is 9223372036854775808.000 s longer than file A (tolerance 0.000 s)"},
        {0, most_frames, most_rate, most_frames, most_rate, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames_a) + " at " + std::to_string(c.rate_a) + " Hz, " +
                     std::to_string(c.frames_b) + " at " + std::to_string(c.rate_b) + " Hz");
        PairChecks checks;
        checks.check_length = true;
        checks.tolerance_ns = c.tolerance_ns;
        const InputFacts a{0, c.rate_a, 1, c.frames_a};
        const InputFacts b{0, c.rate_b, 1, c.frames_b};
        EXPECT_EQ(failed_check(checks, a, b), c.failed);
    }
}
