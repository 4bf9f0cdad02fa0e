/*
 * Rounds each difference to a step, counts it, and finds the median by adding up counts from the
 * lowest step.
 */
#include "levels/gain_histogram.h"

#include <algorithm>
#include <cmath>

void GainHistogram::add(double difference_db)
{
    if (std::isnan(difference_db)) {
        difference_db = 0;
    }
    const double clamped = std::max(-101.0, std::min(101.0, difference_db));
    // -100 dB gives step 0, 0 dB gives 10000 and +100 dB gives 20000, the last.
    long step = std::lround((clamped + 100.0) * 100.0);
    if (step < 0) {
        step = 0;
    } else if (step >= kSteps) {
        step = kSteps - 1;
    }
    ++counts_[static_cast<std::size_t>(step)];
    ++total_;
}

double GainHistogram::median() const
{
    if (total_ == 0) {
        return 0;
    }
    // Four differences give rank 1, the second smallest.
    const std::int64_t target = (total_ - 1) / 2;  // the lower median's rank, from 0
    std::int64_t seen = 0;
    for (int step = 0; step < kSteps; ++step) {
        seen += counts_[static_cast<std::size_t>(step)];
        if (seen > target) {
            return step / 100.0 - 100.0;
        }
    }
    return 0;
}
