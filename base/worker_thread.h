#pragma once

// One piece of work on a thread of its own, with a stop request the work checks. The
// jobs that own one wait for it in their destructors, so the work never outlives what it
// reads.

#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace tarvik {

class WorkerThread {
public:
    WorkerThread();
    // Waits for the work to end; request_stop() first to hurry it.
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Runs `work` on a new thread; a second call does nothing.
    void start(std::function<void()> work);
    // From any thread.
    void request_stop() { stop_ = true; }
    bool stop_requested() const { return stop_.load(); }
    bool started() const { return thread_ != nullptr; }
    bool running() const;
    void wait();

private:
    std::atomic<bool> stop_{false};
    std::unique_ptr<QThread> thread_;
};

} // namespace tarvik
