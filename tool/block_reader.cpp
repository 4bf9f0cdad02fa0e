#include "tool/block_reader.h"

#include <cstring>

void block_reader_init(BlockReader* reader, SNDFILE* file, int channels, bool bulk)
{
    reader->file = file;
    const bool aligned = channels > 0 && kBlockValues % channels == 0;
    reader->chunk = bulk && aligned ? kMaxChunkValues : kBlockValues;
    reader->filled = 0;
    reader->next = 0;
    reader->ended = false;
    reader->failed = false;
}

// Every request but the last delivers a whole chunk, a multiple of 32, so
// blocks never straddle two requests. libsndfile delivers as many values as
// were asked for until the file ends or a read fails; a short request is
// therefore where 32-value requests would have come up short too, and its
// error, if any, is the one they would have met.
BlockResult block_reader_next(BlockReader* reader, short block[kBlockValues])
{
    if (reader->next == reader->filled && !reader->ended) {
        const sf_count_t got = sf_read_short(reader->file, reader->values, reader->chunk);
        reader->filled = static_cast<int>(got);
        reader->next = 0;
        if (got != reader->chunk) {
            reader->ended = true;
            reader->failed = sf_error(reader->file) != SF_ERR_NO_ERROR;
        }
    }
    if (reader->filled - reader->next < kBlockValues) {
        return reader->failed ? kBlockError : kBlockShort;
    }
    std::memcpy(block, reader->values + reader->next, sizeof(short) * kBlockValues);
    reader->next += kBlockValues;
    return kBlockFull;
}
