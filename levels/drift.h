#ifndef SPECTCMP_LEVELS_DRIFT_H
#define SPECTCMP_LEVELS_DRIFT_H

// The stretches the delay is found over, chosen from A's loudness: the
// loudest stretch of A's first part aligns the files; the loudest of each
// later part (A's last third, and more parts where the file is long) finds
// the delay again, and a robust straight line fitted through them shows
// drift.

#include <cstdint>
#include <vector>

#include <sndfile.h>

struct Stretch {
    std::int64_t first = 0;   // A's frames [first, first + length)
    std::int64_t length = 0;
};

struct StretchPlan {
    Stretch align;
    std::vector<Stretch> later;  // in order along the file
    bool read_failed = false;
};

constexpr double kAlignSeconds = 3.0;  // the alignment stretch
constexpr double kDriftSeconds = 1.0;  // each later stretch: short, so that a speed change smears little

// Reads A once, in blocks of a tenth of a second, and chooses the stretches.
StretchPlan plan_stretches(SNDFILE* a, const SF_INFO& info_a, std::int64_t frames);

struct DelayPoint {
    double time_s;         // the stretch's centre in A
    double delay_frames;
};

struct DriftFit {
    bool fitted = false;   // two points or more
    double slope = 0;      // frames of delay per frame of A
    double change = 0;     // the fitted delay's change from the first point to the last, in frames
    double span_s = 0;     // from the first point to the last
    double residual = 0;   // the largest distance of a point used from the line, in frames
    int used = 0;          // the points the line goes through
    int left_out = 0;      // ... and those left out, far off the others' line
};

constexpr double kOutlierFrames = 4;          // a point this near the robust line is kept,
constexpr double kOutlierMilliseconds = 2.0;  // ... or this near

// A straight line through the points: with three or more, the points far
// off the Theil-Sen line (median slope) are left out, and the least-squares
// line goes through the rest.
DriftFit fit_drift(const std::vector<DelayPoint>& points, int rate);

#endif
