#ifndef SPECTCMP_BATCH_SHARED_INPUTS_H
#define SPECTCMP_BATCH_SHARED_INPUTS_H

// The inputs of a run that can be read only once: FIFOs and sockets
// (standard input too, named /dev/stdin, when it is a pipe), told apart by
// device and inode. Each is pinned once, by the first pair that needs it,
// into one copy that every pair naming it reads (as file A, file B or
// both), so that its data is never split between pairs. A pair that waits
// for another's pinning still sees its own stop request; a pinning that is
// stopped keeps what it has copied, and the next pair that needs the input
// goes on from there. The copy is closed once the last pair naming it has
// ended.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "batch/batch_case.h"
#include "tool/input.h"
#include "tool/stop_request.h"

struct SharedStream {
    int source = -1;        // the input, open, while it is being copied
    int copy = -1;          // the copy, an unlinked temporary file
    bool busy = false;      // a pair is pinning it
    bool done = false;      // the copy is whole
    int error = 0;          // the pinning failed: its errno
    bool copy_failed = false;  // ... in making or writing the temporary copy
    std::size_t users = 0;  // pairs' sides that name it and have not ended
};

struct SharedInputs {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<SharedStream> streams;
    std::vector<int> stream_a;  // for each pair of the suite, its file A's stream, or -1
    std::vector<int> stream_b;
};

// Finds the FIFOs and sockets among the files of the pairs `selected`
// (looked at, not opened).
void find_shared_inputs(const std::vector<BatchCase>& cases, const std::vector<std::size_t>& selected,
                        SharedInputs* shared);

// The pinned input `stream`, named `path` by this pair: a descriptor of its
// own on the one copy, pinned first when no pair has. On failure `fd` is -1
// and `error` says why (ECANCELED when `stop` was requested first).
Input acquire_shared_input(SharedInputs* shared, int stream, const char* path, const StopRequest* stop);

// A pair's side that names `stream` has ended (whether it was acquired or
// not); the last one closes the copy.
void release_shared_input(SharedInputs* shared, int stream);

// Closes every copy still open.
void close_shared_inputs(SharedInputs* shared);

#endif
