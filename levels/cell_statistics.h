#ifndef SPECTCMP_LEVELS_CELL_STATISTICS_H
#define SPECTCMP_LEVELS_CELL_STATISTICS_H

// What the comparison keeps of the cells as they stream past: a fixed
// amount per band and channel, whatever the file's length. The summary
// names a fault from these alone.

#include <cstdint>
#include <vector>

#include "levels/bands.h"

// The extreme smoothed difference of one sign in one band and channel.
struct Extreme {
    double difference_db = 0;
    double time_s = 0;
    bool seen = false;
};

struct BandChannelStats {
    std::int64_t counted = 0;
    double sum_difference = 0;    // clamped B - A over the counted cells
    double sum_unclamped = 0;     // unclamped B - A over the counted cells
    std::int64_t over_up = 0;     // smoothed cells beyond +tolerance
    std::int64_t over_up_quiet = 0;  // ... in windows where A is quiet
    double sum_over_up_quiet = 0;
    std::int64_t over_down = 0;   // ... beyond -tolerance
    double sum_down_window_db = 0;   // ... A's window's loudest band (this channel's), summed
    double sum_down_depth = 0;    // ... A's band below A's window's loudest band, summed
    double first_up_s = -1, last_up_s = -1;  // unsmoothed cells beyond +tolerance: the first and last window
    Extreme highest;              // the largest smoothed difference
    Extreme lowest;               // the smallest (most negative)
    // The largest |smoothed difference| reached in `hold` windows, in total:
    // the hold-th largest, kept sorted here (largest first).
    std::vector<Extreme> top;
};

struct CellStatistics {
    int channels = 0;
    std::vector<Band> bands;
    std::vector<BandChannelStats> cells;  // channel * bands + band
    int hold = 1;                         // windows that make 20 ms
    std::int64_t windows = 0;
    std::int64_t windows_over = 0;        // with a smoothed cell beyond the tolerance
    // The longest run of windows in which B is silent where A is not.
    std::int64_t dropout_windows = 0;
    double dropout_from_s = 0, dropout_to_s = 0;
    int dropout_channel = 0;
    double a_peak_db = -1e9;              // A's loudest band in any window and channel

    BandChannelStats& at(int channel, int band) { return cells[static_cast<std::size_t>(channel) * bands.size() + band]; }
    const BandChannelStats& at(int channel, int band) const
    {
        return cells[static_cast<std::size_t>(channel) * bands.size() + band];
    }
};

// Keeps `value` among the hold largest |difference| of `stats`.
void keep_top(BandChannelStats* stats, int hold, double difference_db, double time_s);

#endif
