/*
 * Turns a finished RunPlot into the text of one SVG image: heading, legend, time base and notes,
 * then the panels from top to bottom. run_svg() works out one XScale for them all, so that a block
 * has the same x in each panel. write_panel() relies on painting order, later shapes covering
 * earlier ones: frame, axis, bands, means, differences, margin, mark. Positions come from
 * score_y() and x_of(). The writers keep no state between calls; they append to the string they
 * are given, and titles, notes and labels of free text pass through xml_text() on the way.
 */
#include "plot/plot_svg.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdint>

#include "tool/lines.h"

namespace {

// With 600 plot columns the plot area ends at x = 660; the 140 pixels to its right hold the
// margin's label.
constexpr int kWidth = 800;
constexpr int kLeft = 60;  // plot area: x from kLeft to kRight
constexpr int kPlotWidth = kPlotColumns;
constexpr int kRight = kLeft + kPlotWidth;
constexpr int kPlotTop = 30;        // plot area within a panel
constexpr int kScoreHeight = 160;   // scores 0 to 32: 5 pixels per score unit
constexpr int kHeadroom = 6;        // above a score of 32, so that it shows below the frame
constexpr int kPlotHeight = kHeadroom + kScoreHeight;
// 30 + 166 + 44 = 240 pixels. run_svg() stacks the panels at this distance.
constexpr int kPanelHeight = kPlotTop + kPlotHeight + 44;  // with title and x axis
constexpr int kMaxScore = 32;
constexpr double kMarkWidth = 3;  // the least width of the mark of the first block over the margin
// Too large rather than too small, so that the box of the mark's label is not narrower than its
// text.
constexpr double kCharWidth = 6.4;  // a generous width of one character at font-size 11

const char* const kColourA = "#1f77b4";
const char* const kColourB = "#ff7f0e";
const char* const kColourDiff = "#7b52ab";
const char* const kColourAlarm = "#d62728";
const char* const kColourMargin = "#222";
const char* const kColourAlarmText = "#b0151d";

// Spelled as UTF-8 bytes, so that the encoding of the source file does not matter. Each takes
// three bytes for one character, which write_legend() allows for.
const char* const kEnDash = "\xe2\x80\x93";
const char* const kMinus = "\xe2\x88\x92";

// Whole tenths can be compared and subtracted exactly, which Polyline and write_diff() depend on.
// 12.34 becomes 123.
long tenths(double v) { return std::lround(v * 10); }

// A number of tenths as SVG takes it: "12", "12.5", "-0.5".
void put_tenths(std::string& s, long v)
{
    // The sign is written by hand because -5 / 10 is 0 and would lose it: -5 has to come out as
    // "-0.5".
    if (v < 0) {
        s += '-';
        v = -v;
    }
    s += std::to_string(v / 10);
    if (v % 10 != 0) {
        s += '.';
        s += static_cast<char>('0' + v % 10);
    }
}

// SVG's y grows downwards, so a higher score gives a smaller y. Here y = 196 - 5 * score: 0 lies
// at 196, 16 at 116 and 32 at 36, which is kHeadroom below the frame.
double score_y(double score) { return kPlotTop + kPlotHeight - score * kScoreHeight / kMaxScore; }

// The blocks the x axis spans: [first, first + blocks).
struct XScale {
    std::int64_t first;
    // At least 1, as x_of() divides by it; x_scale() sees to that.
    std::int64_t blocks;
};

double x_of(const XScale& scale, double block)
{
    // Takes fractions of a block and does not clip. On an axis of 1200 blocks from 0, block 300
    // lies at 60 + 300 * 600 / 1200 = 210; a block before `first` would come out left of the plot
    // area.
    return kLeft + (block - static_cast<double>(scale.first)) * kPlotWidth / static_cast<double>(scale.blocks);
}

// File A's windows when its length is known, else every window drawn; the
// same for every panel, so that they line up.
XScale x_scale(const RunPlot& plot)
{
    // What remains if no panel has scores and the length of file A is unknown: an axis of the
    // single block kFirstBlock.
    std::int64_t first = kFirstBlock;
    std::int64_t end = kFirstBlock + 1;
    for (const PlotPanel& p : plot.panels) {
        if (p.scores > 0) {
            first = std::min(first, p.first_block);
            end = std::max(end, p.first_block + p.scores);
        }
    }
    // A negative a_values means that the length is unknown. The division counts whole blocks only.
    if (plot.setup.a_values >= 0) {
        end = std::max(end, plot.setup.a_values / kValuesPerBlock);
    }
    // A stretch: the axis spans it.
    if (plot.setup.from_block >= 0 || plot.setup.to_block >= 0) {
        // to_block belongs to the stretch while `end` does not, hence the + 1: from 100 to 199
        // gives 100 blocks. An open side keeps the bound found above, and the max() guards against
        // a stretch that starts beyond the last block.
        first = plot.setup.from_block >= 0 ? plot.setup.from_block : first;
        end = plot.setup.to_block >= 0 ? plot.setup.to_block + 1 : end;
        return {first, std::max<std::int64_t>(1, end - first)};
    }
    // The blocks before the first window take no room worth showing on a
    // long run: there the axis starts at 0.
    if (first * 50 <= end) {
        // With first at 32 this applies from an end of 32 * 50 = 1600 blocks on, where the empty
        // space takes at most a fiftieth of the width.
        first = 0;
    }
    return {first, std::max<std::int64_t>(1, end - first)};
}

// A path of straight lines, in relative steps of tenths of a pixel.
struct Polyline {
    std::string d;
    // The last point, in tenths. Steps are differences of rounded positions, not rounded
    // differences, so rounding errors do not add up along the path.
    long x = 0;
    long y = 0;
    int points = 0;

