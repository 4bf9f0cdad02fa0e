#include "levels/drift.h"

#include <algorithm>
#include <cmath>

#include "levels/frames.h"

namespace {

// The loudest run of `run` blocks that starts in [from, to), by the blocks'
// energies; the first when several are as loud.
std::int64_t loudest_run(const std::vector<double>& energy, std::int64_t from, std::int64_t to, std::int64_t run)
{
    const std::int64_t blocks = static_cast<std::int64_t>(energy.size());
    to = std::min(to, std::max<std::int64_t>(from + 1, blocks - run + 1));
    std::int64_t best = from;
    double best_sum = -1;
    for (std::int64_t start = from; start < to; ++start) {
        double sum = 0;
        for (std::int64_t k = start; k < std::min(blocks, start + run); ++k) {
            sum += energy[k];
        }
        if (sum > best_sum) {
            best_sum = sum;
            best = start;
        }
    }
    return best;
}

}  // namespace

StretchPlan plan_stretches(SNDFILE* a, const SF_INFO& info_a, std::int64_t frames)
{
    StretchPlan plan;
    const int rate = info_a.samplerate;
    const int channels = info_a.channels;
    const std::int64_t block = std::max(1, rate / 10);
    const std::int64_t blocks = (frames + block - 1) / block;
    // A tenth of a second per value: 6,000 values for ten minutes.
    std::vector<double> energy(static_cast<std::size_t>(blocks), 0.0);
    std::vector<float> buffer(static_cast<std::size_t>(block * channels));
    FrameStream stream = start_frames(a, info_a, 0);
    for (std::int64_t k = 0; k < blocks; ++k) {
        if (!next_frames(&stream, block, buffer.data())) {
            plan.read_failed = true;
            return plan;
        }
        double sum = 0;
        for (std::int64_t i = 0; i < block; ++i) {
            float s = 0;
            for (int c = 0; c < channels; ++c) {
                s += buffer[i * channels + c];
            }
            sum += static_cast<double>(s) * s;
        }
        energy[k] = sum;
    }
    const double seconds = static_cast<double>(frames) / rate;
    // Below a minute, a part per 2 s (3 to 6): stretches enough that one
    // that locks onto a repeat of the music lies off the others' line, at
    // little cost on a short file. From a minute on, a part per 20 s (3 to
    // 12), so that the stretches cost a bounded share of the comparison.
    const std::int64_t parts =
        seconds < 60 ? std::max<std::int64_t>(3, std::min<std::int64_t>(6, static_cast<std::int64_t>(seconds / 2)))
                     : std::min<std::int64_t>(12, static_cast<std::int64_t>(seconds / 20));
    // The alignment stretch: 3 s, or a third of a shorter file (at least 1 s).
    const std::int64_t align_blocks =
        std::min<std::int64_t>(static_cast<std::int64_t>(kAlignSeconds * 10), std::max<std::int64_t>(10, blocks / 3));
    const std::int64_t drift_blocks = static_cast<std::int64_t>(kDriftSeconds * 10);
    const std::int64_t part = std::max<std::int64_t>(1, blocks / parts);
    const std::int64_t align_start = loudest_run(energy, 0, part, align_blocks);
    plan.align.first = align_start * block;
    plan.align.length = std::min(frames - plan.align.first, align_blocks * block);
    // Later stretches only where the file is long enough for them to lie
    // clear of the alignment stretch.
    if (blocks >= 3 * align_blocks) {
        for (std::int64_t p = 1; p < parts; ++p) {
            const std::int64_t from = std::max(p * part, align_start + align_blocks);
            const std::int64_t to = p + 1 == parts ? blocks : (p + 1) * part;
            if (to - from < drift_blocks) {
                continue;
            }
            const std::int64_t start = loudest_run(energy, from, to - drift_blocks + 1, drift_blocks);
            Stretch stretch;
            stretch.first = start * block;
            stretch.length = std::min(frames - stretch.first, drift_blocks * block);
            if (stretch.length >= block) {
                plan.later.push_back(stretch);
            }
        }
    }
    return plan;
}

namespace {

double median_of(std::vector<double> values)
{
    const std::size_t half = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(half), values.end());
    const double upper = values[half];
    if (values.size() % 2 == 1) {
        return upper;
    }
    return (upper + *std::max_element(values.begin(), values.begin() + static_cast<long>(half))) / 2;
}

// The least-squares line through the points, and how far the farthest lies.
DriftFit least_squares(const std::vector<DelayPoint>& points, int rate)
{
    DriftFit fit;
    const double n = static_cast<double>(points.size());
    if (points.size() < 2) {
        return fit;
    }
    double st = 0, sd = 0;
    for (const DelayPoint& p : points) {
        st += p.time_s;
        sd += p.delay_frames;
    }
    const double mt = st / n, md = sd / n;
    double stt = 0, std_ = 0;
    for (const DelayPoint& p : points) {
        stt += (p.time_s - mt) * (p.time_s - mt);
        std_ += (p.time_s - mt) * (p.delay_frames - md);
    }
    if (!(stt > 0)) {
        return fit;
    }
    const double per_second = std_ / stt;
    fit.fitted = true;
    fit.slope = per_second / rate;
    fit.span_s = points.back().time_s - points.front().time_s;
    fit.change = per_second * fit.span_s;
    fit.used = static_cast<int>(points.size());
    for (const DelayPoint& p : points) {
        fit.residual = std::max(fit.residual, std::fabs(p.delay_frames - (md + per_second * (p.time_s - mt))));
    }
    return fit;
}

}  // namespace

DriftFit fit_drift(const std::vector<DelayPoint>& points, int rate)
{
    if (points.size() < 3) {
        return least_squares(points, rate);
    }
    // Theil-Sen: the median of the slopes between every two points, and the
    // median intercept. A stretch whose delay locked onto a repeat of the
    // music (a note or a bar away) lies far off that line and is left out.
    std::vector<double> slopes;
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (std::size_t j = i + 1; j < points.size(); ++j) {
            const double dt = points[j].time_s - points[i].time_s;
            if (dt > 0) {
                slopes.push_back((points[j].delay_frames - points[i].delay_frames) / dt);
            }
        }
    }
    if (slopes.empty()) {
        return least_squares(points, rate);
    }
    const double slope = median_of(slopes);
    std::vector<double> intercepts, residuals;
    for (const DelayPoint& p : points) {
        intercepts.push_back(p.delay_frames - slope * p.time_s);
    }
    const double intercept = median_of(intercepts);
    for (const DelayPoint& p : points) {
        residuals.push_back(std::fabs(p.delay_frames - intercept - slope * p.time_s));
    }
    // Within a few frames, a millisecond (what an envelope's delay is good
    // to), or three times the points' usual distance from the line.
    const double within = std::max({kOutlierFrames, kOutlierMilliseconds * rate / 1000.0, 3 * median_of(residuals)});
    std::vector<DelayPoint> kept;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (residuals[i] <= within) {
            kept.push_back(points[i]);
        }
    }
    DriftFit fit = least_squares(kept.size() >= 2 ? kept : points, rate);
    fit.left_out = static_cast<int>(points.size()) - fit.used;
    return fit;
}
