// spectcmp-batch on a suite of many pairs, with one job against one job per
// processor: medians of alternating runs, their ratio, and the processors
// the runs had; then, with one job, a suite of its passing pairs alone
// (which no explanation touches) against the whole suite (whose failing
// pairs are explained); then, on every vector path, the processor time
// --logs adds to a run with one job (with it, minus without it) against
// cat writing the logs' bytes into one file of the same file system (and
// beside it, writing them as files of their own, one open, write and close
// each): on the suite, and on 1,000 pairs of one second each (logs of 60
// KB, where making each file weighs most).
//
//   spectcmp_batch_bench BATCH_BINARY [RUNS]

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "numeric/vector_path.h"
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

double processor_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The processor time of writing each log's bytes from `from` into a file
// of its own in `to` (open with O_CREAT | O_TRUNC, write, close: what
// `cat > NAME.log` does once it has started), reading not counted.
double seconds_to_write_files(const std::string& from, const std::string& to, const std::vector<std::string>& names)
{
    std::filesystem::create_directories(to);
    double seconds = 0;
    for (const std::string& name : names) {
        const std::string bytes = read_file(from + "/" + name + ".log");
        const double start = processor_seconds();
        const int fd = open((to + "/" + name + ".log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        for (std::size_t done = 0; fd >= 0 && done < bytes.size();) {
            const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
            if (put <= 0) {
                break;
            }
            done += static_cast<std::size_t>(put);
        }
        if (fd >= 0) {
            close(fd);
        }
        seconds += processor_seconds() - start;
    }
    return seconds;
}

// What --logs adds on `path`: processor time with and without it, cat's
// for the logs' bytes into one file, and writing them as files of their
// own; medians of `runs` alternating runs, and the median of each run's
// ratio to cat's. Every run writes into a folder of its own in `scratch`,
// removed only once the bench is done: ext4 looks past the inodes deleted
// in the last half minute when it makes a file, so a folder emptied just
// before a run would make its files cost more. False when a run failed.
bool measure_logs(const std::string& batch, const std::string& manifest, const std::string& scratch,
                  const std::string& label, const std::vector<std::string>& names, VectorPath path, int runs)
{
    RunOptions on_path;
    on_path.environment = {std::string("SPECTCMP_VECTOR_PATH=") + vector_path_name(path)};
    on_path.timeout_seconds = 3600;
    const std::string prefix = scratch + "/" + label + "-" + vector_path_name(path) + "-";
    const std::string kept = prefix + "logs-0";  // the first run's logs, written again as files
    const std::string bytes = prefix + "bytes";
    std::vector<double> with;
    std::vector<double> without;
    std::vector<double> cat;
    std::vector<double> files;
    std::vector<double> ratios;
    for (int r = 0; r < runs; ++r) {
        const std::string run_id = std::to_string(r);
        const std::string logs = prefix + "logs-" + run_id;
        const RunResult logged = run_with(batch, {"-j", "1", "--logs", logs, manifest}, on_path);
        const RunResult plain = run_with(batch, {"-j", "1", manifest}, on_path);
        if (logged.status > 1 || plain.status != logged.status) {
            std::fprintf(stderr, "the runs failed:\n%s%s", logged.err.c_str(), plain.err.c_str());
            return false;
        }
        if (r == 0) {
            std::string all;
            for (const std::string& name : names) {
                all += read_file(logs + "/" + name + ".log");
            }
            write_bytes(bytes, all);
        }
        RunOptions to_file;
        to_file.stdout_path = prefix + "cat-" + run_id;
        const RunResult copied = run_with("/bin/cat", {bytes}, to_file);
        if (copied.status != 0) {
            std::fprintf(stderr, "cat failed: %s", copied.err.c_str());
            return false;
        }
        files.push_back(seconds_to_write_files(kept, prefix + "files-" + run_id, names));
        with.push_back(logged.cpu_seconds);
        without.push_back(plain.cpu_seconds);
        cat.push_back(copied.cpu_seconds);
        ratios.push_back((logged.cpu_seconds - plain.cpu_seconds) / std::max(copied.cpu_seconds, 1e-6));
    }
    const double logs_bytes = static_cast<double>(std::filesystem::file_size(bytes));
    std::printf("    %-8s %8.1f ms %8.1f ms %8.1f ms %8.1f ms %7.2fx %8.1f ms   (%.0f MB of logs)\n",
                vector_path_name(path), 1000 * median(with), 1000 * median(without),
                1000 * (median(with) - median(without)), 1000 * median(cat), median(ratios), 1000 * median(files),
                logs_bytes / 1e6);
    return true;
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

    std::vector<std::string> names;
    for (int i = 0; i < pairs; ++i) {
        names.push_back((i % 4 == 3 ? "ten-attempts-" : "one-pass-") + std::to_string(i));
    }
    write_sound(dir.path("a1.wav"), stereo_signal(1, 3), kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    constexpr int kShortPairs = 1000;
    std::string short_pairs;
    std::vector<std::string> short_names;
    for (int i = 0; i < kShortPairs; ++i) {
        short_names.push_back("short-" + std::to_string(i));
        short_pairs += "0\ta1.wav\ta1.wav\t" + short_names.back() + "\n";
    }
    const std::string short_path = dir.path("short.tsv");
    write_bytes(short_path, short_pairs);
    const struct {
        const char* title;
        const char* label;
        std::string manifest;
        const std::vector<std::string>* names;
    } suites[] = {
        {"the suite above", "suite", manifest_path, &names},
        {"1,000 pairs of 1 s stereo, identical", "short", short_path, &short_names},
    };
    const TempDir scratch(dir.path(""));
    for (const auto& suite : suites) {
        std::printf("\n--logs with -j 1 on %s: processor time, medians of %d alternating runs\n", suite.title, runs);
        std::printf("    %-8s %11s %11s %11s %11s %8s %11s\n", "", "with", "without", "added", "cat", "added/cat",
                    "as files");
        for (const VectorPath path : paths()) {
            if (!measure_logs(batch, suite.manifest, scratch.path(""), suite.label, *suite.names, path, runs)) {
                return 1;
            }
        }
    }
    return 0;
}