    // The points (60, 36), (60.5, 36) and (61, 41) give "M60 36l0.5 0 0.5 5". After the one 'l',
    // further pairs of numbers are read as more line steps, so the letter is not repeated.
    void add(double px, double py)
    {
        const long tx = tenths(px);
        const long ty = tenths(py);
        if (points == 0) {
            d += 'M';
            put_tenths(d, tx);
            d += ' ';
            put_tenths(d, ty);
        } else {
            // A point that rounds to the same place as the last one adds nothing and is dropped.
            // It is not counted either, so the 'l' still comes with the first real step.
            if (tx == x && ty == y) {
                return;
            }
            d += points == 1 ? 'l' : ' ';
            put_tenths(d, tx - x);
            d += ' ';
            put_tenths(d, ty - y);
        }
        x = tx;
        y = ty;
        ++points;
    }
};

// Where column `c` of a panel starts and ends.
struct Span {
    double x0, x1;
};

// The end follows from the windows the column really holds, not from block_width, so a last column
// that is partly filled stops where its data stops. With first_block 32 and width 4, column 2
// holding 3 windows spans blocks 40 to 43.
Span column_span(const PlotPanel& p, std::size_t c, const XScale& scale)
{
    const double start = static_cast<double>(p.first_block + static_cast<std::int64_t>(c) * p.block_width);
    return {x_of(scale, start), x_of(scale, start + static_cast<double>(p.columns[c].windows))};
}

// Pointers to the members of PlotColumn let write_band() and write_mean() serve both scores with
// the same code.
struct Series {
    std::uint8_t PlotColumn::*low;
    std::uint8_t PlotColumn::*high;
    std::uint64_t PlotColumn::*sum;
    const char* name;
    const char* colour;
    double width;
};

const Series kSeriesA = {&PlotColumn::a_low, &PlotColumn::a_high, &PlotColumn::a_sum, "scoreA", kColourA, 2.4};
const Series kSeriesB = {&PlotColumn::b_low, &PlotColumn::b_high, &PlotColumn::b_sum, "scoreB", kColourB, 1.2};

// The band from the lowest to the highest value of each column, through
// the columns' middles, reaching the first column's start and the last
// one's end.
void write_band(std::string& s, const PlotPanel& p, const XScale& scale, const Series& series)
{
    // One closed outline: along the highest values from left to right, back along the lowest from
    // right to left, and closed by the 'z' at the end of the path.
    Polyline line;
    const std::size_t n = p.columns.size();
    for (std::size_t c = 0; c < n; ++c) {
        const Span span = column_span(p, c, scale);
        const double y = score_y(p.columns[c].*series.high);
        if (c == 0) {
            line.add(span.x0, y);
        }
        line.add((span.x0 + span.x1) / 2, y);
        if (c + 1 == n) {
            line.add(span.x1, y);
        }
    }
    // The test comes before the decrement, so the unsigned index runs from n - 1 down to 0 without
    // wrapping into the loop body.
    for (std::size_t c = n; c-- > 0;) {
        const Span span = column_span(p, c, scale);
        const double y = score_y(p.columns[c].*series.low);
        if (c + 1 == n) {
            line.add(span.x1, y);
        }
        line.add((span.x0 + span.x1) / 2, y);
        if (c == 0) {
            line.add(span.x0, y);
        }
    }
    putf(s, "<path class=\"band %s\" fill=\"%s\" fill-opacity=\"0.2\" stroke=\"none\" d=\"%sz\"/>\n",
         series.name, series.colour, line.d.c_str());
}

// Each column's mean, joined.
void write_mean(std::string& s, const PlotPanel& p, const XScale& scale, const Series& series)
{
    Polyline line;
    const std::size_t n = p.columns.size();
    for (std::size_t c = 0; c < n; ++c) {
        const PlotColumn& column = p.columns[c];
        const Span span = column_span(p, c, scale);
        // A sum of 90 over 4 windows is a mean of 22.5, at y = 83.5. The column must hold at least
        // one window, as its count is the divisor.
        const double y = score_y(static_cast<double>(column.*series.sum) / static_cast<double>(column.windows));
        // The line passes through the middles of the columns; these extra points carry it level to
        // the outer edges, as in write_band().
        if (c == 0) {
            line.add(span.x0, y);
        }
        line.add((span.x0 + span.x1) / 2, y);
        if (c + 1 == n) {
            line.add(span.x1, y);
        }
    }
    putf(s,
         "<path class=\"mean %s\" fill=\"none\" stroke=\"%s\" stroke-width=\"%.1f\" "
         "stroke-linejoin=\"round\" d=\"%s\"/>\n",
         series.name, series.colour, series.width, line.d.c_str());
}

// The largest difference of each column as steps down to zero: the
// columns within the margin in one path, those above it in another.
void write_diff(std::string& s, const PlotPanel& p, const XScale& scale, bool over)
{
    std::string d;
    const long base = tenths(score_y(0));
    bool in_run = false;
    long last_y = base;
    const std::size_t n = p.columns.size();
    // The loop goes one step past the last column. That step is never a member, so it closes a run
    // that reaches the right edge.
    for (std::size_t c = 0; c <= n; ++c) {
        const int diff = c < n ? p.columns[c].diff_high : 0;
        // With margin 4 and differences 0, 3, 3, 6, the call for `over` false draws columns 1 and
        // 2 as one run at y = 181, and the other call draws column 3 at y = 166. Columns without a
        // difference are left out of the first path, having no height.
        const bool member = c < n && (diff > p.margin) == over && (over || diff > 0);
        if (!member) {
            if (in_run) {
                d += "V";
                put_tenths(d, base);
                d += "Z";
                in_run = false;
            }
            continue;
        }
        const Span span = column_span(p, c, scale);
        // A difference above kMaxScore is drawn at kMaxScore, so the area does not leave the
        // frame.
        const long y = tenths(score_y(std::min(diff, kMaxScore)));
        if (!in_run) {
            d += "M";
            put_tenths(d, tenths(span.x0));
            d += ' ';
            put_tenths(d, base);
            last_y = base;
            in_run = true;
        }
        // Neighbours of the same height need no vertical step; the next 'H' just extends the line.
        if (y != last_y) {
            d += "V";
            put_tenths(d, y);
            last_y = y;
        }
        d += "H";
        put_tenths(d, tenths(span.x1));
    }
    // No empty path element is written when no column belongs to this half.
    if (d.empty()) {
        return;
    }
    putf(s, "<path class=\"%s\" fill=\"%s\" fill-opacity=\"%s\" stroke=\"none\" d=\"%s\"/>\n",
         over ? "diff over" : "diff", over ? kColourAlarm : kColourDiff, over ? "0.9" : "0.75", d.c_str());
}

std::string seconds_text(double seconds)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

// "1,378,125"
std::string grouped(std::int64_t value)
{
    // The minus sign is set aside here and put back at the end, so that it does not count as a
    // digit.
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[i];
        // A comma follows a digit when the number of digits still to come is a multiple of three.
        // In 1378125 that is after the 1 (six to come) and the 8 (three to come).
        if (i + 1 < n && (n - 1 - i) % 3 == 0) {
            out += ',';
        }
    }
    return value < 0 ? "-" + out : out;
}

