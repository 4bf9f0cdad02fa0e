// make_seeds DIR: writes small valid sound files of several formats and
// channel counts into DIR, as seeds for the fuzz target.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sndfile.h>

// Writes one file per table row from the same integer pattern, then derives a damaged Ogg file
// from the finished mono.ogg. The first file that cannot be opened for writing ends the run with
// 1, leaving the earlier ones in place.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const struct {
        const char* name;
        int format;
        int channels;
        // All channels together, so it must divide by the channel count: 40 * 32 + 1 = 1281 is 427
        // frames of three, and 40 * 32 + 4 = 1284 is 214 frames of six.
        int values;
    } seeds[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 40 * 32},
        {"short.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 10 * 32 + 5},
        {"empty.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0},
        {"stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 40 * 32},
        {"three.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 40 * 32 + 1},
        {"pcm8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 40 * 32},
        {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 40 * 32},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 40 * 32},
        {"pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 40 * 32},
        {"pcm16.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 1, 40 * 32},
        {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 40 * 32},
        {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 40 * 32},
        {"mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 40 * 32},
        {"stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 40 * 32},
        {"mono.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 40 * 32},
        {"float.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 1, 40 * 32},
        {"six.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 40 * 32 + 4},
    };
    for (const auto& seed : seeds) {
        std::vector<short> values(static_cast<std::size_t>(seed.values));
        for (int n = 0; n < seed.values; ++n) {
            // Stays within -4500 to 4499: n = 0, 1, 2 give -4500, -401, 3698.
            values[static_cast<std::size_t>(n)] = static_cast<short>((n * 4099) % 9000 - 4500);
        }
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = seed.channels;
        info.format = seed.format;
        const std::string path = dir + "/" + seed.name;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        if (file == nullptr) {
            std::fprintf(stderr, "make_seeds: %s: %s\n", path.c_str(), sf_strerror(nullptr));
            return 1;
        }
        // With no values, empty.wav is opened and closed only, which leaves a valid header without
        // sound.
        if (seed.values > 0) {
            sf_write_short(file, values.data(), seed.values);
        }
        // Closing completes the file; mono.ogg has to be whole on disk before it is read back
        // below.
        sf_close(file);
    }
    // The Ogg file with a wrong CRC on its second page: libsndfile's failed
    // open of it leaks inside the codec library (suppressed, see
    // tests/lsan.supp).
    std::ifstream in(dir + "/mono.ogg", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Every Ogg page starts with "OggS"; searching from 4 passes over the first page's own mark at
    // 0.
    const std::size_t second = bytes.find("OggS", 4);
    // The CRC fills bytes 22 to 25 of a page header, so 26 bytes must be there.
    if (second != std::string::npos && second + 26 <= bytes.size()) {
        // XOR with a nonzero value always changes the byte, so the stored CRC no longer matches
        // the page.
        bytes[second + 22] = static_cast<char>(bytes[second + 22] ^ 0x5a);
        std::ofstream(dir + "/bad-crc.ogg", std::ios::binary) << bytes;
    }
    return 0;
}
