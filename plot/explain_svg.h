#ifndef SPECTCMP_PLOT_EXPLAIN_SVG_H
#define SPECTCMP_PLOT_EXPLAIN_SVG_H

// The pictures of an explanation (tool/explain.h), as SVG images for a page
// (no XML declaration, no ids, no style sheet, no scripts):
//   - the scores around the first window over the margin, a few seconds
//     each side (the explanation's `around`), drawn as spectcmp-plot draws
//     a stretch of a run;
//   - a bar chart of how often each folded bin counted in A and in B, with
//     the frequencies the bins stand for;
//   - both files' 32 bin means at the first window over the margin,
//     against the threshold of +-100, on a scale that keeps both small and
//     large means in view.
// Each is "" when the explanation has nothing to draw for it.

#include <string>
#include <vector>

#include "tool/explain.h"

std::string around_svg(const Explanation& e);

std::string shares_svg(const Explanation& e);

std::string means_svg(const Explanation& e);

// One standalone image (with its XML declaration): `lines` of text on top
// (the first in bold), then `parts` (images of run_svg or the above, ""
// left out) one under another, for a file of its own.
std::string stacked_svg(const std::vector<std::string>& lines, const std::vector<std::string>& parts);

#endif