// A panel can stand for several attempts that came out alike, so it carries a first and a last
// drop; they are equal for a single attempt.
std::string drops_of(const PlotPanel& p)
{
    if (p.first_drop == p.last_drop) {
        return "drop " + std::to_string(p.first_drop);
    }
    return "drops " + std::to_string(p.first_drop) + kEnDash + std::to_string(p.last_drop);
}

std::string at_block(const RunPlot& plot, std::int64_t block)
{
    std::string text = "block " + std::to_string(block);
    if (plot_in_seconds(plot.setup)) {
        text += " (" + seconds_text(block_seconds(plot.setup, static_cast<double>(block))) + ")";
    }
    return text;
}

// A title set on the panel wins over the one worked out from its end. The result is plain text
// that may hold a file's error line; write_panel() escapes it.
std::string title_of(const RunPlot& plot, const PlotPanel& p)
{
    if (!p.title.empty()) {
        return p.title;
    }
    const std::string drops = drops_of(p) + ": ";
    switch (p.end) {
    case kEndPassed:
        return drops + "passed, max_diff " + std::to_string(p.max_diff) + " within margin " +
               std::to_string(p.margin);
    case kEndFailedAtEnd:
        // This failure is declared only when file A runs out, so the title adds where the margin
        // was first passed, if that block is known.
        return drops + "failed, max_diff " + std::to_string(p.max_diff) + " above margin " +
               std::to_string(p.margin) + " when file A ran out" +
               (p.first_over >= 0 ? ", first over it at " + at_block(plot, p.first_over) : "");
    case kEndExceeded:
        return drops + "failed, max_diff " + std::to_string(p.max_diff) + " above margin " +
               std::to_string(p.margin) + " at " + at_block(plot, p.exceeded_at);
    case kEndLength:
        // last_window is used only when at least one window was received.
        return drops + "failed (length): file B ran out" +
               (p.received > 0 ? " after " + at_block(plot, p.last_window) : "");
    case kEndError:
        return drops + p.error;
    // Leaves the switch for the return below it, which covers a log that stops within the attempt.
    case kEndUnknown:
        break;
    }
    return drops + "no result: the log breaks off here";
}

