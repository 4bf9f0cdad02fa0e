// End-to-end benchmark of the real binaries: the default build against the
// reference build on generated files, run alternately, reported as medians
// and their ratio; and the default build's peak memory on a short and a long
// file; and spectcmp-plot on a log of ten attempts of a million score lines.
//
//   spectcmp_end_to_end_bench DEFAULT_BINARY REFERENCE_BINARY PLOT_BINARY [RUNS]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support.h"
#include "tool/lines.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

// Tones under a changing envelope plus noise, interleaved stereo.
std::vector<short> stereo_signal(double seconds, unsigned seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<double> noise(0.0, 800.0);
    const int values = static_cast<int>(seconds * kRate) * kChannels;
    std::vector<short> s(static_cast<std::size_t>(values));
    for (int n = 0; n < values; ++n) {
        const double envelope = 0.6 + 0.4 * std::sin(n / 20000.0);
        const double v = 6000.0 * envelope * (std::sin(n * 0.05) + 0.5 * std::sin(n * 0.41)) + noise(generator);
        s[static_cast<std::size_t>(n)] = static_cast<short>(std::clamp(v, -32768.0, 32767.0));
    }
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

const char* selected_vectors()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) {
        return "avx512f";
    }
    if (__builtin_cpu_supports("avx2")) {
        return "avx2";
    }
    return "none (baseline SSE2)";
}

struct Scenario {
    std::string name;
    std::string margin;
    std::string a;
    std::string b;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DEFAULT_BINARY REFERENCE_BINARY PLOT_BINARY [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string fast = argv[1];
    const std::string reference = argv[2];
    const std::string plot = argv[3];
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;

    TempDir dir;
    std::printf("Generating inputs...\n");
    const std::vector<short> minute = stereo_signal(60, 1);
    write_sound(dir.path("a60.wav"), minute, kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    write_sound(dir.path("b60.wav"), minute, kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    const std::vector<short> few = stereo_signal(5, 2);
    std::vector<short> quiet_end = few;
    std::fill(quiet_end.end() - kRate * kChannels, quiet_end.end(), 0);
    write_sound(dir.path("a5.wav"), few, kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    write_sound(dir.path("b5.wav"), quiet_end, kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);

    const std::vector<Scenario> scenarios = {
        {"(a) two identical 60 s 44.1 kHz stereo files, margin 0", "0", dir.path("a60.wav"),
         dir.path("b60.wav")},
        {"(b) 5 s 44.1 kHz stereo, last second silent in B, margin 0", "0", dir.path("a5.wav"),
         dir.path("b5.wav")},
    };

    std::printf("\n%u cores; wide vectors selected: %s; %d runs of each build, alternating\n\n",
                std::thread::hardware_concurrency(), selected_vectors(), runs);
    std::printf("%-62s %10s %11s %8s\n", "end to end (median wall time)", "default", "reference", "ratio");
    for (const Scenario& s : scenarios) {
        std::vector<double> fast_times;
        std::vector<double> reference_times;
        std::string verdict;
        for (int r = 0; r < runs; ++r) {
            const RunResult f = run(fast, {s.margin, s.a, s.b}, 3600);
            const RunResult ref = run(reference, {s.margin, s.a, s.b}, 3600);
            if (f.out != ref.out || f.status != ref.status) {
                std::fprintf(stderr, "the two builds disagree on %s\n", s.name.c_str());
                return 1;
            }
            fast_times.push_back(f.seconds);
            reference_times.push_back(ref.seconds);
            verdict = f.out.substr(f.out.rfind('\n', f.out.size() - 2) + 1);
        }
        const double f = median(fast_times);
        const double ref = median(reference_times);
        std::printf("%-62s %9.3fs %10.3fs %7.0fx\n", s.name.c_str(), f, ref, ref / f);
        std::printf("    verdict: %s", verdict.c_str());
    }

    std::printf("\nPeak memory of the default build (identical files, margin 0):\n");
    for (const double seconds : {10.0, 600.0}) {
        const std::string path = dir.path("memory.wav");
        write_sound(path, stereo_signal(seconds, 3), kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
        std::printf("    %4.0f s of 44.1 kHz stereo: %ld KiB\n", seconds,
                    peak_memory_kib(fast, {"0", path, path}));
    }

    // A log as spectcmp prints it: ten attempts that each fail after a
    // million windows, each a little unlike the others, so that each is a
    // panel of its own.
    constexpr int kLines = 1000000;
    std::string log;
    log.reserve(static_cast<std::size_t>(kLines) * 10 * 22);
    char line[kMaxLine];
    for (int drop = 0; drop <= 9; ++drop) {
        log.append(line, format_checking_line(line, 3));
        for (int i = 0; i < kLines; ++i) {
            const int a = 16 + static_cast<int>(12 * std::sin(i / (5000.0 + 100 * drop)));
            const int b = std::clamp(a + (i * 7 % 5) - 2 + (i > kLines - 100 ? 6 : 0), 0, 32);
            log.append(line, format_scores_line(line, a, b));
        }
        log.append(line, format_exceeded_line(line, 4, drop, 32 + kLines - 1));
    }
    log += kFailedLine;
    const std::string log_path = dir.path("long.log");
    write_bytes(log_path, log);
    std::vector<double> plot_times;
    std::size_t svg_bytes = 0;
    for (int r = 0; r < runs; ++r) {
        const RunResult p = run(plot, {log_path}, 3600);
        if (p.status != 0) {
            std::fprintf(stderr, "spectcmp-plot failed: %s\n", p.err.c_str());
            return 1;
        }
        plot_times.push_back(p.seconds);
        svg_bytes = p.out.size();
    }
    const double plot_seconds = median(plot_times);
    std::printf("\nspectcmp-plot on 10 attempts of 1,000,000 score lines (%.0f MB of log):\n"
                "    %.3f s median, %.3f s per million lines, image of %zu KiB\n",
                log.size() / 1e6, plot_seconds, plot_seconds / 10, svg_bytes / 1024);
    return 0;
}
