#ifndef SPECTCMP_BATCH_CASE_RESULT_H
#define SPECTCMP_BATCH_CASE_RESULT_H

// What one pair gave: its verdict and the figures of the attempt that
// decided it, the facts of its files, and the last lines of its log (the
// whole log is never kept: it goes to its file as it is made).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "levels/levels.h"
#include "tool/events.h"
#include "tool/explain.h"
#include "tool/outcome.h"

// How a pair of the suite ended: with the comparison's outcome, or without
// one.
enum PairEnd {
    kPairDecided,        // the comparison's outcome is the pair's verdict
    kPairMissingOutput,  // --dirs: the reference has no output
    kPairTimedOut,       // --timeout: the pair took longer, and was stopped
    kPairNotRun,         // a signal ended the run before the pair did
};

// One line of the log, kept as the event it was printed from.
struct TailLine {
    AttemptEvent event;  // path and reason point into the strings below
    std::string path;
    std::string reason;
};

constexpr std::size_t kTailLines = 40;  // lines of the log kept for JUnit's system-out

// One attempt of the pair's drop search, as it went at the pair's margin.
struct DropFigures {
    int drop;
    Outcome outcome;
    int max_diff;
    std::int64_t exceeded_block;  // -1 when it did not exceed the margin
};

struct CaseResult {
    PairEnd end = kPairDecided;
    Outcome outcome = kOutcomeFailed;  // when decided
    bool expect_fail = false;  // the pair is a known-bad copy (EXPECT fail)
    int status = 1;        // spectcmp's exit status for the pair
    int attempts = 0;      // attempts started
    int drop = 0;          // the deciding attempt's drop (the passing one, or the last one tried)
    bool compared = false; // that attempt opened both files: max_diff is known
    int max_diff = 0;      // that attempt's largest difference of scores
    // Where the pair exceeded the margin, or -1: a failing pair's first
    // window over the margin on the attempt its explanation explains (drop
    // 0, or the one that passes at the smallest margin), else the deciding
    // attempt's block; and the drop of that attempt.
    std::int64_t exceeded_block = -1;
    int exceeded_drop = 0;
    bool opened = false;   // both files opened: the facts below are known
    InputFacts facts_a{};
    InputFacts facts_b{};
    char error_file = 0;   // 'A' or 'B' for an open or read error
    std::string reason;    // libsndfile's text for that error
    std::string check;     // mismatched: what the check that failed says
    std::string message;   // the verdict line, as spectcmp prints it (errors: the ERROR line); for a
                           // known-bad copy that passed, "passed, but is expected to fail (margin M, drop D)"
    std::int64_t lines = 0;  // lines of spectcmp's output
    std::vector<TailLine> tail;  // its last lines, oldest first (at most kTailLines)
    std::size_t tail_start = 0;  // while running: the oldest line's slot
    double seconds = 0;
    std::string log_path;   // the log file written, or ""
    std::string log_error;  // why the log could not be written, or ""
    std::vector<DropFigures> drops;  // every attempt the search made, in order
    // A failing pair's (failed, failed-length) explanation, a known-bad
    // copy's that failed so too; `explained` is false for every other pair.
    Explanation explanation;
    // With --report, a failing pair's pictures (not a known-bad copy's): the whole trace of the
    // explained attempts (drop 0, and the one that passes at the smallest
    // margin), the scores around the first window over the margin, how often
    // each bin counted, and the bin means at that window.
    std::string plot_svg;
    std::string around_svg;
    std::string shares_svg;
    std::string means_svg;
    // With --report, the map of band level differences of a pair whose
    // level comparison ran to its end and failed (not a known-bad copy's).
    std::string levels_svg;
    // The level comparison (levels/levels.h), when the pair ran it: its
    // tolerance (-1: it did not run, and what follows holds nothing), its
    // verdict, and its figures.
    double levels_tolerance = -1;
    bool levels_passed = false;
    LevelsKind levels_kind = kLevelsPassed;
    std::string levels_summary;         // "" when it passed
    std::int64_t levels_delay_frames = 0;
    double levels_gain_db = 0;
    double levels_difference_db = 0;    // the largest lasting difference, signed
    double levels_difference_hz = 0;    // ... its band's centre
    int levels_difference_channel = 0;  // ... its channel, from 1
    double levels_difference_time_s = 0;
    double levels_share_over = 0;       // share of windows over the tolerance, 0 to 1
};

