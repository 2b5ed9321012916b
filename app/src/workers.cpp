/*
 * Keeps one replaceable body per Worker slot in a mutex-guarded array and runs the bodies on
 * threads grouped in WorkerThreads. Each thread flags its worker as running in shared state,
 * clears the flag when its body returns and wakes waiters through a condition variable. waitAll
 * joins the threads only when every flag has cleared within the timeout. Otherwise they stay
 * attached until the destructor detaches them.
 */
#include "kavrel/app/workers.h"

#include "worker_threads.h"

#include "kavrel/os/diag.h"

#include <array>

namespace kavrel::app {

std::string_view workerName(Worker w) {
    switch (w) {
    case Worker::MousePresenceWatcher: return "MousePresenceWatcher";
    case Worker::KeyboardPresenceWatcher: return "KeyboardPresenceWatcher";
    case Worker::PadPresenceWatcher: return "PadPresenceWatcher";
    case Worker::MouseConsumerThread: return "MouseConsumerThread";
    case Worker::KeyboardConsumerThread: return "KeyboardConsumerThread";
    case Worker::PadConsumerThread: return "PadConsumerThread";
    case Worker::KeyboardLightingThread: return "KeyboardLightingThread";
    case Worker::MouseLightingThread: return "MouseLightingThread";
    case Worker::PadLightingThread: return "PadLightingThread";
    case Worker::SyncLightingThread: return "SyncLightingThread";
    case Worker::MouseDeviceLinkWatcher: return "MouseDeviceLinkWatcher";
    case Worker::MouseKeyLinkWatcher: return "MouseKeyLinkWatcher";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

namespace {
std::mutex bodiesMutex;
// The array is created on first use; bodiesMutex guards every access to it.
std::array<WorkerBody, kWorkerCount>& bodies() {
    static std::array<WorkerBody, kWorkerCount> b;
    return b;
}
} // namespace

void setWorkerBody(Worker w, WorkerBody body) {
    std::lock_guard lock(bodiesMutex);
    bodies()[static_cast<std::size_t>(w)] = std::move(body);
}

WorkerBody workerBody(Worker w) {
    std::lock_guard lock(bodiesMutex);
    // Returns a copy, so the caller can run the body without holding the lock.
    return bodies()[static_cast<std::size_t>(w)];
}

WorkerThreads::~WorkerThreads() {
    // Threads still running after the wait are left to the process exit.
    for (auto& t : threads_)
        if (t.joinable())
            t.detach();
}

void WorkerThreads::start(Worker w, WorkerBody body, WorkerStart start) {
    // The thread captures its own copy of state_ rather than this, so it never reaches back into
    // the WorkerThreads object.
    auto state = state_;
    const auto index = static_cast<std::size_t>(w);
    {
        std::lock_guard lock(state->m);
        // The flag is set before the thread exists, so isRunning and waitAll see the worker as
        // running at once.
        state->running[index] = true;
    }
    threads_.emplace_back([state, index, body = std::move(body), start] {
        body(start);
        {
            std::lock_guard lock(state->m);
            state->running[index] = false;
        }
        // Notified after the flag is cleared under the lock, so a waiter rechecking its predicate
        // sees the new value.
        state->cv.notify_all();
    });
}

StopOutcome WorkerThreads::waitAll(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->m);
    // The predicate holds only when no flag is set; a spurious wake-up simply rechecks it.
    const bool ended = state_->cv.wait_for(lock, timeout, [this] {
        for (bool r : state_->running)
            if (r)
                return false;
        return true;
    });
    lock.unlock();
    // On timeout the threads are neither joined nor cleared, and a later waitAll can try again.
    if (ended) {
        for (auto& t : threads_)
            if (t.joinable())
                t.join();
        threads_.clear();
        return StopOutcome::AllEnded;
    }
    return StopOutcome::TimedOut;
}

bool WorkerThreads::isRunning(Worker w) const {
    std::lock_guard lock(state_->m);
    return state_->running[static_cast<std::size_t>(w)];
}

} // namespace kavrel::app
