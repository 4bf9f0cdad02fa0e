#ifndef SPECTCMP_TOOL_EXPLAIN_H
#define SPECTCMP_TOOL_EXPLAIN_H

// Why a comparison failed, and how badly: one value that every program maps
// (spectcmp --explain, the batch runner's lines, reports and page, the C API
// and the Python module).
//
// How badly: the smallest margin at which spectcmp would pass the pair, and
// on which drop, from the drop search replayed for every margin over
// attempts compared to their ends (tool/calibration.h); or the reason no
// margin passes. Where: on the attempt that passes at that margin (drop 0
// when none does), compared to its end, the first window whose |scoreA -
// scoreB| exceeds the comparison's margin and the spans of such windows.
// What: over that attempt's windows, how often each bin counted in each
// file, the bins named by their frequencies (tool/bin_frequency.h), both
// files' bin means at the first window over the margin, and a summary in
// words.

#include <cstdint>
#include <string>
#include <vector>

#include "tool/bin_frequency.h"
#include "tool/calibration.h"
#include "tool/checks.h"
#include "tool/events.h"
#include "tool/input.h"
#include "tool/outcome.h"
#include "tool/pipeline.h"
#include "tool/stop_request.h"
#include "tool/window.h"

constexpr int kKeptSpans = 100;  // spans kept; all are counted
constexpr int kTextSpans = 5;    // spans the text forms give

// Consecutive windows over the margin: those of blocks first .. last.
struct WindowSpan {
    std::int64_t first;
    std::int64_t last;
};

// The scores of the windows around the first one over the margin, for a
// closer look: window first + i scored a[i] and b[i].
struct ScoresAround {
    std::int64_t first = -1;
    std::vector<std::uint8_t> a;
    std::vector<std::uint8_t> b;
};

struct Explanation {
    bool explained = false;  // the rest holds (explain_pair ran to its end)
    int margin = 0;          // the comparison's margin

    // What spectcmp does at that margin: its outcome and drop, as the search
    // ends (the same as the comparison's verdict).
    CalibratedMargin verdict{kOutcomeFailed, 0};

    // How badly.
    Calibration calibration{};
    int smallest_passing = kHighestMargin + 1;  // kHighestMargin + 1: no margin passes
    int passing_drop = -1;                      // the drop that passes there, or -1
    bool passes_above = false;                  // every margin from smallest_passing up passes
    std::string severity;                       // "passes at >= 21 (drop 0)", "passes at no margin: ..."

    // Where, on attempt `drop` compared to its end.
    int drop = 0;
    bool compared = false;  // both files opened: what follows holds
    Outcome attempt_end = kOutcomeFailed;  // passed or failed (file A ran out), failed-length, read-error
    bool ended_with_b = false;             // passed or failed: file B ran out, within the length tolerance
    char error_input = 0;                  // for an error: 'A' or 'B'
    std::string error_text;
    InputFacts facts_a{};
    InputFacts facts_b{};
    bool seconds_known = false;      // file A has a rate (a file, not a sound in memory)
    std::int64_t windows = 0;
    int max_diff = 0;                // the attempt's largest difference, to its end
    std::int64_t first_over = -1;    // the first window over the margin (its block), or -1
    double first_over_seconds = -1;  // where in file A that block starts, or -1
    int first_over_a = 0;            // the scores there
    int first_over_b = 0;
    std::int64_t spans = 0;          // runs of windows over the margin
    std::int64_t over_windows = 0;   // windows over the margin in all
    double over_seconds = 0;         // and their blocks' length in file A (0 without a rate)
    std::vector<WindowSpan> kept_spans;  // the first kKeptSpans of them

    // The search ended as "failed (length)" at verdict.drop after the drops
    // before it failed on the scores: their failure is the cause.
    bool length_after_scores = false;
    std::string cause;  // that in words, or ""

    // What, over the attempt's windows.
    BinBasis basis{};
    std::int64_t counted_a[kBins] = {};  // windows in which bin j counted in file A
    std::int64_t counted_b[kBins] = {};
    std::int64_t folded_a[kFoldedBins] = {};  // ... bin j or 32 - j
    std::int64_t folded_b[kFoldedBins] = {};
    bool has_means = false;  // both files' means at the first window over the margin
    double means_a[kBins] = {};
    double means_b[kBins] = {};
    std::string summary;

    ScoresAround around;  // when ExplainSetup asked for them
};

struct ExplainSetup {
    // Receives the events of drop 0 and of the explained drop (when it is
    // another) compared to their ends, each from its checking event, at the
    // comparison's margin, to its closing, length or error event: a plot of
    // them is the explained attempts' whole trace.
    const EventSink* trace = nullptr;
    // The scores this many seconds of file A each side of the first window
    // over the margin are kept in `around` (at most kMostAround windows
    // each side; 2048 windows without a rate).
    double around_seconds = 0;
    const StopRequest* stop = nullptr;
    // The comparison's checks: with a length tolerance, file B running out
    // within it ends an attempt as file A's end does, as in the search.
    const PairChecks* checks = nullptr;
};

constexpr std::int64_t kMostAround = 32768;

// How an explained attempt ended when file B ran out within the length
// tolerance (in place of "file A ran out").
constexpr const char* kEndedWithBText = "file B ran out, within the length tolerance";

// Explains the comparison of the pinned inputs at `margin`, in the given
// form of the comparison. Every drop is compared to its end as the drop
// search would compare it (drop 0, then the others replayed on a file B of
// several channels, in one pass on one channel), the search replayed for
// every margin (calibrate_from_runs), and then the explained drop again,
// with the bins that count in every window (window_take_blocks_bins). A stop
// request ends it early, `explained` false.
void explain_pair(Pipeline pipeline, const Input& a, const Input& b, int margin, Explanation* out,
                  const ExplainSetup& setup = ExplainSetup{});

// The share of the attempt's windows in which a bin counted (0 to 1).
double explained_share(const Explanation& e, std::int64_t counted);

// "62%", "<1%", ">99%", "0%", "100%".
std::string percent_text(double share);

// Folded bin j's name: "0", "6/26", "16".
std::string folded_bin_name(int folded);

// Where a block starts in file A, in seconds (-1 without a rate).
double explained_seconds(const Explanation& e, std::int64_t block);

#endif
