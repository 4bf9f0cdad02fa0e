/*
 * Gathers the cells of a level comparison into a map of bounded width and draws it as an SVG
 * image. Cells arrive one at a time through a sink, window after window; the first window fixes
 * the channels and bands, and whenever the columns run out each two neighbours are folded into
 * one. A cell out of order marks the map broken for good, and the image then has its text but no
 * map. Drawing reads the finished map: the comparison's lines, a colour legend, then one panel for
 * each channel, with all positions taken from one shared geometry.
 */
#include "plot/levels_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "levels/levels_lines.h"
#include "plot/plot_svg.h"

namespace {

// Folding and merging.

void merge_into(LevelsMapCell* into, bool counted, double difference_db, bool over)
{
    // Keeps the difference that is largest in size, with its sign: -3 followed by +2 stays -3, and
    // of two equal sizes the earlier stays. Differences that were not counted are ignored, but the
    // over flag is taken from either cell.
    if (counted && (!into->counted || std::fabs(difference_db) > std::fabs(into->difference_db))) {
        into->difference_db = static_cast<float>(difference_db);
    }
    into->counted = into->counted || counted;
    into->over = into->over || over;
}

// Each two neighbouring columns become one.
void fold(LevelsMap* map, std::size_t stride)
{
    // Works in place: column j is written after columns 2j and 2j + 1 have been read, and it never
    // lies beyond them, so no unread cell is lost. An odd last column has no neighbour and is
    // carried over alone: 5 columns become 3.
    const std::size_t columns = map->cells.size() / stride;
    const std::size_t folded = (columns + 1) / 2;
    for (std::size_t j = 0; j < folded; ++j) {
        for (std::size_t k = 0; k < stride; ++k) {
            // A copy, because in column 0 the source is also the place written to.
            LevelsMapCell cell = map->cells[2 * j * stride + k];
            if (2 * j + 1 < columns) {
                const LevelsMapCell& next = map->cells[(2 * j + 1) * stride + k];
                merge_into(&cell, next.counted, next.difference_db, next.over);
            }
            map->cells[j * stride + k] = cell;
        }
    }
    map->cells.resize(folded * stride);
    // Must change together with the cells, since a window's column is its number divided by this.
    // Window 10 at 2 windows a column is in column 5; after the fold it is in column 2, where
    // column 5 went.
    map->windows_per_column *= 2;
}

// The context must be the map that levels_map_sink put there; nothing checks the cast.
void receive(void* context, const LevelsCell& cell) { levels_map_cell(static_cast<LevelsMap*>(context), cell); }

// Drawing.

constexpr int kLeft = 70;         // the map: x from kLeft to kRight
constexpr int kMapWidth = 1000;
constexpr int kRight = kLeft + kMapWidth;
constexpr int kWidth = kRight + 30;
constexpr int kRowHeight = 12;    // one band
constexpr int kPanelTitle = 28;   // above the map, in a panel
constexpr int kPanelAxis = 40;    // under it
constexpr double kLeastMark = 6;  // the least width of a mark of cells beyond the tolerance
constexpr int kSteps = 5;         // colour steps either side of 0

// Blue where B is quieter, red where it is louder, white near 0.
const char* const kPalette[2 * kSteps + 1] = {"#053061", "#2166ac", "#4393c3", "#92c5de", "#d1e5f0", "#f7f7f7",
                                              "#fddbc7", "#f4a582", "#d6604d", "#b2182b", "#67001f"};
// Kept out of the palette, so that a cell with nothing to compare is not taken for one with a
// difference near 0.
const char* const kNotCounted = "#c8c8c8";
const char* const kMarkColour = "#000";
const char* const kMinus = "\xe2\x88\x92";

// The scale's end: a round figure at least as large as every counted
// difference and half as much again as the tolerance, so that what is
// within the tolerance stays pale.
double scale_end(const LevelsMap& map, double tolerance_db)
{
    // A tolerance of 3 dB asks for 4.5 and gives a scale ending at 5; a counted difference of 12
    // moves the end to 15. The floor of 1 keeps the end above 0 for a tolerance of 0, as step_of
    // divides by it.
    double largest = std::max(1.5 * tolerance_db, 1.0);
    for (const LevelsMapCell& cell : map.cells) {
        if (cell.counted) {
            largest = std::max(largest, static_cast<double>(std::fabs(cell.difference_db)));
        }
    }
    for (const double end : {2.5, 5.0, 10.0, 15.0, 20.0, 25.0, 30.0, 40.0, 50.0, 75.0, 100.0, 150.0}) {
        if (largest <= end + 1e-9) {
            return end;
        }
    }
    // Larger differences still get a colour, as step_of clamps them to the last step.
    return 200;
}

// The colour step of a difference, from -kSteps to kSteps.
int step_of(double difference_db, double end)
{
    // With the end at 10 a step is 2 dB: 3.4 gives 1.7 and so step 2, while 0.9 gives 0.45 and so
    // step 0. Each colour thus covers half a step either side of its centre.
    const long step = std::lround(difference_db / end * kSteps);
    return static_cast<int>(std::clamp<long>(step, -kSteps, kSteps));
}

// "-12" with a minus sign, "+6", "0", "2.5".
std::string signed_db(double value)
{
    char text[32];
    // The size is printed without its sign, which is put in front by hand below. Values within
    // 1e-9 of 0 count as 0 and get no sign.
    std::snprintf(text, sizeof text, "%g", std::fabs(value) < 1e-9 ? 0.0 : std::fabs(value));
    if (value < -1e-9) {
        return kMinus + std::string(text);
    }
    return (value > 1e-9 ? "+" : "") + std::string(text);
}

// A number in tenths of a pixel as SVG takes it.
std::string px(double v)
{
    // Rounding comes before the sign is looked at, so -0.04 is written "0" and not "-0". 12.34
    // becomes "12.3" and 12.0 becomes "12", which keeps long paths short.
    const long tenths = std::lround(v * 10);
    std::string s = tenths < 0 ? "-" : "";
    const long a = tenths < 0 ? -tenths : tenths;
    s += std::to_string(a / 10);
    if (a % 10 != 0) {
        s += '.';
        s += static_cast<char>('0' + a % 10);
    }
    return s;
}

// The least step of 1, 2 or 5 times a power of ten that cuts `span` into at
// most ten.
double tick_step(double span)
{
    // Written this way round so that NaN takes this branch too.
    if (!(span > 0)) {
        return 1;
    }
    // A span of 30 has base 1: steps of 1 and 2 would cut it into 30 and 15, so the answer is 5.
    // For 60 even 5 gives 12 pieces, and the fall-through below returns 10.
    const double base = std::pow(10.0, std::floor(std::log10(span / 10)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (span / (m * base) <= 10) {
            return m * base;
        }
    }
    return 10 * base;
}

// The text in lines of at most `width` characters, broken at spaces.
std::vector<std::string> wrapped(const std::string& text, std::size_t width)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (text.size() - from > width) {
        // The search starts one past the last character allowed, so a space right there gives a
        // line of the full width.
        std::size_t cut = text.rfind(' ', from + width);
        if (cut == std::string::npos || cut <= from) {
            cut = from + width;  // no space: within a word, but not within a character
            // In UTF-8 the bytes that continue a character have 10 as their top bits, so this
            // steps back to the character's first byte. Stopping at from + 1 ensures that each
            // line takes at least one byte and the loop ends.
            while (cut > from + 1 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) {
                --cut;
            }
        }
        lines.push_back(text.substr(from, cut - from));
        // The space at the break is dropped, or the next line would start with it.
        from = cut < text.size() && text[cut] == ' ' ? cut + 1 : cut;
    }
    lines.push_back(text.substr(from));
    return lines;
}

// Ties windows and seconds to the same stretch of x, so that the axis and the cells agree. Both
// windows and span_s are divisors and must be above 0.
struct Geometry {
    std::int64_t windows;
    double start_s;  // the left edge: window 0's centre less half a hop
    double span_s;   // to the right edge
};

double x_of_window(const Geometry& g, double window)
{
    // Gives the left edge of a window, so passing the number of windows gives kRight.
    return kLeft + window * kMapWidth / static_cast<double>(g.windows);
}

double x_of_time(const Geometry& g, double seconds) { return kLeft + (seconds - g.start_s) / g.span_s * kMapWidth; }

// Column c's windows: [first, end).
void column_windows(const LevelsMap& map, int c, std::int64_t* first, std::int64_t* end)
{
    *first = c * map.windows_per_column;
    *end = std::min(map.windows, *first + map.windows_per_column);
}

// The centre of window w.
double window_time(const LevelsMap& map, double w) { return map.first_time_s + w * map.hop_s; }

// Puts ticks at whole multiples of the step, each computed from its number k, so that errors do
// not add up along the axis.
void write_time_axis(std::string& s, const Geometry& g, int y)
{
    const double step = tick_step(g.span_s);
    // As many decimals as the step needs: 0.5 gives 1, 20 gives 0. The 1e-9 keeps a logarithm just
    // below a whole number from adding a digit.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    // The small allowances here and below keep a tick that falls on an edge of the map; the cap of
    // k0 + 12 bounds the loop.
    const double k0 = std::ceil(g.start_s / step - 1e-9);
    const double k1 = std::min(std::floor((g.start_s + g.span_s) / step + 1e-9), k0 + 12);
    s += "<g class=\"time-axis\">\n";
    for (double k = k0; k <= k1; ++k) {
        // The ceiling of a small negative number is -0.0, which would be printed as "-0".
        const double t = std::fabs(k) < 0.5 ? 0.0 : k * step;
        const double x = x_of_time(g, t);
        putf(s,
             "<line x1=\"%s\" y1=\"%d\" x2=\"%s\" y2=\"%d\" stroke=\"#000\"/>"
             "<text x=\"%s\" y=\"%d\" text-anchor=\"middle\">%.*f</text>\n",
             px(x).c_str(), y, px(x).c_str(), y + 4, px(x).c_str(), y + 16, decimals, t);
    }
    putf(s, "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">time in file A (s)</text>\n</g>\n", kRight, y + 32);
}

// Draws one channel in a group moved down by top, so the heights inside count from the panel's own
// upper edge. The order matters, as later elements cover earlier ones: the grey frame, the
// colours, the outlines, then the strip and the axes.
void write_panel(std::string& s, const LevelsMap& map, const Geometry& g, int channel, double end, int top)
{
    const int bands = map.bands();
    const int columns = map.columns();
    const int map_top = kPanelTitle;
    const int map_height = bands * kRowHeight;
    putf(s, "<g class=\"channel\" data-channel=\"%d\" transform=\"translate(0 %d)\">\n", channel + 1, top);
    putf(s, "<text class=\"title\" x=\"%d\" y=\"16\" font-weight=\"bold\">channel %d</text>\n", kLeft, channel + 1);
    putf(s, "<rect class=\"frame\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\" stroke=\"#999\"/>\n", kLeft,
         map_top, kMapWidth, map_height, kNotCounted);

    // The cells: runs of one colour along a band, one path per colour.
    std::vector<std::string> paths(2 * kSteps + 1);
    for (int band = 0; band < bands; ++band) {
        // Band 0 is the bottom row: with 10 bands it starts at 28 + 9 * 12 = 136.
        const double y = map_top + (bands - 1 - band) * kRowHeight;
        int run_colour = -1;
        std::int64_t run_from = 0;
        // Goes one past the last column. There the colour is -1 and the first window is the end of
        // the map, which closes a run that is still open.
        for (int c = 0; c <= columns; ++c) {
            int colour = -1;  // not counted: the frame's grey shows
            std::int64_t first = map.windows, last = map.windows;
            if (c < columns) {
                column_windows(map, c, &first, &last);
                const LevelsMapCell& cell = map.at(c, channel, band);
                colour = cell.counted ? step_of(cell.difference_db, end) + kSteps : -1;
            }
            if (colour == run_colour) {
                continue;
            }
            if (run_colour >= 0) {
                const double x0 = x_of_window(g, static_cast<double>(run_from));
                const double x1 = x_of_window(g, static_cast<double>(first));
                // A closed rectangle: right, down, back left. Its left and right ends are window
                // edges, so a run of many columns is drawn as one piece.
                paths[run_colour] += "M" + px(x0) + " " + px(y) + "h" + px(x1 - x0) + "v" +
                                     std::to_string(kRowHeight) + "h" + px(x0 - x1) + "z";
            }
            run_colour = colour;
            run_from = first;
        }
    }
    for (int k = 0; k <= 2 * kSteps; ++k) {
        if (!paths[k].empty()) {
            putf(s, "<path class=\"cells\" data-step=\"%d\" fill=\"%s\" stroke=\"none\" d=\"", k - kSteps,
                 kPalette[k]);
            s += paths[k];
            s += "\"/>\n";
        }
    }

    // The cells beyond the tolerance: each run along a band outlined, at
    // least kLeastMark wide.
    for (int band = 0; band < bands; ++band) {
        const double y = map_top + (bands - 1 - band) * kRowHeight;
        // The step is in the body, because a run moves c past all the columns it took in.
        for (int c = 0; c < columns;) {
            if (!map.at(c, channel, band).over) {
                ++c;
                continue;
            }
            // The run, with the runs after it that are closer than a mark's
            // least width: one outline, as the eye would see them.
            int to = c;
            for (int next = c + 1; next < columns; ++next) {
                if (!map.at(next, channel, band).over) {
                    continue;
                }
                std::int64_t gap_from = 0, gap_to = 0, ignored = 0;
                column_windows(map, to, &ignored, &gap_from);
                column_windows(map, next, &gap_to, &ignored);
                // The gap is measured from the end of the last column taken in, so a chain of
                // close runs becomes one outline. At one pixel a column, columns 10 and 15 are 4
                // pixels apart and join; 10 and 17 are 6 apart and do not.
                if (x_of_window(g, static_cast<double>(gap_to)) - x_of_window(g, static_cast<double>(gap_from)) >=
                    kLeastMark) {
                    break;
                }
                to = next;
            }
            std::int64_t first = 0, end_window = 0, ignored = 0;
            column_windows(map, c, &first, &ignored);
            column_windows(map, to, &ignored, &end_window);
            // A window reaches half a hop either side of its centre. With window 0 at 0 s and a
            // hop of 0.5 s, windows 4 and 5 run from 1.75 to 2.75 s. These times are those of the
            // run itself, before any widening.
            const double from_s = window_time(map, static_cast<double>(first) - 0.5);
            const double to_s = window_time(map, static_cast<double>(end_window) - 0.5);
            double x0 = x_of_window(g, static_cast<double>(first));
            double x1 = x_of_window(g, static_cast<double>(end_window));
            if (x1 - x0 < kLeastMark) {
                const double middle = (x0 + x1) / 2;
                // Widens about the middle, then moves the mark back inside the map: a run from x
                // 70 to 72 would start at 68 and is drawn from 70 to 76.
                x0 = std::clamp(middle - kLeastMark / 2, static_cast<double>(kLeft), kRight - kLeastMark);
                x1 = x0 + kLeastMark;
            }
            // Drawn 0.7 inside on each side, half the stroke's width, so the line stays within the
            // cells it marks.
            putf(s,
                 "<rect class=\"over\" data-band-hz=\"%.0f\" data-from-s=\"%.3f\" data-to-s=\"%.3f\" x=\"%s\" "
                 "y=\"%s\" width=\"%s\" height=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.4\"/>\n",
                 map.band_hz[band], from_s, to_s, px(x0 + 0.7).c_str(), px(y + 0.7).c_str(),
                 px(x1 - x0 - 1.4).c_str(), px(kRowHeight - 1.4).c_str(), kMarkColour);
            c = to + 1;
        }
    }

    // Above the map, where any band is beyond the tolerance: a long file's
    // short fault is found at a glance.
    std::vector<bool> any(static_cast<std::size_t>(columns), false);
    for (int c = 0; c < columns; ++c) {
        // Ends at the first band found over, which is enough to mark the column.
        for (int band = 0; band < bands && !any[c]; ++band) {
            any[c] = map.at(c, channel, band).over;
        }
    }
    std::string strip;
    for (int c = 0; c < columns;) {
        if (!any[c]) {
            ++c;
            continue;
        }
        int to = c;
        // Joins only columns that touch, without the allowance for gaps used for the outlines.
        while (to + 1 < columns && any[to + 1]) {
            ++to;
        }
        std::int64_t first = 0, end_window = 0, ignored = 0;
        column_windows(map, c, &first, &ignored);
        column_windows(map, to, &ignored, &end_window);
        double x0 = x_of_window(g, static_cast<double>(first));
        double x1 = x_of_window(g, static_cast<double>(end_window));
        if (x1 - x0 < kLeastMark) {
            x0 = std::clamp((x0 + x1) / 2 - kLeastMark / 2, static_cast<double>(kLeft), kRight - kLeastMark);
            x1 = x0 + kLeastMark;
        }
        // A bar 6 high that ends 2 above the map, within the space of the panel's title.
        strip += "M" + px(x0) + " " + std::to_string(map_top - 8) + "h" + px(x1 - x0) + "v6h" + px(x0 - x1) + "z";
        c = to + 1;
    }
    if (!strip.empty()) {
        putf(s, "<path class=\"over-strip\" fill=\"%s\" stroke=\"none\" d=\"", kMarkColour);
        s += strip;
        s += "\"/>\n";
    }

    // The bands' centres, as the comparison's lines name them.
    s += "<g class=\"band-axis\" font-size=\"9\">\n";
    for (int band = 0; band < bands; ++band) {
        // Uses the same row order as the cells. The added 3 lowers the baseline so that the small
        // digits stand in the middle of the row.
        const double y = map_top + (bands - 1 - band) * kRowHeight + kRowHeight / 2.0 + 3;
        putf(s, "<text x=\"%d\" y=\"%s\" text-anchor=\"end\">%.0f</text>", kLeft - 4, px(y).c_str(), map.band_hz[band]);
    }
    putf(s, "\n<text x=\"14\" y=\"%d\" font-size=\"11\" text-anchor=\"middle\" transform=\"rotate(-90 14 %d)\">"
            "band centre (Hz)</text>\n</g>\n",
         map_top + map_height / 2, map_top + map_height / 2);
    write_time_axis(s, g, map_top + map_height);
    s += "</g>\n";
}

// The colour scale: its steps with their centres, where the tolerance
// lies on it, and the swatches of what is not counted and what is beyond
// the tolerance.
void write_legend(std::string& s, double end, double tolerance_db, int y)
{
    constexpr int kBlock = 34;
    // Must match step_of, which divides the same end into kSteps. The bar has one block for each
    // colour with 0 in the middle, 11 in all.
    const double step = end / kSteps;
    const int bar_left = kLeft + 70;
    s += "<g class=\"legend\">\n";
    putf(s, "<text x=\"%d\" y=\"%d\">B %s A (dB)</text>\n", kLeft, y + 13, kMinus);
    putf(s, "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"middle\">B quieter</text>", bar_left + kBlock,
         y - 4);
    putf(s, "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"middle\">B louder</text>\n",
         bar_left + (2 * kSteps) * kBlock, y - 4);
    for (int k = -kSteps; k <= kSteps; ++k) {
        const int x = bar_left + (k + kSteps) * kBlock;
        putf(s,
             "<rect class=\"step\" data-step=\"%d\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"18\" fill=\"%s\"/>"
             "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"middle\">%s</text>\n",
             k, x, y, kBlock, kPalette[k + kSteps], x + kBlock / 2, y + 31, signed_db(k * step).c_str());
    }
    putf(s, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"18\" fill=\"none\" stroke=\"#999\"/>\n", bar_left, y,
         (2 * kSteps + 1) * kBlock);
    // The tolerance either side of 0, where it falls on the bar.
    const double half_bar = (kSteps + 0.5) * step;
    // Each block is centred on its value, so the bar reaches half a step beyond the scale's end. A
    // tolerance of 0 has no two sides to mark, and one beyond the bar has no place on it.
    if (tolerance_db > 0 && tolerance_db < half_bar) {
        for (const double at : {-tolerance_db, tolerance_db}) {
            // With a step of 2 dB and the bar starting at 140, a tolerance of 3 lies at 140 + (1.5
            // + 5.5) * 34 = 378, and its negative at 276.
            const double x = bar_left + (at / step + kSteps + 0.5) * kBlock;
            putf(s, "<line class=\"tolerance\" x1=\"%s\" y1=\"%d\" x2=\"%s\" y2=\"%d\" stroke=\"#000\" "
                    "stroke-width=\"1.5\"/>\n",
                 px(x).c_str(), y - 2, px(x).c_str(), y + 20);
        }
    }
    const int after = bar_left + (2 * kSteps + 1) * kBlock + 24;
    putf(s,
         "<rect x=\"%d\" y=\"%d\" width=\"20\" height=\"12\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.4\"/>"
         "<text x=\"%d\" y=\"%d\">beyond the tolerance (%s%g dB, the bar's black lines); above the map: "
         "in any band</text>\n",
         after, y + 3, kMarkColour, after + 26, y + 13, "\xc2\xb1", tolerance_db);
    putf(s,
         "<rect x=\"%d\" y=\"%d\" width=\"20\" height=\"12\" fill=\"%s\"/>"
         "<text x=\"%d\" y=\"%d\">not counted (below the floor in both)</text>\n",
         after, y + 21, kNotCounted, after + 26, y + 31);
    s += "</g>\n";
}

std::string grouped(std::int64_t value)
{
    std::string digits = std::to_string(value);
    // Works from the right, so a comma put in does not shift the places still to come: 1234567
    // becomes 1234,567 and then 1,234,567. The value must not be negative, as the sign would count
    // as a digit.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

}  // namespace

void levels_map_cell(LevelsMap* map, const LevelsCell& cell)
{
    // Once broken, the map takes no more cells and stays as it was.
    if (map->broken) {
        return;
    }
    const bool counted = cell.counted;
    // Windows must not go back: a cell belongs to the latest window seen or to a later one.
    if (cell.window < 0 || cell.channel < 0 || cell.band < 0 || cell.window + 1 < map->windows) {
        map->broken = true;
        return;
    }
    if (cell.window >= map->windows) {
        // The first cell of a new window sets the times. The hop is measured once, when only
        // window 0 has been seen, and the drawing places all other windows by it.
        if (cell.window == 0) {
            map->first_time_s = cell.time_s;
        } else if (map->windows == 1) {
            map->hop_s = cell.time_s - map->first_time_s;
        }
        map->windows = cell.window + 1;
        map->last_time_s = cell.time_s;
    }
    if (cell.window == 0) {
        // The first window gives the layout: its cells in order of channel and band.
        const std::size_t bands = map->band_hz.size();
        // Channel 0 introduces the bands one after another. Each later channel must then repeat
        // them in the same order: with 10 bands, channel 1's band 3 has to be the 14th cell, after
        // 13 others.
        const bool next_band = cell.channel == 0 && static_cast<std::size_t>(cell.band) == bands;
        const bool next_cell = next_band || (bands > 0 && map->cells.size() == cell.channel * bands + cell.band);
        if (!next_cell || cell.channel > map->channels) {
            map->broken = true;
            return;
        }
        if (next_band) {
            map->band_hz.push_back(cell.band_hz);
        }
        map->channels = std::max(map->channels, cell.channel + 1);
        LevelsMapCell first;
        merge_into(&first, counted, cell.difference_db, cell.over);
        map->cells.push_back(first);
        return;
    }
    const std::size_t stride = static_cast<std::size_t>(map->channels) * map->band_hz.size();
    // From the second window on the layout is fixed, so a cell outside it breaks the map. So does
    // a first window that ended before all its channels had all their bands. The test for 0 also
    // protects the divisions by stride below.
    if (stride == 0 || cell.channel >= map->channels || cell.band >= map->bands() ||
        (map->windows_per_column == 1 && map->cells.size() < stride)) {
        map->broken = true;
        return;
    }
    std::int64_t column = cell.window / map->windows_per_column;
    // A window far ahead may need several folds. Each one halves the column number, so the map
    // never grows beyond kLevelsMapColumns columns, however long the files are.
    while (column >= kLevelsMapColumns) {
        fold(map, stride);
        column = cell.window / map->windows_per_column;
    }
    // Adds whole columns, including those of windows that were skipped, so that the size stays a
    // multiple of stride.
    while (static_cast<std::int64_t>(map->cells.size() / stride) <= column) {
        map->cells.resize(map->cells.size() + stride);
    }
    // Cells are stored by column, then channel, then band. With 2 channels of 10 bands, column 2,
    // channel 1, band 3 is cell (2 * 2 + 1) * 10 + 3 = 53.
    merge_into(&map->cells[(static_cast<std::size_t>(column) * map->channels + cell.channel) * map->band_hz.size() +
                           cell.band],
               counted, cell.difference_db, cell.over);
}

// The sink holds a bare pointer, so the map must stay in place for as long as cells are sent.
LevelsCellSink levels_map_sink(LevelsMap* map)
{
    LevelsCellSink sink;
    sink.receive = receive;
    sink.context = map;
    return sink;
}

std::string levels_map_svg(const LevelsMap& map, const LevelsResult& result, const LevelsSettings& settings,
                           const LevelsMapOptions& options)
{
    // The comparison's lines: the verdict's as the heading, the others under it.
    std::vector<std::string> lines;
    const std::string text = levels_lines(result, settings);
    // Splits at newlines; a newline at the very end does not add an empty line.
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t nl = text.find('\n', from);
        lines.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
        from = nl == std::string::npos ? text.size() : nl + 1;
    }
    // The verdict is the last line of the text. It is moved out of the list to head the image, so
    // it does not appear twice.
    std::string verdict = lines.empty() ? "" : lines.back();
    if (!lines.empty()) {
        lines.pop_back();
    }
    const std::vector<std::string> heading = wrapped(verdict, 125);
    // From here on drawn decides whether there are a legend, panels and room for them; the text is
    // written either way.
    const bool drawn = !map.broken && map.columns() > 0;
    if (!options.subtitle.empty()) {
        lines.insert(lines.begin(), options.subtitle);
    }
    if (drawn) {
        const double hop_ms = 1000 * map.hop_s;
        char text_line[256];
        std::snprintf(text_line, sizeof text_line, "%s windows, a hop of %.0f ms; %s columns, each of %s window%s",
                      grouped(map.windows).c_str(), hop_ms, grouped(map.columns()).c_str(),
                      grouped(map.windows_per_column).c_str(), map.windows_per_column == 1 ? "" : "s");
        std::string line = text_line;
        if (map.windows_per_column > 1) {
            std::snprintf(text_line, sizeof text_line, " (%.0f ms): each shows the largest |B %s A| of its counted cells",
                          hop_ms * static_cast<double>(map.windows_per_column), kMinus);
            line += text_line;
        }
        lines.push_back(line);
    }

    // The heights are added up before anything is written, because the root needs the total. The
    // places used further down come from the same figures and must change with them.
    const int heading_height = 8 + 18 * static_cast<int>(heading.size());
    const int lines_top = heading_height + 10;
    // The 22 leaves room for the words that stand just above the colour bar.
    const int legend_top = lines_top + 15 * static_cast<int>(lines.size()) + 22;
    const int header = drawn ? legend_top + 52 : lines_top + 15 * static_cast<int>(lines.size());
    const int panel_height = kPanelTitle + map.bands() * kRowHeight + kPanelAxis;
    const int height = header + (drawn ? panel_height * map.channels : 0) + 6;

    std::string s;
    s.reserve(65536);
    if (options.xml_declaration) {
        s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    }
    putf(s,
         "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"spectcmp-levels-map\" width=\"%d\" height=\"%d\" "
         "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\" font-size=\"11\" data-columns=\"%d\" "
         "data-windows=\"%lld\" data-windows-per-column=\"%lld\">\n"
         "<rect width=\"100%%\" height=\"100%%\" fill=\"#fff\"/>\n",
         kWidth, height, kWidth, height, drawn ? map.columns() : 0, static_cast<long long>(map.windows),
         static_cast<long long>(map.windows_per_column));
    // Holds the verdict in one piece, while the visible heading may be broken into several lines.
    s += "<title>" + xml_text(verdict) + "</title>\n";
    for (std::size_t i = 0; i < heading.size(); ++i) {
        putf(s, "<text class=\"verdict\" x=\"%d\" y=\"%d\" font-size=\"14\" font-weight=\"bold\">%s</text>\n", kLeft,
             22 + 18 * static_cast<int>(i), xml_text(heading[i]).c_str());
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        putf(s, "<text class=\"line\" x=\"%d\" y=\"%d\" fill=\"#444\">%s</text>\n", kLeft,
             lines_top + 12 + 15 * static_cast<int>(i), xml_text(lines[i]).c_str());
    }
    if (drawn) {
        // One scale serves all channels, so a colour means the same difference in each panel.
        const double end = scale_end(map, settings.tolerance_db);
        write_legend(s, end, settings.tolerance_db, legend_top);
        // A single window has no hop to measure. The span then falls back to a millisecond, so
        // that x_of_time does not divide by 0.
        const double hop = map.windows > 1 ? map.hop_s : 0;
        Geometry g{map.windows, map.first_time_s - hop / 2, std::max(hop * static_cast<double>(map.windows), 1e-3)};
        if (hop <= 0) {
            // Starts half of that millisecond early, which puts the only window's centre in the
            // middle of the map.
            g.start_s = map.first_time_s - 0.0005;
        }
        for (int c = 0; c < map.channels; ++c) {
            write_panel(s, map, g, c, end, header + panel_height * c);
        }
    }
    s += "</svg>\n";
    return s;
}
