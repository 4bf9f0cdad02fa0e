// Writes the files of the long-run example with libsndfile: 44.1 kHz stereo
// 16-bit WAV files, DIR/long.wav and DIR/long-dropout.wav (the copy, with a
// 100 ms dropout).
//   write_long_run DIR [SECONDS [DROPOUT_AT]]     (600 and 450 by default)

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sndfile.h>

#include "examples/long_run.h"

namespace {

// Turns the generated long-run signal and its altered copy into two WAV files, the second only
// once the first is written. Values are interleaved, so their count must be a multiple of the
// channel count. False means the open or the write failed, with the message already printed.
bool write_wav(const std::string& path, const std::vector<short>& values, int rate, int channels)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "write_long_run: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    const sf_count_t n = static_cast<sf_count_t>(values.size());
    // Counts values, not frames: the default 600 s gives 600 * 44100 * 2 = 52,920,000.
    const bool written = sf_write_short(file, values.data(), n) == n;
    sf_close(file);
    if (!written) {
        std::fprintf(stderr, "write_long_run: short write to %s\n", path.c_str());
    }
    return written;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: write_long_run DIR [SECONDS [DROPOUT_AT]]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const double seconds = argc > 2 ? std::atof(argv[2]) : 600;
    // Stays 450 when only SECONDS is given; for a shorter sound long_run_copy clamps the start to
    // the end, so nothing is silenced.
    const double dropout_at = argc > 3 ? std::atof(argv[3]) : 450;
    constexpr int kRate = 44100;
    constexpr int kChannels = 2;
    const std::vector<short> original = long_run_signal(seconds, kRate, kChannels);
    // 0.1 s is 4410 frames, 8820 values set to 0.
    const std::vector<short> copy = long_run_copy(original, kRate, kChannels, dropout_at, 0.1);
    return write_wav(dir + "/long.wav", original, kRate, kChannels) &&
                   write_wav(dir + "/long-dropout.wav", copy, kRate, kChannels)
               ? 0
               : 1;
}
