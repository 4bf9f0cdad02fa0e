// The default build's kernels against the plain forms they replace, bit for
// bit: the planned transform against DFT, the running window sums against
// the mean rebuilt from every slot.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "numeric/dft.h"
#include "numeric/dft32.h"
#include "tool/window.h"

namespace {

using Block = std::vector<double>;

// Equal, or both zeros: a zero's sign cannot reach any score.
bool same_value(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (a == 0 && b == 0);
}

// Blocks of the kinds sound files deliver.
std::vector<Block> test_blocks()
{
    std::mt19937 generator(11);
    auto uniform = [&generator](int low, int high) {
        Block b(32);
        std::uniform_int_distribution<int> value(low, high);
        for (double& x : b) {
            x = value(generator);
        }
        return b;
    };
    std::vector<Block> blocks;
    blocks.push_back(Block(32, 0.0));        // silence
    blocks.push_back(Block(32, 32767.0));    // full-scale constant
    blocks.push_back(Block(32, -32768.0));
    Block alternating(32);
    for (int k = 0; k < 32; ++k) {
        alternating[k] = k % 2 ? -32768.0 : 32767.0;
    }
    blocks.push_back(alternating);
    for (int k = 0; k < 32; ++k) {  // unit impulses
        Block impulse(32, 0.0);
        impulse[k] = 1.0;
        blocks.push_back(impulse);
    }
    for (int i = 0; i < 2000; ++i) {
        blocks.push_back(uniform(-32768, 32767));  // full scale
        blocks.push_back(uniform(-3, 3));          // small
        blocks.push_back(uniform(-200, 200));
    }
    return blocks;
}

TEST(Dft32, GivesTheRealPartsOfDftBitForBit)
{
    Dft32Plan plan;
    ASSERT_EQ(dft32_plan_init(&plan), 1);
    int mismatches = 0;
    for (const Block& block : test_blocks()) {
        Block re = block;
        Block im(32, 0.0);
        ASSERT_EQ(DFT(1, 32, re.data(), im.data()), 1);
        double out[32];
        dft32_forward_real(&plan, block.data(), out);
        for (int i = 0; i < 32; ++i) {
            if (!same_value(out[i], re[i])) {
                ++mismatches;
                ADD_FAILURE() << "bin " << i << ": " << out[i] << " instead of " << re[i];
            }
        }
        ASSERT_EQ(mismatches, 0);
    }
}

// Slots change in ascending order, one per block, as in the comparison; from
// the first full window on, the running sums must give the very means that
// rebuilding the window from all slots gives.
TEST(WindowSums, GiveTheRebuiltMeansBitForBit)
{
    std::mt19937 generator(12);
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    static double history[kDepth][kBins];
    double below[kBins];
    double total[kBins];
    for (int count = 0; count < 32 * 40; ++count) {
        const int slot = count % kDepth;
        for (int n = 0; n < kBins; ++n) {
            // Whole numbers now and then, so that exact cancellations occur too.
            history[slot][n] = count % 3 == 0 ? std::round(value(generator) / 1e4) : value(generator);
        }
        if (count < kDepth) {
            continue;
        }
        double rebuilt[kBins];
        double running[kBins];
        window_mean(history, rebuilt);
        window_sums_after_change(history, slot, below, total);
        window_mean_from_sums(total, running);
        for (int n = 0; n < kBins; ++n) {
            ASSERT_TRUE(same_value(running[n], rebuilt[n]))
                << "count " << count << " bin " << n << ": " << running[n] << " instead of "
                << rebuilt[n];
        }
        EXPECT_EQ(window_score(running), window_score(rebuilt));
    }
}

}  // namespace
