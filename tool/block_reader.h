#ifndef SPECTCMP_TOOL_BLOCK_READER_H
#define SPECTCMP_TOOL_BLOCK_READER_H

#include <sndfile.h>

#include "tool/block.h"

// Hands out a sound file's sample values 32 at a time, as if each block were
// asked of libsndfile with its own request of 32 values, while actually
// asking for many blocks at once.

constexpr int kMaxChunkValues = 64 * kBlockValues;

enum BlockResult {
    kBlockFull,   // 32 values delivered
    kBlockShort,  // fewer than 32 values were left: the end of the file
    kBlockError,  // fewer than 32 values, and libsndfile reported an error
};

struct BlockReader {
    SNDFILE* file;
    int chunk;                        // values per request, a multiple of 32
    short values[kMaxChunkValues];    // the latest request's values
    int filled;                       // how many it delivered
    int next;                         // the first value not handed out yet
    bool ended;                       // a request came up short: none follows
    bool failed;                      // ... and libsndfile reported an error
};

// Reads `file` in requests of 32 values when `bulk` is false, and in requests
// of up to kMaxChunkValues otherwise, as long as that changes nothing: a file
// whose channel count does not divide 32 has every 32-value request refused,
// so it is read 32 values at a time whatever `bulk` says.
void block_reader_init(BlockReader* reader, SNDFILE* file, int channels, bool bulk);

// Copies the next 32 values into `block` and says whether there were 32.
BlockResult block_reader_next(BlockReader* reader, short block[kBlockValues]);

#endif
