#include "tool/checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tool/lines.h"
#include "tool/source.h"

namespace {

void ignore_event(void*, const AttemptEvent&) {}

// What libsndfile says of both inputs, each opened once for it and closed
// again; false when either does not open (the first attempt reports why).
bool read_facts(const Input& a, const Input& b, InputFacts facts[2])
{
    const EventSink silent{ignore_event, nullptr};
    std::string why;
    Source source_a = open_source(a, 0, silent, &why);
    if (!source_a.open()) {
        return false;
    }
    Source source_b = open_source(b, 0, silent, &why);
    if (!source_b.open()) {
        // A is already open when B fails, so it has to be closed on this way out too.
        close_source(&source_a);
        return false;
    }
    facts[0] = source_facts(source_a);
    facts[1] = source_facts(source_b);
    close_source(&source_a);
    close_source(&source_b);
    return true;
}

// Integers of 128 bits in two's complement, as two halves of 64: the
// length check's products need them, and not every target's compiler has
// __int128 (32-bit x86 has none). Sums, differences and products wrap
// modulo 2^128, as the halves' unsigned arithmetic does.
struct Wide {
    std::uint64_t high;
    std::uint64_t low;
};

Wide wide(std::int64_t value)
{
    return {value < 0 ? ~std::uint64_t{0} : 0, static_cast<std::uint64_t>(value)};
}

// x * m: the low half's product in pieces of 32 bits.
Wide times(Wide x, std::uint64_t m)
{
    const std::uint64_t mask = 0xffffffffu;
    const std::uint64_t p00 = (x.low & mask) * (m & mask);
    const std::uint64_t p01 = (x.low & mask) * (m >> 32);
    const std::uint64_t p10 = (x.low >> 32) * (m & mask);
    const std::uint64_t p11 = (x.low >> 32) * (m >> 32);
    const std::uint64_t middle = (p00 >> 32) + (p01 & mask) + (p10 & mask);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32) + x.high * m, (middle << 32) | (p00 & mask)};
}

Wide minus(Wide x, Wide y) { return {x.high - y.high - (x.low < y.low ? 1u : 0u), x.low - y.low}; }

bool negative(Wide x) { return (x.high >> 63) != 0; }

// x <= y, both taken as unsigned.
bool at_most(Wide x, Wide y) { return x.high < y.high || (x.high == y.high && x.low <= y.low); }

// x (unsigned) rounded once to the nearest double, as a conversion of the
// whole number would round it: the bits below the top 64 are kept as one
// sticky bit, which decides the rounding as they would.
double to_double(Wide x)
{
    if (x.high == 0) {
        return static_cast<double>(x.low);
    }
    int shift = 0;
    while (shift < 64 && (x.high >> shift) != 0) {
        ++shift;
    }
    const std::uint64_t dropped = shift == 64 ? x.low : x.low & ((std::uint64_t{1} << shift) - 1);
    std::uint64_t top = shift == 64 ? x.high : (x.high << (64 - shift)) | (x.low >> shift);
    top |= dropped != 0 ? 1u : 0u;
    return std::ldexp(static_cast<double>(top), shift);
}

// The length check: |frames_b / rate_b - frames_a / rate_a| against the
// tolerance, in integers (frames below 2^63, rates below 2^31: the
// products stay below 2^125).
std::string length_check(std::int64_t tolerance_ns, const InputFacts& a, const InputFacts& b)
{
    char text[200];
    for (const InputFacts* f : {&a, &b}) {
        if (f->rate <= 0) {
            std::snprintf(text, sizeof text, kLengthUnknownFormat, f == &a ? 'A' : 'B', f->rate);
            return text;
        }
    }
    const auto rate_a = static_cast<std::uint64_t>(a.rate);
    const auto rate_b = static_cast<std::uint64_t>(b.rate);
    const Wide numerator = minus(times(wide(b.frames), rate_a), times(wide(a.frames), rate_b));
    const std::uint64_t denominator = rate_a * rate_b;  // seconds = numerator / denominator
    const Wide magnitude = negative(numerator) ? minus(Wide{0, 0}, numerator) : numerator;
    if (at_most(times(magnitude, 1000000000), times(Wide{0, denominator}, static_cast<std::uint64_t>(tolerance_ns)))) {
        return "";
    }
    const double difference = to_double(magnitude) / static_cast<double>(denominator);
    const double tolerance = static_cast<double>(tolerance_ns) / 1e9;
    // As few decimals as show the tolerance as given and the difference
    // beyond it.
    int decimals = 3;
    for (; decimals < 9; decimals += 3) {
        char shown_difference[64];
        char shown_tolerance[64];
        std::snprintf(shown_difference, sizeof shown_difference, "%.*f", decimals, difference);
        std::snprintf(shown_tolerance, sizeof shown_tolerance, "%.*f", decimals, tolerance);
        std::int64_t unit = 1;
        for (int d = decimals; d < 9; ++d) {
            unit *= 10;
        }
        if (tolerance_ns % unit == 0 && std::strtod(shown_difference, nullptr) > std::strtod(shown_tolerance, nullptr)) {
            break;
        }
    }
    std::snprintf(text, sizeof text, kLengthDiffersFormat, decimals, difference, negative(numerator) ? "shorter" : "longer",
                  decimals, tolerance);
    return text;
}

}  // namespace

