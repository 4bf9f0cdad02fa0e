#ifndef SPECTCMP_BATCH_OUTPUT_LINES_H
#define SPECTCMP_BATCH_OUTPUT_LINES_H

// The lines a run writes on standard output, written by a thread of their
// own: a pair's line is handed over and never waited for, so that a reader
// that stops reading holds up no pair, nor the stop signals, nor the
// reports. The lines wait in memory until the reader takes them. A reader
// that closed its end (EPIPE) stops the run (stop_for_lost_output); any
// other failed write ends the writing, and the run goes on.

#include <chrono>
#include <memory>
#include <string>
#include <thread>

class OutputLines {
public:
    // Starts the writing thread, with the stop signals blocked in it, for
    // the descriptor `fd`; catch_stop_signals must have been called (its
    // SIGURG ends a write that waits).
    explicit OutputLines(int fd);
    ~OutputLines();
    OutputLines(const OutputLines&) = delete;
    OutputLines& operator=(const OutputLines&) = delete;

    // Hands `text` over; it is dropped once writing has failed.
    void add(const std::string& text);

    // Waits until every text handed over is written, and ends the thread.
    // Once a stop was requested (run_stop_requested), it waits no longer
    // than `grace`: what the reader did not take by then is left. False,
    // with `why` saying why, when something was not written.
    bool finish(std::chrono::milliseconds grace, std::string* why);

    struct State;

private:
    std::shared_ptr<State> state_;  // shared with the thread, which may be left waiting
    std::thread thread_;
    bool finished_ = false;
};

#endif