// The word for the data-outcome attribute. Both ways of exceeding the margin become "failed";
// write_panel() adds data-exceeded for the early one.
const char* outcome_of(AttemptEnd end)
{
    switch (end) {
    case kEndPassed:
        return "passed";
    case kEndFailedAtEnd:
    case kEndExceeded:
        return "failed";
    case kEndLength:
        return "length";
    case kEndError:
        return "error";
    case kEndUnknown:
        break;
    }
    return "unknown";
}

// A tick label of the block axis: "400k" and "1.2M" for round large counts.
std::string block_tick(std::int64_t block)
{
    // Only exact multiples are shortened, so no label is rounded: 1200000 gives "1.2M", 3000000
    // "3M", 1250000 "1250k", and 12345 stays as it is.
    if (block >= 1000000 && block % 100000 == 0) {
        const std::int64_t tenth = block / 100000;
        return std::to_string(tenth / 10) + (tenth % 10 != 0 ? "." + std::to_string(tenth % 10) : "") + "M";
    }
    if (block >= 10000 && block % 1000 == 0) {
        return std::to_string(block / 1000) + "k";
    }
    return std::to_string(block);
}

// The least step of 1, 2 or 5 times a power of ten that cuts `span` into at
// most seven.
double tick_step(double span)
{
    // Written as a negation so that NaN is caught along with zero and negative spans, none of
    // which log10() could use.
    if (!(span > 0)) {
        return 1;
    }
    // For a span of 30, 30 / 7 is about 4.3 and the base is 1. Steps of 1 and 2 would make 30 and
    // 15 parts, while 5 makes 6, so 5 is returned.
    const double base = std::pow(10.0, std::floor(std::log10(span / 7)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (span / (m * base) <= 7) {
            return m * base;
        }
    }
    // Reached when even 5 times the base is too small: a span of 60 has base 1 and 60 / 5 = 12
    // parts, so the step becomes 10.
    return 10 * base;
}

// The label goes into the markup unescaped; the callers pass formatted numbers.
void write_tick(std::string& s, double x, const std::string& label)
{
    const int bottom = kPlotTop + kPlotHeight;
    putf(s,
         "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"#000\"/>"
         "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%s</text>\n",
         x, bottom, x, bottom + 4, x, bottom + 16, label.c_str());
}

void write_x_axis(std::string& s, const RunPlot& plot, const XScale& scale)
{
    const bool seconds = plot_in_seconds(plot.setup);
    putf(s, "<g class=\"x-axis\" data-unit=\"%s\">\n", seconds ? "seconds" : "blocks");
    const double first = static_cast<double>(scale.first);
    const double end = static_cast<double>(scale.first + scale.blocks);
    if (seconds) {
        const double t0 = block_seconds(plot.setup, first);
        const double t1 = block_seconds(plot.setup, end);
        const double step = tick_step(t1 - t0);
        // As many decimals as the step needs: 0.5 has a logarithm of about -0.3, whose floor is
        // -1, so one decimal; 20 needs none. The 1e-9 keeps a power of ten from dropping to the
        // next floor through a rounding error.
        const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
        // The ticks are counted in whole steps, at most a few (tick_step
        // cuts the span into seven at most): no tolerance of the loop's
        // test can let a tiny step (a huge rate) run on.
        const double k0 = std::ceil(t0 / step - 1e-9);
        // A span from 0 to 3 s has steps of 0.5, so k runs from 0 to 6. The 1e-9 keeps a tick that
        // falls on the very end from being lost to rounding.
        const double k1 = std::min(std::floor(t1 / step + 1e-9), k0 + 10);
        for (double k = k0; k <= k1; ++k) {
            const double t = std::fabs(k) < 0.5 ? 0.0 : k * step;  // never "-0"
            // The instant is turned back into a block, with its fraction, so the tick stands at
            // the time itself and not at the start of the block that holds it.
            const double block = t * plot.setup.rate * plot.setup.channels / kValuesPerBlock;
            char label[48];
            std::snprintf(label, sizeof label, "%.*f", decimals, t);
            write_tick(s, x_of(scale, block), label);
        }
    } else {
        const double raw = tick_step(end - first);
        // For a span of one block tick_step() gives 0.2, which rounds to 0. The step must be at
        // least 1, since the loop divides by it and advances by it.
        const std::int64_t step = std::max<std::int64_t>(1, std::llround(raw));
        // Starts at the first multiple of the step that is not before the axis: from block 32 with
        // a step of 200, (32 + 199) / 200 * 200 = 200.
        for (std::int64_t block = (scale.first + step - 1) / step * step; block <= scale.first + scale.blocks;
             block += step) {
            write_tick(s, x_of(scale, static_cast<double>(block)), block_tick(block));
        }
    }
    putf(s, "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>\n</g>\n", kRight,
         kPlotTop + kPlotHeight + 32, seconds ? "time (s)" : "block");
}

// How many columns under [x0, x1] have something drawn within [y0, y1]:
// a score's band or mean, the difference, or the margin line.
int crowding(const PlotPanel& p, const XScale& scale, double x0, double x1, double y0, double y1)
{
    // Clamped the same way as in write_panel(), so that the line is looked for where it is drawn.
    const double margin_y = score_y(std::clamp(p.margin, 0, kMaxScore));
    const bool on_margin = margin_y >= y0 - 1 && margin_y <= y1 + 1;
    // y grows downwards, so `top` is the smaller number, and callers pass the y of the higher
    // score first. Shapes within 1.5 pixels of the range count as touching it.
    const auto hits = [y0, y1](double top, double bottom) { return top <= y1 + 1.5 && bottom >= y0 - 1.5; };
    int crowded = 0;
    for (std::size_t c = 0; c < p.columns.size(); ++c) {
        const Span span = column_span(p, c, scale);
        if (span.x1 < x0 || span.x0 > x1) {
            continue;
        }
        const PlotColumn& column = p.columns[c];
        // The mean needs no test of its own: it lies between the column's lowest and highest
        // value, so the band covers it. The margin line crosses every column, so when it is in
        // range they all count.
        if (on_margin || hits(score_y(column.a_high), score_y(column.a_low)) ||
            hits(score_y(column.b_high), score_y(column.b_low)) ||
            (column.diff_high > 0 && hits(score_y(std::min<int>(column.diff_high, kMaxScore)), score_y(0)))) {
            ++crowded;
        }
    }
    if (on_margin && p.columns.empty()) {
        ++crowded;
    }
    return crowded;
}

// The first block over the margin: a mark at least kMarkWidth wide inside
// the plot area, and its label in a box that stays inside it too, beside
// the mark, where it hides the least of what is drawn.
void write_mark(std::string& s, const RunPlot& plot, const PlotPanel& p, const XScale& scale)
{
    const std::int64_t at = p.first_over;
    // The two edges of the block. On a long run they lie closer together than a visible mark,
    // which is why the width is raised to kMarkWidth below.
    const double from = x_of(scale, static_cast<double>(at));
    const double to = x_of(scale, static_cast<double>(at + 1));
    const double width = std::max(kMarkWidth, to - from);
    // A widened mark stays centred on its block unless that would cross the frame. A block from x
    // = 60 to 60.5 would put the mark at 58.75, so it is moved to 60.
    const double x = std::clamp((from + to - width) / 2, static_cast<double>(kLeft), kRight - width);
    putf(s, "<g class=\"exceeded\" data-block=\"%" PRId64 "\"", at);
    if (plot_in_seconds(plot.setup)) {
        putf(s, " data-seconds=\"%.6f\"", block_seconds(plot.setup, static_cast<double>(at)));
    }
    putf(s, ">\n<rect class=\"mark\" x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"/>\n", x,
         kPlotTop, width, kPlotHeight, kColourAlarm);

    std::string label = "first over the margin: block " + grouped(at);
    if (plot_in_seconds(plot.setup)) {
        label += " at " + seconds_text(block_seconds(plot.setup, static_cast<double>(at)));
    }
    constexpr double kBoxHeight = 17;
    // The label is plain ASCII, so its size in bytes is its number of characters. "first over the
    // margin: block 96" has 31 of them, which makes 31 * 6.4 + 10 = 208.4 pixels.
    const double box_width = static_cast<double>(label.size()) * kCharWidth + 10;
    const double left_end = kLeft + 2.0;
    const double right_end = kRight - 2.0;
    std::vector<double> sides;  // right of the mark first, then left of it
    if (x + width + 6 + box_width <= right_end) {
        sides.push_back(x + width + 6);
    }
    if (x - 6 - box_width >= left_end) {
        sides.push_back(x - 6 - box_width);
    }
    if (sides.empty()) {  // wider than either side: as near the mark as fits
        // The inner max() keeps the upper bound from falling below the lower one when the box is
        // wider than the plot area, as std::clamp() requires.
        sides.push_back(std::clamp(x + width / 2 - box_width / 2, left_end, std::max(left_end, right_end - box_width)));
    }
    double box_x = sides.front();
    double box_y = kPlotTop + 4;
    // Negative until the first place has been tried, so that place is taken whatever its count.
    int least = -1;
    // Tries heights 6 pixels apart, each on the possible sides. Only a strictly smaller count
    // replaces the best so far, so a tie goes to the higher place, and at equal height to the
    // right of the mark.
    for (double y = kPlotTop + 4; y + kBoxHeight <= kPlotTop + kPlotHeight - 3; y += 6) {
        for (const double side : sides) {
            const int crowded = crowding(p, scale, side, side + box_width, y, y + kBoxHeight);
            if (least < 0 || crowded < least) {
                least = crowded;
                box_x = side;
                box_y = y;
            }
        }
    }
    putf(s,
         "<rect class=\"mark-label-box\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.0f\" rx=\"2\" "
         "fill=\"#fff\" fill-opacity=\"0.85\" stroke=\"%s\" stroke-width=\"0.8\"/>\n"
         "<text class=\"mark-label\" x=\"%.1f\" y=\"%.1f\" fill=\"%s\">%s</text>\n</g>\n",
         box_x, box_y, box_width, kBoxHeight, kColourAlarm, box_x + 5, box_y + 12, kColourAlarmText,
         xml_text(label).c_str());
}

// `top` is used only in the group's transform; all coordinates inside are relative to the panel,
// which lets the helpers work from the same constants for every panel.
void write_panel(std::string& s, const RunPlot& plot, const PlotPanel& p, const XScale& scale, int top)
{
    putf(s, "<g class=\"attempt\" data-drop=\"%d\" data-outcome=\"%s\" data-scores=\"%" PRId64 "\"", p.first_drop,
         outcome_of(p.end), p.scores);
    putf(s, " data-last-drop=\"%d\"", p.last_drop);
    if (p.end == kEndExceeded) {
        putf(s, " data-exceeded=\"%" PRId64 "\"", p.exceeded_at);
    }
    putf(s, " transform=\"translate(0 %d)\">\n", top);
    putf(s, "<text class=\"title\" x=\"%d\" y=\"18\" font-weight=\"bold\">%s</text>\n", kLeft,
         xml_text(title_of(plot, p)).c_str());

    // Frame, grid and score axis.
    putf(s, "<rect class=\"frame\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#fcfcfc\" stroke=\"#999\"/>\n",
         kLeft, kPlotTop, kPlotWidth, kPlotHeight);
    // Labels at 0, 8, 16, 24 and 32, but grid lines only at the three in between.
    for (int score = 0; score <= kMaxScore; score += 8) {
        const double y = score_y(score);
        if (score > 0 && score < kMaxScore) {
            putf(s, "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#e4e4e4\"/>", kLeft, y, kRight, y);
        }
        putf(s, "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%d</text>\n", kLeft - 6, y + 4, score);
    }
    putf(s, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" transform=\"rotate(-90 %d %d)\">score</text>\n", 22,
         kPlotTop + kPlotHeight / 2, 22, kPlotTop + kPlotHeight / 2);

    write_x_axis(s, plot, scale);
    // Windows that were received but not kept lie outside the chosen stretch; none received means
    // the attempt got no score at all. The writers in the other branch need at least one column.
    if (p.scores == 0) {
        putf(s, "<text x=\"%d\" y=\"%d\" fill=\"#666\">%s</text>\n", kLeft + 10, kPlotTop + kPlotHeight / 2,
             p.received > 0 ? "no window in this stretch" : "no window was evaluated");
    } else {
        write_band(s, p, scale, kSeriesA);
        write_band(s, p, scale, kSeriesB);
        // scoreA is drawn wider, so that it shows beside scoreB where they agree.
        write_mean(s, p, scale, kSeriesA);
        write_mean(s, p, scale, kSeriesB);
        write_diff(s, p, scale, false);
        write_diff(s, p, scale, true);
    }

    // A margin outside 0 to 32 is drawn at the nearer end of the score axis, while its label gives
    // the true number.
    const double margin_y = score_y(std::clamp(p.margin, 0, kMaxScore));
    putf(s,
         "<line class=\"margin\" x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"1.2\" "
         "stroke-dasharray=\"6 4\"/>"
         "<text x=\"%d\" y=\"%.1f\" fill=\"%s\">margin %d</text>\n",
         kLeft, margin_y, kRight, margin_y, kColourMargin, kRight + 4, margin_y + 4, kColourMargin, p.margin);

    // The mark needs a known block, something drawn in the panel, and a block inside the stretch;
    // otherwise the clamp in write_mark() would pin it to an edge where it does not belong.
    if (p.first_over >= 0 && p.scores > 0 && plot_shows(plot.setup, p.first_over)) {
        write_mark(s, plot, p, scale);
    }
    s += "</g>\n";
}

// A verdict from the log comes first. Without one, the end of the last panel decides, and a length
// failure or an error there is named instead of "no verdict".
std::string verdict_of(const RunPlot& plot)
{
    if (plot.has_verdict && plot.verdict == kOutcomeMismatched) {
        return std::string("spectcmp: ") + kMismatchedPrefix + plot.mismatch;
    }
    if (plot.has_verdict) {
        return plot.verdict == kOutcomePassed ? "spectcmp: passed on drop " + std::to_string(plot.passed_drop)
                                              : std::string("spectcmp: failed");
    }
    if (!plot.panels.empty() && plot.panels.back().end == kEndLength) {
        return "spectcmp: failed (length)";
    }
    if (!plot.panels.empty() && plot.panels.back().end == kEndError) {
        return "spectcmp: error";
    }
    return "spectcmp: no verdict";
}

// The legend, one row, each item as wide as its text.
void write_legend(std::string& s, int y)
{
    enum Swatch { kLine, kArea, kDashed };
    const struct {
        Swatch swatch;
        const char* colour;
        std::string label;
    } items[] = {
        {kLine, kColourA, "scoreA (mean, min" + std::string(kEnDash) + "max)"},
        {kLine, kColourB, "scoreB (mean, min" + std::string(kEnDash) + "max)"},
        {kArea, kColourDiff, "|scoreA " + std::string(kMinus) + " scoreB| (max)"},
        {kArea, kColourAlarm, "above the margin"},
        {kDashed, kColourMargin, "margin"},
    };
    double x = kLeft;
    for (const auto& item : items) {
        if (item.swatch == kLine) {
            putf(s,
                 "<rect x=\"%.1f\" y=\"%d\" width=\"20\" height=\"10\" fill=\"%s\" fill-opacity=\"0.2\"/>"
                 "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"%s\" stroke-width=\"2\"/>",
                 x, y - 5, item.colour, x, y, x + 20, y, item.colour);
        } else if (item.swatch == kArea) {
            putf(s, "<rect x=\"%.1f\" y=\"%d\" width=\"20\" height=\"10\" fill=\"%s\"/>", x, y - 5, item.colour);
        } else {
            putf(s,
                 "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"%s\" stroke-width=\"1.2\" "
                 "stroke-dasharray=\"6 4\"/>",
                 x, y, x + 20, y, item.colour);
        }
        putf(s, "<text x=\"%.1f\" y=\"%d\">%s</text>\n", x + 25, y + 4, xml_text(item.label).c_str());
        // Multi-byte characters count once.
        const double chars = static_cast<double>(std::count_if(item.label.begin(), item.label.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
        }));
        // 25 pixels for the swatch and its gap, 5.9 for each character, 16 up to the next item:
        // "margin" takes 25 + 35.4 + 16 = 76.4.
        x += 25 + chars * 5.9 + 16;
    }
}

}  // namespace

