#include "tool/block_reader.h"

#include <cmath>
#include <cstring>

bool is_floating_format(int format)
{
    const int sub = format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
}

short scaled_sample(double x)
{
    if (std::isnan(x)) {
        return 0;
    }
    // 32768 x is exact (a power of two); nearbyint rounds ties to even in
    // the default rounding mode.
    const double v = std::nearbyint(x * 32768.0);
    if (v >= 32767.0) {
        return 32767;
    }
    if (v <= -32768.0) {
        return -32768;
    }
    return static_cast<short>(v);
}

void block_reader_init(BlockReader* reader, SNDFILE* file, const SF_INFO& info, bool bulk)
{
    reader->file = file;
    reader->channels = info.channels;
    reader->floating = is_floating_format(info.format);
    reader->bulk = bulk;
    reader->filled = 0;
    reader->next = 0;
    reader->ended = false;
    reader->failed = false;
}

namespace {

// Asks libsndfile for more whole frames, after the values still held.
void refill(BlockReader* reader)
{
    const int held = reader->filled - reader->next;
    std::memmove(reader->values, reader->values + reader->next, sizeof(short) * static_cast<unsigned>(held));
    reader->filled = held;
    reader->next = 0;

    const int channels = reader->channels;
    const int room = (kReaderCapacity - held) / channels;
    sf_count_t frames = 0;
    if (reader->bulk) {
        frames = (reader->floating ? kFloatChunkValues : kChunkValues) / channels;
        if (frames < 1) {
            frames = 1;
        }
    } else {
        // The plain form: just the frames that complete the next block (one
        // request of 32 values when the channel count divides 32).
        frames = (kBlockValues - held + channels - 1) / channels;
    }
    if (frames > room) {
        frames = room;
    }

    sf_count_t got = 0;
    if (frames > 0) {
        if (reader->floating) {
            got = sf_readf_double(reader->file, reader->doubles, frames);
            const int values = static_cast<int>(got) * channels;
            for (int i = 0; i < values; ++i) {
                reader->values[held + i] = scaled_sample(reader->doubles[i]);
            }
        } else {
            got = sf_readf_short(reader->file, reader->values + held, frames);
        }
    }
    reader->filled = held + static_cast<int>(got) * channels;
    if (got != frames) {
        reader->ended = true;
        reader->failed = frames == 0 || sf_error(reader->file) != SF_ERR_NO_ERROR;
    }
}

}  // namespace

BlockResult block_reader_ready(BlockReader* reader)
{
    while (reader->filled - reader->next < kBlockValues && !reader->ended) {
        refill(reader);
    }
    if (reader->filled - reader->next < kBlockValues) {
        return reader->failed ? kBlockError : kBlockShort;
    }
    return kBlockFull;
}

int block_reader_held(const BlockReader* reader, const short** blocks)
{
    *blocks = reader->values + reader->next;
    return (reader->filled - reader->next) / kBlockValues;
}

void block_reader_consume(BlockReader* reader, int n) { reader->next += n * kBlockValues; }

void block_reader_skip_one(SNDFILE* file, const SF_INFO& info)
{
    if (is_floating_format(info.format)) {
        double value;
        sf_read_double(file, &value, 1);
    } else {
        short value;
        sf_read_short(file, &value, 1);
    }
}
