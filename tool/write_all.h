#ifndef SPECTCMP_TOOL_WRITE_ALL_H
#define SPECTCMP_TOOL_WRITE_ALL_H

#include <unistd.h>

#include <cerrno>
#include <cstddef>

// Writes all `size` bytes to the descriptor, again after a signal cut a
// write short; false, with errno set, when a write fails.
inline bool write_all(int fd, const void* bytes, std::size_t size)
{
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t put = write(fd, at, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        at += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

#endif
