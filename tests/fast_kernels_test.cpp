// The fast form's kernels against the plain forms they replace: the planned
// transform against DFT bit for bit, and the window's certified scores
// against the scores of the exact spectra and rebuilt means.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/dft.h"
#include "numeric/dft32.h"
#include "numeric/vector_path.h"
#include "tool/block_reader.h"
#include "tool/kernels/scale.h"
#include "tool/window.h"
#include "tool/pipeline.h"

#include "fixtures.h"
#include "vector_paths.h"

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

TEST(Dft32, PlanHoldsTheCosinesDftMultipliesBy)
{
    Dft32Plan plan;
    ASSERT_EQ(dft32_plan_init(&plan), 1);
    for (int k = 0; k < 32; ++k) {
        // The transform of the unit impulse at k is, in real bin i, exactly
        // the cosine DFT multiplies input k by.
        double re[32] = {};
        double im[32] = {};
        re[k] = 1.0;
        ASSERT_EQ(DFT(1, 32, re, im), 1);
        for (int i = 0; i < 32; ++i) {
            ASSERT_TRUE(same_value(plan.cosine[k][i], re[i])) << "input " << k << ", bin " << i;
        }
    }
}

TEST(Dft32, TakesSixteenBitValuesAsTheirDoubles)
{
    Dft32Plan plan;
    dft32_plan_init(&plan);
    std::mt19937 generator(13);
    std::uniform_int_distribution<int> value(-32768, 32767);
    for (int trial = 0; trial < 500; ++trial) {
        short x[32];
        double xd[32];
        for (int k = 0; k < 32; ++k) {
            x[k] = static_cast<short>(value(generator));
            xd[k] = x[k];
        }
        double from_short[32];
        double from_double[32];
        dft32_forward_real_short(&plan, x, from_short);
        dft32_forward_real(&plan, xd, from_double);
        for (int i = 0; i < 32; ++i) {
            ASSERT_TRUE(same_value(from_short[i], from_double[i]));
        }
        // One bin at a time, and four at once, give the same sums.
        for (int i = 0; i < 32; ++i) {
            ASSERT_TRUE(same_value(dft32_forward_real_bin(&plan, x, i), from_short[i])) << "bin " << i;
        }
        const int bins[4] = {trial % 32, 31 - trial % 32, 16, trial % 7};
        double four[4];
        dft32_forward_real_bins4(&plan, x, bins, four);
        for (int j = 0; j < 4; ++j) {
            ASSERT_TRUE(same_value(four[j], from_short[bins[j]])) << "bin " << bins[j];
        }
    }
}

// Streams of 16-bit blocks of the kinds that sit on the threshold, and of
// ordinary kinds.
struct Stream {
    const char* name;
    std::vector<std::vector<short>> blocks;
};

