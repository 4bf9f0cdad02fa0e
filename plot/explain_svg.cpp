/*
 * Turns an explanation into SVG text by appending formatted elements to one string. The stretch of
 * scores is drawn by replaying it as the events of a run through the run plot, while the two bar
 * charts are laid out here by hand on a common width, with common margins and file colours. Each
 * picture function checks first that its data is there and returns an empty string if not. The
 * stacking function relies on that: it leaves out empty parts, reads the size of the others back
 * from their root elements and sets them one under another.
 */
#include "plot/explain_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plot/plot_svg.h"
#include "plot/run_plot.h"

namespace {

// The width of each image opened here, and the width that stacked parts are scaled down to.
constexpr int kWidth = 800;
constexpr int kLeft = 60;
constexpr int kRight = 740;
constexpr const char* kColourA = "#1f77b4";
constexpr const char* kColourB = "#ff7f0e";
constexpr const char* kColourThreshold = "#d62728";

// Leaves the svg element open, so the caller must append the closing tag. The height has to be
// known beforehand, as it goes into the root. The kind is written as it stands, without escaping.
void open_svg(std::string& s, const char* kind, int height)
{
    putf(s,
         "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"%s\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
         "font-family=\"sans-serif\" font-size=\"11\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"#fff\"/>\n",
         kind, kWidth, height, kWidth, height);
}

// Escapes the text itself, so callers pass it raw; text escaped beforehand would show its
// entities.
void title(std::string& s, const std::string& text)
{
    putf(s, "<text class=\"title\" x=\"%d\" y=\"18\" font-weight=\"bold\">%s</text>\n", kLeft, xml_text(text).c_str());
}

// The two files' swatches, after the title.
void legend(std::string& s, int y)
{
    // y is the text's baseline. Each swatch starts 9 above it and is 10 high, so it stands level
    // with the letters.
    putf(s,
         "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"10\" fill=\"%s\"/><text x=\"%d\" y=\"%d\">file A</text>"
         "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"10\" fill=\"%s\"/><text x=\"%d\" y=\"%d\">file B</text>\n",
         kLeft, y - 9, kColourA, kLeft + 16, y, kLeft + 70, y - 9, kColourB, kLeft + 86, y);
}

// A frequency in few characters, for the axis: "8.3k", "689", "0.19".
std::string short_frequency(const BinBasis& basis, double f)
{
    char text[32];
    // Without a rate the frequency is a fraction of the rate, which needs decimals rather than
    // whole hertz. The unit under the axis of the shares chart makes the same distinction.
    if (basis.rate <= 0) {
        std::snprintf(text, sizeof text, "%.2f", f);
    } else if (f >= 999.5) {
        // The limit is where rounding to whole hertz would give four digits: 999.4 is written
        // "999" and 999.5 is written "1.0k".
        std::snprintf(text, sizeof text, "%.1fk", f / 1000);
    } else {
        std::snprintf(text, sizeof text, "%.0f", f);
    }
    return text;
}

// The result starts with a space, so it can be added straight after a block number whether or not
// the time is known.
std::string seconds_of(const Explanation& e, std::int64_t block)
{
    if (!e.seconds_known) {
        return "";
    }
    char text[48];
    std::snprintf(text, sizeof text, " (%.3f s)", explained_seconds(e, block));
    return text;
}

// The signed scale of the means: sign(v) log10(1 + |v| / 10), so that 0,
// +-100 and the largest means all have room.
double squeezed(double v) { return (v < 0 ? -1 : 1) * std::log10(1 + std::fabs(v) / 10); }

}  // namespace

