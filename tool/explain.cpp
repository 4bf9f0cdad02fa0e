#include "tool/explain.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "numeric/dft.h"
#include "tool/attempt.h"
#include "tool/block_reader.h"
#include "tool/drop_search.h"
#include "tool/later_drops.h"
#include "tool/source.h"

namespace {

constexpr std::int64_t kAroundWithoutRate = 2048;

void ignore_event(void*, const AttemptEvent&) {}
void ignore_scores(void*, const ScoreRun&) {}
const EventSink kQuiet{ignore_event, nullptr, ignore_scores};

// How often each bin has counted since the totals last took them: byte i
// of word q for bin 8 q + i, for at most 255 windows (a byte does not
// carry into the next).
struct PendingCounts {
    std::uint64_t bytes[4] = {};
    int held = 0;
};

// One attempt compared to its end with the bins of every window: its
// result as run_attempt at a margin beyond any max_diff gives it, and what
// the explanation takes from its windows.
struct BinsRun {
    AttemptResult result;
    int margin = 0;
    std::int64_t first_over = -1;
    int first_a = 0;
    int first_b = 0;
    std::int64_t spans = 0;
    std::int64_t over_windows = 0;
    std::vector<WindowSpan> kept;
    WindowSpan open{-1, -1};  // the span being followed
    std::int64_t counted_a[kBins] = {};
    std::int64_t counted_b[kBins] = {};
    std::int64_t folded_a[kFoldedBins] = {};
    std::int64_t folded_b[kFoldedBins] = {};
    PendingCounts pending_counted_a;
    PendingCounts pending_counted_b;
    PendingCounts pending_folded_a;
    PendingCounts pending_folded_b;
    bool has_means = false;
    double means_a[kBins] = {};
    double means_b[kBins] = {};
    ScoresAround around;
    std::int64_t around_each = 0;  // windows kept each side
    std::vector<std::uint8_t> before_a;  // a ring of the latest windows, until the first over
    std::vector<std::uint8_t> before_b;