// Whether the pair ran the level comparison.
inline bool levels_ran(const CaseResult& r) { return r.levels_tolerance >= 0; }

// Points the tail's error and check lines at their own texts, as they must
// be once the tail was made or read.
void point_tail_at_texts(std::vector<TailLine>* tail);

// Whether the pair failed and was explained.
inline bool is_explained(const CaseResult& r) { return r.end == kPairDecided && r.explanation.explained; }

// Whether the pair's level comparison ran and failed (a pair decided).
inline bool levels_failed(const CaseResult& r) { return r.end == kPairDecided && levels_ran(r) && !r.levels_passed; }

// The pictures of a result, in one order (the spool's, the merge's).
constexpr int kPictures = 5;
inline std::array<std::string*, kPictures> pictures_of(CaseResult* r)
{
    return {&r->plot_svg, &r->around_svg, &r->shares_svg, &r->means_svg, &r->levels_svg};
}

// The word the lines and reports use: the outcome's word (passed, failed,
// failed-length, open-error, read-error, mismatched), or missing-output,
// timed-out, "not run"; for a known-bad copy that the comparison failed
// (failed, failed-length or mismatched) "expected-fail", and for one it
// passed "unexpected-pass".
const char* verdict_word(const CaseResult& r);

// A known-bad copy that the comparison failed: a success of the suite.
inline bool failed_as_expected(const CaseResult& r)
{
    return r.expect_fail && r.end == kPairDecided && outcome_fails(r.outcome);
}

// A pair that passed as it was meant to (not a known-bad copy).
inline bool is_passed(const CaseResult& r)
{
    return r.end == kPairDecided && r.outcome == kOutcomePassed && !r.expect_fail;
}

// What the suite counts as good: a pair that passed, or a known-bad copy
// that failed.
inline bool is_success(const CaseResult& r) { return is_passed(r) || failed_as_expected(r); }

// Failures are failed, failed-length, mismatched, missing-output and
// unexpected-pass; errors (JUnit's <error>) are open-error, read-error and
// timed-out, for a known-bad copy too; a pair not run is neither (JUnit's
// <skipped>).
inline bool is_error(const CaseResult& r)
{
    return r.end == kPairTimedOut || (r.end == kPairDecided && outcome_is_error(r.outcome));
}

// Whether the pair was compared at all: not so for a missing output, or a
// file of --dirs that is not a regular file.
inline bool was_run(const CaseResult& r) { return r.attempts > 0 || levels_ran(r); }
// The message of a known-bad copy that passed: "passed, but is expected to
// fail (margin M, drop D)".
std::string unexpected_pass_message(int margin, int drop);
// ... and of one compared by its levels alone (MARGIN -): "passed, but is
// expected to fail (levels, tolerance 3.00 dB)".
std::string unexpected_levels_pass_message(double tolerance_db);

// The result of a pair that a signal kept from finishing: nothing of its
// partial run is kept.
CaseResult not_run_result();

// The result of a pair stopped after `timeout` seconds: its figures so far,
// no log (`partial` is what the stopped run gave).
CaseResult timed_out_result(CaseResult partial, int timeout);

// Whether file A and file B differ in sample rate or channel count.
inline bool rate_differs(const CaseResult& r) { return r.opened && r.facts_a.rate != r.facts_b.rate; }
inline bool channels_differ(const CaseResult& r)
{
    return r.opened && r.facts_a.channels != r.facts_b.channels;
}
inline bool is_mismatched(const CaseResult& r) { return rate_differs(r) || channels_differ(r); }

// The width the lines pad the verdict to: the longest word of a suite
// without known-bad copies ("missing-output"), or with them
// ("unexpected-pass").
constexpr std::size_t kVerdictWidth = 14;
constexpr std::size_t kVerdictWidthExpecting = 15;

// The seconds of file A at which the block where the margin was exceeded
// starts (its first value), or a negative number when there is none.
double exceeded_seconds(const CaseResult& r);

// libsndfile's name of a major format or of an encoding ("WAV (Microsoft)",
// "Signed 16 bit PCM"); its own number in hexadecimal when it has none.
std::string format_name(int format);

// The line exactly as spectcmp prints it for `event`, line breaks included.
std::string event_text(const AttemptEvent& event);

#endif
