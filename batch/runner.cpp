#include "batch/runner.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "batch/run_case.h"
#include "batch/stop_signals.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kIdle = static_cast<std::size_t>(-1);
// How often the calling thread looks at the signals and the timeouts, and
// signals again a thread whose pair is being stopped (a signal that came
// just before the thread entered a blocking call ended nothing).
constexpr auto kLookEvery = std::chrono::milliseconds(100);
constexpr auto kRedrawEvery = std::chrono::milliseconds(500);
// After a stop signal, how long the running pairs have to end.
constexpr auto kStopGrace = std::chrono::milliseconds(4500);

enum StopReason {
    kNotStopped,
    kTimedOut,
    kInterrupted,
};

// One worker thread and the pair it runs.
struct Worker {
    std::thread thread;
    StopRequest stop{false};
    // Under the pool's lock:
    std::size_t slot = kIdle;  // the pair it runs
    Clock::time_point started;
    StopReason reason = kNotStopped;
    Clock::time_point signalled;  // when the thread was last signalled to stop
};

// Everything the workers share.
struct Pool {
    const std::vector<BatchCase>* cases;
    const std::vector<std::size_t>* selected;
    const std::vector<std::string>* log_paths;
    std::vector<CaseResult>* results;
    FinishedHook hook;
    Progress* progress;
    bool draw_plots = false;
    RunLimits limits;
    std::vector<std::unique_ptr<Worker>> workers;
    std::mutex lock;  // everything below, the hook, the progress line, the workers' fields
    std::condition_variable changed;
    std::size_t next = 0;           // the next pair to start
    std::size_t running = 0;        // workers that have not returned
    std::vector<char> finished;     // for each pair: its result is in
    bool stopping = false;          // a stop signal came: no pair is started any more
    bool abandoned = false;         // the run ended without waiting for every worker
};

void work(Pool* pool, Worker* w, const StopRequest* stop)
{
    const std::size_t count = pool->selected->size();
    std::unique_lock<std::mutex> hold(pool->lock);
    for (;;) {
        // A stop signal is seen here too, so that no pair starts after it.
        if (pool->limits.stop_on_signals && run_stop_requested()) {
            pool->stopping = true;
        }
        if (pool->stopping || pool->abandoned || pool->next >= count) {
            break;
        }
        const std::size_t slot = pool->next++;
        w->slot = slot;
        w->started = Clock::now();
        w->reason = kNotStopped;
        w->stop.store(false);
        hold.unlock();

        const std::size_t position = (*pool->selected)[slot];
        const std::string& log = pool->log_paths->empty() ? std::string() : (*pool->log_paths)[position];
        CaseSetting setting;
        setting.stop = stop;
        setting.shared = pool->limits.shared;
        setting.quiet_log = pool->limits.quiet_logs;
        if (setting.shared != nullptr) {
            setting.stream_a = setting.shared->stream_a[position];
            setting.stream_b = setting.shared->stream_b[position];
        }
        CaseResult result = run_case((*pool->cases)[position], log, pool->draw_plots, setting);
        if (pool->limits.spool != nullptr) {
            pool->limits.spool->put(slot, &result);
        }

        hold.lock();
        const StopReason reason = w->reason;
        w->slot = kIdle;
        if (pool->abandoned) {
            break;
        }
        if (result.end == kPairNotRun) {
            if (reason != kTimedOut) {
                (*pool->results)[slot] = not_run_result();
                pool->finished[slot] = 1;
                continue;  // not a finished pair: no line
            }
            result = timed_out_result(std::move(result), pool->limits.timeout);
        }
        (*pool->results)[slot] = std::move(result);
        pool->finished[slot] = 1;
        const CaseResult& stored = (*pool->results)[slot];
        if (pool->progress != nullptr) {
            progress_erase(pool->progress);
            ++pool->progress->done;
            pool->progress->failed += is_success(stored) ? 0 : 1;
        }
        pool->hook.finished(pool->hook.context, slot, stored);
        if (pool->progress != nullptr) {
            progress_draw(pool->progress);
        }
    }
    if (--pool->running == 0) {
        pool->changed.notify_all();
    }
}

void stop_worker(Worker* w, StopReason reason, Clock::time_point now)
{
    w->reason = reason;
    w->stop.store(true);
    w->signalled = now;
    wake_thread(w->thread.native_handle());
}

