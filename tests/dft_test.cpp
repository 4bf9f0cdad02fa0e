// The direct transform: known spectra, its inverse, bit-for-bit agreement with
// a literal summation, and its behaviour without scratch memory.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "numeric/dft.h"

namespace {

// These tests check DFT, which transforms a real and an imaginary array in place and returns 1, or
// 0 when it cannot get scratch memory. One test compares it bit for bit with literal_dft, which
// spells out the sum in the same order of operations. The others use spectra known in closed form
// and allow an error proportional to length and amplitude. The last caps the process's address
// space so that allocation fails, then checks that the input is untouched.
constexpr double kPi = 3.141592654;  // the pi the transform is defined with

// Values are uniform in [-scale, scale), and a given seed repeats the same sequence, so a failing
// case can be run again unchanged.
std::vector<double> random_values(int n, double scale, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-scale, scale);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) {
        x = value(generator);
    }
    return v;
}

// X[i] = sum over k of x[k] e^(-j 2 pi direction i k / n), written out term by
// term in the order the transform defines.
void literal_dft(int direction, int n, const std::vector<double>& re,
                 const std::vector<double>& im, std::vector<double>& out_re,
                 std::vector<double>& out_im)
{
    out_re.assign(static_cast<std::size_t>(n), 0.0);
    out_im.assign(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        // The angle is built one operation at a time because each rounds, and another grouping
        // could change the last bit. For direction 1, n = 4, i = 1 it goes -1, -2, -6.283185308,
        // then -1.570796327 after the division.
        double step = -direction;
        step = step + step;
        step = step * kPi;
        step = step * i;
        step = step / n;
        double sum_re = 0;
        double sum_im = 0;
        for (int k = 0; k < n; ++k) {
            // Each angle is a fresh product k * step; accumulating it by repeated addition would
            // round differently.
            const double c = std::cos(k * step);
            const double s = std::sin(k * step);
            // The two products are combined before the running sum is added; adding them to the
            // sum one by one would round differently.
            sum_re = (re[k] * c - im[k] * s) + sum_re;
            sum_im = (im[k] * c + re[k] * s) + sum_im;
        }
        out_re[i] = sum_re;
        out_im[i] = sum_im;
    }
}

// Comparing the bytes tells +0.0 from -0.0, which == would treat as equal.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Dft, AgreesBitForBitWithALiteralSummation)
{
    // Direction is a plain factor of the angle, so values other than 1 and -1 are valid input too;
    // 0 makes every angle zero and every bin the plain sum.
    for (int direction : {1, -1, 0, 2, 3, -3}) {
        for (int n : {1, 2, 3, 7, 32, 33, 64}) {
            SCOPED_TRACE(testing::Message() << "direction " << direction << " length " << n);
            std::vector<double> re = random_values(n, 32768.0, 1u + n);
            std::vector<double> im = random_values(n, 100.0, 2u + n);
            // Even lengths thus cover purely real input, while odd lengths keep a random imaginary
            // part.
            if (n % 2 == 0) {
                std::fill(im.begin(), im.end(), 0.0);  // the comparison's real input
            }
            std::vector<double> want_re, want_im;
            // The reference has to run first, since DFT overwrites re and im with its result.
            literal_dft(direction, n, re, im, want_re, want_im);
            ASSERT_EQ(DFT(direction, n, re.data(), im.data()), 1);
            for (int i = 0; i < n; ++i) {
                EXPECT_TRUE(same_bits(re[i], want_re[i])) << "real bin " << i;
                EXPECT_TRUE(same_bits(im[i], want_im[i])) << "imaginary bin " << i;
            }
        }
    }
}

TEST(Dft, ConstantInputGoesToBinZero)
{
    for (int n : {1, 5, 32, 100}) {
        for (double v : {1.0, -32768.0, 12345.0}) {
            SCOPED_TRACE(testing::Message() << "length " << n << " value " << v);
            std::vector<double> re(static_cast<std::size_t>(n), v);
            std::vector<double> im(static_cast<std::size_t>(n), 0.0);
            ASSERT_EQ(DFT(1, n, re.data(), im.data()), 1);
            // Every angle of bin 0 is zero, so the sum adds whole numbers a double holds exactly,
            // and equality can be demanded. The other bins cancel only up to rounding.
            EXPECT_EQ(re[0], n * v);
            EXPECT_EQ(im[0], 0.0);
            const double bound = 1e-7 * n * std::fabs(v);
            for (int i = 1; i < n; ++i) {
                EXPECT_NEAR(re[i], 0.0, bound) << "bin " << i;
                EXPECT_NEAR(im[i], 0.0, bound) << "bin " << i;
            }
        }
    }
}

