/*
 * Gives each read-once input of the selected pairs a slot in one vector, then hands out
 * descriptors on a single copy of its data. find_shared_inputs must run first: it fills the slots
 * and their user counts, and as the vector does not grow after that, references to its elements
 * stay valid while pairs run. Acquiring and releasing work on a slot under one mutex; the busy
 * flag covers the stretch where one pair copies with the mutex dropped.
 */
#include "batch/shared_inputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <unordered_map>
#include <utility>

namespace {

// How often a pair waiting for another's pinning looks at its stop request.
constexpr auto kWaitStep = std::chrono::milliseconds(50);

void close_stream(SharedStream* s)
{
    for (int* fd : {&s->source, &s->copy}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

}  // namespace

void find_shared_inputs(const std::vector<BatchCase>& cases, const std::vector<std::size_t>& selected,
                        SharedInputs* shared)
{
    shared->stream_a.assign(cases.size(), -1);
    shared->stream_b.assign(cases.size(), -1);
    // A path is looked at once, however many pairs name it, and different paths with the same
    // device and inode end up on the same stream.
    std::unordered_map<std::string, int> of_path;  // -1: not a stream
    std::map<std::pair<dev_t, ino_t>, int> of_identity;
    const auto stream_of = [&](const std::string& path) {
        const auto known = of_path.find(path);
        if (known != of_path.end()) {
            return known->second;
        }
        int index = -1;
        StreamId id{};
        if (stream_identity(path.c_str(), &id)) {
            // The index offered is the one the next slot would get. It is stored only for a new
            // identity, and the slot is then added at once, so map and vector stay in step.
            const auto found = of_identity.try_emplace({id.device, id.inode}, static_cast<int>(shared->streams.size()));
            if (found.second) {
                shared->streams.emplace_back();
            }
            index = found.first->second;
        }
        of_path.emplace(path, index);
        return index;
    };
    for (const std::size_t position : selected) {
        const BatchCase& pair = cases[position];
        if (pair.missing_b) {
            continue;  // not compared
        }
        for (const bool a : {true, false}) {
            const int index = stream_of(a ? pair.path_a : pair.path_b);
            (a ? shared->stream_a : shared->stream_b)[position] = index;
            // Sides are counted, not pairs: a pair naming one FIFO as both A and B adds 2 and
            // needs two releases.
            if (index >= 0) {
                ++shared->streams[static_cast<std::size_t>(index)].users;
            }
        }
    }
}

Input acquire_shared_input(SharedInputs* shared, int stream, const char* path, const StopRequest* stop)
{
    SharedStream& s = shared->streams[static_cast<std::size_t>(stream)];
    std::unique_lock<std::mutex> hold(shared->lock);
    for (;;) {
        if (s.done) {
            // The caller gets a descriptor of its own, so closing it leaves the shared copy open;
            // the minimum of 3 keeps it clear of the standard streams.
            const int fd = fcntl(s.copy, F_DUPFD_CLOEXEC, 3);
            return fd >= 0 ? Input{path, fd, 0} : Input{path, -1, errno};
        }
        if (s.error != 0) {
            return s.copy_failed ? temporary_copy_failed(path, s.error) : Input{path, -1, s.error};
        }
        if (stop_requested(stop)) {
            return Input{path, -1, ECANCELED};
        }
        if (!s.busy) {
            break;
        }
        // A stop request does not notify this condition variable, hence the timeout; after each
        // wake the whole state is looked at again.
        shared->changed.wait_for(hold, kWaitStep);
    }
    // This pair pins it, outside the lock; the fields are its own meanwhile.
    s.busy = true;
    hold.unlock();
    int error = 0;
    bool copying = false;  // the failure is the temporary copy's
    // A stopped pinning leaves both descriptors in the slot, so only what is absent is opened
    // here.
    if (s.source < 0) {
        s.source = open_for_pinning(path, stop);
        error = s.source < 0 ? errno : 0;
    }
    if (error == 0 && s.copy < 0) {
        s.copy = open_temporary_file();
        error = s.copy < 0 ? errno : 0;
        copying = error != 0;
    }
    if (error == 0) {
        error = copy_stream(s.source, s.copy, stop, &copying);
    }
    hold.lock();
    s.busy = false;
    if (error == 0) {
        close(s.source);
        s.source = -1;
        // A real failure is recorded, so later pairs fail at once without another try. ECANCELED
        // is not, because it concerns this pair's stop request alone.
        s.done = true;
    } else if (error != ECANCELED) {
        s.error = error;
        s.copy_failed = copying;
        close_stream(&s);
    }
    // Stopped: what was read stays in the copy, and the input open.
    shared->changed.notify_all();
    if (error == ECANCELED) {
        return Input{path, -1, ECANCELED};
    }
    if (error != 0) {
        return copying ? temporary_copy_failed(path, error) : Input{path, -1, error};
    }
    const int fd = fcntl(s.copy, F_DUPFD_CLOEXEC, 3);
    return fd >= 0 ? Input{path, fd, 0} : Input{path, -1, errno};
}

void release_shared_input(SharedInputs* shared, int stream)
{
    const std::lock_guard<std::mutex> hold(shared->lock);
    SharedStream& s = shared->streams[static_cast<std::size_t>(stream)];
    // The test for zero keeps the unsigned count from wrapping, and a busy slot is left alone
    // because its descriptors are in use outside the lock.
    if (s.users > 0 && --s.users == 0 && !s.busy) {
        close_stream(&s);
    }
}

void close_shared_inputs(SharedInputs* shared)
{
    const std::lock_guard<std::mutex> hold(shared->lock);
    for (SharedStream& s : shared->streams) {
        if (!s.busy) {
            close_stream(&s);
        }
    }
}
