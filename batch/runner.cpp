#include "batch/runner.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "batch/run_case.h"

namespace {

// Everything the workers share.
struct Pool {
    const std::vector<BatchCase>* cases;
    const std::vector<std::size_t>* selected;
    const std::vector<std::string>* log_paths;
    std::vector<CaseResult>* results;
    FinishedHook hook;
    Progress* progress;
    std::atomic<std::size_t> next{0};
    std::mutex lock;  // the hook, the progress line, `finished`
    std::condition_variable all_done;
    std::size_t finished = 0;
    bool draw_plots = false;
};

void work(Pool* pool)
{
    const std::size_t count = pool->selected->size();
    for (;;) {
        const std::size_t slot = pool->next.fetch_add(1);
        if (slot >= count) {
            return;
        }
        const std::size_t position = (*pool->selected)[slot];
        const std::string& log = pool->log_paths->empty() ? std::string() : (*pool->log_paths)[position];
        CaseResult result = run_case((*pool->cases)[position], log, pool->draw_plots);

        const std::lock_guard<std::mutex> hold(pool->lock);
        (*pool->results)[slot] = std::move(result);
        const CaseResult& stored = (*pool->results)[slot];
        if (pool->progress != nullptr) {
            progress_erase(pool->progress);
            ++pool->progress->done;
            pool->progress->failed += stored.status != 0 ? 1 : 0;
        }
        pool->hook.finished(pool->hook.context, slot, stored);
        if (pool->progress != nullptr) {
            progress_draw(pool->progress);
        }
        if (++pool->finished == count) {
            pool->all_done.notify_all();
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

int run_cases(const std::vector<BatchCase>& cases, const std::vector<std::size_t>& selected,
               const std::vector<std::string>& log_paths, int jobs, std::vector<CaseResult>* results,
               const FinishedHook& hook, Progress* progress, bool draw_plots)
{
    results->assign(selected.size(), CaseResult{});
    Pool pool;
    pool.cases = &cases;
    pool.selected = &selected;
    pool.log_paths = &log_paths;
    pool.results = results;
    pool.hook = hook;
    pool.progress = progress;
    pool.draw_plots = draw_plots;
    if (progress != nullptr) {
        const std::lock_guard<std::mutex> hold(pool.lock);
        progress_draw(progress);
    }

    const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(jobs < 1 ? 1 : jobs), selected.size());
    std::vector<std::thread> workers;
    workers.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) {
        try {
            workers.emplace_back(work, &pool);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones running take every pair
        }
    }
    if (workers.empty()) {
        work(&pool);
    }
    // The progress line's clock moves on while long pairs run.
    if (progress != nullptr) {
        std::unique_lock<std::mutex> hold(pool.lock);
        while (pool.finished < selected.size()) {
            if (!pool.all_done.wait_for(hold, std::chrono::milliseconds(500),
                                        [&pool, &selected] { return pool.finished == selected.size(); })) {
                progress_draw(progress);
            }
        }
        progress_erase(progress);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return selected.empty() ? 0 : workers.empty() ? 1 : static_cast<int>(workers.size());
}
