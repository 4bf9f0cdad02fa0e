#include "tool/block_reader.h"

#include <cstdint>
#include <cstring>

#include "tool/kernels/scale.h"

namespace {

int floating_kind(int format)
{
    const int sub = format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE ? sub : 0;
}

}  // namespace

bool is_floating_format(int format) { return floating_kind(format) != 0; }

bool reads_alike_in_any_request(int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_RAW:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
    case SF_FORMAT_CAF:
        break;
    default:
        return false;
    }
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return true;
    default:
        return false;
    }
}


void block_reader_init(BlockReader* reader, SNDFILE* file, const SF_INFO& info, bool bulk)
{
    reader->file = file;
    reader->memory = nullptr;
    reader->memory_next = 0;
    reader->channels = info.channels;
    reader->floating = floating_kind(info.format);
    reader->bulk = bulk;
    reader->small_requests = !reads_alike_in_any_request(info.format);
    reader->skips_alike = !reader->small_requests || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    reader->delivered = 0;
    reader->filled = 0;
    reader->next = 0;
    reader->ended = false;
    reader->failed = false;
    reader->troubled = false;
}

void block_reader_init_memory(BlockReader* reader, const MemorySound* sound, std::size_t first, bool bulk)
{
    reader->file = nullptr;
    reader->memory = sound;
    reader->memory_next = first;
    reader->channels = sound->channels;
    reader->floating = 0;
    reader->bulk = bulk;
    reader->small_requests = false;
    reader->skips_alike = true;
    reader->delivered = 0;
    reader->filled = 0;
    reader->next = 0;
    reader->ended = false;
    reader->failed = false;
    reader->troubled = false;
}

InputFacts memory_sound_facts(const MemorySound& sound)
{
    return InputFacts{SF_FORMAT_W64 | SF_FORMAT_PCM_16, 8000, sound.channels,
                      static_cast<std::int64_t>(sound.length / static_cast<std::size_t>(sound.channels))};
}

