// The level comparison's cost against a sox null test of the same pair
// (sox -m A -v -1 B -n stat), side by side: processor time (user and
// system) of each run, runs interleaved and reported as medians, on a 60 s
// stereo WAV pair; and spectcmp --levels' peak memory on 10 s and on
// 10 minutes, which must be about the same.
//
//   spectcmp_levels_bench SPECTCMP [RUNS]

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "support.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: spectcmp_levels_bench SPECTCMP [RUNS]\n");
        return 2;
    }
    const std::string spectcmp = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    TempDir dir;
    const std::string a = dir.path("a.wav");
    const std::string b = dir.path("b.wav");
    write_sound(a, stereo_signal(60, 1), kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    write_sound(b, stereo_signal(60, 2), kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    // sox from the search path.
    std::string sox;
    const char* path = std::getenv("PATH");
    for (std::string rest = path != nullptr ? path : "/usr/bin"; sox.empty() && !rest.empty();) {
        const std::size_t colon = rest.find(':');
        const std::string candidate = rest.substr(0, colon) + "/sox";
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        if (access(candidate.c_str(), X_OK) == 0) {
            sox = candidate;
        }
    }
    const bool have_sox = !sox.empty();
    std::vector<double> levels_cpu, sox_cpu;
    for (int r = 0; r < runs; ++r) {
        const RunResult levels = run(spectcmp, {"--levels", "8", a, b});
        if (levels.status != 0 && levels.status != 1) {
            std::fprintf(stderr, "spectcmp --levels failed with status %d: %s", levels.status, levels.err.c_str());
            return 1;
        }
        levels_cpu.push_back(levels.cpu_seconds);
        if (have_sox) {
            sox_cpu.push_back(run(sox, {"-m", a, "-v", "-1", b, "-n", "stat"}).cpu_seconds);
        }
    }
    std::printf("level comparison, 60 s stereo 44.1 kHz: %.3f s of processor time (median of %d)\n",
                median(levels_cpu), runs);
    if (have_sox) {
        std::printf("sox null test of the same pair:         %.3f s\n", median(sox_cpu));
    } else {
        std::printf("sox null test: skipped, sox is not installed\n");
    }
    const std::string short_a = dir.path("short.wav");
    const std::string long_a = dir.path("long.wav");
    write_sound(short_a, stereo_signal(10, 3), kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    write_sound(long_a, stereo_signal(600, 3), kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    std::printf("peak memory of spectcmp --levels: %ld KiB on 10 s, %ld KiB on 10 minutes\n",
                peak_memory_kib(spectcmp, {"--levels", "8", short_a, short_a}),
                peak_memory_kib(spectcmp, {"--levels", "8", long_a, long_a}));
    return 0;
}
