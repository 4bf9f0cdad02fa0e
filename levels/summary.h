#ifndef SPECTCMP_LEVELS_SUMMARY_H
#define SPECTCMP_LEVELS_SUMMARY_H

// The verdict and what went wrong, in the words a codec engineer uses,
// from the alignment's findings and the cells' statistics. It names one
// kind, the first that holds in this order: drift (which can fake polarity
// and a swap), swapped channels, polarity, a delay beyond its tolerance;
// then, where the difference fails, from the cells beyond the tolerance: a
// low-pass or high-pass, a dropout, added content above A's bands where A
// is loud, B lower only where A is loud with the gain kept (clipping), an
// added tone, added noise, added content where A is loud; then a gain in
// every band, or overall; else the plain difference. It never states what
// the cells contradict: each kind is named only when its pattern is there.

#include "levels/cell_statistics.h"
#include "levels/levels.h"

struct Findings {
    bool delay_failed = false;
};

// Sets result->passed, kind and summary.
void name_what_differs(const LevelsSettings& settings, const CellStatistics& stats, const Findings& findings,
                       LevelsResult* result);

#endif