    // The attempt's working storage.
    AttemptStreams streams;
    short ring_a[kDepth][kBlockValues];  // the window's blocks, slot = count % 32, until the first over
    short ring_b[kDepth][kBlockValues];
    std::uint32_t bins_a[kRunBlocks];
    std::uint32_t bins_b[kRunBlocks];
    int scores_a[kRunBlocks];
    int scores_b[kRunBlocks];
};

// What the reading loop's taker needs beside the run.
struct BinsTaker {
    BinsRun* run;
    const WindowTransform* transform;
    int drop;
    const EventSink* sink;
};

// The exact means of the window whose blocks the ring holds, as the
// reference form computes them: every block through DFT, the spectra
// added in slot order.
bool window_means(const short ring[kDepth][kBlockValues], double mean[kBins])
{
    static thread_local double history[kDepth][kBins];
    double imag[kBlockValues];
    for (int s = 0; s < kDepth; ++s) {
        for (int k = 0; k < kBlockValues; ++k) {
            history[s][k] = ring[s][k];
            imag[k] = 0;
        }
        if (DFT(1, kBlockValues, history[s], imag) == 0) {
            return false;
        }
    }
    window_mean(history, mean);
    return true;
}

void close_span(BinsRun* r)
{
    if (r->open.first < 0) {
        return;
    }
    ++r->spans;
    r->over_windows += r->open.last - r->open.first + 1;
    if (r->kept.size() < static_cast<std::size_t>(kKeptSpans)) {
        r->kept.push_back(r->open);
    }
    r->open = WindowSpan{-1, -1};
}

// The bins (bit i: bin i) with bin i moved to 32 - i, for i = 1..31.
std::uint32_t mirrored(std::uint32_t x)
{
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
    x = ((x >> 8) & 0x00ff00ffu) | ((x & 0x00ff00ffu) << 8);
    x = (x >> 16) | (x << 16);  // bit i at 31 - i
    return x << 1;
}

// kSpread.of[b]: byte i is bit i of b, so that adding it counts the eight
// bins of b at once.
struct ByteSpread {
    std::uint64_t of[256];
};

constexpr ByteSpread make_spread()
{
    ByteSpread spread{};
    for (int b = 0; b < 256; ++b) {
        for (int i = 0; i < 8; ++i) {
            spread.of[b] |= static_cast<std::uint64_t>(b >> i & 1) << (8 * i);
        }
    }
    return spread;
}

constexpr ByteSpread kSpread = make_spread();

void flush_counts(PendingCounts* pending, std::int64_t* totals, int bins)
{
    for (int n = 0; n < bins; ++n) {
        totals[n] += static_cast<std::int64_t>(pending->bytes[n / 8] >> (8 * (n % 8)) & 0xffu);
    }
    *pending = PendingCounts{};
}

void pend_counts(PendingCounts* pending, std::uint32_t bins, std::int64_t* totals, int size)
{
    for (int q = 0; q < 4; ++q) {
        pending->bytes[q] += kSpread.of[bins >> (8 * q) & 0xffu];
    }
    if (++pending->held == 255) {
        flush_counts(pending, totals, size);
    }
}

void count_bins(BinsRun* r, std::uint32_t bins_a, std::uint32_t bins_b)
{
    pend_counts(&r->pending_counted_a, bins_a, r->counted_a, kBins);
    pend_counts(&r->pending_counted_b, bins_b, r->counted_b, kBins);
    // Folded bin j counts when bin j or bin 32 - j does.
    constexpr std::uint32_t kFolded = (1u << kFoldedBins) - 1;
    pend_counts(&r->pending_folded_a, (bins_a | mirrored(bins_a)) & kFolded, r->folded_a, kFoldedBins);
    pend_counts(&r->pending_folded_b, (bins_b | mirrored(bins_b)) & kFolded, r->folded_b, kFoldedBins);
}

void flush_all_counts(BinsRun* r)
{
    flush_counts(&r->pending_counted_a, r->counted_a, kBins);
    flush_counts(&r->pending_counted_b, r->counted_b, kBins);
    flush_counts(&r->pending_folded_a, r->folded_a, kFoldedBins);
    flush_counts(&r->pending_folded_b, r->folded_b, kFoldedBins);
}

int bins_counted(std::uint32_t x)
{
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0fu;
    return static_cast<int>((x * 0x01010101u) >> 24);
}

// Window `count` (its last block), scored from its bins.
void take_window(BinsRun* r, std::int64_t count, std::uint32_t bins_a, std::uint32_t bins_b, int* score_a,
                 int* score_b)
{
    const int a = bins_counted(bins_a);
    const int b = bins_counted(bins_b);
    *score_a = a;
    *score_b = b;
    const int diff = std::abs(a - b);
    r->result.max_diff = std::max(r->result.max_diff, diff);
    ++r->result.windows;
    count_bins(r, bins_a, bins_b);

    const std::uint8_t ua = static_cast<std::uint8_t>(a);
    const std::uint8_t ub = static_cast<std::uint8_t>(b);
    const bool over = diff > r->margin;
    if (r->around_each > 0) {
        if (r->first_over < 0 && !over) {
            // Before the first window over the margin: the latest windows.
            const std::size_t slot = static_cast<std::size_t>((count - kDepth) % r->around_each);
            r->before_a[slot] = ua;
            r->before_b[slot] = ub;
        } else if (r->first_over >= 0 && count <= r->first_over + r->around_each) {
            r->around.a.push_back(ua);
            r->around.b.push_back(ub);
        }
    }
    if (!over) {
        return;
    }
    if (r->first_over < 0) {
        r->first_over = count;
        r->first_a = a;
        r->first_b = b;
        r->has_means = window_means(r->ring_a, r->means_a) && window_means(r->ring_b, r->means_b);
        if (r->around_each > 0) {
            const std::int64_t held = std::min(count - kDepth, r->around_each);
            r->around.first = count - held;
            for (std::int64_t w = r->around.first; w < count; ++w) {
                const std::size_t slot = static_cast<std::size_t>((w - kDepth) % r->around_each);
                r->around.a.push_back(r->before_a[slot]);
                r->around.b.push_back(r->before_b[slot]);
            }
            r->around.a.push_back(ua);
            r->around.b.push_back(ub);
            r->before_a.clear();
            r->before_b.clear();
        }
    }
    if (r->open.first >= 0 && r->open.last == count - 1) {
        r->open.last = count;
    } else {
        close_span(r);
        r->open = WindowSpan{count, count};
    }
}

// The bins of every window of the run, through window_take_blocks_bins,
// and their scores reported; the attempt goes on to its end.
bool take_bins(void* context, AttemptStreams* streams, const short* blocks_a, const short* blocks_b, int n,
               std::int64_t count)
{
    BinsTaker& t = *static_cast<BinsTaker*>(context);
    BinsRun* r = t.run;
    window_take_blocks_bins(&streams->window_a, *t.transform, blocks_a, n, count, r->bins_a);
    window_take_blocks_bins(&streams->window_b, *t.transform, blocks_b, n, count, r->bins_b);
    int windows = 0;
    std::int64_t first_window = -1;
    for (int i = 0; i < n; ++i) {
        const std::int64_t at = count + i;
        if (r->first_over < 0) {  // the means of the first window over the margin need its blocks
            const int slot = static_cast<int>(at % kDepth);
            std::copy(blocks_a + i * kBlockValues, blocks_a + (i + 1) * kBlockValues, r->ring_a[slot]);
            std::copy(blocks_b + i * kBlockValues, blocks_b + (i + 1) * kBlockValues, r->ring_b[slot]);
        }
        if (at >= kDepth) {
            first_window = first_window < 0 ? at : first_window;
            take_window(r, at, r->bins_a[i], r->bins_b[i], &r->scores_a[windows], &r->scores_b[windows]);
            ++windows;
        }
    }
    if (windows > 0) {
        report_scores(*t.sink, ScoreRun{t.drop, first_window, r->scores_a, r->scores_b, windows});
    }
    return false;
}

// Drop `drop` compared to its end with its bins, in the attempt's one
// reading loop (stream_attempt); false when a stop request ended it.
bool bins_run(Pipeline pipeline, int drop, int margin, const Input& a, const Input& b, const ExplainSetup& setup,
              BinsRun* r)
{
    const WindowTransform transform = window_transform(pipeline);
    const EventSink& sink = setup.trace != nullptr ? *setup.trace : kQuiet;
    r->margin = margin;
    AttemptResult& result = r->result;
    Source source_a;
    Source source_b;
    if (!open_attempt(drop, margin, a, b, sink, setup.stop, &result, &source_a, &source_b)) {
        return !stop_requested(setup.stop);
    }

    if (setup.around_seconds > 0) {
        const double per_second = a.memory == nullptr && result.facts_a.rate > 0
                                      ? static_cast<double>(result.facts_a.rate) * result.facts_a.channels / kBlockValues
                                      : 0;
        const double wanted = per_second > 0 ? std::ceil(setup.around_seconds * per_second) : kAroundWithoutRate;
        r->around_each = static_cast<std::int64_t>(std::min<double>(wanted, kMostAround));
        r->before_a.assign(static_cast<std::size_t>(r->around_each), 0);
        r->before_b.assign(static_cast<std::size_t>(r->around_each), 0);
    }
    skip_values(source_b, drop);
    BinsTaker taker{r, &transform, drop, &sink};
    const StreamEnd end = stream_attempt(&r->streams, transform, drop, source_a, source_b, sink, setup.stop,
                                         setup.checks, &result, take_bins, &taker);
    if (end == kStreamEnded) {
        result.outcome = kOutcomePassed;  // within a margin beyond any max_diff
    }
    flush_all_counts(r);
    close_source(&source_a);
    close_source(&source_b);
    close_span(r);
    return end != kStreamStopped && !stop_requested(setup.stop);
}

// An attempt compared at a margin beyond any max_diff, reported as at the
// comparison's margin (a trace draws that margin).
struct TracedAt {
    EventSink forward;
    int margin;
};

void traced_event(void* context, const AttemptEvent& event)
{
    const TracedAt* t = static_cast<const TracedAt*>(context);
    AttemptEvent at = event;
    if (at.kind == kEventChecking) {
        at.margin = t->margin;
    }
    t->forward.receive(t->forward.context, at);
}

void traced_scores(void* context, const ScoreRun& run)
{
    report_scores(static_cast<const TracedAt*>(context)->forward, run);
}

EventSink traced_sink(TracedAt* traced) { return EventSink{traced_event, traced, traced_scores}; }

// Whether file B has two or more channels, as libsndfile gives it (false
// when it cannot be opened: drop 0 then says so).
bool several_channels_b(const Input& a, const Input& b)
{
    if (!input_ready(a)) {
        return false;
    }
    if (b.memory != nullptr) {
        return b.memory->channels >= 2;
    }
    std::string why;
    Source source = open_source(b, 0, kQuiet, &why);
    const bool several = source.open() && source_facts(source).channels >= 2;
    close_source(&source);
    return several;
}

// Drops 1 to 9 compared to their ends, as the drop search compares them:
// on a file B of several channels the very streams of drop 0 (nothing is
// skipped), on one channel in one pass (tool/later_drops.h), else one
// attempt each. False when a stop request came.
bool compare_later(Pipeline pipeline, const Input& a, const Input& b, AttemptResult runs[], int* compared,
                   const StopRequest* stop, const PairChecks* checks)
{
    const AttemptResult& first = runs[0];
    if (pipeline == kPipelineFast && first.compared && first.facts_b.channels >= 2) {
        for (int drop = 1; drop <= kLastDrop; ++drop) {
            runs[drop] = first;
        }
        *compared = kLastDrop + 1;
        return true;
    }
    LaterDrops* later =
        pipeline == kPipelineFast && first.compared ? compare_later_drops(a, b, INT_MAX, stop, checks) : nullptr;
    for (int drop = 1; drop <= kLastDrop; ++drop) {
        if (stop_requested(stop)) {
            release_later_drops(later);
            return false;
        }
        runs[drop] = later != nullptr ? report_later_drop(later, drop, kQuiet, stop)
                                      : run_attempt(pipeline, drop, INT_MAX, a, b, kQuiet, stop, checks);
        *compared = drop + 1;
        if (runs[drop].stopped) {
            release_later_drops(later);
            return false;
        }
        if (runs[drop].outcome == kOutcomeOpenError) {
            break;
        }
    }
    release_later_drops(later);
    return true;
}

// The folded bins from..to as the summary names them: "bins 6-15 (8.3-20.7
// kHz)", "bin 13 (L-R, 8.3 kHz)".
std::string group_name(const Explanation& e, int from, int to)
{
    double low = bin_frequency(e.basis, from);
    double high = low;
    std::string mix;
    bool mixed = false;
    for (int j = from; j <= to; ++j) {
        low = std::min(low, bin_frequency(e.basis, j));
        high = std::max(high, bin_frequency(e.basis, j));
        const std::string m = bin_mix_text(e.basis, j);
        if (j == from) {
            mix = m;
        } else if (m != mix) {
            mixed = true;
        }
    }
    if (mixed) {
        mix = e.basis.channels == 2 ? "L+R and L-R" : "mixed patterns";
    }
    const std::string bins = from == to ? "bin " + std::to_string(from)
                                        : "bins " + std::to_string(from) + "-" + std::to_string(to);
    return bins + " (" + (mix.empty() ? "" : mix + ", ") + frequency_range_text(e.basis, low, high) + ")";
}

// The mean share of folded bins from..to in one file.
double group_share(const Explanation& e, const std::int64_t folded[kFoldedBins], int from, int to)
{
    double sum = 0;
    for (int j = from; j <= to; ++j) {
        sum += explained_share(e, folded[j]);
    }
    return sum / (to - from + 1);
}

// The run of folded bins around `peak` whose shares differ the same way
// and by at least half as much (and by 5 points), among those not `taken`.
void grow_group(const double diff[kFoldedBins], const bool differs[kFoldedBins], int peak,
                const bool taken[kFoldedBins], int* from, int* to)
{
    const double least = std::max(std::fabs(diff[peak]) / 2, 0.05);
    const auto belongs = [&](int j) {
        return !taken[j] && differs[j] && (diff[j] > 0) == (diff[peak] > 0) && std::fabs(diff[j]) >= least;
    };
    *from = peak;
    *to = peak;
    while (*from > 0 && belongs(*from - 1)) {
        --*from;
    }
    while (*to < kFoldedBins - 1 && belongs(*to + 1)) {
        ++*to;
    }
}

// Whether two shares of windows are alike: within 3 points, or within 10%
// of the larger.
bool shares_alike(double a, double b)
{
    const double apart = std::fabs(a - b);
    return apart <= 0.03 || apart <= 0.1 * std::max(a, b);
}

// "bins 6-15 (8.3-20.7 kHz) counted in A in 62% of windows, in B in 3%",
// or that B is quieter (or louder) across the band when every bin that
// counts at all does so less (more) often in B.
std::string summary_of(const Explanation& e)
{
    if (!e.compared) {
        return e.severity.substr(e.severity.find(": ") == std::string::npos ? 0 : e.severity.find(": ") + 2);
    }
    if (e.windows == 0) {
        return e.attempt_end == kOutcomeFailedLength || e.ended_with_b
                   ? "file B runs out before the first window: nothing was compared"
                                                     : "file A has fewer than 33 blocks: no window was compared";
    }
    if (e.first_over < 0) {
        // The scores never differ by more than the margin: the search ended
        // otherwise.
        std::string text = "no window of drop " + std::to_string(e.drop) + " differs by more than margin " +
                           std::to_string(e.margin) + ": ";
        if (e.attempt_end == kOutcomeFailedLength) {
            const std::int64_t end = kDepth + e.windows;  // the block file B did not have
            text += "file B runs out at block " + std::to_string(end);
            if (e.seconds_known) {
                char where[96];
                std::snprintf(where, sizeof where, " (%.3f s of file A's %.3f s)", explained_seconds(e, end),
                              static_cast<double>(e.facts_a.frames) / e.facts_a.rate);
                text += where;
            }
            return text;
        }
        return text + "the search ends at drop " + std::to_string(e.verdict.drop) + ", " +
               outcome_name(e.verdict.outcome);
    }
    double diff[kFoldedBins];
    bool differs[kFoldedBins] = {};
    int counting = 0;
    int less = 0;
    int more = 0;
    int low = -1;
    int high = -1;
    for (int j = 0; j < kFoldedBins; ++j) {
        diff[j] = explained_share(e, e.folded_a[j]) - explained_share(e, e.folded_b[j]);
        if (e.folded_a[j] > 0 || e.folded_b[j] > 0) {
            ++counting;
            differs[j] = !shares_alike(explained_share(e, e.folded_a[j]), explained_share(e, e.folded_b[j]));
            less += differs[j] && e.folded_b[j] < e.folded_a[j] ? 1 : 0;
            more += differs[j] && e.folded_b[j] > e.folded_a[j] ? 1 : 0;
            low = low < 0 || bin_frequency(e.basis, j) < bin_frequency(e.basis, low) ? j : low;
            high = high < 0 || bin_frequency(e.basis, j) > bin_frequency(e.basis, high) ? j : high;
        }
    }
    if (counting == 0) {
        return "no bin counts in either file";
    }
    if (less == counting || more == counting) {
        double share_a = 0;
        double share_b = 0;
        for (int j = 0; j < kFoldedBins; ++j) {
            if (e.folded_a[j] > 0 || e.folded_b[j] > 0) {
                share_a += explained_share(e, e.folded_a[j]) / counting;
                share_b += explained_share(e, e.folded_b[j]) / counting;
            }
        }
        const std::string range =
            frequency_range_text(e.basis, bin_frequency(e.basis, low), bin_frequency(e.basis, high));
        const std::string bins = counting == 1 ? "the one bin that counts" : "each of the " + std::to_string(counting) + " bins that count";
        return less == counting ? "B is quieter across the band: " + bins + " (" + range + ") counts less often in B (" +
                                      percent_text(share_b) + " of windows) than in A (" + percent_text(share_a) + ")"
                                : "B is louder across the band: " + bins + " (" + range + ") counts more often in B (" +
                                      percent_text(share_b) + " of windows) than in A (" + percent_text(share_a) + ")";
    }
    // Every bin counts alike in both files: the windows differ one by one,
    // not overall. Nothing here says why.
    int largest = 0;
    for (int j = 1; j < kFoldedBins; ++j) {
        largest = std::fabs(diff[j]) > std::fabs(diff[largest]) ? j : largest;
    }
    if (less + more == 0) {
        return "every bin counts alike in A and B (at most " + group_name(e, largest, largest) + ": " +
               percent_text(explained_share(e, e.folded_a[largest])) + " and " +
               percent_text(explained_share(e, e.folded_b[largest])) +
               " of windows); the windows differ one by one, not overall";
    }
    // The largest difference, and the largest left beside it when it is
    // at least half as large.
    bool taken[kFoldedBins] = {};
    std::string text;
    double first = 0;
    for (int group = 0; group < 2; ++group) {
        int peak = -1;
        for (int j = 0; j < kFoldedBins; ++j) {
            if (!taken[j] && differs[j] && (peak < 0 || std::fabs(diff[j]) > std::fabs(diff[peak]))) {
                peak = j;
            }
        }
        if (peak < 0 || (group == 1 && std::fabs(diff[peak]) < std::max(first / 2, 0.1))) {
            break;
        }
        first = group == 0 ? std::fabs(diff[peak]) : first;
        int from = 0;
        int to = 0;
        grow_group(diff, differs, peak, taken, &from, &to);
        for (int j = from; j <= to; ++j) {
            taken[j] = true;
        }
        text += (group > 0 ? "; " : "") + group_name(e, from, to) + " counted in A in " +
                percent_text(group_share(e, e.folded_a, from, to)) + (group == 0 ? " of windows" : "") + ", in B in " +
                percent_text(group_share(e, e.folded_b, from, to));
    }
    return text;
}

// Where the windows over the margin are, when they are a small part of the
// attempt: "; over the margin only at 1.014-1.107 s".
std::string where_text(const Explanation& e)
{
    if (e.spans == 0 || 2 * e.over_windows > e.windows || e.kept_spans.empty()) {
        return "";
    }
    const WindowSpan& first = e.kept_spans.front();
    const auto seconds = [](double s) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", s);
        return std::string(text);
    };
    if (e.spans == 1) {
        if (!e.seconds_known) {
            return "; over the margin only in blocks " + std::to_string(first.first) + "-" + std::to_string(first.last);
        }
        return "; over the margin only at " + seconds(explained_seconds(e, first.first)) + "-" +
               seconds(explained_seconds(e, first.last + 1)) + " s";
    }
    if (!e.seconds_known) {
        return "; over the margin in " + std::to_string(e.spans) + " spans from block " + std::to_string(first.first);
    }
    return "; over the margin in " + std::to_string(e.spans) + " spans (" + seconds(e.over_seconds) +
           " s in all) from " + seconds(explained_seconds(e, first.first)) + " s";
}

