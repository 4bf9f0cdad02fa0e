#ifndef SPECTCMP_TOOL_SOURCE_H
#define SPECTCMP_TOOL_SOURCE_H

// A pinned input opened for one attempt: a libsndfile handle of its own, or
// a sound in memory read in place.

#include <cstddef>
#include <string>

#include <sndfile.h>

#include "tool/block_reader.h"
#include "tool/events.h"
#include "tool/input.h"

// One input, opened for an attempt: a libsndfile handle, or a sound in
// memory read in place.
struct Source {
    SNDFILE* file = nullptr;
    const MemorySound* memory = nullptr;
    SF_INFO info;
    const char* path = nullptr;

    bool open() const { return file != nullptr || memory != nullptr; }
};

// Opens `input` for an attempt at `drop`; not open after its open error
// event (to `sink`) and with `why` the reason. libsndfile gets a descriptor
// of its own that reads the input from its first byte; a file it does not
// recognise so is opened once more by the input's name (a link of that name
// to the pinned input), so that libsndfile can take its kind from the
// extension, as it does for raw VOX, GSM 6.10 and u-law files.
Source open_source(const Input& input, int drop, const EventSink& sink, std::string* why);

void close_source(Source* source);

// What libsndfile says of it (of the W64 file its values would be, in
// memory).
InputFacts source_facts(const Source& source);

// Skips `drop` leading values of file B, one at a time, their results not
// looked at: on a file of several channels libsndfile refuses such reads,
// and nothing is skipped (in memory the reader starts after them:
// memory_sound_skipped).
void skip_values(const Source& b, int drop);

// Starts `reader` on the source, from value `first` of a sound in memory.
void start_reader(BlockReader* reader, const Source& source, std::size_t first, bool bulk);

#endif
