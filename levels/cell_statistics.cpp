/*
 * Keeps a list of extremes sorted by size and at most hold long.
 */
#include "levels/cell_statistics.h"

#include <cmath>

void keep_top(BandChannelStats* stats, int hold, double difference_db, double time_s)
{
    std::vector<Extreme>& top = stats->top;
    const double size = std::fabs(difference_db);
    // Once full, an equal size does not displace the last entry; hold must be at least 1.
    if (static_cast<int>(top.size()) == hold && !(size > std::fabs(top.back().difference_db))) {
        return;
    }
    Extreme entry{difference_db, time_s, true};
    auto at = top.begin();
    while (at != top.end() && std::fabs(at->difference_db) >= size) {
        ++at;
    }
    top.insert(at, entry);
    if (static_cast<int>(top.size()) > hold) {
        top.pop_back();
    }
}
