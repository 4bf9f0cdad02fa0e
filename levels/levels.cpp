/*
 * Compares two open sound files and reports how their levels differ. compare_levels first settles
 * the delay from correlated stretches, checking channel order, polarity and drift on the way, then
 * sends the overlapping frames through a LevelPass and turns its statistics into the result. In
 * the pass, take_window puts raw cells into a ring and smooth reads them back once the following
 * windows are there, so smoothing trails the reading and the last windows are flushed at the end.
 * Statistics build up over the life of a pass, so one object serves one run.
 */
#include "levels/levels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "levels/alignment.h"
#include "levels/bands.h"
#include "levels/cell_statistics.h"
#include "levels/drift.h"
#include "levels/fftw_plans.h"
#include "levels/frames.h"
#include "levels/gain_histogram.h"
#include "levels/summary.h"

namespace {

// A null pointer means that no stop can be requested. Relaxed order is enough, because the flag is
// read for itself and guards no other data.
bool stopped(const std::atomic<bool>* stop)
{
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

constexpr double kWindowSeconds = 0.040;   // analysis window
constexpr double kSmoothSeconds = 0.100;   // the local difference's smoothing
constexpr double kHoldSeconds = 0.020;     // what the figure must hold for, in total
constexpr double kSilentDb = -150;         // the lowest level shown (digital silence)
constexpr double kLoudestDb = 400;         // the highest
constexpr double kQuietAbove = 20;         // A's window is quiet below floor + this
constexpr double kMinCorrelation = 0.3;    // a later stretch's delay counts from this on
constexpr double kDriftFrames = 2;         // the delay may move by this much
constexpr double kEnvelopeMilliseconds = 2;  // ... or this, where a delay came from the envelopes

double level_db(double energy, double scale)
{
    // The tiny term keeps the logarithm of zero energy finite: it comes to -3000 dB, which the
    // check below raises to kSilentDb.
    const double level = 10.0 * std::log10(energy * scale + 1e-300);
    // Values far beyond full scale in a float file can overflow the
    // spectrum: such a band reads at the top of the range, never as NaN.
    if (!(level >= kSilentDb)) {
        // The negated comparison lets NaN in here along with levels that are too low, so the two
        // still have to be told apart.
        return std::isnan(level) ? kLoudestDb : kSilentDb;
    }
    return std::min(level, kLoudestDb);
}

// One cell as it waits for its neighbours in time to be smoothed.
struct RawCell {
    double level_a, level_b, floor, difference;
    bool counted;
};

// Kept in a ring beside the raw cells, because a window is smoothed only after later ones have
// been read.
struct WindowFacts {
    double time_s;
    std::vector<double> a_loudest;  // per channel: A's loudest band
};

// The aligned pass over both files: window after window, every channel's
// band levels, the counted cells and their statistics.
class LevelPass {
public:
    LevelPass(const LevelsSettings& settings, const LevelsCellSink& sink, int rate, int channels)
        : settings_(settings), sink_(sink), rate_(rate), channels_(channels)
    {
        // Halving, rounding and doubling keeps the window even, so that a hop is exactly half of
        // it. At 48000 Hz this gives 1920 frames and a hop of 960, or 20 ms.
        window_ = static_cast<int>(std::lround(kWindowSeconds * rate / 2)) * 2;
        window_ = std::max(window_, 2);
        hop_ = window_ / 2;
        stats_.channels = channels;
        stats_.bands = third_octave_bands(rate, window_, settings.band_limit_hz);
        stats_.cells.assign(static_cast<std::size_t>(channels) * stats_.bands.size(), BandChannelStats{});
        const double hop_s = static_cast<double>(hop_) / rate;
        // The small subtraction stops a rounding error from turning an exact ratio into one window
        // more: with a 20 ms hop the hold is 1, not 2.
        stats_.hold = std::max(1, static_cast<int>(std::ceil(kHoldSeconds / hop_s - 1e-9)));
        // Windows taken on each side of the one being smoothed. With a 20 ms hop, 100 ms is 5 hops
        // and the reach 2, so the mean covers 5 windows.
        reach_ = std::max(0, static_cast<int>(std::lround(kSmoothSeconds / hop_s)) / 2);
        hann_.resize(static_cast<std::size_t>(window_));
        double sum_squares = 0;
        for (int n = 0; n < window_; ++n) {
            // Dividing by window_ rather than window_ - 1 gives the periodic Hann window, whose
            // copies half a window apart add up to a constant.
            hann_[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * n / window_));
            sum_squares += static_cast<double>(hann_[n]) * hann_[n];
        }
        // Makes a full-scale sine whose energy falls inside one band read about 0 dB: its squared
        // magnitudes over the bins up to half the rate add up to about window_ * sum_squares / 4.
        scale_ = 4.0 / (static_cast<double>(window_) * sum_squares);
    }

    int window() const { return window_; }
    int hop() const { return hop_; }

    // Both files' frames [first_a, first_a + length) of A and from
    // first_a + delay of B; false when a read fails.
    bool run(SNDFILE* a, const SF_INFO& info_a, SNDFILE* b, const SF_INFO& info_b, std::int64_t first_a,
             std::int64_t delay, std::int64_t length, const std::atomic<bool>* stop)
    {
        // Nothing to compare is not a failure: the statistics stay empty and the median gain reads
        // 0.
        if (length <= 0 || stats_.bands.empty()) {
            return true;
        }
        RealTransform transform(window_, false);
        const std::size_t frame_values = static_cast<std::size_t>(window_) * channels_;
        std::vector<float> frames[2] = {std::vector<float>(frame_values), std::vector<float>(frame_values)};
        FrameStream streams[2] = {start_frames(a, info_a, first_a), start_frames(b, info_b, first_a + delay)};
        // Rounded up so that the last frames are covered too. With a window of 1920 and a hop of
        // 960, 48000 frames give 49 windows and 48001 give 50, the last filled with zeros past the
        // end.
        const std::int64_t windows = length <= window_ ? 1 : (length - window_ + hop_ - 1) / hop_ + 1;
        const std::size_t bands = stats_.bands.size();
        std::vector<double> levels[2] = {std::vector<double>(bands * channels_), std::vector<double>(bands * channels_)};
        // Smoothing window w needs w - reach_ to w + reach_, exactly the 2 * reach_ + 1 slots
        // here. A smaller ring would overwrite a neighbour before it is used.
        pending_.assign(static_cast<std::size_t>(2 * reach_ + 1), {});
        pending_facts_.assign(pending_.size(), {});
        for (std::int64_t w = 0; w < windows; ++w) {
            if (w % 64 == 0 && stopped(stop)) {
                return true;  // the caller sees the request too
            }
            // The window's frames: the first whole, then a hop more each time.
            for (int f = 0; f < 2; ++f) {
                const std::int64_t keep = w == 0 ? 0 : window_ - hop_;
                const std::int64_t fresh = window_ - keep;
                std::vector<float>& buffer = frames[f];
                // Moves the second half of the previous window to the front, so that only a hop of
                // new frames is read. For the first window keep is 0 and nothing is copied.
                std::copy(buffer.begin() + (window_ - keep) * channels_, buffer.end(), buffer.begin());
                float* into = buffer.data() + keep * channels_;
                if (!next_frames(&streams[f], fresh, into)) {
                    return false;
                }
                // Past what both files have, neither counts.
                const std::int64_t start = w * hop_ + keep;
                for (std::int64_t i = 0; i < fresh; ++i) {
                    if (start + i >= length) {
                        std::fill(into + i * channels_, into + (i + 1) * channels_, 0.0f);
                    }
                }
            }
            for (int f = 0; f < 2; ++f) {
                for (int c = 0; c < channels_; ++c) {
                    for (int n = 0; n < window_; ++n) {
                        // Picks one channel out of the interleaved frames. The transform's one
                        // input array is refilled for each file and channel, so the band energies
                        // must be taken before the next round.
                        transform.real[n] = frames[f][static_cast<std::size_t>(n) * channels_ + c] * hann_[n];
                    }
                    fftwf_execute(transform.forward);
                    for (std::size_t k = 0; k < bands; ++k) {
                        double energy = 0;
                        for (int bin = stats_.bands[k].first_bin; bin <= stats_.bands[k].last_bin; ++bin) {
                            const double re = transform.spectrum[bin][0];
                            const double im = transform.spectrum[bin][1];
                            energy += re * re + im * im;
                        }
                        levels[f][c * bands + k] = level_db(energy, scale_);
                    }
                }
            }
            // The window's centre on A's time line, whatever the delay of B.
            const double time_s = (static_cast<double>(first_a) + w * hop_ + window_ / 2.0) / rate_;
            take_window(w, time_s, levels[0], levels[1]);
        }
        // The last reach_ windows have no later window to set off their smoothing. With 49 windows
        // and a reach of 2, take_window got as far as window 46, and this does 47 and 48 with the
        // real count, which cuts their range at the end.
        for (std::int64_t w = std::max<std::int64_t>(0, windows - reach_); w < windows; ++w) {
            smooth(w, windows);
        }
        stats_.windows = windows;
        return true;
    }

    const CellStatistics& statistics() const { return stats_; }
    const GainHistogram& gains() const { return gains_; }

private:
    // Stores one window's raw cells in its ring slot, adds the unsmoothed differences to the sums
    // and the histogram, follows runs where B is silent, and then smooths the window reach_ places
    // back, whose neighbours are now complete.
    void take_window(std::int64_t w, double time_s, const std::vector<double>& la, const std::vector<double>& lb)
    {
        const std::size_t bands = stats_.bands.size();
        std::vector<RawCell>& slot = pending_[static_cast<std::size_t>(w % pending_.size())];
        slot.assign(bands * channels_, RawCell{});
        WindowFacts& facts = pending_facts_[static_cast<std::size_t>(w % pending_.size())];
        facts.time_s = time_s;
        facts.a_loudest.assign(channels_, kSilentDb);
        bool silent_b = false;
        int silent_channel = 0;
        for (int c = 0; c < channels_; ++c) {
            double loudest = kSilentDb;
            for (std::size_t k = 0; k < bands; ++k) {
                loudest = std::max({loudest, la[c * bands + k], lb[c * bands + k]});
                facts.a_loudest[c] = std::max(facts.a_loudest[c], la[c * bands + k]);
            }
            stats_.a_peak_db = std::max(stats_.a_peak_db, facts.a_loudest[c]);
            // One floor per channel and window, measured from the louder file. With floor_dbfs at
            // -90 and range_db at 60, a loudest band at -20 puts the floor at -80.
            const double floor = std::max(settings_.floor_dbfs, loudest - settings_.range_db);
            int a_bands = 0;
            bool all_lower = true;
            for (std::size_t k = 0; k < bands; ++k) {
                const double a = la[c * bands + k];
                const double b = lb[c * bands + k];
                RawCell& cell = slot[c * bands + k];
                cell.level_a = a;
                cell.level_b = b;
                cell.floor = floor;
                cell.counted = std::max(a, b) > floor;
                // Raising both levels to the floor keeps inaudibly low values from making huge
                // differences: with a floor of -80, A at -100 and B at -70 differ by 10 dB here,
                // while sum_unclamped takes the full 30.
                cell.difference = cell.counted ? std::max(b, floor) - std::max(a, floor) : 0.0;
                if (!cell.counted) {
                    continue;
                }
                gains_.add(cell.difference);
                BandChannelStats& stats = stats_.at(c, static_cast<int>(k));
                ++stats.counted;
                stats.sum_difference += cell.difference;
                stats.sum_unclamped += b - a;
                // Only cells where B is the louder count here. A negative first_up_s means that
                // none has been seen yet, so the first time is set once and the last moves on.
                if (cell.difference > settings_.tolerance_db) {
                    if (stats.first_up_s < 0) {
                        stats.first_up_s = time_s;
                    }
                    stats.last_up_s = time_s;
                }
                if (a > floor) {
                    ++a_bands;
                    // B must lie more than 10 dB, or more than the tolerance if that is larger,
                    // below A in each band where A is above the floor; a single band that fails
                    // clears the flag.
                    if (!(b < a - std::max(settings_.tolerance_db, 10.0))) {
                        all_lower = false;
                    }
                }
            }
            // Needs at least three bands of A above the floor and a clearly audible A, so that a
            // faint or narrow sound does not pass for a dropout. One such channel is enough.
            if (a_bands >= 3 && all_lower && facts.a_loudest[c] > settings_.floor_dbfs + 10) {
                silent_b = true;
                silent_channel = c;
            }
        }
        // B silent where A is not: the longest run of such windows.
        if (silent_b) {
            // A run takes its start and channel from its first window and goes on as long as some
            // channel is silent.
            if (run_length_ == 0) {
                run_from_ = time_s;
                run_channel_ = silent_channel;
            }
            ++run_length_;
            // Strictly longer, so that the earliest of several equally long runs is kept.
            if (run_length_ > stats_.dropout_windows) {
                stats_.dropout_windows = run_length_;
                const double half = window_ / 2.0 / rate_;
                // Times are window centres; half a window on either side widens the span to the
                // outer edges, so a run of one 40 ms window spans 40 ms.
                stats_.dropout_from_s = run_from_ - half;
                stats_.dropout_to_s = time_s + half;
                stats_.dropout_channel = run_channel_;
            }
        } else {
            run_length_ = 0;
        }
        // The count of windows is not known to smooth at this point, hence -1; window w has just
        // filled the last slot it needs.
        if (w >= reach_) {
            smooth(w - reach_, -1);
        }
    }

    // Window `w`'s cells smoothed over the windows within reach (those that
    // exist: `windows` is the count at the end, -1 before it).
    void smooth(std::int64_t w, std::int64_t windows)
    {
        const std::size_t bands = stats_.bands.size();
        const std::vector<RawCell>& slot = pending_[static_cast<std::size_t>(w % pending_.size())];
        const WindowFacts& facts = pending_facts_[static_cast<std::size_t>(w % pending_.size())];
        const std::int64_t from = std::max<std::int64_t>(0, w - reach_);
        const std::int64_t to = windows < 0 ? w + reach_ : std::min(windows - 1, w + reach_);
        bool over_here = false;
        const double tolerance = settings_.tolerance_db;
        for (int c = 0; c < channels_; ++c) {
            // Judged by A's loudest band alone, so a window where only B is loud still counts as
            // quiet.
            const bool quiet = facts.a_loudest[c] < settings_.floor_dbfs + kQuietAbove;
            for (std::size_t k = 0; k < bands; ++k) {
                double sum = 0;
                for (std::int64_t v = from; v <= to; ++v) {
                    // Cells that are not counted hold a difference of 0 and still weigh in the
                    // mean, so a short burst shrinks: 10 dB in one window of five comes to 2 dB.
                    sum += pending_[static_cast<std::size_t>(v % pending_.size())][c * bands + k].difference;
                }
                const double smoothed = sum / static_cast<double>(to - from + 1);
                const RawCell& raw = slot[c * bands + k];
                const bool over = std::fabs(smoothed) > tolerance;
                BandChannelStats& stats = stats_.at(c, static_cast<int>(k));
                keep_top(&stats, stats_.hold, smoothed, facts.time_s);
                // The seen flag lets the first value in whatever its size; after that only a
                // strictly higher one replaces it, which keeps the earliest time among equals.
                if (!stats.highest.seen || smoothed > stats.highest.difference_db) {
                    stats.highest = Extreme{smoothed, facts.time_s, true};
                }
                if (!stats.lowest.seen || smoothed < stats.lowest.difference_db) {
                    stats.lowest = Extreme{smoothed, facts.time_s, true};
                }
                if (over) {
                    over_here = true;
                    if (smoothed > 0) {
                        ++stats.over_up;
                        if (quiet) {
                            ++stats.over_up_quiet;
                            stats.sum_over_up_quiet += smoothed;
                        }
                    } else {
                        ++stats.over_down;
                        stats.sum_down_window_db += facts.a_loudest[c];
                        // How far A's own level in this band lies below the loudest band of its
                        // window, summed over the cells where B is too low.
                        stats.sum_down_depth += facts.a_loudest[c] - raw.level_a;
                    }
                }
                // Without a receiver the cells are still counted but not handed on. Receivers get
                // them in order of window, channel and band, reach_ windows behind the reading.
                if (sink_.receive != nullptr) {
                    LevelsCell cell;
                    cell.channel = c;
                    cell.band = static_cast<int>(k);
                    cell.band_hz = stats_.bands[k].centre_hz;
                    cell.window = w;
                    cell.time_s = facts.time_s;
                    cell.level_a_db = raw.level_a;
                    cell.level_b_db = raw.level_b;
                    cell.floor_db = raw.floor;
                    cell.counted = raw.counted;
                    // Smoothed over neighbours, unlike the levels, floor and counted flag, which
                    // belong to this window alone; a cell that is not counted can therefore carry
                    // a difference other than 0.
                    cell.difference_db = smoothed;
                    cell.over = over;
                    sink_.receive(sink_.context, cell);
                }
            }
        }
        // A window counts once however many of its cells are over, so that the share of windows
        // stays between 0 and 1.
        if (over_here) {
            ++stats_.windows_over;
        }
    }

    // Settings and sink are held by reference and must outlive the pass.
    const LevelsSettings& settings_;
    const LevelsCellSink& sink_;
    int rate_;
    int channels_;
    int window_ = 0;
    int hop_ = 0;
    int reach_ = 0;
    double scale_ = 1;
    std::vector<float> hann_;
    CellStatistics stats_;
    GainHistogram gains_;
    // Window w lives in slot w % size, in this ring and in pending_facts_ alike.
    std::vector<std::vector<RawCell>> pending_;
    std::vector<WindowFacts> pending_facts_;
    std::int64_t run_length_ = 0;
    double run_from_ = 0;
    int run_channel_ = 0;
};

// The kind alone does not tell a stopped comparison from a real difference; callers have to look
// at the stopped flag.
LevelsResult stopped_result()
{
    LevelsResult result;
    result.kind = kLevelsDifference;
    result.stopped = true;
    result.summary = "stopped";
    return result;
}

LevelsResult unreadable(SNDFILE* a, SNDFILE* b)
{
    LevelsResult result;
    result.kind = kLevelsUnreadable;
    // A is asked first, and B is named whenever A reports no error.
    result.unreadable_file = sf_error(a) != SF_ERR_NO_ERROR ? 0 : 1;
    result.reason = sf_strerror(result.unreadable_file == 0 ? a : b);
    result.summary = std::string("cannot read file ") + (result.unreadable_file == 0 ? "A" : "B") + ": " + result.reason;
    return result;
}

}  // namespace