// The calling thread's part while the workers run: the progress line's
// clock, the timeouts, the stop signals. Returns with the lock held, when
// every worker has returned or the stop's grace has run out.
void watch(Pool* pool, std::unique_lock<std::mutex>* hold)
{
    const int timeout = pool->limits.timeout;
    Clock::time_point redraw = Clock::now() + kRedrawEvery;
    bool interrupted = false;
    Clock::time_point give_up{};
    while (pool->running > 0) {
        Clock::time_point wake = Clock::now() + kLookEvery;
        if (pool->progress != nullptr) {
            wake = std::min(wake, redraw);
        }
        pool->changed.wait_until(*hold, wake);
        if (pool->running == 0) {
            break;
        }
        const Clock::time_point now = Clock::now();
        if (pool->limits.stop_on_signals && !interrupted && run_stop_requested()) {
            interrupted = true;
            pool->stopping = true;
            give_up = now + kStopGrace;
            for (const auto& w : pool->workers) {
                if (w->slot != kIdle && w->reason == kNotStopped) {
                    stop_worker(w.get(), kInterrupted, now);
                }
            }
        }
        for (const auto& w : pool->workers) {
            if (w->slot == kIdle) {
                continue;
            }
            if (w->reason == kNotStopped && timeout > 0 && now - w->started >= std::chrono::seconds(timeout)) {
                stop_worker(w.get(), kTimedOut, now);
            } else if (w->reason != kNotStopped && now - w->signalled >= kLookEvery) {
                w->signalled = now;
                wake_thread(w->thread.native_handle());
            }
        }
        if (interrupted && now >= give_up) {
            pool->abandoned = true;
            return;
        }
        if (pool->progress != nullptr && now >= redraw) {
            progress_draw(pool->progress);
            redraw = now + kRedrawEvery;
        }
    }
}

}  // namespace

int available_processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? static_cast<int>(all) : 1;
}

RunEnd run_cases(const std::vector<BatchCase>& cases, const std::vector<std::size_t>& selected,
                 const std::vector<std::string>& log_paths, int jobs, std::vector<CaseResult>* results,
                 const FinishedHook& hook, Progress* progress, bool draw_plots, const RunLimits& limits)
{
    results->assign(selected.size(), CaseResult{});
    // On the heap: when a worker is left running, the pool stays for it.
    auto pool = std::make_unique<Pool>();
    pool->cases = &cases;
    pool->selected = &selected;
    pool->log_paths = &log_paths;
    pool->results = results;
    pool->hook = hook;
    pool->progress = progress;
    pool->draw_plots = draw_plots;
    pool->limits = limits;
    pool->finished.assign(selected.size(), 0);
    if (progress != nullptr) {
        const std::lock_guard<std::mutex> hold(pool->lock);
        progress_draw(progress);
    }

    const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(jobs < 1 ? 1 : jobs), selected.size());
    {
        // The workers never take a stop signal: it comes to this thread.
        const StopSignalsBlocked blocked;
        const std::lock_guard<std::mutex> hold(pool->lock);
        for (std::size_t i = 0; i < wanted; ++i) {
            auto w = std::make_unique<Worker>();
            try {
                w->thread = std::thread(work, pool.get(), w.get(), &w->stop);
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the ones running take every pair
            }
            pool->workers.push_back(std::move(w));
            ++pool->running;
        }
    }
    RunEnd end;
    end.jobs = selected.empty() ? 0 : pool->workers.empty() ? 1 : static_cast<int>(pool->workers.size());
    if (pool->workers.empty()) {
        // Without a thread of its own, this one runs every pair: a stop
        // signal ends the pair it runs (a blocking call on this thread is
        // resumed after the signal, though), and no timeout is kept.
        Worker w;
        pool->running = 1;
        work(pool.get(), &w, limits.stop_on_signals ? stop_signal_request() : nullptr);
        const std::lock_guard<std::mutex> hold(pool->lock);
        pool->stopping = limits.stop_on_signals && run_stop_requested();
    } else {
        std::unique_lock<std::mutex> hold(pool->lock);
        watch(pool.get(), &hold);
        if (progress != nullptr) {
            progress_erase(progress);
        }
    }
    if (limits.stop_on_signals) {
        end.signal = caught_stop_signal();
    }
    {
        const std::lock_guard<std::mutex> hold(pool->lock);
        end.abandoned = pool->abandoned;
        // What did not finish was not run; nothing at its log's name may
        // look like this run's finished log.
        for (std::size_t slot = 0; slot < selected.size(); ++slot) {
            if (!pool->finished[slot]) {
                (*results)[slot] = not_run_result();
                if (!log_paths.empty()) {
                    unlink(log_paths[selected[slot]].c_str());
                }
            }
        }
    }
    if (end.abandoned) {
        for (const auto& w : pool->workers) {
            w->thread.detach();
        }
        pool.release();  // the threads left running still use it
        return end;
    }
    for (const auto& w : pool->workers) {
        w->thread.join();
    }
    return end;
}

namespace {

constexpr int kDescriptorsPerJob = 6;      // two pinned inputs, libsndfile's two, a log, one to spare
constexpr long kSpareDescriptors = 64;

}  // namespace

int usable_jobs(int wanted)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return wanted;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY) {
        return wanted;
    }
    const long room = (static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 1 << 30)) - kSpareDescriptors) /
                      kDescriptorsPerJob;
    return static_cast<int>(std::max(1L, std::min(static_cast<long>(wanted), room)));
}