std::string severity_of(const Explanation& e)
{
    if (e.smallest_passing > kHighestMargin) {
        return "passes at no margin: " + why_no_margin(e.calibration);
    }
    if (e.passes_above) {
        return "passes at >= " + std::to_string(e.smallest_passing) + " (drop " + std::to_string(e.passing_drop) + ")";
    }
    return "passes at " + passing_ranges_text(e.calibration);
}

std::string drops_text(int from, int to)
{
    return from == to ? "drop " + std::to_string(from) : "drops " + std::to_string(from) + "-" + std::to_string(to);
}

}  // namespace

double explained_share(const Explanation& e, std::int64_t counted)
{
    return e.windows > 0 ? static_cast<double>(counted) / static_cast<double>(e.windows) : 0;
}

std::string percent_text(double share)
{
    if (share <= 0) {
        return "0%";
    }
    if (share >= 1) {
        return "100%";
    }
    if (share < 0.005) {
        return "<1%";
    }
    if (share > 0.995) {
        return ">99%";
    }
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", share * 100);
    return text;
}

std::string folded_bin_name(int folded)
{
    if (folded == 0 || folded == 16) {
        return std::to_string(folded);
    }
    return std::to_string(folded) + "/" + std::to_string(32 - folded);
}

double explained_seconds(const Explanation& e, std::int64_t block)
{
    if (!e.seconds_known || block < 0) {
        return -1;
    }
    return static_cast<double>(block) * kBlockValues / (static_cast<double>(e.facts_a.rate) * e.facts_a.channels);
}

