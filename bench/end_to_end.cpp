// End-to-end benchmark of the real binaries on generated files, as
// processor time (user and system) of each run, runs of the programs
// interleaved and reported as medians: the default build, on each vector
// path the processor can run (forced through SPECTCMP_VECTOR_PATH), against
// the read-and-print floor (both files read as the tool reads them, one
// line per window printed, nothing compared) and against the reference
// build; the inputs that cost most (streams whose every window needs its
// exact means), float files against their own floor, ten attempts against
// one; the default build's peak memory on a short and a long file; and
// spectcmp-plot on a log of ten attempts of a million score lines.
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
#include "fixtures.h"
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

// `blocks` blocks of interleaved stereo from `block_of(b)`.
template <typename BlockOf>
std::vector<short> blocks_of(int blocks, BlockOf block_of)
{
    std::vector<short> values;
    values.reserve(static_cast<std::size_t>(blocks) * 32);
    for (int b = 0; b < blocks; ++b) {
        const Samples block = block_of(b);
        values.insert(values.end(), block.begin(), block.end());
    }
    return values;
}

// A one-channel signal: an offset with a little noise, whose every bin but
// bin 0 stays far below the threshold at any drop; `silent_end` seconds of
// silence at the end make every drop fail there, late.
std::vector<short> offset_with_noise(double seconds, double silent_end)
{
    std::mt19937 generator(9);
    std::normal_distribution<double> noise(0.0, 20.0);
    std::vector<short> v(static_cast<std::size_t>(seconds * kRate));
    for (short& x : v) {
        x = static_cast<short>(std::lround(3000.0 + noise(generator)));
    }
    std::fill(v.end() - static_cast<long>(silent_end * kRate), v.end(), 0);
    return v;
}

// One row: each vector path against a baseline command, both run `runs`
// times interleaved; the ratio is the median of each run's processor time
// over that of the baseline run just before it. The outputs must be the
// reference build's.
struct Row {
    const char* name;
    std::string baseline;  // "floor" or "one attempt"
    std::vector<std::string> baseline_args;
    bool baseline_is_default;  // the baseline is the default build on the same path
    std::vector<std::string> args;
};

bool measure(const Row& row, const std::string& fast, const std::string& floor, const std::string& reference,
             int runs)
{
    const RunResult ref = run(reference, row.args, 3600);
    std::printf("%s\n", row.name);
    for (const VectorPath path : paths()) {
        std::vector<double> base_times, times, ratios;
        for (int r = 0; r < runs; ++r) {
            const RunResult base = row.baseline_is_default ? run_on(path, fast, row.baseline_args)
                                                           : run(floor, row.baseline_args, 3600);
            const RunResult f = run_on(path, fast, row.args);
            if (f.out != ref.out || f.status != ref.status) {
                std::fprintf(stderr, "the two builds disagree on %s (%s)\n", row.name, vector_path_name(path));
                return false;
            }
            base_times.push_back(base.cpu_seconds);
            times.push_back(f.cpu_seconds);
            ratios.push_back(f.cpu_seconds / std::max(base.cpu_seconds, 1e-6));
        }
        std::printf("    %-8s %8.3f s   %-11s %8.3f s   %6.2fx %s\n", vector_path_name(path), median(times),
                    row.baseline.c_str(), median(base_times), median(ratios), row.baseline.c_str());
    }
    return true;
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
    const int runs = argc > 5 ? std::max(5, std::atoi(argv[5])) : 5;

    TempDir dir;
    std::printf("Generating inputs...\n");
    const std::vector<short> minute = stereo_signal(60, 1);
    for (const char* name : {"a60.wav", "b60.wav"}) {
        write_sound(dir.path(name), minute, kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    }
    for (const char* name : {"a60.flac", "b60.flac"}) {
        write_sound(dir.path(name), minute, kChannels, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kRate);
    }
    for (const char* name : {"a60-float.wav", "b60-float.wav"}) {
        write_sound(dir.path(name), minute, kChannels, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate);
    }
    const int minute_blocks = 60 * kRate * kChannels / 32;
    write_sound(dir.path("impulses.wav"), blocks_of(minute_blocks, [](int) {
                    Samples b(32, 0);
                    b[0] = 101;  // every bin of every window exactly on the threshold
                    return b;
                }),
                kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    std::mt19937 generator(31);
    write_sound(dir.path("loud-bin.wav"),
                blocks_of(minute_blocks, [&generator](int) { return loud_threshold_block_under_noise(generator); }),
                kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    write_sound(dir.path("mono.wav"), offset_with_noise(60, 0), 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    write_sound(dir.path("mono-late.wav"), offset_with_noise(60, 0.5), 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    const std::vector<short> few = stereo_signal(5, 2);
    std::vector<short> quiet_end = few;
    std::fill(quiet_end.end() - kRate * kChannels, quiet_end.end(), 0);
    write_sound(dir.path("a5.wav"), few, kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    write_sound(dir.path("b5.wav"), quiet_end, kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);

    std::printf("\n%u cores; vector path the default build selects: %s; %d interleaved runs of each;\n"
                "processor time (user + system), medians, each run's ratio to the run beside it\n\n",
                std::thread::hardware_concurrency(), vector_path_name(vector_path_active()), runs);

    // The default build against the floor and the reference build.
    const std::string a60 = dir.path("a60.wav"), b60 = dir.path("b60.wav");
    const std::string a60f = dir.path("a60.flac"), b60f = dir.path("b60.flac");
    for (const auto& [name, a, b] : {std::tuple{"60 s 44.1 kHz stereo WAV, identical, margin 0", a60, b60},
                                      std::tuple{"60 s 44.1 kHz stereo FLAC, identical, margin 0", a60f, b60f}}) {
        const Row row{name, "floor", {a, b}, false, {"0", a, b}};
        if (!measure(row, fast, floor, reference, runs)) {
            return 1;
        }
        const RunResult ref = run(reference, {"0", a, b}, 3600);
        std::printf("    %-8s %8.3f s\n", "reference", ref.cpu_seconds);
    }
    const std::string impulses = dir.path("impulses.wav"), loud = dir.path("loud-bin.wav");
    const std::string float_a = dir.path("a60-float.wav"), float_b = dir.path("b60-float.wav");
    const std::string mono = dir.path("mono.wav"), mono_late = dir.path("mono-late.wav");
    const Row rows[] = {
        {"60 s stereo repeating one block with every bin on the threshold, [101, 0 x 31], against itself",
         "floor", {impulses, impulses}, false, {"0", impulses, impulses}},
        {"60 s stereo, a loud block with a bin within the float bound under noise no cosine sees (every window\n"
         "needs its exact means, every block differs), against itself",
         "floor", {loud, loud}, false, {"0", loud, loud}},
        {"60 s 44.1 kHz stereo float WAV, identical, margin 0, against the floor reading floats", "floor",
         {float_a, float_b}, false, {"0", float_a, float_b}},
        {"ten attempts on a 60 s one-channel file B whose every drop fails late (margin 1), against one attempt",
         "one attempt", {"1", mono, mono}, true, {"1", mono, mono_late}},
        {"ten attempts on 5 s of stereo whose file B's last second is silent, against one attempt", "one attempt",
         {"0", dir.path("a5.wav"), dir.path("a5.wav")}, true, {"0", dir.path("a5.wav"), dir.path("b5.wav")}},
    };
    for (const Row& row : rows) {
        std::printf("\n");
        if (!measure(row, fast, floor, reference, runs)) {
            return 1;
        }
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
