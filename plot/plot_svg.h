#ifndef SPECTCMP_PLOT_PLOT_SVG_H
#define SPECTCMP_PLOT_PLOT_SVG_H

#include <cstdio>
#include <string>
#include <vector>

#include "plot/run_plot.h"

struct SvgOptions {
    // The XML declaration in front of the image: for a file of its own, not
    // for an image inside an HTML page.
    bool xml_declaration = true;
    // The line above the legend instead of the run's verdict, when not "".
    std::string heading = "";
};

// The image of a run: one panel per PlotPanel, stacked, each titled with
// its drops and how they ended. Per pixel column, each score's mean as a
// line over a light band from its minimum to its maximum, and on top the
// largest |scoreA - scoreB| as a filled area, in the alarm colour where it
// is above the margin; the margin as a dashed line; the first block over
// the margin marked and labelled (block, and time when the plot has a time
// base). The x axis is in seconds when the plot has a sample rate and a
// channel count, else in blocks; it spans file A when its length is known,
// else the windows drawn. `notes` are printed under the legend. Uses no ids,
// no style sheet and no scripts, so that many images can sit in one page.
std::string run_svg(const RunPlot& plot, const std::vector<std::string>& notes,
                    const SvgOptions& options = SvgOptions{});

// Writes run_svg's image to `out`.
void write_run_svg(const RunPlot& plot, const std::vector<std::string>& notes, std::FILE* out,
                   const SvgOptions& options = SvgOptions{});

// The text with XML's special characters escaped, and control characters
// and bytes that are not UTF-8 replaced with '?', so that any log line can
// go into the image.
std::string xml_text(const std::string& text);

// Appends printf-formatted text to `s`, of any length.
void putf(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The length (1 to 4) of the well-formed UTF-8 sequence at text[at], or 0.
std::size_t utf8_length_at(const std::string& text, std::size_t at);

// The text as a terminal may show it: a backslash as \\, the C0 and C1
// controls, DEL, the line and paragraph separators and the bidirectional
// controls as \x1b or \u202e, and a byte that begins no UTF-8 sequence as
// \xff; anything else as itself.
std::string terminal_text(const std::string& text);

#endif
