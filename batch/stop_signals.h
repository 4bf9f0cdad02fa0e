#ifndef SPECTCMP_BATCH_STOP_SIGNALS_H
#define SPECTCMP_BATCH_STOP_SIGNALS_H

// The signals of a run. SIGINT, SIGTERM and SIGHUP, once caught, stop it:
// no pair is started any more, the running ones are ended, and the reports
// of what finished are written before the program exits with 128 + the
// signal's number. A standard output that its reader closed stops a run
// the same way (stop_for_lost_output), without a signal: SIGPIPE is
// ignored by the runs that write lines, so that a write fails with EPIPE. SIGURG, sent to one thread, ends a blocking call of that thread
// (the open or a read of a FIFO) early, with EINTR: its handler does
// nothing and is installed without SA_RESTART. (SIGURG's own action is to
// be ignored, so nothing else sends it to a program that has not asked.)

#include <pthread.h>
#include <signal.h>

#include "tool/stop_request.h"

// Installs the handlers of SIGINT, SIGTERM and SIGHUP (with SA_RESTART: a
// caught signal ends no call; SIGHUP only where it was not ignored, as
// nohup leaves it) and of SIGURG.
void catch_stop_signals();

// The first of SIGINT, SIGTERM and SIGHUP caught since, or 0.
int caught_stop_signal();

// "SIGINT", "SIGTERM" or "SIGHUP"; "a signal" for any other.
const char* stop_signal_name(int signal);

// Stops the run as a stop signal does: standard output can no longer be
// written (its reader is gone).
void stop_for_lost_output();

// Whether a stop signal was caught or stop_for_lost_output called.
bool run_stop_requested();

// Set once either happens: the stop request of a pair run on the thread
// that catches the signals.
const StopRequest* stop_signal_request();

// Sends SIGURG to `thread`.
void wake_thread(pthread_t thread);

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread while it lives, so that
// the threads it starts inherit the block and the signals reach the
// thread that called catch_stop_signals; the old mask is put back when it
// goes.
class StopSignalsBlocked {
public:
    StopSignalsBlocked();
    ~StopSignalsBlocked();
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t old_;
};

#endif
