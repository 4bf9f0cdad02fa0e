// The tagged descending sort, checked against a stable descending sort of the
// same (number, tag) pairs, done stretch by stretch between NaNs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/bubble_sort.h"

namespace {

// Checks BubbleSort, which sorts numbers in place and moves an int tag along with each one,
// against an order built with std::stable_sort. In the table of cases the tags start as positions,
// so a tag in the result tells where its number came from and whether ties kept their order. The
// call passes no length, so the arrays are all built with kCount elements. The second test needs
// no reference sort: it checks a full reversal against values worked out from the index.
constexpr int kCount = 32;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Pair {
    double number;
    int tag;
};

// What the sort must give: NaNs stay where they are, and each stretch
// between them is sorted into descending order, stably.
std::vector<Pair> expected_order(const std::vector<double>& numbers)
{
    std::vector<Pair> pairs;
    for (int i = 0; i < kCount; ++i) {
        pairs.push_back({numbers[i], i});
    }
    auto begin = pairs.begin();
    while (begin != pairs.end()) {
        // A NaN compares false with everything, which breaks the ordering stable_sort relies on,
        // so the range must stop before one.
        auto end = std::find_if(begin, pairs.end(), [](const Pair& p) { return std::isnan(p.number); });
        std::stable_sort(begin, end, [](const Pair& a, const Pair& b) { return a.number > b.number; });
        // Steps over the NaN, which keeps its place. With NaNs at 9 and 10 the stretch between
        // them is empty and the sort does nothing.
        begin = end == pairs.end() ? end : end + 1;
    }
    return pairs;
}

std::vector<double> ascending()
{
    std::vector<double> v;
    for (int i = 0; i < kCount; ++i) {
        v.push_back(i - 10.5);
    }
    return v;
}

std::vector<double> random_numbers(unsigned seed, int distinct)
{
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> value(0, distinct - 1);
    std::vector<double> v;
    for (int i = 0; i < kCount; ++i) {
        // Quarters are exact in a double. With distinct = 5 the values run from -3.0 to -2.0, so
        // 32 draws must contain ties.
        v.push_back(value(generator) * 0.25 - 3.0);
    }
    return v;
}

TEST(BubbleSort, SortsDescendingStablyWithTagsBesideTheirNumbers)
{
    std::vector<double> descending = ascending();
    std::reverse(descending.begin(), descending.end());
    std::vector<double> signed_zeros(kCount, 0.0);
    for (int i = 0; i < kCount; i += 3) {
        // The two zeros compare equal, so they are ties whose mixed signs must stay in input
        // order.
        signed_zeros[i] = -0.0;
    }
    signed_zeros[7] = 1.0;
    signed_zeros[20] = -1.0;
    std::vector<double> with_nans = random_numbers(5, 1000);
    // Covers a NaN at each end and two side by side, leaving 1-8 and 11-30 to sort.
    with_nans[0] = with_nans[9] = with_nans[10] = with_nans[31] = kNaN;
    std::vector<double> extremes = random_numbers(6, 1000);
    extremes[3] = std::numeric_limits<double>::infinity();
    extremes[4] = -std::numeric_limits<double>::infinity();
    extremes[5] = std::numeric_limits<double>::denorm_min();

    struct Case {
        std::string name;
        std::vector<double> numbers;
    };
    std::vector<Case> cases = {
        {"already descending", descending},
        {"ascending", ascending()},
        {"all equal", std::vector<double>(kCount, 2.5)},
        {"zeros of both signs", signed_zeros},
        {"NaNs split the array", with_nans},
        {"infinities and a denormal", extremes},
    };
    for (unsigned seed = 1; seed <= 20; ++seed) {
        cases.push_back({"random " + std::to_string(seed), random_numbers(seed, seed % 2 ? 5 : 1000)});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> numbers = c.numbers;
        std::vector<int> tags;
        for (int i = 0; i < kCount; ++i) {
            tags.push_back(i);
        }
        BubbleSort(numbers.data(), tags.data());
        const std::vector<Pair> want = expected_order(c.numbers);
        for (int i = 0; i < kCount; ++i) {
            // Compares bytes because == would reject a NaN that stayed in place and accept a zero
            // of the wrong sign.
            EXPECT_EQ(std::memcmp(&numbers[i], &want[i].number, sizeof(double)), 0)
                << "number " << i << ": " << numbers[i] << " instead of " << want[i].number;
            EXPECT_EQ(tags[i], want[i].tag) << "tag " << i;
        }
    }
}

TEST(BubbleSort, AscendingArrayEndsFullyReversed)
{
    std::vector<double> numbers = ascending();
    std::vector<int> tags;
    for (int i = 0; i < kCount; ++i) {
        // Starting at 100 keeps tags apart from positions: the first result must be 20.5 with tag
        // 131.
        tags.push_back(100 + i);
    }
    BubbleSort(numbers.data(), tags.data());
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(numbers[i], (kCount - 1 - i) - 10.5);
        EXPECT_EQ(tags[i], 100 + kCount - 1 - i);
    }
}

}  // namespace