// Only the term k = 0 is nonzero, and its angle is zero in every bin, so the results are exact.
TEST(Dft, UnitImpulseGivesOneInEveryBin)
{
    std::vector<double> re(32, 0.0), im(32, 0.0);
    re[0] = 1.0;
    ASSERT_EQ(DFT(1, 32, re.data(), im.data()), 1);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(re[i], 1.0) << "bin " << i;
        EXPECT_EQ(im[i], 0.0) << "bin " << i;
    }
}

TEST(Dft, CosineOfWholePeriodsGoesToItsTwoBins)
{
    const double a = 10000.0;
    const double bound = 1e-7 * 16 * a;
    // A cosine splits evenly between bins j and 32 - j, giving 16 * a = 160000 in each. The loop
    // stops at 15 because at 16 the two bins coincide and would hold 32 * a.
    for (int j = 1; j <= 15; ++j) {
        SCOPED_TRACE(j);
        std::vector<double> re(32), im(32, 0.0);
        for (int k = 0; k < 32; ++k) {
            re[k] = a * std::cos(2 * M_PI * j * k / 32);
        }
        ASSERT_EQ(DFT(1, 32, re.data(), im.data()), 1);
        for (int i = 0; i < 32; ++i) {
            if (i == j || i == 32 - j) {
                EXPECT_NEAR(re[i], 16 * a, bound) << "bin " << i;
            } else {
                EXPECT_NEAR(re[i], 0.0, bound) << "bin " << i;
            }
            EXPECT_NEAR(im[i], 0.0, bound) << "bin " << i;
        }
    }
}

TEST(Dft, ForwardThenReverseGivesTheInputTimesTheLength)
{
    for (int n : {5, 32}) {
        SCOPED_TRACE(n);
        const std::vector<double> input = random_values(n, 32768.0, 9);
        std::vector<double> re = input, im(static_cast<std::size_t>(n), 0.0);
        ASSERT_EQ(DFT(1, n, re.data(), im.data()), 1);
        // The second call takes the first one's output in place. Neither direction divides by n,
        // hence the factor n in the expected values.
        ASSERT_EQ(DFT(-1, n, re.data(), im.data()), 1);
        const double bound = 1e-7 * n * 32768.0;
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(re[i], n * input[i], bound) << "index " << i;
            EXPECT_NEAR(im[i], 0.0, bound) << "index " << i;
        }
    }
}

// Pages of address space this process has mapped now.
long long mapped_bytes()
{
    // The first field of statm is the total mapped size in pages; if it cannot be read, the result
    // is 0.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    long long pages = 0;
    if (statm != nullptr) {
        if (std::fscanf(statm, "%lld", &pages) != 1) {
            pages = 0;
        }
        std::fclose(statm);
    }
    return pages * 4096;
}

// With the address space capped, the scratch memory of a long transform
// really cannot be had: once for the first array, once for the second only.
TEST(Dft, WithoutScratchMemoryReturnsZeroAndLeavesTheArrays)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator aborts instead of failing";
#endif
    const int n = 1 << 24;  // 128 MiB for each scratch array
    const std::size_t bytes = sizeof(double) * n;
    std::vector<double> re = random_values(n, 1.0, 3);
    std::vector<double> im = random_values(n, 1.0, 4);
    const std::vector<double> re_before = re, im_before = im;

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    for (long long headroom_mib : {64, 192}) {
        SCOPED_TRACE(headroom_mib);
        rlimit capped = saved;
        capped.rlim_cur = static_cast<rlim_t>(mapped_bytes() + headroom_mib * 1024 * 1024);
        ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
        // Make sure the cap bites where it should before handing the
        // transform a length it would otherwise spend hours on.
        void* first = std::malloc(bytes);
        void* second = std::malloc(bytes);
        // Keep the compiler from dropping the unused allocations.
        asm volatile("" : : "r"(first), "r"(second) : "memory");
        const bool cap_bites = (headroom_mib == 64) ? first == nullptr : first != nullptr && second == nullptr;
        std::free(first);
        std::free(second);
        if (headroom_mib == 64 && first != nullptr && second != nullptr) {
            // Not even one array fits under the cap, yet both were given:
            // the limit is not applied (qemu-user applies none to the
            // program it runs).
            setrlimit(RLIMIT_AS, &saved);
            GTEST_SKIP() << "the address-space limit (RLIMIT_AS) is not applied here";
        }
        int result = -1;
        if (cap_bites) {
            result = DFT(1, n, re.data(), im.data());
        }
        setrlimit(RLIMIT_AS, &saved);
        ASSERT_TRUE(cap_bites);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(re == re_before);
        EXPECT_TRUE(im == im_before);
    }
}

}  // namespace
