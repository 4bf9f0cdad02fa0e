/*
 * Reads frames from any position, negative or past the end, as one continuous stream padded with
 * zeros. start_frames seeks once and next_frames then reads on sequentially, so the handle must
 * not be moved in between. A failure is kept in the stream and makes later calls return false.
 */
#include "levels/frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

bool read_frames_at(SNDFILE* file, const SF_INFO& info, std::int64_t first, std::int64_t count, float* out)
{
    FrameStream stream = start_frames(file, info, first);
    return next_frames(&stream, count, out);
}

FrameStream start_frames(SNDFILE* file, const SF_INFO& info, std::int64_t first)
{
    FrameStream stream;
    stream.file = file;
    stream.channels = info.channels;
    stream.frames = info.frames;
    stream.position = first;
    // A start at or past the end needs no seek, since nothing will be read; a negative one seeks
    // to frame 0.
    if (first >= 0 && first < info.frames && sf_seek(file, first, SEEK_SET) != first) {
        stream.failed = true;
    } else if (first <= 0 && info.frames > 0 && sf_seek(file, 0, SEEK_SET) != 0) {
        stream.failed = true;
    }
    return stream;
}

bool next_frames(FrameStream* stream, std::int64_t count, float* out)
{
    const std::int64_t channels = stream->channels;
    std::memset(out, 0, static_cast<std::size_t>(count * channels) * sizeof(float));
    if (stream->failed) {
        return false;
    }
    std::int64_t done = 0;
    if (stream->position < 0) {
        // At position -3 with a count of 5, three frames stay zero and two are read from frame 0.
        done = std::min(count, -stream->position);  // before the start: 0
    }
    const std::int64_t from = stream->position + done;
    const std::int64_t readable = std::max<std::int64_t>(0, std::min(count - done, stream->frames - from));
    if (readable > 0) {
        float* into = out + done * channels;
        const sf_count_t got = sf_readf_float(stream->file, into, readable);
        if (got != readable) {
            // libsndfile's own count may be more than the file holds: a short
            // read without an error is the file's end.
            if (sf_error(stream->file) != SF_ERR_NO_ERROR || got < 0) {
                stream->failed = true;
                return false;
            }
            // Shortening the stream makes later calls pad with zeros.
            stream->frames = from + std::max<sf_count_t>(got, 0);
        }
        // What is no number (NaN, infinity in a float file) counts as 0.
        for (std::int64_t i = 0; i < std::max<sf_count_t>(got, 0) * channels; ++i) {
            if (!std::isfinite(into[i])) {
                into[i] = 0.0f;
            }
        }
    }
    stream->position += count;
    return true;
}
