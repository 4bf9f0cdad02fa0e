// The floor of the comparison's cost: reads both files as the tool reads
// them, and writes one fixed 20-byte line per window (one per block of 32
// values from block 32 on, as far as both files have full blocks) through a
// 64 KiB buffer of its own with write(2). Nothing is compared, and nothing
// is done block by block: each reader takes a whole request at a time,
// counts the request's full blocks at once, and the values short of a block
// move to the front once per request. 16-bit (and any integer or
// compressed) files are read with sf_read_short in requests of 32,768
// values; float and double files with sf_read_float, each value times
// 32768, clipped to the 16-bit range and rounded to nearest with ties to
// even by adding and taking away 1.5 * 2^23, in a plain loop the compiler
// vectorises (NaN is not looked at: the floor need not handle it as the
// tool does). Nothing that compares these files can undercut it.
//   spectcmp_read_floor FILE_A FILE_B

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <sndfile.h>

namespace {

constexpr int kRequest = 32768;

struct Reader {
    SNDFILE* file;
    bool floating;
    short values[kRequest + 32];
    float floats[kRequest];
    int held;    // values at the front of `values`
    int blocks;  // whole blocks among them not handed out yet
    int first;   // the first of them
    bool ended;
};

// 32768 x clipped to the 16-bit range and rounded, ties to even.
void scale(const float* in, short* out, int n)
{
    const float kRound = 12582912.0f;  // 1.5 * 2^23
    for (int i = 0; i < n; ++i) {
        float v = in[i] * 32768.0f;
        v = v < -32768.0f ? -32768.0f : v;
        v = v > 32767.0f ? 32767.0f : v;
        out[i] = static_cast<short>((v + kRound) - kRound);
    }
}

// Makes whole blocks available, one request at a time; false at the end.
bool refill(Reader& r)
{
    while (r.blocks == 0 && !r.ended) {
        const int rest = r.held - r.first * 32;
        std::memmove(r.values, r.values + r.first * 32, sizeof(short) * static_cast<unsigned>(rest));
        sf_count_t got;
        if (r.floating) {
            got = sf_read_float(r.file, r.floats, kRequest);
            scale(r.floats, r.values + rest, static_cast<int>(got));
        } else {
            got = sf_read_short(r.file, r.values + rest, kRequest);
        }
        r.ended = got < kRequest;
        r.held = rest + static_cast<int>(got);
        r.first = 0;
        r.blocks = r.held / 32;
    }
    return r.blocks > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: spectcmp_read_floor FILE_A FILE_B\n");
        return 2;
    }
    static Reader readers[2];
    for (int i = 0; i < 2; ++i) {
        SF_INFO info{};
        readers[i].file = sf_open(argv[1 + i], SFM_READ, &info);
        if (readers[i].file == nullptr) {
            std::fprintf(stderr, "spectcmp_read_floor: %s: %s\n", argv[1 + i], sf_strerror(nullptr));
            return 1;
        }
        const int sub = info.format & SF_FORMAT_SUBMASK;
        readers[i].floating = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    }
    static char buffer[65536];
    std::size_t used = 0;
    const char line[] = "scoreA 0   scoreB 0\n";  // 20 bytes
    long long count = 0;
    while (refill(readers[0]) && refill(readers[1])) {
        // The blocks both readers hold, all at once.
        const int n = readers[0].blocks < readers[1].blocks ? readers[0].blocks : readers[1].blocks;
        for (Reader& r : readers) {
            r.blocks -= n;
            r.first += n;
        }
        const long long from = count < 32 ? 32 : count;
        count += n;
        for (long long lines = count - from; lines > 0; --lines) {
            if (used + 20 > sizeof buffer) {
                if (write(1, buffer, used) != static_cast<ssize_t>(used)) {
                    return 2;
                }
                used = 0;
            }
            std::memcpy(buffer + used, line, 20);
            used += 20;
        }
    }
    if (used > 0 && write(1, buffer, used) != static_cast<ssize_t>(used)) {
        return 2;
    }
    sf_close(readers[0].file);
    sf_close(readers[1].file);
    return 0;
}
