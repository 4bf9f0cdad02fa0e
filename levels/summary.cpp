#include "levels/summary.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kLacksDb = -3;      // a band's mean difference at which it lacks content
constexpr double kFilterDepthDb = -10;  // ... and the depth beyond the cut that makes a filter
constexpr double kEveryBandDb = 3;   // a band's mean within this of the gain: the gain is in every band
constexpr std::int64_t kMinCounted = 5;
constexpr double kLoudWindowDb = 6;  // cells lower in windows this near A's loudest, on average: clipping

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...)
{
    char text[400];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

double lower_edge(double centre) { return centre * std::pow(10.0, -0.05); }
double upper_edge(double centre) { return centre * std::pow(10.0, 0.05); }

struct BandSummary {
    std::int64_t counted = 0;
    double mean = 0;            // clamped, over the counted cells of every channel
    double mean_unclamped = 0;
    std::int64_t up = 0, up_quiet = 0, down = 0;
    double sum_up_quiet = 0;
};

// The worst smoothed cell of one sign within bands [from, to], any channel.
struct Worst {
    double difference_db = 0;
    double hz = 0;
    int channel = 0;
    double time_s = 0;
    int band = -1;
};

Worst worst_of(const CellStatistics& stats, int from, int to, bool up)
{
    Worst worst;
    for (int c = 0; c < stats.channels; ++c) {
        for (int k = from; k <= to; ++k) {
            const Extreme& e = up ? stats.at(c, k).highest : stats.at(c, k).lowest;
            if (e.seen && (worst.band < 0 || (up ? e.difference_db > worst.difference_db
                                                  : e.difference_db < worst.difference_db))) {
                worst = Worst{e.difference_db, stats.bands[k].centre_hz, c + 1, e.time_s, k};
            }
        }
    }
    return worst;
}

std::string where(const Worst& worst)
{
    return format("worst %+.2f dB at %.0f Hz, channel %d, %.2f s", worst.difference_db, worst.hz, worst.channel,
                  worst.time_s);
}

bool cells_kind(const LevelsSettings& settings, const CellStatistics& stats, LevelsResult* result)
{
    const int bands = static_cast<int>(stats.bands.size());
    std::vector<BandSummary> band(bands);
    std::int64_t up = 0, up_quiet = 0, down = 0;
    for (int k = 0; k < bands; ++k) {
        BandSummary& s = band[k];
        double sum = 0, sum_unclamped = 0;
        for (int c = 0; c < stats.channels; ++c) {
            const BandChannelStats& cell = stats.at(c, k);
            s.counted += cell.counted;
            sum += cell.sum_difference;
            sum_unclamped += cell.sum_unclamped;
            s.up += cell.over_up;
            s.up_quiet += cell.over_up_quiet;
            s.sum_up_quiet += cell.sum_over_up_quiet;
            s.down += cell.over_down;
        }
        if (s.counted > 0) {
            s.mean = sum / s.counted;
            s.mean_unclamped = sum_unclamped / s.counted;
        }
        up += s.up;
        up_quiet += s.up_quiet;
        down += s.down;
    }
    if (up + down == 0) {
        return false;
    }
    // The bands with cells enough to judge, lowest first.
    std::vector<int> judged;
    for (int k = 0; k < bands; ++k) {
        if (band[k].counted >= kMinCounted) {
            judged.push_back(k);
        }
    }
    const int n = static_cast<int>(judged.size());
    // A band lacks content when its counted cells are down on average, or
    // far down unclamped: a band near the floor counts only where A rises
    // above it, and there B's clamped level hides how far it fell.
    auto lacks = [&](int i) {
        return band[judged[i]].mean <= kLacksDb || band[judged[i]].mean_unclamped <= kFilterDepthDb;
    };
    // The unclamped depth beyond a cut: the mean over the judged bands past
    // the band of the cut itself (which a filter's slope crosses), or of
    // that band alone when there are none.
    auto depth_over = [&](int from, int to) {
        double depth = 0;
        for (int i = from; i <= to; ++i) {
            depth += band[judged[i]].mean_unclamped;
        }
        return depth / (to - from + 1);
    };
    auto filter_depth_above = [&](int cut) { return cut + 1 < n ? depth_over(cut + 1, n - 1) : depth_over(cut, cut); };
    auto filter_depth_below = [&](int top) { return top > 0 ? depth_over(0, top - 1) : depth_over(top, top); };
    if (down >= 2 * up && n >= 2) {
        // The band with most cells beyond the tolerance downwards.
        int most = judged[0];
        for (int k : judged) {
            if (band[k].down > band[most].down) {
                most = k;
            }
        }
        // A low-pass: every judged band from some band up lacks content, the
        // one below does not, and the worst band is among them.
        int cut = n;
        while (cut > 0 && lacks(cut - 1)) {
            --cut;
        }
        if (cut > 0 && cut < n && most >= judged[cut] && filter_depth_above(cut) <= kFilterDepthDb) {
            const int from = judged[cut];
            const int depth_band = cut + 1 < n ? judged[cut + 1] : from;
            const double depth = filter_depth_above(cut);
            result->kind = kLevelsLacksAbove;
            result->summary = format("B lacks content above %.0f Hz (%.0f dB from %.0f Hz; %s)",
                                     lower_edge(stats.bands[from].centre_hz), depth,
                                     lower_edge(stats.bands[depth_band].centre_hz),
                                     where(worst_of(stats, from, bands - 1, false)).c_str());
            return true;
        }
        // A high-pass: every judged band up to some band lacks content.
        int top = -1;
        while (top + 1 < n && lacks(top + 1)) {
            ++top;
        }
        if (top >= 0 && top + 1 < n && most <= judged[top] && filter_depth_below(top) <= kFilterDepthDb) {
            const int to = judged[top];
            const int depth_band = top > 0 ? judged[top - 1] : to;
            const double depth = filter_depth_below(top);
            result->kind = kLevelsLacksBelow;
            result->summary = format("B lacks content below %.0f Hz (%.0f dB below %.0f Hz; %s)",
                                     upper_edge(stats.bands[to].centre_hz), depth,
                                     upper_edge(stats.bands[depth_band].centre_hz),
                                     where(worst_of(stats, 0, to, false)).c_str());
            return true;
        }
    }
    if (stats.dropout_windows > 0 && down >= up) {
        result->kind = kLevelsDropout;
        result->summary = format("B is silent from %.2f s to %.2f s in channel %d (a dropout; %s)",
                                 stats.dropout_from_s, stats.dropout_to_s, stats.dropout_channel + 1,
                                 where(worst_of(stats, 0, bands - 1, false)).c_str());
        return true;
    }
    // Clipping and other distortion: B's loudest bands lower where A is
    // loud, and content added in bands above them.
    if (up > 0 && down > up && up_quiet * 4 < up) {
        double up_band = 0, down_band = 0;
        int lowest_up = -1;
        for (int k = 0; k < bands; ++k) {
            up_band += static_cast<double>(k) * band[k].up;
            down_band += static_cast<double>(k) * band[k].down;
            if (lowest_up < 0 && band[k].up > 0) {
                lowest_up = k;
            }
        }
        if (up_band / up > down_band / down) {
            result->kind = kLevelsDistortion;
            result->summary = format("added content above A's bands where A is loud, from %.0f Hz, and less "
                                     "in A's loudest bands (distortion, clipping; %s)",
                                     lower_edge(stats.bands[lowest_up].centre_hz),
                                     where(worst_of(stats, lowest_up, bands - 1, true)).c_str());
            return true;
        }
    }
    // Clipping, limiting: B lower only where A is near its loudest, the
    // gain unchanged, with no content added beyond the tolerance.
    if (down > 0 && up * 4 < down && !result->gain_failed) {
        double window_db = 0;
        for (const BandChannelStats& cell : stats.cells) {
            window_db += cell.sum_down_window_db;
        }
        const double below_peak = stats.a_peak_db - window_db / static_cast<double>(down);
        if (below_peak <= kLoudWindowDb) {
            result->kind = kLevelsDistortion;
            result->summary = format("B is lower where A is loud (%.0f dB below A's loudest, on average), the gain "
                                     "within its tolerance (distortion, clipping; %s)",
                                     below_peak, where(worst_of(stats, 0, bands - 1, false)).c_str());
            return true;
        }
    }
    if (up > down) {
        int most = 0;
        for (int k = 0; k < bands; ++k) {
            if (band[k].up > band[most].up) {
                most = k;
            }
        }
        std::int64_t near = band[most].up;
        if (most > 0) {
            near += band[most - 1].up;
        }
        if (most + 1 < bands) {
            near += band[most + 1].up;
        }
        if (near * 10 >= up * 8) {
            // A tone: nearly all of it in one band and its neighbours, in a
            // pause or not (noise spreads over many bands). Its time from
            // the unsmoothed cells of that band.
            double first = -1, last = -1;
            for (int c = 0; c < stats.channels; ++c) {
                const BandChannelStats& cell = stats.at(c, most);
                if (cell.first_up_s >= 0 && (first < 0 || cell.first_up_s < first)) {
                    first = cell.first_up_s;
                }
                last = std::max(last, cell.last_up_s);
            }
            const Worst worst = worst_of(stats, most, most, true);
            if (first < 0) {
                first = last = worst.time_s;
            }
            result->kind = kLevelsTone;
            result->summary = format("an added tone near %.0f Hz from %.2f s to %.2f s (%s)",
                                     stats.bands[most].centre_hz, first, last, where(worst).c_str());
            return true;
        }
        if (up_quiet * 4 >= up) {
            double sum = 0;
            for (const BandSummary& s : band) {
                sum += s.sum_up_quiet;
            }
            result->kind = kLevelsNoise;
            result->summary = format("added noise (+%.1f dB in bands where A is quiet; %s)",
                                     sum / static_cast<double>(up_quiet),
                                     where(worst_of(stats, 0, bands - 1, true)).c_str());
            return true;
        }
        int lowest = 0;
        while (lowest < most && band[lowest].up * 10 < band[most].up) {
            ++lowest;
        }
        result->kind = kLevelsDistortion;
        result->summary = format("added content above A's bands where A is loud, from %.0f Hz "
                                 "(distortion, clipping; %s)",
                                 lower_edge(stats.bands[lowest].centre_hz),
                                 where(worst_of(stats, 0, bands - 1, true)).c_str());
        return true;
    }
    (void)settings;
    return false;
}

}  // namespace

