// libFuzzer target: arbitrary bytes as a sound file, compared as file A
// against a fixed good file B, and as file B (at drops 0 and 3) against a
// fixed good file A, through the comparison library. Small inputs are also
// compared by the reference form of the comparison, and both must print the
// same bytes and end the same way. Every attempt must close the files it
// opened.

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

constexpr std::size_t kReferenceLimit = 4096;  // bytes; the reference form is slow

std::string g_good;     // the fixed file
std::string g_input;    // the path of the fuzzer's bytes
int g_input_fd = -1;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_attempt: %s\n", what);
    std::abort();
}

void write_good_file(const std::string& path)
{
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        fail("cannot write the fixed file");
    }
    short values[40 * 32];
    for (int n = 0; n < 40 * 32; ++n) {
        values[n] = static_cast<short>((n * 7919) % 6000 - 3000 + (n % 32 == 0 ? 6400 : 0));
    }
    sf_write_short(file, values, 40 * 32);
    sf_close(file);
}

// The lowest free descriptor: it rises when an attempt leaves a file open.
int lowest_free_fd()
{
    const int fd = dup(2);
    close(fd);
    return fd;
}

struct Captured {
    AttemptOutcome outcome;
    std::string out;
};

Captured capture(Pipeline pipeline, int drop, const char* margin, const char* a, const char* b)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    if (out == nullptr) {
        fail("open_memstream");
    }
    Captured c;
    c.outcome = run_attempt(pipeline, drop, margin, a, b, print_sink(out));
    std::fclose(out);
    c.out.assign(buffer, size);
    std::free(buffer);
    if (c.outcome < kAttemptPassed || c.outcome > kAttemptBTooShort) {
        fail("an outcome out of range");
    }
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/spectcmp-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        fail("mkdtemp");
    }
    g_good = std::string(folder) + "/good.wav";
    write_good_file(g_good);
    g_input_fd = memfd_create("fuzz-input", 0);
    if (g_input_fd < 0) {
        fail("memfd_create");
    }
    g_input = "/proc/self/fd/" + std::to_string(g_input_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (ftruncate(g_input_fd, 0) != 0 ||
        (size > 0 && pwrite(g_input_fd, data, size, 0) != static_cast<ssize_t>(size))) {
        fail("cannot write the input");
    }
    const char* input = g_input.c_str();
    const char* good = g_good.c_str();

    const int free_before = lowest_free_fd();
    const struct {
        int drop;
        const char* margin;
        const char* a;
        const char* b;
    } attempts[] = {
        {0, "0", input, good},
        {0, "2", good, input},
        {3, "2", good, input},
    };
    for (const auto& at : attempts) {
        const Captured fast = capture(kPipelineFast, at.drop, at.margin, at.a, at.b);
        if (size <= kReferenceLimit) {
            const Captured reference = capture(kPipelineReference, at.drop, at.margin, at.a, at.b);
            if (fast.outcome != reference.outcome || fast.out != reference.out) {
                std::fprintf(stderr, "drop %d, margin %s, %s against %s\n--- default (%d):\n%s\n--- reference (%d):\n%s\n",
                             at.drop, at.margin, at.a, at.b, fast.outcome, fast.out.c_str(),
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