std::vector<Stream> test_streams()
{
    std::mt19937 generator(14);
    auto blocks_of = [](int count, auto make) {
        std::vector<std::vector<short>> blocks;
        for (int b = 0; b < count; ++b) {
            blocks.push_back(make(b));
        }
        return blocks;
    };
    std::vector<Stream> streams;
    // Every bin of every block is 101: every window's total is 3232.
    streams.push_back({"impulses of 101", blocks_of(80, [](int) {
                           std::vector<short> b(32, 0);
                           b[0] = 101;
                           return b;
                       })});
    // Block totals of exactly 3232 over a window, in bin 0.
    streams.push_back({"block sums of 101", blocks_of(80, [](int b) {
                           std::vector<short> v(32, 3);
                           for (int k = 0; k < 5; ++k) {
                               v[static_cast<std::size_t>(k + b % 7)] = 4;
                           }
                           return v;
                       })});
    // Bin 8 a hair below 101 per block: x[1] contributes 32767 cos(pi'/2),
    // about -7e-6, where the ideal cosine is 0. The ideal total is 3232
    // exactly; the exact one is below it, and the bin does not count.
    streams.push_back({"bin 8 a few millionths below", blocks_of(80, [](int) {
                           std::vector<short> v(32, 0);
                           v[0] = 101;
                           v[1] = 32767;
                           return v;
                       })});
    // Full-scale values that cancel in every ideal cosine sum (x[32 - k] =
    // -x[k]) over an impulse of 101: every bin's ideal total is 3232
    // exactly, and the plan's cosines (pi = 3.141592654) move the exact
    // ones by up to a few tenths either way. The floats see no error to
    // speak of; only the plan's deviation decides.
    streams.push_back({"antisymmetric full scale over 101", blocks_of(80, [](int b) {
                           std::vector<short> v(32, 0);
                           v[0] = 101;
                           for (int k = 1; k < 16; ++k) {
                               v[static_cast<std::size_t>(k)] = static_cast<short>((k + b) % 3 ? 32767 : -32767);
                               v[static_cast<std::size_t>(32 - k)] = static_cast<short>(-v[static_cast<std::size_t>(k)]);
                           }
                           return v;
                       })});
    streams.push_back({"the plan's deviation decides", blocks_of(100, [](int b) {
                           const Samples v = plan_deviation_block(b);
                           return std::vector<short>(v.begin(), v.end());
                       })});
    // The same with its one different block every 33 blocks, so that it
    // moves from slot to slot: every window needs the exact spectra, and a
    // spectrum kept for a block that has left its slot shows.
    streams.push_back({"the plan's deviation decides, its block moving", blocks_of(200, [](int b) {
                           const Samples v = plan_deviation_block(b % 33 == 0 ? 0 : 1);
                           return std::vector<short>(v.begin(), v.end());
                       })});
    // The same broken by 40 blocks of full-scale noise, whose windows are
    // decided at once: the blocks that enter meanwhile must not leave the
    // spectra of the blocks they replace standing for theirs.
    streams.push_back({"the plan's deviation decides, broken by noise", blocks_of(300, [&generator](int b) {
                           if (b >= 100 && b < 140) {
                               std::uniform_int_distribution<int> value(-32768, 32767);
                               std::vector<short> v(32);
                               for (short& x : v) {
                                   x = static_cast<short>(value(generator));
                               }
                               return v;
                           }
                           const Samples v = plan_deviation_block(b % 33 == 0 ? 0 : 1);
                           return std::vector<short>(v.begin(), v.end());
                       })});
    streams.push_back({"a loud bin on the threshold", blocks_of(80, [](int) {
                           const Samples b = loud_threshold_block();
                           return std::vector<short>(b.begin(), b.end());
                       })});
    // Every block the same, every bin on the threshold: every window is the
    // window before; and the same with one block in 45 another, so that
    // windows that hold it are not.
    streams.push_back({"impulses of 101, one block in 45 another", blocks_of(200, [](int b) {
                           std::vector<short> v(32, 0);
                           v[0] = 101;
                           if (b % 45 == 44) {
                               v[3] = 7;
                           }
                           return v;
                       })});
    // Every block different, every window with a bin inside the float
    // estimate's error: the exact means of that bin, window after window.
    streams.push_back({"a loud bin on the threshold under unseen noise", blocks_of(150, [&generator](int) {
                           const Samples b = loud_threshold_block_under_noise(generator);
                           return std::vector<short>(b.begin(), b.end());
                       })});
    // The same in stretches of 50 blocks between the plan's deviation
    // and plain silence: windows that take the exact means one after
    // another meet windows whose open bins are others, or none.
    streams.push_back({"a loud bin under unseen noise, broken by others", blocks_of(250, [&generator](int b) {
                           const int stretch = b / 50 % 3;
                           if (stretch == 0) {
                               const Samples v = loud_threshold_block_under_noise(generator);
                               return std::vector<short>(v.begin(), v.end());
                           }
                           if (stretch == 1) {
                               const Samples v = plan_deviation_block(b % 33 == 0 ? 0 : 1);
                               return std::vector<short>(v.begin(), v.end());
                           }
                           return std::vector<short>(32, 0);
                       })});
    streams.push_back({"full-scale noise", blocks_of(80, [&generator](int) {
                           std::uniform_int_distribution<int> value(-32768, 32767);
                           std::vector<short> v(32);
                           for (short& x : v) {
                               x = static_cast<short>(value(generator));
                           }
                           return v;
                       })});
    // The worst case: every bin of every window on the threshold, every
    // block unlike the one it replaces (the third look, the focus and the
    // means of every bin all reached), sparse and dense.
    for (const bool dense : {false, true}) {
        const Samples values = threshold_stream(240, dense, dense ? 5 : 4);
        streams.push_back({dense ? "dense threshold stream" : "sparse threshold stream", blocks_of(240, [&values](int b) {
                               return std::vector<short>(values.begin() + 32 * b, values.begin() + 32 * (b + 1));
                           })});
    }
    streams.push_back({"small noise around the threshold", blocks_of(200, [&generator](int) {
                           std::uniform_int_distribution<int> value(-40, 40);
                           std::vector<short> v(32);
                           for (short& x : v) {
                               x = static_cast<short>(value(generator));
                           }
                           v[0] = static_cast<short>(v[0] + 101);
                           return v;
                       })});
    return streams;
}

