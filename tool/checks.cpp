#include "tool/checks.h"

#include <algorithm>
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
        close_source(&source_a);
        return false;
    }
    facts[0] = source_facts(source_a);
    facts[1] = source_facts(source_b);
    close_source(&source_a);
    close_source(&source_b);
    return true;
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
    using Wide = __int128;
    const Wide numerator = static_cast<Wide>(b.frames) * a.rate - static_cast<Wide>(a.frames) * b.rate;
    const Wide denominator = static_cast<Wide>(a.rate) * b.rate;  // seconds = numerator / denominator
    const Wide magnitude = numerator < 0 ? -numerator : numerator;
    if (magnitude * 1000000000 <= static_cast<Wide>(tolerance_ns) * denominator) {
        return "";
    }
    const double difference = static_cast<double>(magnitude) / static_cast<double>(denominator);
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
    std::snprintf(text, sizeof text, kLengthDiffersFormat, decimals, difference, numerator > 0 ? "longer" : "shorter",
                  decimals, tolerance);
    return text;
}

}  // namespace

bool parse_tolerance(const char* text, std::int64_t* nanoseconds)
{
    std::int64_t whole = 0;
    std::int64_t fraction = 0;
    int whole_digits = 0;
    int fraction_digits = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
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

SearchResult run_checked_search(Pipeline pipeline, int margin, const Input& a, const Input& b,
                                const PairChecks& checks, const EventSink& sink,
                                void (*attempt_done)(void* context), void* context, const StopRequest* stop)
{
    InputFacts facts[2];
    std::string failed;
    if (any_checks(checks) && !stop_requested(stop) && !inputs_pass_checks(a, b, checks, &failed, facts)) {
        SearchResult result;
        result.outcome = kOutcomeMismatched;
        result.margin = margin;
        result.status = 1;
        result.attempt[0].facts_a = facts[0];
        result.attempt[0].facts_b = facts[1];
        result.mismatch = std::move(failed);
        AttemptEvent event{};
        event.kind = kEventMismatched;
        event.reason = result.mismatch.c_str();
        event.facts_a = &result.attempt[0].facts_a;
        event.facts_b = &result.attempt[0].facts_b;
        sink.receive(sink.context, event);
        if (attempt_done != nullptr) {
            attempt_done(context);
        }
        return result;
    }
    return run_drop_search(pipeline, margin, a, b, sink, attempt_done, context, stop, &checks);
}
