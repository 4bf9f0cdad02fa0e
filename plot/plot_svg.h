#ifndef SPECTCMP_PLOT_PLOT_SVG_H
#define SPECTCMP_PLOT_PLOT_SVG_H

#include <cstdio>
#include <string>
#include <vector>

#include "plot/plot_log.h"

// Writes a standalone SVG image of a run: one panel per attempt, stacked,
// each titled with its drop and how it ended, with scoreA, scoreB, their
// difference and the margin over the block index, and the block where the
// margin was first exceeded marked. `notes` are printed under the title.
void write_run_svg(const RunLog& log, const std::vector<std::string>& notes, std::FILE* out);

// The text with XML's special characters escaped, and control characters
// and bytes that are not UTF-8 replaced with '?', so that any log line can
// go into the image.
std::string xml_text(const std::string& text);

#endif