void explain_pair(Pipeline pipeline, const Input& a, const Input& b, int margin, Explanation* out,
                  const ExplainSetup& setup)
{
    *out = Explanation{};
    out->margin = margin;
    // How badly, from every drop compared to its end as the drop search
    // compares it. On a file B of several channels (in the fast form) every
    // drop compares the streams of drop 0, which passes at the smallest
    // margin if any does: drop 0 with its bins is all there is to compare.
    // Otherwise drop 0 and the others first, then the explained drop with
    // its bins.
    AttemptResult runs[kLastDrop + 1];
    std::unique_ptr<BinsRun> run;
    if (pipeline == kPipelineFast && several_channels_b(a, b)) {
        run.reset(new BinsRun);
        if (!bins_run(pipeline, 0, margin, a, b, setup, run.get())) {
            return;
        }
        runs[0] = run->result;
    } else {
        runs[0] = run_attempt(pipeline, 0, INT_MAX, a, b, kQuiet, setup.stop, setup.checks);
        if (runs[0].stopped) {
            return;
        }
    }
    int compared = 1;
    if (runs[0].outcome != kOutcomeOpenError && !compare_later(pipeline, a, b, runs, &compared, setup.stop, setup.checks)) {
        return;
    }
    Calibration& c = out->calibration;
    calibrate_from_runs(runs, compared, a, b, &c);
    out->verdict = calibrated_at(c, std::clamp(margin, kLowestMargin, kHighestMargin));
    out->smallest_passing = c.smallest_passing;
    if (c.smallest_passing <= kHighestMargin) {
        out->passing_drop = calibrated_at(c, c.smallest_passing).drop;
        out->passes_above = true;
        for (int m = c.smallest_passing; m <= kHighestMargin; ++m) {
            out->passes_above = out->passes_above && calibrated_at(c, m).outcome == kOutcomePassed;
        }
    }

    // The attempt explained: the one that passes at the smallest margin.
    out->drop = out->passing_drop > 0 ? out->passing_drop : 0;
    if (run == nullptr || run->result.facts_b.channels < 2 || out->drop != 0) {
        if (setup.trace != nullptr && out->drop != 0) {
            // Drop 0 to its end leads the trace.
            TracedAt traced{*setup.trace, margin};
            const AttemptResult again =
                run_attempt(pipeline, 0, INT_MAX, a, b, traced_sink(&traced), setup.stop, setup.checks);
            if (again.stopped) {
                return;
            }
        }
        run.reset(new BinsRun);
        if (!bins_run(pipeline, out->drop, margin, a, b, setup, run.get())) {
            return;
        }
    }
    const AttemptResult& attempt = run->result;
    out->compared = attempt.compared;
    out->attempt_end = attempt.outcome;
    out->ended_with_b = attempt.ended_with_b;
    out->error_input = attempt.error_input;
    out->error_text = attempt.error_text;
    out->facts_a = attempt.facts_a;
    out->facts_b = attempt.facts_b;
    out->seconds_known = a.memory == nullptr && attempt.compared && attempt.facts_a.rate > 0 &&
                         attempt.facts_a.channels > 0;
    out->basis = bin_basis(a.memory == nullptr ? attempt.facts_a.rate : 0, attempt.facts_a.channels);
    out->windows = attempt.windows;
    out->max_diff = attempt.max_diff;
    out->first_over = run->first_over;
    out->first_over_seconds = explained_seconds(*out, run->first_over);
    out->first_over_a = run->first_a;
    out->first_over_b = run->first_b;
    out->spans = run->spans;
    out->over_windows = run->over_windows;
    out->over_seconds = out->seconds_known ? explained_seconds(*out, run->over_windows) : 0;
    out->kept_spans = run->kept;
    std::copy(std::begin(run->counted_a), std::end(run->counted_a), out->counted_a);
    std::copy(std::begin(run->counted_b), std::end(run->counted_b), out->counted_b);
    std::copy(std::begin(run->folded_a), std::end(run->folded_a), out->folded_a);
    std::copy(std::begin(run->folded_b), std::end(run->folded_b), out->folded_b);
    out->has_means = run->has_means;
    std::copy(std::begin(run->means_a), std::end(run->means_a), out->means_a);
    std::copy(std::begin(run->means_b), std::end(run->means_b), out->means_b);
    out->around = run->around;

    // A search that file B's end stopped after earlier drops had failed on
    // the scores.
    if (out->verdict.outcome == kOutcomeFailedLength && out->verdict.drop > 0) {
        out->length_after_scores = true;
        const int last = out->verdict.drop - 1;
        // One drop before: its figure (several: each drop's is in the lines).
        const std::string figures = last == 0 ? " (max_diff " + std::to_string(runs[0].max_diff) + " above margin " +
                                                    std::to_string(margin) + ")"
                                              : "";
        out->cause = drops_text(0, last) + " failed on the scores" + figures + "; file B ran out at drop " +
                     std::to_string(out->verdict.drop) + " (failed (length)), which only ended the search";
    }
    out->severity = severity_of(*out);
    out->summary = summary_of(*out) + (out->compared && out->windows > 0 ? where_text(*out) : "");
    if (margin < 0 && out->compared && out->windows > 0) {
        out->summary = "margin " + std::to_string(margin) + " is below 0, which every window exceeds; " + out->summary;
    }
    out->explained = true;
}