const char* levels_kind_name(LevelsKind kind)
{
    switch (kind) {
    case kLevelsPassed: return "passed";
    case kLevelsMismatched: return "mismatched";
    case kLevelsUnreadable: return "unreadable";
    case kLevelsEmpty: return "empty";
    case kLevelsDrift: return "drift";
    case kLevelsSwapped: return "swapped channels";
    case kLevelsPolarity: return "polarity";
    case kLevelsDelay: return "delay";
    case kLevelsGain: return "gain";
    case kLevelsLacksAbove: return "low-pass";
    case kLevelsLacksBelow: return "high-pass";
    case kLevelsTone: return "tone";
    case kLevelsDropout: return "dropout";
    case kLevelsNoise: return "noise";
    case kLevelsDistortion: return "distortion";
    case kLevelsDifference: return "difference";
    }
    // Reached by a value that no case names.
    return "difference";
}

// Both files must have the same rate and channel count: A's are used throughout, also to size the
// buffers that B is read into.
LevelsResult compare_levels(SNDFILE* a, const SF_INFO& info_a, SNDFILE* b, const SF_INFO& info_b,
                            const LevelsSettings& settings, const LevelsCellSink& cells, const std::atomic<bool>* stop)
{
    LevelsResult result;
    const int rate = info_a.samplerate;
    const int channels = info_a.channels;
    result.rate = rate;
    result.channels = channels;
    // True when exactly one file is empty; two empty files go on past this check.
    if ((info_a.frames > 0) != (info_b.frames > 0)) {
        result.kind = kLevelsEmpty;
        result.summary = info_a.frames > 0 ? "B has no frames" : "A has no frames";
        return result;
    }

    // Alignment over A's loudest stretch near the start.
    const std::int64_t reach = static_cast<std::int64_t>(std::llround(settings.max_delay_s * rate));
    const StretchPlan plan = plan_stretches(a, info_a, info_a.frames);
    if (plan.read_failed) {
        return unreadable(a, b);
    }
    StretchDelay aligned;
    if (plan.align.length > 0) {
        aligned = stretch_delay(a, info_a, b, info_b, plan.align.first, plan.align.length, 0, reach);
        if (aligned.read_failed) {
            return unreadable(a, b);
        }
    }
    // Frame n of A is compared with frame n + delay of B, so a positive delay means that B is
    // late. Without a delay found, both are compared from their first frames.
    result.delay_frames = aligned.found ? aligned.delay : 0;
    result.delay_ms = 1000.0 * static_cast<double>(result.delay_frames) / rate;
    result.correlation = aligned.correlation;
    Findings findings;
    // Compared by magnitude, because inverted polarity gives a strong negative correlation.
    if (aligned.found && std::fabs(aligned.correlation) >= kMinCorrelation) {
        // A channel of A is misplaced when another channel of B matches it
        // better than its own. Channels are swapped only when the channel
        // that matches a misplaced one is misplaced too: where A's channels
        // share their content, a change to one channel of B (a tone, a
        // filter) leaves the other of B matching both of A's best.
        const int shown = std::min(channels, 8);
        int best[8] = {};
        bool misplaced[8] = {};
        for (int i = 0; i < shown; ++i) {
            double off = 0;
            for (int j = 0; j < shown; ++j) {
                if (j != i && std::fabs(aligned.channel[i][j]) > off) {
                    off = std::fabs(aligned.channel[i][j]);
                    best[i] = j;
                }
            }
            // The margin keeps near ties in place: against 0.9 for another channel, an own match
            // of 0.75 is misplaced but one of 0.85 is not.
            misplaced[i] = off > std::fabs(aligned.channel[i][i]) + 0.1 && off > kMinCorrelation;
        }
        for (int i = 0; i < shown; ++i) {
            // The matching channel need not point back, so three channels in rotation count as
            // swapped too. Polarity is judged only for channels that are in place, as the own
            // correlation of a misplaced one says nothing about its sign.
            if (misplaced[i] && misplaced[best[i]]) {
                result.swapped = true;
            } else if (!misplaced[i] && aligned.channel[i][i] < -kMinCorrelation) {
                result.inverted[i] = true;
            }
        }
    }

    // The delay again over later stretches, each searched around where the
    // line so far puts it; not where the alignment itself found no delay
    // that correlates, against which no drift can be told.
    const double aligned_quality = aligned.by_envelope ? aligned.envelope_correlation : std::fabs(aligned.correlation);
    if (aligned.found && aligned_quality >= kMinCorrelation) {
        std::vector<DelayPoint> points;
        bool coarse = aligned.by_envelope;  // a delay from the envelopes alone is good to a millisecond
        // The alignment goes in first and anchors the predictions below, which start from
        // points.front().
        points.push_back({(plan.align.first + plan.align.length / 2.0) / rate, static_cast<double>(aligned.delay)});
        for (const Stretch& stretch : plan.later) {
            if (stopped(stop)) {
                return stopped_result();
            }
            const double time_s = (stretch.first + stretch.length / 2.0) / rate;
            // Around the alignment's delay until three points give a robust
            // line: a first later stretch that locked onto a repeat would
            // otherwise lead every search after it astray.
            double predicted = static_cast<double>(aligned.delay);
            const DriftFit so_far = fit_drift(points, rate);
            if (so_far.fitted && points.size() >= 3) {
                // Slope is in frames per frame, so the elapsed time is turned into frames first:
                // 0.0001 over 60 s at 48000 Hz moves the search by 288 frames.
                predicted = points.front().delay_frames +
                            so_far.slope * rate * (time_s - points.front().time_s);
            }
            const StretchDelay later = stretch_delay(a, info_a, b, info_b, stretch.first, stretch.length,
                                                     std::llround(predicted), reach);
            if (later.read_failed) {
                return unreadable(a, b);
            }
            const double quality = later.by_envelope ? later.envelope_correlation : std::fabs(later.correlation);
            // A stretch that correlates too weakly adds no point, so it cannot bend the line that
            // leads the later searches.
            if (later.found && quality >= kMinCorrelation) {
                points.push_back({time_s, static_cast<double>(later.delay)});
                coarse = coarse || later.by_envelope;
            }
        }
        const DriftFit fit = fit_drift(points, rate);
        // A single delay from the envelopes is enough to widen the limit: at 48000 Hz it goes from
        // 2 frames to 96.
        const double least = coarse ? std::max(kDriftFrames, kEnvelopeMilliseconds * rate / 1000.0) : kDriftFrames;
        // Drift must also stand out from the scatter: a change of 10 frames allows a residual of
        // up to 5, and 6 points used allow at most 3 left out.
        if (fit.fitted && std::fabs(fit.change) > least && fit.residual <= std::fabs(fit.change) / 2 &&
            2 * fit.left_out <= fit.used) {
            result.drifts = true;
            result.drift_ms = 1000.0 * fit.change / rate;
            result.drift_span_s = fit.span_s;
            result.speed_percent = 100.0 * fit.slope;
        }
    }

    // The band levels, aligned.
    const std::int64_t first_a = std::max<std::int64_t>(0, -result.delay_frames);
    // With 1000 frames in both files, a delay of 100 pairs A's frames 0 to 900 with B's 100 to
    // 1000, and a delay of -100 pairs A's 100 to 1000 with B's 0 to 900.
    const std::int64_t end_a = std::min<std::int64_t>(info_a.frames, info_b.frames - result.delay_frames);
    const std::int64_t length = std::max<std::int64_t>(0, end_a - first_a);
    LevelPass pass(settings, cells, rate, channels);
    // Checked before the run, which would return true without having compared anything.
    if (pass.statistics().bands.empty()) {
        result.kind = kLevelsEmpty;
        char text[160];
        std::snprintf(text, sizeof text, "no third-octave band from 100 Hz up has a bin at %d Hz", rate);
        result.summary = text;
        return result;
    }
    if (stopped(stop)) {
        return stopped_result();
    }
    if (!pass.run(a, info_a, b, info_b, first_a, result.delay_frames, length, stop)) {
        return unreadable(a, b);
    }
    // A stopped run returns true as well, so the flag is asked again before its partial statistics
    // are used.
    if (stopped(stop)) {
        return stopped_result();
    }
    result.frames_compared = length;
    const CellStatistics& stats = pass.statistics();
    result.bands = static_cast<int>(stats.bands.size());
    result.windows = stats.windows;
    result.counted_cells = pass.gains().count();
    result.gain_db = pass.gains().median();
    result.gain_failed = std::fabs(result.gain_db) > settings.gain_tolerance_db;
    result.share_over = stats.windows > 0 ? static_cast<double>(stats.windows_over) / stats.windows : 0;
    // The figure: the largest difference held over 20 ms in one band and channel.
    double figure = 0;
    for (int c = 0; c < channels; ++c) {
        for (int k = 0; k < result.bands; ++k) {
            const BandChannelStats& cell = stats.at(c, k);
            // Too few smoothed windows for the hold time: the band gives no figure.
            if (static_cast<int>(cell.top.size()) < stats.hold) {
                continue;
            }
            const Extreme& held = cell.top.back();
            // The second condition lets a band in while no frequency is set, so that the place and
            // time are filled in even when the difference is 0.
            if (std::fabs(held.difference_db) > std::fabs(figure) || (figure == 0 && result.difference_hz == 0)) {
                figure = held.difference_db;
                result.difference_hz = stats.bands[k].centre_hz;
                // Channels count from 1 in the result but from 0 in the cells handed to the sink.
                result.difference_channel = c + 1;
                result.difference_time_s = held.time_s;
            }
        }
    }
    result.difference_db = figure;
    result.difference_failed = std::fabs(figure) > settings.tolerance_db;

    // A negative tolerance switches the check off. The tiny margin absorbs rounding, so a delay
    // exactly at the tolerance passes.
    findings.delay_failed = settings.delay_tolerance_s >= 0 &&
                            std::fabs(static_cast<double>(result.delay_frames)) / rate > settings.delay_tolerance_s + 1e-12;
    // Comes last, when the figures and failure flags above are already in the result.
    name_what_differs(settings, stats, findings, &result);
    return result;
}
