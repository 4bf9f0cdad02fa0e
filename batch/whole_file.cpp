/*
 * Reads a file or an open descriptor into a string: read_whole picks the descriptor, read_to_end
 * drains it in blocks of up to 64 KiB.
 */
#include "batch/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool read_to_end(int fd, std::string* text, std::string* error)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // Only 0 ends the input; a short block, as from a pipe, does not.
        if (got == 0) {
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *error = std::strerror(errno);
            return false;
        }
        // Blocks appended before a failing read stay in `text`.
        text->append(buffer, static_cast<std::size_t>(got));
    }
}

bool read_whole(const std::string& path, std::string* text, std::string* error)
{
    if (path == "-") {
        return read_to_end(0, text, error);
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    const bool read_all = read_to_end(fd, text, error);
    // Any error text is already copied, so close may change errno.
    close(fd);
    return read_all;
}
