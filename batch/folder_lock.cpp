/*
 * Makes or opens a folder and takes its flock without waiting; the descriptor passes to the
 * caller's FolderLock only on success, and its destructor then ends the lock.
 */
#include "batch/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FolderLock::~FolderLock()
{
    if (fd >= 0) {
        close(fd);  // the lock goes with the descriptor
    }
}

bool lock_folder(const std::string& dir, FolderLock* lock, std::string* error)
{
    // EEXIST also comes back when a plain file has this name; O_DIRECTORY makes the open below
    // refuse that.
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        *error = "cannot make the folder '" + dir + "': " + std::strerror(errno);
        return false;
    }
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open the folder '" + dir + "': " + std::strerror(errno);
        return false;
    }
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        // Kept before close, which may change errno, because the message is chosen from it.
        const int problem = errno;
        close(fd);
        *error = problem == EWOULDBLOCK
                     ? "the report folder '" + dir + "' is being written by another spectcmp-batch: one writer at a time"
                     : "cannot lock the folder '" + dir + "': " + std::strerror(problem);
        return false;
    }
    lock->fd = fd;
    return true;
}