// Appends printf-style text of any length to `s`. Short pieces are formatted on the stack; path
// data is often longer and takes a second pass into a string of the right size.
void putf(std::string& s, const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A negative result is a formatting error, and `s` is left as it was.
    if (n < 0) {
        return;
    }
    // vsnprintf() returns the length the whole text needs, without the terminating null. 511
    // characters still fit the buffer; 512 would have been cut and take the second pass.
    if (static_cast<std::size_t>(n) < sizeof buffer) {
        s.append(buffer, static_cast<std::size_t>(n));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    // The first pass has used up the argument list, so it must be started again.
    va_start(args, format);
    std::vsnprintf(&big[0], big.size(), format, args);
    va_end(args);
    s.append(big, 0, static_cast<std::size_t>(n));
}

// The length in bytes of the UTF-8 character at `i`, or 0 if none is well formed there. Callers
// keep `i` below the size and step over a single byte when they get 0.
std::size_t utf8_length_at(const std::string& text, std::size_t i)
{
    const std::size_t n = text.size();
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
        return 1;
    }
    // A well-formed sequence of 2 to 4 bytes: lead bytes C2-DF, E0-EF and
    // F0-F4 only (C0, C1 and F5-FF begin nothing).
    const std::size_t length = c >= 0xf0 ? (c <= 0xf4 ? 4 : 0) : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
    // The whole sequence must lie within the text; this also makes the reads of text[i + 1] below
    // valid.
    bool valid = length > 0 && i + length <= n;
    for (std::size_t k = 1; valid && k < length; ++k) {
        valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
    }
    if (valid && length == 3) {  // no overlong forms, no surrogates
        const unsigned char d = static_cast<unsigned char>(text[i + 1]);
        // After E0, a second byte below A0 would spell a character that fits in two bytes; after
        // ED, one of A0 or more would spell a surrogate.
        valid = !(c == 0xe0 && d < 0xa0) && !(c == 0xed && d >= 0xa0);
    }
    if (valid && length == 4) {
        const unsigned char d = static_cast<unsigned char>(text[i + 1]);
        // After F0, a second byte below 90 would be an overlong form; after F4, one of 90 or more
        // would lie beyond U+10FFFF.
        valid = !(c == 0xf0 && d < 0x90) && !(c == 0xf4 && d >= 0x90);
    }
    return valid ? length : 0;
}

