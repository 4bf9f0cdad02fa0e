#ifndef SPECTCMP_LEVELS_LEVELS_H
#define SPECTCMP_LEVELS_LEVELS_H

// The level comparison: do two sound files agree in their frequency
// content, per channel, once aligned? Both files are read at full scale as
// float; B's delay against A is found by cross-correlation, then each
// channel's third-octave band levels are compared window by window in dB.
// spectcmp(1) defines the measure in full; this header gives its settings
// and its result as values, for every front end.

#include <atomic>
#include <cstdint>
#include <string>

#include <sndfile.h>

// What can be set, with the defaults and why in spectcmp(1).
struct LevelsSettings {
    double tolerance_db = 0;          // the local difference's tolerance (--levels DB)
    double gain_tolerance_db = 1.5;   // --gain-tolerance DB
    double max_delay_s = 0.5;         // --max-delay SECONDS: the delay searched within ±this
    double delay_tolerance_s = -1;    // --delay-tolerance SECONDS; below 0: off
    double band_limit_hz = 0;         // --band-limit HZ: the highest band's centre; 0: 12.5 kHz
    double floor_dbfs = -70;          // --levels-floor DBFS: the lowest level a cell counts at
    double range_db = 20;             // --levels-range DB: ... and below the window's loudest band
};

// One cell (channel, band, analysis window) as the comparison sees it, for
// a picture of the differences; see LevelsSettings-independent cell_sink.
struct LevelsCell {
    int channel;           // from 0
    int band;              // index into the comparison's bands, from 0 (lowest)
    double band_hz;        // the band's centre
    std::int64_t window;   // the analysis window, from 0
    double time_s;         // the window's centre in file A, in seconds
    double level_a_db;     // both levels unclamped, dB against a full-scale sine
    double level_b_db;
    double floor_db;       // the window's floor for this channel
    bool counted;          // the louder of both is above the floor
    double difference_db;  // B - A of the clamped levels, smoothed over about 100 ms
    bool over;             // |difference_db| beyond the tolerance
};

struct LevelsCellSink {
    void (*receive)(void* context, const LevelsCell& cell) = nullptr;
    void* context = nullptr;
};

// What went wrong, named: the summary's kind.
enum LevelsKind {
    kLevelsPassed = 0,
    kLevelsMismatched,   // channel counts or rates differ (set by the front end)
    kLevelsUnreadable,   // a file cannot be opened or read
    kLevelsEmpty,        // one file has frames, the other none; or no band has a bin at the rate
    kLevelsDrift,        // the delay moves along the file
    kLevelsSwapped,      // B's channels in another order
    kLevelsPolarity,     // a channel of B inverted
    kLevelsDelay,        // the delay beyond --delay-tolerance
    kLevelsGain,         // B quieter or louder throughout
    kLevelsLacksAbove,   // a low-pass
    kLevelsLacksBelow,   // a high-pass
    kLevelsTone,         // an added tone
    kLevelsDropout,      // B silent for a while
    kLevelsNoise,        // added noise where A is quiet
    kLevelsDistortion,   // added content above A's bands where A is loud
    kLevelsDifference,   // differs, in no pattern named above
};

// The word of a kind, as scripts and reports may show it ("tone", "gain").
const char* levels_kind_name(LevelsKind kind);

struct LevelsResult {
    bool passed = false;
    LevelsKind kind = kLevelsPassed;
    std::string summary;   // the verdict's words: "" when passed
    int unreadable_file = -1;  // kLevelsUnreadable: 0 for file A, 1 for file B
    std::string reason;        // ... libsndfile's reason
    int rate = 0;
    int channels = 0;
    std::int64_t frames_compared = 0;  // frames of A compared with B

    // Alignment.
    std::int64_t delay_frames = 0;  // B's delay against A: B[n + delay] is A[n]
    double delay_ms = 0;
    double correlation = 0;         // the normalised correlation of the channels' sum at the delay
    bool inverted[8] = {};          // per channel (the first 8), B inverted
    bool swapped = false;
    double drift_ms = 0;            // the delay's change over the stretches fitted
    double drift_span_s = 0;
    double speed_percent = 0;
    bool drifts = false;

    // Band levels.
    int bands = 0;                  // the bands that have bins
    std::int64_t windows = 0;
    std::int64_t counted_cells = 0;
    double gain_db = 0;             // median of B - A over the counted cells
    bool gain_failed = false;
    double difference_db = 0;       // the largest difference that holds 20 ms in one band and channel (signed)
    double difference_hz = 0;       // ... its band's centre
    int difference_channel = 0;     // ... its channel, from 1
    double difference_time_s = 0;   // ... the centre of its window, in A's time
    bool difference_failed = false;
    double share_over = 0;          // share of windows with a cell beyond the tolerance, 0 to 1

    bool stopped = false;  // a stop request ended the comparison early: nothing above holds
};

// Compares the two open files (positioned anywhere; both are read from
// their start), each with its SF_INFO. The rates and channel counts must
// match (the caller checks them first). `cells`, when it has a receiver,
// gets every cell in order of window, channel and band. `stop`, when not
// null, is looked at between stretches and every 64 windows: once it is
// set, the comparison ends with `stopped` (as a run's stop request, from
// another thread).
LevelsResult compare_levels(SNDFILE* a, const SF_INFO& info_a, SNDFILE* b, const SF_INFO& info_b,
                            const LevelsSettings& settings, const LevelsCellSink& cells = LevelsCellSink{},
                            const std::atomic<bool>* stop = nullptr);

#endif
