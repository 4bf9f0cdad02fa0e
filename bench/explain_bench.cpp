// The cost of one calibration of a failing pair (calibrate_pair: every drop
// compared to its end) against its explanation, in this process, and the
// comparison itself (the drop search at the pair's margin) beside them:
// processor time, medians of alternating runs, on a minute of 44.1 kHz
// stereo, of mono and of stereo FLAC, each against a copy with noise added
// (it fails at margin 2 at every drop). Run without SPECTCMP_VECTOR_PATH it
// runs itself once on every vector path the processor has.
//
//   spectcmp_explain_bench [RUNS]

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "numeric/vector_path.h"
#include "support.h"
#include "tool/calibration.h"
#include "tool/drop_search.h"
#include "tool/explain.h"

namespace {

// Times three pieces of work on the same failing pair and prints them side by side. The process
// plays one of two roles, chosen by whether SPECTCMP_VECTOR_PATH is set: without it, it only
// starts itself again once per supported path and passes on the output; with it, it generates the
// signals and measures. Each case writes its two files, pins them once, and runs search,
// calibration and explanation in turn every round, so all three share the same pinned inputs. The
// event and score callbacks do nothing, which keeps the cost of reporting out of the search's
// time.
void ignore_event(void*, const AttemptEvent&) {}
void ignore_scores(void*, const ScoreRun&) {}

// Counts the processor time of all threads of this process, so waiting and other processes' work
// are left out.
double processor_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double since(double start) { return processor_seconds() - start; }

// `channels` also picks the source signal, stereo for 2 and mono otherwise; `format` is a
// libsndfile container and encoding mask.
struct Case {
    const char* name;
    int channels;
    int format;
};

}  // namespace

int main(int argc, char** argv)
{
    // An argument that is not a number reads as 0 and becomes 1, so each median has at least one
    // value.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (std::getenv("SPECTCMP_VECTOR_PATH") == nullptr) {
        for (int p = kVectorPaths - 1; p >= 0; --p) {
            const VectorPath path = static_cast<VectorPath>(p);
            if (!vector_path_supported(path)) {
                continue;
            }
            RunOptions options;
            // Setting the variable is also what makes the child measure instead of starting
            // children of its own.
            options.environment = {std::string("SPECTCMP_VECTOR_PATH=") + vector_path_name(path)};
            options.timeout_seconds = 3600;
            const RunResult r = run_with("/proc/self/exe", {std::to_string(runs)}, options);
            std::printf("%s%s", r.out.c_str(), r.err.c_str());
            if (r.status != 0) {
                return 1;
            }
        }
        return 0;
    }
    constexpr int kMargin = 2;
    TempDir dir;
    std::printf("Generating inputs...\n");
    const std::vector<short> stereo = stereo_signal(60, 1);
    std::vector<short> mono(stereo.size() / 2);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        // Keeps the first channel of each interleaved pair: values 0, 2, 4 and so on.
        mono[i] = stereo[2 * i];
    }
    std::mt19937 generator(5);
    std::normal_distribution<double> noise(0.0, 1500.0);
    const auto noisy = [&](const std::vector<short>& x) {
        std::vector<short> y(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            // The clamp must come before the cast, since converting an out-of-range double to
            // short is undefined: 32000 + 1500 becomes 32767.
            y[i] = static_cast<short>(std::clamp(x[i] + noise(generator), -32768.0, 32767.0));
        }
        return y;
    };
    const Case cases[] = {
        {"60 s stereo WAV", 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"60 s mono WAV", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"60 s stereo FLAC", 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    };
    std::printf("\nA failing pair (noise added to file B, margin %d), in this process, vector path %s; "
                "processor time, medians of %d alternating runs\n\n",
                kMargin, vector_path_name(vector_path_active()), runs);
    std::printf("%-18s %12s %12s %12s %12s\n", "", "comparison", "calibration", "explanation", "calibration/");
    std::printf("%-18s %12s %12s %12s %12s\n", "", "", "", "", "explanation");
    for (const Case& c : cases) {
        const std::vector<short>& a = c.channels == 2 ? stereo : mono;
        // Channels and format together keep the names apart; the two stereo cases differ only in
        // format.
        const std::string path_a = dir.path(std::string("a") + std::to_string(c.channels) + std::to_string(c.format));
        const std::string path_b = path_a + "-b";
        write_sound(path_a, a, c.channels, c.format, kRate);
        write_sound(path_b, noisy(a), c.channels, c.format, kRate);
        Input inputs[2];
        pin_inputs(path_a.c_str(), path_b.c_str(), inputs);
        std::vector<double> searched;
        std::vector<double> calibrated;
        std::vector<double> explained;
        std::string summary;
        for (int r = 0; r < runs; ++r) {
            double start = processor_seconds();
            const SearchResult search = run_drop_search(kPipelineFast, kMargin, inputs[0], inputs[1],
                                                        EventSink{ignore_event, nullptr, ignore_scores});
            searched.push_back(since(start));
            start = processor_seconds();
            // Declared inside the round so that each calibration starts fresh; its destruction
            // falls after the last timing.
            Calibration calibration;
            calibrate_pair(kPipelineFast, inputs[0], inputs[1], &calibration);
            calibrated.push_back(since(start));
            start = processor_seconds();
            Explanation e;
            explain_pair(kPipelineFast, inputs[0], inputs[1], kMargin, &e);
            explained.push_back(since(start));
            // A round counts only if the search failed and the calibration and the explanation
            // agree on the smallest passing margin.
            if (search.status == 0 || !e.explained || e.smallest_passing != calibration.smallest_passing) {
                std::fprintf(stderr, "%s: the pair must fail, and both must find one smallest margin\n", c.name);
                return 1;
            }
            summary = e.severity + "; " + e.summary;
        }
        release_input(&inputs[0]);
        release_input(&inputs[1]);
        const double t_search = median(searched);
        const double t_calibrate = median(calibrated);
        const double t_explain = median(explained);
        // The last column divides the two medians: 300 ms against 100 ms prints 3.00x.
        std::printf("%-18s %10.1f ms %10.1f ms %10.1f ms %11.2fx\n", c.name, 1000 * t_search, 1000 * t_calibrate,
                    1000 * t_explain, t_calibrate / t_explain);
        std::printf("    %s\n", summary.c_str());
    }
    return 0;
}