// Replays the kept scores as a small run of one drop: a checking event, one scores event for each
// block, a closing event, then the finish. The plot is built up from these in that order, so the
// order must stay.
std::string around_svg(const Explanation& e)
{
    if (!e.explained || e.around.first < 0 || e.around.a.empty()) {
        return "";
    }
    // The last block is inclusive: 50 scores from block 100 end at block 149.
    const std::int64_t last = e.around.first + static_cast<std::int64_t>(e.around.a.size()) - 1;
    PlotSetup setup;
    // Rate and channels are set only when times are known; otherwise the setup keeps its own
    // defaults.
    if (e.seconds_known) {
        setup.rate = e.facts_a.rate;
        setup.channels = e.facts_a.channels;
    }
    setup.from_block = e.around.first;
    setup.to_block = last;
    RunPlot plot = new_run_plot(setup);
    AttemptEvent event{};
    event.kind = kEventChecking;
    event.drop = e.drop;
    event.margin = e.margin;
    run_plot_event(&plot, event);
    int largest = 0;
    for (std::size_t i = 0; i < e.around.a.size(); ++i) {
        AttemptEvent scores{};
        scores.kind = kEventScores;
        scores.drop = e.drop;
        scores.score_a = e.around.a[i];
        // The loop runs over the length of a, so b must hold at least as many scores.
        scores.score_b = e.around.b[i];
        // The count carries the block's number in the run, not its place in the stretch, to agree
        // with from_block and to_block above.
        scores.count = e.around.first + static_cast<std::int64_t>(i);
        largest = std::max(largest, std::abs(scores.score_a - scores.score_b));
        run_plot_event(&plot, scores);
    }
    // Sent after the loop, because it reports the largest difference between the two scores, which
    // is known only then.
    AttemptEvent closing{};
    closing.kind = kEventClosing;
    closing.drop = e.drop;
    closing.max_diff = largest;
    run_plot_event(&plot, closing);
    finish_run_plot(&plot);
    // Must come before the title is set: front() of an empty vector is undefined.
    if (plot.panels.empty()) {
        return "";
    }
    plot.panels.front().title = "drop " + std::to_string(e.drop) + ", blocks " + std::to_string(e.around.first) + "-" +
                                std::to_string(last) + " around the first window over margin " +
                                std::to_string(e.margin) + ", block " + std::to_string(e.first_over) +
                                seconds_of(e, e.first_over);
    SvgOptions options;
    // The image goes inside a page or a stacked image, and XML allows a declaration only at the
    // very start of a document.
    options.xml_declaration = false;
    options.heading = "Around the first window over the margin";
    return run_svg(plot, {}, options);
}

// Draws two bars for each folded bin, A's beside B's, with up to three rows of labels under them:
// the bin, its frequency and, for several channels, the mix it stands for.
std::string shares_svg(const Explanation& e)
{
    if (!e.explained || !e.compared || e.windows == 0) {
        return "";
    }
    constexpr int kTop = 48;
    constexpr int kHeight = 140;
    constexpr int kBottom = kTop + kHeight;
    const bool mixes = e.basis.per_channel && e.basis.channels >= 2;
    // The 12 extra pixels make room for the row of mixes, drawn 39 below the bars' foot.
    const int height = kBottom + (mixes ? 56 : 44);
    std::string s;
    open_svg(s, "spectcmp-shares", height);
    title(s, "How often each bin counted, in the " + std::to_string(e.windows) + " windows of drop " +
                 std::to_string(e.drop));
    legend(s, 36);
    putf(s, "<text x=\"%d\" y=\"36\" text-anchor=\"end\" fill=\"#555\">bins j and 32-j together</text>\n", kRight);
    for (int percent = 0; percent <= 100; percent += 25) {
        // SVG's y grows downwards, so heights are taken off the foot of the chart: 25% lies at 188
        // - 35 = 153. Dividing by 100.0 keeps the fraction.
        const double y = kBottom - kHeight * percent / 100.0;
        putf(s, "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"%s\"/>"
                "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%d%%</text>\n",
             kLeft, y, kRight, y, percent == 0 ? "#999" : "#e4e4e4", kLeft - 6, y + 4, percent);
    }
    const double step = static_cast<double>(kRight - kLeft) / kFoldedBins;
    for (int j = 0; j < kFoldedBins; ++j) {
        const double x = kLeft + j * step;
        const double shares[2] = {explained_share(e, e.folded_a[j]), explained_share(e, e.folded_b[j])};
        for (int f = 0; f < 2; ++f) {
            // A share of 0.5 gives a bar 70 high, starting at y 118. Within a bin's column A's bar
            // covers 0.12 to 0.48 of the width and B's 0.50 to 0.86, so the two do not touch.
            const double h = kHeight * shares[f];
            putf(s,
                 "<rect class=\"share %s\" data-bin=\"%d\" data-share=\"%.4f\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" "
                 "height=\"%.1f\" fill=\"%s\"><title>bin %s, file %s: %s of windows</title></rect>\n",
                 f == 0 ? "a" : "b", j, shares[f], x + step * (0.12 + 0.38 * f), kBottom - h, step * 0.36, h,
                 f == 0 ? kColourA : kColourB, folded_bin_name(j).c_str(), f == 0 ? "A" : "B",
                 xml_text(percent_text(shares[f])).c_str());
        }
        const double middle = x + step / 2;
        putf(s, "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%s</text>\n", middle, kBottom + 14,
             folded_bin_name(j).c_str());
        putf(s, "<text class=\"frequency\" x=\"%.1f\" y=\"%d\" text-anchor=\"middle\" fill=\"#555\">%s</text>\n",
             middle, kBottom + 27, short_frequency(e.basis, bin_frequency(e.basis, j)).c_str());
        if (mixes) {
            const std::string mix = bin_mix_text(e.basis, j);
            // The longest mix is written as "both" to stay within the width of its column.
            putf(s, "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\" fill=\"#555\" font-size=\"9\">%s</text>\n", middle,
                 kBottom + 39, xml_text(mix == "L+R and L-R" ? "both" : mix).c_str());
        }
    }
    const std::string unit = e.basis.rate > 0 ? "Hz" : "of the rate";
    putf(s, "<text x=\"%d\" y=\"%d\">bin</text><text x=\"%d\" y=\"%d\" fill=\"#555\">%s</text>\n", kLeft - 50,
         kBottom + 14, kLeft - 50, kBottom + 27, xml_text(unit).c_str());
    s += "</svg>\n";
    return s;
}

