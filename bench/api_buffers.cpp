// The C API on two buffers in memory against the same call on the files
// that hold those values (10 s of 44.1 kHz stereo, identical, margin 0):
// processor time of each call, interleaved, and the median of each buffer
// call's ratio to the file call before it. Then spectcmp_run on float and
// double buffers of the same sound at full scale (what Python's float32
// and float64 arrays are handed in as) against spectcmp_run on its int16
// buffers, each call's ratio to the int16 call before it. On every vector
// path the processor has, each in a process of its own.
//
//   spectcmp_api_buffers_bench [RUNS]

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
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

// Without SPECTCMP_VECTOR_PATH, the bench runs itself once on each vector
// path this processor has (the library picks its path once per process).
constexpr int kCalls = 10;

// The processor time of reading `n` values twice (a sum of their bits, of
// an unsigned type of their width), the median of `runs` runs of kCalls.
template <class T>
double read_alone(const T* values, std::size_t n, int runs)
{
    using Bits = std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                    std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
    std::vector<double> took;
    volatile std::uint64_t sink = 0;
    for (int r = 0; r < runs; ++r) {
        const double start = processor_seconds();
        for (int i = 0; i < 2 * kCalls; ++i) {
            Bits sum = 0;  // wraps: of its own width, so that the loop is as wide as the vectors
            for (std::size_t k = 0; k < n; ++k) {
                Bits b;
                std::memcpy(&b, values + k, sizeof b);
                sum = static_cast<Bits>(sum + b);
            }
            sink = sink + sum;
        }
        took.push_back((processor_seconds() - start) / kCalls);
    }
    return median(took);
}

bool ran_on_every_path(char** argv)
{
    if (std::getenv("SPECTCMP_VECTOR_PATH") != nullptr) {
        return false;
    }
    const char* paths[] = {"generic", __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? "avx2" : nullptr,
                           __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? "avx512" : nullptr};
    for (const char* path : paths) {
        if (path == nullptr) {
            continue;
        }
        const pid_t child = fork();
        if (child == 0) {
            setenv("SPECTCMP_VECTOR_PATH", path, 1);
            execv("/proc/self/exe", argv);
            _exit(127);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::exit(1);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (ran_on_every_path(argv)) {
        return 0;
    }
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

    // Each figure is the median of `runs` rounds of kCalls calls.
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
    std::printf("  SPECTCMP_VECTOR_PATH=%s\n", std::getenv("SPECTCMP_VECTOR_PATH"));
    std::printf("    C API, %d channels, %.0f s: a call on files %.2f ms, on buffers %.2f ms: %.2fx the call on files\n",
                info.channels, static_cast<double>(info.frames) / info.samplerate, median(on_files) * 1e3,
                median(on_buffers) * 1e3, median(ratios));

    // The same sound at full scale, in float and in double.
    std::vector<float> floats(values.size());
    std::vector<double> doubles(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        floats[i] = static_cast<float>(values[i] / 32768.0);
        doubles[i] = values[i] / 32768.0;
    }
    auto sound = [&info](const void* data, std::size_t length, int type) {
        spectcmp_sound s = SPECTCMP_SOUND_INIT;
        s.values = data;
        s.length = length;
        s.channels = info.channels;
        s.sample_type = type;
        return s;
    };
    const spectcmp_sound int16_sound = sound(values.data(), values.size(), SPECTCMP_INT16);
    const struct {
        const char* name;
        spectcmp_sound sound;
    } typed[] = {{"float32", sound(floats.data(), floats.size(), SPECTCMP_FLOAT32)},
                 {"float64", sound(doubles.data(), doubles.size(), SPECTCMP_FLOAT64)}};
    // The library picks its path as spectcmp does (SPECTCMP_VECTOR_PATH).
    const char* path_name = std::getenv("SPECTCMP_VECTOR_PATH");
    for (const auto& t : typed) {
        std::vector<double> on_int16, on_typed, typed_ratios;
        for (int r = 0; r < runs; ++r) {
            double start = processor_seconds();
            for (int i = 0; i < kCalls; ++i) {
                spectcmp_run(0, &int16_sound, &int16_sound, nullptr, nullptr, nullptr, &result, sizeof result, nullptr,
                             0);
            }
            const double base = (processor_seconds() - start) / kCalls;
            start = processor_seconds();
            for (int i = 0; i < kCalls; ++i) {
                spectcmp_run(0, &t.sound, &t.sound, nullptr, nullptr, nullptr, &result, sizeof result, nullptr, 0);
            }
            const double took = (processor_seconds() - start) / kCalls;
            if (result.status != 0) {
                std::fprintf(stderr, "the %s buffers did not pass\n", t.name);
                return 1;
            }
            on_int16.push_back(base);
            on_typed.push_back(took);
            typed_ratios.push_back(took / base);
        }
        std::printf("    spectcmp_run on %s buffers %.2f ms, on int16 buffers %.2f ms: %.2fx int16 (%s)\n", t.name,
                    median(on_typed) * 1e3, median(on_int16) * 1e3, median(typed_ratios), path_name);
    }
    // What reading the buffers costs alone, as a call reads them (both
    // inputs): a sum of every value's bits, which the compiler vectorises.
    const double alone[] = {read_alone(values.data(), values.size(), runs),
                            read_alone(floats.data(), floats.size(), runs),
                            read_alone(doubles.data(), doubles.size(), runs)};
    const double bytes = 2.0 * static_cast<double>(values.size());  // of int16 values, read twice
    std::printf("    reading the buffers alone, twice: int16 %.2f ms (%.0f GB/s), float32 %.2f ms (%.0f GB/s), "
                "float64 %.2f ms (%.0f GB/s)\n",
                alone[0] * 1e3, 2 * bytes / alone[0] / 1e9, alone[1] * 1e3, 4 * bytes / alone[1] / 1e9,
                alone[2] * 1e3, 8 * bytes / alone[2] / 1e9);
    return 0;
}