// Makes any bytes fit for XML text and for quoted attributes. One malformed byte in a log would
// otherwise make the whole image unreadable to an XML parser.
std::string xml_text(const std::string& text)
{
    std::string escaped;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            // Control characters become '?', tab and newline included; XML 1.0 does not allow most
            // of them, even escaped.
            default: escaped += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c); break;
            }
            ++i;
            continue;
        }
        const std::size_t length = utf8_length_at(text, i);
        if (length > 0) {
            escaped.append(text, i, length);
            i += length;
        } else {
            // One '?' for one bad byte, then a fresh start at the next, so a good character right
            // after it is kept.
            escaped += '?';
            ++i;
        }
    }
    return escaped;
}

// Shows text on a terminal without letting it act there: control bytes, malformed bytes and
// characters that reorder or break lines are spelled out as escapes. A newline becomes \x0a, so a
// message stays on one line.
std::string terminal_text(const std::string& text)
{
    std::string shown;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8_length_at(text, i);
        char escape[16];
        // Doubled so that an escape written here cannot be mistaken for the same characters in the
        // text itself.
        if (c == '\\') {
            shown += "\\\\";
            ++i;
        } else if (length == 0 || (length == 1 && (c < 0x20 || c == 0x7f))) {
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
            ++i;
        } else {
            // C1 controls (C2 80 to C2 9F), the line and paragraph separators
            // and the bidirectional controls (E2 80 A8 to AE, E2 81 A6 to A9).
            const unsigned char d = length > 1 ? static_cast<unsigned char>(text[i + 1]) : 0;
            const unsigned char e = length > 2 ? static_cast<unsigned char>(text[i + 2]) : 0;
            const bool control = (c == 0xc2 && d < 0xa0) || (c == 0xe2 && d == 0x80 && e >= 0xa8 && e <= 0xae) ||
                                 (c == 0xe2 && d == 0x81 && e >= 0xa6 && e <= 0xa9);
            if (control) {
                const unsigned code =
                    length == 2 ? ((c & 0x1fu) << 6) | (d & 0x3fu) : ((c & 0x0fu) << 12) | ((d & 0x3fu) << 6) | (e & 0x3fu);
                std::snprintf(escape, sizeof escape, "\\u%04x", code);
                shown += escape;
            } else {
                shown.append(text, i, length);
            }
            i += length;
        }
    }
    return shown;
}

