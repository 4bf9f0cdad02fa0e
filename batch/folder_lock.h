#ifndef SPECTCMP_BATCH_FOLDER_LOCK_H
#define SPECTCMP_BATCH_FOLDER_LOCK_H

// One writer per report folder: a run or a merge that writes a --report
// folder holds an exclusive lock on the folder itself (flock on its
// descriptor, so that no file is added to it) from before it touches
// anything there until it ends; a second writer is refused at once.

#include <string>

struct FolderLock {
    int fd = -1;
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();
};

// Makes the folder `dir` when it is not there, and takes its lock; false,
// with `error` saying why, when it cannot be made or another process holds
// the lock.
bool lock_folder(const std::string& dir, FolderLock* lock, std::string* error);

#endif