// The fast form's plan and certifier (the plan is always made here).
const FastTables& tables()
{
    const FastTables* made = fast_tables();
    if (made == nullptr) {
        std::abort();
    }
    return *made;
}

// Feeds the stream to the window in runs of the lengths `runs` gives, over
// and over (the last run shorter), as the attempt takes the blocks its
// readers hold; the scores of every block, in order.
std::vector<int> scores_of(const Stream& stream, const WindowTransform& transform, const std::vector<int>& runs,
                           std::int64_t* second_looks = nullptr)
{
    static FileWindow window;
    window_init(&window);
    std::vector<short> values;
    for (const std::vector<short>& block : stream.blocks) {
        values.insert(values.end(), block.begin(), block.end());
    }
    const int blocks = static_cast<int>(stream.blocks.size());
    std::vector<int> scores(static_cast<std::size_t>(blocks));
    for (int first = 0, r = 0; first < blocks; ++r) {
        const int n = std::min(runs[static_cast<std::size_t>(r) % runs.size()], blocks - first);
        window_take_blocks(&window, transform, values.data() + 32 * first, n, first, scores.data() + first);
        first += n;
    }
    if (second_looks != nullptr) {
        *second_looks = window.second_looks;
    }
    return scores;
}

// The bins that count in every block's window (0 for the first 32), the
// stream fed as scores_of feeds it.
std::vector<std::uint32_t> bins_of(const Stream& stream, const WindowTransform& transform, const std::vector<int>& runs)
{
    static FileWindow window;
    window_init(&window);
    std::vector<short> values;
    for (const std::vector<short>& block : stream.blocks) {
        values.insert(values.end(), block.begin(), block.end());
    }
    const int blocks = static_cast<int>(stream.blocks.size());
    std::vector<std::uint32_t> bins(static_cast<std::size_t>(blocks));
    for (int first = 0, r = 0; first < blocks; ++r) {
        const int n = std::min(runs[static_cast<std::size_t>(r) % runs.size()], blocks - first);
        window_take_blocks_bins(&window, transform, values.data() + 32 * first, n, first, bins.data() + first);
        first += n;
    }
    return bins;
}

// Runs of one length, and runs of mixed lengths, so that groups start at
// every slot of the ring, wrap round it and come short.
std::vector<std::vector<int>> run_patterns()
{
    std::mt19937 generator(21);
    std::uniform_int_distribution<int> length(1, 40);
    std::vector<int> random_runs(64);
    for (int& n : random_runs) {
        n = length(generator);
    }
    return {{1}, {5}, {8}, {16}, {33}, {256}, {31, 1, 16}, {33, 15, 17}, {40, 7, 9}, random_runs};
}

// Both forms of the window give the same score for every window, on each
// vector path, whatever the runs the blocks come in (sixteen and eight
// windows are certified at once: runs that fill those groups, leave them
// short and cross the window's first 32 blocks).
class Window : public ::testing::TestWithParam<VectorPath> {};

TEST_P(Window, FastFormGivesTheReferenceScores)
{
    const VectorPath path = GetParam();
    SKIP_UNLESS_SUPPORTED(path);
    const Dft32Plan& plan = tables().plan;
    const ScoreCertifier& certifier = tables().certifier;
    const WindowTransform reference{kPipelineReference, nullptr, nullptr};
    for (const Stream& stream : test_streams()) {
        SCOPED_TRACE(stream.name);
        const std::vector<int> want = scores_of(stream, reference, {1});
        for (const std::vector<int>& runs : run_patterns()) {
            SCOPED_TRACE("runs of " + std::to_string(runs[0]) + (runs.size() > 1 ? ", ..." : ""));
            const WindowTransform fast{kPipelineFast, &plan, &certifier, path};
            EXPECT_EQ(scores_of(stream, fast, runs), want);
        }
    }
}

