// libFuzzer target: arbitrary bytes as a sound file, compared as file A
// against a fixed good file B, and as file B (at drops 0 and 3) against a
// fixed good file A, through the comparison library. A sample of the inputs
// (one in kReferenceSample by a hash of the bytes, and only small ones) is also compared by the
// reference form of the comparison, which is slow: both must print the same
// bytes and end the same way. Every attempt must close the files it opened.
// Both files live in memory (memfd), so nothing is left on disk.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sndfile.h>

#include "tool/attempt.h"
#include "tool/print_sink.h"

namespace {

constexpr std::size_t kReferenceLimit = 4096;  // bytes
constexpr std::uint32_t kReferenceSample = 64;

int g_good_fd = -1;   // the fixed file
int g_input_fd = -1;  // the fuzzer's bytes

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_attempt: %s\n", what);
    std::abort();
}

int memory_file(const char* name)
{
    const int fd = memfd_create(name, 0);
    if (fd < 0) {
        fail("memfd_create");
    }
    return fd;
}

void write_good_file(int fd)
{
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        fail("cannot write the fixed file");
    }
    // 36 blocks: four windows, enough for every way an attempt ends.
    short values[36 * 32];
    for (int n = 0; n < 36 * 32; ++n) {
        values[n] = static_cast<short>((n * 7919) % 6000 - 3000 + (n % 32 == 0 ? 6400 : 0));
    }
    sf_write_short(file, values, 36 * 32);
    sf_close(file);
}

// The lowest free descriptor: it rises when an attempt leaves a file open.
int lowest_free_fd()
{
    const int fd = dup(2);
    close(fd);
    return fd;
}

std::uint32_t fnv1a(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 16777619u;
    }
    return hash;
}

struct Captured {
    Outcome outcome;
    std::string out;
};

Captured capture(Pipeline pipeline, int drop, int margin, const Input& a, const Input& b)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    if (out == nullptr) {
        fail("open_memstream");
    }
    Captured c;
    c.outcome = run_attempt(pipeline, drop, margin, a, b, print_sink(out)).outcome;
    std::fclose(out);
    c.out.assign(buffer, size);
    std::free(buffer);
    if (c.outcome < kOutcomePassed || c.outcome > kOutcomeReadError) {
        fail("an outcome out of range");
    }
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_good_fd = memory_file("fuzz-good");
    write_good_file(g_good_fd);
    g_input_fd = memory_file("fuzz-input");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (ftruncate(g_input_fd, 0) != 0 ||
        (size > 0 && pwrite(g_input_fd, data, size, 0) != static_cast<ssize_t>(size))) {
        fail("cannot write the input");
    }
    const Input input{"input", g_input_fd, 0};
    const Input good{"good.wav", g_good_fd, 0};
    const bool check_reference = size <= kReferenceLimit && fnv1a(data, size) % kReferenceSample == 0;

    const int free_before = lowest_free_fd();
    const struct {
        int drop;
        int margin;
        const Input& a;
        const Input& b;
    } attempts[] = {
        {0, 0, input, good},
        {0, 2, good, input},
        {3, 2, good, input},
    };
    for (const auto& at : attempts) {
        const Captured fast = capture(kPipelineFast, at.drop, at.margin, at.a, at.b);
        if (check_reference) {
            const Captured reference = capture(kPipelineReference, at.drop, at.margin, at.a, at.b);
            if (fast.outcome != reference.outcome || fast.out != reference.out) {
                std::fprintf(stderr, "drop %d, margin %d, %s against %s\n--- default (%d):\n%s\n--- reference (%d):\n%s\n",
                             at.drop, at.margin, at.a.path, at.b.path, fast.outcome, fast.out.c_str(),
                             reference.outcome, reference.out.c_str());
                fail("the default and the reference comparison disagree");
            }
        }
    }
    if (lowest_free_fd() != free_before) {
        fail("an attempt left a file open");
    }
    return 0;
}
