#include "tool/source.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "tool/sndfile_lock.h"

void close_source(Source* source)
{
    if (source->file != nullptr) {
        sf_close(source->file);
        source->file = nullptr;
    }
}

namespace {

// The open error event, and its reason in `why`.
void open_error(const EventSink& sink, int drop, const char* path, const std::string& reason, std::string* why)
{
    *why = reason;
    AttemptEvent event{};
    event.kind = kEventOpenError;
    event.drop = drop;
    event.path = path;
    event.reason = why->c_str();
    sink.receive(sink.context, event);
}

// The name libsndfile takes a file's kind from, when nothing in the file
// says it: the input's last path component, when it has an extension; ""
// when it has none (or is standard input).
std::string name_of(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const std::string name = slash != nullptr ? slash + 1 : path;
    return name.find('.') == std::string::npos || name.size() > 255 ? std::string() : name;
}

// libsndfile opened by the name of the input, as sf_open of its path would
// be, but on the pinned input: a symbolic link of that name in a folder of
// its own in the temporary folder points to the pinned descriptor through
// /proc/self/fd, and both are gone when sf_open returns. Null when it
// cannot be opened so, with libsndfile's reason in `reason` unless the
// link could not be made or followed (then `reason` is left as it is).
SNDFILE* open_by_name(const Input& input, const std::string& name, SF_INFO* info, char* reason, int size)
{
    std::string folder = std::string(temporary_folder()) + "/spectcmp-name-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        return nullptr;
    }
    const std::string link = folder + "/" + name;
    char target[64];
    std::snprintf(target, sizeof target, "/proc/self/fd/%d", input.fd);
    SNDFILE* file = nullptr;
    if (symlink(target, link.c_str()) == 0) {
        const std::lock_guard<std::mutex> hold(sndfile_open_lock());
        std::memset(info, 0, sizeof *info);
        file = sf_open(link.c_str(), SFM_READ, info);
        if (file == nullptr && sf_error(nullptr) != SF_ERR_SYSTEM) {
            std::snprintf(reason, static_cast<std::size_t>(size), "%s", sf_strerror(nullptr));
        }
        unlink(link.c_str());
    }
    rmdir(folder.c_str());
    return file;
}

// A libsndfile handle on the pinned input, reading it from its first byte
// (libsndfile takes a descriptor's offset as the start of the file), or
// null after reporting why it cannot be opened.
SNDFILE* open_file(const Input& input, SF_INFO* info, int drop, const EventSink& sink, std::string* why)
{
    std::memset(info, 0, sizeof *info);
    if (input.fd < 0) {
        char reason[256];
        system_error_text(input.error, reason, sizeof reason);
        open_error(sink, drop, input.path, input.reason.empty() ? reason : input.reason, why);
        return nullptr;
    }
    // libsndfile closes the descriptor of a failed open whatever it is told,
    // so it gets one of its own, closed with the handle, with its own file
    // position from the start (libsndfile takes a descriptor's position as
    // the start of the file).
    const int fd = reopen_input(input);
    if (fd < 0) {
        char reason[256];
        system_error_text(errno, reason, sizeof reason);
        open_error(sink, drop, input.path, reason, why);
        return nullptr;
    }
    // libsndfile keeps the error of a failed open in one value for the whole
    // process: open and read it under one lock, so that attempts running at
    // once on other threads never report each other's errors.
    char reason[256] = "";
    SNDFILE* file = nullptr;
    bool unrecognised = false;
    {
        const std::lock_guard<std::mutex> hold(sndfile_open_lock());
        file = sf_open_fd(fd, SFM_READ, info, SF_TRUE);
        if (file == nullptr) {
            unrecognised = sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT;
            std::snprintf(reason, sizeof reason, "%s", sf_strerror(nullptr));
        }
    }
    // A file without a header that libsndfile knows (raw VOX, GSM, u-law)
    // is known by its name's extension alone, which a descriptor lacks.
    const std::string name = unrecognised ? name_of(input.path) : std::string();
    if (!name.empty()) {
        file = open_by_name(input, name, info, reason, sizeof reason);
    }
    if (file == nullptr) {
        open_error(sink, drop, input.path, reason, why);
    }
    return file;
}

}  // namespace

Source open_source(const Input& input, int drop, const EventSink& sink, std::string* why)
{
    Source source;
    source.path = input.path;
    if (input.memory != nullptr) {
        source.memory = input.memory;
        return source;
    }
    source.file = open_file(input, &source.info, drop, sink, why);
    return source;
}

InputFacts source_facts(const Source& source)
{
    if (source.memory != nullptr) {
        return memory_sound_facts(*source.memory);
    }
    const SF_INFO& info = source.info;
    return InputFacts{info.format, info.samplerate, info.channels, info.frames};
}

void skip_values(const Source& b, int drop)
{
    if (b.file == nullptr) {
        return;  // in memory: the reader starts after them (memory_sound_skipped)
    }
    for (int i = 0; i < drop; ++i) {
        block_reader_skip_one(b.file, b.info);
    }
}

void start_reader(BlockReader* reader, const Source& source, std::size_t first, bool bulk)
{
    if (source.memory != nullptr) {
        block_reader_init_memory(reader, source.memory, first, bulk);
    } else {
        block_reader_init(reader, source.file, source.info, bulk);
    }
}

