// The C API on two buffers in memory against the same call on the files
// that hold those values (10 s of 44.1 kHz stereo, identical, margin 0):
// processor time of each call, interleaved, and the median of each buffer
// call's ratio to the file call before it.
//
//   spectcmp_api_buffers_bench [RUNS]

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sndfile.h>

#include "bench_support.h"
#include "spectcmp.h"
#include "support.h"

namespace {

double processor_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 9;
    TempDir dir;
    const std::string file_path = dir.path("ten.wav");
    write_sound(file_path, stereo_signal(10, 1), kChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    const char* path = file_path.c_str();
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "%s: %s\n", path, sf_strerror(nullptr));
        return 1;
    }
    std::vector<int16_t> values(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_short(file, values.data(), info.frames);
    sf_close(file);

    // Each figure is the median of `runs` rounds of 10 calls.
    constexpr int kCalls = 10;
    std::vector<double> on_files, on_buffers, ratios;
    spectcmp_result result;
    for (int r = 0; r < runs; ++r) {
        double start = processor_seconds();
        for (int i = 0; i < kCalls; ++i) {
            spectcmp_compare_files(0, path, path, &result);
        }
        const double files = (processor_seconds() - start) / kCalls;
        start = processor_seconds();
        for (int i = 0; i < kCalls; ++i) {
            spectcmp_compare_buffers(0, values.data(), values.size(), info.channels, values.data(), values.size(),
                                     info.channels, &result);
        }
        const double buffers = (processor_seconds() - start) / kCalls;
        if (result.status != 0) {
            std::fprintf(stderr, "the buffers did not pass\n");
            return 1;
        }
        on_files.push_back(files);
        on_buffers.push_back(buffers);
        ratios.push_back(buffers / files);
    }
    std::printf("    C API, %d channels, %.0f s: a call on files %.2f ms, on buffers %.2f ms: %.2fx the call on files\n",
                info.channels, static_cast<double>(info.frames) / info.samplerate, median(on_files) * 1e3,
                median(on_buffers) * 1e3, median(ratios));
    return 0;
}
