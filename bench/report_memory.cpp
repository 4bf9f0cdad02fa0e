// The peak memory of spectcmp-batch on suites of failing pairs, with and
// without --report, and of the merge of that report folder: the pictures
// of each failing pair go to disk as it ends, so that --report costs about
// the same memory at 2,000 failing pairs as at 20,000.
//
//   spectcmp_report_memory_bench BATCH_BINARY EXAMPLES_DIR [JOBS]
//
// Every pair is the bundled speech (4 s at 16 kHz) against its low-pass
// filtered copy: it fails at every drop and is explained, with a few
// hundred kilobytes of pictures.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace {

struct Peak {
    long kib = 0;
    double seconds = 0;
};

Peak peak_of(const std::string& binary, const std::vector<std::string>& args)
{
    const auto start = std::chrono::steady_clock::now();
    Peak p;
    p.kib = peak_memory_kib(binary, args);
    p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return p;
}

double mib(long kib) { return kib / 1024.0; }

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BATCH_BINARY EXAMPLES_DIR [JOBS]\n", argv[0]);
        return 2;
    }
    const std::string batch = argv[1];
    // Absolute: the manifest's relative paths are taken from its folder.
    const std::string examples = std::filesystem::absolute(argv[2]).string();
    const std::string jobs = argc > 3 ? argv[3] : "4";
    {
        TempDir dir;
        write_bytes(dir.path("one.tsv"), "2\t" + examples + "/speech.wav\t" + examples + "/speech-lowpass.wav\tone\n");
        if (run(batch, {dir.path("one.tsv")}).out.find("summary: 1 pairs, 0 passed, 1 failed") == std::string::npos) {
            std::fprintf(stderr, "the pair does not fail as it should: are the examples in '%s'?\n", examples.c_str());
            return 1;
        }
    }
    std::printf("\nspectcmp-batch's peak memory on failing pairs (examples/speech.wav against speech-lowpass.wav), "
                "-j %s\n\n",
                jobs.c_str());
    std::printf("%-8s %18s %18s %8s %22s\n", "pairs", "without --report", "with --report", "ratio",
                "--merge of the folder");
    for (const int pairs : {2000, 20000}) {
        TempDir dir;
        std::string manifest;
        for (int i = 0; i < pairs; ++i) {
            manifest += "2\t" + examples + "/speech.wav\t" + examples + "/speech-lowpass.wav\tp" +
                        std::to_string(i) + "\n";
        }
        const std::string manifest_path = dir.path("suite.tsv");
        write_bytes(manifest_path, manifest);
        const Peak without = peak_of(batch, {"-j", jobs, manifest_path});
        const Peak with = peak_of(batch, {"-j", jobs, "--report", dir.path("report"), manifest_path});
        const Peak merged =
            peak_of(batch, {"--merge", "--manifest", manifest_path, "--report", dir.path("merged"), dir.path("report")});
        std::printf("%-8d %11.1f MiB %3.0fs %11.1f MiB %3.0fs %7.2fx %15.1f MiB %3.0fs\n", pairs, mib(without.kib),
                    without.seconds, mib(with.kib), with.seconds, static_cast<double>(with.kib) / without.kib,
                    mib(merged.kib), merged.seconds);
        std::fflush(stdout);
    }
    return 0;
}
