#ifndef SPECTCMP_BATCH_STOP_SIGNALS_H
#define SPECTCMP_BATCH_STOP_SIGNALS_H

// The signals of a run. SIGINT and SIGTERM, once caught, stop it: no pair
// is started any more, the running ones are ended, and the reports of what
// finished are written before the program exits with 128 + the signal's
// number. SIGURG, sent to one thread, ends a blocking call of that thread
// (the open or a read of a FIFO) early, with EINTR: its handler does
// nothing and is installed without SA_RESTART. (SIGURG's own action is to
// be ignored, so nothing else sends it to a program that has not asked.)

#include <pthread.h>
#include <signal.h>

#include "tool/stop_request.h"

// Installs the handlers of SIGINT and SIGTERM (with SA_RESTART: a caught
// signal ends no call) and of SIGURG.
void catch_stop_signals();

// The first of SIGINT and SIGTERM caught since, or 0.
int caught_stop_signal();

// Set once one of them is caught: the stop request of a pair run on the
// thread that catches them.
const StopRequest* stop_signal_request();

// Sends SIGURG to `thread`.
void wake_thread(pthread_t thread);

// Blocks SIGINT and SIGTERM in the calling thread while it lives, so that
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
