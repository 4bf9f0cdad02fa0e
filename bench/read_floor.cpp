// The floor of the comparison's cost: reads both files as the tool reads
// them, and writes one fixed 20-byte line per window (one per block of 32
// values from block 32 on, as far as both files have full blocks) through a
// 64 KiB buffer of its own with write(2). Nothing is compared. 16-bit (and
// any integer or compressed) files are read with sf_read_short in requests
// of 32,768 values; float and double files with sf_read_float, each value
// times 32768, clipped to the 16-bit range and rounded to nearest with ties
// to even by adding and taking away 1.5 * 2^23.
//   spectcmp_read_floor FILE_A FILE_B

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <sndfile.h>

namespace {

constexpr sf_count_t kRequest = 32768;

struct Reader {
    SNDFILE* file;
    bool floating;
    std::vector<short> values;
    std::vector<float> floats;
    sf_count_t filled;
    sf_count_t next;
};

sf_count_t read_values(Reader& r, short* to, sf_count_t n)
{
    if (!r.floating) {
        return sf_read_short(r.file, to, n);
    }
    const sf_count_t got = sf_read_float(r.file, r.floats.data(), n);
    const float kRound = 12582912.0f;  // 1.5 * 2^23
    for (sf_count_t i = 0; i < got; ++i) {
        float v = r.floats[static_cast<std::size_t>(i)] * 32768.0f;
        v = v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v == v ? v : 0.0f;
        to[i] = static_cast<short>((v + kRound) - kRound);
    }
    return got;
}

// Whether a whole next block is there.
bool next_block(Reader& r)
{
    if (r.filled - r.next < 32) {
        const sf_count_t held = r.filled - r.next;
        std::memmove(r.values.data(), r.values.data() + r.next, sizeof(short) * static_cast<std::size_t>(held));
        r.filled = held + read_values(r, r.values.data() + held, kRequest);
        r.next = 0;
        if (r.filled < 32) {
            return false;
        }
    }
    r.next += 32;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: spectcmp_read_floor FILE_A FILE_B\n");
        return 2;
    }
    Reader readers[2];
    for (int i = 0; i < 2; ++i) {
        SF_INFO info{};
        readers[i].file = sf_open(argv[1 + i], SFM_READ, &info);
        if (readers[i].file == nullptr) {
            std::fprintf(stderr, "spectcmp_read_floor: %s: %s\n", argv[1 + i], sf_strerror(nullptr));
            return 1;
        }
        const int sub = info.format & SF_FORMAT_SUBMASK;
        readers[i].floating = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
        readers[i].values.resize(kRequest + 32);
        readers[i].floats.resize(kRequest);
        readers[i].filled = 0;
        readers[i].next = 0;
    }
    static char buffer[65536];
    std::size_t used = 0;
    const char line[] = "scoreA 0   scoreB 0\n";  // 20 bytes
    for (long long count = 0; next_block(readers[0]) && next_block(readers[1]); ++count) {
        if (count < 32) {
            continue;
        }
        if (used + 20 > sizeof buffer) {
            if (write(1, buffer, used) != static_cast<ssize_t>(used)) {
                return 2;
            }
            used = 0;
        }
        std::memcpy(buffer + used, line, 20);
        used += 20;
    }
    if (used > 0 && write(1, buffer, used) != static_cast<ssize_t>(used)) {
        return 2;
    }
    sf_close(readers[0].file);
    sf_close(readers[1].file);
    return 0;
}