std::string run_svg(const RunPlot& plot, const std::vector<std::string>& notes, const SvgOptions& options)
{
    std::vector<std::string> lines;  // under the legend: the time base, then the notes
    if (plot_in_seconds(plot.setup)) {
        // Widened before the multiplication, so that the product is formed in 64 bits.
        const std::int64_t per_second = static_cast<std::int64_t>(plot.setup.rate) * plot.setup.channels;
        lines.push_back("time: " + std::to_string(plot.setup.rate) + " Hz, " + std::to_string(plot.setup.channels) +
                        (plot.setup.channels == 1 ? " channel" : " channels") + "; block k starts at 32k / " +
                        std::to_string(per_second) + " s");
    }
    // Lines before this index are the time base, those from it on are notes, which get another
    // class and colour below.
    const std::size_t info_lines = lines.size();
    lines.insert(lines.end(), notes.begin(), notes.end());

    // 16 pixels for each line under the legend. The time base and two notes make a header of 58 +
    // 48 = 106, and three panels then give a height of 106 + 720 + 6 = 832.
    const int header = 58 + 16 * static_cast<int>(lines.size());
    const int height = header + kPanelHeight * static_cast<int>(plot.panels.size()) + 6;
    std::string s;
    // A rough size to save reallocations; the text may grow beyond it.
    s.reserve(32768 + 40000 * plot.panels.size());
    if (options.xml_declaration) {
        // An XML declaration is valid only at the very start of a document, so it goes before
        // anything else.
        s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    }
    putf(s,
         "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"spectcmp-plot\" width=\"%d\" height=\"%d\" "
         "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\" font-size=\"11\">\n"
         "<rect width=\"100%%\" height=\"100%%\" fill=\"#fff\"/>\n",
         kWidth, height, kWidth, height);
    putf(s, "<text class=\"verdict\" x=\"%d\" y=\"22\" font-size=\"15\" font-weight=\"bold\">%s</text>\n", kLeft,
         xml_text(options.heading.empty() ? verdict_of(plot) : options.heading).c_str());
    write_legend(s, 42);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool note = i >= info_lines;
        putf(s, "<text class=\"%s\" x=\"%d\" y=\"%d\" fill=\"%s\">%s</text>\n", note ? "note" : "time-base", kLeft,
             64 + 16 * static_cast<int>(i), note ? kColourAlarmText : "#444", xml_text(lines[i]).c_str());
    }
    // Worked out once from all the panels and passed to each.
    const XScale scale = x_scale(plot);
    for (std::size_t i = 0; i < plot.panels.size(); ++i) {
        write_panel(s, plot, plot.panels[i], scale, header + kPanelHeight * static_cast<int>(i));
    }
    s += "</svg>\n";
    return s;
}

// Does not report a failed write. The caller has to flush the stream and test it for errors, as
// main() does.
void write_run_svg(const RunPlot& plot, const std::vector<std::string>& notes, std::FILE* out,
                   const SvgOptions& options)
{
    const std::string svg = run_svg(plot, notes, options);
    std::fwrite(svg.data(), 1, svg.size(), out);
}
