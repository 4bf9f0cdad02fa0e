// The cost of explaining a failing pair, in this process, against one
// calibration of it (calibrate_pair: every drop compared to its end) and
// against the comparison itself (the drop search at the pair's margin):
// medians of alternating runs, on a minute of 44.1 kHz stereo, of mono and
// of stereo FLAC, each against a copy with noise added (it fails at margin
// 2 at every drop).
//
//   spectcmp_explain_bench [RUNS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "support.h"
#include "tool/calibration.h"
#include "tool/drop_search.h"
#include "tool/explain.h"

namespace {

using Clock = std::chrono::steady_clock;

// The search reports through callbacks; these discard everything, so its time holds no printing or
// storing.
void ignore_event(void*, const AttemptEvent&) {}
void ignore_scores(void*, const ScoreRun&) {}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// channels picks the stereo or the mono signal as well as the channel count written; format is the
// libsndfile container and sample type.
struct Case {
    const char* name;
    int channels;
    int format;
};

}  // namespace

int main(int argc, char** argv)
{
    // Text that is no number gives 0 and is raised to 1, since a median needs at least one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    constexpr int kMargin = 2;
    TempDir dir;
    std::printf("Generating inputs...\n");
    const std::vector<short> stereo = stereo_signal(60, 1);
    // Mono is the left channel alone: value i comes from interleaved value 2 * i, so it lasts the
    // same 60 seconds with half the values.
    std::vector<short> mono(stereo.size() / 2);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        mono[i] = stereo[2 * i];
    }
    std::mt19937 generator(5);
    std::normal_distribution<double> noise(0.0, 1500.0);
    // The generator and distribution are captured by reference and run on from call to call, so
    // each case gets different noise, and reordering the cases changes their inputs. The clamp
    // keeps loud sums inside the range of a short before the cast.
    const auto noisy = [&](const std::vector<short>& x) {
        std::vector<short> y(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            y[i] = static_cast<short>(std::clamp(x[i] + noise(generator), -32768.0, 32767.0));
        }
        return y;
    };
    const Case cases[] = {
        {"60 s stereo WAV", 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"60 s mono WAV", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"60 s stereo FLAC", 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    };
    std::printf("\nA failing pair (noise added to file B, margin %d), in this process; medians of %d alternating "
                "runs\n\n",
                kMargin, runs);
    std::printf("%-18s %12s %12s %12s %12s\n", "", "comparison", "calibration", "explanation", "explanation/");
    std::printf("%-18s %12s %12s %12s %12s\n", "", "", "", "", "calibration");
    for (const Case& c : cases) {
        const std::vector<short>& a = c.channels == 2 ? stereo : mono;
        // Channel count and format together make the name unique: the two stereo cases differ in
        // format, the two WAV cases in channels. The names carry no extension; the container
        // written comes from c.format.
        const std::string path_a = dir.path(std::string("a") + std::to_string(c.channels) + std::to_string(c.format));
        const std::string path_b = path_a + "-b";
        write_sound(path_a, a, c.channels, c.format, kRate);
        write_sound(path_b, noisy(a), c.channels, c.format, kRate);
        Input inputs[2];
        // Pinned once, outside the timed parts, and used by all three calls in every round, so
        // none of the times includes this step.
        pin_inputs(path_a.c_str(), path_b.c_str(), inputs);
        std::vector<double> searched;
        std::vector<double> calibrated;
        std::vector<double> explained;
        std::string summary;
        // Each round times the three calls one after another, so a slow drift of the machine falls
        // on all of them rather than on one column.
        for (int r = 0; r < runs; ++r) {
            Clock::time_point start = Clock::now();
            const SearchResult search = run_drop_search(kPipelineFast, kMargin, inputs[0], inputs[1],
                                                        EventSink{ignore_event, nullptr, ignore_scores});
            searched.push_back(since(start));
            start = Clock::now();
            Calibration calibration;
            calibrate_pair(kPipelineFast, inputs[0], inputs[1], &calibration);
            calibrated.push_back(since(start));
            start = Clock::now();
            Explanation e;
            explain_pair(kPipelineFast, inputs[0], inputs[1], kMargin, &e);
            explained.push_back(since(start));
            // The times are comparable only if the calls agree on the pair: the search must fail
            // at kMargin, the explanation must have been made, and its smallest passing margin
            // must equal the one calibration found. Otherwise the benchmark stops with status 1.
            if (search.status == 0 || !e.explained || e.smallest_passing != calibration.smallest_passing) {
                std::fprintf(stderr, "%s: the pair must fail, and both must find one smallest margin\n", c.name);
                return 1;
            }
            // Overwritten each round, so the text printed below the row is the last round's.
            summary = e.severity + "; " + e.summary;
        }
        // Released only after the last round, because every round reads through these same inputs.
        release_input(&inputs[0]);
        release_input(&inputs[1]);
        const double t_search = median(searched);
        const double t_calibrate = median(calibrated);
        const double t_explain = median(explained);
        // The last column divides one median by the other rather than taking a median of per-round
        // ratios: 300 ms against 200 ms prints 1.50x.
        std::printf("%-18s %10.1f ms %10.1f ms %10.1f ms %11.2fx\n", c.name, 1000 * t_search, 1000 * t_calibrate,
                    1000 * t_explain, t_explain / t_calibrate);
        std::printf("    %s\n", summary.c_str());
    }
    return 0;
}