std::size_t memory_sound_skipped(const MemorySound& sound, int drop)
{
    // libsndfile refuses a read of one value on two or more channels.
    if (sound.channels != 1 || drop <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(drop) < sound.length ? static_cast<std::size_t>(drop) : sound.length;
}

namespace {

// Whole frames of a sound in memory, as sf_readf_short gives a W64 file's:
// 16-bit values copied, float and double ones scaled into `to` as a float
// or double file's are, straight from the caller's buffer.
sf_count_t read_memory_frames(BlockReader* reader, short* to, sf_count_t frames)
{
    const MemorySound& sound = *reader->memory;
    const std::size_t channels = static_cast<std::size_t>(reader->channels);
    const std::size_t left = (sound.length - reader->memory_next) / channels;
    const std::size_t got = static_cast<std::size_t>(frames) < left ? static_cast<std::size_t>(frames) : left;
    if (got > 0) {  // an empty buffer's values may be null
        const std::size_t n = got * channels;  // at most a request: within the buffer of values
        switch (sound.type) {
        case kMemoryInt16:
            std::memcpy(to, static_cast<const short*>(sound.values) + reader->memory_next, sizeof(short) * n);
            break;
        case kMemoryFloat:
            scale_samples(static_cast<const float*>(sound.values) + reader->memory_next, to, static_cast<int>(n));
            break;
        case kMemoryDouble:
            scale_samples(static_cast<const double*>(sound.values) + reader->memory_next, to, static_cast<int>(n));
            break;
        }
    }
    reader->memory_next += got * channels;
    return static_cast<sf_count_t>(got);
}

// One request of `frames` whole frames, its values into the buffer from
// value `at` on; how many frames came back.
sf_count_t request(BlockReader* reader, int at, sf_count_t frames)
{
    const int channels = reader->channels;
    sf_count_t got = 0;
    if (reader->memory != nullptr) {
        got = read_memory_frames(reader, reader->values + at, frames);
    } else if (reader->floating == SF_FORMAT_FLOAT) {
        got = sf_readf_float(reader->file, reader->floats, frames);
        scale_samples(reader->floats, reader->values + at, static_cast<int>(got) * channels);
    } else if (reader->floating == SF_FORMAT_DOUBLE) {
        got = sf_readf_double(reader->file, reader->doubles, frames);
        scale_samples(reader->doubles, reader->values + at, static_cast<int>(got) * channels);
    } else {
        got = sf_readf_short(reader->file, reader->values + at, frames);
    }
    // libsndfile clears a handle's error at every request and keeps what
    // went wrong during one until the next.
    if (reader->file != nullptr && sf_error(reader->file) != SF_ERR_NO_ERROR) {
        reader->troubled = true;
    }
    reader->delivered += got * channels;
    if (got != frames) {
        reader->ended = true;
        reader->failed = frames == 0 || (reader->file != nullptr && sf_error(reader->file) != SF_ERR_NO_ERROR);
    }
    return got;
}

// The frames of the plain form's next request: those that complete the
// block the next value belongs to (32 values when the channel count
// divides 32).
sf_count_t plain_request_frames(const BlockReader* reader)
{
    const int phase = static_cast<int>(reader->delivered % kBlockValues);
    return (kBlockValues - phase + reader->channels - 1) / reader->channels;
}

// Asks libsndfile for more whole frames, after the values still held.
void refill(BlockReader* reader)
{
    const int held = reader->filled - reader->next;
    std::memmove(reader->values, reader->values + reader->next, sizeof(short) * static_cast<unsigned>(held));
    reader->filled = held;
    reader->next = 0;

    const int channels = reader->channels;
    if (reader->bulk && reader->small_requests) {
        // Many blocks, each asked for as the plain form asks for it, until
        // about a bulk request's worth is held or a request comes up short.
        int at = held;
        while (!reader->ended && at < kChunkValues) {
            const sf_count_t frames = plain_request_frames(reader);
            if (frames > (kReaderCapacity - at) / channels) {
                break;
            }
            at += static_cast<int>(request(reader, at, frames)) * channels;
        }
        reader->filled = at;
        return;
    }
    const int room = (kReaderCapacity - held) / channels;
    sf_count_t frames = 0;
    if (reader->bulk) {
        const int chunk = reader->floating == SF_FORMAT_FLOAT    ? kFloatChunkValues
                          : reader->floating == SF_FORMAT_DOUBLE ? kFloatChunkValues / 2
                                                                 : kChunkValues;
        frames = chunk / channels;
        if (frames < 1) {
            frames = 1;
        }
    } else {
        frames = plain_request_frames(reader);
    }
    if (frames > room) {
        frames = room;
    }
    const sf_count_t got = frames > 0 ? request(reader, held, frames) : 0;
    if (frames == 0) {
        reader->ended = true;
        reader->failed = true;
    }
    reader->filled = held + static_cast<int>(got) * channels;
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

int block_reader_read(BlockReader* reader, short* to, int n)
{
    int given = 0;
    while (given < n) {
        if (reader->filled == reader->next) {
            if (reader->ended) {
                break;
            }
            refill(reader);
            continue;
        }
        const int held = reader->filled - reader->next;
        const int take = n - given < held ? n - given : held;
        std::memcpy(to + given, reader->values + reader->next, sizeof(short) * static_cast<unsigned>(take));
        reader->next += take;
        given += take;
    }
    return given;
}

void block_reader_skip_one(SNDFILE* file, const SF_INFO& info)
{
    // The read asks for one value into room for a block, as a skip into
    // file B's block does: some of libsndfile's decoders write more values
    // than asked (VOX ADPCM decodes two per byte, and a one-value read
    // writes both).
    if (is_floating_format(info.format)) {
        double values[kBlockValues];
        sf_read_double(file, values, 1);
    } else {
        short values[kBlockValues];
        sf_read_short(file, values, 1);
    }
}
