/*
 * Runs a callable on a QThread made by the first start() and kept after it finishes, so each
 * object does one piece of work.
 */
#include "base/worker_thread.h"

#include <QThread>

namespace tarvik {

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() { wait(); }

void WorkerThread::start(std::function<void()> work)
{
    if (thread_)
        return;
    thread_.reset(QThread::create(std::move(work)));
    thread_->start();
}

bool WorkerThread::running() const { return thread_ && !thread_->isFinished(); }

void WorkerThread::wait()
{
    if (thread_)
        thread_->wait();
}

} // namespace tarvik
