#ifndef SPECTCMP_PLOT_RUN_PLOT_H
#define SPECTCMP_PLOT_RUN_PLOT_H

// The picture of one run of the comparison, built from its events as they
// come (tool/events.h): the events of a comparison running in this process,
// or the lines of a log read back into the same events (plot/log_reader.h).
// Memory does not grow with the run: each panel keeps a fixed number of
// columns, and attempts that are drawn alike fold into one panel.
//
//   RunPlot plot = new_run_plot(PlotSetup{});
//   run_drop_search(kPipelineFast, margin, a, b, run_plot_sink(&plot));
//   finish_run_plot(&plot);
//   std::string svg = run_svg(plot, {}, SvgOptions{false});   // plot/plot_svg.h

#include <cstdint>
#include <string>
#include <vector>

#include "tool/events.h"
#include "tool/outcome.h"

constexpr int kPlotColumns = 600;  // columns of a panel's plot area
constexpr int kFirstBlock = 32;    // the block of an attempt's first window
constexpr int kValuesPerBlock = 32;

// The windows that fell into one column.
struct PlotColumn {
    std::uint8_t a_low, a_high;  // scoreA's range
    std::uint8_t b_low, b_high;  // scoreB's range
    std::uint8_t diff_high;      // the largest |scoreA - scoreB|
    std::uint64_t a_sum, b_sum;  // for the means
    std::uint64_t windows;
};

enum AttemptEnd {
    kEndUnknown,      // no ending was seen: the log stops inside the attempt
    kEndPassed,       // file A ran out within the margin
    kEndFailedAtEnd,  // file A ran out with max_diff above the margin
    kEndExceeded,     // the margin was exceeded at block `exceeded_at`
    kEndLength,       // file B ran out: "failed (length)"
    kEndError,        // a file could not be opened or read
};

// One panel: one attempt, or a run of consecutive attempts whose windows
// and endings were the same but for the drop.
struct PlotPanel {
    int first_drop = 0;  // the drops it stands for, first_drop to last_drop
    int last_drop = 0;
    int margin = 0;
    std::int64_t first_block = kFirstBlock;  // the block of its first window
    std::int64_t scores = 0;                 // windows drawn
    std::int64_t received = 0;               // windows received (outside a stretch drawn too)
    std::int64_t last_window = -1;           // the block of the last of them
    std::int64_t block_width = 1;            // windows per column
    std::vector<PlotColumn> columns;         // at most kPlotColumns
    std::uint64_t hash = 0;                  // of every window's scores, in order
    AttemptEnd end = kEndUnknown;
    int max_diff = 0;
    std::int64_t exceeded_at = -1;  // for kEndExceeded: the first block over the margin
    // The first window whose |scoreA - scoreB| is above the margin, or -1:
    // where an attempt that exceeds stopped, and in an attempt compared to
    // its end (an explanation's) the first of many. It is marked.
    std::int64_t first_over = -1;
    std::string error;              // for kEndError: the error line
    std::string title;              // the panel's title instead of the one its ending gives, when not ""
};

// What the caller knows of file A beyond the events.
struct PlotSetup {
    int rate = 0;      // sample rate and channel count of file A; with both
    int channels = 0;  // above 0 the axis is in seconds
    std::int64_t a_values = -1;  // file A's length in sample values; -1 unknown
    // A stretch of the run: only the windows of blocks from_block to
    // to_block are drawn, and the axis spans them (-1: from the first
    // window, to the last).
    std::int64_t from_block = -1;
    std::int64_t to_block = -1;
};

// Whether window `block` lies in the stretch drawn.
inline bool plot_shows(const PlotSetup& setup, std::int64_t block)
{
    return block >= setup.from_block && (setup.to_block < 0 || block <= setup.to_block);
}

struct RunPlot {
    PlotSetup setup;  // from the caller, else from the first opened event
    std::vector<PlotPanel> panels;  // finished panels, in order
    PlotPanel current;              // the attempt being received
    bool open = false;              // whether `current` has started and not ended
    int attempts = 0;               // attempts started
    // The verdict event's outcome (passed on `passed_drop`, or failed; or
    // mismatched before any attempt, `mismatch` saying what the check
    // said), when the events had one: a run cut short, or ended by an error
    // or a file B that ran out, has none.
    bool has_verdict = false;
    Outcome verdict = kOutcomeFailed;
    int passed_drop = -1;
    std::string mismatch;
};

RunPlot new_run_plot(const PlotSetup& setup);

// Takes one event. An attempt that starts while another has not ended ends
// that one as cut short (kEndUnknown).
void run_plot_event(RunPlot* plot, const AttemptEvent& event);

// A sink that feeds `plot` (which must outlive the sink's use).
EventSink run_plot_sink(RunPlot* plot);

// Ends the run: an attempt that has not ended becomes the last panel, as cut
// short. Call it once, after the last event.
void finish_run_plot(RunPlot* plot);

// Whether the events end the way a run of spectcmp ends: a verdict that fits
// the last attempt, or the last attempt ending in an error or a file B that
// ran out; or a mismatch before any attempt, and nothing after it.
bool run_plot_complete(const RunPlot& plot);

// Whether the axis is in seconds.
inline bool plot_in_seconds(const PlotSetup& setup) { return setup.rate > 0 && setup.channels > 0; }

// Where block `block` starts, in seconds (plot_in_seconds must hold).
inline double block_seconds(const PlotSetup& setup, double block)
{
    return block * kValuesPerBlock / (static_cast<double>(setup.rate) * setup.channels);
}

#endif
