#ifndef SPECTCMP_LEVELS_GAIN_HISTOGRAM_H
#define SPECTCMP_LEVELS_GAIN_HISTOGRAM_H

// The median of many differences in dB from a fixed histogram of 0.01 dB
// steps from -100 to +100 dB (differences beyond go to the ends), so that
// memory stays the same for any number of cells.

#include <cstdint>
#include <vector>

class GainHistogram {
public:
    GainHistogram() : counts_(kSteps, 0) {}
    void add(double difference_db);
    std::int64_t count() const { return total_; }
    // The lower median, at the step's value; 0 without any difference.
    double median() const;

private:
    static constexpr int kSteps = 20001;
    std::vector<std::int64_t> counts_;
    std::int64_t total_ = 0;
};

#endif
