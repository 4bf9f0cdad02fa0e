/*
 * Hands every caller the same mutex, constructed on first use.
 */
#include "tool/sndfile_lock.h"

std::mutex& sndfile_open_lock()
{
    static std::mutex lock;
    return lock;
}
