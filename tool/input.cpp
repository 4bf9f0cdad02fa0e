#include "tool/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool is_stream(int fd)
{
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return false;
    }
    return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

}  // namespace

const char* temporary_folder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder == nullptr || folder[0] == '\0' ? "/tmp" : folder;
}

int open_temporary_file()
{
    const char* folder = temporary_folder();
    const int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return fd;
    }
    // A file system without O_TMPFILE: make a named file and unlink it.
    std::string name = std::string(folder) + "/spectcmp-XXXXXX";
    const int named = mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) {
        unlink(name.c_str());
    }
    return named;
}

namespace {

Input failed(const char* path, int error) { return Input{path, -1, error}; }

}  // namespace

Input temporary_copy_failed(const char* path, int error)
{
    const char* tmpdir = std::getenv("TMPDIR");
    const bool named = tmpdir != nullptr && tmpdir[0] != '\0';
    Input input = failed(path, error);
    input.reason = std::string("System error : cannot copy the stream into ") +
                   (named ? "TMPDIR '" + std::string(tmpdir) + "'" : std::string("/tmp (TMPDIR is not set)")) +
                   ": " + std::strerror(error) + ".";
    return input;
}

int copy_stream(int from, int to, const StopRequest* stop, bool* writing)
{
    if (writing != nullptr) {
        *writing = false;
    }
    static thread_local char buffer[1 << 16];
    for (;;) {
        // A signal that ends a blocking read early (EINTR) comes back here.
        if (stop_requested(stop)) {
            return ECANCELED;
        }
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got == 0) {
            return 0;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (writing != nullptr) {
                    *writing = true;
                }
                return errno;
            }
            done += put;
        }
    }
}

int open_for_pinning(const char* path, const StopRequest* stop)
{
    if (std::strcmp(path, "-") == 0) {
        return fcntl(0, F_DUPFD_CLOEXEC, 3);
    }
    for (;;) {
        if (stop_requested(stop)) {
            errno = ECANCELED;
            return -1;
        }
        // Opening a FIFO waits for its writer; a signal ends the wait early.
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR) {
            return fd;
        }
    }
}

bool stream_identity(const char* path, StreamId* id)
{
    struct stat info {};
    const int got = std::strcmp(path, "-") == 0 ? fstat(0, &info) : stat(path, &info);
    if (got != 0 || !(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
        return false;
    }
    *id = StreamId{info.st_dev, info.st_ino};
    return true;
}

Input pin_input(const char* path, const StopRequest* stop)
{
    const int fd = open_for_pinning(path, stop);
    if (fd < 0) {
        return failed(path, errno);
    }
    if (!is_stream(fd)) {
        return Input{path, fd, 0};
    }
    const int copy = open_temporary_file();
    if (copy < 0) {
        const int error = errno;
        close(fd);
        return temporary_copy_failed(path, error);
    }
    bool writing = false;
    const int error = copy_stream(fd, copy, stop, &writing);
    close(fd);
    if (error != 0) {
        close(copy);
        return writing ? temporary_copy_failed(path, error) : failed(path, error);
    }
    return Input{path, copy, 0};
}

Input unpinned_input(const char* path) { return Input{path, -1, 0}; }

void pin_inputs(const char* path_a, const char* path_b, Input inputs[2], const StopRequest* stop)
{
    // Looked at before file A is read: a FIFO or a pipe can be read once,
    // and both sides then read what was pinned.
    StreamId id_a{};
    StreamId id_b{};
    const bool one_stream = stream_identity(path_a, &id_a) && stream_identity(path_b, &id_b) &&
                            id_a.device == id_b.device && id_a.inode == id_b.inode;
    const bool one_input = one_stream || (std::strcmp(path_a, "-") == 0 && std::strcmp(path_b, "-") == 0);
    inputs[0] = pin_input(path_a, stop);
    if (inputs[0].fd < 0) {
        inputs[1] = unpinned_input(path_b);
    } else if (one_input) {
        const int fd = fcntl(inputs[0].fd, F_DUPFD_CLOEXEC, 3);
        inputs[1] = fd >= 0 ? Input{path_b, fd, 0} : failed(path_b, errno);
    } else {
        inputs[1] = pin_input(path_b, stop);
    }
}

int reopen_input(const Input& input)
{
    // A duplicate would share its file position with every other duplicate
    // of the same open file, file A's and file B's alike when they are one
    // input; two libsndfile handles reading at once would move each other's
    // position.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", input.fd);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fd = fcntl(input.fd, F_DUPFD_CLOEXEC, 3);
        if (fd >= 0) {
            lseek(fd, 0, SEEK_SET);  // devices that cannot seek are read as they are
        }
    }
    return fd;
}

void release_input(Input* input)
{
    if (input->fd >= 0) {
        close(input->fd);
        input->fd = -1;
    }
}

void system_error_text(int error, char* text, int size)
{
    std::snprintf(text, static_cast<std::size_t>(size), "System error : %s.", std::strerror(error));
}
