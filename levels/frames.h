#ifndef SPECTCMP_LEVELS_FRAMES_H
#define SPECTCMP_LEVELS_FRAMES_H

// Frames of a sound file at full scale as float (1.0 is full scale), through
// libsndfile, interleaved as it gives them.

#include <cstdint>

#include <sndfile.h>

// Reads `count` frames from frame `first` (which may be negative or past the
// end: those frames read as 0) into `out` (count * channels floats). False
// when libsndfile cannot seek or read. What is no number (NaN, infinity)
// reads as 0; a file that ends before libsndfile said it would ends there.
bool read_frames_at(SNDFILE* file, const SF_INFO& info, std::int64_t first, std::int64_t count, float* out);

// A reader from one frame on, frame after frame, padding with 0 past the end.
struct FrameStream {
    SNDFILE* file = nullptr;
    int channels = 1;
    std::int64_t frames = 0;    // the file's length
    std::int64_t position = 0;  // the next frame
    bool failed = false;
};

FrameStream start_frames(SNDFILE* file, const SF_INFO& info, std::int64_t first);
// The next `count` frames into `out`; false once a read fails.
bool next_frames(FrameStream* stream, std::int64_t count, float* out);

#endif
