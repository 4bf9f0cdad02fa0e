#ifndef SPECTCMP_PLOT_LEVELS_MAP_H
#define SPECTCMP_PLOT_LEVELS_MAP_H

// The picture of a level comparison (levels/levels.h): per channel, a map
// of bands by time of B minus A in dB, in diverging colours, with the cells
// beyond the tolerance outlined. It is built from the comparison's cells as
// they stream past, in bounded memory: time folds into at most
// kLevelsMapColumns columns (one window per column at first; when they are
// full, each two neighbours become one), whatever the file's length.
//
//   LevelsMap map;
//   LevelsResult result = compare_levels(a, info_a, b, info_b, settings, levels_map_sink(&map));
//   std::string svg = levels_map_svg(map, result, settings);

#include <cstdint>
#include <string>
#include <vector>

#include "levels/levels.h"

constexpr int kLevelsMapColumns = 2000;

// One band of one channel over the windows of one column.
struct LevelsMapCell {
    float difference_db = 0;  // the smoothed B - A of largest magnitude among the counted cells
    bool counted = false;     // any cell of the column counted
    bool over = false;        // any cell of the column beyond the tolerance
};

struct LevelsMap {
    int channels = 0;
    std::vector<double> band_hz;         // the bands' centres, lowest first
    std::int64_t windows = 0;            // windows received
    std::int64_t windows_per_column = 1; // a power of two
    double first_time_s = 0;             // window 0's centre, in file A's time
    double hop_s = 0;                    // from one window's centre to the next (0 with one window)
    double last_time_s = 0;              // the last window's centre
    bool broken = false;                 // cells came out of the comparison's order: none is kept after
    // (column * channels + channel) * bands + band
    std::vector<LevelsMapCell> cells;

    int bands() const { return static_cast<int>(band_hz.size()); }
    int columns() const
    {
        const std::size_t stride = static_cast<std::size_t>(channels) * band_hz.size();
        return stride == 0 ? 0 : static_cast<int>(cells.size() / stride);
    }
    const LevelsMapCell& at(int column, int channel, int band) const
    {
        return cells[(static_cast<std::size_t>(column) * channels + channel) * band_hz.size() + band];
    }
};

// Takes one cell, in the order compare_levels gives them (window, channel,
// band).
void levels_map_cell(LevelsMap* map, const LevelsCell& cell);

// A sink that feeds `map` (which must outlive the sink's use).
LevelsCellSink levels_map_sink(LevelsMap* map);

struct LevelsMapOptions {
    // The XML declaration in front of the image: for a file of its own, not
    // for an image inside an HTML page.
    bool xml_declaration = true;
    // A line under the heading (such as the files' names), when not "".
    std::string subtitle = "";
};

// The image: the verdict's line as the heading, the comparison's other
// lines under it, the colour scale's legend, then one panel per channel.
// Uses no ids, no style sheet and no scripts, so that many images can sit
// in one page. A comparison that made no cells (mismatched files, an empty
// one) gives the heading alone.
std::string levels_map_svg(const LevelsMap& map, const LevelsResult& result, const LevelsSettings& settings,
                           const LevelsMapOptions& options = LevelsMapOptions{});

#endif
