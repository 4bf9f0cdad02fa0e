#ifndef SPECTCMP_TOOL_CHECKS_H
#define SPECTCMP_TOOL_CHECKS_H

// The checks the score cannot make, when asked for: the score compares
// values, so a header relabelled from 44.1 to 48 kHz, a channel layout that
// differs, or a file B far longer than file A (compared only as far as
// file A goes) all pass it. Each check looks at what libsndfile says of
// both files, before any attempt runs; the first that fails ends the
// comparison with one line, "mismatched: sample rates differ: 44100 Hz and
// 48000 Hz" (tool/lines.h), and the outcome kOutcomeMismatched.

#include <cstdint>
#include <string>

#include "tool/events.h"
#include "tool/input.h"
#include "tool/pipeline.h"

struct Source;

struct PairChecks {
    bool strict = false;        // the sample rates and the channel counts must match
    bool check_length = false;  // file B's length must be within the tolerance of file A's
    std::int64_t tolerance_ns = 0;  // ... in nanoseconds (the checks are made in exact arithmetic)
    // The sample rates of inputs in memory (A, B), which have none of their
    // own: the C API's callers give them.
    int memory_rate[2] = {0, 0};
};

inline bool any_checks(const PairChecks& checks) { return checks.strict || checks.check_length; }

// A length tolerance as the command lines and the manifest take it:
// seconds as plain decimals, 0 or more ("0.5", "2", ".25", "3."), at most
// 9 digits before the point and 9 after; false for anything else (a sign,
// an exponent, "inf", "nan", nothing).
bool parse_tolerance(const char* text, std::int64_t* nanoseconds);



// What the first check that fails says, in this order: the sample rates,
// the channel counts (both only when strict), then the length; "" when
// every check asked for holds. A length is frames / rate of each file; the
// difference and the tolerance are shown with 3 decimals, or with 6 or 9
// where 3 would not show the difference beyond the tolerance.
std::string failed_check(const PairChecks& checks, const InputFacts& a, const InputFacts& b);

// Checks the pinned inputs, each opened once for it: false when a check
// fails, with `failed` what it says and `facts` both files' facts; true
// when every check holds, or when an input does not open (the comparison's
// first attempt reports why).
bool inputs_pass_checks(const Input& a, const Input& b, const PairChecks& checks, std::string* failed,
                        InputFacts facts[2]);

// Whether an attempt in which file B ran out before file A ends there as if
// file A had run out (its closing line, its verdict by max_diff over the
// windows both files have): with a length tolerance, when file B's length,
// as far as its reads went (`values_b` values, the skipped ones too), is
// within the tolerance of file A's (what libsndfile says of it, or the
// `values_a` values read of it when they are more). False without a
// length tolerance, and for a file B shorter by more than it: the attempt
// then ends in "failed (length)". The same test as the length check's,
// with the rates of inputs in memory as the checks take them.
bool file_b_end_within_tolerance(const PairChecks* checks, const Source& a, const Source& b,
                                 std::int64_t values_a, std::int64_t values_b);

#endif