// On the dense threshold stream nearly every window leaves bin 16 alone to
// the exact means, and now and then a window leaves another bin too: such a
// bin takes its means outside the focus, and one that comes again soon
// joins it. Both ways give the reference scores, whatever the runs.
TEST_P(Window, BinsOutsideTheFocusGiveTheReferenceScores)
{
    const VectorPath path = GetParam();
    SKIP_UNLESS_SUPPORTED(path);
    const WindowTransform reference{kPipelineReference, nullptr, nullptr};
    const WindowTransform fast{kPipelineFast, &tables().plan, &tables().certifier, path};
    const Samples values = threshold_stream(3000, true, 23);
    Stream stream{"dense threshold stream", {}};
    for (int b = 0; b < 3000; ++b) {
        stream.blocks.emplace_back(values.begin() + 32 * b, values.begin() + 32 * (b + 1));
    }
    const std::vector<int> want = scores_of(stream, reference, {1});
    for (const std::vector<int>& runs : {std::vector<int>{1}, {8}, {256}, {33, 15, 17}}) {
        SCOPED_TRACE("runs of " + std::to_string(runs[0]));
        static FileWindow window;
        window_init(&window);
        std::vector<int> scores(want.size());
        for (int first = 0, r = 0; first < 3000; ++r) {
            const int n = std::min(runs[static_cast<std::size_t>(r) % runs.size()], 3000 - first);
            window_take_blocks(&window, fast, values.data() + 32 * first, n, first, scores.data() + first);
            first += n;
        }
        EXPECT_EQ(scores, want);
        EXPECT_GT(window.side_windows, 0) << "no bin took its means outside the focus";
        EXPECT_LT(window.side_windows, window.exact_windows);
    }
}

// Without its safety margins each path would decide a bin on the
// threshold, and wrongly: the margins are needed, and the streams reach
// them.
TEST_P(Window, NeedsItsMargin)
{
    const VectorPath path = GetParam();
    SKIP_UNLESS_SUPPORTED(path);
    const Dft32Plan& plan = tables().plan;
    const ScoreCertifier& certifier = tables().certifier;
    const WindowTransform reference{kPipelineReference, nullptr, nullptr};
    bool wrong = false;
    for (const Stream& stream : test_streams()) {
        WindowTransform unsafe{kPipelineFast, &plan, &certifier, path};
        unsafe.margin_scale = 0;
        wrong = wrong || scores_of(stream, unsafe, {256}) != scores_of(stream, reference, {1});
    }
    EXPECT_TRUE(wrong) << "without the margin no stream reaches a wrong score";
}