// Draws each bin's two means as bars up or down from a middle line, on the squeezed scale. The
// grey band, the grid, the bars and the threshold lines take their heights from the same y_of, so
// they agree with one another. The threshold comes last, to lie over the bars.
std::string means_svg(const Explanation& e)
{
    if (!e.explained || !e.has_means) {
        return "";
    }
    constexpr int kTop = 48;
    constexpr int kHeight = 200;
    constexpr int kMiddle = kTop + kHeight / 2;
    // Starting at 1000 keeps the scale's end at +-1000 or beyond, so the threshold at +-100 stays
    // in view however small the means are.
    double largest = 1000;
    for (int j = 0; j < kBins; ++j) {
        largest = std::max({largest, std::fabs(e.means_a[j]), std::fabs(e.means_b[j])});
    }
    // The scale ends at the power of ten at or above the largest mean.
    const double top = std::pow(10.0, std::ceil(std::log10(largest) - 1e-9));
    // The 1e-9 above keeps a rounding error in the logarithm from lifting an exact power of ten to
    // the next: 1000 ends the scale at 1000, 1500 at 10000.
    const double range = squeezed(top);
    // With the end at 1000, a mean of 100 gives log10(11) / log10(101), about 0.52 of the half
    // height, so it lies some 52 pixels above the middle, at y 96.
    const auto y_of = [&](double v) { return kMiddle - squeezed(v) / range * (kHeight / 2.0); };
    std::string s;
    open_svg(s, "spectcmp-means", kTop + kHeight + 34);
    title(s, "Bin means at the first window over the margin, block " + std::to_string(e.first_over) +
                 seconds_of(e, e.first_over) + ", drop " + std::to_string(e.drop));
    legend(s, 36);
    putf(s, "<text x=\"%d\" y=\"36\" text-anchor=\"end\" fill=\"#555\">a bin counts beyond +-100; the scale "
            "squeezes large means</text>\n",
         kRight);
    // The band where a bin does not count.
    putf(s, "<rect class=\"no-count\" x=\"%d\" y=\"%.1f\" width=\"%d\" height=\"%.1f\" fill=\"#f2f2f2\"/>\n", kLeft,
         y_of(100), kRight - kLeft, y_of(-100) - y_of(100));
    // With the end at 1000 this draws lines at 100, 300 and 1000 either side of 0 and skips 3000.
    // The factor 1.01 keeps the last line even if the powers of ten are slightly off.
    for (double decade = 100; decade <= top * 1.01; decade *= 10) {
        for (const double v : {decade, -decade, 3 * decade, -3 * decade}) {
            if (std::fabs(v) > top * 1.01) {
                continue;
            }
            putf(s, "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#e4e4e4\"/>"
                    "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%.0f</text>\n",
                 kLeft, y_of(v), kRight, y_of(v), kLeft - 6, y_of(v) + 4, v);
        }
    }
    putf(s, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#999\"/><text x=\"%d\" y=\"%d\" "
            "text-anchor=\"end\">0</text>\n",
         kLeft, kMiddle, kRight, kMiddle, kLeft - 6, kMiddle + 4);
    const double step = static_cast<double>(kRight - kLeft) / kBins;
    for (int j = 0; j < kBins; ++j) {
        const double x = kLeft + j * step;
        const double means[2] = {e.means_a[j], e.means_b[j]};
        for (int f = 0; f < 2; ++f) {
            const double y = y_of(means[f]);
            // A rectangle cannot have a negative height, so it starts at the upper of the two
            // ends: the value for a positive mean, the middle line for a negative one. This top
            // hides the scale's top inside the loop.
            const double top = std::min<double>(y, kMiddle);
            // A bar is at least half a pixel high, so a mean of 0 still shows on the middle line.
            putf(s,
                 "<rect class=\"mean %s\" data-bin=\"%d\" data-value=\"%.3f\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" "
                 "height=\"%.1f\" fill=\"%s\"><title>bin %d, file %s: %.1f</title></rect>\n",
                 f == 0 ? "a" : "b", j, means[f], x + step * (0.1 + 0.4 * f), top, step * 0.38,
                 std::max(0.5, std::fabs(y - kMiddle)), f == 0 ? kColourA : kColourB, j, f == 0 ? "A" : "B",
                 means[f]);
        }
        if (j % 2 == 0) {
            putf(s, "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\" font-size=\"9\">%d</text>\n", x + step / 2,
                 kTop + kHeight + 14, j);
        }
    }
    for (const double v : {100.0, -100.0}) {
        putf(s,
             "<line class=\"threshold\" x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"1.2\" "
             "stroke-dasharray=\"6 4\"/><text x=\"%d\" y=\"%.1f\" fill=\"%s\">%s</text>\n",
             kLeft, y_of(v), kRight, y_of(v), kColourThreshold, kRight + 4, y_of(v) + 4, kColourThreshold,
             v > 0 ? "+100" : "-100");
    }
    putf(s, "<text x=\"%d\" y=\"%d\">bin</text>\n", kLeft - 50, kTop + kHeight + 14);
    s += "</svg>\n";
    return s;
}

