#include "levels/frames.h"

#include <algorithm>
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
        done = std::min(count, -stream->position);  // before the start: 0
    }
    const std::int64_t from = stream->position + done;
    const std::int64_t readable = std::max<std::int64_t>(0, std::min(count - done, stream->frames - from));
    if (readable > 0) {
        const sf_count_t got = sf_readf_float(stream->file, out + done * channels, readable);
        if (got != readable) {
            stream->failed = true;
            return false;
        }
    }
    stream->position += count;
    return true;
}