void name_what_differs(const LevelsSettings& settings, const CellStatistics& stats, const Findings& findings,
                       LevelsResult* result)
{
    result->passed = false;
    result->summary.clear();
    if (result->drifts) {
        result->kind = kLevelsDrift;
        result->summary = format("B drifts by %.1f ms over %.1f s (speed differs by about %.2g%%)",
                                 std::fabs(result->drift_ms), result->drift_span_s, std::fabs(result->speed_percent));
        return;
    }
    if (result->swapped) {
        result->kind = kLevelsSwapped;
        result->summary = "swapped channels: B's channels match A's in another order";
        return;
    }
    std::string inverted;
    int count = 0;
    for (int c = 0; c < std::min(result->channels, 8); ++c) {
        if (result->inverted[c]) {
            inverted += (count++ > 0 ? ", " : "") + std::to_string(c + 1);
        }
    }
    if (count > 0) {
        result->kind = kLevelsPolarity;
        result->summary = count == result->channels
                              ? std::string("polarity: B is inverted")
                              : "polarity: B's channel" + std::string(count > 1 ? "s " : " ") + inverted + " inverted";
        return;
    }
    if (findings.delay_failed) {
        result->kind = kLevelsDelay;
        result->summary = format("B is delayed by %lld frames (%.2f ms), beyond the tolerance of %g s",
                                 static_cast<long long>(result->delay_frames), result->delay_ms,
                                 settings.delay_tolerance_s);
        return;
    }
    if (!result->gain_failed && !result->difference_failed) {
        result->passed = true;
        result->kind = kLevelsPassed;
        return;
    }
    // The cells' own pattern first: a gain says least.
    if (result->difference_failed && cells_kind(settings, stats, result)) {
        return;
    }
    const char* way = result->gain_db < 0 ? "quieter" : "louder";
    if (result->gain_failed) {
        bool every = true;
        for (int k = 0; k < static_cast<int>(stats.bands.size()); ++k) {
            std::int64_t counted = 0;
            double sum = 0;
            for (int c = 0; c < stats.channels; ++c) {
                counted += stats.at(c, k).counted;
                sum += stats.at(c, k).sum_unclamped;  // a gain moves a band near the floor by as much
            }
            if (counted >= kMinCounted && std::fabs(sum / counted - result->gain_db) > kEveryBandDb) {
                every = false;
            }
        }
        if (every) {
            result->kind = kLevelsGain;
            result->summary = format("B is %s by %.2f dB in every band (gain)", way, std::fabs(result->gain_db));
            return;
        }
    }
    if (result->gain_failed) {
        result->kind = kLevelsGain;
        result->summary = format("B is %s by %.2f dB overall (gain)", way, std::fabs(result->gain_db));
        return;
    }
    result->kind = kLevelsDifference;
    result->summary = format("B differs by %+.2f dB at %.0f Hz, channel %d, %.2f s", result->difference_db,
                             result->difference_hz, result->difference_channel, result->difference_time_s);
}
