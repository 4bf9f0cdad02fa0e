/*
 * Turns text into an int in one pass, clamping as it goes.
 */
#include "tool/margin.h"

#include <cctype>
#include <climits>

int parse_margin(const char* text)
{
    // isspace is undefined for negative values, which a plain char can hold.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    // Accumulate the magnitude up to one past INT_MAX, which is exactly -INT_MIN.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    while (*p >= '0' && *p <= '9') {
        magnitude = magnitude * 10 + (*p - '0');
        // Clamping at each digit keeps the next multiplication well inside long long, however many
        // digits follow.
        if (magnitude > limit) {
            magnitude = limit;
        }
        ++p;
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}
