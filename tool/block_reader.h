#ifndef SPECTCMP_TOOL_BLOCK_READER_H
#define SPECTCMP_TOOL_BLOCK_READER_H

#include <cstddef>
#include <cstdint>

#include <sndfile.h>

#include "numeric/vector_path.h"

#include "tool/block.h"
#include "tool/events.h"
#include "tool/input.h"

// Hands out a sound file's sample values 32 at a time, as one stream of
// interleaved values whatever the channel count: libsndfile is asked for
// whole frames, and a block may span frames and requests. Each block ends
// or fails exactly where a request of 32 values on a one-channel stream of
// the same values would have: a request that comes up short is the end of
// the stream, and an error then reported by libsndfile is the block's.
//
// Only files of plain samples (16-bit and other PCM, float, double, u-law
// and A-law, in a container that stores them as they are: WAV, AIFF, AU,
// raw, W64, RF64, CAF) are read in large requests: each of their values is
// a fixed number of bytes at a fixed place, and a request's size changes
// nothing but how many come back. Every other file (FLAC, Ogg, MP3, the
// ADPCMs, ...) is read in the requests the plain form makes, however many
// blocks are wanted at once: after libsndfile's decoders lose sync or meet
// a damaged frame, what they deliver next depends on the requests' sizes,
// and on where they start.
//
// Float and double files are read as floats and doubles, and each value x
// is turned into the 16-bit value nearest to 32768 x (ties to even),
// clipped to -32768...32767, NaN as 0: the full-scale values their 16-bit
// originals had. Every other file is read as 16-bit values by libsndfile
// itself. A float or double sound in memory is scaled the same way, each
// request's values straight from its buffer as they are read.

constexpr int kChunkValues = 32768;       // values per bulk request, about
constexpr int kFloatChunkValues = 16384;  // ... of a float file (of a double file, half as many)
constexpr int kMaxFrameValues = 1024;     // libsndfile's channel limit
constexpr int kReaderCapacity = kChunkValues + kMaxFrameValues + kBlockValues;

enum BlockResult {
    kBlockFull,   // 32 values delivered
    kBlockShort,  // fewer than 32 values were left: the end of the file
    kBlockError,  // fewer than 32 values, and libsndfile reported an error
};

struct BlockReader {
    SNDFILE* file;               // the file read, or null for a sound in memory:
    const MemorySound* memory;   // ... its values
    std::size_t memory_next;     // ... from this one on
    int channels;
    int floating;   // 0, or SF_FORMAT_FLOAT or SF_FORMAT_DOUBLE: read as such and scaled
    bool bulk;      // many blocks at a time, or just the frames the next block needs
    bool small_requests;  // ... asked for in the plain form's requests all the same
    std::int64_t delivered;  // values libsndfile has delivered (where the next request starts)
    alignas(64) short values[kReaderCapacity];
    // Float and double files: the values as read.
    union {
        float floats[kFloatChunkValues + kMaxFrameValues];
        double doubles[(kFloatChunkValues + kMaxFrameValues) / 2];
    };
    int filled;  // values in `values`
    int next;    // the first value not handed out yet
    bool ended;  // a request came up short: none follows
    bool failed; // ... and libsndfile reported an error
    bool troubled;  // libsndfile reported an error after a request, a full one too
    // Whether, while libsndfile reports no trouble, the file read after a
    // skip of d values with requests of one value each delivers this
    // stream from value d on: files of plain samples, and FLAC files (its
    // decoder hands out the values of whole decoded frames, one at a time
    // if asked). Not so for VOX, whose one-value request takes two.
    bool skips_alike;
};

// Whether libsndfile delivers the same values of a file of `format` (an
// SF_INFO format) whatever the sizes of the requests: files of plain
// samples in the containers named above.
bool reads_alike_in_any_request(int format);

// Whether `format` (an SF_INFO format) holds float or double samples.
bool is_floating_format(int format);

void block_reader_init(BlockReader* reader, SNDFILE* file, const SF_INFO& info, bool bulk);

// The same for a sound in memory, read from value `first` on: it gives the
// blocks a 16-bit W64 file of its 16-bit values would give (of a float or
// double sound, the values a float or double file of it is read as).
void block_reader_init_memory(BlockReader* reader, const MemorySound* sound, std::size_t first, bool bulk);

// The facts libsndfile gives of such a W64 file, and the values its
// one-value skips of `drop` values skip: all of them on one channel (as far
// as there are values), none on two or more.
InputFacts memory_sound_facts(const MemorySound& sound);
std::size_t memory_sound_skipped(const MemorySound& sound, int drop);

// Makes sure the next block is held, asking libsndfile for more when
// fewer than 32 values are, and says whether there were 32 values for it;
// nothing is handed out.
BlockResult block_reader_ready(BlockReader* reader);

// The full blocks already held, one after another at *blocks, without
// asking libsndfile for more: 0 when the next block needs a request.
// block_reader_consume hands them out.
int block_reader_held(const BlockReader* reader, const short** blocks);

// Hands out `n` held blocks (at most block_reader_held's count).
void block_reader_consume(BlockReader* reader, int n);

// Up to `n` of the stream's next values into `to` (whatever blocks they
// make), read as the blocks are: the values given, fewer only at the end
// of the stream or when a read fails (`failed` then).
int block_reader_read(BlockReader* reader, short* to, int n);

// Reads and drops one value, of the kind the file's blocks are read as;
// the result is not examined (libsndfile refuses it on a file of two or
// more channels, and then nothing is skipped).
void block_reader_skip_one(SNDFILE* file, const SF_INFO& info);

#endif
