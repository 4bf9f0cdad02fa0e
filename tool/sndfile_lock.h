#ifndef SPECTCMP_TOOL_SNDFILE_LOCK_H
#define SPECTCMP_TOOL_SNDFILE_LOCK_H

#include <mutex>

// libsndfile keeps the error of the latest open in one value for the whole
// process, and every sf_open_fd (a successful one too, for reading or for
// writing) sets it. Every open in the library happens under this one lock,
// with the error read before it is let go, so that opens running at once
// on other threads never report each other's errors.
std::mutex& sndfile_open_lock();

#endif
