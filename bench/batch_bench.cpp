// spectcmp-batch on a suite of many pairs, with one job against one job per
// processor: medians of alternating runs, their ratio, and the processors
// the runs had; then, with one job, a suite of its passing pairs alone
// (which no explanation touches) against the whole suite (whose failing
// pairs are explained).
//
//   spectcmp_batch_bench BATCH_BINARY [RUNS]

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "support.h"

namespace {

// "0-7,16" for the processors this process may run on; their number in `count`.
std::string allowed_processors(int* count)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        *count = 1;
        return "unknown";
    }
    *count = CPU_COUNT(&set);
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) {
            continue;
        }
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) {
            ++last;
        }
        list += (list.empty() ? "" : ",") + std::to_string(cpu) + (last > cpu ? "-" + std::to_string(last) : "");
        cpu = last;
    }
    return list;
}

std::string processor_model()
{
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("model name", 0) == 0) {
            return line.substr(line.find(':') + 2);
        }
    }
    return "unknown processor";
}

// The summary line, the last of the output.
std::string summary_of(const std::string& out)
{
    const std::size_t start = out.rfind("summary: ");
    return start == std::string::npos ? "" : out.substr(start);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BATCH_BINARY [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string batch = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    int processors = 1;
    const std::string cpus = allowed_processors(&processors);

    // Three of every four pairs are two identical 20-second files (one
    // attempt over the whole file); every fourth is a 5-second file against
    // a copy whose last second is silent (ten attempts, each failing there).
    TempDir dir;
    std::printf("Generating inputs...\n");
    const std::vector<short> long_signal = stereo_signal(20, 1);
    write_sound(dir.path("a20.wav"), long_signal, kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    write_sound(dir.path("b20.wav"), long_signal, kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    const std::vector<short> short_signal = stereo_signal(5, 2);
    std::vector<short> quiet_end = short_signal;
    std::fill(quiet_end.end() - kRate * kChannels, quiet_end.end(), 0);
    write_sound(dir.path("a5.wav"), short_signal, kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    write_sound(dir.path("b5.wav"), quiet_end, kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    const int pairs = 8 * processors;
    std::string manifest;
    for (int i = 0; i < pairs; ++i) {
        manifest += i % 4 == 3 ? "0\ta5.wav\tb5.wav\tten-attempts-" : "0\ta20.wav\tb20.wav\tone-pass-";
        manifest += std::to_string(i) + "\n";
    }
    const std::string manifest_path = dir.path("suite.tsv");
    write_bytes(manifest_path, manifest);
    std::string passing;
    for (int i = 0; i < pairs; ++i) {
        passing += "0\ta20.wav\tb20.wav\tone-pass-" + std::to_string(i) + "\n";
    }
    const std::string passing_path = dir.path("passing.tsv");
    write_bytes(passing_path, passing);

    const std::string jobs_all = std::to_string(processors);
    std::printf("\nspectcmp-batch on %d pairs (3 of 4: 20 s 44.1 kHz stereo, identical; 1 of 4: 5 s, ten attempts)\n",
                pairs);
    std::printf("%d processors this process may run on: CPUs %s, %s; %d runs of each, alternating\n\n", processors,
                cpus.c_str(), processor_model().c_str(), runs);
    std::vector<double> one;
    std::vector<double> all;
    std::string summary;
    for (int r = 0; r < runs; ++r) {
        const RunResult single = run(batch, {"-j", "1", manifest_path}, 3600);
        const RunResult many = run(batch, {"-j", jobs_all, manifest_path}, 3600);
        if (single.status != 1 || many.status != 1 || summary_of(single.out) != summary_of(many.out) ||
            summary_of(single.out).empty()) {
            std::fprintf(stderr, "the runs disagree or failed:\n%s%s%s%s", summary_of(single.out).c_str(),
                         single.err.c_str(), summary_of(many.out).c_str(), many.err.c_str());
            return 1;
        }
        summary = summary_of(many.out);
        one.push_back(single.seconds);
        all.push_back(many.seconds);
    }
    const double t1 = median(one);
    const double tn = median(all);
    std::printf("%-40s %9.3f s\n", "-j 1 (median wall time)", t1);
    std::printf("%-40s %9.3f s\n", ("-j " + jobs_all + " (median wall time)").c_str(), tn);
    std::printf("%-40s %9.1fx  (%.0f%% of %d processors)\n", "speed-up", t1 / tn, 100 * t1 / tn / processors,
                processors);
    std::printf("    both runs: %s", summary.c_str());

    std::vector<double> pass_only;
    for (int r = 0; r < runs; ++r) {
        const RunResult single = run(batch, {"-j", "1", passing_path}, 3600);
        if (single.status != 0) {
            std::fprintf(stderr, "the passing suite did not pass:\n%s%s", single.out.c_str(), single.err.c_str());
            return 1;
        }
        pass_only.push_back(single.seconds);
    }
    std::printf("%-40s %9.3f s  (%d pairs, every one passing: %.1f ms a pair)\n", "-j 1, passing pairs alone",
                median(pass_only), pairs, 1000 * median(pass_only) / pairs);
    return 0;
}
