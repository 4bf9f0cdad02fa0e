#include "batch/output_lines.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "batch/stop_signals.h"

namespace {

// How often a thread that waits in write() is signalled again once it is
// given up (a signal that came just before the call ended nothing), and
// how many times at most.
constexpr auto kWakeEvery = std::chrono::milliseconds(50);
constexpr int kMostWakes = 100;

}  // namespace

struct OutputLines::State {
    int fd = 1;
    std::mutex lock;
    std::condition_variable changed;
    std::string pending;    // handed over, not yet taken by the thread
    bool closing = false;   // finish was called: nothing more comes
    bool give_up = false;   // the thread is to write no more
    bool ended = false;     // the thread has returned
    int error = 0;          // the errno of the write that failed, or 0
};

namespace {

void write_all(std::shared_ptr<OutputLines::State> s)
{
    std::unique_lock<std::mutex> hold(s->lock);
    std::string text;
    for (;;) {
        s->changed.wait(hold, [&s] { return s->give_up || s->closing || !s->pending.empty(); });
        if (s->give_up || s->pending.empty()) {
            break;  // given up, or closing with everything written
        }
        text.clear();
        text.swap(s->pending);
        hold.unlock();
        std::size_t done = 0;
        int error = 0;
        bool given_up = false;
        while (done < text.size() && error == 0 && !given_up) {
            const ssize_t put = write(s->fd, text.data() + done, text.size() - done);
            if (put > 0) {
                done += static_cast<std::size_t>(put);
            } else if (put < 0 && errno != EINTR) {
                error = errno;
            }
            const std::lock_guard<std::mutex> look(s->lock);
            given_up = s->give_up;
        }
        hold.lock();
        if (error != 0) {
            s->error = error;
            s->pending.clear();
            if (error == EPIPE) {
                stop_for_lost_output();
            }
            break;
        }
        if (given_up && done < text.size()) {
            break;
        }
    }
    s->ended = true;
    s->changed.notify_all();
}

}  // namespace

OutputLines::OutputLines(int fd) : state_(std::make_shared<State>())
{
    state_->fd = fd;
    const StopSignalsBlocked blocked;  // the signals come to the run's own thread
    thread_ = std::thread(write_all, state_);
}

OutputLines::~OutputLines()
{
    if (!finished_) {
        std::string why;
        finish(std::chrono::milliseconds(0), &why);
    }
}

void OutputLines::add(const std::string& text)
{
    const std::lock_guard<std::mutex> hold(state_->lock);
    if (state_->error != 0 || state_->give_up) {
        return;
    }
    state_->pending += text;
    state_->changed.notify_all();
}

bool OutputLines::finish(std::chrono::milliseconds grace, std::string* why)
{
    finished_ = true;
    State* s = state_.get();
    std::unique_lock<std::mutex> hold(s->lock);
    s->closing = true;
    s->changed.notify_all();
    bool stopping = false;
    std::chrono::steady_clock::time_point give_up_at{};
    while (!s->ended) {
        if (!stopping && run_stop_requested()) {
            stopping = true;
            give_up_at = std::chrono::steady_clock::now() + grace;
        }
        if (stopping && std::chrono::steady_clock::now() >= give_up_at) {
            break;
        }
        s->changed.wait_for(hold, kWakeEvery);
    }
    const bool left = !s->ended;
    if (left) {
        // The reader took nothing more in time: the thread's write is ended
        // by a signal, sent again until the thread sees it.
        s->give_up = true;
        s->pending.clear();
        for (int i = 0; i < kMostWakes && !s->ended; ++i) {
            pthread_kill(thread_.native_handle(), SIGURG);
            s->changed.wait_for(hold, kWakeEvery);
        }
    }
    const bool ended = s->ended;
    const int error = s->error;
    hold.unlock();
    if (ended) {
        thread_.join();
    } else {
        thread_.detach();  // it holds its own share of the state
    }
    if (error != 0) {
        *why = std::strerror(error);
        return false;
    }
    if (left) {
        char text[96];
        std::snprintf(text, sizeof text, "its reader did not take the rest within %.0f s of the stop",
                      grace.count() / 1000.0);
        *why = text;
        return false;
    }
    return true;
}