// Works in integers throughout, so "0.1" becomes exactly 100000000. The output is written only on
// success, and the digit limits keep it below 10^18.
bool parse_tolerance(const char* text, std::int64_t* nanoseconds)
{
    std::int64_t whole = 0;
    std::int64_t fraction = 0;
    int whole_digits = 0;
    int fraction_digits = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Leading zeros count towards the limit as well.
        if (++whole_digits > 9) {
            return false;
        }
        whole = whole * 10 + (*p - '0');
    }
    if (*p == '.') {
        for (++p; *p >= '0' && *p <= '9'; ++p) {
            if (++fraction_digits > 9) {
                return false;
            }
            fraction = fraction * 10 + (*p - '0');
        }
    }
    if (*p != '\0' || whole_digits + fraction_digits == 0) {
        return false;
    }
    // Scales the fraction to nanoseconds: ".25" has two digits, so 25 is multiplied by ten seven
    // times, to 250000000.
    for (int d = fraction_digits; d < 9; ++d) {
        fraction *= 10;
    }
    *nanoseconds = whole * 1000000000 + fraction;
    return true;
}

std::string failed_check(const PairChecks& checks, const InputFacts& a, const InputFacts& b)
{
    char text[200];
    if (checks.strict && a.rate != b.rate) {
        std::snprintf(text, sizeof text, kRatesDifferFormat, a.rate, b.rate);
        return text;
    }
    if (checks.strict && a.channels != b.channels) {
        std::snprintf(text, sizeof text, kChannelsDifferFormat, a.channels, b.channels);
        return text;
    }
    return checks.check_length ? length_check(checks.tolerance_ns, a, b) : "";
}

bool inputs_pass_checks(const Input& a, const Input& b, const PairChecks& checks, std::string* failed,
                        InputFacts facts[2])
{
    if (!any_checks(checks) || !read_facts(a, b, facts)) {
        return true;
    }
    // An input in memory is checked at the rate its caller gave it.
    InputFacts checked[2] = {facts[0], facts[1]};
    // Only the copy gets the caller's rate; `facts` keeps what libsndfile said.
    for (int i = 0; i < 2; ++i) {
        if ((i == 0 ? a : b).memory != nullptr) {
            checked[i].rate = checks.memory_rate[i];
        }
    }
    *failed = failed_check(checks, checked[0], checked[1]);
    return failed->empty();
}

bool file_b_end_within_tolerance(const PairChecks* checks, const Source& a, const Source& b,
                                 std::int64_t values_a, std::int64_t values_b)
{
    if (checks == nullptr || !checks->check_length) {
        return false;
    }
    InputFacts facts[2] = {source_facts(a), source_facts(b)};
    for (int i = 0; i < 2; ++i) {
        if ((i == 0 ? a : b).memory != nullptr) {
            facts[i].rate = checks->memory_rate[i];
        }
        if (facts[i].channels <= 0) {
            return false;
        }
    }
    facts[0].frames = std::max<std::int64_t>(facts[0].frames, values_a / facts[0].channels);
    facts[1].frames = values_b / facts[1].channels;
    return length_check(checks->tolerance_ns, facts[0], facts[1]).empty();
}
