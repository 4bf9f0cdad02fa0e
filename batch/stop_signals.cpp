/*
 * Turns stop signals and a lost standard output into state that the run polls. A handler stores
 * the signal's number and then raises one shared stop request; stop_for_lost_output raises the
 * same request but leaves the number at 0, which is why run_stop_requested checks both sources.
 * While a StopSignalsBlocked lives, threads started by its creator inherit the blocked mask.
 */
#include "batch/stop_signals.h"

#include <signal.h>

#include <atomic>

namespace {

std::atomic<int> caught{0};
std::atomic<bool> output_lost{false};
StopRequest stop_request{false};

void on_stop_signal(int number)
{
    int none = 0;
    // The exchange succeeds only while the number is still 0, so SIGINT followed by SIGTERM stays
    // recorded as SIGINT.
    caught.compare_exchange_strong(none, number);
    stop_request.store(true);
}

void on_wake(int) {}

void install(int number, void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

}  // namespace

void catch_stop_signals()
{
    install(SIGINT, on_stop_signal, SA_RESTART);
    install(SIGTERM, on_stop_signal, SA_RESTART);
    // A hangup that was ignored when the program started (nohup) stays so.
    struct sigaction hangup {};
    // Given a null action, sigaction just reads the current one; if that fails, the handler is
    // installed anyway.
    if (sigaction(SIGHUP, nullptr, &hangup) != 0 || hangup.sa_handler != SIG_IGN) {
        install(SIGHUP, on_stop_signal, SA_RESTART);
    }
    install(SIGURG, on_wake, 0);
}

int caught_stop_signal() { return caught.load(); }

void stop_for_lost_output()
{
    output_lost.store(true);
    stop_request.store(true);
}

bool run_stop_requested() { return caught.load() != 0 || output_lost.load(); }

const StopRequest* stop_signal_request() { return &stop_request; }

void wake_thread(pthread_t thread) { pthread_kill(thread, SIGURG); }

StopSignalsBlocked::StopSignalsBlocked()
{
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &block, &old_);
}

StopSignalsBlocked::~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

const char* stop_signal_name(int signal)
{
    return signal == SIGINT    ? "SIGINT"
           : signal == SIGTERM ? "SIGTERM"
           : signal == SIGHUP  ? "SIGHUP"
                               : "a signal";
}
