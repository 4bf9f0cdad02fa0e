/*
 * Runs `parse_margin` over a table of texts: leading whitespace and one sign are accepted, reading
 * stops at the first non-digit, no digits give 0, and 2147483648, one above `INT_MAX`, comes back
 * as `INT_MAX`.
 */
#include <gtest/gtest.h>

#include <climits>

#include "tool/margin.h"

TEST(ParseMargin, ReadsLikeAtoiAndSaturatesBeyondInt)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"0", 0},           {"12", 12},
        {"-3", -3},         {"+4", 4},
        {" \t\n7", 7},      {"5x", 5},
        {"x5", 0},          {"", 0},
        {"-", 0},           {"+-1", 0},
        {"- 1", 0},         {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999", INT_MAX},
        {"-99999999999999999999999", INT_MIN},
        {"0000000000000000000000042", 42},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_margin(c.text), c.value) << "'" << c.text << "'";
    }
}