// The third look computes each open bin's total from the window's exact
// sums and the plan's own cosines, and decides it outside a margin for the
// rounding of the exact means. Without that margin it decides wrongly the
// threshold streams' windows whose totals only that rounding moves off
// 3232 (bin 16 in each, every bin where the sums cancel); and with a
// millionth of it, the windows of loud values that cancel in every ideal
// sum, whose rounding is larger: the margin is needed, and these streams'
// rounding reaches past a millionth of it. With it, on each path, every
// score is the reference form's.
TEST_P(Window, ThirdLookNeedsItsMargin)
{
    const VectorPath path = GetParam();
    SKIP_UNLESS_SUPPORTED(path);
    const WindowTransform reference{kPipelineReference, nullptr, nullptr};
    std::mt19937 generator(3);
    Samples cancelling;
    for (int b = 0; b < 400; ++b) {
        Samples v(32, 0);
        v[0] = 101;
        for (int k = 1; k < 16; ++k) {
            const int s = std::uniform_int_distribution<int>(-3000, 3000)(generator);
            v[static_cast<std::size_t>(k)] = static_cast<short>(s);
            v[static_cast<std::size_t>(32 - k)] = static_cast<short>(-s);
        }
        cancelling.insert(cancelling.end(), v.begin(), v.end());
    }
    const struct {
        const char* name;
        Samples values;
        double too_small;  // a scale of the margin that gives wrong scores
    } cases[] = {
        {"sparse threshold stream", threshold_stream(400, false, 14), 0.0},
        {"dense threshold stream", threshold_stream(400, true, 15), 0.0},
        {"loud values that cancel in every ideal sum", cancelling, 1e-6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream{c.name, {}};
        for (int b = 0; b < 400; ++b) {
            stream.blocks.emplace_back(c.values.begin() + 32 * b, c.values.begin() + 32 * (b + 1));
        }
        const std::vector<int> want = scores_of(stream, reference, {1});
        WindowTransform fast{kPipelineFast, &tables().plan, &tables().certifier, path};
        EXPECT_EQ(scores_of(stream, fast, {256}), want);
        fast.third_margin_scale = c.too_small;
        EXPECT_NE(scores_of(stream, fast, {256}), want) << "with a margin scaled by " << c.too_small
                                                         << " no score is wrong";
    }
}

// The float bound's slope, 2^-21 (1 + 2^-20) per unit of F, on every path:
// blocks of x_0 = 101 (102 in one block of every 32, so every window's
// total is 3233) and x_8 = x_24 = v. Each window's odd bins are estimated
// at 3233 exactly, while F = 3233 + 128 v; v is chosen so that 3233 lies
// above the bound's constant part by between half the slope's part and all
// of it. Every window must go to the second look; a slope half as steep
// would decide them all at once.
TEST_P(Window, LeavesOpenWhatLiesWithinTheFloatBound)
{
    const VectorPath path = GetParam();
    SKIP_UNLESS_SUPPORTED(path);
    const Dft32Plan& plan = tables().plan;
    const ScoreCertifier& certifier = tables().certifier;
    const float slope = 0x1p-21f * (1 + 0x1p-20f);
    const double room = 3233.0 - certifier.group_counts_from;  // what the slope's part must cover
    ASSERT_GT(room, 0.0);
    const double v = std::round((1.5 * room / slope - 3233.0) / 128.0);
    ASSERT_LE(v, 32767.0);
    // Where each path's bound starts, with the product rounded or fused.
    const float f = static_cast<float>(3233.0 + 128.0 * v);
    for (const double scale : {1.0, 0.5}) {
        const float product = static_cast<float>(scale) * slope * f;
        const float rounded = product + certifier.group_counts_from;
        const float fused = static_cast<float>(static_cast<double>(static_cast<float>(scale) * slope) * f +
                                               certifier.group_counts_from);
        // With the whole slope 3233 lies below the bound, with half of it above.
        EXPECT_EQ(3233.0f < rounded, scale == 1.0);
        EXPECT_EQ(3233.0f < fused, scale == 1.0);
    }
    Stream stream{"odd bins within the slope of the float bound", {}};
    for (int b = 0; b < 120; ++b) {
        std::vector<short> block(32, 0);
        block[0] = static_cast<short>(b % 32 == 0 ? 102 : 101);
        block[8] = static_cast<short>(v);
        block[24] = static_cast<short>(v);
        stream.blocks.push_back(block);
    }
    const WindowTransform reference{kPipelineReference, nullptr, nullptr};
    const WindowTransform fast{kPipelineFast, &plan, &certifier, path};
    std::int64_t second_looks = 0;
    EXPECT_EQ(scores_of(stream, fast, {256}, &second_looks), scores_of(stream, reference, {1}));
    EXPECT_EQ(second_looks, 120 - 32) << "windows left open by the float certification";
}

// The bins that count, window by window, as an explanation takes them: on
// each path and in runs of every kind the very bins of the reference
// form's means, and as many as the kernels' scores. The streams reach
// every way a window is decided: by the float bounds, by the second look,
// by exact means of a focus and of every bin, and as the window before.
TEST_P(Window, BinsThatCountAreTheReferenceFormsBins)
{
    const VectorPath path = GetParam();
    SKIP_UNLESS_SUPPORTED(path);
    const WindowTransform reference{kPipelineReference, nullptr, nullptr};
    const WindowTransform fast{kPipelineFast, &tables().plan, &tables().certifier, path};
    for (const Stream& stream : test_streams()) {
        SCOPED_TRACE(stream.name);
        const std::vector<std::uint32_t> want = bins_of(stream, reference, {1});
        const std::vector<int> scores = scores_of(stream, fast, {256});
        for (std::size_t b = 0; b < want.size(); ++b) {
            ASSERT_EQ(__builtin_popcount(want[b]), std::max(scores[b], 0)) << "block " << b;
        }
        for (const std::vector<int>& runs : run_patterns()) {
            SCOPED_TRACE("runs of " + std::to_string(runs[0]) + (runs.size() > 1 ? ", ..." : ""));
            const std::vector<std::uint32_t> got = bins_of(stream, fast, runs);
            for (std::size_t b = 0; b < want.size(); ++b) {
                ASSERT_EQ(got[b], want[b]) << "block " << b;
            }
        }
    }
}

// Float and double samples become 16-bit values in each path's vectors
// exactly as scaled_sample makes them one by one: ties to even either way,
// values a half-unit inside and outside each end of the range, values
// beyond the 32-bit integers once scaled, infinities, NaN (of either sign)
// and the smallest numbers, each at every lane of the widest vector (16
// floats) and in the values after the last whole vector, whatever the
// count.
class Scaling : public ::testing::TestWithParam<VectorPath> {};

TEST_P(Scaling, EveryLaneGivesTheScalarValue)
{
    const VectorPath path = GetParam();
    SKIP_UNLESS_SUPPORTED(path);
    const double kInf = std::numeric_limits<double>::infinity();
    const double specials[] = {2.5 / 32768,      3.5 / 32768,      -2.5 / 32768,     -3.5 / 32768,
                               0.5 / 32768,      -0.5 / 32768,     1.5 / 32768,      32766.5 / 32768,
                               32767.5 / 32768,  -32768.5 / 32768, -32767.5 / 32768, 1.0,
                               -1.0,             3.0,              kInf,             -kInf,
                               std::nan(""),     -0.0,             1e-45,            2.4999 / 32768,
                               // beyond the 32-bit integers once scaled, and far beyond
                               65536.0,          -65536.0,         -65536.5,         1e300,
                               -1e300,           -std::nan(""),    -32769.0 / 32768, 4e-310};
    for (const double special : specials) {
        for (int lane = 0; lane < 20; ++lane) {
            for (const int n : {lane + 1, lane + 3, 17, 33, 40}) {
                if (lane >= n) {
                    continue;
                }
                std::vector<double> doubles(static_cast<std::size_t>(n));
                for (int i = 0; i < n; ++i) {
                    doubles[static_cast<std::size_t>(i)] = (i * 7919 % 2001 - 1000) / 1000.0 + 0.3 / 32768;
                }
                doubles[static_cast<std::size_t>(lane)] = special;
                const std::vector<float> floats(doubles.begin(), doubles.end());
                std::vector<short> from_doubles(doubles.size()), from_floats(doubles.size());
                scale_samples_on(path, doubles.data(), from_doubles.data(), n);
                scale_samples_on(path, floats.data(), from_floats.data(), n);
                for (int i = 0; i < n; ++i) {
                    const std::size_t at = static_cast<std::size_t>(i);
                    ASSERT_EQ(from_doubles[at], scaled_sample(doubles[at]))
                        << "double " << doubles[at] << " at " << i << " of " << n;
                    ASSERT_EQ(from_floats[at], scaled_sample(static_cast<double>(floats[at])))
                        << "float " << floats[at] << " at " << i << " of " << n;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, Scaling, ::testing::ValuesIn(kAllVectorPaths), vector_path_test_name);

// The certifier measures how far the plan's cosines are from the ideal
// ones (pi is 3.141592654 in the plan) and widens the float margin by what
// that can move a total.
TEST(WindowCertifier, AllowsForThePlansDeviation)
{
    const ScoreCertifier& certifier = tables().certifier;
    EXPECT_GT(certifier.plan_deviation, 1e-9);
    EXPECT_LT(certifier.plan_deviation, 1e-7);
    const double pad = certifier.plan_deviation * 0x1p25;
    EXPECT_GE(certifier.group_counts_from, 3232.0 + pad);
    EXPECT_LE(certifier.group_fails_below, 3232.0 - pad);
    EXPECT_LT(certifier.group_counts_from, 3232.0 + pad + 0.01);
}

INSTANTIATE_TEST_SUITE_P(Paths, Window, ::testing::ValuesIn(kAllVectorPaths), vector_path_test_name);

}  // namespace