namespace {

// The height an image's root element gives itself.
// The root's attribute `name` (" width=\""), as a number, or 0.
int root_number(const std::string& svg, const char* name)
{
    // A failed search is handed on from step to step, so a missing root, an unclosed one and a
    // missing attribute all end as 0. The search stops at the end of the root's tag, so a child's
    // width is not taken for the image's. The space in front of the name keeps stroke-width from
    // matching.
    const std::size_t root = svg.find("<svg");
    const std::size_t end = root == std::string::npos ? root : svg.find('>', root);
    const std::size_t at = end == std::string::npos ? end : svg.find(name, root);
    return at == std::string::npos || at > end ? 0 : std::atoi(svg.c_str() + at + std::strlen(name));
}

// A part as it is drawn in a stacked image: one wider than the image (the
// map of level differences) scaled down to its width, in proportion.
struct Fitted {
    int width;
    int height;
};

Fitted fitted(const std::string& part)
{
    const int width = root_number(part, " width=\"");
    const int height = root_number(part, " height=\"");
    if (width <= kWidth) {
        return {width, height};
    }
    // A part 1100 wide and 550 high becomes 800 by 400. The width is above 800 here, so the
    // division is sound.
    return {kWidth, static_cast<int>(std::lround(static_cast<double>(height) * kWidth / width))};
}

int height_of(const std::string& svg) { return fitted(svg).height; }

// The part's root with the size it is drawn at (its viewBox keeps what it
// draws), placed at the top left of the group around it.
std::string placed(const std::string& part)
{
    // The part must hold an svg element; the caller leaves out empty strings.
    const std::size_t root = part.find("<svg");
    const std::size_t end = part.find('>', root);
    // The root's attributes alone, without the tag's name before them and the closing bracket
    // after them.
    std::string head = part.substr(root + 4, end - root - 4);
    // Both sizes have to go before the new ones are written, since an XML element may not carry
    // the same attribute twice.
    for (const char* name : {" width=\"", " height=\""}) {
        const std::size_t at = head.find(name);
        if (at != std::string::npos) {
            const std::size_t close = head.find('"', at + std::strlen(name));
            head.erase(at, close + 1 - at);
        }
    }
    const Fitted size = fitted(part);
    char place[96];
    std::snprintf(place, sizeof place, "<svg x=\"0\" y=\"0\" width=\"%d\" height=\"%d\"", size.width, size.height);
    // What stands before the root is kept, so a part must come without an XML declaration, which
    // is not allowed inside a document.
    return part.substr(0, root) + place + head + part.substr(end);
}

}  // namespace

std::string stacked_svg(const std::vector<std::string>& lines, const std::vector<std::string>& parts)
{
    // Must agree with the steps of y below. Two lines and one part 400 high give 12 + 36 + 408 =
    // 456; the part then starts at 52 and ends at 452, which leaves 4 pixels under it.
    int height = 12 + 18 * static_cast<int>(lines.size());
    for (const std::string& part : parts) {
        height += part.empty() ? 0 : height_of(part) + 8;
    }
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    open_svg(s, "spectcmp-explanation", height);
    int y = 22;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        putf(s, "<text x=\"%d\" y=\"%d\"%s>", kLeft, y, i == 0 ? " font-weight=\"bold\" font-size=\"13\"" : "");
        s += xml_text(lines[i]) + "</text>\n";
        y += 18;
    }
    // Takes y from the baseline of a next line that does not come to the top edge of the first
    // part.
    y -= 6;
    for (const std::string& part : parts) {
        if (part.empty()) {
            continue;
        }
        putf(s, "<g transform=\"translate(0 %d)\">\n", y);
        s += placed(part);
        s += "</g>\n";
        // Moves on by the fitted height, not the part's own, or a scaled part would leave a gap
        // under it.
        y += height_of(part) + 8;
    }
    s += "</svg>\n";
    return s;
}
