#include "plot/run_plot.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "tool/lines.h"

namespace {

// FNV-1a over one symbol per window.
constexpr std::uint64_t kHashStart = 0xcbf29ce484222325ull;
constexpr std::uint64_t kHashPrime = 0x100000001b3ull;

// Files longer than this many values are taken as of unknown length: a
// length libsndfile gives for a stream it cannot measure.
constexpr std::int64_t kLongestKnown = std::int64_t{1} << 48;

// The windows expected to be drawn: file A's, within the stretch drawn;
// 0 when that is not known.
std::int64_t expected_windows(const PlotSetup& setup)
{
    // from_block may be -1 or lie before the first window: -1 and 10 both start the count at block
    // 32.
    const std::int64_t first = std::max<std::int64_t>(kFirstBlock, setup.from_block);
    std::int64_t end = setup.to_block >= 0 ? setup.to_block + 1 : -1;  // past the last window
    if (setup.a_values >= 0) {
        // A partial block at the end makes no window. 1290 values are 40 whole blocks, numbered 0
        // to 39, so with no stretch set the windows are 32 to 39 and the result is 8.
        const std::int64_t blocks = setup.a_values / kValuesPerBlock;
        end = end < 0 ? blocks : std::min(end, blocks);
    }
    // With neither a length nor a to_block, `end` is still -1 and this gives 0; so does a stretch
    // that ends before its first window.
    return end > first ? end - first : 0;
}

void start_attempt(RunPlot* plot, int drop, int margin)
{
    PlotPanel& p = plot->current;
    std::vector<PlotColumn> columns = std::move(p.columns);  // keeps its memory
    // After an attempt was folded into the last panel, `current` still holds that attempt's
    // columns, so they have to go before the new one starts.
    columns.clear();
    columns.reserve(kPlotColumns);
    p = PlotPanel{};
    p.columns = std::move(columns);
    p.first_drop = p.last_drop = drop;
    p.margin = margin;
    p.hash = kHashStart;
    // When file A's length is known, the columns are as wide as they need
    // to be from the start and never merge.
    const std::int64_t expected = expected_windows(plot->setup);
    // Rounded up so that the windows fit: 1201 windows give a width of 3 and 401 columns, where a
    // width of 2 would need 601 and force a merge. With no expected count the width starts at 1
    // and doubles as needed.
    p.block_width = expected > 0 ? (expected + kPlotColumns - 1) / kPlotColumns : 1;
    plot->open = true;
    ++plot->attempts;
}

PlotColumn merged(const PlotColumn& x, const PlotColumn& y)
{
    // Both arms are std::uint8_t, so nothing is promoted to int and the braces below take the
    // results without narrowing.
    auto low = [](std::uint8_t u, std::uint8_t v) { return u < v ? u : v; };
    auto high = [](std::uint8_t u, std::uint8_t v) { return u > v ? u : v; };
    return {low(x.a_low, y.a_low),   high(x.a_high, y.a_high), low(x.b_low, y.b_low),
            high(x.b_high, y.b_high), high(x.diff_high, y.diff_high), x.a_sum + y.a_sum,
            x.b_sum + y.b_sum,        x.windows + y.windows};
}

// Adds one window. When the columns are full, neighbours merge in pairs and
// every column covers twice as many windows as before.
void add_scores(PlotPanel& p, int a, int b, std::int64_t count)
{
    if (p.scores == 0) {
        p.first_block = count;
    }
    // The columns keep scores in one byte, so scores and their difference must lie in 0 to 255.
    const auto u = [](int v) { return static_cast<std::uint8_t>(v); };
    const int diff = a > b ? a - b : b - a;
    // All columns but the last hold exactly block_width windows, so a new one is begun only when
    // the last is full.
    if (p.columns.empty() || p.columns.back().windows == static_cast<std::uint64_t>(p.block_width)) {
        // For example, at width 1 the 601st window finds 600 full columns: they become 300 of
        // width 2, and the window starts column 301.
        if (p.columns.size() == static_cast<std::size_t>(kPlotColumns)) {
            for (int c = 0; c < kPlotColumns / 2; ++c) {
                // Safe in place: column c is written after 2c and 2c + 1 are read, and later pairs
                // lie further on.
                p.columns[c] = merged(p.columns[2 * c], p.columns[2 * c + 1]);
            }
            p.columns.resize(kPlotColumns / 2);
            p.block_width *= 2;  // every column is full again
        }
        p.columns.push_back({u(a), u(a), u(b), u(b), u(diff), static_cast<std::uint64_t>(a),
                             static_cast<std::uint64_t>(b), 1});
    } else {
        PlotColumn& c = p.columns.back();
        if (a < c.a_low) c.a_low = u(a);
        if (a > c.a_high) c.a_high = u(a);
        if (b < c.b_low) c.b_low = u(b);
        if (b > c.b_high) c.b_high = u(b);
        if (diff > c.diff_high) c.diff_high = u(diff);
        c.a_sum += static_cast<std::uint64_t>(a);
        c.b_sum += static_cast<std::uint64_t>(b);
        ++c.windows;
    }
    // While b stays in 0 to 63 each pair has its own symbol: 2 and 3 give 131, 3 and 2 give 194.
    // The hash goes by order, so it can tell attempts apart whose columns have the same ranges and
    // sums.
    p.hash = (p.hash ^ static_cast<std::uint64_t>(a * 64 + b)) * kHashPrime;
    ++p.scores;
}

bool same_columns(const std::vector<PlotColumn>& x, const std::vector<PlotColumn>& y)
{
    // Field by field, because the struct has padding after its five bytes that a memcmp would
    // compare too.
    if (x.size() != y.size()) {
        return false;
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        const PlotColumn& s = x[i];
        const PlotColumn& t = y[i];
        if (s.a_low != t.a_low || s.a_high != t.a_high || s.b_low != t.b_low || s.b_high != t.b_high ||
            s.diff_high != t.diff_high || s.a_sum != t.a_sum || s.b_sum != t.b_sum ||
            s.windows != t.windows) {
            return false;
        }
    }
    return true;
}

// Whether `next` would be drawn exactly as `panel` is, and follows it:
// the same windows (by hash, then by columns) and the same ending but for
// the drop.
bool draws_alike(const PlotPanel& panel, const PlotPanel& next)
{
    // The drops are compared wide: a log may name any int as its drop.
    return static_cast<std::int64_t>(next.first_drop) == static_cast<std::int64_t>(panel.last_drop) + 1 &&
           next.end != kEndUnknown && next.end == panel.end &&
           next.margin == panel.margin && next.scores == panel.scores && next.received == panel.received &&
           next.first_block == panel.first_block && next.hash == panel.hash &&
           next.max_diff == panel.max_diff && next.exceeded_at == panel.exceeded_at &&
           next.first_over == panel.first_over &&
           next.error == panel.error && next.block_width == panel.block_width &&
           same_columns(next.columns, panel.columns);
}

void end_attempt(RunPlot* plot, AttemptEnd end)
{
    PlotPanel& p = plot->current;
    p.end = end;
    plot->open = false;
    if (!plot->panels.empty() && draws_alike(plot->panels.back(), p)) {
        // Drops 1, 2 and 3 that look alike end up as one panel with first_drop 1 and last_drop 3.
        plot->panels.back().last_drop = p.last_drop;
        return;  // `current` keeps its columns' memory for the next attempt
    }
    plot->panels.push_back(std::move(p));
    // The move leaves the old panel's plain fields behind; a fresh one clears them.
    plot->current = PlotPanel{};
}

// The error line as spectcmp prints it, without its line breaks.
std::string error_line(const char* format, const char* path, const char* reason)
{
    // The first call only measures; the second writes into a string with room for the terminating
    // zero, which the resize then cuts off. A negative length, a formatting error, gives an empty
    // line.
    const int length = std::snprintf(nullptr, 0, format, path, reason);
    std::string line(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    std::snprintf(&line[0], line.size(), format, path, reason);
    line.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    // Text made up of nothing but line breaks was emptied by the loop above, hence the second test
    // for empty.
    if (!line.empty() && line.front() == '\n') {
        line.erase(0, 1);
    }
    return line;
}

void take_opened(RunPlot* plot, const AttemptEvent& event)
{
    const InputFacts* a = event.facts_a;
    if (a == nullptr) {
        return;
    }
    // Both values are replaced together, and only when the caller did not give a usable pair.
    if (!plot_in_seconds(plot->setup) && a->rate > 0 && a->channels > 0) {
        plot->setup.rate = a->rate;
        plot->setup.channels = a->channels;
    }
    // Dividing the limit instead of multiplying the frames keeps the product below 2^48, so it
    // cannot overflow.
    if (plot->setup.a_values < 0 && a->frames > 0 && a->channels > 0 &&
        a->frames < kLongestKnown / a->channels) {
        plot->setup.a_values = a->frames * a->channels;
        const std::int64_t expected = expected_windows(plot->setup);
        // The attempt may have been opened before the length was known. Its width can still change
        // while no window is drawn; later that would break the rule that all columns but the last
        // are full.
        if (plot->open && plot->current.scores == 0 && expected > 0) {
            plot->current.block_width = (expected + kPlotColumns - 1) / kPlotColumns;
        }
    }
}

void receive(void* context, const AttemptEvent& event)
{
    // The sink hands back the context it was made with, which run_plot_sink sets to the RunPlot.
    run_plot_event(static_cast<RunPlot*>(context), event);
}

}  // namespace

RunPlot new_run_plot(const PlotSetup& setup)
{
    RunPlot plot;
    plot.setup = setup;
    return plot;
}

void run_plot_event(RunPlot* plot, const AttemptEvent& event)
{
    // The reference stays good across start_attempt and end_attempt, which assign to `current` in
    // place.
    PlotPanel& p = plot->current;
    switch (event.kind) {
    case kEventScores:
        if (!plot->open) {
            return;
        }
        ++p.received;
        p.last_window = event.count;
        // Taken before the test for the stretch drawn, so a window outside it can still be the
        // first over the margin.
        if (p.first_over < 0 && std::abs(event.score_a - event.score_b) > p.margin) {
            p.first_over = event.count;
        }
        if (plot_shows(plot->setup, event.count)) {
            add_scores(p, event.score_a, event.score_b, event.count);
        }
        return;
    case kEventChecking:
        if (plot->open) {
            end_attempt(plot, kEndUnknown);
        }
        start_attempt(plot, event.drop, event.margin);
        return;
    case kEventOpened:
        take_opened(plot, event);
        return;
    case kEventPassed:
        // A verdict leaves `current` alone: it speaks of the run, and run_plot_complete later
        // checks it against the last panel.
        plot->has_verdict = true;
        plot->verdict = kOutcomePassed;
        plot->passed_drop = event.drop;
        return;
    case kEventFailed:
        plot->has_verdict = true;
        plot->verdict = kOutcomeFailed;
        return;
    case kEventMismatched:
        // Before any attempt: the run's one event.
        if (plot->attempts == 0) {
            plot->has_verdict = true;
            plot->verdict = kOutcomeMismatched;
            plot->mismatch = event.reason != nullptr ? event.reason : "";
        }
        return;
    default:
        break;
    }
    if (!plot->open) {
        return;  // an ending without an attempt
    }
    // The drop the ending names replaces the one given at the start. It must be set before
    // end_attempt, which decides by it whether the attempt follows the last panel.
    p.first_drop = p.last_drop = event.drop;
    switch (event.kind) {
    case kEventExceeded:
        p.max_diff = event.max_diff;
        p.exceeded_at = event.count;
        p.first_over = event.count;  // what the attempt says of itself
        end_attempt(plot, kEndExceeded);
        break;
    case kEventClosing:
        p.max_diff = event.max_diff;
        // A difference equal to the margin passes. With margin -1 even a max_diff of 0 counts as
        // failed.
        end_attempt(plot, event.max_diff > p.margin ? kEndFailedAtEnd : kEndPassed);
        break;
    case kEventLength:
        end_attempt(plot, kEndLength);
        break;
    case kEventOpenError:
    case kEventReadError:
        p.error = error_line(event.kind == kEventOpenError ? kOpenErrorFormat : kReadErrorFormat,
                             event.path != nullptr ? event.path : "",
                             event.reason != nullptr ? event.reason : "");
        end_attempt(plot, kEndError);
        break;
    default:
        break;
    }
}

// Runs of scores come window by window (report_scores).
EventSink run_plot_sink(RunPlot* plot) { return EventSink{receive, plot, nullptr}; }

void finish_run_plot(RunPlot* plot)
{
    // Left open, the attempt would stay in `current` and be missing from the panels.
    if (plot->open) {
        end_attempt(plot, kEndUnknown);
    }
}

bool run_plot_complete(const RunPlot& plot)
{
    if (plot.has_verdict && plot.verdict == kOutcomeMismatched) {
        return plot.attempts == 0;
    }
    if (plot.panels.empty() || plot.open) {
        return false;
    }
    // An attempt that was cut short has kEndUnknown, which matches none of the endings accepted
    // below.
    const AttemptEnd last = plot.panels.back().end;
    if (plot.has_verdict && plot.verdict == kOutcomePassed) {
        return last == kEndPassed;
    }
    if (plot.has_verdict) {
        return last == kEndExceeded || last == kEndFailedAtEnd;
    }
    return last == kEndLength || last == kEndError;
}
