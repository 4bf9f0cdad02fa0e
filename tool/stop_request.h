#ifndef SPECTCMP_TOOL_STOP_REQUEST_H
#define SPECTCMP_TOOL_STOP_REQUEST_H

// A request, from another thread, to end a running comparison early. The
// comparison looks at it between runs of blocks (where a reader needs more
// values), between attempts, and between reads of an input being pinned;
// never per value. A call that blocks (the open or a read of a FIFO with
// no writer) is ended by a signal sent to the comparing thread, caught by a
// handler installed without SA_RESTART: the call fails with EINTR, and the
// loop around it sees the request. A null pointer is never set.

#include <atomic>

using StopRequest = std::atomic<bool>;

inline bool stop_requested(const StopRequest* stop)
{
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

#endif
