/*
 * Runs a LedgerCheck on a worker thread and reports its outcome through finished(). The check is a
 * local of run(); check_ points at it, under check_mutex_, while it exists, so that cancel() can
 * reach it from another thread. A cancel that comes earlier is kept in cancelled_ and handed to
 * the check before it runs.
 */
#include "ui/ledger_check_job.h"

#include <QMetaObject>
#include <QThread>

#include <exception>

namespace tarvik {

LedgerCheckJob::LedgerCheckJob(QString db_file, LedgerReport::Depth depth, QObject *parent)
    : LedgerCheckJob(sql::Address{std::move(db_file), {}}, depth, parent)
{
}

LedgerCheckJob::LedgerCheckJob(sql::Address store, LedgerReport::Depth depth, QObject *parent)
    : QObject(parent), store_(std::move(store)), depth_(depth)
{
    qRegisterMetaType<tarvik::LedgerReport>("tarvik::LedgerReport");
}

LedgerCheckJob::~LedgerCheckJob()
{
    cancel();
    worker_.wait();
}

void LedgerCheckJob::start() { worker_.start([this] { run(); }); }

void LedgerCheckJob::cancel()
{
    std::lock_guard guard(check_mutex_);
    cancelled_ = true;
    if (check_)
        check_->cancel();
}

bool LedgerCheckJob::running() const { return worker_.running(); }

// On the worker thread. The result is posted to this object, which outlives the worker
// (its destructor waits), so the signal is always emitted on the object's own thread.
void LedgerCheckJob::run()
{
    LedgerReport report;
    QString error;
    try {
        LedgerCheck check(store_);
        {
            std::lock_guard guard(check_mutex_);
            if (cancelled_)
                check.cancel();
            check_ = &check;
        }
        // Declared after check, so destroyed before it, also when run() throws: cancel() never
        // finds a pointer to a dead check.
        struct Forget {
            LedgerCheckJob *job;
            ~Forget()
            {
                std::lock_guard guard(job->check_mutex_);
                job->check_ = nullptr;
            }
        } forget{this};
        report = check.run(depth_);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        // finished() means success when its error is empty, so a failure without a text gets one.
        if (error.isEmpty())
            error = QStringLiteral("?");
    }
    QMetaObject::invokeMethod(
        this, [this, report = std::move(report), error] { Q_EMIT finished(report, error); }, Qt::QueuedConnection);
}

} // namespace tarvik
