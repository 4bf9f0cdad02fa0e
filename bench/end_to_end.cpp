// End-to-end benchmark of the real binaries on generated files, run
// alternately and reported as medians (the quick programs several times per
// run of the reference build): the default build, on each vector
// path the processor can run (forced through SPECTCMP_VECTOR_PATH), against
// the read-and-print floor (both files read, one line per window printed,
// nothing compared) and against the reference build; ten attempts on a
// stereo file B against one attempt, on each path; the default build's
// peak memory on a short and a long file; and spectcmp-plot on a log of ten
// attempts of a million score lines.
//
//   spectcmp_end_to_end_bench DEFAULT REFERENCE FLOOR PLOT [RUNS]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "numeric/vector_path.h"
#include "support.h"
#include "tool/lines.h"

namespace {

// The vector paths this processor can run, the widest first.
std::vector<VectorPath> paths()
{
    std::vector<VectorPath> all;
    for (int p = kVectorPaths - 1; p >= 0; --p) {
        if (vector_path_supported(static_cast<VectorPath>(p))) {
            all.push_back(static_cast<VectorPath>(p));
        }
    }
    return all;
}

RunResult run_on(VectorPath path, const std::string& binary, const std::vector<std::string>& args)
{
    RunOptions options;
    options.environment = {std::string("SPECTCMP_VECTOR_PATH=") + vector_path_name(path)};
    options.timeout_seconds = 3600;
    return run_with(binary, args, options);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s DEFAULT REFERENCE FLOOR PLOT [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string fast = argv[1];
    const std::string reference = argv[2];
    const std::string floor = argv[3];
    const std::string plot = argv[4];
    const int runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 5;

    TempDir dir;
    std::printf("Generating inputs...\n");
    const std::vector<short> minute = stereo_signal(60, 1);
    for (const char* name : {"a60.wav", "b60.wav"}) {
        write_sound(dir.path(name), minute, kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    }
    for (const char* name : {"a60.flac", "b60.flac"}) {
        write_sound(dir.path(name), minute, kChannels, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kRate);
    }
    const std::vector<short> few = stereo_signal(5, 2);
    std::vector<short> quiet_end = few;
    std::fill(quiet_end.end() - kRate * kChannels, quiet_end.end(), 0);
    write_sound(dir.path("a5.wav"), few, kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    write_sound(dir.path("b5.wav"), quiet_end, kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);

    const std::vector<VectorPath> vector_paths = paths();
    std::printf("\n%u cores; vector path the default build selects: %s; %d runs of each, alternating\n\n",
                std::thread::hardware_concurrency(), vector_path_name(vector_path_active()), runs);

    struct Pair {
        const char* name;
        std::string a, b;
    };
    const Pair pairs[] = {
        {"60 s 44.1 kHz stereo WAV, identical, margin 0", dir.path("a60.wav"), dir.path("b60.wav")},
        {"60 s 44.1 kHz stereo FLAC, identical, margin 0", dir.path("a60.flac"), dir.path("b60.flac")},
    };
    // The quick programs (the floor and the default build on each path) run
    // kQuickRounds times as often as the reference build, one after another
    // in each round, and each run of the default build is set against the
    // floor run just before it: the ratio is the median of those, so that
    // the machine's load, which moves over seconds, weighs on both alike.
    constexpr int kQuickRounds = 5;
    std::printf("end to end (median wall time; default/floor: the median ratio of each run to the floor run\n"
                "beside it, %d of each quick program per run of the reference build)\n",
                kQuickRounds);
    for (const Pair& p : pairs) {
        std::vector<double> floor_times, reference_times;
        std::vector<std::vector<double>> fast_times(vector_paths.size());
        std::vector<std::vector<double>> ratios(vector_paths.size());
        for (int r = 0; r < runs; ++r) {
            const RunResult ref = run(reference, {"0", p.a, p.b}, 3600);
            reference_times.push_back(ref.seconds);
            for (int q = 0; q < kQuickRounds; ++q) {
                const double fl = run(floor, {p.a, p.b}, 3600).seconds;
                floor_times.push_back(fl);
                for (std::size_t i = 0; i < vector_paths.size(); ++i) {
                    const RunResult f = run_on(vector_paths[i], fast, {"0", p.a, p.b});
                    if (f.out != ref.out || f.status != ref.status) {
                        std::fprintf(stderr, "the two builds disagree on %s (%s)\n", p.name,
                                     vector_path_name(vector_paths[i]));
                        return 1;
                    }
                    fast_times[i].push_back(f.seconds);
                    ratios[i].push_back(f.seconds / fl);
                }
            }
        }
        const double fl = median(floor_times);
        const double ref = median(reference_times);
        std::printf("%s\n", p.name);
        std::printf("    %-28s %9.3f s\n", "floor", fl);
        for (std::size_t i = 0; i < vector_paths.size(); ++i) {
            const double f = median(fast_times[i]);
            const std::string label = std::string("default, ") + vector_path_name(vector_paths[i]);
            std::printf("    %-28s %9.3f s   default/floor %5.2fx   reference/default %5.0fx\n", label.c_str(), f,
                        median(ratios[i]), ref / f);
        }
        std::printf("    %-28s %9.3f s\n", "reference", ref);
    }

    std::printf("\n5 s 44.1 kHz stereo, default build: one attempt (identical files) against ten\n"
                "(file B's last second silent)\n");
    const RunResult ten_reference = run(reference, {"0", dir.path("a5.wav"), dir.path("b5.wav")}, 3600);
    for (const VectorPath path : vector_paths) {
        std::vector<double> one_times, ten_times;
        RunResult ten;
        for (int r = 0; r < runs; ++r) {
            one_times.push_back(run_on(path, fast, {"0", dir.path("a5.wav"), dir.path("a5.wav")}).seconds);
            ten = run_on(path, fast, {"0", dir.path("a5.wav"), dir.path("b5.wav")});
            ten_times.push_back(ten.seconds);
        }
        if (ten.out != ten_reference.out || ten.status != ten_reference.status) {
            std::fprintf(stderr, "the two builds disagree on ten attempts (%s)\n", vector_path_name(path));
            return 1;
        }
        std::printf("    %-8s one attempt %7.3f s, ten attempts %7.3f s: %.2fx one attempt\n",
                    vector_path_name(path), median(one_times), median(ten_times),
                    median(ten_times) / median(one_times));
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
