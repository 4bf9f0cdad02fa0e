#ifndef SPECTCMP_TESTS_FIXTURES_H
#define SPECTCMP_TESTS_FIXTURES_H

// Signals whose scores are known, and the output lines they must produce.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support.h"

constexpr int kBlock = 32;

using Samples = std::vector<short>;

inline std::string checking(int margin)
{
    return "Checking for Margin of Error " + std::to_string(margin) + "\n";
}

inline std::string scores(int a, int b, int times = 1)
{
    std::string lines;
    for (int i = 0; i < times; ++i) {
        lines += "scoreA " + std::to_string(a) + "   scoreB " + std::to_string(b) + "\n";
    }
    return lines;
}

inline std::string hex(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

inline std::string early(int max_diff, int drop, long long count)
{
    return "max_diff " + hex(max_diff) + " on drop " + std::to_string(drop) + " (count " +
           std::to_string(count) + ")\n";
}

inline std::string closing(int max_diff, int drop)
{
    return "max_diff " + std::to_string(max_diff) + " on drop " + std::to_string(drop) + "\n";
}

inline std::string passed(int drop) { return "passed on drop " + std::to_string(drop) + "\n"; }

inline Samples silence(int values) { return Samples(static_cast<std::size_t>(values), 0); }

// 6400 at the start of every block: each block's spectrum is 6400 in every
// bin, so every window scores 32. Delayed by r values (1 to 9) the impulse
// sits at index r, bin i becomes 6400 cos(2 pi i r / 32), and only the bins
// where that cosine is zero stop counting.
inline Samples impulse_train(int blocks)
{
    Samples values = silence(blocks * kBlock);
    for (int b = 0; b < blocks; ++b) {
        values[static_cast<std::size_t>(b * kBlock)] = 6400;
    }
    return values;
}

// Score of a window of impulse-train blocks delayed by r values.
inline int delayed_train_score(int r)
{
    int score = 0;
    for (int i = 0; i < kBlock; ++i) {
        if ((i * r) % 16 != 8) {
            ++score;
        }
    }
    return score;
}

// Every block the same sum of cosines of 1 to 5 periods per block, each of
// amplitude 20, rounded to whole values: bins 1 to 5 and 27 to 31 hold
// 320 give or take 16 (the rounding), every other bin lies within 16 of 0,
// so every window scores exactly 10.
inline Samples ten_bin_tone(int blocks)
{
    Samples values(static_cast<std::size_t>(blocks * kBlock));
    for (std::size_t n = 0; n < values.size(); ++n) {
        double v = 0;
        for (int j = 1; j <= 5; ++j) {
            v += 20 * std::cos(2 * 3.141592653589793 * j * static_cast<double>(n % kBlock) / kBlock);
        }
        values[n] = static_cast<short>(std::lround(v));
    }
    return values;
}

// A full-scale block whose window of 32 copies has a bin-11 mean of
// 101.00086: it counts, by less than the error of a float estimate of the
// window's total. Found by a search; it shows that the safety margin of the
// default build's certified scores is needed.
inline Samples loud_threshold_block()
{
    return Samples{-26304, -26329, -8826, -16271, 4561, 735, 16710, -15403, -28367, 6608, 10038, -21104, 776, -19813, 9400, 25408, 24097, -27491, 28693, -867, 11627, 20481, -12201, -11012, 20091, -2148, -28486, -6613, -9839, 2748, 8304, 617};
}

// loud_threshold_block() with full-scale noise added that no ideal cosine
// sum sees (x[k] up by d, x[32 - k] down by d): every block differs, every
// window's bin 11 stays within the float estimate's error of the
// threshold, and every window needs its exact means.
inline Samples loud_threshold_block_under_noise(std::mt19937& generator)
{
    Samples v = loud_threshold_block();
    for (int k = 1; k < 16; ++k) {
        short& a = v[static_cast<std::size_t>(k)];
        short& b = v[static_cast<std::size_t>(32 - k)];
        const int room = std::min({32767 - a, a + 32768, 32767 + b, 32768 - b, 4000});
        const int d = std::uniform_int_distribution<int>(-room, room)(generator);
        a = static_cast<short>(a + d);
        b = static_cast<short>(b - d);
    }
    return v;
}

// Block b of a stream whose every window's ideal total in bin 15 is
// 3232.09 (3232 plus cos(2 pi 2 15 / 32) - cos(2 pi 13 15 / 32)), while
// its exact total, through the plan's cosines (pi = 3.141592654), is
// 3231.98: the bin does not count. Full-scale values that cancel in every
// ideal sum (x[32 - k] = -x[k]) over an impulse of 101, and in one block of
// every 32 one value up and another down by one. Found by search.
inline Samples plan_deviation_block(int b)
{
    Samples v{101,    9624,  -32767, 29665,  -32767, 32767,  -28021, 32767, -32767, 32767, -32767,
              21298,  -32767, -9973, -32767, -32767, 0,      32767,  32767, 9973,   32767, -21298,
              32767,  -32767, 32767, -32767, 28021,  -32767, 32767,  -29665, 32767, -9624};
    if (b % 32 == 0) {
        v[2] = static_cast<short>(v[2] + 1);
        v[13] = static_cast<short>(v[13] - 1);
    }
    return v;
}

// The fast form's worst case: `blocks` blocks whose every window sits
// exactly on the threshold in every bin (every ideal total is 3232), and
// each block differs from the one it replaces 32 blocks on, so no window
// is decided as the one before. Sparse: [101, 0 x 31] with +s at position
// 1 and -s at 31, s pseudo-random in -3..3 (a term no ideal cosine sum
// sees); dense: +s_k at k and -s_k at 32 - k for every k from 1 to 15, s_k
// in -3..3 but never 0, so that no value but x_16 is zero.
inline Samples threshold_stream(int blocks, bool dense, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> value(-3, 3);
    Samples values;
    for (int b = 0; b < blocks; ++b) {
        Samples v(32, 0);
        v[0] = 101;
        for (int k = 1; k < (dense ? 16 : 2); ++k) {
            int s = value(generator);
            // Never 0 in the dense form; never the replaced block's value at
            // position 1, so the block differs from it.
            while ((dense && s == 0) ||
                   (k == 1 && b >= 32 && s == values[static_cast<std::size_t>((b - 32) * 32 + 1)])) {
                s = value(generator);
            }
            v[static_cast<std::size_t>(k)] = static_cast<short>(s);
            v[static_cast<std::size_t>(32 - k)] = static_cast<short>(-s);
        }
        values.insert(values.end(), v.begin(), v.end());
    }
    return values;
}

inline Samples concat(const Samples& a, const Samples& b)
{
    Samples all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

inline Samples noise(int values, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> value(-32768, 32767);
    Samples samples(static_cast<std::size_t>(values));
    for (short& s : samples) {
        s = static_cast<short>(value(generator));
    }
    return samples;
}

// Files that make a run against `good` end each way it can: `good` itself
// passes, `quiet` fails, `broken` (a damaged FLAC file) is a read error, and
// `cut` (4 blocks shorter) runs out as file B.
struct OutcomeFiles {
    std::string good, quiet, broken, cut;
};

inline OutcomeFiles write_outcome_files(const TempDir& dir)
{
    OutcomeFiles f{dir.path("good.wav"), dir.path("quiet.wav"), dir.path("broken.flac"), dir.path("cut.wav")};
    write_sound(f.good, impulse_train(40));
    write_sound(f.quiet, silence(40 * kBlock));
    write_broken_flac(f.broken, impulse_train(40));
    write_sound(f.cut, impulse_train(36));
    return f;
}

#endif
