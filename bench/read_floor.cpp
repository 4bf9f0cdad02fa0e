// The floor of the comparison's cost: reads both files through libsndfile
// with sf_read_short in requests of 32,768 values, and writes one fixed
// 20-byte line per window (one per block of 32 values from block 32 on, as
// far as both files have full blocks) through a 64 KiB buffer. Nothing is
// compared.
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
    std::vector<short> values;
    sf_count_t filled;
    sf_count_t next;
};

// The number of values of the next block that are there: 32, or fewer at
// the end.
bool next_block(Reader& r)
{
    if (r.filled - r.next < 32) {
        const sf_count_t held = r.filled - r.next;
        std::memmove(r.values.data(), r.values.data() + r.next, sizeof(short) * static_cast<std::size_t>(held));
        r.filled = held + sf_read_short(r.file, r.values.data() + held, kRequest);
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
        readers[i].values.resize(kRequest + 32);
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
